// What the redactor's rule engines share, and nothing outside core/Redactor/ includes.
//
// The redactor is one class (core/Redactor.h) whose rules, tables and public calls live in
// Redactor.cpp; each rule engine that a plain pattern would make slow or wrong has a file of its
// own: the e-mail addresses (Email.cpp), the credentials and passwords (Credentials.cpp), the
// cards in runs of digits (Cards.cpp), the plain view of a text (PlainView.cpp), the matching of
// rules over a text and its view (Matching.cpp), the lines and their line rules (Lines.cpp), and
// the cut that shows no part of a hidden value (SafeCut.cpp). Everything here is pure and safe to
// use from any thread, as the redactor is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Regex.h"
#include "Platform/Text.h"
#include "Redactor.h"

namespace kelvo::redaction {

using Kind = RedactionMatch::Kind;
using Rule = Redactor::Rule;
using Facts = Redactor::TextFacts;
using VisibleView = Redactor::PlainView;
using Range = RedactionMatch::Range;

inline constexpr Regex::Options kCaseSensitive{};
inline constexpr Regex::Options kCaseInsensitive{.caseInsensitive = true};

// ---- Patterns -------------------------------------------------------------------------

// The edges of a word, in ASCII only. "\b" takes CJK, kana, Hangul, accented and Cyrillic
// letters (and the zero-width joiner) for word characters, so it finds no edge between such a
// letter and a key glued to it; in Japanese or Chinese text a key usually sits right there.
inline constexpr const char* kWordStart = "(?<![A-Za-z0-9_])";
inline constexpr const char* kWordEnd = "(?![A-Za-z0-9_])";
// The same edges inside a case-insensitive pattern, where a class also takes the characters
// that fold to an ASCII letter (the Kelvin sign, the long s): the class keeps its case here.
inline constexpr const char* kWordStartAnyCase = "(?-i:(?<![A-Za-z0-9_]))";
inline constexpr const char* kWordEndAnyCase = "(?-i:(?![A-Za-z0-9_]))";

inline std::string startingWord(std::string_view pattern) {
  return kWordStart + std::string(pattern);
}

// The key names of a keyed assignment, in any ASCII letter case. Written with classes rather
// than a case-insensitive group so that no non-ASCII letter (the Kelvin sign folds to "k")
// can take part: the linear form below relies on every key character being [A-Za-z0-9_].
inline constexpr const char* kKeyName =
    "(?:[Aa][Pp][Ii]_?[Kk][Ee][Yy]|[Ss][Ee][Cc][Rr][Ee][Tt]|[Tt][Oo][Kk][Ee][Nn]"
    "|[Aa][Cc][Cc][Ee][Ss][Ss]_?[Kk][Ee][Yy])";
inline constexpr const char* kAssignedValue =
    R"(['"]?[ \t]*[:=][ \t]*['"]?([A-Za-z0-9_/+=-]{20,}))";

inline constexpr const char* kKeyLabels =
    "(?:(?:RSA|EC|OPENSSH|DSA|PGP|ENCRYPTED) )?PRIVATE KEY(?: BLOCK)?";

inline constexpr const char* kEmailLocal = "[A-Z0-9._%+-]";
inline constexpr const char* kEmailDomain = R"(@[A-Z0-9.-]+\.[A-Z]{2,})";

// Group 1 is the key's name, group 2 the value. A value that the check refuses may run over
// the next key's name ("secret: aws_secret_access_key = …"), so the search then goes on right
// after the refused key rather than after its value.
inline std::string keyedAssignmentPattern() {
  return kWordStart + std::string("([A-Za-z0-9_]*") + kKeyName + "[A-Za-z0-9_]*)" + kAssignedValue;
}

inline constexpr std::string_view kKeyBeginHead = "-----BEGIN ";
inline constexpr std::string_view kKeyEndHead = "-----END ";

inline std::string keyBeginPattern() {
  return std::string(kKeyBeginHead) + kKeyLabels + "-----";
}
inline std::string keyEndPattern() {
  return std::string(kKeyEndHead) + kKeyLabels + "-----";
}

// The digits of a code after its keyword: 4 to 8 in a row, or, as sign-in codes are written,
// 4 to 10 in groups joined by single blanks or dashes ("482-913", "48 29 13", "4 8 2 9"),
// taken whole. Groups of more digits are no code, but their first 4 to 8 still are.
inline constexpr const char* kCodeDigits =
    R"((?=(?:\d[ -]?){3,9}\d(?![ -]?\d))\d++(?:[ -]\d++)+|\d{4,8}(?!\d))";

// ---- Checks and facts (Redactor.cpp) ---------------------------------------------------

bool passwordValueAccepted(std::string_view value);
bool phoneHasEnoughDigits(std::string_view match);
// Fills the facts of `facts.text` in one pass; `lowered` holds the lower-cased copy where the
// text has capitals.
void learnFacts(Facts& facts, std::vector<char>& lowered);
// The same for `facts.text`, a plain view that only reads separators as blanks (see
// `readsOnlySeparators`), of the text whose facts are `textFacts`: taken from them where the
// blanks change nothing, so that a long row of card groups is read once for them.
void learnViewFacts(Facts& facts, const Facts& textFacts, std::vector<char>& lowered);
std::string_view placeholderOf(Kind kind);
// Whether `rule` finds the same captures, and takes them alike, in a text and in that text
// with any of its "." read as a blank: one of the table's rules whose pattern, check and look
// before searching were all read for it.
bool readsDotAsBlank(const Rule& rule);
// Whether the look of `rule` before searching gives a text and its plain view alike where the
// view only reads separators between card groups as blanks (see `readsOnlySeparators`): one of
// the table's rules whose look was read for it.
bool looksAlikeThroughSeparators(const Rule& rule);

// ---- Rule engines -----------------------------------------------------------------------

// Email.cpp
bool emailSearch(const RegexText& text, std::int32_t timeLimit, const Redactor::EachMatch& each);

// Credentials.cpp
std::string jwtPattern();
std::string databaseURLPattern();
Regex::FindAllResult databaseURLSearch(const RegexText& text, std::int32_t timeLimit);
Regex::FindAllResult jwtSearch(const RegexText& text, std::int32_t timeLimit);
bool keyedAssignmentSearch(const RegexText& text, std::int32_t, const Redactor::EachMatch& each);
std::string passwordKeyword(bool withSeparator = true);
std::string passwordValue();
std::string passwordPattern();
// What names a password before its value. A keyword of its own ("password", "passcode",
// "pwd") leaves no doubt; the words after "wifi" alone ("wifi key", "wifi pw") and "pass" or
// "pw" alone also stand in sentences and form labels ("Wi-Fi key is printed on the router",
// "Boarding pass: Zone 3", "pass = true").
enum class PasswordKeyword { own, wifi, passOrPw };
PasswordKeyword passwordKeywordKind(std::string_view keyword);
bool isQuoted(std::string_view before);
bool readsAsFormWords(PasswordKeyword keyword, std::string_view value, std::string_view rest,
                      bool quoted);
bool passwordValueInText(std::string_view text, const Regex::Match& match);

// A search that gives all its matches at once, passed on one by one.
template <Regex::FindAllResult (*search)(const RegexText&, std::int32_t)>
bool passedOn(const RegexText& text, std::int32_t timeLimit, const Redactor::EachMatch& each) {
  const Regex::FindAllResult found = search(text, timeLimit);
  if (found.timedOut) return false;
  for (const Regex::Match& m : found.matches) each(m);
  return true;
}

// Cards.cpp
// Whether a decimal digit of any script (what "\d" takes) begins at byte `i` of `text`; `next`
// is then set past the character at `i`, whatever it is (left as it is at the text's end).
inline bool decimalDigitAt(std::string_view text, std::size_t i, std::size_t& next) {
  if (i >= text.size()) return false;
  const auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) {
    next = i + 1;
    return b >= '0' && b <= '9';
  }
  next = i;
  return text::isDecimalDigit(text::nextCodePoint(text, next));
}
// The card rule's runs of digits joined by single blanks, "-" or "+": what its pattern finds,
// read once instead of through the pattern's saved states at every digit.
bool cardRunSearch(const RegexText& text, std::int32_t timeLimit, const Redactor::EachMatch& each);
// The same runs read from the bytes alone: the search needs no UTF-16 form of the text, which
// for a long line costs more than the search.
void cardRunsIn(std::string_view text, const Redactor::EachMatch& each);
// Inline: asked at every byte of the card and separator scans.
inline bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}
inline bool isAsciiLetter(char c) {
  const auto lower = static_cast<unsigned char>(c) | 0x20;
  return lower >= 'a' && lower <= 'z';
}
void cardsIn(const Redactor::Searched& searched, RedactionMatch::Range run,
             std::vector<RedactionMatch::Range>& cards);

// PlainView.cpp
std::optional<VisibleView> readPlain(std::string_view text);
// Whether `view` is its text with some one-byte separators between card groups ("." or "/")
// read as blanks, and nothing else: then each of its bytes stands for the text's byte at its
// offset, and it carries no map.
inline bool readsOnlySeparators(const VisibleView& view) {
  return view.begins.empty() && view.text.size() == view.originalSize;
}

// Matching.cpp
std::int32_t budgetFor(const RegexText& text, const Redactor::Options& options);
bool scan(std::string_view textView, const VisibleView* view, const std::vector<Rule>& rules,
          const Redactor::Options& options, std::vector<RedactionMatch>& spans,
          std::vector<RedactionMatch::Range>* reads = nullptr);

// Lines.cpp
std::vector<RedactionMatch> wholeSecret(std::string_view text);
RedactionResult redactNoting(std::string_view text, const std::vector<Rule>& ruleList,
                             const Redactor::Options& options,
                             std::vector<RedactionMatch::Range>* placeholders);
void valuesFrom(std::string_view text, std::size_t from, const std::vector<Rule>& ruleList,
                std::vector<Range>& values, std::vector<Range>* reads);

// ---- Matching -------------------------------------------------------------------------

// A vector from this thread's spares, cleared, that goes back there when done: the working
// arrays of a long line are megabytes, and asking the system for them afresh on every call
// costs more than filling them. Only vectors up to a few megabytes are kept, so that one huge
// text does not pin its memory for the life of the thread.
inline thread_local bool sparesGone =
    false;  // trivially destroyed: safe to read during thread exit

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

}  // namespace kelvo::redaction
