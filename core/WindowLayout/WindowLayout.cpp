/*
 * Works out the frame a snap action gives a window, in coordinates whose y grows downwards.
 * variants() describes an action as fractions of the screen, rect() turns one of these into a
 * frame with gaps, and target() chooses among them, moving to the next when an action is repeated.
 * Actions that depend on the window's present size or place are computed in target() itself.
 * Nothing is remembered between calls: the last snap comes in as an argument. The table lookup,
 * the fourths and the sixths all rely on the order of the enumeration.
 */
#include "WindowLayout/WindowLayout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

namespace kelvo {

using geometry::Point;
using geometry::Rect;
using geometry::roundHalfAwayFromZero;

namespace {

using Keywords = std::span<const std::string_view>;

constexpr std::array<std::string_view, 4> kHalf = {"half", "snap", "split", "tile"};
constexpr std::array<std::string_view, 4> kQuarter = {"quarter", "corner", "snap", "tile"};
constexpr std::array<std::string_view, 3> kThird = {"third", "snap", "tile"};
constexpr std::array<std::string_view, 4> kTwoThirds = {"two thirds", "2/3", "snap", "tile"};
constexpr std::array<std::string_view, 4> kMaximize = {"fill", "full", "zoom", "big"};
constexpr std::array<std::string_view, 1> kCenter = {"middle"};
constexpr std::array<std::string_view, 2> kSmaller = {"shrink", "resize"};
constexpr std::array<std::string_view, 3> kLarger = {"grow", "resize", "bigger"};
constexpr std::array<std::string_view, 3> kRestore = {"undo", "unsnap", "original"};
constexpr std::array<std::string_view, 3> kDisplay = {"monitor", "screen", "move"};
constexpr std::array<std::string_view, 4> kCenterMiddle = {"middle", "center", "snap", "tile"};
constexpr std::array<std::string_view, 5> kVerticalRow = {"third", "vertical", "row", "snap",
                                                          "tile"};
constexpr std::array<std::string_view, 5> kFourthColumn = {"fourth", "quarter", "column", "snap",
                                                           "tile"};
constexpr std::array<std::string_view, 5> kFourthRow = {"fourth", "quarter", "row", "snap", "tile"};
constexpr std::array<std::string_view, 4> kSixth = {"sixth", "grid", "snap", "tile"};
constexpr std::array<std::string_view, 4> kFullScreen = {"full screen", "fullscreen", "space",
                                                         "green button"};

struct ActionInfo {
  WindowAction action;
  std::string_view raw;
  std::string_view title;
  Keywords keywords;
};

using A = WindowAction;

// info() indexes this table by the enumerator's value, so the rows must stand in the order of the
// enumeration with none left out. The size must match too: a row too many does not compile, but a
// missing one leaves an empty entry at the end.
constexpr std::array<ActionInfo, 44> kActions = {{
    {A::leftHalf, "leftHalf", "Left Half", kHalf},
    {A::rightHalf, "rightHalf", "Right Half", kHalf},
    {A::topHalf, "topHalf", "Top Half", kHalf},
    {A::bottomHalf, "bottomHalf", "Bottom Half", kHalf},
    {A::topLeft, "topLeft", "Top Left", kQuarter},
    {A::topRight, "topRight", "Top Right", kQuarter},
    {A::bottomLeft, "bottomLeft", "Bottom Left", kQuarter},
    {A::bottomRight, "bottomRight", "Bottom Right", kQuarter},
    {A::firstThird, "firstThird", "First Third", kThird},
    {A::centerThird, "centerThird", "Center Third", kThird},
    {A::lastThird, "lastThird", "Last Third", kThird},
    {A::firstTwoThirds, "firstTwoThirds", "First Two Thirds", kTwoThirds},
    {A::lastTwoThirds, "lastTwoThirds", "Last Two Thirds", kTwoThirds},
    {A::maximize, "maximize", "Maximize", kMaximize},
    {A::almostMaximize, "almostMaximize", "Almost Maximize", kMaximize},
    {A::maximizeHeight, "maximizeHeight", "Maximize Height", kMaximize},
    {A::center, "center", "Center", kCenter},
    {A::smaller, "smaller", "Make Smaller", kSmaller},
    {A::larger, "larger", "Make Larger", kLarger},
    {A::restore, "restore", "Restore", kRestore},
    {A::nextDisplay, "nextDisplay", "Next Display", kDisplay},
    {A::previousDisplay, "previousDisplay", "Previous Display", kDisplay},
    {A::centerHalf, "centerHalf", "Center Half", kCenterMiddle},
    {A::centerTwoThirds, "centerTwoThirds", "Center Two Thirds", kCenterMiddle},
    {A::topThird, "topThird", "Top Third", kVerticalRow},
    {A::middleThird, "middleThird", "Middle Third", kVerticalRow},
    {A::bottomThird, "bottomThird", "Bottom Third", kVerticalRow},
    {A::topTwoThirds, "topTwoThirds", "Top Two Thirds", kVerticalRow},
    {A::bottomTwoThirds, "bottomTwoThirds", "Bottom Two Thirds", kVerticalRow},
    {A::firstFourth, "firstFourth", "First Fourth", kFourthColumn},
    {A::secondFourth, "secondFourth", "Second Fourth", kFourthColumn},
    {A::thirdFourth, "thirdFourth", "Third Fourth", kFourthColumn},
    {A::lastFourth, "lastFourth", "Last Fourth", kFourthColumn},
    {A::topFourth, "topFourth", "Top Fourth", kFourthRow},
    {A::upperMiddleFourth, "upperMiddleFourth", "Upper Middle Fourth", kFourthRow},
    {A::lowerMiddleFourth, "lowerMiddleFourth", "Lower Middle Fourth", kFourthRow},
    {A::bottomFourth, "bottomFourth", "Bottom Fourth", kFourthRow},
    {A::topLeftSixth, "topLeftSixth", "Top Left Sixth", kSixth},
    {A::topCenterSixth, "topCenterSixth", "Top Center Sixth", kSixth},
    {A::topRightSixth, "topRightSixth", "Top Right Sixth", kSixth},
    {A::bottomLeftSixth, "bottomLeftSixth", "Bottom Left Sixth", kSixth},
    {A::bottomCenterSixth, "bottomCenterSixth", "Bottom Center Sixth", kSixth},
    {A::bottomRightSixth, "bottomRightSixth", "Bottom Right Sixth", kSixth},
    {A::toggleFullScreen, "toggleFullScreen", "Full Screen", kFullScreen},
}};

constexpr std::array<WindowAction, 44> kAllCases = [] {
  std::array<WindowAction, 44> all{};
  for (std::size_t i = 0; i < kActions.size(); ++i) all[i] = kActions[i].action;
  return all;
}();

const ActionInfo& info(WindowAction action) {
  auto index = static_cast<std::size_t>(action);
  // An out-of-range enumerator (a cast from outside) is read as the first case rather than
  // indexing past the table.
  return kActions[index < kActions.size() ? index : 0];
}

// Fractions are the doubles nearest each ratio, as the frames computed from them must agree
// exactly with frames computed elsewhere from the same ratios.
constexpr double kThirdF = 1.0 / 3;
constexpr double kTwoThirdsF = 2.0 / 3;
// The far-edge variants start at 1 − 2/3 and 1 − 1/3, which differ from 1/3 and 2/3 in the
// last bit.
constexpr double kOneMinusTwoThirds = 1 - kTwoThirdsF;
constexpr double kOneMinusThird = 1 - kThirdF;

// A side on the screen's border keeps the whole gap, an inner side half of it, as its neighbour
// adds the other half. With a gap of 10, the left half ends 5 before the middle and the right half
// starts 5 after it. The bounds lie slightly inside 0 and 1 so that a rounding error does not turn
// a border into an inner side.
double inset(double fraction, double gap) {
  return (fraction <= 0.0001 || fraction >= 0.9999) ? gap : gap / 2;
}

}  // namespace

std::string_view toString(WindowAction action) {
  return info(action).raw;
}

// An exact, case-sensitive match that reverses toString(); an unknown text gives nothing.
std::optional<WindowAction> windowActionFromString(std::string_view raw) {
  for (const auto& entry : kActions) {
    if (entry.raw == raw) return entry.action;
  }
  return std::nullopt;
}

namespace WindowActionInfo {
std::span<const WindowAction> allCases() {
  return kAllCases;
}
std::string_view title(WindowAction action) {
  return info(action).title;
}
std::span<const std::string_view> keywords(WindowAction action) {
  return info(action).keywords;
}
// True for the actions that placement() can answer from the screen alone. An action that needs
// more than that must be listed here, as the default counts it as a placement.
bool isPlacement(WindowAction action) {
  switch (action) {
    case A::maximizeHeight:
    case A::center:
    case A::smaller:
    case A::larger:
    case A::restore:
    case A::nextDisplay:
    case A::previousDisplay:
    case A::toggleFullScreen:
      return false;
    default:
      return true;
  }
}
}  // namespace WindowActionInfo

// A negative or NaN gap becomes 0, so inset() never pushes neighbouring frames over each other.
// The other values are kept as given.
WindowLayout::WindowLayout(double gap, bool cycles, double almostMaximizeFraction, double sizeStep,
                           geometry::Size minimumSize, double tolerance)
    : gap(gap > 0 ? gap : 0),
      cycles(cycles),
      almostMaximizeFraction(almostMaximizeFraction),
      sizeStep(sizeStep),
      minimumSize(minimumSize),
      tolerance(tolerance) {}

// Each rectangle holds edges in the order x0, y0, x1, y1, not a size. The list is also the order
// of repeated presses, with the default first: the left half goes through 1/2, 2/3 and 1/3 of the
// width. An empty list means the action is not described by fractions.
std::vector<UnitRect> WindowLayout::variants(WindowAction action, bool portrait) {
  const double t = kThirdF;
  const double tt = kTwoThirdsF;
  switch (action) {
    case A::leftHalf:
      return {{0, 0, 0.5, 1}, {0, 0, tt, 1}, {0, 0, t, 1}};
    case A::rightHalf:
      return {{0.5, 0, 1, 1}, {kOneMinusTwoThirds, 0, 1, 1}, {kOneMinusThird, 0, 1, 1}};
    case A::topHalf:
      return {{0, 0, 1, 0.5}, {0, 0, 1, tt}, {0, 0, 1, t}};
    case A::bottomHalf:
      return {{0, 0.5, 1, 1}, {0, kOneMinusTwoThirds, 1, 1}, {0, kOneMinusThird, 1, 1}};
    case A::topLeft:
      return {{0, 0, 0.5, 0.5}, {0, 0, tt, 0.5}, {0, 0, t, 0.5}};
    case A::topRight:
      return {{0.5, 0, 1, 0.5}, {kOneMinusTwoThirds, 0, 1, 0.5}, {kOneMinusThird, 0, 1, 0.5}};
    case A::bottomLeft:
      return {{0, 0.5, 0.5, 1}, {0, 0.5, tt, 1}, {0, 0.5, t, 1}};
    case A::bottomRight:
      return {{0.5, 0.5, 1, 1}, {kOneMinusTwoThirds, 0.5, 1, 1}, {kOneMinusThird, 0.5, 1, 1}};
    case A::firstThird:
      // On a tall screen the thirds are stacked from top to bottom, otherwise they run from left
      // to right. Repeats walk on through the neighbouring thirds.
      if (portrait) return {{0, 0, 1, t}, {0, t, 1, tt}, {0, tt, 1, 1}};
      return {{0, 0, t, 1}, {t, 0, tt, 1}, {tt, 0, 1, 1}};
    case A::centerThird:
      if (portrait) return {{0, t, 1, tt}};
      return {{t, 0, tt, 1}};
    case A::lastThird:
      if (portrait) return {{0, tt, 1, 1}, {0, t, 1, tt}, {0, 0, 1, t}};
      return {{tt, 0, 1, 1}, {t, 0, tt, 1}, {0, 0, t, 1}};
    case A::firstTwoThirds:
      if (portrait) return {{0, 0, 1, tt}, {0, t, 1, 1}};
      return {{0, 0, tt, 1}, {t, 0, 1, 1}};
    case A::lastTwoThirds:
      if (portrait) return {{0, t, 1, 1}, {0, 0, 1, tt}};
      return {{t, 0, 1, 1}, {0, 0, tt, 1}};
    case A::maximize:
      return {{0, 0, 1, 1}};
    case A::centerHalf:
      return {{0.25, 0, 0.75, 1}};
    case A::centerTwoThirds:
      return {{1.0 / 6, 0, 5.0 / 6, 1}};
    case A::topThird:
      return {{0, 0, 1, t}};
    case A::middleThird:
      return {{0, t, 1, tt}};
    case A::bottomThird:
      return {{0, tt, 1, 1}};
    case A::topTwoThirds:
      return {{0, 0, 1, tt}};
    case A::bottomTwoThirds:
      return {{0, t, 1, 1}};
    case A::firstFourth:
    case A::secondFourth:
    case A::thirdFourth:
    case A::lastFourth: {
      // The four enumerators must follow one another. The third gives i = 2, so the column from
      // 2/4 to 3/4; a double keeps the division from dropping the fraction.
      const double i = static_cast<int>(action) - static_cast<int>(A::firstFourth);
      return {{i / 4, 0, (i + 1) / 4, 1}};
    }
    case A::topFourth:
    case A::upperMiddleFourth:
    case A::lowerMiddleFourth:
    case A::bottomFourth: {
      const double i = static_cast<int>(action) - static_cast<int>(A::topFourth);
      return {{0, i / 4, 1, (i + 1) / 4}};
    }
    case A::topLeftSixth:
    case A::topCenterSixth:
    case A::topRightSixth:
    case A::bottomLeftSixth:
    case A::bottomCenterSixth:
    case A::bottomRightSixth: {
      const int i = static_cast<int>(action) - static_cast<int>(A::topLeftSixth);
      // Whole-number division gives the row, the remainder the column. The bottom centre has i =
      // 4, so r = 1 and c = 1: 1/3 to 2/3 across, 1/2 to 1 down. On a tall screen the two swap to
      // make two columns of three, and the same action covers 1/2 to 1 across and 1/3 to 2/3 down.
      const double r = i / 3;
      const double c = i % 3;
      if (portrait) return {{r / 2, c / 3, (r + 1) / 2, (c + 1) / 3}};
      return {{c / 3, r / 2, (c + 1) / 3, (r + 1) / 2}};
    }
    default:
      return {};
  }
}

Rect WindowLayout::rect(const UnitRect& unit, const Rect& visible) const {
  const double w = visible.width();
  const double h = visible.height();
  // Edges are rounded, not sizes, so the rounding of one side does not shift the other. On a 1440
  // by 900 area at the origin with a gap of 10, the left half runs from 10 to 715 across and 10 to
  // 890 down, a frame of 705 by 880; the right half starts at 725.
  const double left = roundHalfAwayFromZero(visible.minX() + unit.x0 * w + inset(unit.x0, gap));
  const double right = roundHalfAwayFromZero(visible.minX() + unit.x1 * w - inset(unit.x1, gap));
  const double top = roundHalfAwayFromZero(visible.minY() + unit.y0 * h + inset(unit.y0, gap));
  const double bottom = roundHalfAwayFromZero(visible.minY() + unit.y1 * h - inset(unit.y1, gap));
  // Written as "not above" so that a NaN size also becomes the 1-point floor.
  const double width = !(right - left > 1) ? 1 : right - left;
  const double height = !(bottom - top > 1) ? 1 : bottom - top;
  return Rect(left, top, width, height);
}

namespace {

Rect almostMaximized(const Rect& visible, double fraction) {
  // The position is taken from the rounded size, so the frame is centred as it will really be. A
  // 1440 by 900 area at the origin with a fraction of 0.9 gives 1296 by 810 at (72, 45). The gap
  // plays no part.
  const double width = roundHalfAwayFromZero(visible.width() * fraction);
  const double height = roundHalfAwayFromZero(visible.height() * fraction);
  const double x = roundHalfAwayFromZero(visible.midX() - width / 2);
  const double y = roundHalfAwayFromZero(visible.midY() - height / 2);
  return Rect(x, y, width, height);
}

}  // namespace

std::optional<Rect> WindowLayout::placement(WindowAction action, int variant,
                                            const Rect& visible) const {
  // variants() has no entry for this action, so it must be caught before an empty list is read as
  // no placement.
  if (action == A::almostMaximize) return almostMaximized(visible, almostMaximizeFraction);
  const auto units = variants(action, visible.width() < visible.height());
  if (units.empty()) return std::nullopt;
  const int last = static_cast<int>(units.size()) - 1;
  // An index outside the list takes the nearest end: of three variants, -1 gives the first and 7
  // the last.
  return rect(units[static_cast<std::size_t>(std::clamp(variant, 0, last))], visible);
}

std::optional<SnapResult> WindowLayout::target(WindowAction action, const Rect& window,
                                               const Rect& screen,
                                               const std::optional<SnapRecord>& previous) const {
  const Rect& v = screen;
  const double vw = v.width();
  const double vh = v.height();
  switch (action) {
    case A::almostMaximize:
      return SnapResult{almostMaximized(v, almostMaximizeFraction), 0};
    case A::maximizeHeight: {
      // The width is capped first so that the two bounds on x do not cross. On an area 1000 wide
      // from 0 with a gap of 10, a window 400 wide at 700 moves to 590, where its right side just
      // keeps the gap.
      const double width = std::min(window.width(), vw - 2 * gap);
      const double x = std::min(v.maxX() - gap - width, std::max(window.minX(), v.minX() + gap));
      return SnapResult{Rect(roundHalfAwayFromZero(x), roundHalfAwayFromZero(v.minY() + gap),
                             roundHalfAwayFromZero(width), roundHalfAwayFromZero(vh - 2 * gap)),
                        0};
    }
    case A::center: {
      // The window keeps its size unless it exceeds the screen; the gap is not applied.
      const double width = std::min(window.width(), vw);
      const double height = std::min(window.height(), vh);
      return SnapResult{Rect(roundHalfAwayFromZero(v.midX() - width / 2),
                             roundHalfAwayFromZero(v.midY() - height / 2), width, height),
                        0};
    }
    case A::smaller:
      return SnapResult{resized(window, -sizeStep, v), 0};
    case A::larger:
      return SnapResult{resized(window, sizeStep, v), 0};
    case A::restore:
    case A::nextDisplay:
    case A::previousDisplay:
    case A::toggleFullScreen:
      return std::nullopt;
    default:
      break;
  }
  const auto units = variants(action, vw < vh);
  if (units.empty()) return std::nullopt;
  std::vector<Rect> frames;
  frames.reserve(units.size());
  for (const auto& unit : units) frames.push_back(rect(unit, v));
  const int count = static_cast<int>(frames.size());
  int k = 0;
  if (cycles && count > 1) {
    // The record is asked first, since its frame need not match one computed here. It counts while
    // the window still sits where the record says; otherwise the window is compared with the
    // frames themselves.
    if (previous && previous->action == action && isClose(previous->frame, window, tolerance)) {
      // A stored variant from elsewhere may be anything: keep the step inside the list.
      const long long next = static_cast<long long>(previous->variant) + 1;
      // The step wraps: of three variants, a stored 2 gives 0. The added count handles negatives,
      // as a C++ remainder keeps the sign: a stored -5 becomes -4, then -1, then 2. The wider type
      // keeps the largest int from overflowing.
      k = static_cast<int>(((next % count) + count) % count);
    } else {
      // A window already standing on one of the frames moves on even without a record. On a wide
      // screen, a left third reached by repeating the left half becomes the centre third when the
      // first third is asked for. No match leaves k at 0, the first variant.
      for (int j = 0; j < count; ++j) {
        if (isClose(frames[static_cast<std::size_t>(j)], window, tolerance)) {
          k = (j + 1) % count;
          break;
        }
      }
    }
  }
  return SnapResult{frames[static_cast<std::size_t>(k)], k};
}

Rect WindowLayout::resized(const Rect& window, double delta, const Rect& visible) const {
  const Rect& w = window;
  const Rect& v = visible;
  // An edge this close to the screen's counts as resting on it: the gap a snapped window keeps,
  // plus the tolerance.
  const double e = gap + tolerance;
  // The screen's size is applied last, so it wins over a larger minimum.
  const double width = std::min(v.width(), std::max(minimumSize.width, w.width() + delta));
  const double height = std::min(v.height(), std::max(minimumSize.height, w.height() + delta));

  // A window resting on one side keeps that side and changes at the other. Resting on both or
  // neither, it changes equally about its middle: one from 100 to 500 that grows by 40 then runs
  // from 80 to 520.
  auto place = [e](double wMin, double wMax, double vMin, double vMax, double oldSize,
                   double newSize) {
    const bool nearMin = std::fabs(wMin - vMin) <= e;
    const bool nearMax = std::fabs(wMax - vMax) <= e;
    if (nearMin && !nearMax) return wMin;
    if (!nearMin && nearMax) return wMax - newSize;
    return wMin - (newSize - oldSize) / 2;
  };
  double x = place(w.minX(), w.maxX(), v.minX(), v.maxX(), w.width(), width);
  double y = place(w.minY(), w.maxY(), v.minY(), v.maxY(), w.height(), height);
  // Growing can push the window past a border. The new size is no larger than the screen, so it
  // can be shifted back inside.
  x = std::min(v.maxX() - width, std::max(v.minX(), x));
  y = std::min(v.maxY() - height, std::max(v.minY(), y));
  return Rect(roundHalfAwayFromZero(x), roundHalfAwayFromZero(y), roundHalfAwayFromZero(width),
              roundHalfAwayFromZero(height));
}

// Keeps the window's relative place by reusing the share of free space before it. A window 400
// wide, 300 into a screen 1000 wide, has 300 of 600 free before it, a share of 0.5; on a screen
// 2000 wide it starts 0.5 of 1600, or 800, in.
Rect WindowLayout::move(const Rect& window, const Rect& from, const Rect& to) {
  auto fraction = [](double offset, double free) {
    // Without free space the window counts as standing at the start, which also avoids dividing by
    // zero. The limits below bring a window that hung over an edge back inside.
    if (!(free > 0)) return 0.0;
    const double f = offset / free;
    if (f > 1) return 1.0;
    if (f <= 0) return 0.0;
    return f;
  };
  const double u = fraction(window.minX() - from.minX(), from.width() - window.width());
  const double v = fraction(window.minY() - from.minY(), from.height() - window.height());
  const double width = std::min(to.width(), window.width());
  const double height = std::min(to.height(), window.height());
  return Rect(roundHalfAwayFromZero(to.minX() + u * (to.width() - width)),
              roundHalfAwayFromZero(to.minY() + v * (to.height() - height)),
              roundHalfAwayFromZero(width), roundHalfAwayFromZero(height));
}

std::optional<int> WindowLayout::screenIndex(const Rect& window, std::span<const Rect> screens) {
  if (screens.empty()) return std::nullopt;
  int best = 0;
  double bestArea = -1;
  for (std::size_t i = 0; i < screens.size(); ++i) {
    const Rect overlap = window.intersection(screens[i]);
    const double area = overlap.isNull() ? 0 : overlap.width() * overlap.height();
    // The strict comparison lets the earlier screen win a tie.
    if (area > bestArea) {
      bestArea = area;
      best = static_cast<int>(i);
    }
  }
  // A window that overlaps no screen, or merely touches one, goes to the screen nearest its
  // centre. A centre 30 left of a screen and 40 above it is 50 away; an axis on which it lies
  // within the screen's range adds 0.
  if (bestArea > 0) return best;
  const Point p{window.midX(), window.midY()};
  best = 0;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < screens.size(); ++i) {
    const Rect& s = screens[i];
    const double dx = std::max({s.minX() - p.x, p.x - s.maxX(), 0.0});
    const double dy = std::max({s.minY() - p.y, p.y - s.maxY(), 0.0});
    const double distance = std::sqrt(dx * dx + dy * dy);
    if (i == 0 || distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<int>(i);
    }
  }
  return best;
}

std::optional<int> WindowLayout::adjacentScreen(int index, std::span<const Rect> screens,
                                                bool forward) {
  const int count = static_cast<int>(screens.size());
  // This check also guarantees that the search for `index` below finds it.
  if (index < 0 || index >= count || count < 2) return std::nullopt;
  std::vector<int> order(static_cast<std::size_t>(count));
  std::iota(order.begin(), order.end(), 0);
  // Neighbours follow the screens from left to right, then top to bottom, whatever order they came
  // in; screens with equal corners keep the given order.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const Rect& ra = screens[static_cast<std::size_t>(a)];
    const Rect& rb = screens[static_cast<std::size_t>(b)];
    if (ra.minX() != rb.minX()) return ra.minX() < rb.minX();
    return ra.minY() < rb.minY();
  });
  const auto position =
      static_cast<int>(std::find(order.begin(), order.end(), index) - order.begin());
  // Going back adds count - 1 instead of subtracting 1, so the remainder is never negative: of
  // three screens, position 0 leads to 2.
  const int next = (position + (forward ? 1 : count - 1)) % count;
  return order[static_cast<std::size_t>(next)];
}

// Compares the four edges, not the size; a difference equal to the tolerance still counts as
// close.
bool WindowLayout::isClose(const Rect& a, const Rect& b, double tolerance) {
  return std::fabs(a.minX() - b.minX()) <= tolerance &&
         std::fabs(a.minY() - b.minY()) <= tolerance &&
         std::fabs(a.maxX() - b.maxX()) <= tolerance && std::fabs(a.maxY() - b.maxY()) <= tolerance;
}

std::optional<WindowAction> WindowLayout::snapArea(Point p, const Rect& screen, double margin,
                                                   double corner) {
  const Rect& v = screen;
  // A point up to 1 beyond the border still counts as on this screen.
  const bool inside =
      p.x >= v.minX() - 1 && p.x < v.maxX() + 1 && p.y >= v.minY() - 1 && p.y < v.maxY() + 1;
  if (!inside) return std::nullopt;
  const bool nearLeft = p.x <= v.minX() + margin;
  const bool nearRight = p.x >= v.maxX() - margin;
  // The sides are tested before the top and bottom, and the left wins if both are near. `corner`
  // is measured along whichever border the point is near, so a corner wider than the margin forms
  // an L-shaped zone. Points near no border give nothing.
  if (nearLeft || nearRight) {
    if (p.y <= v.minY() + corner) return nearLeft ? A::topLeft : A::topRight;
    if (p.y >= v.maxY() - corner) return nearLeft ? A::bottomLeft : A::bottomRight;
    return nearLeft ? A::leftHalf : A::rightHalf;
  }
  if (p.y <= v.minY() + margin) {
    if (p.x <= v.minX() + corner) return A::topLeft;
    if (p.x >= v.maxX() - corner) return A::topRight;
    return A::maximize;
  }
  if (p.y >= v.maxY() - margin) {
    if (p.x <= v.minX() + corner) return A::bottomLeft;
    if (p.x >= v.maxX() - corner) return A::bottomRight;
    // The bottom border is split by the share of the width to the left of the point: on a screen
    // 1440 wide from 0, x = 300 gives about 0.21, the first third, and x = 720 gives 0.5, the
    // centre third.
    const double f = (p.x - v.minX()) / v.width();
    if (f < kThirdF) return A::firstThird;
    if (f < kTwoThirdsF) return A::centerThird;
    return A::lastThird;
  }
  return std::nullopt;
}

}  // namespace kelvo
