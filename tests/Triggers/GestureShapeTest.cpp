/*
 * Checks gesture shapes, the bindings that attach actions to them, and the recognizer's tuning
 * values. Tables of cases pin the titles and properties of shapes, then shapes, bindings and
 * tunings are written to JSON and read back, and malformed JSON must be refused. The last test
 * looks up which action a gesture triggers for given modifiers and front app. Tests share only a
 * constant id, so they can run in any order.
 */
#include "Triggers/GestureShape.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace kelvo {
namespace {

// Kept in uppercase because reading a binding yields an uppercase id, even from lowercase JSON. A
// lowercase constant would break the comparisons after a round trip.
constexpr const char* kId = "6BA7B810-9DAD-11D1-80B4-00C04FD430C8";

TEST(GestureShape, TitlesFamiliesAndFingers) {
  struct Case {
    GestureShape shape;
    std::string title;
    std::string_view family;
    std::int64_t fingers;
    bool requiresModifier;
  };
  // Finger counts from two to five are spelled out in titles, while 1 and 6 appear as digits. A
  // tip-tap carries no count of its own but reports two fingers. Among these rows only the
  // two-finger tap needs a modifier.
  const std::vector<Case> cases = {
      {GestureShape::swipe(3, SwipeDirection::up), "Three-finger swipe up", "Swipes", 3, false},
      {GestureShape::swipe(4, SwipeDirection::left), "Four-finger swipe left", "Swipes", 4, false},
      {GestureShape::pinch(4, PinchDirection::out), "Four-finger spread", "Pinches", 4, false},
      {GestureShape::pinch(2, PinchDirection::in), "Two-finger pinch in", "Pinches", 2, false},
      {GestureShape::tipTap(TipSide::left), "Tip-tap left", "Tip-tap", 2, false},
      {GestureShape::tap(6), "6-finger tap", "Taps", 6, false},
      {GestureShape::tap(1), "1-finger tap", "Taps", 1, false},
      {GestureShape::tap(5), "Five-finger tap", "Taps", 5, false},
      {GestureShape::tap(3), "Three-finger tap", "Taps", 3, false},
      {GestureShape::tap(2), "Two-finger tap", "Taps", 2, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.shape.title(), c.title);
    EXPECT_EQ(c.shape.family(), c.family) << c.title;
    EXPECT_EQ(c.shape.fingers(), c.fingers) << c.title;
    EXPECT_EQ(c.shape.requiresModifier(), c.requiresModifier) << c.title;
  }
  EXPECT_EQ(arrow(SwipeDirection::down), "\u2193");

  const auto& catalog = GestureShape::catalog();
  // The checked positions pin the catalog's order as well as its size, so adding or moving a shape
  // means updating these indexes.
  ASSERT_EQ(catalog.size(), 20u);
  EXPECT_EQ(catalog.front(), GestureShape::tap(2));
  EXPECT_EQ(catalog[4], GestureShape::swipe(3, SwipeDirection::left));
  EXPECT_EQ(catalog[17], GestureShape::pinch(4, PinchDirection::out));
  EXPECT_EQ(catalog.back(), GestureShape::tipTap(TipSide::right));
  // Both calls must return the same object, not a fresh list each time.
  EXPECT_EQ(&catalog, &GestureShape::catalog());
  // The set drops duplicates, so 20 survivors mean that no shape is listed twice. This also
  // exercises the hash of GestureShape.
  std::unordered_set<GestureShape> distinct(catalog.begin(), catalog.end());
  EXPECT_EQ(distinct.size(), 20u);

  // Command is passed before option, yet the title shows the option sign first: the order of
  // symbols doesn't follow the order of the arguments.
  const GestureBinding bound{kId,
                             GestureShape::tap(3),
                             {InputModifiers::command(), InputModifiers::option()},
                             {TriggerAction::Nothing{}},
                             std::nullopt};
  EXPECT_EQ(bound.title(), "\u2325\u2318 Three-finger tap");
}

TEST(GestureShape, EveryShapeBindingAndTuningRoundTrips) {
  std::vector<GestureShape> shapes = GestureShape::catalog();
  shapes.push_back(GestureShape::tap(-7));  // any whole number is kept
  for (const GestureShape& shape : shapes) {
    auto read = gestureShapeFromJSON(toJSON(shape));
    ASSERT_TRUE(read) << toJSON(shape) << " " << read.error.value_or("");
    EXPECT_EQ(*read.value, shape);
    for (const std::optional<std::string>& app :
         {std::optional<std::string>(), std::optional<std::string>("com.app.x")}) {
      // The raw value 9 is 8 + 1, so a combination of modifiers has to survive the trip, not just
      // a single one.
      const GestureBinding binding{
          kId, shape, InputModifiers(9), {TriggerAction::LaunchApp{"com.app.y"}}, app};
      const std::string json = toJSON(binding);
      // A binding without an app leaves the key out instead of writing null. The quotes in the
      // search text keep it from matching inside "com.app.x".
      EXPECT_EQ(json.find("\"app\"") != std::string::npos, app.has_value()) << json;
      auto back = gestureBindingFromJSON(json);
      ASSERT_TRUE(back) << json;
      EXPECT_EQ(*back.value, binding);
    }
  }
  // Exact text is compared here because a round trip alone would still pass if writer and reader
  // changed their format together, and JSON saved earlier would then stop loading.
  EXPECT_EQ(toJSON(GestureShape::swipe(4, SwipeDirection::left)),
            R"({"swipe":{"fingers":4,"_1":"left"}})");
  EXPECT_EQ(toJSON(GestureShape::tipTap(TipSide::right)), R"({"tipTap":{"_0":"right"}})");

  const GestureTuning tuning;
  auto read = gestureTuningFromJSON(toJSON(tuning));
  ASSERT_TRUE(read);
  EXPECT_EQ(*read.value, tuning);
  // Only four values are passed. The two fields checked next are not among them and must take
  // their defaults.
  const GestureTuning custom(0.3, 0.2, 0.4, 0.15);
  EXPECT_EQ(custom.tapMaxTravel, 0.05);
  EXPECT_EQ(custom.axisRatio, 1.7);
  EXPECT_EQ(*gestureTuningFromJSON(toJSON(custom)).value, custom);
  // Unequal values may share a hash in general, but this pair must not, which catches a hash that
  // ignores the fields.
  EXPECT_NE(std::hash<GestureTuning>{}(custom), std::hash<GestureTuning>{}(tuning));
}

TEST(GestureShape, ReadingRefusesWhatIsNotAShape) {
  const std::string oneKey = "Invalid number of keys found, expected one.";
  struct Case {
    std::string json;
    std::optional<std::string> error;  // the sentence, where the case names one
  };
  // No known key and two known keys give the same sentence. The other rows fail on a missing
  // field, a wrong type, an unknown raw value or a fraction where a whole number is needed.
  const std::vector<Case> failures = {
      {R"({"swipe":{"fingers":3,"_1":"Left"}})", std::nullopt},  // raw values keep their case
      {R"({})", oneKey},
      {R"({"tap":{"fingers":3},"tipTap":{"_0":"left"}})", oneKey},
      {R"({"tap":{}})", std::nullopt},
      {R"({"tap":{"fingers":"3"}})", std::nullopt},
      {R"({"tap":{"fingers":2.5}})", std::nullopt},
      {R"({"pinch":{"fingers":2}})", std::nullopt},
      {R"({"tipTap":{"_0":"middle"}})", std::nullopt},
      {R"({"tap":3})", std::nullopt},
      {R"([])", std::nullopt},
  };
  for (const Case& c : failures) {
    auto read = gestureShapeFromJSON(c.json);
    EXPECT_FALSE(read) << c.json;
    if (c.error) {
      EXPECT_EQ(read.error, c.error) << c.json;
    }
  }
  // Unknown keys are ignored at both levels, so "other" doesn't count towards the one expected
  // key.
  auto extra = gestureShapeFromJSON(R"({"tap":{"fingers":3,"x":1},"other":true})");
  ASSERT_TRUE(extra);
  EXPECT_EQ(*extra.value, GestureShape::tap(3));

  const std::string binding =
      R"({"id":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","gesture":{"tap":{"fingers":3}},)"
      R"("modifiers":0,"action":{"nothing":{}}})";
  auto read = gestureBindingFromJSON(binding);
  ASSERT_TRUE(read);
  EXPECT_EQ(read.value->id, kId);
  EXPECT_EQ(read.value->app, std::nullopt);
  // Each required key is renamed in turn, so the binding fails for lack of that key alone. The app
  // is absent from the list because it is optional.
  for (const char* key : {"\"id\"", "\"gesture\"", "\"modifiers\"", "\"action\""}) {
    std::string broken = binding;
    broken.replace(broken.find(key), std::string(key).size(), "\"other\"");
    EXPECT_FALSE(gestureBindingFromJSON(broken)) << broken;
  }
  EXPECT_FALSE(gestureBindingFromJSON(
      R"({"id":"x","gesture":{"tap":{"fingers":3}},"modifiers":0,"action":{"nothing":{}}})"));

  std::string tuning = toJSON(GestureTuning());
  // 13 is the length of "restMaxTravel", so the key is renamed in place and its value stays.
  EXPECT_FALSE(gestureTuningFromJSON(tuning.replace(tuning.find("restMaxTravel"), 13, "other")));
  EXPECT_FALSE(gestureTuningFromJSON(
      R"({"tapMaxDuration":"a","tapMaxTravel":0,"landWindow":0,"swipeDistance":0,)"
      R"("axisRatio":0,"pinchChange":0,"tipRestMin":0,"restMaxTravel":0})"));
}

TEST(GestureBindings, ActionPicksExactModifiersAndTheFrontApp) {
  const TriggerAction a{TriggerAction::Kelvo{"a"}};
  const TriggerAction b{TriggerAction::Kelvo{"b"}};
  const TriggerAction nothing{TriggerAction::Nothing{}};
  const InputModifiers none;
  const InputModifiers cmd = InputModifiers::command();
  const InputModifiers cmdShift = {InputModifiers::command(), InputModifiers::shift()};
  const GestureShape tap2 = GestureShape::tap(2);
  const GestureShape tap3 = GestureShape::tap(3);
  // For the three-finger tap the general binding comes before the one for app "X", so a lookup
  // that took the first match would wrongly return a.
  const std::vector<GestureBinding> bindings = {
      {kId, tap2, none, a, std::nullopt},
      {kId, tap2, cmd, b, std::nullopt},
      {kId, tap3, none, a, std::nullopt},
      {kId, tap3, none, b, "X"},
      {kId, tap3, cmd, nothing, std::nullopt},
      {kId, GestureShape::swipe(3, SwipeDirection::up), none, b, std::nullopt},
  };
  struct Case {
    GestureShape gesture;
    InputModifiers modifiers;
    std::optional<std::string> front;
    std::optional<TriggerAction> expected;
  };
  // Modifiers must match exactly: command plus shift doesn't fall back to the command binding.
  // With "X" in front the app's own binding wins, and "Y" or no app gets the general one. A
  // binding to Nothing yields no action at all.
  const std::vector<Case> cases = {
      {tap2, none, std::nullopt, std::nullopt},  // the secondary click, whatever is bound
      {tap2, cmd, std::nullopt, b},
      {tap2, cmdShift, std::nullopt, std::nullopt},
      {tap3, none, "X", b},
      {tap3, none, "Y", a},
      {tap3, none, std::nullopt, a},
      {tap3, cmd, "X", std::nullopt},
      {tap3, InputModifiers::shift(), "X", std::nullopt},
      {GestureShape::swipe(3, SwipeDirection::down), none, std::nullopt, std::nullopt},
      {GestureShape::tap(4), none, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GestureBindings::action(c.gesture, c.modifiers, c.front, bindings), c.expected)
        << c.gesture.title() << " " << c.modifiers.rawValue << " " << c.front.value_or("-");
  }

  struct Uses {
    std::vector<GestureBinding> bindings;
    bool expected;
  };
  // A shape counts as used once one of its bindings has a real action, whatever its modifiers or
  // app. Bindings to Nothing and bindings of other shapes don't count.
  const std::vector<Uses> uses = {
      {{}, false},
      {{{kId, tap3, none, nothing, std::nullopt}, {kId, tap3, cmd, nothing, "X"}}, false},
      {{{kId, tap3, none, nothing, std::nullopt}, {kId, tap3, cmdShift, a, "X"}}, true},
      {{{kId, tap2, none, a, std::nullopt}}, false},
  };
  for (const Uses& u : uses) EXPECT_EQ(GestureBindings::uses(tap3, u.bindings), u.expected);
}

}  // namespace
}  // namespace kelvo
