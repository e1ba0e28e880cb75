/*
 * Checks the rectangle, point and rounding helpers against values worked out by hand. Most tests
 * walk a small table of inputs and expected results. A rectangle may be built with a negative
 * width or height, and a null rectangle stands for "no area in common", so both kinds turn up as
 * inputs throughout. One test also feeds seeded random rectangles through a conversion and back.
 */
#include "Platform/Geometry.h"

#include <random>

#include <gtest/gtest.h>

namespace kelvo::geometry {
namespace {

TEST(Geometry, MinMidMaxAndStandardisedForm) {
  // Negative sizes extend back from the origin: x runs from 10 - 4 = 6 to 10 and y from 20 - 6 =
  // 14 to 20.
  const Rect flipped(10, 20, -4, -6);
  EXPECT_EQ(flipped.minX(), 6);
  EXPECT_EQ(flipped.maxX(), 10);
  EXPECT_EQ(flipped.midX(), 8);
  EXPECT_EQ(flipped.minY(), 14);
  EXPECT_EQ(flipped.maxY(), 20);
  EXPECT_EQ(flipped.midY(), 17);
  const Rect s = flipped.standardized();
  EXPECT_EQ(s.origin, (Point{6, 14}));
  EXPECT_EQ(s.size, (Size{4, 6}));
  // Equality compares the area covered, not the stored fields, so a flipped rectangle equals its
  // standardised form.
  EXPECT_EQ(flipped, Rect(6, 14, 4, 6));
  EXPECT_NE(flipped, Rect(6, 14, 4, 7));
}

TEST(Geometry, IntersectionIsNullWhenDisjoint) {
  struct Case {
    Rect a, b;
    Rect expected;
  } cases[] = {
      {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}}, {{0, 0, 10, 10}, {20, 0, 5, 5}, Rect::null()},
      {{0, 0, 10, 10}, {10, 0, 5, 5}, {10, 0, 0, 5}},  // touching edges meet
      {{0, 0, 10, 10}, {2, 2, -1, -1}, {1, 1, 1, 1}}, {{0, 0, 10, 10}, Rect::null(), Rect::null()},
  };
  for (const auto& c : cases) {
    const Rect r = c.a.intersection(c.b);
    EXPECT_EQ(r, c.expected) << r.origin.x << "," << r.origin.y << " " << r.size.width;
    EXPECT_EQ(r.isNull(), c.expected.isNull());
  }
  EXPECT_TRUE(Rect::null().isEmpty());
  // Null must stay distinct from a default rectangle, or "no overlap" could not be told from an
  // empty one.
  EXPECT_NE(Rect::null(), Rect());
}

TEST(Geometry, IntegralRoundsOutwards) {
  // The far edges are 10.4 and 1.9, so they round up to 11 and 2 while the origin rounds down to
  // 0.
  EXPECT_EQ(Rect(0.3, 0.7, 10.1, 1.2).integral(), Rect(0, 0, 11, 2));
  EXPECT_EQ(Rect(-0.5, -0.5, 1, 1).integral(), Rect(-1, -1, 2, 2));
  EXPECT_TRUE(Rect::null().integral().isNull());
}

TEST(Geometry, ContainsMinEdgeButNotMaxEdge) {
  const Rect r(0, 0, 10, 10);
  struct Case {
    Point p;
    bool inside;
  } cases[] = {{{0, 0}, true},   {{9.999, 9.999}, true}, {{10, 5}, false},
               {{5, 10}, false}, {{-0.01, 5}, false},    {{5, 5}, true}};
  for (const auto& c : cases) EXPECT_EQ(r.contains(c.p), c.inside) << c.p.x << "," << c.p.y;
  EXPECT_FALSE(Rect(0, 0, 0, 10).contains({0, 0}));
  // The rectangle is standardised before the test, so (0, 0) is its minimum corner and counts as
  // inside.
  EXPECT_TRUE(Rect(10, 10, -10, -10).contains({0, 0}));
}

}  // namespace
}  // namespace kelvo::geometry

namespace kelvo::geometry {
namespace {

// The value 0.49999999999999994 catches rounding done as floor(x + 0.5): that sum rounds up to 1
// in double arithmetic, though the answer is 0.
TEST(Geometry, RoundsHalvesAwayFromZero) {
  struct Case {
    double value, expected;
  } cases[] = {
      {68.5, 69},
      {-68.5, -69},
      {0.5, 1},
      {-0.5, -1},
      {0.49999999999999994, 0},
      {68.49, 68},
      {-68.49, -68},
      {1.5, 2},
      {2.5, 3},
      {-2.5, -3},
      {4503599627370495.5, 4503599627370496},
      {0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(roundHalfAwayFromZero(c.value), c.expected) << c.value;
  // Negative zero equals zero, so a lost sign would slip past EXPECT_EQ; the sign bit has to be
  // read directly.
  EXPECT_TRUE(std::signbit(roundHalfAwayFromZero(-0.4)));
  EXPECT_TRUE(std::isnan(roundHalfAwayFromZero(std::nan(""))));
  EXPECT_EQ(roundHalfAwayFromZero(-INFINITY), -INFINITY);
}

}  // namespace
}  // namespace kelvo::geometry

namespace kelvo::geometry {
namespace {

TEST(Geometry, FlipsBetweenScreenSpaces) {
  // A menu bar 25 points high at the top of a 900-point primary display.
  EXPECT_EQ(flipped(Rect(0, 875, 1440, 25), 900), Rect(0, 0, 1440, 25));
  // The new y is height - y - rectangle height: 900 - 20 - 40 = 840. The x and the size stay as
  // they are.
  EXPECT_EQ(flipped(Rect(10, 20, 30, 40), 900), Rect(10, 840, 30, 40));
  // Whole numbers below 2^20 keep every step exact, so flipping twice gives the same bits.
  std::mt19937_64 random(7);
  std::uniform_int_distribution<int> coordinate(-(1 << 20) + 1, (1 << 20) - 1);
  std::uniform_int_distribution<int> extent(0, (1 << 20) - 1);
  for (int i = 0; i < 2000; ++i) {
    const Rect r(coordinate(random), coordinate(random), extent(random), extent(random));
    const double primaryHeight = extent(random);
    const Rect back = flipped(flipped(r, primaryHeight), primaryHeight);
    // Origin and size are compared separately because rectangle equality would also accept a
    // differently stored form of the same area.
    EXPECT_EQ(back.origin, r.origin);
    EXPECT_EQ(back.size, r.size);
  }
}

}  // namespace
}  // namespace kelvo::geometry

namespace kelvo::geometry {
namespace {

TEST(Geometry, AreaInsetAndDistance) {
  EXPECT_EQ(Rect(10, 20, -4, -6).area(), 24);
  EXPECT_EQ(Rect::null().area(), 0);
  struct Case {
    Rect rect;
    double dx, dy;
    Rect expected;
  } cases[] = {
      {{0, 0, 10, 20}, 2, 3, {2, 3, 6, 14}},
      {{10, 20, -4, -6}, 1, 1, {7, 15, 2, 4}},     // standardised first
      {{0, 0, 10, 20}, -1, -2, {-1, -2, 12, 24}},  // a negative inset grows by that margin
      {{0, 0, 10, 20}, 5, 10, {5, 10, 0, 0}},
      {{0, 0, 10, 20}, 6, 0, Rect::null()},  // shrunk past zero width
      {Rect::null(), -1, -1, Rect::null()},
  };
  for (const Case& c : cases) EXPECT_EQ(c.rect.insetBy(c.dx, c.dy), c.expected);
  EXPECT_EQ(distance({1, 2}, {4, 6}), 5);
  EXPECT_EQ(distance({4, 6}, {1, 2}), 5);
  EXPECT_EQ(distance({3, 3}, {3, 3}), 0);
}

}  // namespace
}  // namespace kelvo::geometry
