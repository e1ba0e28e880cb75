#include "Memory/MemoryText.h"

#include "Platform/Text.h"

namespace kelvo::MemoryText {
namespace {

// The code point that ends just before byte `end`, stepping back over marks and joiners so
// that a letter carrying a combining mark still reads as a letter.
char32_t characterBefore(std::string_view text, std::size_t end) {
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t offset = start;
    const char32_t c = text::nextCodePoint(text, offset);
    if (offset != end) return text::kReplacementCharacter;  // ill-formed tail: a plain boundary
    if (!text::isMark(c) && c != U'\u200D') return c;
    end = start;
  }
  return text::kReplacementCharacter;
}

// The byte offset of character `n` of `text` (the end when it has fewer characters).
std::size_t byteOffsetOfCharacter(std::string_view text, std::size_t n) {
  return text::graphemePrefix(text, n).size();
}

}  // namespace

std::string fold(std::string_view text) {
  return text::foldDiacritics(text::lowercased(text));
}

std::optional<std::string> stem(std::string_view word) {
  const std::size_t count = text::graphemeCount(word);
  if (count < 5 || !text::all(word, text::isLetter)) return std::nullopt;
  return std::string(text::graphemePrefix(word, count - (count >= 8 ? 2 : 1)));
}

bool contains(std::string_view text, std::string_view word) {
  if (word.empty()) return false;
  std::size_t from = 0;
  while (from <= text.size()) {
    const std::size_t at = text.find(word, from);
    if (at == std::string_view::npos) return false;
    if (at == 0) return true;
    const char32_t before = characterBefore(text, at);
    if (!text::isLetter(before) && !text::isNumber(before)) return true;
    from = at + word.size();
  }
  return false;
}

std::string snippet(std::string_view body, const std::optional<std::string>& passage,
                    const std::vector<std::string>& terms, std::size_t length) {
  const std::string flat = text::collapseWhitespace(body);
  const std::string folded = fold(flat);
  std::optional<std::size_t> found;  // character offset in `folded`
  for (const auto& term : terms) {
    std::size_t at = term.empty() ? std::string::npos : folded.find(term);
    if (at == std::string::npos) {
      if (auto stemmed = stem(term)) at = folded.find(*stemmed);
    }
    if (at != std::string::npos) {
      found = text::graphemeCount(std::string_view(folded).substr(0, at));
      break;
    }
  }
  const std::string ellipsis = "\u2026";
  if (found) {
    // A start past the end of `flat` stops at its end.
    const std::size_t start = *found > length / 3 ? *found - length / 3 : 0;
    const std::size_t startByte = byteOffsetOfCharacter(flat, start);
    const std::string_view rest = std::string_view(flat).substr(startByte);
    const std::string_view excerpt = text::graphemePrefix(rest, length);
    std::string out;
    if (start > 0) out += ellipsis;
    out += excerpt;
    if (excerpt.size() < rest.size()) out += ellipsis;
    return out;
  }
  const std::string source = passage ? text::collapseWhitespace(*passage) : flat;
  const std::string_view head = text::graphemePrefix(source, length);
  if (head.size() < source.size()) return std::string(head) + ellipsis;
  return source;
}

}  // namespace kelvo::MemoryText
