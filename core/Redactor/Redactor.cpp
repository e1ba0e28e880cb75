// The redactor's class: its rule tables, the checks its rules make, and its public calls. The
// engines the rules use are in the other files of this folder (see Engines.h).

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "Platform/Text.h"
#include "Redactor/Engines.h"

namespace kelvo::redaction {

// ---- Checks and facts -----------------------------------------------------------------

bool valueHasDigitAndLetter(std::string_view value) {
  return text::any(value, text::hasNumericValue) && text::any(value, text::isLetter);
}

bool passwordValueAccepted(std::string_view value) {
  std::string lowered = text::lowercased(value);
  std::string_view core = text::trim(lowered, text::isPunctuation);
  return core != "forgot" && core != "reset" && core != "required";
}

bool phoneHasEnoughDigits(std::string_view match) {
  return text::count(match, text::hasNumericValue) > 6;
}

// Whether case-insensitive matching may take `c`, a character outside ASCII, for one or more
// ASCII letters: its full case folding, or any of its case mappings, holds one ("K" the Kelvin
// sign, "ſ", "ß", "ﬁ", "İ" and "ı"). Wider than the matcher's own closure, which is safe: it
// only keeps a prefilter from ruling a text out.
bool mapsToAsciiLetter(char32_t c) {
  auto asciiLetter = [](UChar32 u) { return u < 0x80 && ((u | 0x20) >= 'a' && (u | 0x20) <= 'z'); };
  const auto u = static_cast<UChar32>(c);
  if (asciiLetter(u_foldCase(u, U_FOLD_CASE_DEFAULT)) || asciiLetter(u_tolower(u)) ||
      asciiLetter(u_toupper(u)) || asciiLetter(u_totitle(u))) {
    return true;
  }
  UChar source[2];
  int32_t length = 0;
  U16_APPEND_UNSAFE(source, length, u);
  UChar folded[16];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = u_strFoldCase(folded, 16, source, length, U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status)) return true;
  return std::any_of(folded, folded + n, [&](UChar unit) { return asciiLetter(unit); });
}

bool foldsIntoAscii(char32_t c) {
  // Asked for every character outside ASCII of every text: answered from a table for the
  // Basic Multilingual Plane, made once.
  static const std::vector<bool> table = [] {
    std::vector<bool> t(0x10000, false);
    for (char32_t b = 0x80; b < 0x10000; ++b) t[b] = mapsToAsciiLetter(b);
    return t;
  }();
  return c < table.size() ? table[c] : mapsToAsciiLetter(c);
}

// One pass over `facts.text`: every fact, or with `kSpacedOnly` only the most digits in a row
// that single blanks or "-" may split (the others then stay as they are). `lowered` holds the
// lower-cased copy, made only once a capital is met: a text without one is its own lower-cased
// form, and a long line is then not copied.
template <bool kSpacedOnly>
void readFacts(Facts& facts, std::vector<char>& lowered) {
  const std::string_view s = facts.text;
  if constexpr (!kSpacedOnly) facts.asciiLowered = s;
  char* low = nullptr;
  auto lower = [&](std::size_t i, unsigned char b) {
    if (low == nullptr) {
      lowered.assign(s.begin(), s.end());
      low = lowered.data();
      facts.asciiLowered = std::string_view(low, lowered.size());
    }
    low[i] = static_cast<char>(b | 0x20);
  };
  // Kept in locals and stored once: every byte may write into `lowered`, which the compiler
  // must assume aliases `facts`. The longest runs are taken when a run ends, not per digit.
  std::size_t digits = facts.decimalDigits, longestRun = facts.longestDigitRun;
  std::size_t longestSpaced = 0;
  bool runOf4To8 = facts.digitRunOf4To8, plusBeforeDigit = facts.plusBeforeDigit;
  bool folds = facts.foldsIntoAscii;
  std::size_t run = 0;     // digits in the current run
  std::size_t spaced = 0;  // digits in the current run that single blanks or "-" may split
  bool afterDigit = false, afterSeparator = false, afterPlus = false;
  auto onDigit = [&] {
    if (!afterDigit && !afterSeparator) {
      longestSpaced = std::max(longestSpaced, spaced);
      spaced = 0;
    }
    ++spaced;
    afterDigit = true;
    if constexpr (!kSpacedOnly) {
      ++digits;
      ++run;
      plusBeforeDigit = plusBeforeDigit || afterPlus;
      afterPlus = false;
    }
  };
  auto onOther = [&](char32_t c) {
    afterSeparator = afterDigit && (c == ' ' || c == '-' || c == '+');
    afterDigit = false;
    if constexpr (!kSpacedOnly) {
      if (run != 0) {
        longestRun = std::max(longestRun, run);
        if (run >= 4 && run <= 8) runOf4To8 = true;
        run = 0;
      }
      afterPlus = c == '+';
    }
  };
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {  // the common case, without decoding
      if (static_cast<unsigned char>(b - '0') < 10) {
        onDigit();
      } else {
        if constexpr (!kSpacedOnly) {
          if (static_cast<unsigned char>(b - 'A') < 26) lower(i, b);
        }
        onOther(b);
      }
      ++i;
      continue;
    }
    const char32_t c = text::nextCodePoint(s, i);
    if constexpr (!kSpacedOnly) {
      if (!folds && foldsIntoAscii(c)) folds = true;
    }
    if (text::isDecimalDigit(c)) {
      onDigit();
    } else {
      onOther(c);
    }
  }
  onOther(0);
  facts.longestSpacedDigits = std::max(longestSpaced, spaced);
  if constexpr (!kSpacedOnly) {
    facts.decimalDigits = digits;
    facts.longestDigitRun = longestRun;
    facts.digitRunOf4To8 = runOf4To8;
    facts.plusBeforeDigit = plusBeforeDigit;
    facts.foldsIntoAscii = folds;
  }
}

void learnFacts(Facts& facts, std::vector<char>& lowered) {
  readFacts<false>(facts, lowered);
}

void learnViewFacts(Facts& facts, const Facts& textFacts, std::vector<char>& lowered) {
  const bool textHasCapitals = textFacts.asciiLowered.data() != textFacts.text.data();
  if (textHasCapitals) return learnFacts(facts, lowered);
  // A blank for "." or "/" between digits is no digit, "+" or capital either: only the digits
  // that the blanks join differ.
  const std::string_view view = facts.text;
  facts = textFacts;
  facts.text = view;
  facts.asciiLowered = view;
  readFacts<true>(facts, lowered);
}

// Whether `text` holds `head` followed by one of `next` and then `then`: the fixed start of a
// token whose third or fourth character varies ("ghp_", "xoxb-").
bool containsHead(std::string_view text, std::string_view head, std::string_view next, char then) {
  for (std::size_t at = text.find(head); at != text.npos; at = text.find(head, at + 1)) {
    const std::size_t after = at + head.size();
    if (after + 1 < text.size() && next.find(text[after]) != next.npos && text[after + 1] == then) {
      return true;
    }
  }
  return false;
}

// ---- Rule tables ----------------------------------------------------------------------

std::function<bool(const Facts&)> containsAny(std::vector<std::string> pieces) {
  return [pieces = std::move(pieces)](const Facts& facts) {
    return std::any_of(pieces.begin(), pieces.end(),
                       [&](const std::string& piece) { return facts.contains(piece); });
  };
}

// For the case-insensitive rules: `pieces` are lower-case ASCII.
bool mayContainAnyIgnoringCase(const Facts& facts, std::initializer_list<std::string_view> pieces) {
  return std::any_of(pieces.begin(), pieces.end(),
                     [&](std::string_view piece) { return facts.mayContainIgnoringCase(piece); });
}

// A rule that is one pattern, with a cheap look before it and an optional check of what it
// found: every rule of both tables but the few that search or read the text themselves.
Rule patternRule(Kind kind, const std::string& pattern, Regex::Options options, int group,
                 std::function<bool(const Facts&)> mayMatch,
                 std::function<bool(std::string_view)> check) {
  return Rule{.kind = kind,
              .regex = Regex(pattern, options),
              .group = group,
              .check = std::move(check),
              .checkInText = nullptr,
              .mayMatch = std::move(mayMatch),
              .search = nullptr,
              .spansIn = nullptr};
}

std::vector<Rule> makeCredentialRules() {
  std::vector<Rule> rules;
  auto add = [&](const std::string& pattern, int group, std::function<bool(const Facts&)> mayMatch,
                 std::function<bool(std::string_view)> check = nullptr) {
    rules.push_back(patternRule(Kind::secret, pattern, kCaseSensitive, group, std::move(mayMatch),
                                std::move(check)));
  };
  // 1. AI model vendors' secret keys: the common prefix, a vendor's sub-prefix for the key kind.
  add(startingWord(
          R"(sk-(?:ant-(?:api\d\d-|admin\d\d-)?|proj-|svcacct-|admin-)?[A-Za-z0-9_-]{20,})"),
      0, containsAny({"sk-"}));
  // 2. Stripe secret and restricted keys, live or test.
  add(startingWord("[sr]k_(?:live|test)_[A-Za-z0-9]{20,}"), 0, containsAny({"k_live_", "k_test_"}));
  // 3. Stripe publishable key of live mode.
  add(startingWord("pk_live_[A-Za-z0-9]{20,}"), 0, containsAny({"pk_live_"}));
  // 4. GitHub classic tokens: personal, OAuth, user-to-server, server-to-server, refresh.
  add(startingWord("gh[pousr]_[A-Za-z0-9]{30,}"), 0,
      [](const Facts& facts) { return containsHead(facts.text, "gh", "pousr", '_'); });
  // 5. GitHub fine-grained personal access token.
  add(startingWord("github_pat_[A-Za-z0-9_]{40,}"), 0, containsAny({"github_pat_"}));
  // 6. Slack tokens: bot, user, app-level, refresh, session.
  add(startingWord("xox[baprs]-[A-Za-z0-9-]{10,}"), 0,
      [](const Facts& facts) { return containsHead(facts.text, "xox", "baprs", '-'); });
  // 7. AWS access key ID.
  add(startingWord("AKIA[A-Z0-9]{16}") + kWordEnd, 0, containsAny({"AKIA"}));
  // 8. Google API key.
  add(startingWord("AIza[0-9A-Za-z_-]{35}") + kWordEnd, 0, containsAny({"AIza"}));
  // 9. JSON Web Token: "eyJ" is the base64url form of `{"`.
  add(jwtPattern(), 0, containsAny({".eyJ"}));
  rules.back().search = passedOn<jwtSearch>;
  // 10. The opening line of a private-key block, from the marker to the end of the line.
  add("-----BEGIN " + std::string(kKeyLabels) + "-----.*", 0, containsAny({"-----BEGIN "}));
  // 11. The password of a database connection URL.
  add(databaseURLPattern(), 1,
      [](const Facts& facts) { return facts.contains("://") && facts.contains("@"); });
  rules.back().search = passedOn<databaseURLSearch>;
  // 12. A keyed assignment such as api_key = "…": the value, when it mixes letters and digits.
  add(
      keyedAssignmentPattern(), 2,
      [](const Facts& facts) {
        return (facts.contains(":") || facts.contains("=")) &&
               mayContainAnyIgnoringCase(
                   facts, {"apikey", "api_key", "secret", "token", "accesskey", "access_key"});
      },
      valueHasDigitAndLetter);
  rules.back().resumeGroup = 1;
  rules.back().search = keyedAssignmentSearch;
  return rules;
}

// ---- The code rule that reads its digits first, in linear time ---------------------------
//
// The rule's digits start a group of digits (none stands before them) and are either the whole
// run of groups joined by single blanks or dashes from there, when it holds 4 to 10 digits, or
// that first group alone, when it holds 4 to 8. Tried at every digit of a long run, the plain
// search reads up to ten digits ahead of each before it fails, so digit-dense text costs ten
// times its length. A start where neither can hold is no start: the search reads each run
// once, counting the digits from each group to the run's end, and tries the pattern only at
// the starts that can hold.
std::string digitsFirstCodePattern() {
  return R"((?<!\d)()" + std::string(kCodeDigits) + R"()(?!\d)[^\d\n]{0,20}?)" + kWordStartAnyCase +
         R"((?:door|gate|lock|lockbox|keypad|access|entry|garage|alarm)[ \t]*(?:code|pin))" +
         kWordEndAnyCase;
}

bool digitsFirstCodeSearch(const RegexText& text, std::int32_t timeLimit,
                           const Redactor::EachMatch& each) {
  static const Regex pattern(digitsFirstCodePattern(), kCaseInsensitive);
  const std::string_view s = text.utf8();
  auto digitAt = [&](std::size_t i, std::size_t& next) { return decimalDigitAt(s, i, next); };
  struct Group {
    std::size_t begin;
    int digits;
  };
  std::vector<Group> run;
  std::size_t from = 0;  // where the next match may start
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t next = 0;
    if (!digitAt(i, next)) {
      i = next;
      continue;
    }
    run.clear();
    for (;;) {
      Group group{i, 0};
      while (digitAt(i, next)) {
        i = next;
        ++group.digits;
      }
      run.push_back(group);
      if (i >= s.size() || (s[i] != ' ' && s[i] != '-') || !digitAt(i + 1, next)) break;
      ++i;
    }
    int rest = 0;  // the digits from a group to the run's end
    std::vector<char> mayStart(run.size(), 0);
    for (std::size_t g = run.size(); g-- > 0;) {
      rest += run[g].digits;
      const bool wholeRun = g + 1 < run.size() && rest >= 4 && rest <= 10;
      mayStart[g] = wholeRun || (run[g].digits >= 4 && run[g].digits <= 8);
    }
    for (std::size_t g = 0; g < run.size(); ++g) {
      if (!mayStart[g] || run[g].begin < from) continue;
      const Regex::FindResult found = pattern.lookingAt(text, run[g].begin, timeLimit);
      if (found.timedOut) return false;
      if (!found.match) continue;
      each(*found.match);
      from = found.match->groups[0]->end;
    }
  }
  return true;
}

// The phone rules' patterns. Each reads "." and a blank alike: both stand only in "[ .-]", no
// ".", "\s", "\b", "\W" or negated class reads either, and neither has a case twin. Their
// checks count digits, and their looks before searching count digits, runs of digits and a
// "+" before a digit, which neither character changes.
const char* const kInternationalPhone = R"((?<![\d+])\+\d{1,3}(?:[ .-]?\(?\d{1,4}\)?){2,5}(?!\d))";
const char* const kNorthAmericanPhone =
    R"((?<!\d)(?:\+?1[ .-]?)?\(?\d{3}\)?[ .-]?\d{3}[ .-]?\d{4}(?!\d))";

std::vector<Rule> makeAllRules() {
  std::vector<Rule> rules = makeCredentialRules();
  auto add = [&](Kind kind, const std::string& pattern, int group,
                 std::function<bool(const Facts&)> mayMatch,
                 std::function<bool(std::string_view)> check = nullptr) {
    rules.push_back(
        patternRule(kind, pattern, kCaseInsensitive, group, std::move(mayMatch), std::move(check)));
  };
  // 13. E-mail address.
  add(Kind::email, std::string(kEmailLocal) + "+" + kEmailDomain, 0, containsAny({"@"}));
  rules.back().search = emailSearch;
  // 14. Payment card: in each run of digits joined by single blanks, dashes or "+" (a blank in
  // URL-encoded text), the stretches in a card's grouping that pass the Luhn test.
  add(Kind::card, R"(\d++(?:[ +-]\d++)*+)", 0,
      [](const Facts& facts) { return facts.longestSpacedDigits >= 13; });
  rules.back().spansIn = cardsIn;
  rules.back().search = cardRunSearch;
  // 15. A code keyword, then up to 20 other characters on the line, then a code's digits.
  add(Kind::code,
      kWordStartAnyCase +
          std::string("(?:door|lock|lockbox|gate|keypad|access|entry|garage|alarm|pin|code)") +
          kWordEndAnyCase + R"([^\d\n]{0,20}?(?<!\d)()" + kCodeDigits + ")",
      1, [](const Facts& facts) {
        return (facts.digitRunOf4To8 || facts.longestSpacedDigits >= 4) &&
               mayContainAnyIgnoringCase(facts, {"door", "lock", "gate", "keypad", "access",
                                                 "entry", "garage", "alarm", "pin", "code"});
      });
  // 16. A code's digits, then up to 20 other characters, then a keyword and "code" or "pin".
  add(Kind::code, digitsFirstCodePattern(), 1, [](const Facts& facts) {
    return (facts.digitRunOf4To8 || facts.longestSpacedDigits >= 4) &&
           mayContainAnyIgnoringCase(facts, {"code", "pin"}) &&
           mayContainAnyIgnoringCase(
               facts, {"door", "gate", "lock", "keypad", "access", "entry", "garage", "alarm"});
  });
  rules.back().search = digitsFirstCodeSearch;
  // 17. A password or Wi-Fi password and its value: the value is what follows the keyword's
  // words ("wifi pass is", "Wi-Fi key:"), not one of them.
  add(
      Kind::secret, passwordPattern(), 1,
      [](const Facts& facts) {
        return mayContainAnyIgnoringCase(facts, {"wifi", "wi-fi", "wlan", "pass", "pw"});
      },
      passwordValueAccepted);
  rules.back().checkInText = passwordValueInText;
  // 18. International phone number: "+", country code, 2 to 5 groups; more than 6 digits.
  add(
      Kind::phone, kInternationalPhone, 0,
      [](const Facts& facts) { return facts.decimalDigits >= 7 && facts.plusBeforeDigit; },
      phoneHasEnoughDigits);
  // 19. North American phone number.
  add(Kind::phone, kNorthAmericanPhone, 0,
      [](const Facts& facts) { return facts.decimalDigits >= 10 && facts.longestDigitRun >= 4; });
  return rules;
}

bool inTable(const Rule& rule) {
  const std::vector<Rule>& table = Redactor::rules();
  return std::any_of(table.begin(), table.end(), [&](const Rule& own) { return &own == &rule; });
}

bool readsDotAsBlank(const Rule& rule) {
  // Only the table's own phone rules: what is said above holds for their checks and looks
  // too, which a rule list made elsewhere with the same pattern need not share.
  if (rule.kind != Kind::phone) return false;
  return inTable(rule) && (rule.regex.pattern() == kInternationalPhone ||
                           rule.regex.pattern() == kNorthAmericanPhone);
}

bool looksAlikeThroughSeparators(const Rule& rule) {
  // The card rule looks at the digits that single blanks join. Every other rule of the table
  // looks for pieces of text that hold no digit beside a "." or "/" (a key's head, "://",
  // ".eyJ", "-----BEGIN ", "@", keywords) and counts digits, runs of digits and a "+" before a
  // digit, none of which a blank changes. The code rules also let through a run of 4 to 8
  // digits, which both have wherever a separator is read: it stands between groups of four.
  return rule.kind != Kind::card && inTable(rule);
}

std::string_view placeholderOf(Kind kind) {
  switch (kind) {
    case Kind::email:
      return "[EMAIL]";
    case Kind::phone:
      return "[PHONE]";
    case Kind::code:
      return "[CODE]";
    case Kind::secret:
      return "[SECRET]";
    case Kind::card:
      return "[CARD]";
  }
  return "[SECRET]";
}

}  // namespace kelvo::redaction

namespace kelvo {

using namespace redaction;

// ---- RedactionMatch -------------------------------------------------------------------

std::string_view toString(Kind kind) {
  switch (kind) {
    case Kind::email:
      return "email";
    case Kind::phone:
      return "phone";
    case Kind::code:
      return "code";
    case Kind::secret:
      return "secret";
    case Kind::card:
      return "card";
  }
  return "secret";
}

std::optional<Kind> redactionKindFromString(std::string_view name) {
  for (Kind k : {Kind::email, Kind::phone, Kind::code, Kind::secret, Kind::card}) {
    if (toString(k) == name) return k;
  }
  return std::nullopt;
}

std::string RedactionMatch::placeholder() const {
  return std::string(placeholderOf(kind));
}

// ---- Redactor -------------------------------------------------------------------------

std::optional<Redactor::PlainView> Redactor::plainView(std::string_view text) {
  return readPlain(text);
}

const std::vector<Rule>& Redactor::credentialRules() {
  static const std::vector<Rule> table = makeCredentialRules();
  return table;
}

const std::vector<Rule>& Redactor::rules() {
  static const std::vector<Rule> table = makeAllRules();
  return table;
}

RedactionResult Redactor::redact(std::string_view text) {
  return redact(text, rules(), {});
}

RedactionResult Redactor::redact(std::string_view text,
                                 std::vector<RedactionMatch::Range>& placeholders) {
  placeholders.clear();
  return redactNoting(text, rules(), {}, &placeholders);
}

std::string Redactor::redactCredentials(std::string_view text) {
  return redact(text, credentialRules(), {}).text;
}

std::vector<RedactionMatch> Redactor::matches(std::string_view text) {
  return matches(text, rules(), {});
}

std::vector<std::vector<RedactionMatch>> Redactor::matches(const std::vector<std::string>& lines) {
  std::vector<std::string_view> views(lines.begin(), lines.end());
  return matches(views, rules(), {});
}

bool Redactor::containsCredential(std::string_view text) {
  return containsCredential(text, {});
}

bool Redactor::luhnValid(std::string_view text) {
  // Every character with a numeric value of a single digit counts ("٣" is 3); characters
  // without one (blanks, "-") are skipped. A value outside 0 to 9 ("½", "Ⅻ") is not a digit.
  std::vector<int> digits;
  std::size_t offset = 0;
  while (offset < text.size()) {
    char32_t c = text::nextCodePoint(text, offset);
    double value = u_getNumericValue(static_cast<UChar32>(c));
    if (value == U_NO_NUMERIC_VALUE) continue;
    if (value >= 0 && value <= 9 && std::floor(value) == value) {
      digits.push_back(static_cast<int>(value));
      if (digits.size() > 19) return false;
    }
  }
  if (digits.size() < 13) return false;
  int sum = 0;
  bool doubleIt = false;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    int d = *it;
    if (doubleIt) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
    doubleIt = !doubleIt;
  }
  return sum % 10 == 0;
}

}  // namespace kelvo
