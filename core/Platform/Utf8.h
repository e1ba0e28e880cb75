// The one UTF-8 decoder and encoder of the core, free of ICU so that any part of the program
// (the JSON value, the MCP line reader, a hook build without ICU) can use it.
//
// Well-formed means RFC 3629: no overlong forms, no encoded surrogates, nothing above
// U+10FFFF. An ill-formed sequence is read as one U+FFFD per maximal ill-formed subpart (the
// longest prefix of a sequence that could still have become well-formed, at least one byte),
// the way ICU and the web decode, so the text after it is read unchanged.
//
// Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvo::utf8 {

inline constexpr char32_t replacementCharacter = U'\uFFFD';

// The three bytes of U+FFFD.
inline constexpr std::string_view replacementBytes = "\xEF\xBF\xBD";

// Decodes the sequence that starts at `p` (before `end`). Returns its length and sets `c`
// when it is well-formed; otherwise returns minus the length of its maximal ill-formed
// subpart (at least 1) and sets `c` to U+FFFD. `p` must be before `end`.
int decode(const unsigned char* p, const unsigned char* end, char32_t& c) noexcept;

// Decodes the code point at byte `offset` and moves `offset` past it; an ill-formed subpart
// reads as U+FFFD and is skipped whole. At or past the end: U+FFFD, `offset` = text.size().
char32_t next(std::string_view text, std::size_t& offset) noexcept;

// Length of the longest well-formed prefix of `text`.
std::size_t validPrefixLength(std::string_view text) noexcept;

inline bool isValid(std::string_view text) noexcept {
  return validPrefixLength(text) == text.size();
}

// Appends `text` with every maximal ill-formed subpart replaced by U+FFFD.
void appendRepaired(std::string& out, std::string_view text);

inline std::string repaired(std::string_view text) {
  std::string out;
  appendRepaired(out, text);
  return out;
}

// Writes the UTF-8 form of `c` to `out` (room for four bytes) and returns the byte count; a
// surrogate or a value above U+10FFFF is written as U+FFFD.
int encode(char32_t c, char* out) noexcept;

inline void append(std::string& out, char32_t c) {
  char buffer[4];
  out.append(buffer, static_cast<std::size_t>(encode(c, buffer)));
}

}  // namespace kelvo::utf8
