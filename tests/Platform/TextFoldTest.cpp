#include "Platform/TextFold.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "Platform/Text.h"

namespace kelvo::text {
namespace {

TEST(TextFoldTest, FoldsCaseDiacriticsAndWidth) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"Café", "cafe"},
      {"CAFE\u0301", "cafe"},
      {"ｃａｆｅ", "cafe"},
      {"\uFF76\uFF9E", "\u30AB"},  // half-width ka + voiced mark
      {"\u30AC", "\u30AB"},        // ga
      {"Straße", "strasse"},
      {"\u0391\u0345", "\u03B1\u03B9"},  // the subscript iota folds to a letter, then stays
      {"\uFB01", "fi"},                  // full case folding takes the ligature apart
      {"\u00BD", "\u00BD"},              // a fraction is no width form: kept
      {"\u3000x\u3000", " x "},          // the ideographic space is a wide form
      {"a\xFF"
       "b",
       "a\uFFFDb"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(foldCaseDiacriticsAndWidth(c.input), c.expected) << c.input;
    EXPECT_EQ(detail::foldThroughICU(c.input), c.expected) << c.input;
  }
}

// The table for common scripts folds whole texts exactly as the full path does, also where
// marks pile up, letters decompose and characters of several scripts meet.
TEST(TextFoldTest, TableAgreesWithTheFullFoldOnMixedText) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> pick(0, 9);
  std::uniform_int_distribution<char32_t> below(0x20, 0x058F);
  std::uniform_int_distribution<char32_t> mark(0x0300, 0x036F);
  std::uniform_int_distribution<int> length(1, 24);
  for (int i = 0; i < 20000; ++i) {
    std::string sample;
    int n = length(random);
    for (int k = 0; k < n; ++k) {
      int choice = pick(random);
      char32_t c = choice < 3   ? mark(random)
                   : choice < 5 ? U'A' + (below(random) % 26)
                                : below(random);
      appendUTF8(sample, c);
    }
    ASSERT_EQ(foldCaseDiacriticsAndWidth(sample), detail::foldThroughICU(sample)) << sample;
  }
}

}  // namespace
}  // namespace kelvo::text
