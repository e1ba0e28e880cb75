/*
 * Checks the decisions around switching Spaces: which windows count as belonging to one, how their
 * apps are summed up, which route leads to a target, whether an arrival may restore, where windows
 * go in a small picture and how a selection moves through a grid. Times, shortcut tests and step
 * tests are handed in as numbers and functions, so a case fixes its whole input. The arrival gate
 * remembers earlier calls, which makes the order of its checks part of the test.
 */
#include "Spaces/SpaceSwitching.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace kelvo {

// Positions print as "(row, column)" in failure messages.
void PrintTo(const SpaceGridPosition& p, std::ostream* os) {
  *os << "(" << p.row << ", " << p.column << ")";
}

namespace {

using geometry::Rect;
using geometry::Size;

// The ends of the range catch arithmetic that would overflow before a result is clamped or
// refused.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// The last two members are the same for each window built here, so differences come from the
// arguments alone.
SpaceWindow window(std::uint32_t id, std::int32_t pid, std::string app,
                   std::optional<std::string> bundle = std::nullopt) {
  return SpaceWindow{id, pid, std::move(app), std::move(bundle), "", Rect(0, 0, 100, 100)};
}

// A window is dropped if it appears on each Space listed, counted by Space and not by occurrence.
// In the third case 7 and 8 are on both Spaces and go, leaving 9. A single Space is exempt, since
// all its windows would otherwise vanish, and a Space that loses its last window keeps its entry.
TEST(SpaceWindows, DropsWindowsShownOnEverySpace) {
  using Lists = SpaceWindows::Lists;
  struct Case {
    const char* name;
    Lists lists;
    Lists expected;
  };
  const Case cases[] = {
      {"one Space stays whole", {{1, {7, 8}}}, {{1, {7, 8}}}},
      {"none", {}, {}},
      {"on both of two", {{1, {7, 8, 7}}, {2, {8, 7, 9}}}, {{1, {}}, {2, {9}}}},
      {"on two of three stays",
       {{1, {7, 5}}, {2, {7, 5, 5}}, {3, {5}}},
       {{1, {7}}, {2, {7}}, {3, {}}}},
      // Listed twice on one Space, it still counts as one Space.
      {"repeated on one", {{1, {7, 7}}, {2, {8}}}, {{1, {7, 7}}, {2, {8}}}},
      {"empty list", {{1, {7}}, {2, {}}}, {{1, {7}}, {2, {}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(SpaceWindows::dropSticky(c.lists), c.expected) << c.name;
}

TEST(SpaceWindows, AppsAndSummary) {
  const auto mail = window(1, 10, "Mail", "com.example.mail");
  const auto mail2 = window(2, 11, "Mail", "com.example.mail");
  const auto tool = window(3, 20, "Tool");
  const auto tool2 = window(4, 20, "Tool");
  const auto other = window(5, 21, "Tool");
  // The first window of each app stands for it. The two Mail windows share a bundle id, though
  // their pids differ; without a bundle id the pid decides, so pid 20 gives one Tool and pid 21
  // another in spite of the equal name.
  EXPECT_EQ(SpaceWindows::apps({mail, tool, mail2, tool2, other}),
            (std::vector<SpaceWindow>{mail, tool, other}));

  const auto a = window(1, 1, "Alpha");
  const auto b = window(2, 2, "Beta");
  const auto c = window(3, 3, "Gamma");
  const auto d = window(4, 4, "Delta");
  struct Case {
    std::vector<SpaceWindow> windows;
    std::int64_t limit;
    std::string expected;
  };
  // The limit counts names, after repeated windows of an app are merged. If the apps fit, two are
  // joined by "and" and three or more by commas; if not, the rest becomes a number: four apps with
  // limit 1 give Alpha and 3 more. A lone app is named even with limit 0.
  const Case cases[] = {
      {{}, 3, "Empty"},
      {{a, a}, 3, "Alpha"},
      {{a}, 0, "Alpha"},
      {{a, b}, 2, "Alpha and Beta"},
      {{a, b}, 1, "Alpha and 1 more"},
      {{a, b, c}, 2, "Alpha, Beta and 1 more"},
      {{a, b, c}, 3, "Alpha, Beta, Gamma"},
      {{a, b, c}, 9, "Alpha, Beta, Gamma"},
      {{a, b, c, d}, 1, "Alpha and 3 more"},
      {{a, b, c}, kMax, "Alpha, Beta, Gamma"},
  };
  for (const auto& x : cases) {
    EXPECT_EQ(SpaceWindows::summary(x.windows, x.limit), x.expected) << x.expected;
  }
}

// With no name shown, the count alone: never a text that begins with " and".
TEST(SpaceWindows, SummaryWithoutRoomForNames) {
  const std::vector<SpaceWindow> three = {window(1, 1, "Alpha"), window(2, 2, "Beta"),
                                          window(3, 3, "Gamma")};
  // A negative limit acts as 0. With kMin, subtracting the limit from the count of 3 would
  // overflow.
  EXPECT_EQ(SpaceWindows::summary(three, 0), "3 more");
  EXPECT_EQ(SpaceWindows::summary(three, -1), "3 more");
  EXPECT_EQ(SpaceWindows::summary(three, kMin), "3 more");
  EXPECT_EQ(SpaceWindows::summary({three[0], three[1]}, 0), "2 more");
  EXPECT_EQ(SpaceWindows::summary({three[0]}, -4), "Alpha");
  EXPECT_EQ(SpaceWindows::summary({}, -4), "Empty");
}

TEST(SpaceWindows, EqualWindowsHashAlike) {
  SpaceWindow a = window(1, 2, "A");
  SpaceWindow flipped = a;
  // Starting at 100 and reaching back 100 covers the same area as the original frame. Since
  // equality ignores that difference, the hash must too, or an unordered set would hold equal
  // windows twice.
  flipped.frame = Rect(100, 100, -100, -100);
  EXPECT_EQ(a, flipped);
  EXPECT_EQ(std::hash<SpaceWindow>{}(a), std::hash<SpaceWindow>{}(flipped));
  std::unordered_set<SpaceGridPosition> positions{{0, 1}, {1, 0}, {0, 1}};
  EXPECT_EQ(positions.size(), 2u);
}

// The key is made from the id, so unlike Spaces get unlike keys.
SpaceInfo desktopSpace(std::uint64_t id, std::optional<std::int64_t> number) {
  SpaceInfo s;
  s.id = id;
  s.kind = SpaceKind::desktop;
  s.displayID = "D";
  s.key = "k" + std::to_string(id);
  s.desktopNumber = number;
  s.globalNumber = number;
  return s;
}

SpaceInfo fullscreenSpace(std::uint64_t id, std::optional<std::int32_t> pid,
                          std::optional<std::uint32_t> windowID) {
  SpaceInfo s;
  s.id = id;
  s.kind = SpaceKind::fullscreen;
  s.displayID = "D";
  s.key = "k" + std::to_string(id);
  s.appPID = pid;
  s.windowID = windowID;
  return s;
}

TEST(SpaceSwitchPlanner, HotKeyIDs) {
  EXPECT_EQ(SpaceSwitchPlanner::moveLeftID, 79);
  EXPECT_EQ(SpaceSwitchPlanner::moveRightID, 81);
  // Desktop n maps to 117 + n for n from 1 to 16. Other numbers give no id, which makes the
  // planner look for another route.
  EXPECT_EQ(SpaceSwitchPlanner::desktopShortcutID(1), 118);
  EXPECT_EQ(SpaceSwitchPlanner::desktopShortcutID(16), 133);
  EXPECT_EQ(SpaceSwitchPlanner::desktopShortcutID(0), std::nullopt);
  EXPECT_EQ(SpaceSwitchPlanner::desktopShortcutID(17), std::nullopt);
  EXPECT_EQ(SpaceSwitchPlanner::desktopShortcutID(kMin), std::nullopt);
}

// Routes are tried in a fixed order: already there, the target's own full-screen window, the
// desktop shortcut, the first of the given windows, then steps to the side. A shortcut needs a
// number from 1 to 16 and a yes from its test; steps need a current Space, a target on this
// display and a yes for the direction.
TEST(SpaceSwitchPlanner, Routes) {
  using namespace SpaceSwitchRouteCase;
  // Desktops 1 to 3, a full-screen Space without window number, desktop 17.
  const SpaceInfo d1 = desktopSpace(1, 1);
  const SpaceInfo d2 = desktopSpace(2, 2);
  const SpaceInfo d3 = desktopSpace(3, 3);
  const SpaceInfo fsNoWindow = fullscreenSpace(4, 700, std::nullopt);
  const SpaceInfo d17 = desktopSpace(5, 17);
  const SpaceInfo fs = fullscreenSpace(6, 701, 90);
  const SpaceInfo unnumbered = desktopSpace(7, std::nullopt);
  const SpaceInfo elsewhere = desktopSpace(99, 4);
  const DisplaySpaces display{"D", {d1, d2, d3, fsNoWindow, d17, fs, unnumbered}, 1};
  // The copies differ from display in the current id alone, so the distances change with the
  // starting point and not with the list.
  DisplaySpaces fromFourth = display;
  fromFourth.currentID = 4;
  DisplaySpaces noCurrent = display;
  noCurrent.currentID = std::nullopt;
  DisplaySpaces currentFs = display;
  currentFs.currentID = 6;

  const std::vector<SpaceWindow> none;
  const std::vector<SpaceWindow> some = {window(41, 300, "Notes"), window(42, 301, "Mail")};
  // Generic lambdas, because the same yes and no serve both as shortcut test, which takes a
  // number, and as step test, which takes a bool that is true for right.
  const auto yes = [](auto) { return true; };
  const auto no = [](auto) { return false; };
  const auto onlyRight = [](bool right) { return right; };

  struct Case {
    const char* name;
    SpaceInfo target;
    const DisplaySpaces* display;
    std::vector<SpaceWindow> windows;
    std::function<bool(std::int64_t)> shortcut;
    std::function<bool(bool)> step;
    SpaceSwitchRoute expected;
  };
  // Step counts are differences of places in the display's list, full-screen Spaces included.
  // Desktop 17 is in place 4, so from place 0 it takes 4 steps right; from Space 4 in place 3, the
  // first desktop is 3 steps left. An empty test function counts as a refusal and must not be
  // called.
  const Case cases[] = {
      {"already there", d1, &display, some, yes, yes, AlreadyThere{}},
      {"already there, full screen", fs, &currentFs, some, yes, yes, AlreadyThere{}},
      {"full screen window", fs, &display, some, yes, yes, FrontWindow{701, 90}},
      {"desktop shortcut", d3, &display, some, yes, yes, DesktopShortcut{3}},
      {"shortcut refused, window", d3, &display, some, no, yes, FrontWindow{300, 41}},
      {"shortcut refused, step right", d3, &display, none, no, yes, Step{true, 2}},
      {"desktop 17 with windows", d17, &display, some, yes, yes, FrontWindow{300, 41}},
      {"desktop 17 without windows", d17, &display, none, yes, yes, Step{true, 4}},
      {"full screen without window, windows", fsNoWindow, &display, some, yes, yes,
       FrontWindow{300, 41}},
      {"full screen without window, step", fsNoWindow, &display, none, yes, yes, Step{true, 3}},
      {"first to fourth", fsNoWindow, &display, none, no, yes, Step{true, 3}},
      {"fourth to first", d1, &fromFourth, none, no, yes, Step{false, 3}},
      {"step refused", d1, &fromFourth, none, no, onlyRight, Unavailable{}},
      {"step right allowed", fs, &fromFourth, none, no, onlyRight, FrontWindow{701, 90}},
      {"unnumbered desktop", unnumbered, &fromFourth, none, yes, onlyRight, Step{true, 3}},
      {"no current Space", d3, &noCurrent, none, no, yes, Unavailable{}},
      {"target on another display", elsewhere, &display, none, no, yes, Unavailable{}},
      {"target on another display, shortcut", elsewhere, &display, none, yes, yes,
       DesktopShortcut{4}},
      {"no tests given", d3, &display, none, nullptr, nullptr, Unavailable{}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SpaceSwitchPlanner::route(c.target, *c.display, c.windows, c.shortcut, c.step),
              c.expected)
        << c.name;
  }
}

// A restore is allowed once the time since the last allowed one reaches the cooldown: 104.999 -
// 100 falls short of 5, while 105 - 100 meets it.
TEST(SpaceArrivalGate, RestoresOncePerCooldown) {
  SpaceArrivalGate gate(5.0);
  EXPECT_EQ(gate.cooldown(), 5.0);
  EXPECT_TRUE(gate.shouldRestore("a", 100));
  EXPECT_FALSE(gate.shouldRestore("a", 104.999));
  EXPECT_TRUE(gate.shouldRestore("b", 104.999));  // every key has its own cooldown
  // The refusal did not extend the cooldown: it still ends at 105.
  EXPECT_TRUE(gate.shouldRestore("a", 105));
  EXPECT_FALSE(gate.shouldRestore("a", 105));
  EXPECT_FALSE(gate.shouldRestore("a", 50));  // earlier than the last restore
  EXPECT_FALSE(gate.shouldRestore("a", 109.999));
  EXPECT_TRUE(gate.shouldRestore("a", 110));

  // Without a cooldown the same instant passes again, as 0 is enough, but a time before the last
  // restore is still refused.
  SpaceArrivalGate none(0);
  EXPECT_TRUE(none.shouldRestore("a", 1));
  EXPECT_TRUE(none.shouldRestore("a", 1));
  EXPECT_FALSE(none.shouldRestore("a", 0.5));
}

TEST(MiniDesktop, PlacesWindowsInThePicture) {
  // Picture and display both give a scale of 0.1. A frame is clipped to the display, taken
  // relative to its origin and scaled: the third one shows from (2840, 700) to the corner at
  // (3040, 800), which lands at (140, 80) with size 20 x 10.
  const Rect display(1440, -100, 1600, 900);  // a second display, above and to the right
  const Size picture{160, 90};
  const std::vector<Rect> frames = {
      Rect(1440, -100, 800, 450),   // the top-left quarter
      Rect(0, 0, 800, 600),         // wholly on another display
      Rect(2840, 700, 400, 400),    // its visible part is 200 x 100: drawn 20 x 10
      Rect(1400, 0, 79, 100),       // visible 39 wide: drawn 3.9, too narrow
      Rect(1440, 0, 40, 40),        // drawn exactly 4 x 4
      Rect(3040, 0, 10, 10),        // only touches the right edge
      Rect(1640, 200, -100, -100),  // a frame of negative size, standardised
  };
  const std::vector<std::optional<Rect>> expected = {
      Rect(0, 0, 80, 45), std::nullopt, Rect(140, 80, 20, 10), std::nullopt,
      Rect(0, 10, 4, 4),  std::nullopt, Rect(10, 20, 10, 10),
  };
  EXPECT_EQ(MiniDesktop::place(frames, display, picture), expected);

  // The result keeps one entry per frame, so places still match the input when nothing can be
  // drawn. NaN has its own case because comparisons such as "at most 0" are false for it.
  const std::vector<std::optional<Rect>> nothing(frames.size());
  EXPECT_EQ(MiniDesktop::place(frames, display, Size{0, 90}), nothing);
  EXPECT_EQ(MiniDesktop::place(frames, display, Size{160, -1}), nothing);
  EXPECT_EQ(MiniDesktop::place(frames, Rect(0, 0, 0, 900), picture), nothing);
  EXPECT_EQ(MiniDesktop::place(frames, display, Size{std::nan(""), 90}), nothing);
  EXPECT_EQ(MiniDesktop::place({}, display, picture), std::vector<std::optional<Rect>>{});
}

// The rows hold the number of Spaces in each row. A sideways move follows reading order and stops
// at the first and last Space without wrapping. A vertical move keeps the column where the new row
// is long enough and otherwise takes its last Space: from (0, 2) down into a row of one gives (1,
// 0).
TEST(SpaceGrid, Moves) {
  struct Case {
    SpaceGridPosition from;
    std::int64_t dx;
    std::int64_t dy;
    std::vector<std::int64_t> rows;
    SpaceGridPosition expected;
  };
  const std::vector<std::int64_t> rows31 = {3, 1};
  const Case cases[] = {
      {{0, 2}, 0, 1, rows31, {1, 0}},    {{1, 0}, 1, 0, rows31, {1, 0}},  // already the last Space
      {{1, 0}, -1, 0, rows31, {0, 2}},  // back across the row break
      {{0, 0}, -1, 0, rows31, {0, 0}},   {{0, 1}, 9, 0, rows31, {1, 0}},
      {{1, 0}, 5, -1, rows31, {0, 0}},  // dx ignored when dy moves
      {{0, 2}, 0, 7, rows31, {1, 0}},   // clamped to the last row
      {{1, 0}, 0, -7, rows31, {0, 0}},   {{2, 0}, 1, 0, rows31, {2, 0}},  // not a row
      {{-1, 0}, 1, 0, rows31, {-1, 0}},  {{0, 0}, 1, 0, {}, {0, 0}},
      {{0, 1}, 0, 1, {3, 0, 2}, {0, 1}},  // onto an empty row: stays
      {{0, 2}, 1, 0, {3, 0, 2}, {2, 0}},  // reading order skips the empty row
      {{0, 0}, 1, 0, {0}, {0, 0}},        // an empty grid
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SpaceGrid::move(c.from, c.dx, c.dy, c.rows), c.expected)
        << c.from.row << "," << c.from.column << " by " << c.dx << "," << c.dy;
  }
}

// Steps and sizes at the ends of the integer range stay inside the grid, and a negative row
// size counts as an empty row.
TEST(SpaceGrid, MovesWithExtremeStepsAndSizes) {
  struct Case {
    SpaceGridPosition from;
    std::int64_t dx;
    std::int64_t dy;
    std::vector<std::int64_t> rows;
    SpaceGridPosition expected;
  };
  const std::vector<std::int64_t> rows31 = {3, 1};
  // The sizes kMax / 2, kMax / 2 and 1 add up to exactly kMax, so a further step would overflow if
  // simply added. In the last case the huge negative column isn't first pulled back into its row:
  // that would lead to (0, 2), whereas the move ends at the first Space.
  const Case cases[] = {
      {{0, 0}, 0, kMax, rows31, {1, 0}},  {{1, 0}, 0, kMin, rows31, {0, 0}},
      {{0, 0}, kMax, 0, rows31, {1, 0}},  {{1, 0}, kMin, 0, rows31, {0, 0}},
      {{0, 1}, 0, 1, {3, -2, 2}, {0, 1}},  // a negative row holds no Space
      {{0, 2}, 1, 0, {3, -2, 2}, {2, 0}}, {{2, 1}, -2, 0, {3, -2, 2}, {0, 2}},
      {{0, 0}, 1, 0, {-5}, {0, 0}},       {{1, 0}, kMax, 0, {kMax / 2, kMax / 2, 1}, {2, 0}},
      {{0, kMax}, 1, 0, rows31, {1, 0}},  // a column beyond its row still reads in order
      {{1, kMin}, -1, 0, rows31, {0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SpaceGrid::move(c.from, c.dx, c.dy, c.rows), c.expected)
        << c.from.row << "," << c.from.column << " by " << c.dx << "," << c.dy;
  }
}

// Counting starts at 1 in reading order, so with rows of 3 and 2 the fourth Space opens the second
// row. Rows with zero or negative size are passed over but keep their row number, which is why the
// second Space of {1, -3, 0, 1} is in row 3.
TEST(SpaceGrid, Nth) {
  const std::vector<std::int64_t> rows = {3, 2};
  EXPECT_EQ(SpaceGrid::nth(1, rows), (SpaceGridPosition{0, 0}));
  EXPECT_EQ(SpaceGrid::nth(3, rows), (SpaceGridPosition{0, 2}));
  EXPECT_EQ(SpaceGrid::nth(4, rows), (SpaceGridPosition{1, 0}));
  EXPECT_EQ(SpaceGrid::nth(5, rows), (SpaceGridPosition{1, 1}));
  EXPECT_EQ(SpaceGrid::nth(0, rows), std::nullopt);
  EXPECT_EQ(SpaceGrid::nth(6, rows), std::nullopt);
  EXPECT_EQ(SpaceGrid::nth(kMin, rows), std::nullopt);
  EXPECT_EQ(SpaceGrid::nth(kMax, rows), std::nullopt);
  EXPECT_EQ(SpaceGrid::nth(2, {1, -3, 0, 1}), (SpaceGridPosition{3, 0}));
  EXPECT_EQ(SpaceGrid::nth(1, {}), std::nullopt);
}

}  // namespace
}  // namespace kelvo
