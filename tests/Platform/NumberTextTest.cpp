#include "Platform/NumberText.h"
#include "Platform/Text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace kelvo {
namespace {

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

TEST(NumberText, ReadsIntegersInARadixWithinSixtyFourBits) {
  EXPECT_EQ(numbertext::parseInteger("ff", 16), 255);
  EXPECT_EQ(numbertext::parseInteger("+101", 2), 5);
  EXPECT_EQ(numbertext::parseInteger("7fffffffffffffff", 16), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(numbertext::parseInteger("8000000000000000", 16), std::nullopt);
  EXPECT_EQ(numbertext::parseInteger("102", 2), std::nullopt);
  EXPECT_EQ(numbertext::parseInteger("", 10), std::nullopt);
  EXPECT_EQ(numbertext::parseInteger("1", 1), std::nullopt);
}

TEST(Graphemes, CutsTextIntoUserPerceivedCharacters) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(text::graphemes(""), V{});
  EXPECT_EQ(text::graphemes("a\u00d7e\u0301\U0001F1EB\U0001F1F7"),
            (V{"a", "\u00d7", "e\u0301", "\U0001F1EB\U0001F1F7"}));
  std::string bad =
      "1\xff"
      "2";
  EXPECT_EQ(text::graphemes(bad).size(), 3u);
  EXPECT_EQ(text::firstCodePoint("e\u0301"), U'e');
  EXPECT_EQ(text::firstCodePoint("\xff"), U'\uFFFD');
  EXPECT_EQ(text::firstCodePoint(""), 0u);
}

}  // namespace
}  // namespace kelvo
