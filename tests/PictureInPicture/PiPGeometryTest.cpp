/*
 * Checks the arithmetic that sizes, places, moves and fades picture-in-picture panels. Most tests
 * run a table of inputs through one function and compare exact results, so rounding is part of
 * what they fix. The y axis points up, with the origin of a frame at its bottom left, except in
 * display-local results, which count from the top. Corner frames feed the placement tests, and
 * snapping builds on clamping. A randomised test adds the general rule that results stay on the
 * screen.
 */
#include "PictureInPicture/PiPGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace kelvo {
namespace {

using geometry::Point;
using geometry::Rect;
using geometry::Size;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(PiPGeometry, RawValuesTitlesAndWidths) {
  for (PiPCorner corner : allPiPCorners) EXPECT_EQ(pipCornerFromString(toString(corner)), corner);
  for (PiPSize size : allPiPSizes) EXPECT_EQ(pipSizeFromString(toString(size)), size);
  EXPECT_EQ(pipCornerFromString("top"), std::nullopt);
  EXPECT_EQ(toString(PiPCorner::topLeft), "topLeft");
  EXPECT_EQ(title(PiPSize::large), "Large");
  EXPECT_EQ(width(PiPSize::small), 280);
  EXPECT_EQ(width(PiPSize::medium), 380);
  EXPECT_EQ(width(PiPSize::large), 520);
}

// The longer side gets the requested length, the aspect is held between 1/8 and 8, and neither
// side exceeds three quarters of the visible frame. At 300 points wide that allows 225, and 225 *
// 9 / 16 = 126.56 rounds to 127.
TEST(PiPGeometry, SizeKeepsTheAspectWithinTheScreenShare) {
  struct Case {
    double aspect;
    double side;
    Rect visible;
    Size expected;
  } cases[] = {
      {16.0 / 9, 380, {0, 0, 1440, 900}, {380, 214}},  // 213.75 rounded
      {16.0 / 9, 380, {0, 0, 300, 200}, {225, 127}},
      {20, 380, {0, 0, 1440, 900}, {380, 48}},  // treated as 8 (47.5 rounded away)
      {9.0 / 16, 520, {0, 0, 1440, 900}, {293, 520}},
      {1.0 / 20, 400, {0, 0, 1440, 900}, {50, 400}},
      {1, 280, {0, 0, 1440, 900}, {280, 280}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PiPGeometry::size(c.aspect, c.side, c.visible), c.expected) << c.aspect;
  }
}

// Corner frames keep the given margin: the top left one has y = 875 - 16 - 158 = 701. The nearest
// corner is chosen by the centre of the frame.
TEST(PiPGeometry, CornerFramesAndNearestCorner) {
  const Rect visible(0, 0, 1440, 875);
  const Size size{280, 158};
  EXPECT_EQ(PiPGeometry::frame(PiPCorner::topLeft, size, visible, 16), Rect(16, 701, 280, 158));
  EXPECT_EQ(PiPGeometry::frame(PiPCorner::bottomRight, size, visible, 16),
            Rect(1144, 16, 280, 158));
  struct Case {
    Rect frame;
    PiPCorner expected;
  } cases[] = {
      {{10, 10, 100, 100}, PiPCorner::bottomLeft},
      {{10, 700, 100, 100}, PiPCorner::topLeft},
      {{1300, 700, 100, 100}, PiPCorner::topRight},
      {{1300, 10, 100, 100}, PiPCorner::bottomRight},
      // A centre on both centre lines goes right and bottom.
      {{670, 387.5, 100, 100}, PiPCorner::bottomRight},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PiPGeometry::nearestCorner(c.frame, visible), c.expected) << c.frame.minX();
  }
}

TEST(PiPGeometry, PlacementTakesTheFirstFreeCornerThenCascades) {
  const Rect visible(0, 0, 1440, 900);
  const Size size{280, 158};
  const Rect bottomRight = PiPGeometry::frame(PiPCorner::bottomRight, size, visible, 16);
  const Rect topRight = PiPGeometry::frame(PiPCorner::topRight, size, visible, 16);
  const Rect bottomLeft = PiPGeometry::frame(PiPCorner::bottomLeft, size, visible, 16);
  const Rect topLeft = PiPGeometry::frame(PiPCorner::topLeft, size, visible, 16);
  // A cascade step may overlap other panels, as this one does the bottom-right panel 28 points
  // away. It is refused only when a panel sits almost at the same place, such as 7 points off.
  const Rect firstStep = bottomRight.offsetBy(-28, 28);
  struct Case {
    std::vector<Rect> occupied;
    Rect expected;
    const char* what;
  } cases[] = {
      {{}, bottomRight, "nothing occupied"},
      {{bottomRight}, topRight, "bottom right taken"},
      // 3 points left of the corner frame: within the 4-point clearance.
      {{Rect(bottomRight.minX() - 3 - 100, 16, 100, 100)}, topRight, "3 points away"},
      {{Rect(bottomRight.minX() - 5 - 100, 16, 100, 100)}, bottomRight, "5 points away"},
      {{bottomRight, topRight, bottomLeft, topLeft}, firstStep, "all corners taken"},
      {{bottomRight, topRight, bottomLeft, topLeft, firstStep.offsetBy(7, -7)},
       bottomRight.offsetBy(-56, 56),
       "first step near another panel"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PiPGeometry::placement(size, visible, c.occupied), c.expected) << c.what;
  }

  // Every cascade step refused: back to the bottom-right corner.
  std::vector<Rect> crowded = {bottomRight, topRight, bottomLeft, topLeft};
  // Twelve steps use up the cascade. A thirteenth would be free here, so trying more steps would
  // change the expected result.
  for (int i = 1; i <= 12; ++i) {
    crowded.push_back(PiPGeometry::clamped(bottomRight.offsetBy(-28 * i, 28 * i), visible));
  }
  EXPECT_EQ(PiPGeometry::placement(size, visible, crowded), bottomRight);
}

TEST(PiPGeometry, ClampedAndSnapped) {
  const Rect visible(0, 0, 1000, 800);
  // An oversized frame is scaled, not cropped: 2000 x 1000 is halved to 1000 x 500. Then the
  // origin moves only as far as needed, so x becomes 0 and y stays 300.
  EXPECT_EQ(PiPGeometry::clamped(Rect(200, 300, 2000, 1000), visible), Rect(0, 300, 1000, 500));
  EXPECT_EQ(PiPGeometry::clamped(Rect(-50, 700, 200, 200), visible), Rect(0, 600, 200, 200));
  EXPECT_EQ(PiPGeometry::clamped(Rect(100, 100, 200, 200), visible), Rect(100, 100, 200, 200));
  EXPECT_EQ(PiPGeometry::snapped(Rect(100, 500, 200, 200), visible), Rect(16, 584, 200, 200));
  EXPECT_EQ(PiPGeometry::snapped(Rect(700, 50, 200, 200), visible), Rect(784, 16, 200, 200));
  // Clamping comes first and gives (600, 600). The centre is then nearest the top right, where the
  // 16-point margins put the origin at (584, 584).
  EXPECT_EQ(PiPGeometry::snapped(Rect(900, 900, 400, 200), visible), Rect(584, 584, 400, 200));
}

// The new size follows the given aspect. Factor 10 stops at 1080, three quarters of the screen
// width, and factor 0.1 stops at 140 by 79, whichever way up.
TEST(PiPGeometry, ZoomKeepsTheShortSideAndTheScreenShare) {
  const Rect visible(0, 0, 1440, 900);
  const Rect frame(400, 300, 300, 169);
  const Point centre{frame.midX(), frame.midY()};
  struct Case {
    double factor;
    double aspect;
    Size expected;
  } cases[] = {
      {2, 16.0 / 9, {600, 338}},
      {10, 16.0 / 9, {1080, 608}},
      {0.1, 16.0 / 9, {140, 79}},
      {0.1, 9.0 / 16, {79, 140}},
  };
  for (const auto& c : cases) {
    Rect zoomed = PiPGeometry::zoomed(frame, c.factor, c.aspect, visible);
    EXPECT_EQ(zoomed.size, c.expected) << c.factor;
    // Zooming works about the centre, so the origin moves by half the new size: from centre (550,
    // 384.5) to (250, 215.5).
    if (c.factor == 2) {
      EXPECT_EQ(zoomed.origin, Point(centre.x - 300, centre.y - 169));
    }
    EXPECT_GE(zoomed.minX(), visible.minX());
    EXPECT_LE(zoomed.maxX(), visible.maxX());
  }
  // An aspect ratio at or below 0.01 reads as 0.01.
  EXPECT_EQ(PiPGeometry::zoomed(frame, 1, 0, visible),
            PiPGeometry::zoomed(frame, 1, 0.01, visible));
}

TEST(PiPGeometry, PixelSize) {
  // Steps apply in this order: scale the sides, raise each to at least 16, shrink both to fit the
  // longest side, then round and make them even by going down. Since the limit comes after the
  // minimum, a side can end below 16: infinity by 100 reads as 16 by 100, and a limit of 50 makes
  // that 8 by 50.
  struct Case {
    Size points;
    // A scale below 1 counts as 1, so 0.5 leaves 400 x 225 unscaled and only the odd height drops
    // to 224.
    double scale;
    // A negative limit gives an empty size. The largest 64-bit value is odd, which is why that row
    // expects one less.
    std::int64_t maxLongSide;
    PixelSize expected;
  } cases[] = {
      {{400, 225}, 2, 1920, {800, 450}},
      {{400, 225}, 2, 500, {500, 280}},  // 281.25 rounds to 281, made even
      {{400, 225}, 0.5, 1920, {400, 224}},
      {{10, 10}, 1, 1920, {16, 16}},
      {{401, 203}, 1, 1920, {400, 202}},
      // A scale that is not finite reads as 1.
      {{400, 225}, nan, 1920, {400, 224}},
      {{400, 225}, inf, 1920, {400, 224}},
      {{400, 225}, -inf, 1920, {400, 224}},
      // A side that is not finite reads as 16 before the longest side applies.
      {{nan, 100}, 1, 1920, {16, 100}},
      {{inf, 100}, 1, 50, {8, 50}},
      {{1e300, 1e300}, 1e300, 1920, {16, 16}},  // overflows to infinity when scaled
      {{-inf, 300}, 1, 1920, {16, 300}},
      // Huge but finite: saturates instead of overflowing.
      {{9.3e18, 100},
       1,
       std::numeric_limits<std::int64_t>::max(),
       {std::numeric_limits<std::int64_t>::max() - 1, 98}},
      {{400, 225}, 1, -5, {0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PiPGeometry::pixelSize(c.points, c.scale, c.maxLongSide), c.expected)
        << c.points.width << "x" << c.points.height << " @" << c.scale << " max " << c.maxLongSide;
  }
}

// Random frames with whole coordinates below 2^20: clamped frames always lie inside the
// visible frame, snapped ones whenever the margins leave room for them.
TEST(PiPGeometry, ClampedAndSnappedStayInside) {
  // The fixed seed repeats the same frames on each run with the same standard library, so a
  // failing index can be looked up again.
  std::mt19937_64 random(36);
  std::uniform_int_distribution<int> coordinate(-(1 << 20) + 1, (1 << 20) - 1);
  std::uniform_int_distribution<int> length(0, (1 << 20) - 1);
  auto inside = [](const Rect& r, const Rect& visible) {
    double largest =
        std::max({std::fabs(visible.minX()), std::fabs(visible.maxX()), std::fabs(visible.minY()),
                  std::fabs(visible.maxY()), r.width(), r.height(), 1.0});
    // Scaling an oversized frame can leave rounding errors that grow with the coordinates, so the
    // tolerance grows with them too.
    double tolerance = 1e-9 * largest;
    return r.minX() >= visible.minX() - tolerance && r.maxX() <= visible.maxX() + tolerance &&
           r.minY() >= visible.minY() - tolerance && r.maxY() <= visible.maxY() + tolerance;
  };
  for (int i = 0; i < 4000; ++i) {
    // Adding 1 keeps the visible frame from being empty; the other frame may have zero width or
    // height.
    Rect visible(coordinate(random), coordinate(random), length(random) + 1, length(random) + 1);
    Rect frame(coordinate(random), coordinate(random), length(random), length(random));
    Rect clamped = PiPGeometry::clamped(frame, visible);
    ASSERT_TRUE(inside(clamped, visible)) << i;
    Rect snapped = PiPGeometry::snapped(frame, visible);
    // 32 is the 16-point margin on both sides. A larger frame can't keep both margins and may
    // stick out once snapped, so only its size is checked.
    if (clamped.width() <= visible.width() - 32 && clamped.height() <= visible.height() - 32) {
      ASSERT_TRUE(inside(snapped, visible)) << i;
    }
    ASSERT_EQ(snapped.size, clamped.size) << i;
  }
}

// Converts to a y axis that runs down from the top of the display. In the second case the
// display's top is at -200 + 1080 = 880 and the frame's at 200, giving 680; x becomes 1500 - 1440
// = 60.
TEST(PiPGeometry, DisplayLocal) {
  EXPECT_EQ(PiPGeometry::displayLocal(Rect(100, 100, 200, 100), Rect(0, 0, 1440, 900)),
            Rect(100, 700, 200, 100));
  EXPECT_EQ(PiPGeometry::displayLocal(Rect(1500, 100, 200, 100), Rect(1440, -200, 1920, 1080)),
            Rect(60, 680, 200, 100));
}

TEST(PiPRegion, RectAndUsable) {
  const Rect bounds(0, 0, 1440, 900);
  struct Case {
    Point from;
    Point to;
    Rect expected;
  } cases[] = {
      {{10.4, 20.5}, {110.6, 220.5}, {10, 21, 100, 200}},
      {{110.6, 220.5}, {10.4, 20.5}, {10, 21, 100, 200}},
      {{-50, -50}, {100, 100}, {0, 0, 100, 100}},
      {{2000, 2000}, {2100, 2100}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PiPRegion::rect(c.from, c.to, bounds), c.expected) << c.from.x;
  }
  EXPECT_TRUE(PiPRegion::isUsable(Rect(0, 0, 40, 40)));
  EXPECT_FALSE(PiPRegion::isUsable(Rect(0, 0, 39, 100)));
  EXPECT_FALSE(PiPRegion::isUsable(Rect(0, 0, 100, 39)));
}

// Picks the next lower step of 1.0, 0.8, 0.6 and 0.4 and wraps to 1.0 below the last. A value just
// above a step counts as being on it, so 0.84 goes to 0.6 and not to 0.8.
TEST(PiPOpacity, StepsAdjustmentsAndLabels) {
  struct Next {
    double current;
    double expected;
  } nexts[] = {{1.0, 0.8}, {0.8, 0.6},  {0.6, 0.4},  {0.4, 1.0}, {0.7, 0.6},
               {0.3, 1.0}, {0.96, 0.8}, {0.84, 0.6}, {nan, 1.0}};
  for (const auto& c : nexts) EXPECT_EQ(PiPOpacity::next(c.current), c.expected) << c.current;

  // Results are held between 0.2 and 1.0, and the limits themselves come back exactly.
  EXPECT_EQ(PiPOpacity::adjusted(0.9, 0.2), 1.0);
  EXPECT_EQ(PiPOpacity::adjusted(0.3, -0.2), 0.2);
  EXPECT_DOUBLE_EQ(PiPOpacity::adjusted(0.5, 0.1), 0.6);

  // Percentages are capped at 2^53 in both directions, so infinite and huge values still convert
  // to an integer; NaN reads as 0.
  struct Label {
    double opacity;
    const char* expected;
  } labels[] = {
      {0.8, "80%"},
      {1.0, "100%"},
      {0.005, "1%"},  // half away from zero
      {-0.005, "-1%"},
      {0.004, "0%"},
      {nan, "0%"},
      {inf, "9007199254740992%"},
      {-inf, "-9007199254740992%"},
      {1e300, "9007199254740992%"},
  };
  for (const auto& c : labels) EXPECT_EQ(PiPOpacity::label(c.opacity), c.expected) << c.opacity;
}

}  // namespace
}  // namespace kelvo
