/*
 * Checks the shared words of triggers: modifier sets, key chords, actions and the rule that picks
 * an action for the front app. InputModifiers is a bit set that sits inside KeyChord, which in
 * turn sits inside a Keys action, so the limits on reading numbers show up at each level. The JSON
 * tests cover writing and reading separately. Written text is compared by python3 with forms typed
 * by hand and is also read back, while a table of good and bad input covers reading.
 */
#include "Triggers/TriggerVocabulary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Subprocess.h"

namespace kelvo {
namespace {

TEST(InputModifiers, SymbolsKeepTheFixedOrderAndIgnoreUnknownBits) {
  struct Case {
    std::int64_t raw;
    std::string symbols;
  };
  // Bits 1, 2, 4 and 8 have symbols. 16 has none and gives an empty text rather than an error.
  const std::vector<Case> cases = {
      {15, "\u2303\u2325\u21e7\u2318"}, {9, "\u21e7\u2318"}, {0, ""}, {16, ""}};
  for (const Case& c : cases) EXPECT_EQ(InputModifiers(c.raw).symbols(), c.symbols) << c.raw;

  InputModifiers both = {InputModifiers::command(), InputModifiers::shift()};
  EXPECT_EQ(both.rawValue, 9);
  EXPECT_TRUE(both.contains(InputModifiers::shift()));
  EXPECT_TRUE(InputModifiers::command().isSubset(both));
  EXPECT_TRUE(both.isDisjoint(InputModifiers::option()));
  EXPECT_EQ(both.subtracting(InputModifiers::command()), InputModifiers::shift());
  // 9 is 8 + 1 and the other side is 16 + 1, so the shared 1 cancels and 8 + 16 = 24 is left. The
  // bit without a symbol takes part like the others.
  EXPECT_EQ(both.symmetricDifference(InputModifiers(16 | 1)).rawValue, 8 | 16);
  EXPECT_TRUE(InputModifiers({}).isEmpty());

  // A bit without a symbol must survive storage, so the raw number is written and read without
  // masking.
  auto read = inputModifiersFromJSON(toJSON(InputModifiers(16)));
  ASSERT_TRUE(read);
  EXPECT_EQ(read.value->rawValue, 16);
}

TEST(KeyChord, DisplayIsGlyphsThenLabel) {
  // The modifiers are given as command then shift, but the glyphs come out in the fixed order,
  // shift first.
  EXPECT_EQ((KeyChord{40, {InputModifiers::command(), InputModifiers::shift()}, "K"}.display()),
            "\u21e7\u2318K");
  EXPECT_EQ((KeyChord{40, {}, "K"}.display()), "K");
}

TEST(TriggerScope, ResolvePrefersTheFrontAppThenTheLaterBinding) {
  const TriggerAction a{TriggerAction::Kelvo{"a"}};
  const TriggerAction b{TriggerAction::LaunchApp{"b"}};
  const TriggerAction c{TriggerAction::Shortcut{"c"}};
  const TriggerAction nothing{TriggerAction::Nothing{}};
  // An empty app means the binding holds for every app.
  const std::optional<std::string> every;
  struct Case {
    std::vector<ScopedAction> bindings;
    std::optional<std::string> front;
    std::optional<TriggerAction> expected;
  };
  // Bindings for the front app are looked at first, and general ones count if there are none.
  // Within the chosen group the last one wins, so X with b and then c gives c. If the winner is
  // Nothing the answer is empty, with no step back to an earlier or general binding. App names are
  // compared exactly, so "x" doesn't match "X".
  const std::vector<Case> cases = {
      {{}, "X", std::nullopt},
      {{}, std::nullopt, std::nullopt},
      {{{every, a}, {"X", b}}, "X", b},
      {{{every, a}, {"X", b}}, "Y", a},
      {{{every, a}, {"X", b}}, std::nullopt, a},
      {{{"X", b}, {"X", c}}, "X", c},
      {{{every, a}, {"X", nothing}}, "X", std::nullopt},
      {{{every, a}, {every, nothing}}, "X", std::nullopt},
      {{{every, nothing}, {every, a}}, "X", a},
      {{{"Y", a}, {"Z", b}}, "X", std::nullopt},
      {{{"x", a}}, "X", std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(TriggerScope::resolve(cases[i].bindings, cases[i].front), cases[i].expected) << i;
  }
  EXPECT_FALSE(nothing.isActive());
  // An empty text inside an action doesn't make it inactive.
  EXPECT_TRUE((TriggerAction{TriggerAction::Kelvo{""}}.isActive()));
}

// Our own text, parsed by python3, must equal the stored forms written out by hand.
TEST(TriggerActionJson, WrittenFormsMatchWhatPythonReads) {
  // Paired by position with the expected texts below, so a new action needs its line at the same
  // index there.
  const std::vector<TriggerAction> actions = {
      {TriggerAction::Nothing{}},
      {TriggerAction::Kelvo{"clip.paste"}},
      {TriggerAction::LaunchApp{"com.apple.Safari"}},
      {TriggerAction::Shortcut{"Morning \u00e9"}},
      {TriggerAction::Keys{KeyChord{40, InputModifiers(9), "K"}}},
      {TriggerAction::Keys{KeyChord{65535, InputModifiers(16), ""}}},
  };
  const std::vector<std::string> expected = {
      R"({"nothing": {}})",
      R"({"kelvo": {"_0": "clip.paste"}})",
      R"({"launchApp": {"bundleID": "com.apple.Safari"}})",
      R"({"shortcut": {"name": "Morning \u00e9"}})",
      R"({"keys": {"_0": {"keyCode": 40, "modifiers": 9, "label": "K"}}})",
      R"({"keys": {"_0": {"keyCode": 65535, "modifiers": 16, "label": ""}}})",
  };
  std::string input;
  for (std::size_t i = 0; i < actions.size(); ++i) {
    // One line per action, with our text and the expected one split by a tab. This works as long
    // as toJSON writes no raw tab or line break.
    input += toJSON(actions[i]) + "\t" + expected[i] + "\n";
    auto back = triggerActionFromJSON(toJSON(actions[i]));
    ASSERT_TRUE(back) << i;
    EXPECT_EQ(*back.value, actions[i]) << i;
  }
  // Compares parsed values, so spaces and the order of keys don't matter. It prints just the lines
  // that differ, which is why empty output means success.
  const std::string script = R"PY(
import json, sys
for n, line in enumerate(sys.stdin):
    ours, theirs = line.rstrip("\n").split("\t")
    if json.loads(ours) != json.loads(theirs):
        print("differs", n, ours)
)PY";
  test::RunOptions options;
  options.input = input;
  auto result = test::run({"/usr/bin/python3", "-c", script}, options);
  // The status is checked first because a script that crashed could also leave the output empty.
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
}

TEST(TriggerActionJson, ReadingFollowsTheOneKeyRules) {
  struct Case {
    const char* json;
    std::optional<TriggerAction> value;
    const char* error;  // the exact sentence, when it matters
  };
  const TriggerAction nothing{TriggerAction::Nothing{}};
  // Just the known action names count towards the one key: an extra "x" is ignored, while {} has
  // none and "nothing" with "keys" has two. Key codes stop at 65535. Modifiers must be whole
  // numbers, so 2.5 and "9" are refused, but 2.0 is accepted as the key code 2 and -1 as
  // modifiers.
  const std::vector<Case> cases = {
      {R"({"nothing": {}})", nothing, nullptr},
      {R"({"nothing": {"x": 1}})", nothing, nullptr},
      {R"({"nothing": {}, "x": 1})", nothing, nullptr},
      {R"({})", std::nullopt, "Invalid number of keys found, expected one."},
      {R"({"nothing": {}, "keys": {}})", std::nullopt,
       "Invalid number of keys found, expected one."},
      {R"({"kelvo": {}})", std::nullopt, nullptr},
      {R"({"kelvo": {"_0": 3}})", std::nullopt, nullptr},
      {R"({"launchApp": {"_0": "x"}})", std::nullopt, nullptr},
      {R"({"nothing": 1})", std::nullopt, nullptr},
      {R"({"keys": {"_0": {"keyCode": 65536, "modifiers": 0, "label": "A"}}})", std::nullopt,
       nullptr},
      {R"({"keys": {"_0": {"keyCode": 1, "modifiers": 2.5, "label": "A"}}})", std::nullopt,
       nullptr},
      {R"({"keys": {"_0": {"keyCode": 1, "modifiers": "9", "label": "A"}}})", std::nullopt,
       nullptr},
      {R"({"keys": {"_0": {"keyCode": 1, "label": "A"}}})", std::nullopt, nullptr},
      {R"({"keys": {"_0": {"keyCode": 2.0, "modifiers": -1, "label": "A"}}})",
       TriggerAction{TriggerAction::Keys{KeyChord{2, InputModifiers(-1), "A"}}}, nullptr},
  };
  for (const Case& c : cases) {
    auto read = triggerActionFromJSON(c.json);
    EXPECT_EQ(read.value, c.value) << c.json;
    // A null error leaves the wording open; such a row checks just that no value came back, or the
    // right one.
    if (c.error) {
      ASSERT_TRUE(read.error) << c.json;
      EXPECT_EQ(*read.error, c.error) << c.json;
    }
  }
  // The number rules hold as well when a modifier set or a chord is read by itself, outside an
  // action.
  EXPECT_FALSE(inputModifiersFromJSON("2.5"));
  EXPECT_FALSE(inputModifiersFromJSON("\"9\""));
  EXPECT_FALSE(keyChordFromJSON(R"({"keyCode": 65536, "modifiers": 0, "label": "A"})"));
}

}  // namespace
}  // namespace kelvo
