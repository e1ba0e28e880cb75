/*
 * Decides whether a text can stand unchanged as a shell word, testing bytes or grapheme clusters
 * depending on anyScript, and otherwise copies its bytes into single quotes.
 */
#include "Platform/ShellQuote.h"

#include "Platform/Text.h"

namespace kelvo::shell {
namespace {

bool isAsciiAlphanumeric(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isBareCodePoint(char32_t c, const BareCharacters& bare) {
  if (isAsciiAlphanumeric(c)) return true;
  if (c < 0x80) return bare.punctuation.find(static_cast<char>(c)) != std::string_view::npos;
  // U+FFFD also stands for bytes that are not UTF-8, which must never pass as a letter.
  return bare.anyScript && c != text::kReplacementCharacter &&
         (text::isLetter(c) || text::isNumber(c));
}

bool allBare(std::string_view text, const BareCharacters& bare) {
  if (!bare.anyScript) {
    // Bytes of a non-ASCII code point are all 0x80 or above, so they fail without decoding; the
    // unsigned cast prevents sign extension.
    for (char byte : text) {
      if (!isBareCodePoint(static_cast<unsigned char>(byte), bare)) return false;
    }
    return true;
  }
  bool bareSoFar = true;
  text::forEachGrapheme(text, [&](std::string_view cluster) {
    std::size_t offset = 0;
    bareSoFar = isBareCodePoint(text::nextCodePoint(cluster, offset), bare);
    // An e followed by U+0301 passes; a later code point that is no mark fails the cluster.
    while (bareSoFar && offset < cluster.size()) {
      bareSoFar = text::isMark(text::nextCodePoint(cluster, offset));
    }
    // False has to end the walk, or the next cluster would overwrite bareSoFar.
    return bareSoFar;
  });
  return bareSoFar;
}

}  // namespace

std::string quoted(std::string_view text, const BareCharacters& bare) {
  if (text.empty()) return bare.quoteEmpty ? "''" : "";
  if (allBare(text, bare)) return std::string(text);
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += "'";
  return out;
}

}  // namespace kelvo::shell
