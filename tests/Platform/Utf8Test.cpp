#include "Platform/Utf8.h"

#include <gtest/gtest.h>
#include <unicode/unistr.h>

#include <string>
#include <vector>

namespace kelvo::utf8 {
namespace {

std::u32string decodeAll(std::string_view text) {
  std::u32string out;
  std::size_t offset = 0;
  while (offset < text.size()) out.push_back(next(text, offset));
  return out;
}

TEST(Utf8, DecodesWellFormedAndReplacesEachMaximalIllFormedSubpart) {
  const char32_t R = replacementCharacter;
  struct Case {
    std::string bytes;
    std::u32string codePoints;
    std::size_t validPrefix;
  };
  const std::vector<Case> cases = {
      {"", U"", 0},
      {"abc", U"abc", 3},
      {std::string("a\0b", 3), std::u32string(U"a\0b", 3), 3},
      {"\x7F", U"\x7F", 1},
      {"\xC2\x80", U"\u0080", 2},              // lowest two-byte
      {"\xDF\xBF", U"\u07FF", 2},              // highest two-byte
      {"\xE0\xA0\x80", U"\u0800", 3},          // lowest three-byte
      {"\xED\x9F\xBF", U"\uD7FF", 3},          // just below the surrogates
      {"\xEE\x80\x80", U"\uE000", 3},          // just above them
      {"\xEF\xBF\xBD", U"\uFFFD", 3},          // a real U+FFFD is well-formed
      {"\xEF\xBF\xBF", U"\uFFFF", 3},          // a noncharacter is still a scalar value
      {"\xF0\x90\x80\x80", U"\U00010000", 4},  // lowest four-byte
      {"\xF4\x8F\xBF\xBF", U"\U0010FFFF", 4},  // highest scalar value
      {"\xC0\x80", {R, R}, 0},                 // overlong NUL
      {"\xC1\xBF", {R, R}, 0},                 // overlong
      {"\xE0\x80\xAF", {R, R, R}, 0},          // overlong three-byte
      {"\xF0\x80\x80\xAF", {R, R, R, R}, 0},   // overlong four-byte
      {"\xED\xA0\x80", {R, R, R}, 0},          // encoded high surrogate
      {"\xED\xBF\xBF", {R, R, R}, 0},          // encoded low surrogate
      {"\xF4\x90\x80\x80", {R, R, R, R}, 0},   // above U+10FFFF
      {"\xF5\x80\x80\x80", {R, R, R, R}, 0},   // lead byte that can never start a sequence
      {"\xFF", {R}, 0},
      {"\x80", {R}, 0},                             // lone continuation byte
      {"\xC3", {R}, 0},                             // truncated at the end
      {"\xE2\x82", {R}, 0},                         // truncated: one subpart
      {"\xF0\x9F\x98", {R}, 0},                     // truncated four-byte: one subpart
      {"\xE2\x82x", {R, U'x'}, 0},                  // cut short by ASCII, which is kept
      {"\xF0\x9F\xE2\x82\xAC", {R, U'\u20AC'}, 0},  // cut short by a new sequence
      {"ok\xC3\xA9\xFF\xC3\xA9", {U'o', U'k', U'\u00E9', R, U'\u00E9'}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(decodeAll(c.bytes), c.codePoints);
    EXPECT_EQ(validPrefixLength(c.bytes), c.validPrefix);
    EXPECT_EQ(isValid(c.bytes), c.validPrefix == c.bytes.size());
    std::string expected;
    for (char32_t cp : c.codePoints) append(expected, cp);
    EXPECT_EQ(repaired(c.bytes), expected);
  }
  std::size_t offset = 7;
  EXPECT_EQ(next("abc", offset), R) << "past the end";
  EXPECT_EQ(offset, 3u);
}

// ICU decodes the same way; every short mix of the bytes where the rules change must give the
// same repaired text and the same verdict.
TEST(Utf8, AgreesWithICUOnEveryShortMixOfBoundaryBytes) {
  const unsigned char bytes[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF4, 0xF5};
  const std::size_t n = sizeof bytes;
  std::string text;
  for (std::size_t length = 1; length <= 4; ++length) {
    std::size_t total = 1;
    for (std::size_t i = 0; i < length; ++i) total *= n;
    for (std::size_t index = 0; index < total; ++index) {
      text.clear();
      for (std::size_t i = 0, k = index; i < length; ++i, k /= n) text.push_back(bytes[k % n]);
      std::string viaICU;
      icu::UnicodeString::fromUTF8(text).toUTF8String(viaICU);
      ASSERT_EQ(repaired(text), viaICU) << testing::PrintToString(text);
      ASSERT_EQ(isValid(text), viaICU == text) << testing::PrintToString(text);
    }
  }
}

TEST(Utf8, EveryScalarValueRoundTripsAndOthersEncodeAsReplacement) {
  std::string out;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    out.clear();
    append(out, c);
    std::size_t offset = 0;
    ASSERT_EQ(next(out, offset), c);
    ASSERT_EQ(offset, out.size());
    ASSERT_TRUE(isValid(out));
  }
  for (char32_t c :
       {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
    out.clear();
    append(out, c);
    EXPECT_EQ(out, replacementBytes);
  }
}

// The ASCII fast path reads sixteen bytes at a time; a fault at any place in or after a block
// must still be found at its exact offset.
TEST(Utf8, IllFormedBytesAreFoundAtEveryOffsetOfALongText) {
  for (std::size_t length : {15u, 16u, 17u, 40u}) {
    for (std::size_t at = 0; at < length; ++at) {
      std::string text(length, 'a');
      text[at] = '\xC3';
      text.insert(at + 1, "\xA9");  // é: well-formed
      EXPECT_TRUE(isValid(text)) << length << " " << at;
      text[at + 1] = 'b';  // now a truncated sequence
      EXPECT_EQ(validPrefixLength(text), at) << length << " " << at;
      std::string expected = text;
      expected.replace(at, 1, replacementBytes);
      EXPECT_EQ(repaired(text), expected) << length << " " << at;
    }
  }
}

}  // namespace
}  // namespace kelvo::utf8
