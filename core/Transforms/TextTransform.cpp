/*
 * A single static table holds the id, title, detail, symbol and search words of the text
 * transforms, and lookups by transform read it by using the enumerator's value as a row index. The
 * same table answers the reverse search by id and yields the list of cases, so its row order is
 * also the order callers see. Next to it stand the accessors that open an outcome, the gate that
 * tests a text in a fixed order before it is transformed, and the statistics, which count once on
 * construction and put the counts into words on request.
 */
#include "Transforms/TextTransform.h"

#include <array>

#include "Platform/NumberFormat.h"
#include "Platform/Text.h"
#include "Redactor.h"

namespace kelvo {
namespace {

// The views refer to string literals, which last as long as the program, so a row owns nothing but
// its alias list.
struct Entry {
  TextTransform transform;
  std::string_view id;
  std::string_view title;
  std::string_view detail;
  std::string_view symbol;
  std::vector<std::string_view> aliases;
};

// Built on the first call; the language makes that first initialisation of a local static happen
// once even when several threads arrive together. Rows must stand in the order of the enumerators
// because entry() finds them by position, so a new transform needs its row at the same place as
// its enumerator.
const std::vector<Entry>& catalogue() {
  static const std::vector<Entry> entries = {
      {TextTransform::jsonPretty,
       "jsonPretty",
       "Pretty-print JSON",
       "Indented, keys in their original order",
       "curlybraces",
       {"json", "format", "beautify", "indent"}},
      {TextTransform::jsonMinify,
       "jsonMinify",
       "Minify JSON",
       "One line, no spaces",
       "arrow.right.and.line.vertical.and.arrow.left",
       {"json", "compact", "compress"}},
      {TextTransform::titleCase,
       "titleCase",
       "Title Case",
       "Capitalize Each Word",
       "textformat",
       {"case", "capitalize", "headline"}},
      {TextTransform::sentenceCase,
       "sentenceCase",
       "Sentence case",
       "Capitalize the first word of each sentence",
       "textformat",
       {"case", "capitalize"}},
      {TextTransform::upper,
       "upper",
       "UPPERCASE",
       "Every letter capital",
       "textformat.size.larger",
       {"upper", "caps", "case"}},
      {TextTransform::lower,
       "lower",
       "lowercase",
       "Every letter small",
       "textformat.size.smaller",
       {"lower", "case"}},
      {TextTransform::camelCase,
       "camelCase",
       "camelCase",
       "For variable names",
       "chevron.left.forwardslash.chevron.right",
       {"camel", "case", "variable", "identifier"}},
      {TextTransform::snakeCase,
       "snakeCase",
       "snake_case",
       "Words joined by underscores",
       "chevron.left.forwardslash.chevron.right",
       {"snake", "case", "underscore", "identifier"}},
      {TextTransform::kebabCase,
       "kebabCase",
       "kebab-case / slug",
       "For URLs and file names",
       "link.badge.plus",
       {"kebab", "slug", "dash", "hyphen", "url", "case"}},
      {TextTransform::trimWhitespace,
       "trimWhitespace",
       "Trim & collapse spaces",
       "Tidy spaces, tabs and blank lines",
       "scissors",
       {"whitespace", "spaces", "tidy", "clean"}},
      {TextTransform::removeLineBreaks,
       "removeLineBreaks",
       "Remove line breaks",
       "Join everything into one paragraph",
       "arrow.turn.down.right",
       {"newlines", "join", "unwrap", "paragraph", "single line"}},
      {TextTransform::plainText,
       "plainText",
       "Plain text",
       "Drop formatting and invisible characters",
       "doc.plaintext",
       {"strip", "formatting", "markdown", "clean"}},
      {TextTransform::sortLines,
       "sortLines",
       "Sort lines",
       "A to Z, numbers in order",
       "arrow.up.arrow.down",
       {"sort", "alphabetical", "order"}},
      {TextTransform::dedupeLines,
       "dedupeLines",
       "Remove duplicate lines",
       "Keep the first of each line",
       "line.3.horizontal.decrease",
       {"dedupe", "unique", "duplicates"}},
      {TextTransform::markdownTable,
       "markdownTable",
       "Markdown table",
       "From CSV or tab-separated rows",
       "tablecells",
       {"csv", "tsv", "table", "md"}},
      {TextTransform::csvToJSON,
       "csvToJSON",
       "CSV \u2192 JSON",
       "An array of objects, one per row",
       "curlybraces.square",
       {"csv", "tsv", "json", "convert"}},
      {TextTransform::urlClean,
       "urlClean",
       "Clean link",
       "Remove tracking parameters",
       "wand.and.sparkles",
       {"url", "tracking", "utm", "link"}},
      {TextTransform::urlEncode,
       "urlEncode",
       "URL-encode",
       "Percent-escape for a URL",
       "percent",
       {"url", "percent", "escape", "encode"}},
      {TextTransform::urlDecode,
       "urlDecode",
       "URL-decode",
       "Turn %20 back into spaces",
       "percent",
       {"url", "percent", "unescape", "decode"}},
      {TextTransform::base64Encode,
       "base64Encode",
       "Base64 encode",
       "UTF-8 text as Base64",
       "number",
       {"base64", "b64", "encode"}},
      {TextTransform::base64Decode,
       "base64Decode",
       "Base64 decode",
       "Base64 back to text",
       "number",
       {"base64", "b64", "decode"}},
      {TextTransform::blockquote,
       "blockquote",
       "Quote (Markdown)",
       "Prefix every line with >",
       "text.quote",
       {"quote", "markdown", "md", "reply"}},
      {TextTransform::codeBlock,
       "codeBlock",
       "Wrap in code block",
       "Fence it with ```",
       "chevron.left.forwardslash.chevron.right",
       {"code", "fence", "markdown", "md", "backticks"}},
  };
  return entries;
}

// TextTransform::titleCase is the third enumerator, value 2, and so reads row 2. A negative value
// cast into the enumeration turns into a huge unsigned index and takes the same fallback as one
// that is too large.
const Entry& entry(TextTransform transform) {
  const auto& all = catalogue();
  const auto index = static_cast<std::size_t>(transform);
  // The enumeration and the table are in the same order; a value outside it is a caller's
  // cast gone wrong, and reads as the first entry rather than past the end.
  return index < all.size() ? all[index] : all.front();
}

}  // namespace

std::string_view toString(TextTransform transform) {
  return entry(transform).id;
}

// Returns the enumerator stored in the matching row rather than the row's position. The comparison
// is byte for byte, with no trimming or case folding of the input.
std::optional<TextTransform> textTransformFromString(std::string_view raw) {
  for (const Entry& e : catalogue())
    if (e.id == raw) return e.transform;
  return std::nullopt;
}

namespace textTransform {

// Copied out of the table once, on the first call; later calls return a reference to the same
// list, so callers may keep it.
const std::vector<TextTransform>& allCases() {
  static const std::vector<TextTransform> all = [] {
    std::vector<TextTransform> out;
    for (const Entry& e : catalogue()) out.push_back(e.transform);
    return out;
  }();
  return all;
}

std::string_view id(TextTransform transform) {
  return entry(transform).id;
}
std::string_view title(TextTransform transform) {
  return entry(transform).title;
}
std::string_view detail(TextTransform transform) {
  return entry(transform).detail;
}
std::string_view symbol(TextTransform transform) {
  return entry(transform).symbol;
}
// The reference points into the static table and stays valid for the rest of the program.
const std::vector<std::string_view>& aliases(TextTransform transform) {
  return entry(transform).aliases;
}

}  // namespace textTransform

// get_if gives null when the variant holds the other alternative, so a failure yields nothing. An
// empty transformed text is still a success: it comes back as an optional holding an empty string,
// so callers must test the optional and not the string.
std::optional<std::string> TransformOutcome::text() const {
  if (const auto* t = std::get_if<Text>(&value)) return t->value;
  return std::nullopt;
}

std::optional<std::string> TransformOutcome::failure() const {
  if (const auto* f = std::get_if<Failure>(&value)) return f->sentence;
  return std::nullopt;
}

namespace TransformGate {

std::string_view toString(Verdict verdict) {
  switch (verdict) {
    case Verdict::ok:
      return "ok";
    case Verdict::secret:
      return "secret";
    case Verdict::notText:
      return "notText";
    case Verdict::tooLong:
      return "tooLong";
    case Verdict::empty:
      return "empty";
  }
  // Reached only by a value cast from outside the enumeration. The switch has no default, which
  // lets a compiler warn when a new verdict is left unhandled.
  return "ok";
}

bool isTooLong(std::string_view text) {
  // A character takes at least one byte: a text of at most maxLength bytes cannot exceed it.
  if (text.size() <= maxLength) return false;
  // The prefix is shorter than the text exactly when a character remains after the first
  // maxLength. 200,001 two-byte letters take 400,002 bytes and get past the size test above, yet
  // the prefix covers them all and the answer is false.
  return text::graphemePrefix(text, maxLength).size() < text.size();
}

// The first test that fails names the verdict, so the order matters: an image with a blank text is
// notText, not empty, and an overlong text is reported as tooLong without the secret test running
// on it.
Verdict check(std::string_view text, ClipKind kind) {
  if (kind == ClipKind::image || kind == ClipKind::file) return Verdict::notText;
  if (text::trimWhitespaceAndNewlines(text).empty()) return Verdict::empty;
  if (isTooLong(text)) return Verdict::tooLong;
  if (SecretDetector::isSecret(text)) return Verdict::secret;
  return Verdict::ok;
}

bool resultIsSecret(std::string_view text) {
  // The clipboard's own test of an input, applied to an output: it holds the empty text and
  // texts of 20,000 characters or more as not secret.
  return SecretDetector::isSecret(text);
}

}  // namespace TransformGate

namespace {

// Counts one line more than there are breaks, so "a\n" has two lines, the second empty. Only the
// empty text has none.
std::size_t lineCount(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t lines = 1;
  std::size_t at = 0;
  while (at < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[at]);
    if (b == '\r') {
      ++lines;
      // Steps over the line feed of a CR LF pair as well; otherwise the next round would count it
      // as a second break.
      at += (at + 1 < text.size() && text[at + 1] == '\n') ? 2 : 1;
    } else if (b == '\n' || b == '\v' || b == '\f') {
      ++lines;
      ++at;
    } else if (b < 0x80) {
      ++at;
    } else {
      // Decoding starts only at a byte of 0x80 or above and moves `at` past the whole code point,
      // so ASCII text is scanned bytewise. The three values are the Unicode next line, line
      // separator and paragraph separator.
      const char32_t c = text::nextCodePoint(text, at);
      if (c == 0x85 || c == 0x2028 || c == 0x2029) ++lines;
    }
  }
  return lines;
}

// The plural is a plain "s", so a noun passed in must form its plural that way. Zero takes the
// plural too: "0 lines", "1 line", "2 lines". The locale affects the number, not the noun.
std::string counted(std::size_t n, std::string_view noun, const std::string& locale) {
  std::string out = numberformat::groupedInteger(static_cast<long long>(n), locale);
  out += ' ';
  out += noun;
  if (n != 1) out += 's';
  return out;
}

constexpr std::string_view kSeparator = " \u00B7 ";

}  // namespace

// Each count makes its own pass over the text. Only the numbers are stored, so the viewed text
// need not outlive the constructor.
TextStats::TextStats(std::string_view text)
    : characters(text::graphemeCount(text)), words(text::wordCount(text)), lines(lineCount(text)) {}

// For "ab cd" the counts are 5, 2 and 1, giving "5 characters · 2 words · 1 line".
std::string TextStats::summary(const std::string& locale) const {
  return counted(characters, "character", locale) + std::string(kSeparator) +
         counted(words, "word", locale) + std::string(kSeparator) + counted(lines, "line", locale);
}

// Leaves out the word count: the same "ab cd" gives "5 chars · 1 line".
std::string TextStats::compact(const std::string& locale) const {
  return counted(characters, "char", locale) + std::string(kSeparator) +
         counted(lines, "line", locale);
}

}  // namespace kelvo
