/*
 * Checks which problems are reported for a set of keyboard shortcuts: keys shared between entries,
 * keys refused at registration, and keys macOS uses itself. Each case passes a list of entries to
 * issues and compares the whole returned map, keyed by entry id, so an unexpected id fails as well
 * as a missing one. A second test guards the table of system shortcuts against duplicates.
 */
#include "Input/ShortcutConflicts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace kelvo {
namespace {

namespace sc = ShortcutConflicts;
using Issues = std::vector<ShortcutIssue>;
using MapShortcutConflicts = std::map<std::uint32_t, Issues>;

ShortcutEntry entry(std::uint32_t id, std::string name, std::uint32_t key, std::uint32_t mods,
                    bool accepted) {
  return {id, std::move(name), key, mods, "", accepted};
}
ShortcutIssue shared(std::string name) {
  return {ShortcutIssue::SharedWith{std::move(name)}};
}
ShortcutIssue macOS(std::string use) {
  return {ShortcutIssue::MacOS{std::move(use)}};
}
const ShortcutIssue kTaken{ShortcutIssue::TakenByAnotherApp{}};

// Issues come in a fixed order: shared, taken, macOS. An entry without issues has no key in the
// map.
TEST(ShortcutConflicts, Cases) {
  const std::uint32_t space = 49, k = 40;
  struct Case {
    const char* name;
    std::vector<ShortcutEntry> entries;
    MapShortcutConflicts expected;
  };
  // A refusal counts as taken only when no accepted twin explains it: B refused beside an accepted
  // A lists just "A", but if both are refused, both get kTaken. Modifiers are compared as a whole,
  // so Command+Shift+Space is not Spotlight. In the last case both entries have id 7, and only the
  // later one's issues remain.
  const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"spotlight", {entry(1, "A", space, sc::cmd, true)}, {{1, {macOS("Spotlight")}}}},
      {"refused alone", {entry(1, "A", k, sc::cmd, false)}, {{1, {kTaken}}}},
      {"one refused twin",
       {entry(1, "A", k, sc::cmd, true), entry(2, "B", k, sc::cmd, false)},
       {{1, {shared("B")}}, {2, {shared("A")}}}},
      {"two refused twins",
       {entry(1, "A", k, sc::cmd, false), entry(2, "B", k, sc::cmd, false)},
       {{1, {shared("B"), kTaken}}, {2, {shared("A"), kTaken}}}},
      {"three twins",
       {entry(1, "A", k, sc::cmd, true), entry(2, "B", k, sc::cmd, true),
        entry(3, "C", k, sc::cmd, true)},
       {{1, {shared("B"), shared("C")}},
        {2, {shared("A"), shared("C")}},
        {3, {shared("A"), shared("B")}}}},
      {"lock screen",
       {entry(1, "A", 12, sc::control + sc::cmd, true)},
       {{1, {macOS("Lock Screen")}}}},
      {"screenshots",
       {entry(1, "A", 20, sc::cmd + sc::shift, true)},
       {{1, {macOS("screenshots")}}}},
      {"no whole-mask match", {entry(1, "A", space, sc::cmd + sc::shift, true)}, {}},
      {"twin and macOS, refused",
       {entry(1, "A", space, sc::cmd, false), entry(2, "B", space, sc::cmd, false)},
       {{1, {shared("B"), kTaken, macOS("Spotlight")}},
        {2, {shared("A"), kTaken, macOS("Spotlight")}}}},
      {"same id never twins",
       {entry(7, "A", k, sc::cmd, false), entry(7, "B", space, sc::cmd, true)},
       {{7, {macOS("Spotlight")}}}},
  };
  for (const Case& c : cases) EXPECT_EQ(sc::issues(c.entries), c.expected) << c.name;

  EXPECT_EQ(macOS("Spotlight").text(), "macOS uses this for Spotlight");
  EXPECT_EQ(shared("Paste").text(), "Same keys as Paste");
  EXPECT_EQ(kTaken.text(), "Taken by another app");
}

TEST(ShortcutConflicts, SystemShortcutsAreDistinct) {
  std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
  for (const auto& s : sc::macOSShortcuts) {
    // insert reports false for a key and modifier pair already seen, which names the duplicate.
    EXPECT_TRUE(seen.insert({s.keyCode, s.modifiers}).second) << s.name;
  }
  // Adding or removing a system shortcut means changing this count too.
  EXPECT_EQ(seen.size(), 22u);
}

}  // namespace
}  // namespace kelvo
