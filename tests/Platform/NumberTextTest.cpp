/*
 * Runs tables of strings through the strict decimal and integer readers, then cuts UTF-8 text into
 * graphemes and code points. The readers must consume the whole text, so a stray space, a second
 * sign or a trailing letter yields nullopt instead of a partial value. Each test stands alone,
 * with no shared state.
 */
#include "Platform/NumberText.h"
#include "Platform/Text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// 9007199254740993 is 2^53 + 1, halfway between two doubles, so it rounds to the even neighbour
// ending in 992. 1e400 exceeds the range of double and must give nullopt, not infinity.
TEST(NumberText, ReadsDecimalTextWholeAndCorrectlyRounded) {
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"1.5", 1.5},
      {"+2e-3", 0.002},
      {"1.", 1.0},
      {".5", 0.5},
      {"-0.25", -0.25},
      {"0.1", 0.1},
      {"1E3", 1000.0},
      {"9007199254740993", 9007199254740992.0},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"+-1", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"0x10", std::nullopt},
      {"1e400", std::nullopt},
      {"1.5 ", std::nullopt},
      {"1,5", std::nullopt},
      {".", std::nullopt},
      {"e5", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(numbertext::parseDecimal(c.text), c.value) << c.text;
}

// The digit 1 exists in radix 37, so that row fails for its radix alone. Hex 8000000000000000 is
// 2^63, one past max, and must not wrap to min.
TEST(NumberText, ReadsIntegersInARadixWithinSixtyFourBits) {
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char* text;
    int radix;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"ff", 16, 255},
      {"+101", 2, 5},
      {"7fffffffffffffff", 16, max},
      {"8000000000000000", 16, std::nullopt},
      {"102", 2, std::nullopt},
      {"1", 1, std::nullopt},
      {"1", 37, std::nullopt},
      // Decimal: one sign at the most, then digits only, the whole text.
      {"0", 10, 0},
      {"-0", 10, 0},
      {"+007", 10, 7},
      {"-15", 10, -15},
      {"9223372036854775807", 10, max},
      {"-9223372036854775808", 10, min},
      {"9223372036854775808", 10, std::nullopt},
      {"-9223372036854775809", 10, std::nullopt},
      {"", 10, std::nullopt},
      {"+", 10, std::nullopt},
      {"-", 10, std::nullopt},
      {"+-5", 10, std::nullopt},
      {"-+5", 10, std::nullopt},
      {"++5", 10, std::nullopt},
      {"--5", 10, std::nullopt},
      {" 5", 10, std::nullopt},
      {"5 ", 10, std::nullopt},
      {"1e3", 10, std::nullopt},
      {"1.0", 10, std::nullopt},
      {"0x10", 10, std::nullopt},
      {"a", 10, std::nullopt},
      {"\u0663", 10, std::nullopt},  // ARABIC-INDIC DIGIT THREE
  };
  for (const auto& c : cases) {
    EXPECT_EQ(numbertext::parseInteger(c.text, c.radix), c.value) << c.text << " in " << c.radix;
  }
}

TEST(Graphemes, CutsTextIntoUserPerceivedCharacters) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(text::graphemes(""), V{});
  // Six code points make four graphemes: the combining accent joins its e, and the two regional
  // indicators form one flag.
  EXPECT_EQ(text::graphemes("a\u00d7e\u0301\U0001F1EB\U0001F1F7"),
            (V{"a", "\u00d7", "e\u0301", "\U0001F1EB\U0001F1F7"}));
  // The literal is split because a hex escape takes every hex digit that follows, so the 2 would
  // otherwise join \xff.
  std::string bad =
      "1\xff"
      "2";
  // The invalid byte counts as a piece of its own between 1 and 2.
  EXPECT_EQ(text::graphemes(bad).size(), 3u);
  EXPECT_EQ(text::firstCodePoint("e\u0301"), U'e');
  EXPECT_EQ(text::firstCodePoint("\xff"), U'\uFFFD');
  EXPECT_EQ(text::firstCodePoint(""), 0u);
}

}  // namespace
}  // namespace kelvo
