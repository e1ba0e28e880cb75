// Regular expressions (ICU syntax) over UTF-8 text, with a time limit on every match.
//
// A `Regex` is compiled once, usually into a function-local static, and then shared: every
// search makes its own matcher, so one `Regex` may be used from many threads at the same
// time. A pattern that fails to compile is a programming error: the process stops with a
// message naming the pattern, at the first use.
//
// Every search takes a time limit, because patterns run over text that comes from outside.
// A search that runs out of time says so (`timedOut`), so that a caller can fail closed;
// whatever it found before that is still reported. Ranges are UTF-8 byte offsets into the
// searched text. Ill-formed UTF-8 is searched as U+FFFD, and a range never splits a code
// point or an ill-formed subpart.
//
// A whole-text match uses `matchWhole`, never a trailing "$": ICU lets "$" match before a
// final line terminator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

// A UTF-8 text prepared once for any number of searches: its UTF-16 form and the map from
// UTF-16 positions back to byte offsets. Keeps a view of the text: the text must outlive it.
//
// Its buffers come from spares kept per thread and go back there when it is destroyed (up to
// a few megabytes each), so that searching one long line after another does not ask the
// system for fresh memory every time.
class RegexText {
 public:
  explicit RegexText(std::string_view utf8);
  ~RegexText();
  RegexText(const RegexText&) = default;
  RegexText(RegexText&&) = default;
  RegexText& operator=(const RegexText&) = default;
  RegexText& operator=(RegexText&&) = default;
  std::string_view utf8() const { return utf8_; }
  const std::u16string& utf16() const { return utf16_; }
  // Byte offset of a UTF-16 position, or nothing inside a surrogate pair.
  std::optional<std::size_t> byteOffset(std::int64_t utf16Index) const;
  // UTF-16 position of a byte offset, or nothing when it is not a code point boundary.
  std::optional<std::int64_t> utf16Index(std::size_t byteOffset) const;

 private:
  std::string_view utf8_;
  std::u16string utf16_;
  // One per UTF-16 unit, then the text's size; left empty for ASCII text, where the two
  // positions are the same, so that a long line does not carry four bytes more per character.
  std::vector<std::uint32_t> byteOffsets_;
};

class Regex {
 public:
  struct Options {
    bool caseInsensitive = false;
    bool multiline = false;  // "^" and "$" at every line
    bool dotAll = false;     // "." also matches line terminators
  };

  struct Range {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool operator==(const Range&) const = default;
  };

  // One match: groups[0] is the whole match; a group that did not take part, or whose
  // range cannot be expressed in bytes, is nothing.
  struct Match {
    std::vector<std::optional<Range>> groups;
    bool operator==(const Match&) const = default;
  };

  struct FindResult {
    std::optional<Match> match;
    bool timedOut = false;
  };

  struct FindAllResult {
    std::vector<Match> matches;
    bool timedOut = false;
  };

  struct ReplaceResult {
    // The text with every match replaced; on a time-out, the text unchanged, so that a caller
    // never goes on with a half-rewritten text.
    std::string text;
    bool timedOut = false;
  };

  // Time limits are counted in the matching engine's ticks (10,000 steps each, about a
  // millisecond or less of processor time), so that they do not depend on the machine's load.
  static constexpr std::int32_t kDefaultTimeLimit = 1000;
  // A limit that grows with the text, for searches that must stay linear: the engine may take
  // `stepsPerUnit` steps per UTF-16 unit, plus a fixed allowance.
  static std::int32_t timeLimitFor(std::size_t utf16Length, std::int32_t stepsPerUnit = 200);

  Regex(std::string_view pattern, Options options);
  explicit Regex(std::string_view pattern) : Regex(pattern, Options{}) {}

  const std::string& pattern() const { return pattern_; }
  int groupCount() const;

  // All non-overlapping matches, left to right (after an empty match the search moves on by
  // one code point).
  FindAllResult findAll(const RegexText& text, std::int32_t timeLimit) const;
  FindAllResult findAll(std::string_view text, std::int32_t timeLimit = kDefaultTimeLimit) const;
  // The matches of findAll, passed to `each` in order as they are found, all in one `Match`
  // that is reused: a text with many matches costs no memory per match. False when the
  // search ran out of time (the matches found before that have been passed).
  bool forEachMatch(const RegexText& text, std::int32_t timeLimit,
                    const std::function<void(const Match&)>& each) const;

  // The first match that starts at or after byte `from` (a byte offset that is not a code
  // point boundary finds nothing). The text before `from` stays visible to look-behind and
  // "\b", as in the middle of a findAll.
  FindResult find(const RegexText& text, std::size_t from, std::int32_t timeLimit) const;
  FindResult find(std::string_view text, std::int32_t timeLimit = kDefaultTimeLimit) const;

  // The match that starts exactly at byte `at`, if any; earlier text stays visible as above.
  FindResult lookingAt(const RegexText& text, std::size_t at, std::int32_t timeLimit) const;

  // The match of the whole text, or nothing.
  FindResult matchWhole(const RegexText& text, std::int32_t timeLimit) const;
  FindResult matchWhole(std::string_view text, std::int32_t timeLimit = kDefaultTimeLimit) const;

  // Every match of findAll replaced by `replacement`, in which "$" and a number stand for that
  // capture group ("$0" the whole match; a group that took no part gives nothing; the number
  // takes as many digits as still name a group of the pattern, so "$10" is group 1 and a "0"
  // when there are fewer than ten), a backslash makes the next character literal ("\$"), and
  // every other character stands for itself.
  ReplaceResult replaceAll(const RegexText& text, std::string_view replacement,
                           std::int32_t timeLimit) const;
  ReplaceResult replaceAll(std::string_view text, std::string_view replacement,
                           std::int32_t timeLimit) const;

  // A pattern that matches `literal` exactly, for building alternations of outside names: every
  // ASCII character other than a letter or a digit gets a backslash (ICU reads a backslash
  // before such a character as the character itself); other characters stand for themselves.
  static std::string escaped(std::string_view literal);

 private:
  FindResult search(const RegexText& text, std::size_t from, std::int32_t timeLimit,
                    bool anchored) const;

  struct Compiled;  // the ICU pattern, kept out of this header
  std::string pattern_;
  std::shared_ptr<const Compiled> compiled_;
};

}  // namespace kelvo
