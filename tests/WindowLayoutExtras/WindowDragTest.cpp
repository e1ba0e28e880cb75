/*
 * Checks the geometry and the decisions behind dragging windows: which display lies beyond an
 * edge, whether an edge is shared, how fast the pointer moves, whether system tiling is active,
 * and how a frame is moved or resized. Points and rectangles share one plane in which y grows
 * downwards, so a display below starts at a larger y. The functions under test take their whole
 * input as arguments; only PointerSpeed keeps state, its recent samples, which add() and reset()
 * change and speed() reads.
 */
#include "WindowLayoutExtras/WindowDrag.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

using geometry::Point;
using geometry::Rect;
using D = ScreenDirection;

// A candidate may overlap the screen by up to 2 points and must share a stretch of the edge, so a
// mere corner gives none. The nearest comes first, then the longer shared stretch (600 beats 300),
// then the lower index. In the "nearer wins" case the right edges lie at -2000 and 0, so index 2
// is chosen.
TEST(DisplayNeighbours, NeighbourInADirection) {
  const Rect main(0, 0, 1440, 900);
  struct Case {
    const char* label;
    std::vector<Rect> screens;
    int index;
    D direction;
    // An index into `screens`; empty means there is no neighbour.
    std::optional<int> expected;
  } cases[] = {
      {"right of the first", {main, {1440, -200, 1920, 1080}}, 0, D::right, 1},
      {"left of the second", {main, {1440, -200, 1920, 1080}}, 1, D::left, 0},
      {"overlapping by 2 points", {main, {1438, 0, 1000, 900}}, 0, D::right, 1},
      {"overlapping by 3 points", {main, {1437, 0, 1000, 900}}, 0, D::right, std::nullopt},
      {"touching only at a corner", {main, {1440, 900, 1000, 900}}, 0, D::right, std::nullopt},
      {"corner, downwards", {main, {1440, 900, 1000, 900}}, 0, D::down, std::nullopt},
      {"below", {main, {200, 900, 800, 600}}, 0, D::down, 1},
      {"above", {main, {200, -600, 800, 600}}, 0, D::up, 1},
      {"nearer wins", {main, {-3000, 0, 1000, 900}, {-1000, 0, 1000, 900}}, 0, D::left, 2},
      {"longer edge wins at equal distance",
       {main, {-1000, 0, 1000, 300}, {-1000, 300, 1000, 600}},
       0,
       D::left,
       2},
      {"equal stretches: the earlier",
       {main, {-1000, 0, 1000, 450}, {-1000, 450, 1000, 450}},
       0,
       D::left,
       1},
      {"index out of range", {main}, 1, D::left, std::nullopt},
      {"negative index", {main}, -1, D::left, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WindowLayoutExtras::neighbour(c.index, c.screens, c.direction), c.expected)
        << c.label;
  }
}

// A window leaving by one edge arrives in the half of the next display that adjoins it: going left
// out of the left half, it enters the right half. The first third has no such counterpart.
TEST(DisplayNeighbours, CrossingOfHalves) {
  EXPECT_EQ(WindowLayoutExtras::crossing(WindowAction::leftHalf),
            (Crossing{D::left, WindowAction::rightHalf}));
  EXPECT_EQ(WindowLayoutExtras::crossing(WindowAction::bottomHalf),
            (Crossing{D::down, WindowAction::topHalf}));
  EXPECT_FALSE(WindowLayoutExtras::crossing(WindowAction::firstThird));
}

// Three distances matter. The point must be near the edge: x 1 passes with a limit of 5, x 10 does
// not. The other display may lie up to 2 points off: one ending at -1002 + 1000 = -2 counts, one
// ending at -3 does not. Along the edge there is 1 point of slack: a neighbour from x 400 to 1200
// covers 1201 but not 1202.
TEST(DisplayNeighbours, SharedEdge) {
  const Rect screen(0, 0, 1440, 900);
  struct Case {
    const char* label;
    Point p;
    Rect other;
    bool expected;
  } cases[] = {
      {"left neighbour beside", {1, 300}, {-1000, 0, 1000, 900}, true},
      {"left neighbour starts 1 point lower", {1, 300}, {-1000, 301, 1000, 900}, true},
      {"left neighbour starts 2 points lower", {1, 300}, {-1000, 302, 1000, 900}, false},
      {"left neighbour 3 points away", {1, 300}, {-1003, 0, 1000, 900}, false},
      {"left neighbour 2 points away", {1, 300}, {-1002, 0, 1000, 900}, true},
      {"away from the edge", {10, 300}, {-1000, 0, 1000, 900}, false},
      {"right", {1439, 10}, {1440, 0, 800, 600}, true},
      {"top", {500, 0}, {0, -900, 1440, 900}, true},
      {"bottom", {500, 899}, {400, 900, 800, 600}, true},
      {"bottom, beside the neighbour's end", {1201, 899}, {400, 900, 800, 600}, true},
      {"bottom, past it", {1202, 899}, {400, 900, 800, 600}, false},
      {"only itself", {1, 300}, screen, false},
  };
  for (const auto& c : cases) {
    // The screen stays in the list beside the other display, so it must not count as its own
    // neighbour.
    const std::vector<Rect> screens = {screen, c.other};
    EXPECT_EQ(WindowLayoutExtras::isSharedEdge(c.p, screen, screens, 5), c.expected) << c.label;
  }
}

TEST(PointerSpeed, Speeds) {
  PointerSpeed empty;
  EXPECT_EQ(empty.speed(0), 0);
  EXPECT_EQ(PointerSpeed::seamLimit, 400);

  PointerSpeed one;
  // One sample gives no distance to measure, so the speed is 0.
  one.add({0, 0}, 1);
  EXPECT_EQ(one.speed(1), 0);

  PointerSpeed two;
  two.add({0, 0}, 1);
  // A 3-4-5 step in 0.01 s is 500 points per second; 0.11 s after the last sample the pointer
  // counts as still.
  two.add({3, 4}, 1.01);
  EXPECT_NEAR(two.speed(1.01), 5 / 0.01, 1e-6);
  EXPECT_EQ(two.speed(1.01 + 0.11), 0);  // still

  PointerSpeed steady;
  for (int i = 0; i <= 10; ++i) steady.add({i * 10.0, 0}, i * 0.01);
  // Over the last 0.05 s: 50 points.
  EXPECT_NEAR(steady.speed(0.1), 1000, 1e-6);

  PointerSpeed sameTime;
  // Equal times would mean dividing by zero, so the result is 0.
  sameTime.add({0, 0}, 1);
  sameTime.add({5, 0}, 1);
  EXPECT_EQ(sameTime.speed(1), 0);

  PointerSpeed burst;
  // The 40 samples span 39 x 0.004 = 0.156 s, inside the 0.2 s limit, so it is the cap of 32 that
  // drops eight of them.
  for (int i = 0; i < 40; ++i) burst.add({static_cast<double>(i), 0}, i * 0.004);
  EXPECT_EQ(burst.sampleCount(), 32u);
  burst.add({0, 0}, 10);  // everything older than 0.2 s goes
  EXPECT_EQ(burst.sampleCount(), 1u);
  burst.reset();
  EXPECT_EQ(burst.sampleCount(), 0u);
  EXPECT_EQ(burst.speed(10), 0);
}

// `spans` turns the result off whatever the other two say. Otherwise an unset option reads as on,
// and one of the two being on is enough: false with unset gives true, false with false gives
// false.
TEST(SystemTiling, Active) {
  struct Case {
    std::optional<bool> edge, top;
    bool spans, expected;
  } cases[] = {
      {false, std::nullopt, false, true},
      {false, false, false, false},
      {true, false, false, true},
      {false, true, false, true},
      {std::nullopt, std::nullopt, false, true},
      {true, true, true, false},
      {std::nullopt, std::nullopt, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SystemTiling::active(c.edge, c.top, c.spans), c.expected);
  }
}

// The window is split in thirds both ways. A point in an outer third gives -1 or 1 on that axis.
// In the middle third of both, the nearest edge decides: (150, 190) is 110 from the bottom and 150
// from the left, so it takes the bottom. At (180, 180) right and bottom are equally near, and
// right wins.
TEST(WindowDrag, HandleMoveAndResize) {
  const Rect w(0, 0, 300, 300);
  struct Case {
    Point p;
    DragHandle expected;
  } cases[] = {
      {{10, 10}, {-1, -1}},  {{150, 10}, {0, -1}},   {{100, 10}, {0, -1}},  // fx exactly 1/3
      {{150, 150}, {-1, 0}}, {{120, 120}, {-1, 0}},  // left wins the tie with top
      {{180, 180}, {1, 0}},  {{150, 190}, {0, 1}},   {{290, 150}, {1, 0}},
      {{10, 290}, {-1, 1}},  {{290, 150.5}, {1, 0}}, {{150, 290}, {0, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WindowDrag::handle(c.p, w), c.expected) << c.p.x << "," << c.p.y;
  }
  // A zero width or height leaves no fraction to compute, so both cases fall back to the
  // bottom-right corner.
  EXPECT_EQ(WindowDrag::handle({0, 0}, Rect(0, 0, 0, 300)), (DragHandle{1, 1}));
  EXPECT_EQ(WindowDrag::handle({0, 0}, Rect(0, 0, 300, 0)), (DragHandle{1, 1}));

  auto same = [](const Rect& a, const Rect& b) {
    EXPECT_EQ(a.origin, b.origin);
    EXPECT_EQ(a.size, b.size);
  };
  // The moved frame grows outwards to whole points: x runs from 10.4 to 110.4 and becomes 10 to
  // 111, so the width is 101. A whole-number move keeps the size.
  same(WindowDrag::moved(Rect(10, 10, 100, 100), 0.4, -0.6), Rect(10, 9, 101, 101));
  same(WindowDrag::moved(Rect(10, 10, 100, 100), 5, 5), Rect(15, 15, 100, 100));

  // An axis with handle 0 ignores its delta, as the 999 shows. When the minimum stops the left or
  // top edge, the opposite edge stays: right edge 500 minus width 120 gives x 380. Origin and size
  // are rounded separately, so a delta of 0.5 turns x 100.5 into 101 and width 399.5 into 400.
  const Rect frame(100, 100, 400, 300);
  const geometry::Size minimum = WindowDrag::minimumSize;
  struct Resize {
    const char* label;
    DragHandle handle;
    double dx, dy;
    Rect expected;
  } resizes[] = {
      {"right edge out", {1, 0}, 50, 999, {100, 100, 450, 300}},
      {"left edge in", {-1, 0}, 30, 0, {130, 100, 370, 300}},
      {"left edge past the minimum", {-1, 0}, 390, 0, {380, 100, 120, 300}},
      {"bottom-right corner", {1, 1}, -10.5, 20.5, {100, 100, 390, 321}},
      {"top-left corner up", {-1, -1}, -20, -40, {80, 60, 420, 340}},
      {"top past the minimum", {0, -1}, 0, 500, {100, 320, 400, 80}},
      {"half points round away", {-1, 0}, 0.5, 0, {101, 100, 400, 300}},
  };
  for (const auto& c : resizes) {
    // `same` prints no label, so the trace names the failing case.
    SCOPED_TRACE(c.label);
    same(WindowDrag::resized(frame, c.handle, c.dx, c.dy, minimum), c.expected);
  }
}

}  // namespace
}  // namespace kelvo
