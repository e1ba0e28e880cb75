// Window actions and the snap geometry behind every window placement: the 44 named actions,
// the fractions of a display each placement covers, the frame a placement gives on a display
// with a gap between windows, cycling through alternative sizes when a command repeats,
// stepwise shrinking and growing, carrying a window to another display, finding the display a
// window is on, and the placement an edge drag of the pointer means.
//
// Every rectangle and point is in the global top-left-origin space (y grows downwards, so
// "top" is the smaller y); nothing here converts between screen spaces. A visible frame is a
// display's usable area. Whole points are reached by rounding halves away from zero.
//
// The desktop program reads frames, calls these functions, applies the result and keeps the
// `SnapRecord` of each window's last placement. `WindowAction` raw values are exchanged with
// the MCP tool, the voice commands and the intents: they never change.
//
// Plain values and pure functions, safe from any thread.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "Platform/Geometry.h"

namespace kelvo {

enum class WindowAction {
  leftHalf,
  rightHalf,
  topHalf,
  bottomHalf,
  topLeft,
  topRight,
  bottomLeft,
  bottomRight,
  firstThird,
  centerThird,
  lastThird,
  firstTwoThirds,
  lastTwoThirds,
  maximize,
  almostMaximize,
  maximizeHeight,
  center,
  smaller,
  larger,
  restore,
  nextDisplay,
  previousDisplay,
  centerHalf,
  centerTwoThirds,
  topThird,
  middleThird,
  bottomThird,
  topTwoThirds,
  bottomTwoThirds,
  firstFourth,
  secondFourth,
  thirdFourth,
  lastFourth,
  topFourth,
  upperMiddleFourth,
  lowerMiddleFourth,
  bottomFourth,
  topLeftSixth,
  topCenterSixth,
  topRightSixth,
  bottomLeftSixth,
  bottomCenterSixth,
  bottomRightSixth,
  toggleFullScreen,
};

// The raw value: the case name ("leftHalf").
std::string_view toString(WindowAction action);
// The action of a raw value, compared exactly; nothing for any other text.
std::optional<WindowAction> windowActionFromString(std::string_view raw);

namespace WindowActionInfo {
// All 44 actions, in declaration order.
std::span<const WindowAction> allCases();
// The menu text ("Left Half", "Make Smaller", "Full Screen").
std::string_view title(WindowAction action);
// Search words of the action's keyword group, in order.
std::span<const std::string_view> keywords(WindowAction action);
// Whether the action puts the window at a fixed place of the display.
bool isPlacement(WindowAction action);
}  // namespace WindowActionInfo

// A rectangle in fractions of a visible frame: 0 is its left or top edge, 1 its right or
// bottom edge.
struct UnitRect {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  bool operator==(const UnitRect&) const = default;
};

// What the last placement of one window did.
struct SnapRecord {
  WindowAction action = WindowAction::leftHalf;
  int variant = 0;
  geometry::Rect frame;
  bool operator==(const SnapRecord& other) const = default;
};

struct SnapResult {
  geometry::Rect frame;
  int variant = 0;
  bool operator==(const SnapResult& other) const = default;
};

// The user's snapping settings; their defaults belong to the desktop program.
struct WindowLayout {
  // Points between a window and the visible frame's edges, and between neighbouring
  // placements; never negative.
  double gap = 0;
  // Whether repeating a placement steps through its variants.
  bool cycles = true;
  // Fraction of the visible width and height `almostMaximize` covers.
  double almostMaximizeFraction = 1;
  // Points by which `smaller` and `larger` change width and height.
  double sizeStep = 0;
  // The smallest size `smaller` and `larger` produce.
  geometry::Size minimumSize;
  // Points by which a window frame may differ from a computed one and still count as it.
  double tolerance = 0;

  // A negative or NaN gap is stored as 0.
  WindowLayout(double gap, bool cycles, double almostMaximizeFraction, double sizeStep,
               geometry::Size minimumSize, double tolerance);

  // The placements of an action in cycle order (empty for actions without any). `portrait`
  // is (width < height) of the visible frame.
  static std::vector<UnitRect> variants(WindowAction action, bool portrait);

  // The frame of a unit rectangle on a visible frame, gaps applied; never under 1 point.
  geometry::Rect rect(const UnitRect& unit, const geometry::Rect& visible) const;
  // The frame of one variant (index clamped into range); `almostMaximize` gives its frame;
  // nothing for the other actions without variants.
  std::optional<geometry::Rect> placement(WindowAction action, int variant,
                                          const geometry::Rect& visible) const;
  // Where the window goes for `action`; nothing for `restore`, `nextDisplay`,
  // `previousDisplay` and `toggleFullScreen`, which the desktop program carries out.
  std::optional<SnapResult> target(WindowAction action, const geometry::Rect& window,
                                   const geometry::Rect& screen,
                                   const std::optional<SnapRecord>& previous) const;
  // The window grown (positive delta) or shrunk, within the minimum size and the visible
  // frame; an edge that touches the display stays there.
  geometry::Rect resized(const geometry::Rect& window, double delta,
                         const geometry::Rect& visible) const;

  // The window carried from one visible frame to another, keeping its size (shrunk to fit)
  // and its relative place in the free space.
  static geometry::Rect move(const geometry::Rect& window, const geometry::Rect& from,
                             const geometry::Rect& to);
  // The display the window overlaps most (the earlier on ties), or else the one nearest its
  // centre; nothing without displays.
  static std::optional<int> screenIndex(const geometry::Rect& window,
                                        std::span<const geometry::Rect> screens);
  // The display after (or before) `index` ordered left to right, then top to bottom,
  // wrapping; nothing for an index out of range or fewer than two displays.
  static std::optional<int> adjacentScreen(int index, std::span<const geometry::Rect> screens,
                                           bool forward);
  // Each edge of `a` within `tolerance` (inclusive) of the same edge of `b`.
  static bool isClose(const geometry::Rect& a, const geometry::Rect& b, double tolerance);
  // The placement an edge drag means with the pointer at `point`: `margin` is how near an
  // edge counts, `corner` how far from a corner the corner placements reach.
  static std::optional<WindowAction> snapArea(geometry::Point point, const geometry::Rect& screen,
                                              double margin, double corner);

  bool operator==(const WindowLayout&) const = default;
};

}  // namespace kelvo
