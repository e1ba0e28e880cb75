#include "Redactor.h"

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

namespace kelvo {

using Kind = RedactionMatch::Kind;
using Rule = Redactor::Rule;
using Facts = Redactor::TextFacts;

namespace {

constexpr Regex::Options kCaseSensitive{};
constexpr Regex::Options kCaseInsensitive{.caseInsensitive = true};

// ---- Patterns -------------------------------------------------------------------------

// The edges of a word, in ASCII only. "\b" takes CJK, kana, Hangul, accented and Cyrillic
// letters (and the zero-width joiner) for word characters, so it finds no edge between such a
// letter and a key glued to it; in Japanese or Chinese text a key usually sits right there.
constexpr const char* kWordStart = "(?<![A-Za-z0-9_])";
constexpr const char* kWordEnd = "(?![A-Za-z0-9_])";
// The same edges inside a case-insensitive pattern, where a class also takes the characters
// that fold to an ASCII letter (the Kelvin sign, the long s): the class keeps its case here.
constexpr const char* kWordStartAnyCase = "(?-i:(?<![A-Za-z0-9_]))";
constexpr const char* kWordEndAnyCase = "(?-i:(?![A-Za-z0-9_]))";

std::string startingWord(std::string_view pattern) {
  return kWordStart + std::string(pattern);
}

// The key names of a keyed assignment, in any ASCII letter case. Written with classes rather
// than a case-insensitive group so that no non-ASCII letter (the Kelvin sign folds to "k")
// can take part: the linear form below relies on every key character being [A-Za-z0-9_].
constexpr const char* kKeyName =
    "(?:[Aa][Pp][Ii]_?[Kk][Ee][Yy]|[Ss][Ee][Cc][Rr][Ee][Tt]|[Tt][Oo][Kk][Ee][Nn]"
    "|[Aa][Cc][Cc][Ee][Ss][Ss]_?[Kk][Ee][Yy])";
constexpr const char* kAssignedValue = R"(['"]?[ \t]*[:=][ \t]*['"]?([A-Za-z0-9_/+=-]{20,}))";

constexpr const char* kKeyLabels =
    "(?:(?:RSA|EC|OPENSSH|DSA|PGP|ENCRYPTED) )?PRIVATE KEY(?: BLOCK)?";

constexpr const char* kEmailLocal = "[A-Z0-9._%+-]";
constexpr const char* kEmailDomain = R"(@[A-Z0-9.-]+\.[A-Z]{2,})";

// Group 1 is the key's name, group 2 the value. A value that the check refuses may run over
// the next key's name ("secret: aws_secret_access_key = …"), so the search then goes on right
// after the refused key rather than after its value.
std::string keyedAssignmentPattern() {
  return kWordStart + std::string("([A-Za-z0-9_]*") + kKeyName + "[A-Za-z0-9_]*)" + kAssignedValue;
}

constexpr std::string_view kKeyBeginHead = "-----BEGIN ";
constexpr std::string_view kKeyEndHead = "-----END ";

std::string keyBeginPattern() {
  return std::string(kKeyBeginHead) + kKeyLabels + "-----";
}
std::string keyEndPattern() {
  return std::string(kKeyEndHead) + kKeyLabels + "-----";
}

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

// Fills the facts of `facts.text` in one pass; `lowered` holds the lower-cased copy.
void learnFacts(Facts& facts, std::vector<char>& lowered) {
  const std::string_view s = facts.text;
  lowered.assign(s.begin(), s.end());
  facts.asciiLowered = std::string_view(lowered.data(), lowered.size());
  std::size_t run = 0;     // digits in the current run
  std::size_t spaced = 0;  // digits in the current run that single blanks or "-" may split
  bool afterDigit = false, afterSeparator = false, afterPlus = false;
  auto endRun = [&] {
    if (run >= 4 && run <= 8) facts.digitRunOf4To8 = true;
    run = 0;
  };
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    char32_t c = b;
    if (b < 0x80) {  // the common case, without decoding
      if (b >= 'A' && b <= 'Z') lowered[i] = static_cast<char>(b | 0x20);
      ++i;
    } else {
      c = text::nextCodePoint(s, i);
      if (!facts.foldsIntoAscii && foldsIntoAscii(c)) facts.foldsIntoAscii = true;
    }
    const bool digit = b < 0x80 ? (b >= '0' && b <= '9') : text::isDecimalDigit(c);
    if (digit) {
      ++facts.decimalDigits;
      facts.longestDigitRun = std::max(facts.longestDigitRun, ++run);
      spaced = afterDigit || afterSeparator ? spaced + 1 : 1;
      facts.longestSpacedDigits = std::max(facts.longestSpacedDigits, spaced);
      if (afterPlus) facts.plusBeforeDigit = true;
    } else {
      endRun();
      afterSeparator = afterDigit && (c == ' ' || c == '-' || c == '+');
    }
    afterDigit = digit;
    afterPlus = c == '+';
  }
  endRun();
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

// ---- The e-mail rule in linear time ----------------------------------------------------
//
// The plain pattern local+@domain, tried at every start inside a long run of local-part
// characters, runs over the rest of the run each time: quadratic. Since "@" is not a
// local-part character, a match that starts at t consumes the whole run from t to the "@",
// and whether the domain part then matches does not depend on t. So the leftmost match from
// a search position p either starts at p itself or starts where the run begins (the
// character before is no local-part character). The search tries the anchored pattern at p
// and then the pattern that may only start at a run's beginning; both take each run once.
//
// The matches from runs' beginnings are all found in one pass, and a search position p takes
// the first of them that starts at or after p, as long as the one before it ended by p (the
// pass then searched from no later than p). Only where an anchored match was taken inside a
// run that the pass had already entered does the search start afresh. So a line of many
// addresses costs one pass, not a new search per address; and the pass's matches are used as
// they come, so that a long line of them needs no list of them. Where the "@"s are sparse the
// pass searches only from each of them (forEachMatchFromAt), so the text between them costs
// nothing.

// The matches of `atRunStart` in order, as its forEachMatch gives them, searched for only from
// the run of local-part characters before each "@": every match holds one "@" and starts where
// the run before it starts, so the text far from any "@" is never scanned. The walk
// back to the run's start also crosses every byte outside ASCII (the Kelvin sign and the long
// s fold into the class), so it may start a little early; the search then finds the same
// leftmost match. False when a search ran out of time.
bool forEachMatchFromAt(const Regex& atRunStart, const RegexText& text, std::int32_t timeLimit,
                        const Redactor::EachMatch& each) {
  const std::string_view utf8 = text.utf8();
  auto mayBeLocalPart = [](char c) {
    const auto b = static_cast<unsigned char>(c);
    const unsigned char lower = b | 0x20;
    return b >= 0x80 || (b >= '0' && b <= '9') || (lower >= 'a' && lower <= 'z') || b == '.' ||
           b == '_' || b == '%' || b == '+' || b == '-';
  };
  std::size_t from = 0;  // the end of the last match: no later one starts before it
  for (std::size_t at = utf8.find('@'); at != utf8.npos;
       at = utf8.find('@', std::max(at + 1, from))) {
    std::size_t start = at;
    while (start > from && mayBeLocalPart(utf8[start - 1])) --start;
    const Regex::FindResult found = atRunStart.find(text, start, timeLimit);
    if (found.timedOut) return false;
    if (!found.match) return true;
    each(*found.match);
    from = found.match->groups[0].value_or(Regex::Range{at, at + 1}).end;
  }
  return true;
}

bool emailSearch(const RegexText& text, std::int32_t timeLimit, const Redactor::EachMatch& each) {
  static const Regex anchored(std::string(kEmailLocal) + "++" + kEmailDomain, kCaseInsensitive);
  static const Regex atRunStart(
      std::string("(?<!") + kEmailLocal + ")" + kEmailLocal + "++" + kEmailDomain,
      kCaseInsensitive);
  const std::string_view utf8 = text.utf8();
  // False only where no local-part character can start: an ASCII byte outside the class.
  // (Outside ASCII, case folding lets the Kelvin sign and the long s in.)
  auto mayStartLocalPart = [&](std::size_t at) {
    const auto b = static_cast<unsigned char>(utf8[at]);
    const unsigned char lower = b | 0x20;
    return b >= 0x80 || (b >= '0' && b <= '9') || (lower >= 'a' && lower <= 'z') ||
           std::strchr("._%+-", b) != nullptr;
  };
  auto whole = [](const Regex::Match& m) { return m.groups[0].value_or(Regex::Range{}); };
  std::size_t p = 0;
  bool done = false;
  bool timedOut = false;
  std::optional<Regex::Range> passed;            // the last match of the pass that starts before p
  std::size_t triedAt = std::string_view::npos;  // where the anchored search last found nothing
  // Takes the anchored match at p, if any.
  auto anchoredAtP = [&] {
    if (p == 0 || triedAt == p || !mayStartLocalPart(p)) return false;
    Regex::FindResult found = anchored.lookingAt(text, p, timeLimit);
    if (found.timedOut) {
      timedOut = done = true;
      return false;
    }
    if (!found.match) {
      triedAt = p;
      return false;
    }
    each(*found.match);
    p = whole(*found.match).end;
    return true;
  };
  // Takes a match found afresh from p; false when there is none.
  auto freshFromP = [&] {
    Regex::FindResult found = atRunStart.find(text, p, timeLimit);
    if (found.timedOut) timedOut = true;
    if (!found.match) {
      done = true;
      return false;
    }
    each(*found.match);
    p = whole(*found.match).end;
    return true;
  };
  // Searching from each "@" saves scanning the text between them but sets a search up for
  // each; on a line dense with them (under 16 bytes apart on average) one pass costs less.
  const auto ats = static_cast<std::size_t>(std::count(utf8.begin(), utf8.end(), '@'));
  const bool fromEachAt = utf8.size() >= 16 * ats;
  auto pass = [&](const Redactor::EachMatch& m) {
    return fromEachAt ? forEachMatchFromAt(atRunStart, text, timeLimit, m)
                      : atRunStart.forEachMatch(text, timeLimit, m);
  };
  const bool finished = pass([&](const Regex::Match& m) {
    const Regex::Range range = whole(m);
    while (!done) {
      if (p >= utf8.size()) {
        done = true;
        break;
      }
      if (anchoredAtP() || done) continue;
      if (range.begin < p) {  // passed by; the next one may still be taken
        passed = range;
        return;
      }
      if (!passed || passed->end <= p) {
        each(m);
        p = range.end;
        passed = range;
        return;
      }
      freshFromP();
    }
  });
  if (!finished) return false;
  // Past the pass's last match.
  while (!done && p < utf8.size()) {
    if (anchoredAtP()) continue;
    if (done || !passed || passed->end <= p) break;
    freshFromP();
  }
  return !timedOut;
}

// A search that gives all its matches at once, passed on one by one.
template <Regex::FindAllResult (*search)(const RegexText&, std::int32_t)>
bool passedOn(const RegexText& text, std::int32_t timeLimit, const Redactor::EachMatch& each) {
  const Regex::FindAllResult found = search(text, timeLimit);
  if (found.timedOut) return false;
  for (const Regex::Match& m : found.matches) each(m);
  return true;
}

// ---- Two credential rules in linear time -------------------------------------------------
//
// Both rules begin with a fixed head at the start of a word, and a start that fails tells about
// the starts after it: every start inside the same run fails for the same reason. The search
// tries the full pattern at each head in turn and, when it fails, moves past that run.
struct HeadedSearch {
  const Regex& head;  // where a match may start
  const Regex& full;  // the rule's own pattern
  // Given a failed start, the offset before which no other start can succeed.
  std::function<std::optional<std::size_t>(const RegexText&, std::size_t start,
                                           std::int32_t timeLimit, bool& timedOut)>
      skipTo;
};

Regex::FindAllResult headedSearch(const HeadedSearch& rule, const RegexText& text,
                                  std::int32_t timeLimit) {
  Regex::FindAllResult result;
  Regex::FindAllResult heads = rule.head.findAll(text, timeLimit);
  if (heads.timedOut) return {{}, true};
  std::size_t p = 0;
  for (const Regex::Match& head : heads.matches) {
    std::size_t start = head.groups[0]->begin;
    if (start < p) continue;
    Regex::FindResult found = rule.full.lookingAt(text, start, timeLimit);
    if (found.timedOut) return {std::move(result.matches), true};
    if (found.match) {
      p = found.match->groups[0]->end;
      result.matches.push_back(std::move(*found.match));
      continue;
    }
    bool timedOut = false;
    std::optional<std::size_t> skip = rule.skipTo(text, start, timeLimit, timedOut);
    if (timedOut) return {std::move(result.matches), true};
    if (skip) p = std::max(p, *skip);
  }
  return result;
}

std::optional<std::size_t> endOfLookingAt(const Regex& pattern, const RegexText& text,
                                          std::size_t at, std::int32_t timeLimit, bool& timedOut) {
  Regex::FindResult found = pattern.lookingAt(text, at, timeLimit);
  if (found.timedOut) timedOut = true;
  if (!found.match) return std::nullopt;
  return found.match->groups[0]->end;
}

std::string databaseScheme() {
  return startingWord(R"((?:postgres(?:ql)?|mysql|mongodb(?:\+srv)?|rediss?)://)");
}
std::string jwtPattern() {
  return startingWord(R"(eyJ[A-Za-z0-9_-]{10,}\.eyJ[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{10,})");
}

std::string databaseURLPattern() {
  return databaseScheme() + R"([^\s:@/]+:([^\s@]+)@)";
}

// A start whose user part reaches its ":" and still fails has a password run that ends at
// white space or at the end, not at "@"; every later start before that point ends its
// password at the same place (its own user part cannot hold ":" or "/"), so it fails too.
Regex::FindAllResult databaseURLSearch(const RegexText& text, std::int32_t timeLimit) {
  static const Regex head(databaseScheme(), kCaseSensitive);
  static const Regex full(databaseURLPattern(), kCaseSensitive);
  static const Regex userPart(databaseScheme() + R"([^\s:@/]+:)", kCaseSensitive);
  static const Regex passwordRun(R"([^\s@]*+)", kCaseSensitive);
  static const HeadedSearch rule{
      head, full, [](const RegexText& t, std::size_t start, std::int32_t limit, bool& timedOut) {
        auto afterUser = endOfLookingAt(userPart, t, start, limit, timedOut);
        if (!afterUser) return std::optional<std::size_t>();
        return endOfLookingAt(passwordRun, t, *afterUser, limit, timedOut);
      }};
  return headedSearch(rule, text, timeLimit);
}

// The first segment of a token runs to the end of its run of base64url characters (the "."
// that must follow is not one of them), and the rest does not depend on the start; a start
// that fails makes every later start in the same run fail, each with a shorter first segment.
Regex::FindAllResult jwtSearch(const RegexText& text, std::int32_t timeLimit) {
  static const Regex head(startingWord("eyJ"), kCaseSensitive);
  static const Regex full(jwtPattern(), kCaseSensitive);
  static const Regex run(R"([A-Za-z0-9_-]*+)", kCaseSensitive);
  static const HeadedSearch rule{
      head, full, [](const RegexText& t, std::size_t start, std::int32_t limit, bool& timedOut) {
        return endOfLookingAt(run, t, start, limit, timedOut);
      }};
  return headedSearch(rule, text, timeLimit);
}

// ---- The keyed-assignment rule in linear time -------------------------------------------
//
// The name before the quote or separator is the whole run of [A-Za-z0-9_] from a word's start
// (none of the characters that may follow belongs to it), and the value is the whole run of
// value characters after the separator. So a candidate is tried at each run start, once. The
// plain search goes back into a refused value to look for the next key; every candidate whose
// value starts in the same run of value characters ends with it, so the run is read once and
// what it holds (its last digit, its last letter) answers the check of every value in it.
// Only the matches that pass the check are passed on.
bool isKeyCharacter(unsigned char b) {
  return (b >= '0' && b <= '9') || ((b | 0x20) >= 'a' && (b | 0x20) <= 'z') || b == '_';
}

bool isValueCharacter(unsigned char b) {
  return isKeyCharacter(b) || b == '/' || b == '+' || b == '=' || b == '-';
}

bool holdsKeyName(std::string_view run) {
  static constexpr std::string_view kNames[] = {"apikey", "api_key",   "secret",
                                                "token",  "accesskey", "access_key"};
  std::string lowered(run);
  for (char& c : lowered) c = static_cast<char>(c | (c >= 'A' && c <= 'Z' ? 0x20 : 0));
  return std::any_of(std::begin(kNames), std::end(kNames), [&](std::string_view name) {
    return lowered.find(name) != std::string::npos;
  });
}

bool keyedAssignmentSearch(const RegexText& text, std::int32_t, const Redactor::EachMatch& each) {
  const std::string_view s = text.utf8();
  const std::size_t n = s.size();
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  auto isQuote = [&](std::size_t i) { return i < n && (s[i] == '\'' || s[i] == '"'); };
  auto skipBlanks = [&](std::size_t i) {
    while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
    return i;
  };
  constexpr std::size_t kNone = std::string_view::npos;
  // The run of value characters last read: [runFrom, runEnd), with its last digit and letter.
  std::size_t runFrom = kNone, runEnd = 0, lastDigit = kNone, lastLetter = kNone;
  Regex::Match match;
  match.groups.resize(3);
  std::size_t i = 0;
  while (i < n) {
    if (!isKeyCharacter(at(i)) || (i > 0 && isKeyCharacter(at(i - 1)))) {
      ++i;
      continue;
    }
    const std::size_t keyBegin = i;
    while (i < n && isKeyCharacter(at(i))) ++i;
    const std::size_t keyEnd = i;
    if (!holdsKeyName(s.substr(keyBegin, keyEnd - keyBegin))) continue;
    std::size_t t = skipBlanks(isQuote(keyEnd) ? keyEnd + 1 : keyEnd);
    if (t >= n || (s[t] != ':' && s[t] != '=')) continue;
    t = skipBlanks(t + 1);
    const std::size_t valueBegin = isQuote(t) ? t + 1 : t;
    if (runFrom == kNone || valueBegin < runFrom || valueBegin > runEnd) {
      runFrom = valueBegin;
      lastDigit = lastLetter = kNone;
      std::size_t e = valueBegin;
      for (; e < n && isValueCharacter(at(e)); ++e) {
        if (at(e) >= '0' && at(e) <= '9') {
          lastDigit = e;
        } else if (at(e) != '_' && isKeyCharacter(at(e))) {
          lastLetter = e;
        }
      }
      runEnd = e;
    }
    const std::size_t valueEnd = runEnd;
    if (valueEnd - valueBegin < 20) continue;
    auto inValue = [&](std::size_t last) { return last != kNone && last >= valueBegin; };
    if (!inValue(lastDigit) || !inValue(lastLetter)) continue;  // on after the key
    match.groups[0] = Regex::Range{keyBegin, valueEnd};
    match.groups[1] = Regex::Range{keyBegin, keyEnd};
    match.groups[2] = Regex::Range{valueBegin, valueEnd};
    each(match);
    i = valueEnd;
  }
  return true;
}

// ---- Cards in runs of digits ------------------------------------------------------------
//
// A card is written beside other numbers: its expiry and CVV after it, a quantity, a year, a
// PIN, an order or phone number before it, another card, all joined to it by blanks into one
// run of digits. So the card rule reads each run of digit groups (digits joined by single
// blanks, "-" or "+") and hides every stretch of it that begins and ends at a group boundary,
// is in a card's grouping (4-4-4-4 and 1 to 3 more, 4-6-5, 4-6-4, or 13 to 19 digits in one
// group), has one joiner, starts with a card's first digit (2 to 6) and passes the Luhn test;
// where such stretches overlap, their union is one card. No run is kept whole for reading as
// one longer number: four digits before a card ("PIN 1234", "Ref 2024") are as often another
// number as more of the same, and keeping them showed the card. Only group boundaries: every
// window of 13 to 19 digits passes the test one time in ten, so a card looked for at any digit
// would hide parts of dates and order numbers. The cost accepted is that a long number in fours
// without letters (20 or 22 digits) may show a card over a stretch of it that reads as one.
//
// The joiners count as the text writes them: where a plain view reads no-break or thin spaces,
// dots or two blanks as one blank, a stretch whose joiners differ in the text is no card, so a
// card joined otherwise than the number before it stands apart from it.
//
// One number is kept whole: an IBAN (its country's letters and check digits, then its account
// digits), when it has the length its country registered and passes its own check (mod 97).
// A run that holds no card stretch is a card when the whole of it is 13 to 19 digits that pass
// the test, in whatever grouping.

struct DigitGroup {
  std::size_t begin = 0, end = 0;  // bytes
  int digits = 0;
  std::string_view joiner;  // the joiner before it as the text writes it; empty for the first
};

bool isJoiner(char c) {
  return c == ' ' || c == '-' || c == '+';
}

bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isAsciiLetter(char c) {
  const auto lower = static_cast<unsigned char>(c) | 0x20;
  return lower >= 'a' && lower <= 'z';
}

bool isAsciiAlnum(char c) {
  return isAsciiDigit(c) || isAsciiLetter(c);
}

// The groups of the run of digits that starts at `from`, into `groups`; the run's end.
std::size_t readRun(const Redactor::Searched& searched, std::size_t from,
                    std::vector<DigitGroup>& groups) {
  const std::string_view text = searched.text;
  groups.clear();
  auto digitAt = [&](std::size_t i, std::size_t& next) {
    if (i >= text.size()) return false;
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      next = i + 1;
      return b >= '0' && b <= '9';
    }
    next = i;
    return text::isDecimalDigit(text::nextCodePoint(text, next));
  };
  std::size_t at = from;
  std::string_view joiner;
  for (;;) {
    DigitGroup group{at, at, 0, joiner};
    std::size_t next = 0;
    while (digitAt(group.end, next)) {
      group.end = next;
      ++group.digits;
    }
    if (group.digits == 0) break;
    groups.push_back(group);
    if (group.end >= text.size() || !isJoiner(text[group.end]) || !digitAt(group.end + 1, next)) {
      break;
    }
    joiner = searched.asWritten(group.end, group.end + 1);
    at = group.end + 1;
  }
  return groups.empty() ? from : groups.back().end;
}

bool startsLikeACard(std::string_view text, std::size_t at) {
  const auto b = static_cast<unsigned char>(text[at]);
  if (b < 0x80) return b >= '2' && b <= '6';
  const UChar32 first = static_cast<UChar32>(text::nextCodePoint(text, at));
  const int32_t value = u_charDigitValue(first);
  return value >= 2 && value <= 6;
}

// The Luhn test of [begin, end) of `text`, read without a copy where it is ASCII.
bool luhnValidAt(std::string_view text, std::size_t begin, std::size_t end) {
  int sum = 0, digits = 0;
  for (std::size_t i = end; i-- > begin;) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x80) return Redactor::luhnValid(text.substr(begin, end - begin));
    if (b < '0' || b > '9') continue;
    int d = b - '0';
    if (digits++ % 2 == 1) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
    sum += d;
  }
  return digits >= 13 && digits <= 19 && sum % 10 == 0;
}

// The lengths the countries that use IBANs registered, by country code.
std::optional<int> ibanLength(char first, char second) {
  static constexpr std::pair<std::string_view, int> kLengths[] = {
      {"AD", 24}, {"AE", 23}, {"AL", 28}, {"AT", 20}, {"AZ", 28}, {"BA", 20}, {"BE", 16},
      {"BG", 22}, {"BH", 22}, {"BI", 27}, {"BR", 29}, {"BY", 28}, {"CH", 21}, {"CR", 22},
      {"CY", 28}, {"CZ", 24}, {"DE", 22}, {"DJ", 27}, {"DK", 18}, {"DO", 28}, {"EE", 20},
      {"EG", 29}, {"ES", 24}, {"FI", 18}, {"FK", 18}, {"FO", 18}, {"FR", 27}, {"GB", 22},
      {"GE", 22}, {"GI", 23}, {"GL", 18}, {"GR", 27}, {"GT", 28}, {"HR", 21}, {"HU", 28},
      {"IE", 22}, {"IL", 23}, {"IQ", 23}, {"IS", 26}, {"IT", 27}, {"JO", 30}, {"KW", 30},
      {"KZ", 20}, {"LB", 28}, {"LC", 32}, {"LI", 21}, {"LT", 20}, {"LU", 20}, {"LV", 21},
      {"LY", 25}, {"MC", 27}, {"MD", 24}, {"ME", 22}, {"MK", 19}, {"MN", 20}, {"MR", 27},
      {"MT", 31}, {"MU", 30}, {"NI", 28}, {"NL", 18}, {"NO", 15}, {"OM", 23}, {"PK", 24},
      {"PL", 28}, {"PS", 29}, {"PT", 25}, {"QA", 29}, {"RO", 24}, {"RS", 22}, {"RU", 33},
      {"SA", 24}, {"SC", 31}, {"SD", 18}, {"SE", 24}, {"SI", 19}, {"SK", 24}, {"SM", 27},
      {"SO", 23}, {"ST", 25}, {"SV", 28}, {"TL", 23}, {"TN", 24}, {"TR", 26}, {"UA", 29},
      {"VA", 22}, {"VG", 24}, {"XK", 20}, {"YE", 30}};
  const char code[2] = {static_cast<char>(first & ~0x20), static_cast<char>(second & ~0x20)};
  const auto at =
      std::lower_bound(std::begin(kLengths), std::end(kLengths), std::string_view(code, 2),
                       [](const auto& entry, std::string_view c) { return entry.first < c; });
  if (at == std::end(kLengths) || at->first != std::string_view(code, 2)) return std::nullopt;
  return at->second;
}

// The end of the IBAN that opens at `at` (its country's letters, two check digits, then letters
// and digits in groups joined by single blanks), when it has its country's registered length,
// ends there and passes the mod-97 check; otherwise nothing.
std::optional<std::size_t> ibanEnd(std::string_view text, std::size_t at) {
  if (at + 4 > text.size() || (at > 0 && isAsciiAlnum(text[at - 1])) || !isAsciiLetter(text[at]) ||
      !isAsciiLetter(text[at + 1]) || !isAsciiDigit(text[at + 2]) || !isAsciiDigit(text[at + 3])) {
    return std::nullopt;
  }
  const std::optional<int> length = ibanLength(text[at], text[at + 1]);
  if (!length) return std::nullopt;
  // The account part first, then the country and check digits, each letter as two digits.
  int remainder = 0;
  auto add = [&](char c) {
    const int value = isAsciiDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
    remainder = (remainder * (value < 10 ? 10 : 100) + value) % 97;
  };
  int read = 4;
  std::size_t i = at + 4;
  while (read < *length) {
    if (i < text.size() && text[i] == ' ' && i + 1 < text.size() && isAsciiAlnum(text[i + 1])) {
      ++i;
    }
    if (i >= text.size() || !isAsciiAlnum(text[i])) return std::nullopt;
    add(text[i++]);
    ++read;
  }
  if (i < text.size() && isAsciiAlnum(text[i])) return std::nullopt;
  for (std::size_t k = at; k < at + 4; ++k) add(text[k]);
  if (remainder != 1) return std::nullopt;
  return i;
}

// The IBAN that holds the run starting at `runBegin`, if any: one that opens with the run (its
// letters glued before it) or before it, with letters among its groups ("GB29 NWBK 6016 …").
std::optional<RedactionMatch::Range> ibanAround(std::string_view text, std::size_t runBegin) {
  // The longest IBAN, 34 characters, written in groups of four.
  constexpr std::size_t kLongestWritten = 34 + 34 / 4;
  const std::size_t limit = runBegin > kLongestWritten ? runBegin - kLongestWritten : 0;
  std::size_t start = runBegin;
  while (start > limit && (isAsciiAlnum(text[start - 1]) || text[start - 1] == ' ')) --start;
  for (std::size_t at = start; at + 1 < runBegin; ++at) {
    if (!isAsciiLetter(text[at]) || (at > 0 && isAsciiAlnum(text[at - 1]))) continue;
    if (const auto end = ibanEnd(text, at); end && *end > runBegin) {
      return RedactionMatch::Range{at, *end};
    }
  }
  return std::nullopt;
}

// Adds the cards of the run `groups` of `searched` to `cards`.
void cardsInRun(const Redactor::Searched& searched, const std::vector<DigitGroup>& groups,
                std::vector<RedactionMatch::Range>& cards) {
  const std::string_view text = searched.text;
  const std::size_t n = groups.size();
  int digits = 0;
  for (const DigitGroup& g : groups) digits += g.digits;
  if (digits < 13) return;
  // The groups before `free` belong to an IBAN that passes its check: none of them is a card's.
  std::size_t free = 0;
  if (const auto iban = ibanAround(text, groups[0].begin)) {
    while (free < n && groups[free].end <= iban->end) ++free;
  }
  auto range = [&](std::size_t i, std::size_t j) {
    return RedactionMatch::Range{groups[i].begin, groups[j - 1].end};
  };
  auto sizes = [&](std::size_t i, std::initializer_list<int> want) {
    if (i + want.size() > n) return false;
    std::size_t k = i;
    for (int w : want) {
      if (groups[k++].digits != w) return false;
    }
    return true;
  };
  auto oneJoiner = [&](std::size_t i, std::size_t j) {
    for (std::size_t k = i + 2; k < j; ++k) {
      if (groups[k].joiner != groups[i + 1].joiner) return false;
    }
    return true;
  };
  const std::size_t before = cards.size();
  // Stretches are found by their first group, so their starts come in order; one that starts
  // inside the last card taken joins it.
  auto take = [&](std::size_t i, std::size_t j) {
    if (!oneJoiner(i, j)) return;
    const RedactionMatch::Range r = range(i, j);
    if (!luhnValidAt(text, r.begin, r.end)) return;
    if (cards.size() > before && cards.back().end > r.begin) {
      cards.back().end = std::max(cards.back().end, r.end);
    } else {
      cards.push_back(r);
    }
  };
  for (std::size_t i = free; i < n; ++i) {
    if (!startsLikeACard(text, groups[i].begin)) continue;
    if (groups[i].digits == 4) {
      if (sizes(i, {4, 4, 4, 4})) {
        take(i, i + 4);
        if (i + 5 <= n && groups[i + 4].digits <= 3) take(i, i + 5);
      }
      if (sizes(i, {4, 6}) && i + 3 <= n &&
          (groups[i + 2].digits == 5 || groups[i + 2].digits == 4)) {
        take(i, i + 3);
      }
    } else if (groups[i].digits >= 13 && groups[i].digits <= 19) {
      take(i, i + 1);
    }
  }
  if (cards.size() == before && free == 0 && digits <= 19) {
    const RedactionMatch::Range whole = range(0, n);
    if (luhnValidAt(text, whole.begin, whole.end)) cards.push_back(whole);
  }
}

// False for a run written in ASCII that holds no card: fewer than 13 digits, or more than 19
// with no group that a card's grouping may start with. Told in one pass without keeping the
// groups, so that a long run of digits in digit-dense text costs no more than reading it.
bool mayHoldCard(std::string_view text, RedactionMatch::Range run) {
  std::size_t digits = 0, inGroup = 0;
  bool mayStart = false;
  char first = 0;
  auto endGroup = [&] {
    mayStart = mayStart ||
               ((inGroup == 4 || (inGroup >= 13 && inGroup <= 19)) && first >= '2' && first <= '6');
    inGroup = 0;
  };
  for (std::size_t i = run.begin; i < run.end; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x80) return true;
    if (b >= '0' && b <= '9') {
      if (inGroup++ == 0) first = static_cast<char>(b);
      ++digits;
    } else {
      endGroup();
    }
  }
  endGroup();
  return digits >= 13 && (mayStart || digits <= 19);
}

// The cards in the run of digits `run` (a match of the card rule's pattern).
void cardsIn(const Redactor::Searched& searched, RedactionMatch::Range run,
             std::vector<RedactionMatch::Range>& cards) {
  if (!mayHoldCard(searched.text, run)) return;
  std::vector<DigitGroup> groups;
  readRun(searched, run.begin, groups);
  if (!groups.empty()) cardsInRun(searched, groups, cards);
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

std::vector<Rule> makeCredentialRules() {
  std::vector<Rule> rules;
  auto add = [&](const std::string& pattern, int group, std::function<bool(const Facts&)> mayMatch,
                 std::function<bool(std::string_view)> check = nullptr) {
    rules.push_back(Rule{.kind = Kind::secret,
                         .regex = Regex(pattern, kCaseSensitive),
                         .group = group,
                         .check = std::move(check),
                         .checkInText = nullptr,
                         .mayMatch = std::move(mayMatch),
                         .search = nullptr,
                         .spansIn = nullptr});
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

// The digits of a code after its keyword: 4 to 8 in a row, or, as sign-in codes are written,
// 4 to 10 in groups joined by single blanks or dashes ("482-913", "48 29 13", "4 8 2 9"),
// taken whole. Groups of more digits are no code, but their first 4 to 8 still are.
constexpr const char* kCodeDigits =
    R"((?=(?:\d[ -]?){3,9}\d(?![ -]?\d))\d++(?:[ -]\d++)+|\d{4,8}(?!\d))";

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
  auto digitAt = [&](std::size_t i, std::size_t& next) {
    if (i >= s.size()) return false;
    const auto b = static_cast<unsigned char>(s[i]);
    next = i + 1;
    if (b < 0x80) return b >= '0' && b <= '9';
    next = i;
    return text::isDecimalDigit(text::nextCodePoint(s, next));
  };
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

// The keywords of a password, up to its value. After "wifi" (or "wi-fi") come any of the
// words that name its password and, with `withSeparator`, a ":" or "="; each is taken whole
// and never given back, so that the value is the first word after them. "pass" and "pw" alone
// name a password only before a ":" or "=" ("boarding pass" does not). Without
// `withSeparator` the keyword stops before a ":" or "=", for a pattern that goes on with one.
std::string passwordKeyword(bool withSeparator = true) {
  const std::string end = kWordEndAnyCase;
  return kWordStartAnyCase + std::string("(?:(?:wi-?fi|wlan)") + end +
         "(?:[ \t]*+(?:" + (withSeparator ? "[:=]|" : "") +
         "(?:password|passcode|passwd|pass|pwd|pw|key|code|is)" + end +
         "))*+|(?:password|passcode|passwd|pwd)" + end + "|(?:pass|pw)" + end + "(?=[ \t]*[:=]))";
}

// The opening quotes a value may stand between, and the closing quote of each.
constexpr std::pair<std::string_view, std::string_view> kQuotes[] = {
    {"\"", "\""}, {"'", "'"}, {"\u201C", "\u201D"}, {"\u2018", "\u2019"}};

// A password's value, as group 1. A value between quotes is taken whole, blanks and all
// ("correct horse battery staple"); any other is its whole token, up to the next blank or line
// break, however long (a generated password is often 64 characters) and whatever it holds
// ("Tr0ub,Qx7!"): only the closing punctuation that ends the token (",", ";", ".", ")" and
// closing quotes) stays outside it, as the text's own ("password: hunter2, then log in").
std::string passwordValue() {
  const std::string closing = R"re([,;.)"'\u201D\u2019])re";
  const std::string other = R"re([^\s,;.)"'\u201D\u2019])re";
  // Closing punctuation inside the token belongs to the value; each run of it is taken whole
  // and must be followed by more of the value, so the token is read once.
  const std::string unquoted = "(?=(?:" + other + "|" + closing + "(?=" + closing + "*+" + other +
                               ")){4})(?:" + other + "|" + closing + "++(?=" + other + "))++";
  std::string opening, anyOpening, quoted;
  for (const auto& [open, close] : kQuotes) {
    opening += std::string(open) + "|";
    anyOpening += open;
    const std::string inner = "[^" + std::string(close) + "\\r\\n]{4,64}";
    quoted += "(?<=" + std::string(open) + ")" + inner + "(?=" + std::string(close) + ")|";
  }
  opening.pop_back();
  quoted.pop_back();
  // One look back past a value that stands after no quote at all, the common case.
  return "(?:" + opening + ")?((?<=[" + anyOpening + "])(?:" + quoted + ")|" + unquoted + ")";
}

std::string passwordPattern() {
  return passwordKeyword() + R"([ \t]*(?:is|:|=|-)?[ \t]*)" + passwordValue();
}

// What names a password before its value. A keyword of its own ("password", "passcode",
// "pwd") leaves no doubt; the words after "wifi" alone ("wifi key", "wifi pw") and "pass" or
// "pw" alone also stand in sentences and form labels ("Wi-Fi key is printed on the router",
// "Boarding pass: Zone 3", "pass = true").
enum class PasswordKeyword { own, wifi, passOrPw };

PasswordKeyword passwordKeywordKind(std::string_view keyword) {
  // Case-insensitive matching lets characters outside ASCII in ("paßword", the Kelvin sign).
  const bool ascii = std::all_of(keyword.begin(), keyword.end(),
                                 [](char b) { return static_cast<unsigned char>(b) < 0x80; });
  std::string folded = ascii ? std::string(keyword) : text::caseFolded(keyword);
  if (ascii) {
    for (char& c : folded) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
  }
  for (std::string_view own : {"password", "passcode", "passwd", "pwd"}) {
    if (folded.find(own) != std::string::npos) return PasswordKeyword::own;
  }
  return folded.find("wi") != std::string::npos || folded.find("wlan") != std::string::npos
             ? PasswordKeyword::wifi
             : PasswordKeyword::passOrPw;
}

// A word of a sentence or a label: letters, with "'", "’" or "-" between them, and punctuation
// around ("(home),", "below.").
bool isPlainWord(std::string_view token) {
  token = text::trim(token, [](char32_t c) { return text::isPunctuation(c) || text::isSymbol(c); });
  if (token.empty()) return false;
  std::size_t at = 0;
  bool afterLetter = false;
  while (at < token.size()) {
    const char32_t c = text::nextCodePoint(token, at);
    if (text::isLetter(c) || text::isMark(c)) {
      afterLetter = true;
    } else if (afterLetter && (c == '\'' || c == 0x2019 || c == '-')) {
      afterLetter = false;
    } else {
      return false;
    }
  }
  return afterLetter;
}

// Whether `value` and what follows it on its line read as two or more words, whatever marks
// stand between them ("Sign in with Google", "Remember me", "printed on the router"); a token
// with a digit or a symbol inside ("hunter22", "p@ss") is no word. Only the first few words
// after the value are read, so that a long line of matches is read in linear time.
bool readsAsWords(std::string_view value, std::string_view rest) {
  if (!isPlainWord(value)) return false;
  constexpr std::size_t kWordsRead = 8;
  std::size_t words = 1;
  std::size_t at = 0;
  auto nextIsSpace = [&](std::size_t i, std::size_t& after) {
    after = i;
    return text::isWhitespaceOrNewline(text::nextCodePoint(rest, after));
  };
  while (at < rest.size() && rest[at] != '\n' && words <= kWordsRead) {
    std::size_t after = at;
    if (nextIsSpace(at, after)) {
      at = after;
      continue;
    }
    const std::size_t begin = at;
    while (at < rest.size() && rest[at] != '\n' && !nextIsSpace(at, after)) at = after;
    const std::string_view token = rest.substr(begin, at - begin);
    if (!text::any(token, text::isLetterMarkOrNumber)) continue;  // "→", ":)"
    if (!isPlainWord(token)) return false;
    ++words;
  }
  return words >= 2;
}

// The one-word labels of a sign-in form, which stand after "Password:" in a copied page.
bool isFormLabel(std::string_view value) {
  static constexpr std::string_view kLabels[] = {
      "show",   "hide",   "submit",   "login",    "signin",   "signup",   "continue",
      "next",   "cancel", "back",     "enter",    "confirm",  "required", "optional",
      "forgot", "reset",  "username", "email",    "e-mail",   "register", "remember",
      "change", "update", "save",     "password", "passcode", "help",     "done"};
  const std::string lowered = text::caseFolded(value);
  const std::string_view core = text::trim(lowered, text::isPunctuation);
  return std::find(std::begin(kLabels), std::end(kLabels), core) != std::end(kLabels);
}

bool holdsDigitOrSymbol(std::string_view value) {
  while (value.ends_with('.')) value.remove_suffix(1);  // the end of a sentence
  return text::any(value, [](char32_t c) {
    return text::isNumber(c) || text::isSymbol(c) || text::isPunctuation(c);
  });
}

// Whether a value that starts right after `before` stands between quotes.
bool isQuoted(std::string_view before) {
  return std::any_of(std::begin(kQuotes), std::end(kQuotes),
                     [&](const auto& q) { return before.ends_with(q.first); });
}

// Whether the value a password keyword names reads as a form's or a sentence's words instead:
// the value and what follows it on its line are words, the value is a sign-in form's label, or,
// after "pass" or "pw" alone, it holds no digit, symbol or punctuation. A value between quotes
// was meant as one.
bool readsAsFormWords(PasswordKeyword keyword, std::string_view value, std::string_view rest,
                      bool quoted) {
  if (quoted) return false;
  if (readsAsWords(value, rest) || isFormLabel(value)) return true;
  return keyword == PasswordKeyword::passOrPw && !holdsDigitOrSymbol(value);
}

// The password rule's reading of the words around a value on its own line: a value named by
// "wifi" or "pass" alone must not read as a form's words.
bool passwordValueInText(std::string_view text, const Regex::Match& match) {
  if (match.groups.size() < 2 || !match.groups[0] || !match.groups[1]) return true;
  const Regex::Range whole = *match.groups[0], value = *match.groups[1];
  const PasswordKeyword keyword =
      passwordKeywordKind(text.substr(whole.begin, value.begin - whole.begin));
  if (keyword == PasswordKeyword::own) return true;
  return !readsAsFormWords(keyword, text.substr(value.begin, value.end - value.begin),
                           text.substr(value.end), isQuoted(text.substr(0, value.begin)));
}

std::vector<Rule> makeAllRules() {
  std::vector<Rule> rules = makeCredentialRules();
  auto add = [&](Kind kind, const std::string& pattern, int group,
                 std::function<bool(const Facts&)> mayMatch,
                 std::function<bool(std::string_view)> check = nullptr) {
    rules.push_back(Rule{.kind = kind,
                         .regex = Regex(pattern, kCaseInsensitive),
                         .group = group,
                         .check = std::move(check),
                         .checkInText = nullptr,
                         .mayMatch = std::move(mayMatch),
                         .search = nullptr,
                         .spansIn = nullptr});
  };
  // 13. E-mail address.
  add(Kind::email, std::string(kEmailLocal) + "+" + kEmailDomain, 0, containsAny({"@"}));
  rules.back().search = emailSearch;
  // 14. Payment card: in each run of digits joined by single blanks, dashes or "+" (a blank in
  // URL-encoded text), the stretches in a card's grouping that pass the Luhn test.
  add(Kind::card, R"(\d++(?:[ +-]\d++)*+)", 0,
      [](const Facts& facts) { return facts.longestSpacedDigits >= 13; });
  rules.back().spansIn = cardsIn;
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
      Kind::phone, R"((?<![\d+])\+\d{1,3}(?:[ .-]?\(?\d{1,4}\)?){2,5}(?!\d))", 0,
      [](const Facts& facts) { return facts.decimalDigits >= 7 && facts.plusBeforeDigit; },
      phoneHasEnoughDigits);
  // 19. North American phone number.
  add(Kind::phone, R"((?<!\d)(?:\+?1[ .-]?)?\(?\d{3}\)?[ .-]?\d{3}[ .-]?\d{4}(?!\d))", 0,
      [](const Facts& facts) { return facts.decimalDigits >= 10 && facts.longestDigitRun >= 4; });
  return rules;
}

struct LinePatterns {
  Regex keyBegin{keyBeginPattern(), kCaseSensitive};
  Regex keyEnd{keyEndPattern(), kCaseSensitive};
  Regex lineEndsWithKeyword{
      kWordStartAnyCase +
          std::string("(?:door|lock|lockbox|gate|keypad|access|entry|garage|alarm|pin|code)") +
          kWordEndAnyCase + R"([^\d]{0,24}$)",
      kCaseInsensitive};
  Regex bareCode{std::string(R"(^[ \t]*#?()") + kCodeDigits + R"()#?[ \t]*$)", kCaseInsensitive};
  // A code that opens its line, words after it ("4821 then push hard"): below a keyword that
  // ends at ":" or "=", where the line is its value.
  Regex codeOpening{std::string(R"(^[ \t]*#?()") + kCodeDigits + R"()#?(?:[ \t]|$))",
                    kCaseInsensitive};
  // A line that ends at the ":" or "=" after a password's keyword, and the value that then
  // opens the next line.
  Regex lineEndsWithPasswordKeyword{"(" + passwordKeyword(false) + R"()[ \t]*[:=][ \t]*\r?\z)",
                                    kCaseInsensitive};
  Regex passwordFirst{R"(^[ \t]*)" + passwordValue(), kCaseInsensitive};
};

const LinePatterns& linePatterns() {
  static const LinePatterns patterns;
  return patterns;
}

// ---- Matching -------------------------------------------------------------------------

// A vector from this thread's spares, cleared, that goes back there when done: the working
// arrays of a long line are megabytes, and asking the system for them afresh on every call
// costs more than filling them. Only vectors up to a few megabytes are kept, so that one huge
// text does not pin its memory for the life of the thread.
thread_local bool sparesGone = false;  // trivially destroyed: safe to read during thread exit

template <class T>
class Borrowed {
 public:
  Borrowed() {
    if (sparesGone) return;
    auto& list = spares().list;
    if (!list.empty()) {
      value_ = std::move(list.back());
      list.pop_back();
      value_.clear();
    }
  }
  ~Borrowed() {
    constexpr std::size_t kKeptBytes = std::size_t{4} << 20;
    constexpr std::size_t kKeptSpares = 4;
    const std::size_t bytes = value_.capacity() * sizeof(T);
    if (sparesGone || bytes == 0 || bytes > kKeptBytes) return;
    auto& list = spares().list;
    if (list.size() < kKeptSpares) list.push_back(std::move(value_));
  }
  Borrowed(const Borrowed&) = delete;
  Borrowed& operator=(const Borrowed&) = delete;

  std::vector<T>& operator*() { return value_; }
  std::vector<T>* operator->() { return &value_; }

 private:
  struct Spares {
    std::vector<std::vector<T>> list;
    ~Spares() { sparesGone = true; }
  };
  static Spares& spares() {
    thread_local Spares s;
    return s;
  }
  std::vector<T> value_;
};

std::int32_t budgetFor(const RegexText& text, const Redactor::Options& options) {
  return options.timeLimit > 0 ? options.timeLimit : Regex::timeLimitFor(text.utf16().size());
}

// A capture of a rule: the span it would replace and the whole match around it, which is
// what the rule read to find the span ("postgres://user:" and "@" around a password).
struct Capture {
  RedactionMatch::Range span;
  RedactionMatch::Range match;
};

// The spans accepted in one text, kept ordered by start in one array (spans that start
// together in the order they were accepted). Accepted spans never overlap, so their ends are
// in order too. The captures of one rule in one text come in order and apart from one
// another, so they are tested against the set in one walk over both and then merged in: each
// rule costs time linear in the spans of its line, however many there are, where testing
// every capture against every accepted span cost their square. An empty span overlaps
// nothing.
//
// A capture that overlaps accepted spans still says that its characters are sensitive, so
// its parts outside them become spans of its own kind: a phone number whose last digits a
// door-code rule took keeps none of its digits in clear. Only where the capture reaches into
// what an earlier rule read around its own span does that rule's reading win and the capture
// drop whole: the host after a connection URL's "@" is no e-mail address.
class SpanSet {
 public:
  using Range = RedactionMatch::Range;

  // Fills `spans`, which starts empty.
  explicit SpanSet(std::vector<RedactionMatch>& spans) : spans_(spans) { spans_.clear(); }

  // Takes in the captures, or their parts that no span of the set covers, with the rule's
  // kind.
  void accept(const std::vector<Capture>& captures, Kind kind) {
    if (captures.empty()) return;
    const bool inOrder =
        std::is_sorted(
            captures.begin(), captures.end(),
            [](const Capture& a, const Capture& b) { return a.span.begin < b.span.begin; }) &&
        std::adjacent_find(captures.begin(), captures.end(),
                           [](const Capture& a, const Capture& b) {
                             return a.span.end > b.span.begin && a.span.begin != a.span.end;
                           }) == captures.end();
    fresh_->clear();
    if (!inOrder) {  // not what any rule gives; taken one at a time
      for (const Capture& c : captures) {
        fresh_->clear();
        std::size_t j = 0;
        resolve(c, kind, j);
        for (const Accepted& a : *fresh_) {
          auto at = std::upper_bound(
              spans_.begin(), spans_.end(), a.match.range.begin,
              [](std::size_t begin, const RedactionMatch& s) { return begin < s.range.begin; });
          contexts_->insert(contexts_->begin() + (at - spans_.begin()), a.context);
          spans_.insert(at, a.match);
        }
      }
      return;
    }
    std::size_t j = 0;  // the first non-empty span of the set that ends after the start
    for (const Capture& c : captures) resolve(c, kind, j);
    if (fresh_->empty()) return;
    merged_->clear();
    merged_->reserve(spans_.size() + fresh_->size());
    mergedContexts_->clear();
    mergedContexts_->reserve(spans_.size() + fresh_->size());
    std::size_t i = 0;
    for (const Accepted& a : *fresh_) {
      while (i < spans_.size() && spans_[i].range.begin <= a.match.range.begin) {
        merged_->push_back(spans_[i]);
        mergedContexts_->push_back((*contexts_)[i++]);
      }
      merged_->push_back(a.match);
      mergedContexts_->push_back(a.context);
    }
    merged_->insert(merged_->end(), spans_.begin() + static_cast<std::ptrdiff_t>(i), spans_.end());
    mergedContexts_->insert(mergedContexts_->end(),
                            contexts_->begin() + static_cast<std::ptrdiff_t>(i), contexts_->end());
    spans_.swap(*merged_);
    contexts_->swap(*mergedContexts_);
  }

  // For each span, from its start to the end of what its rule read to find it (a code's
  // keyword after its digits, the "@" after a connection URL's password), in order.
  void reads(std::vector<Range>& out) {
    out.clear();
    for (std::size_t i = 0; i < spans_.size(); ++i) {
      out.push_back({spans_[i].range.begin, std::max(spans_[i].range.end, (*contexts_)[i].end)});
    }
  }

 private:
  struct Accepted {
    RedactionMatch match;
    Range context;  // the whole match of the rule that found it
  };

  static bool isEmpty(const Range& r) { return r.begin == r.end; }
  static bool meet(const Range& a, std::size_t begin, std::size_t end) {
    return a.begin < end && begin < a.end && begin < end && !isEmpty(a);
  }

  // Adds to `fresh_` what `c` adds to the set. `j` is the first span that may overlap it and
  // moves on, so that captures in order cost one walk over the set.
  void resolve(const Capture& c, Kind kind, std::size_t& j) {
    const Range& r = c.span;
    if (isEmpty(r)) {
      fresh_->push_back({{r, kind}, c.match});
      return;
    }
    while (j < spans_.size() && (spans_[j].range.end <= r.begin || isEmpty(spans_[j].range))) {
      ++j;
    }
    std::size_t k = j;
    bool overlapped = false;
    for (; k < spans_.size() && spans_[k].range.begin < r.end; ++k) {
      const Range& s = spans_[k].range;
      if (isEmpty(s)) continue;
      overlapped = true;
      // Reaching into what the earlier rule read around its span: that reading wins.
      const Range& read = (*contexts_)[k];
      if (meet(r, read.begin, s.begin) || meet(r, s.end, read.end)) return;
    }
    if (!overlapped) {
      fresh_->push_back({{r, kind}, c.match});
      return;
    }
    std::size_t cursor = r.begin;
    for (std::size_t m = j; m < k; ++m) {
      const Range& s = spans_[m].range;
      if (isEmpty(s)) continue;
      if (s.begin > cursor) fresh_->push_back({{{cursor, s.begin}, kind}, c.match});
      cursor = std::max(cursor, s.end);
    }
    if (cursor < r.end) fresh_->push_back({{{cursor, r.end}, kind}, c.match});
  }

  std::vector<RedactionMatch>& spans_;  // by start
  Borrowed<Range> contexts_;            // the whole match of each span, in the same order
  Borrowed<Accepted> fresh_;            // what one rule adds
  Borrowed<RedactionMatch> merged_;     // room for the next merge
  Borrowed<Range> mergedContexts_;      // and for its contexts
};

// ---- The plain view ---------------------------------------------------------------------
//
// Text copied from web pages carries default-ignorable code points (U+200B, U+200D, U+00AD,
// U+FEFF, ...), and one of them inside a secret splits it for every rule. Pages, phones and
// input methods also write the typographic twins of the characters the rules look for: thin
// and no-break spaces between card groups, en dashes and minus signs in phone numbers,
// full-width forms and ideographic full stops in addresses. The rules therefore also run over
// a plain view of the text, and each span found there is mapped back to the whole range of the
// original that it came from, the invisible characters inside it included. What lies outside
// the spans keeps the text's own characters.

using VisibleView = Redactor::PlainView;

bool isDefaultIgnorable(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

// The ASCII character a character outside ASCII stands for wherever it stands, or 0: a card or
// a phone number copied from a formatted page is spaced with no-break or thin spaces and
// joined by en dashes or minus signs, and Japanese and Chinese input writes addresses and
// codes in full-width and small forms ("ｊａｎｅ＠ｅｘａｍｐｌｅ．ｃｏｍ", "﹫").
char plainTwin(char32_t c) {
  // The dashes first: a line of them is read without asking for each one's category.
  if ((c >= 0x2010 && c <= 0x2015) || c == 0x2212 || c == 0xFE63) return '-';
  if (u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR) return ' ';
  if (c == 0xFE6B) return '@';
  if (c >= 0xFF01 && c <= 0xFF5E) return static_cast<char>(c - 0xFEE0);
  return 0;
}

// What the domain of an e-mail address holds (the e-mail rule's class, case aside).
bool isDomainCharacter(char c) {
  const char lower = static_cast<char>(c | 0x20);
  return isAsciiDigit(c) || (lower >= 'a' && lower <= 'z') || c == '.' || c == '-';
}

// The full stops that read as "." between a domain's labels: the ideographic ones, and the
// small and one-dot leaders that compatibility normalisation turns into ".".
bool isDomainDotTwin(char32_t c) {
  return c == 0x3002 || c == 0xFF61 || c == 0xFE52 || c == 0x2024;
}

// Builds a view piece by piece, in the order of the original; the view is made only once a
// piece reads as something other than itself.
class ViewBuilder {
 public:
  explicit ViewBuilder(std::string_view text) : text_(text) {}

  // The character at [begin, end) of the original reads as itself.
  void keep(std::size_t begin, std::size_t end) {
    if (view_) append(text_.substr(begin, end - begin), begin, end);
  }
  // The characters at [begin, end) of the original read as `piece` (nothing, for invisible
  // ones).
  void replace(std::size_t begin, std::size_t end, std::string_view piece) {
    if (!view_) start(begin);
    append(piece, begin, end);
  }
  std::optional<VisibleView> take() { return std::move(view_); }

  // The whole text as itself.
  static VisibleView identity(std::string_view text) {
    ViewBuilder builder(text);
    builder.start(text.size());
    return std::move(*builder.view_);
  }

 private:
  void append(std::string_view piece, std::size_t begin, std::size_t end) {
    if (piece.size() == 1) {  // the common case: one twin, one byte
      view_->text.push_back(piece[0]);
      view_->begins.push_back(static_cast<std::uint32_t>(begin));
      view_->ends.push_back(static_cast<std::uint32_t>(end));
      return;
    }
    view_->text.append(piece);
    view_->begins.insert(view_->begins.end(), piece.size(), static_cast<std::uint32_t>(begin));
    view_->ends.insert(view_->ends.end(), piece.size(), static_cast<std::uint32_t>(end));
  }
  // Makes the view, with everything before `upTo` as it is.
  void start(std::size_t upTo) {
    view_.emplace();
    view_->originalSize = text_.size();
    view_->text.reserve(text_.size());
    view_->begins.reserve(text_.size());
    view_->ends.reserve(text_.size());
    std::size_t o = 0;
    while (o < upTo) {
      const std::size_t b = o;
      text::nextCodePoint(text_, o);
      append(text_.substr(b, o - b), b, o);
    }
  }

  std::string_view text_;
  std::optional<VisibleView> view_;
};

// The view without invisible characters and with the twins read as ASCII, or nothing when the
// text holds none. `mayGroupCard` tells whether the view (or the text) holds digits joined by
// ".", "/" or two blanks, which `cardGroupSeparators` then reads.
std::optional<VisibleView> twinsView(std::string_view text, bool& mayGroupCard) {
  ViewBuilder out(text);
  // After an "@", in what its domain may hold: an ideographic full stop there is the "."
  // between the domain's labels.
  bool inDomain = false;
  // In the digits after a "%2B": a text that encodes "+" so encodes a blank as "+".
  bool encodedPlus = false;
  char last = 0, beforeLast = 0;  // the last two characters of the view
  auto read = [&](char c) {
    mayGroupCard = mayGroupCard || (isAsciiDigit(last) && (c == '.' || c == '/')) ||
                   (isAsciiDigit(beforeLast) && last == ' ' && c == ' ');
    inDomain = c == '@' || (inDomain && isDomainCharacter(c));
    encodedPlus = encodedPlus && isAsciiDigit(c);
    beforeLast = last;
    last = c;
  };
  std::size_t offset = 0;
  while (offset < text.size()) {
    const std::size_t start = offset;
    const auto b = static_cast<unsigned char>(text[offset]);
    if (b < 0x80) {
      ++offset;
      if (b == '%' && offset + 1 < text.size() && text[offset] == '2' &&
          (text[offset + 1] | 0x20) == 'b') {
        offset += 2;
        out.replace(start, offset, "+");
        read('+');
        encodedPlus = true;
      } else if (b == '+' && encodedPlus) {
        out.replace(start, offset, " ");
        read(' ');
        encodedPlus = true;
      } else {
        out.keep(start, offset);
        read(static_cast<char>(b));
      }
      continue;
    }
    const char32_t c = text::nextCodePoint(text, offset);
    // No twin is default-ignorable, so a twin is known without asking that.
    char twin = plainTwin(c);
    if (twin == 0 && isDefaultIgnorable(c)) {
      out.replace(start, offset, {});
      continue;
    }
    if (twin == 0 && inDomain && isDomainDotTwin(c)) twin = '.';
    if (twin != 0) {
      out.replace(start, offset, std::string_view(&twin, 1));
      read(twin);
    } else {
      out.keep(start, offset);
      read('\x7F');  // stands for any character outside the classes above
    }
  }
  return out.take();
}

// Where card digits are grouped 4-4-4-4, with or without a last group of 1 to 3, by one of
// ".", "/" or two blanks: the separators inside each such stretch, as (offset, length) in `s`,
// wherever the stretch stands in a longer row joined the same way (a year or a PIN before it,
// an expiry after it). Only that grouping: dates, versions, amounts with "." between thousands
// and numbers of other groupings read as they are. The card rule then reads the separators
// as the text writes them (see "Cards in runs of digits").
std::vector<std::pair<std::size_t, std::size_t>> cardGroupSeparators(std::string_view s) {
  std::vector<std::pair<std::size_t, std::size_t>> separators;
  auto digit = [&](std::size_t i) { return i < s.size() && isAsciiDigit(s[i]); };
  auto digitsFrom = [&](std::size_t i) {
    while (digit(i)) ++i;
    return i;
  };
  struct Group {
    std::size_t begin, end;
  };
  std::vector<Group> row;
  std::size_t i = 0;
  for (;;) {
    // To the start of the next run of digits: every row before it has been read whole.
    while (i < s.size() && !isAsciiDigit(s[i])) ++i;
    if (i >= s.size()) break;
    const std::size_t firstEnd = digitsFrom(i);
    std::string_view separator;
    if (firstEnd < s.size() && (s[firstEnd] == '.' || s[firstEnd] == '/')) {
      separator = s.substr(firstEnd, 1);
    } else if (s.substr(firstEnd, 2) == "  ") {
      separator = s.substr(firstEnd, 2);
    }
    auto joinedAt = [&](std::size_t at) {
      return s.substr(at, separator.size()) == separator && digit(at + separator.size());
    };
    if (separator.empty() || !joinedAt(firstEnd)) {
      i = firstEnd;
      continue;
    }
    row.assign(1, {i, firstEnd});
    std::size_t at = firstEnd;
    while (joinedAt(at)) {
      const std::size_t groupStart = at + separator.size();
      at = digitsFrom(groupStart);
      row.push_back({groupStart, at});
    }
    auto length = [&](std::size_t g) { return row[g].end - row[g].begin; };
    std::size_t marked = 0;  // the groups before it have their separator after them taken
    for (std::size_t g = 0; g + 4 <= row.size(); ++g) {
      if (length(g) != 4 || length(g + 1) != 4 || length(g + 2) != 4 || length(g + 3) != 4) {
        continue;
      }
      const std::size_t last = g + 4 < row.size() && length(g + 4) <= 3 ? g + 4 : g + 3;
      for (std::size_t k = std::max(marked, g); k < last; ++k) {
        separators.emplace_back(row[k].end, separator.size());
      }
      marked = std::max(marked, last);
    }
    // The last group may open a row joined another way ("4532/0151.1283.0366.…").
    i = row.size() > 1 ? row.back().begin : at;
  }
  return separators;
}

// `view` with each of `separators` read as one blank.
VisibleView withSeparatorsAsBlanks(
    const VisibleView& view, const std::vector<std::pair<std::size_t, std::size_t>>& separators) {
  VisibleView out;
  out.originalSize = view.originalSize;
  out.text.reserve(view.text.size());
  out.begins.reserve(view.text.size());
  out.ends.reserve(view.text.size());
  std::size_t at = 0;
  auto copyUpTo = [&](std::size_t end) {
    out.text.append(view.text, at, end - at);
    out.begins.insert(out.begins.end(), view.begins.begin() + static_cast<std::ptrdiff_t>(at),
                      view.begins.begin() + static_cast<std::ptrdiff_t>(end));
    out.ends.insert(out.ends.end(), view.ends.begin() + static_cast<std::ptrdiff_t>(at),
                    view.ends.begin() + static_cast<std::ptrdiff_t>(end));
    at = end;
  };
  for (const auto& [offset, length] : separators) {
    copyUpTo(offset);
    out.text.push_back(' ');
    out.begins.push_back(view.begins[offset]);
    out.ends.push_back(view.ends[offset + length - 1]);
    at = offset + length;
  }
  copyUpTo(view.text.size());
  return out;
}

std::optional<VisibleView> readPlain(std::string_view text) {
  if (text.size() >= UINT32_MAX) return std::nullopt;
  // Most texts are ASCII without a "%2B": only grouped cards can make them read otherwise, and
  // they are told without reading the text character by character.
  if (std::all_of(text.begin(), text.end(),
                  [](char b) { return static_cast<unsigned char>(b) < 0x80; })) {
    bool encodedPlus = false;
    for (std::size_t at = text.find("%2"); at != text.npos && !encodedPlus;
         at = text.find("%2", at + 1)) {
      encodedPlus = at + 2 < text.size() && (text[at + 2] | 0x20) == 'b';
    }
    if (!encodedPlus) {
      const auto separators = cardGroupSeparators(text);
      if (separators.empty()) return std::nullopt;
      return withSeparatorsAsBlanks(ViewBuilder::identity(text), separators);
    }
  }
  bool mayGroupCard = false;
  std::optional<VisibleView> view = twinsView(text, mayGroupCard);
  if (!mayGroupCard) return view;
  const auto separators = cardGroupSeparators(view ? std::string_view(view->text) : text);
  if (separators.empty()) return view;
  return withSeparatorsAsBlanks(view ? *view : ViewBuilder::identity(text), separators);
}

// One text made ready for the rules: the facts the prefilters look at, and its regex form and
// search budget. Each is made when a rule first needs it: most lines are ruled out by their
// facts alone, and making the regex form costs more than reading the facts.
struct Searchable {
  Searchable(std::string_view t, const Redactor::Options& options) : text(t), options_(options) {
    facts_.text = t;
  }
  // A plain view of `original`, searched in its place.
  Searchable(const VisibleView& view, std::string_view original, const Redactor::Options& options)
      : Searchable(view.text, options) {
    view_ = &view;
    original_ = original;
  }

  // The captures of `rule` in this text that pass its check, in the order found; false when
  // the search ran out of time.
  bool captures(const Rule& rule, const Redactor::Options& options, std::vector<Capture>& out) {
    out.clear();
    if (text.empty()) return true;
    if (options.shortcuts && rule.mayMatch) {
      if (!learned_) {
        learnFacts(facts_, *lowered_);
        learned_ = true;
      }
      if (!rule.mayMatch(facts_)) return true;
    }
    // False when the check refused the capture.
    auto take = [&](const Regex::Match& m) {
      if (rule.group < 0 || static_cast<std::size_t>(rule.group) >= m.groups.size()) return true;
      const auto& group = m.groups[static_cast<std::size_t>(rule.group)];
      if (!group || group->end > text.size()) return true;
      RedactionMatch::Range range{group->begin, group->end};
      const Regex::Range whole = m.groups[0].value_or(Regex::Range{range.begin, range.end});
      if (rule.spansIn) {
        spansFound_.clear();
        const Redactor::Searched searched{text, view_, view_ ? original_ : text};
        rule.spansIn(searched, {whole.begin, std::min(whole.end, text.size())}, spansFound_);
        for (const RedactionMatch::Range& span : spansFound_) out.push_back({span, span});
        return true;
      }
      if (rule.check && !rule.check(text.substr(range.begin, range.end - range.begin))) {
        return false;
      }
      if (rule.checkInText && !rule.checkInText(text, m)) return false;
      out.push_back({range, {std::min(whole.begin, range.begin), std::max(whole.end, range.end)}});
      return true;
    };
    // A search that runs out of time gives nothing: the caller fails closed.
    const RegexText& prepared = regexText();
    if (options.shortcuts && rule.search) {
      return rule.search(prepared, budget_, [&](const Regex::Match& m) { take(m); });
    }
    if (rule.resumeGroup <= 0) {
      return rule.regex.forEachMatch(prepared, budget_, [&](const Regex::Match& m) { take(m); });
    }
    return resumingSearch(rule, take);
  }

  std::string_view text;

 private:
  const RegexText& regexText() {
    if (!prepared_) {
      prepared_.emplace(text);
      budget_ = budgetFor(*prepared_, options_);
    }
    return *prepared_;
  }

  const Redactor::Options& options_;
  const VisibleView* view_ = nullptr;
  std::string_view original_;
  std::optional<RegexText> prepared_;
  std::int32_t budget_ = 0;
  Facts facts_;
  Borrowed<char> lowered_;
  bool learned_ = false;
  std::vector<RedactionMatch::Range> spansFound_;

  // The plain search of a rule that goes on after its `resumeGroup` when a capture is refused.
  template <class Take>
  bool resumingSearch(const Rule& rule, const Take& take) {
    const auto group = static_cast<std::size_t>(rule.resumeGroup);
    std::size_t from = 0;
    while (from <= text.size()) {
      Regex::FindResult found = rule.regex.find(*prepared_, from, budget_);
      if (found.timedOut) return false;
      if (!found.match) break;
      const Regex::Range whole = found.match->groups[0].value_or(Regex::Range{});
      std::size_t next = whole.end;
      if (!take(*found.match) && group < found.match->groups.size() && found.match->groups[group]) {
        next = found.match->groups[group]->end;
      }
      if (next <= from) {  // an empty match moves on by one code point
        next = from;
        if (next >= text.size()) break;
        text::nextCodePoint(text, next);
      }
      from = next;
    }
    return true;
  }
};

// A phone number's match may run on into a card beside it ("+1 415 555 0199 4532 0151 …",
// "order 123456 4532 …"): what stands in the card is the card's, and of the match only the
// parts outside the cards that still hold a phone number's digits are a phone number.
void yieldToCards(std::string_view text, const std::vector<RedactionMatch>& spans,
                  std::vector<Capture>& captures) {
  auto isCard = [](const RedactionMatch& s) { return s.kind == Kind::card; };
  if (std::none_of(spans.begin(), spans.end(), isCard)) return;
  std::vector<Capture> kept;
  kept.reserve(captures.size());
  auto keep = [&](std::size_t begin, std::size_t end) {
    while (begin < end && !std::isdigit(static_cast<unsigned char>(text[begin])) &&
           text[begin] != '+' && text[begin] != '(') {
      ++begin;
    }
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '-' || text[end - 1] == '+')) {
      --end;
    }
    if (begin < end && phoneHasEnoughDigits(text.substr(begin, end - begin))) {
      kept.push_back({{begin, end}, {begin, end}});
    }
  };
  for (const Capture& c : captures) {
    auto at = std::partition_point(spans.begin(), spans.end(), [&](const RedactionMatch& s) {
      return s.range.end <= c.span.begin;
    });
    std::size_t cursor = c.span.begin;
    bool met = false;
    for (; at != spans.end() && at->range.begin < c.span.end; ++at) {
      if (!isCard(*at) || at->range.begin == at->range.end) continue;
      met = true;
      if (at->range.begin > cursor) keep(cursor, at->range.begin);
      cursor = std::max(cursor, at->range.end);
    }
    if (!met) {
      kept.push_back(c);
    } else if (cursor < c.span.end) {
      keep(cursor, c.span.end);
    }
  }
  captures.swap(kept);
}

// The spans of `rules` in a text and in its view without invisible characters. Rule by rule,
// the view's captures come first (they are what the text says to a reader), then the text's
// own, which keep what an invisible character would otherwise join into something else; where
// a capture overlaps spans already accepted, those keep their kind (earlier rules win as
// always) and only its parts outside them are added (see SpanSet).
// Fills `spans`, and `reads` when given (see SpanSet::reads); false when a search ran out of
// time (`spans` is then empty).
bool scan(std::string_view textView, const VisibleView* view, const std::vector<Rule>& rules,
          const Redactor::Options& options, std::vector<RedactionMatch>& spans,
          std::vector<RedactionMatch::Range>* reads = nullptr) {
  spans.clear();
  if (textView.empty()) return true;
  Searchable original(textView, options);
  std::optional<Searchable> visible;
  if (view) visible.emplace(*view, textView, options);
  SpanSet taken(spans);
  Borrowed<Capture> found;
  for (const Rule& rule : rules) {
    if (visible) {
      if (!visible->captures(rule, options, *found)) return spans.clear(), false;
      for (Capture& c : *found) {
        c.span = view->toOriginal(c.span);
        c.match = view->toOriginal(c.match);
      }
      if (rule.kind == Kind::phone) yieldToCards(textView, spans, *found);
      taken.accept(*found, rule.kind);
    }
    if (!original.captures(rule, options, *found)) return spans.clear(), false;
    if (rule.kind == Kind::phone) yieldToCards(textView, spans, *found);
    taken.accept(*found, rule.kind);
  }
  if (reads) taken.reads(*reads);
  return true;
}

std::vector<RedactionMatch> wholeSecret(std::string_view text) {
  return {RedactionMatch{{0, text.size()}, Kind::secret}};
}

// Finds `pattern` in `line`; a search that runs out of time sets `timedOut`.
bool found(const Regex& pattern, std::string_view line, const Redactor::Options& options,
           bool& timedOut, std::optional<Regex::Range>* group1 = nullptr) {
  if (line.empty() && group1 == nullptr) return false;
  RegexText prepared(line);
  auto result = pattern.find(prepared, 0, budgetFor(prepared, options));
  if (result.timedOut) timedOut = true;
  if (!result.match) return false;
  if (group1 != nullptr)
    *group1 = result.match->groups.size() > 1 ? result.match->groups[1] : std::nullopt;
  return true;
}

// A line, with its view without invisible characters when it holds any.
struct Line {
  explicit Line(std::string_view t) : text(t), view(readPlain(t)) {}
  std::string_view visible() const { return view ? std::string_view(view->text) : text; }
  std::string_view text;
  std::optional<VisibleView> view;
};

// Finds `pattern` in the line or in its view. A pattern that holds a fixed piece of text
// (`needed`) is searched only where that piece occurs: preparing a long line for a search
// costs more than the search.
bool foundIn(const Regex& pattern, const Line& line, const Redactor::Options& options,
             bool& timedOut, std::string_view needed = {}) {
  auto search = [&](std::string_view text) {
    return text.find(needed) != text.npos && found(pattern, text, options, timedOut);
  };
  return search(line.text) || (line.view && search(line.view->text));
}

// False only for a line that cannot hold a code alone: after blanks and a "#", no digit.
bool mayBeBareCode(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i < line.size() && line[i] == '#') ++i;
  if (i >= line.size()) return false;
  const auto b = static_cast<unsigned char>(line[i]);
  if (b < 0x80) return b >= '0' && b <= '9';
  return text::isDecimalDigit(text::nextCodePoint(line, i));
}

// The digits of the code that `pattern` (a line that holds only a code, or opens with one)
// finds in a line, as a range of the line.
std::optional<RedactionMatch::Range> codeDigits(const Regex& pattern, const Line& line,
                                                const Redactor::Options& options, bool& timedOut) {
  auto search = [&](std::string_view text, std::optional<Regex::Range>& digits) {
    return (!options.shortcuts || mayBeBareCode(text)) &&
           found(pattern, text, options, timedOut, &digits);
  };
  std::optional<Regex::Range> digits;
  if (search(line.text, digits)) {
    if (digits) return RedactionMatch::Range{digits->begin, digits->end};
    return std::nullopt;
  }
  if (line.view && search(line.view->text, digits) && digits) {
    return line.view->toOriginal({digits->begin, digits->end});
  }
  return std::nullopt;
}

// The password value that opens a line (after blanks), as a range of the line; a value the
// password rule's check refuses is none, and so is a line that reads as a form's words
// ("Remember me", "Sign in with Google") after `keyword`.
std::optional<RedactionMatch::Range> passwordOpening(const Regex& first, const Line& line,
                                                     PasswordKeyword keyword,
                                                     const Redactor::Options& options,
                                                     bool& timedOut) {
  auto valueIn = [&](std::string_view text) -> std::optional<RedactionMatch::Range> {
    std::optional<Regex::Range> value;
    if (!found(first, text, options, timedOut, &value) || !value) return std::nullopt;
    const std::string_view found = text.substr(value->begin, value->end - value->begin);
    if (!passwordValueAccepted(found)) return std::nullopt;
    if (readsAsFormWords(keyword, found, text.substr(value->end),
                         isQuoted(text.substr(0, value->begin)))) {
      return std::nullopt;
    }
    return RedactionMatch::Range{value->begin, value->end};
  };
  if (auto value = valueIn(line.text)) return value;
  if (line.view) {
    if (auto value = valueIn(line.view->text)) return line.view->toOriginal(*value);
  }
  return std::nullopt;
}

// Whether `line` ends in ":" or "=" before blanks: the only lines after which a password may
// open the next one, told without preparing the line for a search.
bool endsAtSeparator(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  return !line.empty() && (line.back() == ':' || line.back() == '=');
}

// Adds the parts of `span` that no span of `spans` (sorted, apart) covers, in order.
void addOutside(std::vector<RedactionMatch>& spans, const RedactionMatch& span) {
  std::vector<RedactionMatch> out;
  out.reserve(spans.size() + 2);
  std::size_t cursor = span.range.begin;
  for (const RedactionMatch& s : spans) {
    if (s.range.end <= cursor || s.range.begin >= span.range.end || s.range.begin == s.range.end) {
      if (s.range.begin >= span.range.end && cursor < span.range.end) {
        out.push_back({{cursor, span.range.end}, span.kind});
        cursor = span.range.end;
      }
      out.push_back(s);
      continue;
    }
    if (s.range.begin > cursor) out.push_back({{cursor, s.range.begin}, span.kind});
    cursor = std::max(cursor, s.range.end);
    out.push_back(s);
  }
  if (cursor < span.range.end) out.push_back({{cursor, span.range.end}, span.kind});
  spans.swap(out);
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

}  // namespace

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

RedactionMatch::Range Redactor::PlainView::toOriginal(RedactionMatch::Range r) const {
  if (r.begin >= r.end) {
    const std::size_t at = r.begin < begins.size() ? begins[r.begin] : originalSize;
    return {at, at};
  }
  return {begins[r.begin], ends[std::min(r.end, ends.size()) - 1]};
}

std::string_view Redactor::Searched::asWritten(std::size_t begin, std::size_t end) const {
  if (view == nullptr || begin >= end) return text.substr(begin, end - begin);
  const RedactionMatch::Range r = view->toOriginal({begin, end});
  return original.substr(r.begin, r.end - r.begin);
}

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

std::vector<RedactionMatch> Redactor::matches(std::string_view text,
                                              const std::vector<Rule>& ruleList,
                                              const Options& options) {
  std::optional<VisibleView> view = readPlain(text);
  Borrowed<RedactionMatch> spans;
  if (!scan(text, view ? &*view : nullptr, ruleList, options, *spans)) return wholeSecret(text);
  return {spans->begin(), spans->end()};
}

namespace {

// The breaks between the lines of a text: each "\n", every other character that ends a line
// (a lone carriage return, a vertical tab, a form feed, U+0085, U+2028 and U+2029), and each
// " ⏎ ", which joins the lines of a text shown on one line (a clip's title): the rules read it
// as the line break it stands for, so that the one-line form hides what the text hides
// ("password: ⏎ hunter22"). A "\r" before "\n" stays with its line, as it always has. The
// text is read once, past every break.
class LineBreaks {
 public:
  struct Break {
    std::size_t at = std::string_view::npos;    // where the line ends; npos for the last line
    std::size_t next = std::string_view::npos;  // where the next line starts
  };

  explicit LineBreaks(std::string_view text) : text_(text) {}

  // The break that ends the line starting at `from`.
  Break after(std::size_t from) {
    if (found_.at != npos && found_.at >= from) return found_;
    if (searched_ == npos) return {};
    std::size_t i = std::max(from, searched_);
    const std::size_t n = text_.size();
    for (; i < n; ++i) {
      const auto b = static_cast<unsigned char>(text_[i]);
      if (b == '\n' || b == '\v' || b == '\f' ||
          (b == '\r' && (i + 1 >= n || text_[i + 1] != '\n'))) {
        return remember(i, i + 1);
      }
      if (b == 0xC2 && i + 1 < n && static_cast<unsigned char>(text_[i + 1]) == 0x85) {
        return remember(i, i + 2);
      }
      if (b == 0xE2 && i + 2 < n && static_cast<unsigned char>(text_[i + 1]) == 0x80 &&
          (static_cast<unsigned char>(text_[i + 2]) & 0xFE) == 0xA8) {
        return remember(i, i + 3);
      }
      if (b == 0xE2 && i > from && text_.substr(i - 1, kJoin.size()) == kJoin) {
        return remember(i - 1, i - 1 + kJoin.size());
      }
    }
    searched_ = npos;
    return {};
  }

 private:
  Break remember(std::size_t at, std::size_t next) {
    found_ = {at, next};
    searched_ = next;
    return found_;
  }

  static constexpr std::size_t npos = std::string_view::npos;
  static constexpr std::string_view kJoin = " \u23CE ";
  std::string_view text_;
  Break found_;               // the last break found
  std::size_t searched_ = 0;  // where the search goes on; npos once past the last break
};

// The lines of a text in order, each with the rules and the line rules, which look at the
// lines before (a private-key block, a keyword that ends the line above a bare code).
class LineScanner {
 public:
  LineScanner(const std::vector<Rule>& ruleList, const Redactor::Options& options)
      : ruleList_(ruleList),
        options_(options),
        patterns_(linePatterns()),
        generalRules_(std::any_of(ruleList.begin(), ruleList.end(),
                                  [](const Rule& r) { return r.kind != Kind::secret; })) {}

  // Fills `spans` with the spans of the next line, and `reads` when given with what the rules
  // read to find them (see SpanSet::reads; the line rules' spans are not in it).
  void next(std::string_view text, std::vector<RedactionMatch>& spans,
            std::vector<RedactionMatch::Range>* reads = nullptr) {
    if (reads) reads->clear();
    spans.clear();
    // A blank line holds nothing and changes nothing below it (see the end): passed over at
    // once, so that a keyword above any number of them costs what one line costs.
    if (!inKeyBlock_ && isBlank(text)) return;
    Line line(text);
    bool timedOut = false;
    if (inKeyBlock_) {
      if (foundIn(patterns_.keyEnd, line, options_, timedOut, kKeyEndHead)) {
        inKeyBlock_ = false;
      } else if (!text::all(line.visible(), text::isWhitespaceOrNewline)) {
        spans = wholeSecret(line.text);
      }
    } else {
      timedOut =
          !scan(line.text, line.view ? &*line.view : nullptr, ruleList_, options_, spans, reads);
      if (foundIn(patterns_.keyBegin, line, options_, timedOut, kKeyBeginHead) &&
          !foundIn(patterns_.keyEnd, line, options_, timedOut, kKeyEndHead)) {
        inKeyBlock_ = true;
      }
      // Below a line that ends with a code's keyword, a line that holds only a code; below one
      // that ends at ":" or "=" too, a line that opens with one.
      if (generalRules_ && previous_ && !timedOut && (spans.empty() || previous().atSeparator)) {
        std::optional<RedactionMatch::Range> digits;
        if (spans.empty()) digits = codeDigits(patterns_.bareCode, line, options_, timedOut);
        if (!digits && previous().atSeparator) {
          digits = codeDigits(patterns_.codeOpening, line, options_, timedOut);
        }
        if (digits && previous().endsWithCodeKeyword(*this, timedOut)) {
          addOutside(spans, {*digits, Kind::code});
        }
      }
      if (generalRules_ && previous_ && !timedOut && previous().atSeparator) {
        if (auto keyword = previous().passwordKeyword(*this, timedOut)) {
          auto value = passwordOpening(patterns_.passwordFirst, line, *keyword, options_, timedOut);
          if (value) addOutside(spans, {*value, Kind::secret});
        }
      }
    }
    if (timedOut && !line.text.empty()) spans = wholeSecret(line.text);
    // A blank line between a keyword and its value changes nothing: the rules that read the
    // line before read the last one that holds something, and what they learn of it is kept
    // for every line below it, so that many blank lines cost no more than they did.
    if (!text::all(line.visible(), text::isWhitespaceOrNewline)) {
      previous_ = std::move(line);
      previousFacts_ = PreviousLine{};
      previousFacts_.atSeparator = endsAtSeparator(previous_->visible());
    }
  }

 private:
  // Blanks, tabs and "\r" alone, told without reading the line's characters one by one.
  static bool isBlank(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
  }

  // What the line rules learn of the last line that holds something, each when first asked.
  struct PreviousLine {
    bool atSeparator = false;  // it ends at ":" or "=" (and blanks)
    std::optional<bool> codeKeyword;
    std::optional<std::optional<PasswordKeyword>> password;
    bool endsWithCodeKeyword(const LineScanner& scanner, bool& timedOut) {
      if (!codeKeyword) {
        codeKeyword = foundIn(scanner.patterns_.lineEndsWithKeyword, *scanner.previous_,
                              scanner.options_, timedOut);
      }
      return *codeKeyword;
    }
    std::optional<PasswordKeyword> passwordKeyword(const LineScanner& scanner, bool& timedOut) {
      if (!password) password = scanner.endingPasswordKeyword(*scanner.previous_, timedOut);
      return *password;
    }
  };
  PreviousLine& previous() { return previousFacts_; }

  // The password keyword that ends `line` before its ":" or "=", if one does.
  std::optional<PasswordKeyword> endingPasswordKeyword(const Line& line, bool& timedOut) const {
    for (std::string_view text : {line.text, line.visible()}) {
      std::optional<Regex::Range> keyword;
      if (found(patterns_.lineEndsWithPasswordKeyword, text, options_, timedOut, &keyword) &&
          keyword) {
        return passwordKeywordKind(text.substr(keyword->begin, keyword->end - keyword->begin));
      }
      if (!line.view) break;
    }
    return std::nullopt;
  }

  const std::vector<Rule>& ruleList_;
  const Redactor::Options& options_;
  const LinePatterns& patterns_;
  // The rules of codes and passwords that read the line before go with the general rules;
  // the credential rules alone hide neither.
  const bool generalRules_;
  bool inKeyBlock_ = false;
  std::optional<Line> previous_;
  PreviousLine previousFacts_;
};

}  // namespace

std::vector<std::vector<RedactionMatch>> Redactor::matches(
    const std::vector<std::string_view>& lines, const std::vector<Rule>& ruleList,
    const Options& options) {
  std::vector<std::vector<RedactionMatch>> result;
  result.reserve(lines.size());
  LineScanner scanner(ruleList, options);
  Borrowed<RedactionMatch> spans;
  for (std::string_view line : lines) {
    scanner.next(line, *spans);
    result.emplace_back(spans->begin(), spans->end());
  }
  return result;
}

namespace {

// Redacts `text`; when asked, notes where each placeholder lies in the result. Each line is
// written out as soon as its spans are known, so that only one line's spans are held.
RedactionResult redactNoting(std::string_view text, const std::vector<Rule>& ruleList,
                             const Redactor::Options& options,
                             std::vector<RedactionMatch::Range>* placeholders) {
  RedactionResult result;
  LineScanner scanner(ruleList, options);
  Borrowed<RedactionMatch> spans;
  LineBreaks breaks(text);
  std::size_t start = 0;
  for (;;) {
    const LineBreaks::Break lineBreak = breaks.after(start);
    const std::size_t nl = lineBreak.at;
    const std::string_view line = text.substr(start, nl == text.npos ? text.npos : nl - start);
    scanner.next(line, *spans);
    // Room for this line as redacted and the rest as it is; grown by doubling at least, so
    // that many lines do not each move the text.
    std::size_t needed = result.text.size() + text.size() - start;
    std::size_t at = 0;
    for (const RedactionMatch& m : *spans) {
      if (m.range.begin < at || m.range.end > line.size()) continue;
      needed += placeholderOf(m.kind).size() - (m.range.end - m.range.begin);
      at = m.range.end;
    }
    if (needed > result.text.capacity()) {
      result.text.reserve(std::max(needed, 2 * result.text.capacity()));
    }
    at = 0;
    // Spans of a line are sorted and never overlap, so they can be replaced front to back.
    for (const RedactionMatch& m : *spans) {
      if (m.range.begin < at || m.range.end > line.size()) continue;
      result.text.append(line.substr(at, m.range.begin - at));
      const std::size_t placed = result.text.size();
      result.text.append(placeholderOf(m.kind));
      if (placeholders) placeholders->push_back({placed, result.text.size()});
      result.kinds.insert(m.kind);
      at = m.range.end;
    }
    result.text.append(line.substr(at));
    if (nl == text.npos) break;
    result.text.append(text.substr(nl, lineBreak.next - nl));
    start = lineBreak.next;
  }
  return result;
}

}  // namespace

RedactionResult Redactor::redact(std::string_view text, const std::vector<Rule>& ruleList,
                                 const Options& options) {
  return redactNoting(text, ruleList, options, nullptr);
}

namespace {

using Range = RedactionMatch::Range;

// The values `ruleList` finds in the lines of `text` from `from` on (the line rules read from
// the first line there): each value's range into `values`, and when asked each value's range
// to the end of what its rule read to find it into `reads`.
void valuesFrom(std::string_view text, std::size_t from, const std::vector<Rule>& ruleList,
                std::vector<Range>& values, std::vector<Range>* reads) {
  values.clear();
  if (reads) reads->clear();
  const Redactor::Options options{};
  LineScanner scanner(ruleList, options);
  Borrowed<RedactionMatch> spans;
  std::vector<Range> lineReads;
  LineBreaks breaks(text);
  for (std::size_t start = from;;) {
    const LineBreaks::Break lineBreak = breaks.after(start);
    const std::size_t end = lineBreak.at == text.npos ? text.size() : lineBreak.at;
    scanner.next(text.substr(start, end - start), *spans, reads ? &lineReads : nullptr);
    for (const RedactionMatch& span : *spans) {
      values.push_back({start + span.range.begin, start + span.range.end});
    }
    if (reads) {
      for (const Range& read : lineReads) reads->push_back({start + read.begin, start + read.end});
    }
    if (lineBreak.at == text.npos) break;
    start = lineBreak.next;
  }
}

// Whether the values `hidden` (sorted, apart) cover all of [begin, end).
bool covered(const std::vector<Range>& hidden, std::size_t begin, std::size_t end) {
  auto at = std::partition_point(hidden.begin(), hidden.end(),
                                 [&](const Range& h) { return h.end <= begin; });
  for (; begin < end; ++at) {
    if (at == hidden.end() || at->begin > begin) return false;
    begin = std::max(begin, at->end);
  }
  return true;
}

// `text` cut to at most `maxCharacters` characters where the cut shows no part of a value that
// `ruleList` hides in the whole text (see `Redactor::safePrefix`).
std::string_view safeCut(std::string_view text, std::size_t maxCharacters,
                         const std::vector<Rule>& ruleList) {
  std::size_t cut = text::graphemePrefix(text, maxCharacters).size();
  if (cut >= text.size()) return text;
  // Longer than any value the rules find in practice, short enough to cost little on every
  // text over a cap. The window's lines go through the line rules too (a bare code under
  // "door code", a key block's body), from the first line the window holds.
  constexpr std::size_t kWindowBytes = 2048;
  auto isContinuation = [&](std::size_t at) {
    return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
  };
  std::size_t from = cut > kWindowBytes ? cut - kWindowBytes : 0;
  while (from < cut && isContinuation(from)) ++from;
  std::size_t to = std::min(text.size(), cut + kWindowBytes);
  while (isContinuation(to)) ++to;
  std::vector<Range> values, reads;
  valuesFrom(text.substr(0, to), from, ruleList, values, &reads);
  // First, each value as the range from its start to the end of what its rule read to find
  // it: a value whose rule reads on past it ("482913 - it is the door code", the "@" after a
  // connection URL's password) is not found in a prefix that stops before that context. From
  // the last start to the first: a cut moved before one value may then fall inside an earlier
  // one, which is looked at after it.
  std::vector<Range> held = values;
  held.insert(held.end(), reads.begin(), reads.end());
  std::sort(held.begin(), held.end(),
            [](const Range& a, const Range& b) { return a.begin > b.begin; });
  for (const Range& h : held) {
    if (h.begin < cut && cut < h.end) cut = h.begin;
  }
  // Then the prefix as the rules read it: every value of the whole that starts before the cut
  // must be hidden there (a line rule may no longer find a code once its line is cut inside
  // its break, nor the password rule the words of a quoted value cut before its closing
  // quote). Where one is not, the cut moves before it and the prefix is read again.
  std::sort(values.begin(), values.end(),
            [](const Range& a, const Range& b) { return a.begin < b.begin; });
  std::vector<Range> hidden;
  for (;;) {
    valuesFrom(text.substr(0, cut), from, ruleList, hidden, nullptr);
    std::sort(hidden.begin(), hidden.end(),
              [](const Range& a, const Range& b) { return a.begin < b.begin; });
    std::size_t shown = cut;  // the start of the last value not hidden
    for (const Range& v : values) {
      if (v.begin >= cut) break;
      if (v.begin < v.end && !covered(hidden, v.begin, std::min(v.end, cut))) shown = v.begin;
    }
    if (shown == cut) break;
    cut = shown;
  }
  return text.substr(0, cut);
}

}  // namespace

std::string Redactor::redactedPrefix(std::string_view text, std::size_t maxCharacters) {
  return redactedPrefix(text, rules(), maxCharacters);
}

std::string Redactor::redactedPrefix(std::string_view text, const std::vector<Rule>& ruleList,
                                     std::size_t maxCharacters) {
  // Only a head of the text, cut where it shows no part of a value, is redacted: a prefix of a
  // long text (a clip of megabytes) costs what its own length costs. Values hidden in the head
  // may leave fewer characters than asked for; the head then grows.
  std::size_t characters = maxCharacters >= text.size() ? text.size() : 2 * maxCharacters + 1024;
  for (;; characters *= 2) {
    const std::string_view head = safeCut(text, characters, ruleList);
    std::vector<Range> placeholders;
    RedactionResult result = redactNoting(head, ruleList, {}, &placeholders);
    const std::size_t kept = prefixOfRedacted(result.text, placeholders, maxCharacters).size();
    if (kept < result.text.size() || head.size() == text.size()) {
      result.text.resize(kept);
      return std::move(result.text);
    }
  }
}

std::string_view Redactor::prefixOfRedacted(std::string_view redacted,
                                            const std::vector<RedactionMatch::Range>& placeholders,
                                            std::size_t maxCharacters) {
  std::size_t cut = text::graphemePrefix(redacted, maxCharacters).size();
  // Placeholders are in order and apart: only the last one that starts before the cut can
  // hold it.
  auto after =
      std::partition_point(placeholders.begin(), placeholders.end(),
                           [cut](const RedactionMatch::Range& p) { return p.begin < cut; });
  if (after != placeholders.begin() && std::prev(after)->end > cut) cut = std::prev(after)->begin;
  return redacted.substr(0, cut);
}

std::string_view Redactor::safePrefix(std::string_view text, std::size_t maxCharacters) {
  return safeCut(text, maxCharacters, rules());
}

bool Redactor::containsCredential(std::string_view text, const Options& options) {
  if (text.empty()) return false;
  const std::optional<VisibleView> view = readPlain(text);
  Searchable original(text, options);
  std::optional<Searchable> visible;
  if (view) visible.emplace(*view, text, options);
  std::vector<Capture> found;
  for (const Rule& rule : credentialRules()) {
    for (Searchable* searched : {&original, visible ? &*visible : nullptr}) {
      if (searched == nullptr) continue;
      // A search that runs out of time fails closed.
      if (!searched->captures(rule, options, found) || !found.empty()) return true;
    }
  }
  return false;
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
