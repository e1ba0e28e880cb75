#include "Platform/NumberFormat.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace kelvo {
namespace {

TEST(NumberFormatFixedTest, WritesPrintfFixedFormWithoutLocale) {
  struct Case {
    double x;
    int decimals;
    const char* expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {3.45, 1, "3.5"},  // the double nearest 3.45 lies above the half
      {3.25, 1, "3.2"},  // an exact half goes to even
      {-0.04, 1, "-0.0"}, {12.0, 0, "12"}, {2.5, -3, "2"}, {inf, 2, "inf"}, {-inf, 2, "-inf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(numberformat::fixed(c.x, c.decimals), c.expected) << c.x << " " << c.decimals;
  }
  // The largest magnitudes need over 300 digits; a short buffer would lose them.
  std::string huge = numberformat::fixed(1e300, 1);
  EXPECT_EQ(huge.size(), 303u);
  EXPECT_EQ(huge.substr(0, 3), "100");
}

}  // namespace
}  // namespace kelvo
