// ---- Two credential rules in linear time -------------------------------------------------
//
// Both rules begin with a fixed head at the start of a word, and a start that fails tells about
// the starts after it: every start inside the same run fails for the same reason. The search
// tries the full pattern at each head in turn and, when it fails, moves past that run.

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

// ---- Passwords --------------------------------------------------------------------------

// The keywords of a password, up to its value. After "wifi" (or "wi-fi") come any of the
// words that name its password and, with `withSeparator`, a ":" or "="; each is taken whole
// and never given back, so that the value is the first word after them. "pass" and "pw" alone
// name a password only before a ":" or "=" ("boarding pass" does not). Without
// `withSeparator` the keyword stops before a ":" or "=", for a pattern that goes on with one.
std::string passwordKeyword(bool withSeparator) {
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

}  // namespace kelvo::redaction
