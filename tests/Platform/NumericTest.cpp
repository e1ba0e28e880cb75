/*
 * Pins down how doubles convert to integers and how integer arithmetic behaves at the limits of
 * its type. Checked conversion answers nullopt for a value that does not fit, while the saturating
 * functions return the nearest bound. The cases sit on both sides of each limit, where an
 * off-by-one or a wrap would show.
 */
#include "Platform/Numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace kelvo::numeric {
namespace {

// This is 2^63, exact as a double. i64max is not: it rounds up to this value, so a range check
// against i64max converted to double would let 2^63 through.
constexpr double two63 = 9223372036854775808.0;
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t i64max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t i64min = std::numeric_limits<std::int64_t>::min();

TEST(Numeric, CheckedTruncatesAndRefusesWhatDoesNotFit) {
  struct Case {
    double in;
    std::optional<std::int64_t> out;
  };
  const Case cases[] = {
      {2.9, 2},
      {-2.9, -2},
      {-0.5, 0},
      {-two63, i64min},                                   // the lowest value is exact
      {std::nextafter(two63, 0.0), 9223372036854774784},  // the largest double below 2^63
      {two63, std::nullopt},
      {std::nextafter(-two63, -inf), std::nullopt},
      {inf, std::nullopt},
      {-inf, std::nullopt},
      {nan, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(checked<std::int64_t>(c.in), c.out) << c.in;

  // The fraction is dropped before the range matters: 2147483647.9 becomes the largest int32,
  // though the double itself is above it.
  EXPECT_EQ(checked<std::int32_t>(2147483647.9), 2147483647);
  EXPECT_EQ(checked<std::int32_t>(2147483648.0), std::nullopt);
  EXPECT_EQ(checked<std::uint8_t>(-0.9), 0);  // truncates to zero, which fits
  EXPECT_EQ(checked<std::uint8_t>(-1.0), std::nullopt);
  EXPECT_EQ(checked<std::uint8_t>(255.5), 255);
  EXPECT_EQ(checked<std::uint8_t>(256.0), std::nullopt);
}

TEST(Numeric, SaturatingPinsToTheBounds) {
  // NaN lies on neither side of the range, so it maps to zero rather than to a bound.
  EXPECT_EQ(saturating<std::int64_t>(nan), 0);
  EXPECT_EQ(saturating<std::int64_t>(inf), i64max);
  EXPECT_EQ(saturating<std::int64_t>(-inf), i64min);
  EXPECT_EQ(saturating<std::int64_t>(two63), i64max);
  EXPECT_EQ(saturating<std::int64_t>(-1e300), i64min);
  EXPECT_EQ(saturating<std::int64_t>(-7.7), -7);
  EXPECT_EQ(saturating<std::uint16_t>(-3.0), 0);
  EXPECT_EQ(saturating<std::uint16_t>(70000.0), 65535);
}

TEST(Numeric, SumsStopAtTheBounds) {
  EXPECT_EQ(addSaturating<std::int64_t>(i64max, 1), i64max);
  EXPECT_EQ(addSaturating<std::int64_t>(i64min, -1), i64min);
  // Opposite extremes sum to exactly -1, so nothing may be clamped here.
  EXPECT_EQ(addSaturating<std::int64_t>(i64max, i64min), -1);
  EXPECT_EQ(subtractSaturating<std::int64_t>(i64min, 1), i64min);
  // Negating i64min gives 2^63, one more than i64max can hold.
  EXPECT_EQ(subtractSaturating<std::int64_t>(0, i64min), i64max);
  EXPECT_EQ(subtractSaturating<std::uint32_t>(1, 2), 0u);
  // The sign of the true product picks the bound: here it is negative, below it is positive.
  EXPECT_EQ(multiplySaturating<std::int64_t>(i64max, -2), i64min);
  EXPECT_EQ(multiplySaturating<std::int64_t>(-4, i64min), i64max);
  EXPECT_EQ(multiplySaturating<std::int64_t>(-4, 5), -20);
  EXPECT_EQ(addSaturating<std::uint64_t>(~0ull, 1), ~0ull);
}

}  // namespace
}  // namespace kelvo::numeric
