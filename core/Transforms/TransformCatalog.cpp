/*
 * Decides which transforms to offer for a text and arranges them in sections for a picker. Signals
 * found in the text, through patterns, line splitting and classifiers, first give an ordered list
 * of candidates that may repeat; the suggester then runs these through the engine and keeps the
 * ones that succeed and change the text. With an empty query the sections are built from those
 * suggestions, the favourites and the remaining catalogue. With a typed query the text is not
 * looked at, and the whole catalogue is ranked by how well it matches.
 */
#include "Transforms/TransformCatalog.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <unordered_set>

#include "Clips.h"
#include "Platform/Regex.h"
#include "Platform/Text.h"
#include "Tools/URLCleaner.h"
#include "Transforms/Delimited.h"
#include "Transforms/JSONFormat.h"
#include "Transforms/TransformEngine.h"

namespace kelvo {
namespace {

using T = TextTransform;
using Family = std::vector<TextTransform>;

// Order inside a family is order of preference: suggest() stops at its limit, so the front entries
// win. These lists are built during program start-up, so code that runs in another file's static
// initialisers must not depend on them.
const Family kStructuredJSON = {T::jsonPretty, T::jsonMinify, T::codeBlock};
const Family kDelimitedRows = {T::markdownTable, T::csvToJSON};
const Family kSingleLink = {T::urlEncode, T::base64Encode};
const Family kIdentifier = {T::snakeCase, T::kebabCase, T::camelCase};
const Family kShouting = {T::sentenceCase, T::titleCase, T::lower};
const Family kShortPhrase = {T::kebabCase, T::titleCase, T::camelCase};
const Family kSingleLine = {T::titleCase, T::upper, T::kebabCase};
const Family kGeneral = {T::codeBlock, T::blockquote, T::trimWhitespace};

void append(std::vector<TextTransform>& out, const Family& family) {
  out.insert(out.end(), family.begin(), family.end());
}

// ---- Patterns -----------------------------------------------------------------------------

// A pattern searched anywhere in `text` under a time limit that grows with it; running out of
// time counts as no match.
bool found(const Regex& pattern, std::string_view text) {
  auto result = pattern.find(RegexText(text), 0, Regex::timeLimitFor(text::utf16Length(text)));
  return result.match.has_value() && !result.timedOut;
}

bool matchesWhole(const Regex& pattern, std::string_view text) {
  auto result = pattern.matchWhole(text, Regex::timeLimitFor(text::utf16Length(text)));
  return result.match.has_value() && !result.timedOut;
}

// "a%20b" matches; "100% of" does not, because two hex digits must follow the percent sign.
bool hasPercentEscape(std::string_view text) {
  static const Regex pattern("%[0-9A-Fa-f]{2}");
  return found(pattern, text);
}

// Whole-text matches take `matchWhole`, not a trailing "$" (which would also let a final line
// break through).
bool isIdentifierShape(std::string_view text) {
  // A separator must be followed by a letter or digit, so "user_name" and "fooBar" match while
  // "_x", "a__b" and "a-" do not.
  static const Regex pattern("[A-Za-z][A-Za-z0-9]*([_-][A-Za-z0-9]+)*");
  return matchesWhole(pattern, text);
}

// Tests the alphabet and the padding only, not the length; looksBase64() leaves the rest to the
// decoder.
bool isBase64Shape(std::string_view text) {
  static const Regex pattern("[A-Za-z0-9+/_-]+={0,2}");
  return matchesWhole(pattern, text);
}

bool hasMarkup(std::string_view text) {
  // Looks for invisible characters and no-break spaces, a bold marker directly followed by a
  // non-blank, a link target starting with http, or a heading. The multiline option lets "^" match
  // at each line start; without it only a heading on the first line would count.
  static const Regex pattern(
      "[\\u200B\\u200C\\u200D\\u2060\\uFEFF\\u00AD\\u00A0]|\\*\\*\\S|\\]\\(http|^#{1,6} ",
      Regex::Options{.multiline = true});
  return found(pattern, text);
}

bool hasMessySpacing(std::string_view text) {
  // One blank line between paragraphs is two line feeds and passes as tidy; the third line feed in
  // a row makes it messy.
  static const Regex pattern("[ \\t]{2,}|[ \\t]+\\n|\\n{3,}");
  return found(pattern, text);
}

bool isCodeSymbol(char c) {
  return std::string_view("{}[]<>=\"`;|\\").find(c) != std::string_view::npos;
}

bool hasCodeSymbol(std::string_view text) {
  return std::any_of(text.begin(), text.end(), isCodeSymbol);
}

// The mask covers the four Unicode symbol categories, math, currency, modifier and other, so "+"
// and "€" both count.
bool isSymbol(char32_t c) {
  return (U_GET_GC_MASK(c) & U_GC_S_MASK) != 0;
}

// ---- Lines and words ----------------------------------------------------------------------

struct Lines {
  std::vector<std::string> pieces;     // every piece, blank ones included
  // These views point into the strings of `pieces`. Moving a Lines keeps them valid, since a moved
  // vector hands over its elements in place, but the views of a copy would still refer to the
  // original's strings.
  std::vector<std::string_view> kept;  // the pieces not blank after trimming spaces and tabs
};

// CR LF and a lone CR are first turned into LF, then the text is cut at each LF. "a\r\n\rb"
// becomes "a\n\nb", with the pieces "a", "" and "b", of which "a" and "b" are kept.
Lines linesOf(std::string_view text) {
  std::string unified;
  unified.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      unified.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      unified.push_back(text[i]);
    }
  }
  Lines lines;
  std::size_t start = 0;
  while (true) {
    std::size_t end = unified.find('\n', start);
    lines.pieces.emplace_back(unified.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // Runs only once `pieces` is complete: a growing vector relocates its strings, and a short
  // string may store its characters inside itself, so views taken earlier could be left dangling.
  for (const std::string& piece : lines.pieces) {
    if (piece.find_first_not_of(" \t") != std::string::npos) lines.kept.push_back(piece);
  }
  return lines;
}

std::string joined(const std::vector<std::string_view>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out.append(lines[i]);
  }
  return out;
}

// Lines are compared byte for byte, so "a" and "a " are different lines. The set holds views, so
// the lines' text must stay in place during the call.
bool hasDuplicateLine(const std::vector<std::string_view>& lines) {
  std::unordered_set<std::string_view> seen;
  for (auto line : lines) {
    if (!seen.insert(line).second) return true;
  }
  return false;
}

// Whether `line` holds more than `n` characters, without counting all of a long one.
bool longerThan(std::string_view line, std::size_t n) {
  return text::graphemePrefix(line, n).size() < line.size();
}

// A hard-wrapped paragraph: every line but the last long, not ending a sentence and not a
// list item.
bool isHardWrapped(const std::vector<std::string_view>& lines) {
  // Written as i + 1 < size so that the last line is left out and an empty list does not wrap
  // round below zero.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    std::string_view line = lines[i];
    // Not longer than 29 means a line needs at least 30 characters to count as wrapped by width.
    if (!longerThan(line, 29) || line.ends_with(".") || line.starts_with("-") ||
        line.starts_with("\u2022")) {
      return false;
    }
  }
  return true;
}

}  // namespace

// ---- Suggestions --------------------------------------------------------------------------

namespace TransformSuggester {

// The pattern "https?://\S*[?&](utm_|fbclid|gclid)" as one pass: a run of non-blank characters
// matches when some tracking marker in it starts at or after the end of its first "http://" or
// "https://". Searching with the pattern retries the whole run from every "http" in it, which
// is quadratic in a long run of links.
bool containsTrackingLink(std::string_view text) {
  const std::size_t size = text.size();
  std::size_t offset = 0;
  while (offset < size) {
    // The run starts at the first non-blank code point.
    std::size_t start = offset;
    char32_t c = text::nextCodePoint(text, offset);
    if (text::isWhitespaceOrNewline(c)) continue;
    // From here `end` moves on only past non-blank code points. The look-ahead uses the copy
    // `next`, so the blank that ends the run is not taken into it.
    std::size_t end = offset;
    while (end < size) {
      std::size_t next = end;
      if (text::isWhitespaceOrNewline(text::nextCodePoint(text, next))) break;
      end = next;
    }
    std::string_view run = text.substr(start, end - start);
    std::size_t schemeEnd = std::string_view::npos;
    for (std::size_t at = run.find("http"); at != std::string_view::npos;
         at = run.find("http", at + 1)) {
      std::string_view rest = run.substr(at + 4);
      if (rest.starts_with("://")) {
        schemeEnd = at + 7;
        break;
      }
      if (rest.starts_with("s://")) {
        schemeEnd = at + 8;
        break;
      }
    }
    if (schemeEnd != std::string_view::npos) {
      for (std::size_t at = run.find_first_of("?&", schemeEnd); at != std::string_view::npos;
           at = run.find_first_of("?&", at + 1)) {
        std::string_view rest = run.substr(at + 1);
        if (rest.starts_with("utm_") || rest.starts_with("fbclid") || rest.starts_with("gclid")) {
          return true;
        }
      }
    }
    offset = end;
  }
  return false;
}

bool looksBase64(std::string_view text) {
  if (text::graphemeCount(text) < 12) return false;
  if (!isBase64Shape(text)) return false;
  const bool digit =
      std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  const bool upper =
      std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  const bool lower =
      std::any_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  // Turns away ordinary words in a single letter case: "internationalization" fits the alphabet
  // but has no digit, no capital and no padding.
  if (!digit && !(upper && lower) && !text.ends_with("=")) return false;
  auto decoded = TransformEngine::base64Decode(text).text();
  if (!decoded) return false;
  std::size_t characters = 0;
  std::size_t readable = 0;
  // Each character is judged by its first code point alone, so combining marks after a base letter
  // do not count against it.
  text::forEachGrapheme(*decoded, [&](std::string_view cluster) {
    ++characters;
    char32_t c = text::firstCodePoint(cluster);
    if (text::isLetter(c) || text::isAlphabetic(c) || text::hasNumericValue(c) ||
        text::isWhitespaceOrNewline(c) || text::isPunctuation(c) || isSymbol(c)) {
      ++readable;
    }
    return true;
  });
  // Whole-number division rounds the threshold down: of 15 decoded characters, 13 must be
  // readable.
  return readable >= characters * 9 / 10;
}

// The order of the tests below is the ranking, as each appends to the end. Most look at the
// trimmed `t`; the markup and spacing tests take the untrimmed `text`, whose outer blanks are part
// of what they look for.
std::vector<TextTransform> candidates(std::string_view text, const std::string& locale) {
  std::vector<TextTransform> out;
  const std::string_view t = text::trimWhitespaceAndNewlines(text);
  if (t.empty()) return out;
  const Lines lines = linesOf(t);

  // Returns at once, so the braces and quotes of JSON do not also bring in the suggestions for
  // code or general text.
  if (JSONFormat::isStructured(t)) return kStructuredJSON;
  if (lines.kept.size() >= 2 && Delimited::detect(t, 2)) append(out, kDelimitedRows);

  const bool singleToken = !text::any(t, text::isWhitespaceOrNewline);
  // A lone link ends here with its own short list. Cleaning is offered only if the cleaner gives a
  // result, and decoding only if there is an escape to decode.
  if (singleToken && ClipClassifier::isLink(t)) {
    if (URLCleaner::clean(t)) out.push_back(T::urlClean);
    if (hasPercentEscape(t)) out.push_back(T::urlDecode);
    append(out, kSingleLink);
    return out;
  }
  // Reached by links inside longer text, since a text that is one link has already returned.
  if (containsTrackingLink(t)) out.push_back(T::urlClean);
  if (singleToken && looksBase64(t)) out.push_back(T::base64Decode);
  if (hasPercentEscape(t)) out.push_back(T::urlDecode);
  if (singleToken && isIdentifierShape(t) && TransformEngine::identifierWords(t).size() >= 2) {
    append(out, kIdentifier);
  }
  // More than three letters are required, so "USA" is not taken for shouting while "STOP" is.
  if (text::count(t, text::isLetter) > 3 && t == text::uppercased(t)) append(out, kShouting);

  if (lines.kept.size() > 2) {
    if (hasDuplicateLine(lines.kept)) out.push_back(T::dedupeLines);
    const bool shortLines = std::none_of(lines.kept.begin(), lines.kept.end(),
                                         [](auto line) { return longerThan(line, 80); });
    // The length test comes first, so the sort is not run when a line exceeds 80 characters. Its
    // result is compared with the non-blank lines joined by line feeds, and sorting is offered
    // only when the two differ.
    if (shortLines && TransformEngine::sortLines(t, locale) != joined(lines.kept)) {
      out.push_back(T::sortLines);
    }
  }
  const bool code = ClipClassifier::isCode(t);
  // Equal counts mean there is no blank line, so the text is a single block and joining it cannot
  // merge separate paragraphs.
  if (lines.kept.size() >= 2 && lines.kept.size() == lines.pieces.size() && !code &&
      isHardWrapped(lines.kept)) {
    out.push_back(T::removeLineBreaks);
  }
  if (hasMarkup(text)) out.push_back(T::plainText);
  // The second test catches blanks at the two ends, from two characters up: "abc\n" has 4 against
  // 3 and is left alone, "abc\n\n" has 5 and qualifies.
  if (hasMessySpacing(text) || text::graphemeCount(text) >= text::graphemeCount(t) + 2) {
    out.push_back(T::trimWhitespace);
  }
  if (code) out.push_back(T::codeBlock);

  // The closing family fills places the signals left open. "Release notes draft" has three words
  // and no code symbol, so it gets the short-phrase family and then the single-line one; the
  // entries they share are dropped later by suggest().
  if (lines.kept.size() == 1) {
    const bool symbols = hasCodeSymbol(t);
    if (longerThan(t, 80)) {
      append(out, symbols ? kGeneral : kSingleLine);
    } else if (symbols) {
      append(out, kGeneral);
    } else {
      const std::size_t words = text::blankSeparatedCount(t);
      if (words >= 2 && words <= 10) append(out, kShortPhrase);
      append(out, kSingleLine);
    }
  } else {
    append(out, kGeneral);
  }
  return out;
}

std::vector<TextTransform> suggest(std::string_view text, std::size_t limit,
                                   const std::string& locale) {
  std::vector<TextTransform> out;
  // Every candidate runs on the whole text: past the gate's cap that takes seconds, whoever
  // forgot to ask the gate first.
  if (TransformGate::isTooLong(text)) return out;
  for (TextTransform candidate : candidates(text, locale)) {
    // Tested before the engine runs, so a transform already accepted is not applied again.
    if (std::find(out.begin(), out.end(), candidate) != out.end()) continue;
    if (out.size() >= limit) break;
    auto result = TransformEngine::apply(candidate, text, locale).text();
    // A failed or unchanged result takes no place in the list, so the next candidate moves up.
    if (!result || *result == text) continue;
    out.push_back(candidate);
  }
  return out;
}

}  // namespace TransformSuggester

// ---- The picker ---------------------------------------------------------------------------

namespace TransformCatalog {

// The tests run from best to worst and the first hit decides. For "kebab-case / slug", the query
// "keb" scores 0, "slug" 1, "dash" 2 as an alias, and "names" 3 through the detail. The query must
// already be lower-case, as it is compared with lower-cased titles and details.
std::optional<int> score(TextTransform transform, std::string_view query) {
  const std::string title = text::lowercased(textTransform::title(transform));
  if (title.starts_with(query)) return 0;
  // The title's words: split at every character that is neither a letter nor a number.
  std::size_t wordStart = 0;
  std::size_t offset = 0;
  // Runs one step beyond the last byte so that a word ending the title is closed too. In "title
  // case" the space at 5 closes "title", the next word starts at 6, and the extra step at 10
  // closes "case".
  while (offset <= title.size()) {
    std::size_t at = offset;
    bool inWord = false;
    if (offset < title.size()) {
      char32_t c = text::nextCodePoint(title, offset);
      inWord = text::isLetter(c) || text::isNumber(c);
    } else {
      ++offset;  // past the end: closes the last word
    }
    if (inWord) continue;
    std::string_view word = std::string_view(title).substr(wordStart, at - wordStart);
    if (!word.empty() && word.starts_with(query)) return 1;
    // The next word can start only after this separator. Neighbouring separators leave empty
    // words, which the test above skips.
    wordStart = offset;
  }
  const auto& aliases = textTransform::aliases(transform);
  for (std::string_view alias : aliases) {
    if (alias.starts_with(query)) return 2;
  }
  if (title.find(query) != std::string::npos) return 3;
  if (text::lowercased(textTransform::detail(transform)).find(query) != std::string::npos) return 3;
  for (std::string_view alias : aliases) {
    if (alias.find(query) != std::string_view::npos) return 3;
  }
  return std::nullopt;
}

std::vector<TransformSection> sections(std::string_view text,
                                       const std::vector<TextTransform>& favorites,
                                       std::string_view query, bool suggest,
                                       const std::string& locale) {
  const std::string q = text::lowercased(text::trimWhitespace(query));
  const auto& all = textTransform::allCases();
  auto contains = [](const std::vector<TextTransform>& list, TextTransform t) {
    return std::find(list.begin(), list.end(), t) != list.end();
  };

  if (!q.empty()) {
    struct Scored {
      TextTransform transform;
      int score;
      std::size_t favorite;
    };
    std::vector<Scored> scored;
    for (TextTransform t : all) {
      auto s = score(t, q);
      if (!s) continue;
      auto place = std::find(favorites.begin(), favorites.end(), t);
      // 99 places non-favourites behind the favourites within a score; the catalogue has 23
      // transforms, so a favourites list without repeats stays well below it.
      std::size_t favorite =
          place == favorites.end() ? 99 : static_cast<std::size_t>(place - favorites.begin());
      scored.push_back({t, *s, favorite});
    }
    if (scored.empty()) return {};
    // The sort must be stable: entries were added in catalogue order, and equal score and
    // favourite place must leave them so.
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
      return a.score != b.score ? a.score < b.score : a.favorite < b.favorite;
    });
    TransformSection results{"Results", {}};
    for (const Scored& s : scored) results.items.push_back(s.transform);
    return {results};
  }

  // The engine runs only on this path, and only when `suggest` is set; a query has returned before
  // this point.
  const std::vector<TextTransform> suggested =
      suggest ? TransformSuggester::suggest(text, 3, locale) : std::vector<TextTransform>{};
  std::vector<TextTransform> favored;
  // A favourite that is already suggested is left out here, so it shows once, under the
  // suggestions. The others keep the caller's order.
  for (TextTransform t : favorites) {
    if (!contains(suggested, t)) favored.push_back(t);
  }
  std::vector<TextTransform> rest;
  for (TextTransform t : all) {
    if (!contains(suggested, t) && !contains(favored, t)) rest.push_back(t);
  }
  // With both lists empty nothing was held back, so `rest` is the whole catalogue.
  if (suggested.empty() && favored.empty()) return {{"Transforms", rest}};
  std::vector<TransformSection> out;
  if (!suggested.empty()) out.push_back({"Suggested", suggested});
  if (!favored.empty()) out.push_back({"Favorites", favored});
  if (!rest.empty()) out.push_back({"All", rest});
  return out;
}

}  // namespace TransformCatalog

}  // namespace kelvo
