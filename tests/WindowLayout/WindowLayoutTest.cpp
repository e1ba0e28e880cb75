#include "WindowLayout/WindowLayout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AI/KelvoBridgeTools.h"

namespace kelvo {
namespace {

using geometry::Point;
using geometry::Rect;
using geometry::Size;
using A = WindowAction;

// Settings are the desktop program's: every test names its own.
WindowLayout layout(double gap, bool cycles = true, double tolerance = 4, double fraction = 0.9,
                    double step = 50, Size minimum = {200, 150}) {
  return WindowLayout(gap, cycles, fraction, step, minimum, tolerance);
}

void expectSameFrame(const Rect& actual, const Rect& expected, const std::string& label = "") {
  EXPECT_EQ(actual.origin, expected.origin) << label;
  EXPECT_EQ(actual.size, expected.size) << label;
}

const Rect kScreen(0, 25, 1440, 875);

TEST(WindowAction, RawValuesTitlesAndKeywords) {
  const auto all = WindowActionInfo::allCases();
  ASSERT_EQ(all.size(), 44u);
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(all[i]), i);
    EXPECT_EQ(windowActionFromString(toString(all[i])), all[i]);
    names.insert(toString(all[i]));
  }
  EXPECT_EQ(names.size(), 44u);
  struct Case {
    A action;
    std::string_view raw, title, firstKeyword;
    std::size_t keywordCount;
    bool placement;
  } cases[] = {
      {A::leftHalf, "leftHalf", "Left Half", "half", 4, true},
      {A::bottomRight, "bottomRight", "Bottom Right", "quarter", 4, true},
      {A::lastTwoThirds, "lastTwoThirds", "Last Two Thirds", "two thirds", 4, true},
      {A::almostMaximize, "almostMaximize", "Almost Maximize", "fill", 4, true},
      {A::maximizeHeight, "maximizeHeight", "Maximize Height", "fill", 4, false},
      {A::center, "center", "Center", "middle", 1, false},
      {A::smaller, "smaller", "Make Smaller", "shrink", 2, false},
      {A::larger, "larger", "Make Larger", "grow", 3, false},
      {A::restore, "restore", "Restore", "undo", 3, false},
      {A::previousDisplay, "previousDisplay", "Previous Display", "monitor", 3, false},
      {A::centerTwoThirds, "centerTwoThirds", "Center Two Thirds", "middle", 4, true},
      {A::bottomTwoThirds, "bottomTwoThirds", "Bottom Two Thirds", "third", 5, true},
      {A::thirdFourth, "thirdFourth", "Third Fourth", "fourth", 5, true},
      {A::upperMiddleFourth, "upperMiddleFourth", "Upper Middle Fourth", "fourth", 5, true},
      {A::bottomCenterSixth, "bottomCenterSixth", "Bottom Center Sixth", "sixth", 4, true},
      {A::toggleFullScreen, "toggleFullScreen", "Full Screen", "full screen", 4, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toString(c.action), c.raw);
    EXPECT_EQ(WindowActionInfo::title(c.action), c.title);
    const auto words = WindowActionInfo::keywords(c.action);
    ASSERT_EQ(words.size(), c.keywordCount) << c.raw;
    EXPECT_EQ(words[0], c.firstKeyword);
    EXPECT_EQ(WindowActionInfo::isPlacement(c.action), c.placement) << c.raw;
  }
  int notPlacements = 0;
  for (A a : all) notPlacements += WindowActionInfo::isPlacement(a) ? 0 : 1;
  EXPECT_EQ(notPlacements, 8);
  for (std::string_view bad : {"", "LeftHalf", "leftHalf ", "left_half", "fullScreen"}) {
    EXPECT_FALSE(windowActionFromString(bad)) << bad;
  }
}

TEST(WindowAction, EveryLayoutOfTheToolIsAnAction) {
  for (std::string_view name : KelvoBridge::layouts) {
    const auto action = windowActionFromString(name);
    ASSERT_TRUE(action) << name;
    EXPECT_EQ(toString(*action), name);
  }
}

TEST(WindowLayout, NegativeOrNaNGapIsZero) {
  EXPECT_EQ(layout(-3).gap, 0);
  EXPECT_EQ(layout(std::nan("")).gap, 0);
  EXPECT_EQ(layout(8).gap, 8);
}

TEST(WindowLayout, HalvesWithGap) {
  const auto l = layout(8);
  struct Case {
    A action;
    int variant;
    Rect expected;
  } cases[] = {
      {A::leftHalf, 0, {8, 33, 708, 859}},         {A::leftHalf, 1, {8, 33, 948, 859}},
      {A::leftHalf, 2, {8, 33, 468, 859}},         {A::rightHalf, 0, {724, 33, 708, 859}},
      {A::leftHalf, 7, {8, 33, 468, 859}},  // the index is clamped
      {A::leftHalf, -1, {8, 33, 708, 859}},        {A::maximize, 0, {8, 33, 1424, 859}},
      {A::almostMaximize, 0, {72, 69, 1296, 788}},
  };
  for (const auto& c : cases) {
    const auto frame = l.placement(c.action, c.variant, kScreen);
    ASSERT_TRUE(frame) << toString(c.action);
    expectSameFrame(*frame, c.expected, std::string(toString(c.action)));
  }
  // Halves meet one full gap apart.
  EXPECT_EQ(
      l.placement(A::rightHalf, 0, kScreen)->minX() - l.placement(A::leftHalf, 0, kScreen)->maxX(),
      8);
  for (A a : {A::maximizeHeight, A::center, A::smaller, A::larger, A::restore, A::nextDisplay,
              A::previousDisplay, A::toggleFullScreen}) {
    EXPECT_FALSE(l.placement(a, 0, kScreen)) << toString(a);
  }
}

TEST(WindowLayout, VariantsOfThirdsSixthsAndTheFarEdges) {
  const double third = 1.0 / 3;
  EXPECT_EQ(WindowLayout::variants(A::rightHalf, false)[1], (UnitRect{1 - 2.0 / 3, 0, 1, 1}));
  EXPECT_NE(WindowLayout::variants(A::rightHalf, false)[1].x0, third);
  EXPECT_EQ(WindowLayout::variants(A::firstThird, true),
            (std::vector<UnitRect>{{0, 0, 1, third}, {0, third, 1, 2.0 / 3}, {0, 2.0 / 3, 1, 1}}));
  EXPECT_EQ(WindowLayout::variants(A::topCenterSixth, false),
            (std::vector<UnitRect>{{third, 0, 2.0 / 3, 0.5}}));
  // Turned on a portrait display: the top sixths form the left column.
  EXPECT_EQ(WindowLayout::variants(A::topRightSixth, true),
            (std::vector<UnitRect>{{0, 2.0 / 3, 0.5, 1}}));
  EXPECT_EQ(WindowLayout::variants(A::bottomCenterSixth, true),
            (std::vector<UnitRect>{{0.5, third, 1, 2.0 / 3}}));
  EXPECT_EQ(WindowLayout::variants(A::centerTwoThirds, false),
            (std::vector<UnitRect>{{1.0 / 6, 0, 5.0 / 6, 1}}));
  EXPECT_TRUE(WindowLayout::variants(A::almostMaximize, false).empty());
}

TEST(WindowLayout, PressingAgainCyclesWithinTolerance) {
  const auto l = layout(8);
  std::optional<SnapRecord> record;
  Rect window(100, 100, 500, 400);
  std::vector<int> seen;
  for (int press = 0; press < 4; ++press) {
    const auto result = l.target(A::leftHalf, window, kScreen, record);
    ASSERT_TRUE(result);
    seen.push_back(result->variant);
    record = SnapRecord{A::leftHalf, result->variant, result->frame};
    window = result->frame;
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 0}));

  // The tolerance edge: 4 points off the recorded frame still advances, 5 starts again.
  const Rect recorded(8, 33, 948, 859);
  const SnapRecord previous{A::leftHalf, 1, recorded};
  struct Case {
    Rect window;
    int expected;
  } cases[] = {
      {recorded.offsetBy(4, 0), 2},
      {recorded.offsetBy(0, -4), 2},
      // Off by 5 from the record and from every variant: no variant matches, so variant 0.
      {recorded.offsetBy(5, 0), 0},
      {Rect(8, 33, 953, 859), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(l.target(A::leftHalf, c.window, kScreen, previous)->variant, c.expected)
        << c.window.origin.x << " " << c.window.size.width;
  }
}

TEST(WindowLayout, WithoutRecordTheWindowsPlaceChoosesTheNextVariant) {
  const auto l = layout(8);
  const Rect onVariant1(8, 33, 948, 859);
  EXPECT_EQ(l.target(A::leftHalf, onVariant1, kScreen, std::nullopt)->variant, 2);
  // A record of another action does not stop the search.
  const SnapRecord other{A::rightHalf, 0, onVariant1};
  EXPECT_EQ(l.target(A::leftHalf, onVariant1, kScreen, other)->variant, 2);
  // With cycling off every press gives variant 0.
  const auto off = layout(8, false);
  EXPECT_EQ(
      off.target(A::leftHalf, onVariant1, kScreen, SnapRecord{A::leftHalf, 1, onVariant1})->variant,
      0);
  // One variant: repeating gives the same frame.
  const auto maximized = l.target(A::maximize, kScreen, kScreen, std::nullopt);
  const auto again = l.target(A::maximize, maximized->frame, kScreen,
                              SnapRecord{A::maximize, 0, maximized->frame});
  EXPECT_EQ(*again, *maximized);
  EXPECT_EQ(again->variant, 0);

  // A stored variant is the caller's value: whatever it holds, the next index is in range.
  const Rect leftHalf0(8, 33, 708, 859);
  struct Stored {
    int variant, expected;
  } stored[] = {{-5, 2},
                {-1, 0},
                {7, 2},
                {std::numeric_limits<int>::max(), 2},
                {std::numeric_limits<int>::min(), 2}};
  for (const auto& c : stored) {
    EXPECT_EQ(
        l.target(A::leftHalf, leftHalf0, kScreen, SnapRecord{A::leftHalf, c.variant, leftHalf0})
            ->variant,
        c.expected)
        << c.variant;
  }
}

TEST(WindowLayout, SquareIsLandscapeAndPortraitThirdsRunDownwards) {
  const auto l = layout(0);
  const Rect square(0, 0, 900, 900);
  expectSameFrame(l.target(A::firstThird, Rect(1, 1, 2, 2), square, std::nullopt)->frame,
                  Rect(0, 0, 300, 900));
  const Rect portrait(0, 0, 900, 1800);
  auto first = l.target(A::firstThird, Rect(1, 1, 2, 2), portrait, std::nullopt);
  expectSameFrame(first->frame, Rect(0, 0, 900, 600));
  auto second = l.target(A::firstThird, first->frame, portrait,
                         SnapRecord{A::firstThird, first->variant, first->frame});
  expectSameFrame(second->frame, Rect(0, 600, 900, 600));
}

TEST(WindowLayout, ComputedActions) {
  const auto l = layout(8, true, 4, 0.9, 50, {200, 150});
  struct Case {
    const char* label;
    A action;
    Rect window;
    Rect expected;
  } cases[] = {
      {"almost maximize", A::almostMaximize, {1, 2, 3, 4}, {72, 69, 1296, 788}},
      {"center larger than display", A::center, {-100, -100, 3000, 2000}, kScreen},
      {"center", A::center, {0, 0, 401, 300}, {520, 313, 401, 300}},
      {"smaller below minimum", A::smaller, {500, 400, 180, 120}, {490, 385, 200, 150}},
      {"larger", A::larger, {500, 400, 180, 120}, {475, 375, 230, 170}},
      {"maximize height keeps x", A::maximizeHeight, {300, 400, 500, 100}, {300, 33, 500, 859}},
      {"maximize height pushed in", A::maximizeHeight, {1200, 400, 500, 100}, {932, 33, 500, 859}},
      {"maximize height too wide", A::maximizeHeight, {-50, 400, 2000, 100}, {8, 33, 1424, 859}},
  };
  for (const auto& c : cases) {
    const auto result = l.target(c.action, c.window, kScreen, std::nullopt);
    ASSERT_TRUE(result) << c.label;
    expectSameFrame(result->frame, c.expected, c.label);
    EXPECT_EQ(result->variant, 0) << c.label;
  }
  for (A a : {A::restore, A::nextDisplay, A::previousDisplay, A::toggleFullScreen}) {
    EXPECT_FALSE(l.target(a, kScreen, kScreen, std::nullopt)) << toString(a);
  }
}

TEST(WindowLayout, ResizeKeepsATouchingEdge) {
  const auto l = layout(8, true, 4, 0.9, 50, {200, 150});
  struct Case {
    const char* label;
    Rect window;
    double delta;
    Rect expected;
  } cases[] = {
      // Left edge within gap + tolerance (12) of the display's: it stays.
      {"left edge stays", {12, 300, 400, 300}, -50, {12, 325, 350, 250}},
      {"right edge stays", {1028, 300, 400, 300}, -50, {1078, 325, 350, 250}},
      {"both edges: centred", {0, 300, 1440, 300}, -50, {25, 325, 1390, 250}},
      {"clamped into the display", {1300, 300, 400, 300}, 50, {990, 275, 450, 350}},
      {"never wider than the display", {0, 25, 1440, 875}, 50, {0, 25, 1440, 875}},
  };
  for (const auto& c : cases)
    expectSameFrame(l.resized(c.window, c.delta, kScreen), c.expected, c.label);
}

TEST(WindowLayout, MoveKeepsSizeAndRelativePlace) {
  const Rect from(0, 0, 1000, 800);
  const Rect to(1000, 0, 2000, 1200);
  struct Case {
    const char* label;
    Rect window, expected;
  } cases[] = {
      {"halfway", {250, 200, 500, 400}, {1750, 400, 500, 400}},
      {"at the far corner", {500, 400, 500, 400}, {2500, 800, 500, 400}},
      {"wider than destination", {0, 0, 2500, 300}, {1000, 0, 2000, 300}},
      {"past the far edge", {900, -50, 500, 400}, {2500, 0, 500, 400}},
  };
  for (const auto& c : cases)
    expectSameFrame(WindowLayout::move(c.window, from, to), c.expected, c.label);
  expectSameFrame(WindowLayout::move(Rect(0, 0, 3000, 300), Rect(0, 0, 2500, 800), from),
                  Rect(0, 0, 1000, 300));
}

TEST(WindowLayout, ScreenIndexAndAdjacentScreens) {
  const std::vector<Rect> screens = {
      {0, 0, 1000, 800}, {1000, 0, 1000, 800}, {-1000, 500, 1000, 800}};
  struct Case {
    const char* label;
    Rect window;
    std::optional<int> expected;
  } cases[] = {
      {"mostly on the second", {900, 100, 400, 300}, 1},
      {"split equally", {800, 100, 400, 300}, 0},
      {"on none: nearest", {2500, 100, 100, 100}, 1},
      {"on none: nearest below", {-600, 2000, 100, 100}, 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WindowLayout::screenIndex(c.window, screens), c.expected) << c.label;
  EXPECT_FALSE(WindowLayout::screenIndex(Rect(0, 0, 1, 1), {}));
  // Equally near two displays: the lower index.
  const std::vector<Rect> twins = {{0, 0, 100, 100}, {300, 0, 100, 100}};
  EXPECT_EQ(WindowLayout::screenIndex(Rect(190, 40, 20, 20), twins), 0);

  // Ordered left to right: 2, 0, 1.
  EXPECT_EQ(WindowLayout::adjacentScreen(0, screens, true), 1);
  EXPECT_EQ(WindowLayout::adjacentScreen(1, screens, true), 2);
  EXPECT_EQ(WindowLayout::adjacentScreen(2, screens, false), 1);
  EXPECT_EQ(WindowLayout::adjacentScreen(0, screens, false), 2);
  EXPECT_FALSE(WindowLayout::adjacentScreen(3, screens, true));
  EXPECT_FALSE(WindowLayout::adjacentScreen(-1, screens, true));
  EXPECT_FALSE(WindowLayout::adjacentScreen(0, std::vector<Rect>{screens[0]}, true));
  // Same minX: top to bottom.
  const std::vector<Rect> stacked = {{0, 900, 100, 100}, {0, 0, 100, 100}};
  EXPECT_EQ(WindowLayout::adjacentScreen(1, stacked, true), 0);
}

TEST(WindowLayout, SnapAreaOfAnEdgeDrag) {
  struct Case {
    Point p;
    std::optional<A> expected;
  } cases[] = {
      {{2, 500}, A::leftHalf},       {{700, 27}, A::maximize},
      {{480, 897}, A::centerThird},  // f is exactly 1/3
      {{479.9, 897}, A::firstThird}, {{-1, 500}, A::leftHalf},
      {{-2, 500}, std::nullopt},     {{700, 500}, std::nullopt},
      {{2, 30}, A::topLeft},         {{1438, 880}, A::bottomRight},
      {{1438, 500}, A::rightHalf},   {{20, 27}, A::topLeft},
      {{1420, 27}, A::topRight},     {{20, 897}, A::bottomLeft},
      {{1000, 897}, A::lastThird},   {{1440.5, 500}, A::rightHalf},
      {{1441, 500}, std::nullopt},   {{700, 901}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WindowLayout::snapArea(c.p, kScreen, 5, 40), c.expected) << c.p.x << "," << c.p.y;
  }
  // Both edges near on a display narrower than two margins: the left edge wins.
  EXPECT_EQ(WindowLayout::snapArea({4, 500}, Rect(0, 0, 8, 1000), 5, 40), A::leftHalf);
}

// ---- Properties on random whole-number input ----------------------------------------------

double largest(std::initializer_list<Rect> rects) {
  double m = 1;
  for (const Rect& r : rects) {
    m = std::max(
        {m, std::fabs(r.minX()), std::fabs(r.maxX()), std::fabs(r.minY()), std::fabs(r.maxY())});
  }
  return m;
}

bool inside(const Rect& frame, const Rect& visible) {
  const double slack = 1e-9 * largest({frame, visible});
  return frame.minX() >= visible.minX() - slack && frame.maxX() <= visible.maxX() + slack &&
         frame.minY() >= visible.minY() - slack && frame.maxY() <= visible.maxY() + slack;
}

TEST(WindowLayout, ClampedAndSnappedFramesStayInsideTheVisibleFrame) {
  std::mt19937_64 random(36);
  constexpr int kLimit = 1 << 20;
  std::uniform_int_distribution<int> coordinate(-kLimit / 2, kLimit / 2 - 1);
  std::uniform_int_distribution<int> extent(1, kLimit / 2 - 1);
  auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  for (int i = 0; i < 3000; ++i) {
    const Rect v(coordinate(random), coordinate(random), extent(random), extent(random));
    const double gap = pick(0, 40);
    const Size minimum{static_cast<double>(pick(0, 400)), static_cast<double>(pick(0, 400))};
    const auto l =
        WindowLayout(gap, true, pick(1, 100) / 100.0, pick(1, 100), minimum, pick(0, 10));
    const Rect w(coordinate(random), coordinate(random), extent(random), extent(random));
    const A action = WindowActionInfo::allCases()[static_cast<std::size_t>(pick(0, 43))];
    // A placement fits when its share of the display leaves room for the gaps.
    const bool placementFits = v.width() >= 12 * gap + 12 && v.height() >= 12 * gap + 12;
    if (auto frame = l.placement(action, pick(0, 2), v); frame && placementFits) {
      EXPECT_TRUE(inside(*frame, v)) << toString(action);
    }
    if (auto result = l.target(action, w, v, std::nullopt)) {
      const bool fits = action == A::maximizeHeight ? placementFits
                        : (action == A::smaller || action == A::larger)
                            ? minimum.width <= v.width() && minimum.height <= v.height()
                        : action == A::center || action == A::almostMaximize ? true
                                                                             : placementFits;
      if (fits) {
        EXPECT_TRUE(inside(result->frame, v)) << toString(action);
      }
    }
    if (minimum.width <= v.width() && minimum.height <= v.height()) {
      EXPECT_TRUE(inside(l.resized(w, pick(-500, 500), v), v));
    }
    const Rect to(coordinate(random), coordinate(random), extent(random), extent(random));
    EXPECT_TRUE(inside(WindowLayout::move(w, v, to), to));
  }
}

TEST(WindowLayout, RectIsNeverUnderOnePoint) {
  std::mt19937_64 random(37);
  std::uniform_int_distribution<int> coordinate(-(1 << 20) + 1, (1 << 20) - 1);
  std::uniform_int_distribution<int> extent(0, (1 << 20) - 1);
  std::uniform_real_distribution<double> fraction(-0.2, 1.2);
  for (int i = 0; i < 3000; ++i) {
    const Rect v(coordinate(random), coordinate(random), extent(random), extent(random));
    const auto l = layout(std::uniform_int_distribution<int>(0, 1 << 19)(random));
    const Rect r =
        l.rect({fraction(random), fraction(random), fraction(random), fraction(random)}, v);
    EXPECT_GE(r.size.width, 1);
    EXPECT_GE(r.size.height, 1);
  }
}

// ---- Frames recomputed by tests/WindowLayout/snap_frames.py ------------------------------

double number(const std::string& text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    ADD_FAILURE() << "not a number: " << text;
  }
  return value;
}

TEST(WindowLayout, FramesAgreeWithAnIndependentComputation) {
  std::ifstream file(std::string(KELVO_SOURCE_DIR) + "/tests/WindowLayout/snap_frames.csv");
  ASSERT_TRUE(file) << "snap_frames.csv is missing";
  std::string line;
  std::getline(file, line);
  std::vector<std::string> header;
  {
    std::stringstream s(line);
    for (std::string cell; std::getline(s, cell, ',');) header.push_back(cell);
  }
  int rows = 0;
  while (std::getline(file, line)) {
    std::map<std::string, std::string> row;
    std::stringstream s(line);
    std::size_t column = 0;
    for (std::string cell; column < header.size(); ++column) {
      if (!std::getline(s, cell, ',')) cell.clear();
      row[header[column]] = cell;
    }
    ++rows;
    auto f = [&](const char* key) { return number(row[key]); };
    const WindowLayout l(f("gap"), row["cycles"] == "1", f("fraction"), f("sizeStep"),
                         {f("minW"), f("minH")}, f("tol"));
    const Rect v(f("vx"), f("vy"), f("vw"), f("vh"));
    const Rect w(f("wx"), f("wy"), f("ww"), f("wh"));
    const std::optional<A> action = windowActionFromString(row["action"]);
    std::optional<Rect> actual;
    std::optional<int> variant;
    const std::string& kind = row["kind"];
    if (kind == "rect") {
      actual = l.rect({f("ux0"), f("uy0"), f("ux1"), f("uy1")}, v);
    } else if (kind == "placement") {
      ASSERT_TRUE(action) << line;
      actual = l.placement(*action, std::stoi(row["variant"]), v);
    } else if (kind == "target") {
      ASSERT_TRUE(action) << line;
      std::optional<SnapRecord> previous;
      if (!row["prevAction"].empty()) {
        previous =
            SnapRecord{*windowActionFromString(row["prevAction"]), std::stoi(row["prevVariant"]),
                       Rect(f("px"), f("py"), f("pw"), f("ph"))};
      }
      if (auto result = l.target(*action, w, v, previous)) {
        actual = result->frame;
        variant = result->variant;
      }
    } else if (kind == "resized") {
      actual = l.resized(w, f("delta"), v);
    } else {
      FAIL() << "unknown row " << line;
    }
    if (row["rx"] == "none") {
      EXPECT_FALSE(actual) << line;
      continue;
    }
    ASSERT_TRUE(actual) << line;
    const Rect expected(f("rx"), f("ry"), f("rw"), f("rh"));
    EXPECT_EQ(actual->origin, expected.origin) << line;
    EXPECT_EQ(actual->size, expected.size) << line;
    if (kind == "target") {
      EXPECT_EQ(variant, std::stoi(row["rvariant"])) << line;
    }
  }
  EXPECT_GT(rows, 5000);
}

}  // namespace
}  // namespace kelvo
