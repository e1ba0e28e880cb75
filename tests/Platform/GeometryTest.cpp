#include "Platform/Geometry.h"

#include <gtest/gtest.h>

namespace kelvo::geometry {
namespace {

TEST(Geometry, MinMidMaxAndStandardisedForm) {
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
  EXPECT_NE(Rect::null(), Rect());
}

TEST(Geometry, IntegralRoundsOutwards) {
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
  EXPECT_TRUE(Rect(10, 10, -10, -10).contains({0, 0}));
}

}  // namespace
}  // namespace kelvo::geometry
