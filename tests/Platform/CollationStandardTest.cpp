/*
 * Checks the compare that reads digit runs as numbers and ignores case, together with the strict
 * less-than that breaks its ties and the sort keys that stand in for it. The case table runs its
 * pairs in both directions, the key test pairs up the texts of one mixed list under three locales,
 * and the last test repeats compares and key building from eight threads at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Collation.h"

namespace kelvo::collation {
namespace {

// Folds a compare result to -1, 0 or 1, because the tests rely on its sign and not on its size: 7
// gives 1 - 0 = 1.
int sign(int order) {
  return (order > 0) - (order < 0);
}

TEST(CollationStandardTest, ComparesDigitRunsByValueIgnoringCase) {
  struct Case {
    const char* a;
    const char* b;
    const char* locale;
    int order;
  } cases[] = {
      {"App 9", "app 10", "en_US", -1},
      {"app 10", "Zoom", "en_US", -1},
      {"iTerm", "Xcode", "en_US", -1},
      {"b9", "b10", "en", -1},
      {"a", "A", "en", 0},
      {"a", "á", "en", -1},
      {"z", "ö", "sv-SE", -1},
      {"z", "ö", "en", 1},
      {"x", "y", "", -1},
      {"x", "y", "no-such-locale-@@", -1},
      {"\xff", "\xef\xbf\xbd", "en", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sign(localizedStandard(c.a, c.b, c.locale)), c.order) << c.a << " " << c.b;
    // Swapped arguments must flip the sign, and a tie must stay a tie, since -0 is 0.
    EXPECT_EQ(sign(localizedStandard(c.b, c.a, c.locale)), -c.order) << c.a << " " << c.b;
  }
  // The compare calls these two equal, so the less-than needs a tie-break, which puts the capital
  // first.
  EXPECT_TRUE(lessStandard("A", "a", "en"));
  EXPECT_FALSE(lessStandard("a", "A", "en"));
  EXPECT_FALSE(lessStandard("a", "a", "en"));
  // The case-insensitive compare still takes digits one by one.
  EXPECT_LT(localizedCaseInsensitive("b10", "b9", "en"), 0);
}

// A sort key orders as its compare does, for both compares and over mixed texts.
TEST(CollationStandardTest, SortKeysOrderAsTheirCompares) {
  const std::vector<std::string> texts = {
      "Zebra",  "zebra",        "Äpfel",  "apfel", "Öl",    "ol",    "App 9", "app 10",
      "App 09", "b10",          "b9",     "",      "a",     "Ωmega", "ωmega", "東京",
      "\xff",   "\xef\xbf\xbd", "x 2.10", "x 2.9", "iTerm", "Xcode", "ﬁle",   "file"};
  for (const std::string locale : {"en_US", "sv_SE", ""}) {
    for (const std::string& a : texts) {
      // The inner loop starts from the first text again, so the pairs include both directions and
      // a text against itself.
      for (const std::string& b : texts) {
        SCOPED_TRACE(locale + ": " + a + " / " + b);
        EXPECT_EQ(sign(sortKeyStandard(a, locale).compare(sortKeyStandard(b, locale))),
                  sign(localizedStandard(a, b, locale)));
        EXPECT_EQ(
            sign(sortKeyCaseInsensitive(a, locale).compare(sortKeyCaseInsensitive(b, locale))),
            sign(localizedCaseInsensitive(a, b, locale)));
      }
    }
  }
}

TEST(CollationStandardTest, SafeFromManyThreads) {
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      const std::string locale = t % 2 ? "en_US" : "de";
      for (int i = 0; i < 200; ++i) {
        // At i = 9 the pair is "item 9" and "Item 10", which is ascending by number only; digit by
        // digit, 9 would come after 1.
        std::string a = "item " + std::to_string(i);
        std::string b = "Item " + std::to_string(i + 1);
        if (!(localizedStandard(a, b, locale) < 0)) ++failures[static_cast<std::size_t>(t)];
        if (!(sortKeyStandard(a, locale) < sortKeyStandard(b, locale))) {
          ++failures[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(std::count(failures.begin(), failures.end(), 0), 8);
}

}  // namespace
}  // namespace kelvo::collation
