/*
 * Tests how a title is picked from recognised text lines. Lines that do not look like headings are
 * dropped first, the greatest height wins among the rest, and the winner is cut to the given
 * number of words.
 */
#include "FallbackTitle.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(FallbackTitle, PicksTheHeadingLine) {
  // Each line is text, height and top. OK is the tallest at 0.08 but no heading, and the first
  // line is all menu words, so the middle one wins.
  std::vector<OCRLine> example = {{"File Edit View Window Help", 0.03, 0.01},
                                  {"Reservation sync failed", 0.05, 0.2},
                                  {"OK", 0.08, 0.5}};
  EXPECT_EQ(FallbackTitle::make(example, 6), "Reservation sync failed");
  EXPECT_EQ(FallbackTitle::make(example, 2), "Reservation sync");
  // A limit of zero or less gives an empty title, whereas having no usable line gives no title at
  // all; callers can tell the two apart.
  EXPECT_EQ(FallbackTitle::make(example, 0), "");
  EXPECT_EQ(FallbackTitle::make(example, -1), "");
  EXPECT_EQ(FallbackTitle::make({}, 6), std::nullopt);

  // Same height and top: the first wins. A larger line lower down beats a smaller top line.
  EXPECT_EQ(FallbackTitle::make(
                {{"First heading here", 0.04, 0.1}, {"Second heading here", 0.04, 0.1}}, 6),
            "First heading here");
  EXPECT_EQ(FallbackTitle::make({{"Small top line", 0.036, 0}, {"Large lower line", 0.05, 0.9}}, 6),
            "Large lower line");
  EXPECT_EQ(
      FallbackTitle::make({{"Small top line", 0.036, -0.5}, {"Large lower line", 0.03, 2}}, 6),
      "Small top line");
  EXPECT_EQ(FallbackTitle::make({{"Invoice one two three four five six seven", 0.02, 0}}, 6),
            "Invoice one two three four five");
}

TEST(FallbackTitle, SkipsLinesThatAreNotHeadings) {
  // A lone word needs five characters: Login passes and Sign does not. Length stops at 90
  // characters. Letters must clearly outweigh the rest, as 11 of 21 is too few. One menu word in
  // three is accepted, two in three are not.
  struct Case {
    std::string line;
    std::optional<std::string> title;
  } cases[] = {
      {"Invoices", "Invoices"},
      {"Login", "Login"},
      {"Sign", std::nullopt},
      {"Go to page 42", std::nullopt},  // the only real word has 4 characters
      {std::string(91, 'a'), std::nullopt},
      {std::string(90, 'a'), std::string(90, 'a')},
      {"Total: $1,234,567.89 USD", std::nullopt},  // 8 letters among 22 characters
      {"Q3 2024", std::nullopt},
      {"File Edit Reservation", std::nullopt},  // two thirds chrome words
      {"File Reservation details", "File Reservation details"},
      {"   ", std::nullopt},
      {"Don't stop now", "Don't stop now"},
      {"Don\u2019t stop", "Don t stop"},  // the quotation mark splits the word
      {"R\u00e9servation \u00e9chou\u00e9e", "R\u00e9servation \u00e9chou\u00e9e"},
      {"Re\u0301servation e\u0301chec", "Re\u0301servation e\u0301chec"},
      {"\u4e88\u7d04\u306e\u540c\u671f\u30a8\u30e9\u30fc",
       "\u4e88\u7d04\u306e\u540c\u671f\u30a8\u30e9\u30fc"},
      {"----- Sales report -----", std::nullopt},  // 11 letters among 21 characters
      {"Sales report: Q3", "Sales report Q3"},
  };
  for (const auto& c : cases) {
    // Each line is offered alone, so height and position cannot affect the outcome.
    EXPECT_EQ(FallbackTitle::make({{c.line, 0.05, 0.1}}, 6), c.title) << c.line;
  }
}

}  // namespace
}  // namespace kelvo
