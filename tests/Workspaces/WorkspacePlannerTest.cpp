#include "Workspaces/WorkspacePlanner.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <vector>

namespace kelvo {
namespace {

using geometry::Point;
using geometry::Rect;
using WindowMatcher::Assignment;
using WorkspacePlanner::DisplayChange;
using WorkspacePlanner::Move;

WindowSnapshot snapshot(std::string bundleID, std::string title, std::int64_t order = 0,
                        Rect frame = Rect(100, 100, 400, 300),
                        std::optional<std::string> displayKey = std::nullopt) {
  return {std::move(bundleID), "App", std::move(title), frame, std::move(displayKey), order};
}

DisplayInfo monitorWorkspacePlanner(std::uint32_t id, std::uint32_t model, std::uint32_t serial,
                                    Rect frame, Rect visibleFrame) {
  DisplayInfo display;
  display.id = id;
  display.name = "Monitor";
  display.vendor = 4321;
  display.model = model;
  display.serial = serial;
  display.frame = frame;
  display.visibleFrame = visibleFrame;
  return display;
}

DisplayInfo monitorWorkspacePlanner(std::uint32_t id, std::uint32_t model, std::uint32_t serial,
                                    Rect frame) {
  return monitorWorkspacePlanner(id, model, serial, frame, frame);
}

DisplayInfo builtinAt(Rect frame, Rect visibleFrame) {
  DisplayInfo display = monitorWorkspacePlanner(1, 41005, 0, frame, visibleFrame);
  display.isBuiltin = true;
  return display;
}

const char* safari = "com.apple.Safari";
const char* notes = "com.apple.Notes";

TEST(WindowMatcher, AssignsByTitleThenSimilarTitleThenOrder) {
  struct Case {
    const char* name;
    std::vector<WindowSnapshot> saved;
    std::vector<LiveWindowInfo> live;
    std::vector<Assignment> expected;
  } cases[] = {
      {"equal titles",
       {snapshot(safari, "Docs"), snapshot(safari, "Mail")},
       {{safari, "Mail", 0}, {safari, "Docs", 1}},
       {{0, 1}, {1, 0}}},
      {"the open title holds the saved one",
       {snapshot(safari, "Quarterly Report.numbers")},
       {{safari, "Inbox", 0}, {safari, "quarterly report.numbers \u2014 Edited", 1}},
       {{0, 1}}},
      {"the saved title holds the open one",
       {snapshot(safari, "Quarterly Report.numbers \u2014 Edited")},
       {{safari, "Inbox", 0}, {safari, "QUARTERLY", 1}},
       {{0, 1}}},
      // Two characters are too few to relate, so the saved window falls to the order pass
      // and takes the lowest-ordered open window instead.
      {"two characters do not relate",
       {snapshot(safari, "ab")},
       {{safari, "xyz", 0}, {safari, "abc", 1}},
       {{0, 0}}},
      {"three characters relate",
       {snapshot(safari, "abc")},
       {{safari, "xyz", 0}, {safari, "abc draft", 1}},
       {{0, 1}}},
      {"an open title of two characters relates to nothing",
       {snapshot(safari, "ab notes")},
       {{safari, "xyz", 0}, {safari, "ab", 1}},
       {{0, 0}}},
      {"two characters still match exactly",
       {snapshot(safari, "ab")},
       {{safari, "xyz", 0}, {safari, "ab", 1}},
       {{0, 1}}},
      // Two user-perceived characters, though four code points.
      {"characters are graphemes",
       {snapshot(safari, "e\u0301e\u0301")},
       {{safari, "xyz", 0}, {safari, "e\u0301e\u0301 notes", 1}},
       {{0, 0}}},
      {"lower-casing is full Unicode",
       {snapshot(safari, "\u00C4RZTE LISTE")},
       {{safari, "xyz", 0}, {safari, "Neue \u00E4rzte liste", 1}},
       {{0, 1}}},
      // The same name, composed on one side and decomposed on the other; the other open
      // window would win by order.
      {"equal titles compare as text",
       {snapshot(safari, "Caf\u00E9 menu")},
       {{safari, "xyz", 0}, {safari, "Cafe\u0301 menu", 1}},
       {{0, 1}}},
      {"similar titles compare as text",
       {snapshot(safari, "Re\u0301sume\u0301")},
       {{safari, "xyz", 0}, {safari, "R\u00C9SUM\u00C9 draft", 1}},
       {{0, 1}}},
      {"an empty saved title goes by order only",
       {snapshot(safari, "", 0)},
       {{safari, "", 4}, {safari, "x", 2}},
       {{0, 1}}},
      {"by order: the lower saved order is served first",
       {snapshot(safari, "", 2), snapshot(safari, "", 0)},
       {{safari, "", 5}, {safari, "", 1}},
       {{0, 0}, {1, 1}}},
      {"by order: equal open orders go to the lower index",
       {snapshot(safari, "", 0)},
       {{safari, "", 3}, {safari, "", 3}},
       {{0, 0}}},
      {"an app without open windows",
       {snapshot(notes, "Docs"), snapshot(safari, "Docs")},
       {{safari, "Docs", 0}},
       {{1, 0}}},
      {"never across apps", {snapshot(notes, "Docs")}, {{safari, "Docs", 0}}, {}},
      {"each open window once",
       {snapshot(safari, "Docs"), snapshot(safari, "Docs"), snapshot(safari, "Docs")},
       {{safari, "Docs", 0}, {safari, "Docs", 1}},
       {{0, 0}, {1, 1}}},
      // The equal title wins its window before a similar title could take it.
      {"equal titles before similar ones",
       {snapshot(safari, "Report"), snapshot(safari, "Report draft")},
       {{safari, "Report draft", 0}, {safari, "Report", 1}},
       {{0, 1}, {1, 0}}},
      {"nothing saved", {}, {{safari, "Docs", 0}}, {}},
      {"nothing open", {snapshot(safari, "Docs")}, {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WindowMatcher::assign(c.saved, c.live), c.expected) << c.name;
  }
}

// Two displays side by side, as saved and as attached now.
struct Desk {
  DisplayInfo left =
      monitorWorkspacePlanner(1, 100, 5, Rect(0, 0, 1000, 800), Rect(0, 25, 1000, 775));
  DisplayInfo right =
      monitorWorkspacePlanner(2, 200, 5, Rect(1000, 0, 1000, 800), Rect(1000, 25, 1000, 775));
};

Workspace workspaceWith(std::vector<DisplayInfo> displays, std::vector<WindowSnapshot> windows) {
  Workspace workspace;
  workspace.name = "Desk";
  workspace.displays = std::move(displays);
  workspace.windows = std::move(windows);
  return workspace;
}

TEST(WorkspacePlanner, OnlyChoosesTheWindowsToRestore) {
  Desk desk;
  std::vector<WindowSnapshot> windows;
  std::vector<LiveWindowInfo> live;
  for (int i = 0; i < 5; ++i) {
    const std::string title = "Window " + std::to_string(i);
    windows.push_back(snapshot(safari, title, i, Rect(100 + i, 100, 400, 300), "4321-100-5"));
    live.push_back({safari, title, 4 - i});
  }
  const Workspace workspace = workspaceWith({desk.left}, windows);
  const std::vector<DisplayInfo> now{desk.left};
  auto savedOf = [&](const std::optional<std::set<std::size_t>>& only) {
    std::vector<std::size_t> saved;
    for (const Move& move : WorkspacePlanner::windowMoves(workspace, now, live, only)) {
      EXPECT_EQ(move.live, move.saved);
      saved.push_back(move.saved);
    }
    return saved;
  };
  EXPECT_EQ(savedOf(std::nullopt), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(savedOf(std::set<std::size_t>{}), std::vector<std::size_t>{});
  EXPECT_EQ(savedOf(std::set<std::size_t>{3, 1}), (std::vector<std::size_t>{1, 3}));
  // A number that names no window is passed over, not read past the end of the list.
  EXPECT_EQ(savedOf(std::set<std::size_t>{5, 2, 1000}), std::vector<std::size_t>{2});
}

// Matching runs over the chosen windows only, so a window left out cannot take an open
// window from one that is restored.
TEST(WorkspacePlanner, OnlyMatchesAmongTheChosenWindows) {
  Desk desk;
  const Workspace workspace =
      workspaceWith({desk.left}, {snapshot(safari, "", 0, Rect(10, 30, 100, 100), "4321-100-5"),
                                  snapshot(safari, "", 1, Rect(20, 30, 100, 100), "4321-100-5")});
  const std::vector<LiveWindowInfo> live{{safari, "", 0}};
  EXPECT_EQ(WorkspacePlanner::windowMoves(workspace, std::vector{desk.left}, live,
                                          std::set<std::size_t>{1}),
            (std::vector<Move>{{1, 0, Rect(20, 30, 100, 100)}}));
}

TEST(WorkspacePlanner, WindowFrames) {
  Desk desk;
  const Rect saved(100, 125, 400, 300);
  // The left monitor replaced by a unit of the same model with twice the visible area.
  const DisplayInfo larger =
      monitorWorkspacePlanner(11, 100, 9, Rect(0, 0, 2000, 1600), Rect(0, 50, 2000, 1550));
  // A monitor of another model where the right one stood.
  const DisplayInfo stranger =
      monitorWorkspacePlanner(12, 300, 5, Rect(0, 0, 500, 400), Rect(0, 0, 500, 400));
  struct Case {
    const char* name;
    std::vector<DisplayInfo> savedDisplays;
    WindowSnapshot window;
    std::vector<DisplayInfo> now;
    Rect expected;
  } cases[] = {
      {"same display in the same place",
       {desk.left},
       snapshot(safari, "W", 0, saved, "4321-100-5"),
       {desk.left},
       saved},
      {"same display elsewhere",
       {desk.left},
       snapshot(safari, "W", 0, saved, "4321-100-5"),
       {monitorWorkspacePlanner(1, 100, 5, Rect(-1000, 0, 1000, 800), Rect(-1000, 25, 1000, 775))},
       Rect(-900, 125, 400, 300)},
      {"scaled into a larger unit of the same model",
       {desk.left},
       snapshot(safari, "W", 0, saved, "4321-100-5"),
       {larger},
       Rect(200, 250, 800, 600)},
      // No display key: the saved frame exactly, though no display shows it now.
      {"no display key, off every display",
       {desk.left},
       snapshot(safari, "W", 0, Rect(5000, 5000, 400, 300)),
       {desk.left},
       Rect(5000, 5000, 400, 300)},
      {"a key no saved display has",
       {desk.left},
       snapshot(safari, "W", 0, Rect(5000, 5000, 400, 300), "4321-999-1"),
       {desk.left},
       Rect(5000, 5000, 400, 300)},
      // The saved right display has no partner (the left one took the only display) and its
      // frame overlaps no current display, so the first one takes it, scaled from the right
      // one's visible frame.
      {"no partner, no overlap: the first display",
       {desk.left, desk.right},
       snapshot(safari, "W", 0, Rect(1100, 125, 400, 300), "4321-200-5"),
       {desk.left},
       Rect(100, 125, 400, 300)},
      // A saved built-in panel pairs only with a built-in one: with the lid closed its
      // window goes to the display its frame overlaps most, the second one here.
      {"no partner: the display the frame overlaps most",
       {builtinAt(Rect(1000, 0, 1000, 800), Rect(1000, 25, 1000, 775))},
       snapshot(safari, "W", 0, Rect(1100, 125, 400, 300), "builtin"),
       {desk.left,
        monitorWorkspacePlanner(13, 300, 5, Rect(1000, 0, 2000, 1600), Rect(1000, 50, 2000, 1550))},
       Rect(1200, 250, 800, 600)},
      // Scaled by 1/2 across and 400/775 down (y 51.6...361.3, rounded out to 51...362),
      // then moved back inside the 500 points across.
      {"no partner: scaled and clamped into a smaller display",
       {desk.left, desk.right},
       snapshot(safari, "W", 0, Rect(1800, 125, 800, 600), "4321-200-5"),
       {stranger},
       Rect(100, 51, 400, 311)},
      {"no display attached",
       {desk.left},
       snapshot(safari, "W", 0, saved, "4321-100-5"),
       {},
       saved},
  };
  for (const auto& c : cases) {
    const Workspace workspace = workspaceWith(c.savedDisplays, {c.window});
    auto moves = WorkspacePlanner::windowMoves(workspace, c.now,
                                               std::vector<LiveWindowInfo>{{safari, "W", 0}});
    ASSERT_EQ(moves.size(), 1u) << c.name;
    EXPECT_EQ(moves[0], (Move{0, 0, c.expected})) << c.name;
  }
}

TEST(WorkspacePlanner, NoAssignmentNoMoves) {
  Desk desk;
  const Workspace workspace =
      workspaceWith({desk.left}, {snapshot(notes, "Docs", 0, Rect(0, 0, 10, 10), "4321-100-5")});
  EXPECT_TRUE(WorkspacePlanner::windowMoves(workspace, std::vector{desk.left},
                                            std::vector<LiveWindowInfo>{{safari, "Docs", 0}})
                  .empty());
}

DisplayInfo withMode(DisplayInfo display, std::optional<DisplayModeSpec> mode) {
  display.mode = mode;
  return display;
}

DisplayInfo asMain(DisplayInfo display, bool isMain = true) {
  display.isMain = isMain;
  return display;
}

DisplayInfo movedTo(DisplayInfo display, double x, double y) {
  display.frame = Rect(x, y, display.frame.width(), display.frame.height());
  return display;
}

TEST(WorkspacePlanner, DisplayChanges) {
  Desk desk;
  const DisplayModeSpec mode60{2560, 1440, 5120, 2880, 60};
  const DisplayModeSpec mode5994{2560, 1440, 5120, 2880, 59.94};
  const DisplayInfo leftMain = asMain(desk.left);
  struct Case {
    const char* name;
    std::vector<DisplayInfo> saved;
    std::vector<DisplayInfo> current;
    std::vector<DisplayChange> expected;
  } cases[] = {
      {"same displays, places and modes", {leftMain, desk.right}, {leftMain, desk.right}, {}},
      // The right display became the main one, so the desk's origin moved onto it.
      {"the other display made main",
       {leftMain, desk.right},
       {movedTo(desk.left, -1000, 0), asMain(movedTo(desk.right, 0, 0))},
       {{1, Point{0, 0}, std::nullopt}, {2, Point{1000, 0}, std::nullopt}}},
      {"no main saved: the first display anchors",
       {desk.right, movedTo(desk.left, 0, 800)},
       {desk.left, desk.right},
       {{2, Point{0, 0}, std::nullopt}, {1, Point{-1000, 800}, std::nullopt}}},
      {"refresh rates compared exactly",
       {withMode(leftMain, mode60)},
       {withMode(leftMain, mode5994)},
       {{1, Point{0, 0}, mode60}}},
      {"a saved mode against none now",
       {withMode(leftMain, mode60)},
       {leftMain},
       {{1, Point{0, 0}, mode60}}},
      {"no saved mode: the origin alone decides",
       {leftMain, desk.right},
       {withMode(leftMain, mode60), withMode(desk.right, mode5994)},
       {}},
      {"the anchor missing now", {leftMain, desk.right}, {movedTo(desk.right, 0, 0)}, {}},
      {"a saved display without a partner produces nothing",
       {leftMain, desk.right},
       {leftMain},
       {}},
      {"another model takes the saved place",
       {leftMain, desk.right},
       {leftMain, monitorWorkspacePlanner(3, 300, 5, Rect(0, 800, 1000, 800))},
       {{3, Point{1000, 0}, std::nullopt}}},
      {"nothing saved", {}, {leftMain}, {}},
      // Identical monitors without serials share a key, and so their one partner: each saved
      // display yields an entry for that display's id.
      {"two saved displays sharing a key",
       {asMain(monitorWorkspacePlanner(1, 100, 0, Rect(0, 0, 1000, 800))),
        monitorWorkspacePlanner(2, 100, 0, Rect(1000, 0, 1000, 800))},
       {monitorWorkspacePlanner(11, 100, 0, Rect(-1000, 0, 1000, 800)),
        asMain(monitorWorkspacePlanner(12, 100, 0, Rect(0, 0, 1000, 800)))},
       {{11, Point{0, 0}, std::nullopt}, {11, Point{1000, 0}, std::nullopt}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WorkspacePlanner::displayChanges(c.saved, c.current), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kelvo
