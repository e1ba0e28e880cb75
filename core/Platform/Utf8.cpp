#include "Platform/Utf8.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvo::utf8 {

namespace {

// The first byte at or after `p` with its high bit set, or `end`. Most text is ASCII: it is
// stepped over eight bytes at a time, and the mask of high bits tells where the run ends.
inline const unsigned char* skipASCII(const unsigned char* p, const unsigned char* end) noexcept {
#if defined(__SSE2__)
  while (end - p >= 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    unsigned high = static_cast<unsigned>(_mm_movemask_epi8(x));
    if (high != 0) return p + __builtin_ctz(high);
    p += 16;
  }
#endif
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    std::uint64_t high = word & 0x8080808080808080ULL;
    if (high != 0) return p + __builtin_ctzll(high) / 8;
    p += 8;
  }
#endif
  while (p < end && *p < 0x80) ++p;
  return p;
}

}  // namespace

int decode(const unsigned char* p, const unsigned char* end, char32_t& c) noexcept {
  const unsigned char b = p[0];
  if (b < 0x80) {
    c = b;
    return 1;
  }
  // The lead byte fixes the number of continuation bytes and the range of the first one,
  // which is what rules out overlong forms, surrogates and values above U+10FFFF.
  int need;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t value;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1, value = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2, value = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3, value = b & 0x07;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    c = replacementCharacter;
    return -1;
  }
  for (int i = 1; i <= need; ++i) {
    if (p + i >= end || p[i] < lo || p[i] > hi) {
      c = replacementCharacter;
      return -i;
    }
    value = (value << 6) | (p[i] & 0x3F);
    lo = 0x80, hi = 0xBF;
  }
  c = value;
  return need + 1;
}

char32_t next(std::string_view text, std::size_t& offset) noexcept {
  if (offset >= text.size()) {
    offset = text.size();
    return replacementCharacter;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + offset;
  const auto* end = reinterpret_cast<const unsigned char*>(text.data()) + text.size();
  char32_t c;
  int n = decode(p, end, c);
  offset += static_cast<std::size_t>(n > 0 ? n : -n);
  return c;
}

std::size_t validPrefixLength(std::string_view text) noexcept {
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = begin + text.size();
  const auto* p = begin;
  while (p < end) {
    p = skipASCII(p, end);
    // Then a run of multi-byte sequences, two- and three-byte ones (Latin, Cyrillic, CJK …)
    // checked in line.
    while (p < end && *p >= 0x80) {
      const unsigned char b = *p;
      if (b >= 0xC2 && b <= 0xDF && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
        p += 2;
      } else if (b >= 0xE1 && b <= 0xEF && b != 0xED && end - p >= 3 && (p[1] & 0xC0) == 0x80 &&
                 (p[2] & 0xC0) == 0x80) {
        p += 3;
      } else {
        char32_t c;
        int n = decode(p, end, c);
        if (n < 0) return static_cast<std::size_t>(p - begin);
        p += n;
      }
    }
  }
  return static_cast<std::size_t>(p - begin);
}

void appendRepaired(std::string& out, std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  out.reserve(out.size() + text.size());
  while (p < end) {
    std::size_t valid =
        validPrefixLength(std::string_view(reinterpret_cast<const char*>(p), end - p));
    out.append(reinterpret_cast<const char*>(p), valid);
    p += valid;
    if (p >= end) break;
    char32_t c;
    int n = decode(p, end, c);
    out.append(replacementBytes);
    p += -n;
  }
}

int encode(char32_t c, char* out) noexcept {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = replacementCharacter;
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

}  // namespace kelvo::utf8
