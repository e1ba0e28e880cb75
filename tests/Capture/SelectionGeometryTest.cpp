/*
 * Covers the arithmetic behind selecting a screen area and drawing on it: building a rectangle
 * from a drag, finding and dragging its handles, moving it, converting it to pixels, and placing
 * annotations. The functions are called with plain values and keep no state between calls in these
 * tests. The y axis points down, so a top edge has the smaller y. Most checks are tables that
 * print the actual rectangle on failure.
 */
#include "Capture/SelectionGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace kelvo {
namespace {

using geometry::Point;
using geometry::Rect;
using geometry::Size;

const Rect kScreen(0, 0, 1000, 800);

TEST(SelectionGeometry, DragRectangle) {
  // The first drag moves -60 across and 30 down. As a square both sides take the longer distance,
  // 60, and each axis keeps its direction. From the centre the start point is the middle, so both
  // distances double to 120 by 60.
  struct Case {
    Point from, to;
    bool square, fromCenter;
    Rect expected;
  } cases[] = {
      {{100, 100}, {40, 130}, false, false, {40, 100, 60, 30}},
      {{100, 100}, {40, 130}, true, false, {40, 100, 60, 60}},
      {{100, 100}, {40, 130}, false, true, {40, 70, 120, 60}},
      {{100, 100}, {100, 130}, true, false, {100, 100, 30, 30}},    // zero dx counts as positive
      {{990, 790}, {1100, 900}, false, false, {990, 790, 10, 10}},  // cut to the bounds
      {{1100, 100}, {1200, 200}, false, false, {0, 0, 0, 0}},       // wholly outside
  };
  for (const auto& c : cases) {
    const Rect r = SelectionGeometry::rect(c.from, c.to, kScreen, c.square, c.fromCenter);
    EXPECT_EQ(r, c.expected) << r.origin.x << "," << r.origin.y << " " << r.size.width << "x"
                             << r.size.height;
    // Even a drag wholly outside the bounds gives an empty rectangle at the origin, not the null
    // rectangle, so callers must test for emptiness and not for null.
    EXPECT_FALSE(r.isNull());
  }
}

TEST(SelectionGeometry, HandlesAndHitTesting) {
  const Rect r(10, 20, 100, 50);
  EXPECT_EQ(SelectionGeometry::point(SelectionHandle::top, r), (Point{60, 20}));
  EXPECT_EQ(SelectionGeometry::point(SelectionHandle::bottomLeft, r), (Point{10, 70}));
  EXPECT_EQ(SelectionGeometry::point(SelectionHandle::left, r), (Point{10, 45}));
  EXPECT_EQ(allSelectionHandles().size(), 8u);

  const Rect small(0, 0, 30, 30);
  // The point lies exactly on the middle of the top edge, yet a selection of 30 by 30 offers
  // corners only. At 100 by 100 the same kind of point hits.
  EXPECT_EQ(SelectionGeometry::hitHandle({15, 0}, small, 8), std::nullopt);  // no edge handles
  EXPECT_EQ(SelectionGeometry::hitHandle({2, 2}, small, 8), SelectionHandle::topLeft);
  const Rect big(0, 0, 100, 100);
  EXPECT_EQ(SelectionGeometry::hitHandle({50, 0}, big, 8), SelectionHandle::top);
  // Within reach of two corners: the earlier candidate wins.
  EXPECT_EQ(SelectionGeometry::hitHandle({5, 5}, Rect(0, 0, 10, 10), 8), SelectionHandle::topLeft);
  EXPECT_EQ(SelectionGeometry::hitHandle({50, 50}, big, 8), std::nullopt);
  // A negative reach hits nothing, even exactly on a corner.
  EXPECT_EQ(SelectionGeometry::hitHandle({0, 0}, big, -1), std::nullopt);
}

TEST(SelectionGeometry, ResizeFlipsAndKeepsMinimum) {
  const Rect sel(100, 100, 200, 100);
  // The edge or corner opposite the handle is the anchor, and an edge handle ignores the other
  // pointer coordinate. Dragging the right edge to 50 passes the anchor at 100, so the result
  // spans 50 to 100. A size below 10 grows away from the anchor on the pointer's side, unless that
  // would leave the bounds: from 995 it would reach 1005, so it turns left and spans 985 to 995.
  struct Case {
    const char* name;
    Rect selection;
    SelectionHandle handle;
    Point pointer;
    Rect expected;
  } cases[] = {
      {"right past left edge flips", sel, SelectionHandle::right, {50, 0}, {50, 100, 50, 100}},
      {"top moves only min y", sel, SelectionHandle::top, {0, 50}, {100, 50, 200, 150}},
      {"pointer clamped into bounds",
       sel,
       SelectionHandle::bottomRight,
       {5000, 5000},
       {100, 100, 900, 700}},
      {"minimum width from anchor",
       sel,
       SelectionHandle::bottomRight,
       {103, 150},
       {100, 100, 10, 50}},
      {"minimum near right edge goes left",
       Rect(995, 100, 5, 100),
       SelectionHandle::bottomRight,
       {997, 150},
       {985, 100, 10, 50}},
      {"minimum height", sel, SelectionHandle::bottom, {0, 102}, {100, 100, 200, 10}},
      {"left handle minimum to the left of anchor",
       sel,
       SelectionHandle::left,
       {298, 0},
       {290, 100, 10, 100}},
  };
  for (const auto& c : cases) {
    const Rect r = SelectionGeometry::resize(c.selection, c.handle, c.pointer, kScreen, 10);
    EXPECT_EQ(r, c.expected) << c.name << ": " << r.origin.x << "," << r.origin.y << " "
                             << r.size.width << "x" << r.size.height;
  }
}

TEST(SelectionGeometry, MoveStaysInside) {
  // The move alone would put x at 1000; it stops at 1000 - 200 = 800 and the size is kept.
  EXPECT_EQ(SelectionGeometry::move(Rect(700, 10, 200, 50), Size{300, 0}, kScreen),
            Rect(800, 10, 200, 50));
  EXPECT_EQ(SelectionGeometry::move(Rect(10, 10, 20, 20), Size{-50, -50}, kScreen),
            Rect(0, 0, 20, 20));
  // Larger than the bounds: aligned with the max edges.
  EXPECT_EQ(SelectionGeometry::move(Rect(0, 0, 1200, 900), Size{0, 0}, kScreen),
            Rect(-200, -100, 1200, 900));
}

TEST(SelectionGeometry, PixelsBadgeAndWindows) {
  EXPECT_EQ(SelectionGeometry::pixelRect(Rect(0.5, 0.5, 10, 10), 2), Rect(1, 1, 20, 20));
  // Edges round outward so that partly covered pixels are included: 0.3 goes down to 0 and 10.4 up
  // to 11.
  EXPECT_EQ(SelectionGeometry::pixelRect(Rect(0.3, 0.3, 10.1, 10.1), 1), Rect(0, 0, 11, 11));
  // At scale 2 the sides are 1439.5 and 900.5 pixels, and both go up.
  EXPECT_EQ(SelectionGeometry::badge(Rect(0, 0, 719.75, 450.25), 2), "1440 \u00D7 901");
  EXPECT_EQ(SelectionGeometry::badge(Rect(0, 0, 1, 1), std::numeric_limits<double>::infinity()),
            "0 \u00D7 0");

  const std::vector<Rect> frames = {Rect(0, 0, 100, 100), Rect(50, 50, 100, 100)};
  // The point lies in both frames and the first in the list wins, so the order of the frames
  // matters.
  EXPECT_EQ(SelectionGeometry::windowIndex({60, 60}, frames), 0u);
  EXPECT_EQ(SelectionGeometry::windowIndex({100, 100}, frames), 1u);  // max edge of the first
  EXPECT_EQ(SelectionGeometry::windowIndex({200, 200}, frames), std::nullopt);
}

TEST(AnnotationGeometry, ArrowNormalisedCropAndNumbers) {
  // The angle is measured on each side of the shaft, not across the whole head. At a quarter turn
  // both wings stand straight out from the tip, 4 up and 4 down; a head spanning a quarter turn in
  // all would put them behind the tip.
  const auto [a, b] = AnnotationGeometry::arrowHead({0, 0}, {10, 0}, 4, std::numbers::pi / 2);
  EXPECT_NEAR(a.x, 10, 1e-9);
  EXPECT_NEAR(a.y, -4, 1e-9);
  EXPECT_NEAR(b.x, 10, 1e-9);
  EXPECT_NEAR(b.y, 4, 1e-9);

  // Points are first clamped to the range 0 to 1, giving (1, 0.2) and (0.5, 0), and then ordered
  // into a rectangle.
  EXPECT_EQ(AnnotationGeometry::normalized({1.5, 0.2}, {0.5, -1}), Rect(0.5, 0, 0.5, 0.2));

  // A crop of an image with pixels keeps at least one: 0.99 of 100 starts at 99 and is cut to a
  // width of 1, and a size of zero also becomes 1. A NaN position counts as 0 and a NaN size ends
  // as that minimum of 1.
  struct Crop {
    Rect r;
    long w, h;
    Rect expected;
  } crops[] = {
      {{0.99, 0.99, 0.5, 0.5}, 100, 100, {99, 99, 1, 1}},
      {{0.2, 0.2, 0, 0}, 100, 100, {20, 20, 1, 1}},
      {{0.25, 0.5, 0.5, 0.25}, 200, 100, {50, 50, 100, 25}},
      {{-1, -1, 5, 5}, 10, 10, {0, 0, 10, 10}},
      {{0.5, 0.5, 0.5, 0.5}, 0, 100, {0, 0, 0, 0}},  // no pixels: nothing to crop
      {{NAN, 0.5, 0.5, NAN}, 10, 10, {0, 5, 5, 1}},
  };
  for (const auto& c : crops) {
    const Rect r = AnnotationGeometry::cropPixels(c.r, c.w, c.h);
    EXPECT_EQ(r, c.expected) << r.origin.x << "," << r.origin.y << " " << r.size.width << "x"
                             << r.size.height;
  }
  // The old numbers don't matter beyond their count: each is replaced by its place in the list,
  // starting at 1, which closes gaps.
  EXPECT_EQ(AnnotationGeometry::renumber({3, 5, 9}), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(AnnotationGeometry::renumber({}).empty());
}

}  // namespace
}  // namespace kelvo
