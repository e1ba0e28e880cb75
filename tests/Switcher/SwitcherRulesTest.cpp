/*
 * Checks the rules for which windows count as real, which system hot keys must be switched off,
 * and how the least-recently-used cache evicts. The inputs are built by hand, so no live window or
 * hot key is read. Window cases are collected in one table and judged by a single loop at the end.
 * The cache tests are sequences instead: every expectation depends on the sets, gets and removes
 * before it, so moving a call changes what is evicted later.
 */
#include "Switcher/SwitcherRules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Switcher/LRUCache.h"

namespace kelvo {
namespace {

TEST(PhantomFilter, PhantomTable) {
  // NaN makes ordered comparisons false, so a check written as "reject when alpha <= 0.01" would
  // let it through. The NaN rows expect rejection.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A real window with an element; each case changes what it names.
  auto element = [](std::optional<std::string> subrole) {
    WindowFacts f;
    // Exactly the minimum size, with an alpha just above the rejected 0.01. The baseline sits on
    // the edge, so it passes only if the size limit is inclusive.
    f.size = {80, 60};
    f.alpha = 0.02;
    f.onScreen = true;
    f.hasAXElement = true;
    f.subrole = std::move(subrole);
    f.appAnswersAX = true;
    return f;
  };
  // Size and alpha are well within the limits here, so the verdict rests on visibility, the app's
  // answer, the title and the Space count.
  auto noElement = [](bool onScreen, bool appAnswersAX) {
    WindowFacts f;
    f.size = {800, 600};
    f.alpha = 1;
    f.onScreen = onScreen;
    f.appAnswersAX = appAnswersAX;
    return f;
  };
  struct Case {
    const char* name;
    WindowFacts facts;
    bool real;
  };
  // With an element present the subrole decides. A missing subrole still counts as real, while
  // floating windows and system dialogs do not.
  std::vector<Case> cases = {
      {"80 by 60, alpha 0.02, standard window", element("AXStandardWindow"), true},
      {"no subrole", element(std::nullopt), true},
      {"floating window", element("AXFloatingWindow"), false},
      {"system dialog", element("AXSystemDialog"), false},
      {"dialog that cannot be minimised", element("AXDialog"), false},
  };
  {
    WindowFacts f = element("AXDialog");
    // The same subrole is rejected in the table above; being minimisable is what tips a dialog to
    // real.
    f.isMinimizable = true;
    cases.push_back({"dialog that can be minimised", f, true});
  }
  // Each row breaks one limit. Alpha 0.01 itself is refused, and a width of 79.9 must not be
  // rounded up to 80.
  for (auto [name, size, alpha] : std::vector<std::tuple<const char*, geometry::Size, double>>{
           {"alpha 0.01", {80, 60}, 0.01},
           {"alpha 0", {80, 60}, 0},
           {"alpha NaN", {80, 60}, nan},
           {"79 wide", {79.9, 60}, 1},
           {"59 high", {80, 59}, 1},
           {"NaN wide", {nan, 600}, 1},
           {"NaN high", {800, nan}, 1},
       }) {
    WindowFacts f = element("AXStandardWindow");
    f.size = size;
    f.alpha = alpha;
    cases.push_back({name, f, false});
  }
  // An app that does not answer accessibility cannot list its windows, so being on screen is
  // enough. If the app does answer and still has no element for the window, the next case rejects
  // it.
  cases.push_back({"on screen, app without accessibility", noElement(true, false), true});
  cases.push_back({"on screen, app does not list it", noElement(true, true), false});
  {
    // One object is changed step by step and copied into the table at each push, so a field keeps
    // its value until it is set again.
    WindowFacts f = noElement(false, true);
    f.title = "Draft";
    cases.push_back({"off screen with a title", f, true});
    f.spaceCount = 0;
    cases.push_back({"on no Space, with a title", f, false});
    f.spaceCount = 2;
    cases.push_back({"on two Spaces, with a title", f, true});
    // Clears the count so that the remaining cases differ by title alone.
    f.spaceCount = std::nullopt;
    f.title = " \t ";
    cases.push_back({"title of blanks", f, false});
    // Spaces and tabs count as blank in the case before, but a line break does not.
    f.title = "\n";
    cases.push_back({"title of a line break", f, true});
    f.title = std::nullopt;
    cases.push_back({"no title", f, false});
  }
  for (const auto& c : cases) EXPECT_EQ(PhantomFilter::isReal(c.facts), c.real) << c.name;
  EXPECT_EQ(PhantomFilter::minSize, (geometry::Size{80, 60}));
}

TEST(SymbolicHotKeys, DisablesTheSystemChordsTheSwitcherTakes) {
  using namespace SymbolicHotKeys;
  using Chord = SymbolicHotKeys::Chord;
  constexpr std::uint16_t tab = 48;
  constexpr std::uint16_t grave = 50;
  constexpr std::uint32_t capsLock = 0x10000;
  constexpr std::uint32_t numericPad = 0x200000;
  const Chord commandTab{tab, command};

  EXPECT_TRUE(matches(tab, command | capsLock | numericPad, tab, command));
  EXPECT_FALSE(matches(tab, command | shift, tab, command));
  EXPECT_FALSE(matches(grave, command, tab, command));

  // Ids 1 and 30 hold the same chord, yet only 1 is expected back: an equal chord is not enough,
  // the id must also be one the rule considers.
  const std::map<std::int32_t, Chord> live = {
      {1, commandTab}, {2, {tab, command | shift}}, {27, {grave, command}}, {30, commandTab}};
  using I = std::vector<std::int32_t>;
  // Taking a chord also takes its Shift variant, so id 2 is returned although only Command-Tab was
  // asked for.
  EXPECT_EQ(idsToDisable(commandTab, std::nullopt, live), (I{1, 2}));
  EXPECT_EQ(idsToDisable(commandTab, Chord{grave, command}, live), (I{1, 2, 27}));
  EXPECT_EQ(idsToDisable(std::nullopt, Chord{grave, command}, live), (I{27}));
  EXPECT_EQ(idsToDisable(std::nullopt, std::nullopt, live), I{});
  EXPECT_EQ(idsToDisable(Chord{tab, option}, Chord{grave, option}, live), I{});
  // With nothing live there is nothing to disable, so the ids come from the live map and not from
  // a fixed list.
  EXPECT_EQ(idsToDisable(commandTab, Chord{grave, command}, {}), I{});

  // Caps Lock (and the function bit) in the live modifiers change nothing.
  const std::map<std::int32_t, Chord> withCapsLock = {
      {1, {tab, command | capsLock}}, {2, {tab, command | shift | capsLock | 0x800000}}};
  EXPECT_EQ(idsToDisable(commandTab, std::nullopt, withCapsLock), (I{1, 2}));
  // The extra bits are ignored in the wanted chord as well as in the live ones.
  EXPECT_EQ(idsToDisable(Chord{tab, command | capsLock}, std::nullopt, live), (I{1, 2}));
}

TEST(LRUCache, EvictsByCountAndByCost) {
  // The cost limit of 100 is out of reach for entries of cost 1, so only the count limit of 2 can
  // evict.
  LRUCache<std::string, int> byCount(2, 100);
  byCount.set("a", 1, 1);
  byCount.set("b", 2, 1);
  // A get marks the entry as used, which leaves b as the oldest before c arrives.
  EXPECT_EQ(byCount.get("a"), 1);
  byCount.set("c", 3, 1);  // b is the least recently used
  EXPECT_EQ(byCount.peek("b"), std::nullopt);
  EXPECT_EQ(byCount.peek("a"), 1);
  EXPECT_EQ(byCount.peek("c"), 3);
  EXPECT_EQ(byCount.count(), 2);
  // peek does not mark: a stays the least recently used.
  byCount.set("d", 4, 1);
  EXPECT_EQ(byCount.peek("a"), std::nullopt);
  EXPECT_EQ(byCount.get("zz"), std::nullopt);

  // Here the count limit is out of reach and the cost limit does the evicting.
  LRUCache<int, std::string> byCost(10, 10);
  byCost.set(1, "one", 4);
  byCost.set(2, "two", 4);
  byCost.set(3, "three", 4);  // 12 > 10: 1 goes
  EXPECT_EQ(byCost.peek(1), std::nullopt);
  EXPECT_EQ(byCost.totalCost(), 8);
  // Setting a key again replaces its cost.
  byCost.set(2, "two again", 1);
  // Key 3 still costs 4 and key 2 now costs 1. Adding without first taking off the old 4 would
  // give 9.
  EXPECT_EQ(byCost.totalCost(), 5);
  EXPECT_EQ(byCost.get(2), "two again");
  // An entry dearer than the limit evicts every other entry and then itself.
  byCost.set(4, "four", 11);
  // The total goes from 5 to 16, then to 12 without key 3, 11 without key 2, and 0 once key 4
  // itself is dropped.
  EXPECT_EQ(byCost.count(), 0);
  EXPECT_EQ(byCost.totalCost(), 0);
  EXPECT_EQ(byCost.peek(4), std::nullopt);

  byCost.set(5, "five", 3);
  byCost.set(6, "six", 3);
  byCost.remove(5);
  // Removing an absent key must leave the total alone.
  byCost.remove(99);
  EXPECT_EQ(byCost.totalCost(), 3);
  EXPECT_EQ(byCost.count(), 1);
  byCost.removeAll();
  EXPECT_EQ(byCost.count(), 0);
  EXPECT_EQ(byCost.totalCost(), 0);
  byCost.set(7, "seven", 2);
  EXPECT_EQ(byCost.get(7), "seven");
}

TEST(LRUCache, TotalCostStopsAtTheBounds) {
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  // The limit equals the largest possible total, so the pinned sum does not exceed it and both
  // entries stay. A wrapped sum would be negative.
  LRUCache<int, int> cache(10, max);
  cache.set(1, 1, max);
  cache.set(2, 2, max);  // pinned at the bound, which the limit allows
  EXPECT_EQ(cache.totalCost(), max);
  EXPECT_EQ(cache.count(), 2);

  LRUCache<int, int> negative(10, 0);
  negative.set(1, 1, min);
  negative.set(2, 2, min);
  EXPECT_EQ(negative.totalCost(), min);
  // The addition starts from the pinned total, not from the true sum of the costs. The result, -1,
  // is still under the limit of 0, so nothing is evicted.
  negative.set(3, 3, max);  // min + max = -1
  EXPECT_EQ(negative.totalCost(), -1);
  EXPECT_EQ(negative.count(), 3);
}

}  // namespace
}  // namespace kelvo
