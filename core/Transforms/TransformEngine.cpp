/*
 * Carries out one chosen text transform per call: control enters at `apply`, which switches on the
 * transform, runs the matching function and hands back an outcome holding either the new text or a
 * sentence saying why there is none. The line-based transforms share a path: line ends are
 * normalised into a local string, that string is split into views, the views are filtered,
 * rewritten or reordered, and the result is joined. Because the views point into that local
 * string, it has to stay alive and unchanged until the join. Markdown stripping alternates
 * table-driven scans with regular expressions, and its steps depend on their order. The word lists
 * and patterns are constant statics built on first use, so calls share no changing state.
 */
#include "Transforms/TransformEngine.h"

#include <algorithm>
#include <numeric>
#include <unordered_set>

#include "Platform/Base64.h"
#include "Platform/Collation.h"
#include "Platform/Regex.h"
#include "Platform/Text.h"
#include "Platform/TextFold.h"
#include "Platform/Url.h"
#include "Tools/URLCleaner.h"
#include "Transforms/Delimited.h"
#include "Transforms/JSONFormat.h"

namespace kelvo::TransformEngine {
namespace {

// ---- Lines ---------------------------------------------------------------------------------

// `text` with every carriage-return-line-feed pair, then every other carriage return, made a
// line feed.
std::string normalizeLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      // Skips the line feed of a pair, since the carriage return has already been written as one:
      // "a\r\n\rb" becomes "a\n\nb".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The lines of an already normalised text, empty ones included, as views into it.
std::vector<std::string_view> splitAtLineFeeds(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      // The rest after the last line feed is a line even when it is empty, so the result has at
      // least one entry: "" gives one empty line and "a\n" gives "a" and "". Callers that don't
      // want the trailing empty line drop it themselves.
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::string joinLines(const std::vector<std::string_view>& lines, std::string_view separator) {
  std::size_t size = 0;
  for (std::string_view line : lines) size += line.size() + separator.size();
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += separator;
    out += lines[i];
  }
  return out;
}

// The run-of-spaces class: space, tab, U+00A0, U+2000 to U+200A, U+202F, U+205F, U+3000.
bool isRunSpace(char32_t c) {
  return c == ' ' || c == '\t' || c == 0xA0 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Tab is left out on purpose of this subset: `plainText` turns these characters into plain spaces
// but keeps tabs as they are.
bool isExoticSpace(char32_t c) {
  return c != ' ' && c != '\t' && isRunSpace(c);
}

bool isInvisible(char32_t c) {
  return c == 0x200B || c == 0x200C || c == 0x200D || c == 0x2060 || c == 0xFEFF || c == 0xAD;
}

// One line with every run of spaces made one space, then trimmed of spaces and tabs.
std::string collapseSpaces(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  bool inRun = false;
  for (std::size_t i = 0; i < line.size();) {
    const std::size_t start = i;
    const char32_t c = text::nextCodePoint(line, i);
    if (isRunSpace(c)) {
      // Just the first space of a run is written, so at most one space is left at either end for
      // the final trim: " a \t b " becomes " a b " and then "a b".
      if (!inRun) out.push_back(' ');
      inRun = true;
    } else {
      inRun = false;
      out.append(line.substr(start, i - start));
    }
  }
  return std::string(text::trimWhitespace(out));
}

// ---- What ICU's patterns see ------------------------------------------------------------

// "\s" and "\S": the White_Space property.
bool isSpace(char32_t c) {
  return text::isWhitespaceOrNewline(c);
}

// What "." does not match and what "$" stands before: U+000A to U+000D, U+0085, U+2028, U+2029.
bool isLineTerminator(char32_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Where a trailing "$" can match in a text of `n` code points: at the end, before a final
// line terminator, and before a final carriage-return-line-feed pair.
std::size_t earliestEnd(const std::u32string& t) {
  // Gives an index in code points: 2 for "ab", 2 for "ab\n" and 2 for "ab\r\n". The pair has to be
  // tested first, or its line feed alone would match the second test and give 3.
  const std::size_t n = t.size();
  if (n >= 2 && t[n - 2] == '\r' && t[n - 1] == '\n') return n - 2;
  if (n >= 1 && isLineTerminator(t[n - 1])) return n - 1;
  return n;
}

// Index of the first `c` at or after each position (n when none), for scans that would
// otherwise look ahead from every start.
std::vector<std::size_t> nextIndexOf(const std::u32string& t, char32_t c) {
  // The extra last entry lets callers look up position n itself and read n, meaning none. Filling
  // runs backwards because each entry may copy the one after it: for "a]b]" and ']' the table is
  // 1, 1, 3, 3, 4.
  std::vector<std::size_t> next(t.size() + 1, t.size());
  for (std::size_t i = t.size(); i-- > 0;) next[i] = t[i] == c ? i : next[i + 1];
  return next;
}

// Same table for line terminators; n means that no terminator follows.
std::vector<std::size_t> nextLineTerminator(const std::u32string& t) {
  std::vector<std::size_t> next(t.size() + 1, t.size());
  for (std::size_t i = t.size(); i-- > 0;) next[i] = isLineTerminator(t[i]) ? i : next[i + 1];
  return next;
}

// Matches of "<d><d>(?=\S)(.+?)(?<=\S)<d><d>" for each delimiter character in `delimiters`
// (tried in order at each start), replaced by the group: a closer is a doubled delimiter after
// a non-space, and the nearest closer at least one character on, in the same line, ends the
// match. Each start looks its closer up in a table, so the walk is linear.
std::string replaceDelimited(std::string_view utf8, std::u32string_view delimiters) {
  const std::u32string t = text::toCodePoints(utf8);
  const std::size_t n = t.size();
  const std::vector<std::size_t> lineEnd = nextLineTerminator(t);
  std::vector<std::vector<std::size_t>> closers;
  for (char32_t d : delimiters) {
    std::vector<std::size_t> next(n + 2, n);
    for (std::size_t q = n; q-- > 0;) {
      // The two bounds tests come first so that t[q - 1] and t[q + 1] exist when they are read.
      // Each delimiter has its own table, so an opening "**" can't be closed by "__".
      const bool closer = q >= 1 && q + 1 < n && t[q] == d && t[q + 1] == d && !isSpace(t[q - 1]);
      next[q] = closer ? q : next[q + 1];
    }
    closers.push_back(std::move(next));
  }
  std::u32string out;
  out.reserve(n);
  std::size_t i = 0;
  std::size_t copied = 0;
  while (i + 1 < n) {
    bool matched = false;
    for (std::size_t k = 0; k < delimiters.size() && !matched; ++k) {
      const char32_t d = delimiters[k];
      if (t[i] != d || t[i + 1] != d) continue;
      // The first character of the group must exist and must not be white space, which is the
      // "(?=\S)" of the pattern: "** a**" has no match at its start.
      if (i + 2 >= n || isSpace(t[i + 2])) continue;
      if (i + 3 > n) continue;
      // The group starts at i + 2, so looking from i + 3 guarantees it at least one character. In
      // "***a***" the group starts at 2 and the closer is found at 4, which gives "*a" plus the
      // leftover "*".
      const std::size_t q = closers[k][i + 3];
      // A terminator index below q means that the group would cross a line, which "." doesn't
      // allow. As the table holds the nearest closer, any later one would cross that same
      // terminator, so there is nothing more to try for this delimiter.
      if (q >= n || q > lineEnd[i + 2]) continue;
      // Copies the untouched text since the last match, then the group without its delimiters. For
      // "**a** b" the group is position 2, q is 3 and the scan goes on at 5, giving "a b".
      out.append(t, copied, i - copied);
      out.append(t, i + 2, q - (i + 2));
      i = q + 2;
      copied = i;
      matched = true;
    }
    // Moves on by one position, not two, because an opener may begin at the second character of a
    // failed pair.
    if (!matched) ++i;
  }
  out.append(t, copied, n - copied);
  return text::fromCodePoints(out);
}

// Matches of "<prefix>\[([^\]]<min>)\]\([^)]*\)" replaced by the bracketed text; `bang` adds
// the "!" of an image and allows empty brackets.
std::string replaceBracketed(std::string_view utf8, bool bang) {
  const std::u32string t = text::toCodePoints(utf8);
  const std::size_t n = t.size();
  const std::vector<std::size_t> closeBracket = nextIndexOf(t, U']');
  const std::vector<std::size_t> closeParen = nextIndexOf(t, U')');
  std::u32string out;
  out.reserve(n);
  std::size_t copied = 0;
  std::size_t i = 0;
  const std::size_t open = bang ? 2 : 1;  // characters before the bracketed text
  while (i < n) {
    const bool starts = bang ? (t[i] == '!' && i + 1 < n && t[i + 1] == '[') : t[i] == '[';
    if (starts) {
      // i + open is at most n, which the table covers: an image start has checked that i + 1 is
      // inside the text, and a link start that i is.
      const std::size_t r = closeBracket[i + open];
      // For a link, r equal to i + 1 means empty brackets, and the text stays as it is; an image
      // with empty brackets matches and leaves nothing behind.
      const bool longEnough = bang ? r >= i + open : r >= i + open + 1;
      if (r < n && longEnough && r + 1 < n && t[r + 1] == '(') {
        const std::size_t s = closeParen[std::min(r + 2, n)];
        if (s < n) {
          // Keeps the text before the match and the bracketed part, then resumes after the closing
          // parenthesis, so the address is dropped: "see [a](b)!" becomes "see a!".
          out.append(t, copied, i - copied);
          out.append(t, i + open, r - (i + open));
          i = s + 1;
          copied = i;
          continue;
        }
      }
    }
    ++i;
  }
  out.append(t, copied, n - copied);
  return text::fromCodePoints(out);
}

// ---- Case ------------------------------------------------------------------------------

const std::unordered_set<std::string>& smallWords() {
  // Entries are lower case, so a word has to be lower-cased before it is looked up.
  static const std::unordered_set<std::string> words = {
      "a",  "an", "and", "as", "at",  "but", "by", "for", "if", "in",  "nor", "of",
      "on", "or", "per", "so", "the", "to",  "up", "via", "vs", "vs.", "yet"};
  return words;
}

const std::unordered_set<std::string>& abbreviations() {
  // Stored without their dots, because `sentenceCase` looks up the letters gathered before a dot.
  // Dotted forms such as "e.g." need no entry: each dot there follows a single letter, which that
  // function handles separately.
  static const std::unordered_set<std::string> words = {"mr",  "mrs", "ms",  "dr", "st",
                                                        "vs",  "etc", "eg",  "ie", "approx",
                                                        "fig", "inc", "ltd", "jr", "sr"};
  return words;
}

bool hasLineBreak(std::string_view s) {
  return text::any(s, text::isNewline);
}

// Properties of a whole character are those of its first code point.
bool isLetter(std::string_view character) {
  return text::isLetter(text::firstCodePoint(character));
}
bool isNumber(std::string_view character) {
  return text::isNumber(text::firstCodePoint(character));
}

const Regex& standaloneI() {
  // Matches an "i" with no letter, number or dot before it, and neither a letter or number nor a
  // dot plus letter after it. So "i'm" matches, while "in", "x.i" and the start of "i.e." don't.
  static const Regex pattern("(?<![\\p{L}\\p{N}.])i(?![\\p{L}\\p{N}]|\\.\\p{L})");
  return pattern;
}

std::string replaceAllTimed(const Regex& pattern, std::string_view text,
                            std::string_view replacement) {
  const RegexText prepared(text);
  Regex::ReplaceResult result =
      pattern.replaceAll(prepared, replacement, Regex::timeLimitFor(prepared.utf16().size()));
  return std::move(result.text);
}

// ---- Markdown rules that stay patterns: each is linear in its text ----------------------

struct MarkdownRule {
  // The pattern is owned, but the replacement is a view, so it must point at text that lives as
  // long as the rule, as the string literals below do.
  Regex pattern;
  std::string_view replacement;
};

// `plainText` picks these rules by index, so their positions are a contract: 0 headings, 1 quote
// markers, 2 italics with "*", 3 italics with "_", 4 inline code. Inserting or reordering entries
// means changing the indexes there too.
const std::vector<MarkdownRule>& boundedMarkdownRules() {
  static const std::vector<MarkdownRule> rules = [] {
    std::vector<MarkdownRule> out;
    // Needs a space or tab after the marks, so "## Title" loses its marks while "#tag" keeps its
    // own.
    out.push_back({Regex("(?m)^[ \\t]{0,3}#{1,6}[ \\t]+"), ""});
    // Anchored at the line start, so one quote level goes per line: "> > a" becomes "> a".
    out.push_back({Regex("(?m)^[ \\t]{0,3}>[ \\t]?"), ""});
    // The guards on both sides refuse a star that touches a word character or another star on its
    // outer side, so "2*3*4" keeps its stars. The underscore rule below protects names such as
    // "snake_case_name" in the same way.
    out.push_back({Regex("(?<![\\w*])\\*(?=\\S)([^*\\n]+?)(?<=\\S)\\*(?![\\w*])"), "$1"});
    out.push_back({Regex("(?<![\\w_])_(?=\\S)([^_\\n]+?)(?<=\\S)_(?![\\w_])"), "$1"});
    out.push_back({Regex("`([^`\\n]+)`"), "$1"});
    return out;
  }();
  return rules;
}

const Regex& webLink() {
  static const Regex pattern("https?://[^\\s<>\"'()\\[\\]]+",
                             Regex::Options{.caseInsensitive = true});
  return pattern;
}

// The four punctuation marks that RFC 3986 counts as unreserved in a URL.
constexpr url::AllowedBytes kUnreserved{"-._~"};

}  // namespace

// ---- detail ----------------------------------------------------------------------------

namespace detail {

// Walks back from the end one code point at a time, without decoding the rest of the text.
// `dedupeLines` uses the result as its comparison key.
std::string removeTrailingWhitespace(std::string_view text) {
  // Every line terminator is white space, so the match is the whole trailing run.
  std::size_t at = text.size();
  while (at > 0) {
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to the first byte of the last code
    // point. For "a" followed by U+00A0 (bytes 61 C2 A0), `at` is 3 and `start` goes from 2 to 1.
    std::size_t start = at - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t probe = start;
    const char32_t c = text::nextCodePoint(text, probe);
    // If decoding from `start` doesn't end exactly at `at`, the tail isn't one whole code point,
    // so it is kept and the walk stops.
    if (probe != at || !isSpace(c)) break;
    at = start;
  }
  return std::string(text.substr(0, at));
}

std::string removeTrailingSpacesAndTabs(std::string_view text) {
  const std::u32string t = text::toCodePoints(text);
  // "$" stands at the end, or before a final line terminator: the run of spaces and tabs that
  // reaches the first of those places is the match.
  std::size_t end = t.size();
  while (end > 0 && (t[end - 1] == ' ' || t[end - 1] == '\t')) --end;
  // The text itself ends in spaces or tabs, so cutting them off is the whole job; a final line
  // terminator can't be present in this case.
  if (end < t.size()) return text::fromCodePoints(std::u32string_view(t).substr(0, end));
  const std::size_t stop = earliestEnd(t);
  // No blanks at the end and no final terminator, so nothing is removed. The text still goes
  // through the repair, in line with the other paths, which rebuild it from code points.
  if (stop == t.size()) return text::repairUTF8(text);
  std::size_t start = stop;
  while (start > 0 && (t[start - 1] == ' ' || t[start - 1] == '\t')) --start;
  if (start == stop) {
    // Before a final carriage-return-line-feed pair, "$" also stands before the line feed.
    return text::repairUTF8(text);
  }
  // Removes the blanks but keeps the terminator after them: for "ab  \n", `stop` is 4 and `start`
  // is 2, which gives "ab\n".
  std::u32string out = t.substr(0, start);
  out.append(t, stop, std::u32string::npos);
  return text::fromCodePoints(out);
}

std::string replaceImages(std::string_view text) {
  return replaceBracketed(text, true);
}

std::string replaceLinks(std::string_view text) {
  return replaceBracketed(text, false);
}

std::string replaceBold(std::string_view text) {
  return replaceDelimited(text, U"*_");
}

std::string replaceStrikethrough(std::string_view text) {
  return replaceDelimited(text, U"~");
}

}  // namespace detail

// ---- Case ------------------------------------------------------------------------------

std::string titleCase(std::string_view text) {
  const std::string upper = text::uppercased(text);
  const std::string lower = text::lowercased(text);
  // Text counts as all capitals only if upper-casing changes nothing and lower-casing changes
  // something, so "HELLO WORLD" is lowered first while "123" is left alone. The words below are
  // views into `base`, which therefore must not change from here on.
  const std::string base = (upper == text && lower != text) ? lower : std::string(text);
  const std::vector<std::string_view> words = text::words(base);
  if (words.empty()) return base;
  std::string out;
  out.reserve(base.size());
  std::size_t cursor = 0;
  for (std::size_t k = 0; k < words.size(); ++k) {
    const std::string_view word = words[k];
    // The pointer difference is the word's byte offset, which holds only because the words are
    // views into `base`. `cursor` stays just behind the previous word, so every gap is copied
    // unchanged.
    const auto begin = static_cast<std::size_t>(word.data() - base.data());
    const std::string_view gapBefore = std::string_view(base).substr(cursor, begin - cursor);
    out += gapBefore;
    // A small word is still capitalised at the start of the text or of a line, and after a colon
    // or an em dash (U+2014).
    const bool forced = k == 0 || hasLineBreak(gapBefore) ||
                        gapBefore.find(':') != std::string_view::npos ||
                        gapBefore.find("\u2014") != std::string_view::npos;
    const std::size_t end = begin + word.size();
    const std::size_t nextStart = k + 1 < words.size()
                                      ? static_cast<std::size_t>(words[k + 1].data() - base.data())
                                      : base.size();
    // The last word of a line is capitalised even if it is small: "what to look for" becomes "What
    // to Look For".
    const bool lastOfLine =
        k + 1 == words.size() || hasLineBreak(std::string_view(base).substr(end, nextStart - end));
    cursor = end;
    const std::string lowered = text::lowercased(word);
    if (!forced && !lastOfLine && smallWords().count(lowered) > 0) {
      out += lowered;
      continue;
    }
    const std::string_view first = text::graphemePrefix(word, 1);
    const std::string_view rest = word.substr(first.size());
    bool restHasCapital = false;
    text::forEachGrapheme(rest, [&](std::string_view c) {
      // The flag is overwritten for each character, so the walk has to end at the first capital
      // for it to stay true; returning false asks for that.
      restHasCapital = text::isUppercaseCharacter(c);
      return !restHasCapital;
    });
    if (restHasCapital) {
      // A capital after the first character marks deliberate casing, so the word is copied whole
      // and its first letter isn't raised either.
      out += word;
    } else {
      out += text::uppercased(first);
      out += rest;
    }
  }
  out += std::string_view(base).substr(cursor);
  return out;
}

// Lowers everything, then walks it with two flags. `pendingEnd` says that the character just
// before may end a sentence; `capitalizeNext` says that the next letter is to be raised. The first
// turns into the second only when white space follows directly, so "hi. there" becomes "Hi. There"
// but "example.com" gets no capital after its dot.
std::string sentenceCase(std::string_view text) {
  const std::string lower = text::lowercased(text);
  std::string out;
  out.reserve(lower.size());
  bool capitalizeNext = true;
  bool pendingEnd = false;
  std::string word;  // letters since the last character that is neither a letter nor "."
  std::size_t wordLetters = 0;
  text::forEachGrapheme(lower, [&](std::string_view c) {
    // The flag lasts for exactly one character, so it is read and cleared before anything else is
    // decided.
    const bool afterEnd = pendingEnd;
    pendingEnd = false;
    const bool letter = isLetter(c);
    if (letter) {
      word += c;
      ++wordLetters;
    } else if (c != ".") {
      word.clear();
      wordLetters = 0;
    }
    const char32_t first = text::firstCodePoint(c);
    if (text::isNewline(first)) {
      out += c;
      capitalizeNext = true;
    } else if (text::isWhitespaceOrNewline(first)) {
      if (afterEnd) capitalizeNext = true;
      out += c;
    } else if (c != "." && c != "!" && c != "?") {
      if (letter) {
        if (capitalizeNext) {
          out += text::uppercased(c);
        } else {
          out += c;
        }
        capitalizeNext = false;
      } else {
        // A number uses up the capital, so "3 apples" stays as it is. Quotes and brackets leave it
        // waiting: "(hello" becomes "(Hello".
        if (isNumber(c)) capitalizeNext = false;
        out += c;
      }
    } else if (c == ".") {
      // A dot after a single letter or a listed abbreviation ends no sentence, so in "dr. smith"
      // the second word stays lower case. In "wait... then" the later dots follow no letters, so
      // the sentence does end there.
      if (!(wordLetters == 1 || abbreviations().count(word) > 0)) pendingEnd = true;
      word.clear();
      wordLetters = 0;
      out += c;
    } else {
      pendingEnd = true;
      out += c;
    }
    return true;
  });
  return replaceAllTimed(standaloneI(), out, "I");
}

std::vector<std::string> identifierWords(std::string_view text) {
  std::string stripped;
  stripped.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t c = text::nextCodePoint(text, i);
    // Apostrophes (straight or U+2019) go before the split, so "don't" becomes the single word
    // "dont" rather than "don" and "t".
    if (c != '\'' && c != 0x2019) stripped.append(text.substr(start, i - start));
  }
  const std::string folded = text::foldDiacritics(text::foldWidth(stripped));
  // These are views into `folded`, as is `last` below, so that string must outlive the loop.
  const std::vector<std::string_view> characters = text::graphemes(folded);
  std::vector<std::string> words;
  std::string current;
  std::string_view last;
  for (std::size_t i = 0; i < characters.size(); ++i) {
    const std::string_view c = characters[i];
    if (!isLetter(c) && !isNumber(c)) {
      if (!current.empty()) words.push_back(std::move(current));
      current.clear();
      continue;
    }
    // `last` is read only inside a word that has begun, so it can't be a character from before a
    // separator.
    if (!current.empty()) {
      const bool upper = text::isUppercaseCharacter(c);
      const bool lowerToUpper = text::isLowercaseCharacter(last) && upper;
      // Ends a run of capitals one letter early when a lower case letter follows: in "URLValue"
      // the split comes before "V", giving "URL" and "Value". Digits have no case, so neither test
      // splits after one, and "abc2Def" stays one word.
      const bool acronymEnd = text::isUppercaseCharacter(last) && upper &&
                              i + 1 < characters.size() &&
                              text::isLowercaseCharacter(characters[i + 1]);
      if (lowerToUpper || acronymEnd) {
        words.push_back(std::move(current));
        current.clear();
      }
    }
    current += c;
    last = c;
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

TransformOutcome identifier(TextTransform transform, std::string_view text) {
  std::vector<std::string> words = identifierWords(text);
  if (words.empty()) return TransformOutcome::ofFailure("No letters or numbers to join");
  // Lowering comes after the split, which needs the capitals to find word boundaries.
  for (std::string& w : words) w = text::lowercased(w);
  std::string out;
  if (transform == TextTransform::camelCase) {
    out = words.front();
    // The first word stays lower and later ones get one raised letter, so "myURLValue" becomes
    // "myUrlValue".
    for (std::size_t i = 1; i < words.size(); ++i) {
      const std::string_view first = text::graphemePrefix(words[i], 1);
      out += text::uppercased(first);
      out += std::string_view(words[i]).substr(first.size());
    }
  } else {
    const char separator = transform == TextTransform::snakeCase ? '_' : '-';
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (i > 0) out.push_back(separator);
      out += words[i];
    }
  }
  return TransformOutcome::ofText(std::move(out));
}

// ---- Lines, markup and encodings -------------------------------------------------------

std::string trimWhitespace(std::string_view text) {
  const std::string normalized = normalizeLineEnds(text);
  std::vector<std::string> kept;
  for (std::string_view line : splitAtLineFeeds(normalized)) {
    std::string collapsed = collapseSpaces(line);
    // Drops blank lines at the top and any that follow another blank, leaving at most one in a
    // row: "a\n\n\nb\n" becomes "a\n\nb" once the loop below has removed the trailing one.
    if (collapsed.empty() && (kept.empty() || kept.back().empty())) continue;
    kept.push_back(std::move(collapsed));
  }
  while (!kept.empty() && kept.back().empty()) kept.pop_back();
  // Taken only after `kept` has stopped changing size, since growing the vector can move its
  // strings and leave views dangling.
  std::vector<std::string_view> views(kept.begin(), kept.end());
  return joinLines(views, "\n");
}

std::string removeLineBreaks(std::string_view text) {
  const std::string normalized = normalizeLineEnds(text);
  std::vector<std::string> kept;
  for (std::string_view line : splitAtLineFeeds(normalized)) {
    std::string collapsed = collapseSpaces(line);
    // Blank lines are dropped, so joining with a space never puts two spaces in a row: "a \n\n b"
    // becomes "a b".
    if (!collapsed.empty()) kept.push_back(std::move(collapsed));
  }
  std::vector<std::string_view> views(kept.begin(), kept.end());
  return joinLines(views, " ");
}

std::string plainText(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t c = text::nextCodePoint(text, i);
    // Clearing invisible characters and unusual spaces first lets the rules below see plain marks;
    // "#" followed by U+00A0 counts as a heading only once that character is a space.
    if (isInvisible(c)) continue;
    if (isExoticSpace(c)) {
      s.push_back(' ');
    } else {
      s.append(text.substr(start, i - start));
    }
  }
  // The rules in order: images, links, headings, quote markers, bold, the two italics,
  // strikethrough, inline code. The four whose patterns backtrack without bound run as scans.
  const auto& bounded = boundedMarkdownRules();
  // Images must go before links, or the link scan would take the brackets of "![a](b)" and leave
  // the "!" behind. A linked image also works out this way: "[![a](b)](c)" becomes "[a](c)" and
  // then "a".
  s = detail::replaceImages(s);
  s = detail::replaceLinks(s);
  s = replaceAllTimed(bounded[0].pattern, s, bounded[0].replacement);
  s = replaceAllTimed(bounded[1].pattern, s, bounded[1].replacement);
  // Bold comes before the italics: "***a***" becomes "*a*" here, and the next rule reduces that to
  // "a".
  s = detail::replaceBold(s);
  s = replaceAllTimed(bounded[2].pattern, s, bounded[2].replacement);
  s = replaceAllTimed(bounded[3].pattern, s, bounded[3].replacement);
  s = detail::replaceStrikethrough(s);
  s = replaceAllTimed(bounded[4].pattern, s, bounded[4].replacement);
  const std::string normalized = normalizeLineEnds(s);
  std::string out;
  out.reserve(normalized.size());
  bool first = true;
  for (std::string_view line : splitAtLineFeeds(normalized)) {
    // Each line is written back, blank ones included, so the number of lines survives this step.
    if (!first) out.push_back('\n');
    first = false;
    out += detail::removeTrailingSpacesAndTabs(line);
  }
  return out;
}

std::string sortLines(std::string_view text, const std::string& locale) {
  const std::string normalized = normalizeLineEnds(text);
  // Blank lines are left out, while the kept lines retain their own leading and trailing spaces.
  std::vector<std::string_view> lines;
  for (std::string_view line : splitAtLineFeeds(normalized))
    if (!text::trimWhitespace(line).empty()) lines.push_back(line);
  // One sort key per line: sorting by keys costs one collation per line instead of one per
  // comparison. Equal keys keep their input order.
  std::vector<std::string> keys;
  keys.reserve(lines.size());
  for (std::string_view line : lines) keys.push_back(collation::sortKeyStandard(line, locale));
  // Positions are sorted instead of the lines, so each key stays matched to its line by index.
  // `std::string` compares its characters as unsigned bytes, which is the order that sort keys are
  // made for.
  std::vector<std::size_t> order(lines.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<std::string_view> sorted;
  sorted.reserve(lines.size());
  for (std::size_t i : order) sorted.push_back(lines[i]);
  return joinLines(sorted, "\n");
}

std::string dedupeLines(std::string_view text) {
  const std::string normalized = normalizeLineEnds(text);
  const std::vector<std::string_view> lines = splitAtLineFeeds(normalized);
  std::unordered_set<std::string> seen;
  std::vector<std::string_view> kept;
  for (std::string_view line : lines) {
    std::string key = detail::removeTrailingWhitespace(line);
    // An empty key short-circuits the test, so blank lines all stay and never enter the set. Other
    // lines stay on first sight, with their own trailing spaces: "a \nb\na" gives "a \nb". Leading
    // spaces count as a difference.
    if (key.empty() || seen.insert(std::move(key)).second) kept.push_back(line);
  }
  return joinLines(kept, "\n");
}

std::string blockquote(std::string_view text) {
  const std::string normalized = normalizeLineEnds(text);
  std::vector<std::string_view> lines = splitAtLineFeeds(normalized);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string out;
  // Two more bytes per line cover the "> " prefix; the line feeds are already counted in the
  // normalised text.
  out.reserve(normalized.size() + 2 * lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back('\n');
    if (lines[i].empty()) {
      // An empty line gets a bare ">", which avoids a trailing space and keeps the quote in one
      // piece. Trailing empty lines are gone by now, so a text made of nothing else gives an empty
      // result.
      out.push_back('>');
    } else {
      out += "> ";
      out += lines[i];
    }
  }
  return out;
}

std::string codeBlock(std::string_view text) {
  std::string body;
  body.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Drops the carriage return of a pair only; a lone one stays in the body, unlike in the
    // transforms that use `normalizeLineEnds`.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    body.push_back(text[i]);
  }
  while (!body.empty() && body.back() == '\n') body.pop_back();
  std::size_t longest = 0;
  std::size_t run = 0;
  for (char c : body) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  // The fence must be longer than any run of backticks inside, or the body could close it early: a
  // longest run of 3 gives a fence of 4, while 0, 1 or 2 give the minimum of 3.
  const std::string fence(std::max<std::size_t>(3, longest + 1), '`');
  std::string out = fence;
  if (JSONFormat::isStructured(body)) out += "json";
  out.push_back('\n');
  out += body;
  out.push_back('\n');
  out += fence;
  return out;
}

TransformOutcome cleanLinks(std::string_view text) {
  // The text is first tried as one single link; only if that yields nothing is it searched for
  // links inside it.
  if (std::optional<std::string> whole = URLCleaner::clean(text))
    return TransformOutcome::ofText(std::move(*whole));
  // One pass from the first link to the last, copying the text between them once.
  const RegexText prepared(text);
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  bool changed = false;
  webLink().forEachMatch(
      prepared, Regex::timeLimitFor(prepared.utf16().size()), [&](const Regex::Match& match) {
        const Regex::Range range = *match.groups[0];
        const std::string_view link = text.substr(range.begin, range.end - range.begin);
        std::optional<std::string> cleaned = URLCleaner::clean(link);
        // `copied` isn't moved here, so a link that yields no result is carried over as ordinary
        // text with the next piece.
        if (!cleaned) return;
        out.append(text.substr(copied, range.begin - copied));
        out += *cleaned;
        copied = range.end;
        // Stays true once set. A link that comes back identical doesn't count, so a text in which
        // no link differs ends in the failure below instead of an unchanged copy.
        changed = changed || *cleaned != link;
      });
  if (!changed) return TransformOutcome::ofFailure("No tracking parameters to remove");
  out.append(text.substr(copied));
  return TransformOutcome::ofText(std::move(out));
}

std::string urlEncode(std::string_view text) {
  return url::percentEncode(text, kUnreserved);
}

TransformOutcome urlDecode(std::string_view text) {
  // Text without a "%" is reported as a failure, not returned as it was, so the caller can tell
  // that nothing happened.
  if (text.find('%') == std::string_view::npos)
    return TransformOutcome::ofFailure("Nothing to decode");
  std::optional<std::string> decoded = url::percentDecodeStrict(text);
  if (!decoded) return TransformOutcome::ofFailure("Has a % that isn't part of an escape");
  return TransformOutcome::ofText(std::move(*decoded));
}

std::string base64Encode(std::string_view text) {
  return base64::encode(text);
}

TransformOutcome base64Decode(std::string_view text) {
  std::string compact;
  compact.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t c = text::nextCodePoint(text, i);
    // White space may stand anywhere, so Base64 wrapped over several lines decodes. The two
    // branches below map the URL-safe alphabet to the standard one.
    if (text::isWhitespaceOrNewline(c)) continue;
    if (c == '-') {
      compact.push_back('+');
    } else if (c == '_') {
      compact.push_back('/');
    } else {
      compact.append(text.substr(start, i - start));
    }
  }
  // Checked before the padding loop, because an empty string already has a length divisible by 4
  // and would go on to the decoder. The loop restores padding that was left off: "YWI" becomes
  // "YWI=", which decodes to "ab".
  if (compact.empty()) return TransformOutcome::ofFailure("Nothing to decode");
  while (compact.size() % 4 != 0) compact.push_back('=');
  std::optional<std::string> bytes = base64::decode(compact);
  if (!bytes) return TransformOutcome::ofFailure("Not valid Base64");
  // Counts as text only if it is valid UTF-8 with no byte below 0x20 other than tab, line feed and
  // carriage return. "AAE=" decodes to the bytes 0 and 1, so it is refused as binary.
  bool binary = !text::isValidUTF8(*bytes);
  for (std::size_t i = 0; !binary && i < bytes->size(); ++i) {
    const auto b = static_cast<unsigned char>((*bytes)[i]);
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') binary = true;
  }
  if (binary) return TransformOutcome::ofFailure("Decodes to binary data, not text");
  return TransformOutcome::ofText(std::move(*bytes));
}

// ---- Dispatch ----------------------------------------------------------------------------

namespace {

TransformOutcome formatJSON(std::string_view text, bool pretty) {
  // Checks before converting, so a syntax problem is reported in its own words; a missing result
  // from `respace` is then put down to size.
  if (std::optional<std::string> why = JSONFormat::error(text))
    return TransformOutcome::ofFailure(std::move(*why));
  std::optional<std::string> out =
      JSONFormat::respace(text::trimWhitespaceAndNewlines(text), pretty);
  if (!out) return TransformOutcome::ofFailure("Too large to convert");
  return TransformOutcome::ofText(std::move(*out));
}

}  // namespace

TransformOutcome apply(TextTransform transform, std::string_view text, const std::string& locale) {
  using T = TextTransform;
  auto ok = [](std::string s) { return TransformOutcome::ofText(std::move(s)); };
  // There is no default case, which lets a compiler warn when a new transform isn't handled here.
  // A value that matches no case falls out of the switch and returns the text unchanged.
  switch (transform) {
    case T::jsonPretty:
      return formatJSON(text, true);
    case T::jsonMinify:
      return formatJSON(text, false);
    case T::titleCase:
      return ok(titleCase(text));
    case T::sentenceCase:
      return ok(sentenceCase(text));
    case T::upper:
      return ok(text::uppercased(text));
    case T::lower:
      return ok(text::lowercased(text));
    case T::camelCase:
    case T::snakeCase:
    case T::kebabCase:
      // One function serves all three styles, so the transform is passed on for it to choose the
      // way of joining.
      return identifier(transform, text);
    case T::trimWhitespace:
      return ok(trimWhitespace(text));
    case T::removeLineBreaks:
      return ok(removeLineBreaks(text));
    case T::plainText:
      return ok(plainText(text));
    case T::sortLines:
      return ok(sortLines(text, locale));
    case T::dedupeLines:
      return ok(dedupeLines(text));
    case T::markdownTable:
      return Delimited::markdownTable(text);
    case T::csvToJSON:
      return Delimited::json(text);
    case T::urlClean:
      return cleanLinks(text);
    case T::urlEncode:
      return ok(urlEncode(text));
    case T::urlDecode:
      return urlDecode(text);
    case T::base64Encode:
      return ok(base64Encode(text));
    case T::base64Decode:
      return base64Decode(text);
    case T::blockquote:
      return ok(blockquote(text));
    case T::codeBlock:
      return ok(codeBlock(text));
  }
  return ok(std::string(text));
}

}  // namespace kelvo::TransformEngine
