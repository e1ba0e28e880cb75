/*
 * Checks how a mouse trigger is resolved to an action, how triggers and actions are named, and how
 * bindings are read from and written to JSON. The helpers button and bind build the inputs, and
 * most tests run them through a table of expected results. Lookups combine a custom list with
 * built-in bindings for the side buttons, which a flag turns on or off.
 */
#include "Input/MouseBinding.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Platform/NumberFormat.h"

namespace kelvo {
namespace {

const InputModifiers kCommand = InputModifiers::command();
const InputModifiers kOption = InputModifiers::option();

// The number is zero-based, one less than in the title: button(3) is shown as "Button 4".
MouseTrigger button(std::int64_t n, InputModifiers m = {}) {
  return {MouseTrigger::Button{n, m}};
}
// Bindings built here share one id, so the lookup rows tell them apart by trigger and position
// alone. The id is a well-formed UUID without letters, so it survives the JSON round trip, where
// ids are checked and upper-cased.
MouseBinding bind(MouseTrigger trigger, MouseAction action) {
  return {"00000000-0000-0000-0000-000000000001", trigger, action, std::nullopt};
}

// A custom binding beats the built-in one, and the last of several for the same trigger wins:
// button 5 gives showDesktop, not missionControl. Modifiers must match exactly, so Command with
// button 3 finds nothing. The action none is a real result that blocks the built-in back, unlike
// nullopt, which means no binding.
TEST(MouseBindings, LookupTable) {
  const MouseTrigger wheelUpOption{MouseTrigger::WheelUp{kOption}};
  const MouseTrigger wheelDownOption{MouseTrigger::WheelDown{kOption}};
  struct Case {
    MouseTrigger trigger;
    std::vector<MouseBinding> custom;
    bool sideButtons;
    std::optional<MouseAction> expected;
  };
  const std::vector<Case> cases = {
      {button(3), {}, true, MouseAction::back},
      {button(4), {}, true, MouseAction::forward},
      {button(3), {}, false, std::nullopt},
      {button(4), {}, false, std::nullopt},
      {button(3, kCommand), {}, true, std::nullopt},
      {button(3), {bind(button(3), MouseAction::none)}, true, MouseAction::none},
      {button(5),
       {bind(button(5), MouseAction::missionControl), bind(button(5), MouseAction::showDesktop)},
       false,
       MouseAction::showDesktop},
      {wheelUpOption, {bind(wheelUpOption, MouseAction::nextSpace)}, false, MouseAction::nextSpace},
      {wheelDownOption, {bind(wheelUpOption, MouseAction::nextSpace)}, false, std::nullopt},
      {MouseTrigger{MouseTrigger::WheelUp{}},
       {bind(wheelUpOption, MouseAction::nextSpace)},
       false,
       std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(MouseBindings::action(c.trigger, c.custom, c.sideButtons), c.expected) << i;
  }
}

// The number shown is one higher than the stored one, even for the largest 64-bit value, where
// adding in that type would overflow. A wheel title keeps the space before "Wheel" when there are
// no modifiers.
TEST(MouseTrigger, Titles) {
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  struct Case {
    MouseTrigger trigger;
    std::string title;
  };
  const std::vector<Case> cases = {
      {button(2), "Middle button"},
      {button(3), "Button 4"},
      {button(0, kCommand), "\u2318Button 1"},
      {{MouseTrigger::WheelUp{kOption}}, "\u2325 Wheel up"},
      {{MouseTrigger::WheelDown{}}, " Wheel down"},
      {button(max), "Button 9223372036854775808"},
      {button(max - 1), "Button 9223372036854775807"},
      {button(-5), "Button -4"},
      {button(-1), "Button 0"},
      {button(std::numeric_limits<std::int64_t>::min()), "Button -9223372036854775807"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.trigger.title(), c.title);
  // The result is text because this number does not fit in std::int64_t.
  EXPECT_EQ(numberformat::nextNumber(max), "9223372036854775808");
}

TEST(MouseAction, RawValuesAndTitles) {
  // Each action must survive the trip to text and back, so a new action needs both conversions.
  for (MouseAction a : allMouseActions) EXPECT_EQ(mouseActionFromString(toString(a)), a);
  EXPECT_EQ(mouseActionFromString("kelvo"), MouseAction::kelvo);
  EXPECT_EQ(mouseActionFromString("Kelvo"), std::nullopt);
  EXPECT_EQ(title(MouseAction::kelvo), "Kelvo action\u2026");
  EXPECT_EQ(title(MouseAction::none), "Do nothing");
}

// Each thread writes only its own element of a vector sized beforehand, so no lock is needed for
// the results.
TEST(MouseBindings, BuiltInBindingIsTheSameFromManyThreads) {
  std::vector<std::string> ids(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    threads.emplace_back([&ids, i] {
      // The empty custom list is a temporary that is gone after this statement, while found is
      // read in the next one, so the binding has to live elsewhere.
      const MouseBinding* found = MouseBindings::binding(button(3), {}, true);
      if (found) ids[i] = found->id;
    });
  }
  for (auto& t : threads) t.join();
  // A failed lookup leaves its id empty; without this check, eight failures would compare equal
  // and pass.
  EXPECT_FALSE(ids[0].empty());
  for (const std::string& id : ids) EXPECT_EQ(id, ids[0]);
  EXPECT_EQ(MouseBindings::binding(button(3), {}, true)->id, ids[0]);
}

// The result joins the button numbers of the custom bindings with 3 and 4 when side buttons are
// on. Modifiers and action play no part, so button 5 with Command and none still adds 5, and wheel
// triggers add nothing.
TEST(MouseBindings, ButtonsTable) {
  struct Case {
    std::vector<MouseBinding> bindings;
    bool sideButtons;
    std::set<std::int64_t> expected;
  };
  const std::vector<Case> cases = {
      {{}, true, {3, 4}},
      {{}, false, {}},
      {{bind(button(5, kCommand), MouseAction::none)}, true, {3, 4, 5}},
      {{bind({MouseTrigger::WheelUp{}}, MouseAction::back),
        bind({MouseTrigger::WheelDown{}}, MouseAction::back)},
       true,
       {3, 4}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MouseBindings::buttons(c.bindings, c.sideButtons), c.expected);
  }
}

// Reading upper-cases the id and ignores unknown keys such as "other". A missing command becomes
// nullopt and is left out again on writing.
TEST(MouseBindingJson, ReadsWritesAndRefuses) {
  auto read = mouseBindingFromJSON(
      R"({"id": "6ba7b810-9dad-11d1-80b4-00c04fd430c8", "trigger": {"button": {"_0": 3, "_1": 0}},
          "action": "back", "other": 1})");
  ASSERT_TRUE(read) << *read.error;
  EXPECT_EQ(read.value->id, "6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
  EXPECT_EQ(read.value->trigger, button(3));
  EXPECT_EQ(read.value->command, std::nullopt);
  EXPECT_EQ(
      toJSON(*read.value),
      R"({"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","trigger":{"button":{"_0":3,"_1":0}},"action":"back"})");

  // Each text breaks one rule: a malformed id, a missing "_1", a fractional button, an empty
  // trigger, an action in the wrong case, and no id.
  const std::vector<std::string> bad = {
      R"({"id": "nope", "trigger": {"button": {"_0": 3, "_1": 0}}, "action": "back"})",
      R"({"id": "6ba7b810-9dad-11d1-80b4-00c04fd430c8", "trigger": {"button": {"_0": 3}}, "action": "back"})",
      R"({"id": "6ba7b810-9dad-11d1-80b4-00c04fd430c8", "trigger": {"button": {"_0": 3.5, "_1": 0}}, "action": "back"})",
      R"({"id": "6ba7b810-9dad-11d1-80b4-00c04fd430c8", "trigger": {}, "action": "back"})",
      R"({"id": "6ba7b810-9dad-11d1-80b4-00c04fd430c8", "trigger": {"wheelUp": {"_0": 0}}, "action": "Back"})",
      R"({"trigger": {"wheelUp": {"_0": 0}}, "action": "back"})",
  };
  for (const std::string& json : bad) EXPECT_FALSE(mouseBindingFromJSON(json)) << json;
  auto trigger = mouseTriggerFromJSON(R"({"wheelUp": {"_0": 0}, "wheelDown": {"_0": 0}})");
  ASSERT_TRUE(trigger.error);
  EXPECT_EQ(*trigger.error, "Invalid number of keys found, expected one.");

  // A negative modifier value and a command must both come back unchanged.
  MouseBinding withCommand =
      bind({MouseTrigger::WheelDown{InputModifiers(-7)}}, MouseAction::kelvo);
  withCommand.command = "run";
  auto back = mouseBindingFromJSON(toJSON(withCommand));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back.value, withCommand);
}

}  // namespace
}  // namespace kelvo
