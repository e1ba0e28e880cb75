/*
 * Pins how a window frame is carried from one display's visible area to another's, how it is held
 * inside an area, and which display it is attributed to. Mapping scales between the two visible
 * frames and then clamps, while the search for a display goes by overlap with the whole frame.
 * Tables of rectangles, some with negative sizes or no area, are compared with exact results.
 */
#include "Workspaces/FrameMapper.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace kelvo {
namespace {

using geometry::Rect;

// Uses one rectangle for both frames, so a test that must tell them apart has to overwrite one
// afterwards. The id doubles as the serial, which keeps displays of the same vendor and model
// distinct.
DisplayInfo withVisibleFrame(std::uint32_t id, Rect visibleFrame) {
  DisplayInfo display;
  display.id = id;
  display.vendor = 4321;
  display.model = 100;
  display.serial = id;
  display.frame = visibleFrame;
  display.visibleFrame = visibleFrame;
  return display;
}

// In the first row both scales are 2, so x goes from 100 to 1000 + 200 = 1200 and the size
// doubles. In the row clamped into the target, halving gives (-200, 350) with size 600 by 100; the
// width is then cut to 500, x moves to 0, and y moves up to 300 so that the bottom edge meets 400.
// A source without width or height offers no ratio, so the frame keeps its size and is only
// clamped.
TEST(FrameMapper, MapsInProportionRoundsOutwardsAndClamps) {
  struct Case {
    const char* name;
    Rect source;
    Rect target;
    Rect frame;
    Rect expected;
  } cases[] = {
      {"scaled onto a larger display", Rect(0, 0, 1000, 800), Rect(1000, 0, 2000, 1600),
       Rect(100, 100, 500, 400), Rect(1200, 200, 1000, 800)},
      // 4/3 and 8/3 become 1 and 3: minimum down, maximum up.
      {"rounded outwards", Rect(0, 0, 3, 3), Rect(0, 0, 4, 4), Rect(1, 1, 1, 1), Rect(1, 1, 2, 2)},
      {"scaled onto a smaller display", Rect(0, 0, 1000, 800), Rect(0, 0, 500, 400),
       Rect(200, 100, 800, 600), Rect(100, 50, 400, 300)},
      // Not clamped either, though it lies partly off the visible frame.
      {"equal visible frames", Rect(0, 0, 1000, 800), Rect(0, 0, 1000, 800),
       Rect(-500, 0, 300, 200), Rect(-500, 0, 300, 200)},
      {"equal visible frames, one given with a negative size", Rect(1000, 800, -1000, -800),
       Rect(0, 0, 1000, 800), Rect(-500, 0, 300, 200), Rect(-500, 0, 300, 200)},
      {"source of no width: not scaled, still clamped", Rect(0, 0, 0, 800), Rect(0, 0, 1000, 800),
       Rect(-50, 10, 300, 200), Rect(0, 10, 300, 200)},
      {"source of no height: not scaled, still clamped", Rect(0, 0, 1000, 0), Rect(0, 0, 500, 400),
       Rect(100, 300, 300, 200), Rect(100, 200, 300, 200)},
      {"scaled frame clamped into the target", Rect(0, 0, 1000, 800), Rect(0, 0, 500, 400),
       Rect(-400, 700, 1200, 200), Rect(0, 300, 500, 100)},
      {"frame given with a negative size", Rect(0, 0, 1000, 800), Rect(1000, 0, 2000, 1600),
       Rect(600, 500, -500, -400), Rect(1200, 200, 1000, 800)},
  };
  for (const auto& c : cases) {
    // The ids differ in every row, so where the frame comes back untouched it is because the
    // visible frames are equal, not because source and target are the same display.
    const DisplayInfo from = withVisibleFrame(1, c.source);
    const DisplayInfo to = withVisibleFrame(2, c.target);
    EXPECT_EQ(FrameMapper::map(c.frame, &from, &to), c.expected) << c.name;
  }
}

TEST(FrameMapper, MapWithoutEitherDisplayKeepsTheFrame) {
  const DisplayInfo display = withVisibleFrame(1, Rect(0, 0, 1000, 800));
  // Ten times as wide as the visible area and starting far to its left, so any clamping would
  // show. With either display absent, both scaling and clamping are skipped.
  const Rect frame(-5000, 3, 10000, 7);
  EXPECT_EQ(FrameMapper::map(frame, nullptr, &display), frame);
  EXPECT_EQ(FrameMapper::map(frame, &display, nullptr), frame);
  EXPECT_EQ(FrameMapper::map(frame, nullptr, nullptr), frame);
}

TEST(FrameMapper, Clamp) {
  // Size is limited before position: a frame 2000 wide at x 100 is cut to 1000 and then fits only
  // at x 0. One that is merely out of place keeps its size, as when (900, 700) with 300 by 200
  // moves to (700, 600), where its far edges meet 1000 and 800.
  const Rect visible(0, 0, 1000, 800);
  struct Case {
    Rect frame;
    Rect expected;
  } cases[] = {
      {Rect(-50, 10, 300, 200), Rect(0, 10, 300, 200)},
      {Rect(900, 700, 300, 200), Rect(700, 600, 300, 200)},
      {Rect(100, 100, 2000, 200), Rect(0, 100, 1000, 200)},
      {Rect(100, 100, 200, 2000), Rect(100, 0, 200, 800)},
      {Rect(-100, -100, 5000, 5000), Rect(0, 0, 1000, 800)},
      {Rect(100, 100, 300, 200), Rect(100, 100, 300, 200)},
      // Read in its standardised form: spans 500...800 across.
      {Rect(800, 100, -300, 200), Rect(500, 100, 300, 200)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FrameMapper::clamp(c.frame, visible), c.expected)
        << c.frame.minX() << "," << c.frame.minY();
  }
  // A visible frame off the origin.
  EXPECT_EQ(FrameMapper::clamp(Rect(0, 0, 300, 200), Rect(1920, 25, 1920, 1055)),
            Rect(1920, 25, 300, 200));
}

// The largest overlap wins and the earlier display takes a tie: at x 750, a frame 500 wide has 250
// points on either side of 1000. Touching edges or corners, and a frame without area, overlap by
// nothing and give no display.
TEST(FrameMapper, DisplayForAFrame) {
  const std::vector<DisplayInfo> displays{withVisibleFrame(1, Rect(0, 0, 1000, 800)),
                                          withVisibleFrame(2, Rect(1000, 0, 1000, 800))};
  struct Case {
    const char* name;
    Rect frame;
    std::optional<std::uint32_t> id;
  } cases[] = {
      {"60 % on the second", Rect(800, 100, 500, 300), 2},
      {"60 % on the first", Rect(700, 100, 500, 300), 1},
      {"split in half", Rect(750, 100, 500, 300), 1},
      {"inside the second", Rect(1100, 100, 100, 100), 2},
      {"outside every display", Rect(3000, 100, 100, 100), std::nullopt},
      {"touching along an edge only", Rect(2000, 100, 100, 100), std::nullopt},
      {"touching at a corner only", Rect(-100, -100, 100, 100), std::nullopt},
      {"a frame of no area inside", Rect(100, 100, 0, 100), std::nullopt},
  };
  for (const auto& c : cases) {
    auto display = FrameMapper::display(c.frame, displays);
    // Ends the test if only one side holds a value, so c.id is dereferenced below only when it is
    // set.
    ASSERT_EQ(display.has_value(), c.id.has_value()) << c.name;
    if (display) {
      EXPECT_EQ(display->id, *c.id) << c.name;
    }
  }
  EXPECT_FALSE(FrameMapper::display(Rect(0, 0, 100, 100), std::vector<DisplayInfo>{}));
}

// The display's whole frame decides, not the part windows may use.
TEST(FrameMapper, DisplayForAFrameReadsTheWholeFrame) {
  DisplayInfo top = withVisibleFrame(1, Rect(0, 0, 1000, 800));
  DisplayInfo below = withVisibleFrame(2, Rect(0, 800, 1000, 800));
  // Leaves the top 100 points outside the visible frame. The tested window spans y 760 to 860, so
  // by visible frames it would overlap the first display alone; the answer 2 can come only from
  // the whole frame.
  below.visibleFrame = Rect(0, 900, 1000, 700);
  // 40 points on the first, 60 on the second's menu-bar band.
  EXPECT_EQ(FrameMapper::display(Rect(0, 760, 100, 100), std::vector{top, below})->id, 2u);
}

}  // namespace
}  // namespace kelvo
