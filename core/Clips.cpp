/*
 * Turns the parts of a copied item into what the history needs: a kind, a one-line title, a
 * fingerprint and a yes or no on secrets. One table ties each kind to its raw value and display
 * name, and the conversions in both directions read it. Classification is a chain in which the
 * first test that holds decides, so the order of the tests shapes the result. The length limits
 * for links, code and secrets count user-perceived characters, not bytes.
 */
#include "Clips.h"

#include <algorithm>
#include <array>

#include "Platform/Hash.h"
#include "Platform/Regex.h"
#include "Platform/Text.h"
#include "Platform/Url.h"
#include "Redactor.h"

namespace kelvo {
namespace {

struct KindInfo {
  ClipKind kind;
  std::string_view raw;
  std::string_view label;
};

// The order matters: allClipKinds lists the kinds as they stand here, and infoOf falls back to the
// first entry. A kind without a row would take the raw value and label of text.
constexpr std::array<KindInfo, 7> kKinds{{
    {ClipKind::text, "text", "Text"},
    {ClipKind::link, "link", "Links"},
    {ClipKind::code, "code", "Code"},
    {ClipKind::color, "color", "Colors"},
    {ClipKind::image, "image", "Images"},
    {ClipKind::file, "file", "Files"},
    {ClipKind::rich, "rich", "Rich Text"},
}};

const KindInfo& infoOf(ClipKind kind) {
  for (const auto& info : kKinds) {
    if (info.kind == kind) return info;
  }
  return kKinds[0];
}

const Regex& hexColor() {
  static const Regex pattern("#(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{4}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})");
  return pattern;
}

// Commas between the first three numbers may be missing, but a fourth needs a comma or a slash:
// "rgb(10 20 30 / 50%)" matches. Ranges are not tested, so "rgb(999,0,0)" matches as well.
const Regex& funcColor() {
  static const Regex pattern(
      "(?:rgba?|hsla?)\\(\\s*[\\d.]+%?\\s*,?\\s*[\\d.]+%?\\s*,?\\s*[\\d.]+%?\\s*"
      "(?:[,/]\\s*[\\d.]+%?\\s*)?\\)",
      Regex::Options{.caseInsensitive = true});
  return pattern;
}

constexpr std::string_view kCodeSymbols = "{}();=<>[]$|&";
constexpr std::array<std::string_view, 18> kCodeKeywords{
    "func ",   "let ",     "const ", "var ", "def ", "import ", "return ", "class ", "=>",
    "SELECT ", "#include", "</",     "npm ", "git ", "curl ",   "sudo ",   "cd ",    "brew "};

// Whether the code point continues the user-perceived character before it (a combining
// mark, a joiner, an emoji modifier), so that the character is no longer that one alone.
bool extendsCharacter(char32_t c) {
  return text::isMark(c) || c == U'\u200C' || c == U'\u200D' || (c >= 0x1F3FB && c <= 0x1F3FF);
}

// Counts the characters that are exactly one of the code symbols.
std::size_t symbolCount(std::string_view s) {
  std::size_t n = 0;
  // Going byte by byte is enough, because the code symbols are ASCII and no byte of a longer UTF-8
  // sequence can equal one.
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (kCodeSymbols.find(s[i]) == std::string_view::npos) continue;
    std::size_t next = i + 1;
    if (next < s.size() && extendsCharacter(text::nextCodePoint(s, next))) continue;
    ++n;
  }
  return n;
}

bool hasFewerCharactersThan(std::string_view s, std::size_t limit) {
  // A character takes at least one byte, so short texts need no counting.
  if (s.size() < limit) return true;
  return text::graphemeCount(s) < limit;
}

}  // namespace

std::string_view toString(ClipKind kind) {
  return infoOf(kind).raw;
}

std::string_view label(ClipKind kind) {
  return infoOf(kind).label;
}

std::optional<ClipKind> clipKindFromString(std::string_view raw) {
  for (const auto& info : kKinds) {
    if (info.raw == raw) return info.kind;
  }
  return std::nullopt;
}

const std::vector<ClipKind>& allClipKinds() {
  static const std::vector<ClipKind> kinds = [] {
    std::vector<ClipKind> out;
    for (const auto& info : kKinds) out.push_back(info.kind);
    return out;
  }();
  return kinds;
}

// Sorts pointers, so the data is not copied. Representations of one type keep their given order,
// which then enters the digest. A change to the order or to what is fed changes the fingerprints.
std::string ClipContent::hash(const std::vector<ClipContent>& contents) {
  std::vector<const ClipContent*> sorted;
  sorted.reserve(contents.size());
  for (const auto& c : contents) sorted.push_back(&c);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const ClipContent* a, const ClipContent* b) { return a->type < b->type; });
  hash::Sha256 digest;
  for (const ClipContent* c : sorted) {
    digest.update(c->type);
    digest.update(c->data);
  }
  return hash::toHex(digest.finish());
}

// Files decide whatever text comes with them. An image counts only when the trimmed text is empty,
// so an image copied with a caption is classified by the caption. Rich text yields to the narrower
// kinds: a link copied as HTML is still a link.
ClipKind ClipClassifier::classify(std::string_view plain, bool hasImage, bool hasFiles,
                                  bool hasRich) {
  if (hasFiles) return ClipKind::file;
  std::string_view trimmed = text::trimWhitespaceAndNewlines(plain);
  if (trimmed.empty()) {
    if (hasImage) return ClipKind::image;
    return hasRich ? ClipKind::rich : ClipKind::text;
  }
  if (isColor(trimmed)) return ClipKind::color;
  if (isLink(trimmed)) return ClipKind::link;
  if (isCode(trimmed)) return ClipKind::code;
  return hasRich ? ClipKind::rich : ClipKind::text;
}

bool ClipClassifier::isColor(std::string_view text) {
  // Both patterns are anchored: a text that cannot start or end one needs no search. A
  // search that runs out of time over a huge paste counts as no match.
  if (text.empty() || (text[0] != '#' && text.back() != ')')) return false;
  if (text[0] == '#') return hexColor().matchWhole(text).match.has_value();
  return funcColor().matchWhole(text).match.has_value();
}

// White space and length are tested before parsing, so a huge paste never reaches the parser. For
// "mailto" the scheme alone is enough.
bool ClipClassifier::isLink(std::string_view text) {
  if (text::any(text, text::isWhitespaceOrNewline)) return false;
  if (!hasFewerCharactersThan(text, 2048)) return false;
  auto url = url::parse(text);
  if (!url || !url->scheme) return false;
  std::string scheme = text::lowercased(*url->scheme);
  if (scheme == "http" || scheme == "https") return url->host && !url->host->empty();
  return scheme == "mailto";
}

bool ClipClassifier::isCode(std::string_view text) {
  // Only a line feed that is a character of its own separates lines: CR LF is one character.
  std::size_t lineCount = 1;
  std::size_t indented = 0;
  std::size_t lineStart = 0;
  auto countIndent = [&](std::size_t begin, std::size_t end) {
    std::string_view line = text.substr(begin, end - begin);
    if (line.starts_with("    ") || line.starts_with("\t")) ++indented;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' || (i > 0 && text[i - 1] == '\r')) continue;
    countIndent(lineStart, i);
    lineStart = i + 1;
    ++lineCount;
  }
  countIndent(lineStart, text.size());

  std::size_t characters = text::graphemeCount(text);
  double ratio = static_cast<double>(symbolCount(text)) /
                 static_cast<double>(std::max<std::size_t>(characters, 1));
  bool keyword = std::any_of(kCodeKeywords.begin(), kCodeKeywords.end(), [&](std::string_view k) {
    return text.find(k) != std::string_view::npos;
  });
  // One line needs a keyword as well as symbols: "let x = 1;" has 2 symbols in 10 characters, a
  // ratio of 0.2, and holds "let ".
  if (lineCount <= 1) return keyword && ratio > 0.02 && characters < 300;
  // A ratio above 0.07 satisfies both halves by itself. Between 0.04 and 0.07 a keyword is needed
  // too, and with two indented lines a keyword is enough at any ratio.
  return (ratio > 0.04 || indented > 1) && (keyword || ratio > 0.07);
}

std::string ClipClassifier::title(std::string_view text) {
  std::string out;
  std::size_t lineStart = 0;
  auto addLine = [&](std::size_t begin, std::size_t end) {
    std::string_view line = text::trimWhitespace(text.substr(begin, end - begin));
    if (line.empty()) return;
    if (!out.empty()) out += " \u23CE ";
    out += line;
  };
  std::size_t offset = 0;
  while (offset < text.size()) {
    std::size_t begin = offset;
    // Reading moves offset past the code point, so begin ends the current line and offset starts
    // the next. Blank lines add no separator: "a\n\n  b" gives "a ⏎ b".
    char32_t c = text::nextCodePoint(text, offset);
    if (text::isNewline(c)) {
      addLine(lineStart, begin);
      lineStart = offset;
    }
  }
  addLine(lineStart, text.size());
  // The title is kept as it is and redacted when shown: no cut inside a value to hide.
  return std::string(Redactor::safePrefix(out, 300));
}

bool SecretDetector::isSecret(std::string_view text) {
  if (text.empty() || !hasFewerCharactersThan(text, 20000)) return false;
  return holdsSecret(text);
}

// The redaction must come from this same text: credentials are looked for in the text, cards only
// in the redaction's kinds.
bool SecretDetector::isSecret(std::string_view text, const RedactionResult& redacted) {
  if (text.empty() || !hasFewerCharactersThan(text, 20000)) return false;
  if (Redactor::containsCredential(text)) return true;
  return redacted.kinds.count(RedactionMatch::Kind::card) > 0;
}

bool SecretDetector::holdsSecret(std::string_view text) {
  if (text.empty()) return false;
  if (Redactor::containsCredential(text)) return true;
  return Redactor::redact(text).kinds.count(RedactionMatch::Kind::card) > 0;
}

}  // namespace kelvo
