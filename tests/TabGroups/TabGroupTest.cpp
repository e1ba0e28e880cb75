/*
 * Checks the tab group model and the arithmetic of its strip through tables of cases. Each
 * mutation case starts from a group of its own, applies one call, then compares the window order
 * and the active id, so a change to either shows up. Groups come from two helpers: one goes
 * through the constructor, which tidies its input, the other writes the fields afterwards to reach
 * states the constructor would not produce. The layout tests need no group and call static
 * functions with plain numbers.
 */
#include "TabGroups/TabGroup.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using geometry::Rect;
using U = std::vector<std::uint32_t>;
using std::nullopt;

// Window ids 1, 2, 3 … stand for tabs A, B, C …; the app is the id's pid unless given.
TabMember tab(std::uint32_t windowID, std::int32_t pid = 0) {
  TabMember member;
  member.windowID = windowID;
  // Tab 3 gets pid 30, so tabs belong to different apps unless a test gives them the same pid. A
  // pid of 0 cannot be asked for, since 0 selects the default.
  member.pid = pid == 0 ? static_cast<std::int32_t>(windowID) * 10 : pid;
  member.appName = "App " + std::to_string(windowID);
  member.title = "Window " + std::to_string(windowID);
  return member;
}

// The id, frame and time are the same on every call, so groups differ only in members and active
// tab. The parse result is dereferenced unchecked, so the literal must stay a valid UUID.
TabGroup group(std::vector<TabMember> members, std::optional<std::uint32_t> active) {
  return TabGroup(*uuid::Uuid::parse("6f1c2a4e-0b7d-4c55-9a3e-2d8f00c1e7b9"), std::move(members),
                  active, Rect(100, 200, 800, 600), 1.8e9);
}

// A group as a stored archive may hold it, its values taken as they are.
TabGroup stored(std::vector<TabMember> members, std::optional<std::uint32_t> active) {
  // Built empty and filled afterwards, because the constructor would drop repeated windows and
  // replace an active id that is not a member.
  TabGroup g = group({}, nullopt);
  g.members = std::move(members);
  g.activeID = active;
  return g;
}

// Keeps strip order and repeats, so comparing with it checks positions as well as membership.
U windows(const TabGroup& g) {
  U out;
  for (const auto& member : g.members) out.push_back(member.windowID);
  return out;
}

// In the first case the second tab 1 is dropped, and active 3, not being a member, gives way to
// the first tab, 1. With no members even a given active id of 7 becomes absent.
TEST(TabGroup, InitKeepsTheFirstOfEachWindow) {
  struct Case {
    std::vector<TabMember> members;
    std::optional<std::uint32_t> active;
    U expected;
    std::optional<std::uint32_t> expectedActive;
  } cases[] = {
      {{tab(1), tab(2), tab(1)}, 3, {1, 2}, 1},
      {{tab(1), tab(2)}, 2, {1, 2}, 2},
      {{tab(1), tab(2)}, nullopt, {1, 2}, 1},
      {{}, 7, {}, nullopt},
  };
  for (const auto& c : cases) {
    const TabGroup g = group(c.members, c.active);
    EXPECT_EQ(windows(g), c.expected);
    EXPECT_EQ(g.activeID, c.expectedActive);
  }
  const TabGroup g = group({tab(1), tab(2)}, 2);
  EXPECT_EQ(g.active()->windowID, 2u);
  EXPECT_EQ(g.activeIndex(), 1u);
  EXPECT_FALSE(g.isEmpty());
  EXPECT_FALSE(g.isForming());
  EXPECT_TRUE(group({tab(1)}, nullopt).isForming());
  EXPECT_TRUE(group({}, nullopt).isEmpty());
  EXPECT_EQ(group({}, nullopt).active(), nullptr);
  // The id 9 is set but matches no member, so there is no index to report.
  EXPECT_EQ(stored({tab(1)}, 9).activeIndex(), nullopt);
}

// With 2 active in {1, 2, 3}, tab 4 lands at index 2, just before 3. The new tab becomes active
// when asked to, or when no active id is set; a stale id such as 9 stays as it is.
TEST(TabGroup, AddInsertsAfterTheActiveTab) {
  struct Case {
    TabGroup before;
    bool activate;
    U expected;
    std::optional<std::uint32_t> active;
  } cases[] = {
      {group({tab(1), tab(2), tab(3)}, 2), false, {1, 2, 4, 3}, 2},
      {group({tab(1), tab(2), tab(3)}, 2), true, {1, 2, 4, 3}, 4},
      {group({tab(1), tab(2), tab(3)}, 3), false, {1, 2, 3, 4}, 3},
      {group({}, nullopt), false, {4}, 4},
      // A stored group without an active tab, or whose active tab is gone: at the end.
      {stored({tab(1), tab(2)}, nullopt), false, {1, 2, 4}, 4},
      {stored({tab(1), tab(2)}, 9), false, {1, 2, 4}, 9},
  };
  for (auto& c : cases) {
    EXPECT_TRUE(c.before.add(tab(4), c.activate));
    EXPECT_EQ(windows(c.before), c.expected);
    EXPECT_EQ(c.before.activeID, c.active);
  }
  TabGroup g = group({tab(1), tab(2), tab(3)}, 2);
  const TabGroup copy = g;
  // A window already in the group is refused, and the request to activate it is ignored too, so
  // the whole group stays equal to the copy.
  EXPECT_FALSE(g.add(tab(3), true));
  EXPECT_EQ(g, copy);
}

// The result is the tab that became active, and is absent when the active tab did not change or no
// tab is left. The right-hand neighbour takes over first: removing 2 from {1, 2, 3} gives 3, while
// removing 3, which has none, gives 2.
TEST(TabGroup, RemoveHandsTheActiveTabOn) {
  struct Case {
    const char* name;
    TabGroup before;
    std::uint32_t removed;
    std::optional<std::uint32_t> result;
    U expected;
    std::optional<std::uint32_t> active;
  } cases[] = {
      {"active last tab", group({tab(1), tab(2), tab(3)}, 3), 3, 2, {1, 2}, 2},
      {"active middle tab", group({tab(1), tab(2), tab(3)}, 2), 2, 3, {1, 3}, 3},
      {"inactive tab", group({tab(1), tab(2), tab(3)}, 2), 1, nullopt, {2, 3}, 2},
      {"only tab", group({tab(1)}, 1), 1, nullopt, {}, nullopt},
      {"not a member", group({tab(1), tab(2)}, 1), 5, nullopt, {1, 2}, 1},
      {"no active tab", stored({tab(1), tab(2)}, nullopt), 1, nullopt, {2}, nullopt},
      // A stored group listing a window twice loses every tab of it.
      {"repeated active window", stored({tab(1), tab(2), tab(1)}, 1), 1, 2, {2}, 2},
      {"repeated inactive window",
       stored({tab(1), tab(2), tab(1), tab(3)}, 2),
       1,
       nullopt,
       {2, 3},
       2},
      {"repeated last window", stored({tab(2), tab(1), tab(1)}, 1), 1, 2, {2}, 2},
  };
  for (auto& c : cases) {
    EXPECT_EQ(c.before.remove(c.removed), c.result) << c.name;
    EXPECT_EQ(windows(c.before), c.expected) << c.name;
    EXPECT_EQ(c.before.activeID, c.active) << c.name;
    EXPECT_FALSE(c.before.contains(c.removed)) << c.name;
  }
}

TEST(TabGroup, RemoveAppRemovesItsTabsInStripOrder) {
  TabGroup g = group({tab(1, 7), tab(2, 8), tab(3, 7), tab(4, 9)}, 3);
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(g.removeApp(7), (U{1, 3}));
  EXPECT_EQ(windows(g), (U{2, 4}));
  EXPECT_EQ(g.activeID, 4u);  // the tab that took the active one's place
  EXPECT_EQ(g.removeApp(7), U{});

  TabGroup repeated = stored({tab(1, 7), tab(2, 8), tab(1, 7)}, 1);
  // Both tabs of window 1 go, but its id is reported once.
  EXPECT_EQ(repeated.removeApp(7), (U{1}));
  EXPECT_EQ(windows(repeated), (U{2}));
  EXPECT_EQ(repeated.activeID, 2u);
}

TEST(TabGroup, ActivateNeighborMoveAndTitles) {
  TabGroup g = group({tab(1), tab(2), tab(3)}, 1);
  // False means nothing changed, whether the tab is already active or is not a member.
  EXPECT_FALSE(g.activate(1));
  EXPECT_FALSE(g.activate(9));
  EXPECT_TRUE(g.activate(2));
  EXPECT_EQ(g.activeID, 2u);
  // The steps below count from index 0, so window 1 has to be active again.
  g.activate(1);

  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  // Steps wrap around the three tabs: -7 leaves 2 modulo 3, so window 3. The largest value leaves
  // 1 and the smallest, taken as a positive remainder, also 1, so both give window 2.
  const std::pair<std::int64_t, std::uint32_t> steps[] = {
      {-1, 3}, {1, 2}, {0, 1}, {4, 2}, {-7, 3}, {max, 2}, {min, 2}, {max - 1, 1},
  };
  for (const auto& [step, expected] : steps) EXPECT_EQ(g.neighbor(step), expected) << step;
  g.activate(3);
  EXPECT_EQ(g.neighbor(max), 1u);  // index 2 plus max, which alone would overflow
  EXPECT_EQ(group({}, nullopt).neighbor(1), nullopt);
  EXPECT_EQ(stored({tab(1), tab(2)}, nullopt).neighbor(1), 1u);

  // A source index outside the strip changes nothing, while the target is clamped: 99 becomes 2
  // and -5 becomes 0. The target is the tab's final index, so moving 0 to 2 gives {2, 3, 1}.
  struct Move {
    std::int64_t from, to;
    U expected;
  } moves[] = {
      {0, 99, {2, 3, 1}}, {5, 0, {1, 2, 3}},   {-1, 0, {1, 2, 3}},
      {2, -5, {3, 1, 2}}, {1, 1, {1, 2, 3}},   {0, 2, {2, 3, 1}},
      {2, 0, {3, 1, 2}},  {max, 0, {1, 2, 3}}, {0, min, {1, 2, 3}},
  };
  for (const auto& m : moves) {
    TabGroup moved = group({tab(1), tab(2), tab(3)}, 2);
    moved.move(m.from, m.to);
    EXPECT_EQ(windows(moved), m.expected) << m.from << " " << m.to;
    // The active tab is held by window id, so it stays 2 wherever that tab ends up.
    EXPECT_EQ(moved.activeID, 2u);
  }

  TabGroup titled = stored({tab(1), tab(2), tab(1)}, 1);
  // Only the first tab of a repeated window takes the new title.
  titled.setTitle("Inbox", 1);
  EXPECT_EQ(titled.members[0].title, "Inbox");
  EXPECT_EQ(titled.members[2].title, "Window 1");
  const TabGroup before = titled;
  titled.setTitle("Nothing", 9);
  EXPECT_EQ(titled, before);

  TabMember member = tab(1);
  member.appName = "Notes";
  // Spaces and tabs are trimmed and an empty rest falls back to the app name, but a newline is
  // kept.
  const std::pair<const char*, const char*> titles[] = {
      {"  Draft\t", "Draft"}, {" \t ", "Notes"}, {"", "Notes"}, {"\nDraft", "\nDraft"}};
  for (const auto& [title, expected] : titles) {
    member.title = title;
    EXPECT_EQ(member.displayTitle(), expected) << title;
  }
}

TEST(TabStripLayout, StripGeometry) {
  // The strip is inset 10 on both sides, but the remaining 80 is raised to the minimum of 120. Its
  // top lies 39 above the window, 200 - 39 = 161, and with a height of 34 it ends 5 short of the
  // window.
  EXPECT_EQ(TabStripLayout::stripFrame(Rect(100, 200, 100, 50)), Rect(110, 161, 120, 34));
  EXPECT_EQ(TabStripLayout::stripFrame(Rect(0, 100, 800, 600)), Rect(10, 61, 780, 34));
  EXPECT_EQ(TabStripLayout::reserved, 39);

  const Rect visible(0, 25, 1440, 875);
  // 20 points below the visible top: down and shorter by 19.
  EXPECT_EQ(TabStripLayout::roomForStrip(Rect(50, 45, 800, 600), visible), Rect(50, 64, 800, 581));
  EXPECT_EQ(TabStripLayout::roomForStrip(Rect(50, 64, 800, 600), visible), Rect(50, 64, 800, 600));
  // The top must be at least 25 + 39 = 64. Moving down by 39 would leave a height of 91, which is
  // raised to 120.
  EXPECT_EQ(TabStripLayout::roomForStrip(Rect(50, 25, 500, 130), visible), Rect(50, 64, 500, 120));

  // Widths are held between 44 and 240, and a count of zero or less gives 0. In between, three
  // tabs share 256 of the 300 points.
  struct Width {
    std::int64_t count;
    double strip, expected;
  } widths[] = {
      {2, 600, 240}, {20, 600, 44}, {0, 600, 0}, {-3, 600, 0}, {3, 300, 256.0 / 3}, {1, 0, 44},
  };
  for (const auto& w : widths) {
    EXPECT_DOUBLE_EQ(TabStripLayout::tabWidth(w.count, w.strip), w.expected) << w.count;
  }

  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The index moves by dx over the pitch, which is the tab width plus 2, so 51 / 102 is exactly a
  // half. The result is clamped to 0 through count - 1. A zero or NaN width, a quotient that is
  // NaN, or a count of 0 leaves the starting index as it was.
  struct Drop {
    std::int64_t from;
    double dx, tabWidth;
    std::int64_t count, expected;
  } drops[] = {
      {1, 120, 100, 4, 2},     {1, 51, 100, 4, 2},  // exactly half a pitch rounds away from zero
      {1, -51, 100, 4, 0},     {1, 50.9, 100, 4, 1},  {3, 500, 100, 4, 3},
      {0, -500, 100, 4, 0},    {1, 1e300, 100, 4, 3},  // beyond every integer
      {1, inf, 100, 4, 3},     {1, -inf, 100, 4, 0},  {2, nan, 100, 4, 2},
      {2, inf, inf, 4, 2},  // no number of places
      {max, 1e300, 100, 4, 3}, {9, 0, 100, 4, 3},     {1, 120, 0, 4, 1},
      {1, 120, nan, 4, 1},     {1, 120, 100, 0, 1},
  };
  for (const auto& d : drops) {
    EXPECT_EQ(TabStripLayout::dropIndex(d.from, d.dx, d.tabWidth, d.count), d.expected)
        << d.from << " " << d.dx << " " << d.tabWidth << " " << d.count;
  }

  // Only the vertical distance counts, in either direction, and it must exceed 28.
  EXPECT_FALSE(TabStripLayout::isTear({0, 28}));
  EXPECT_TRUE(TabStripLayout::isTear({0, -29}));
  EXPECT_FALSE(TabStripLayout::isTear({500, -28}));
}

}  // namespace
}  // namespace kelvo
