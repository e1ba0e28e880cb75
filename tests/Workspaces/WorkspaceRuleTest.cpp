/*
 * Checks how rules react when displays come or go or the machine wakes, which rule is picked when
 * several react, and how a rule is turned into JSON and back. An event carries the display keys
 * before and after a change, or those present at a wake. Firing judges a single rule against an
 * event, and matching then picks one among the enabled rules that fire. The trigger's text form
 * has its own test, as the JSON holds the same words.
 */
#include "Workspaces/WorkspaceRule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

using Keys = std::set<std::string>;
using Trigger = WorkspaceRule::Trigger;

// Draws new random identifiers on each call, so two rules made with the same trigger and keys
// still compare unequal. The matching test depends on this to see which of two such rules was
// chosen.
WorkspaceRule rule(Trigger trigger, Keys keys, bool enabled = true) {
  WorkspaceRule made;
  made.id = uuid::Uuid::random();
  made.workspaceID = uuid::Uuid::random();
  made.trigger = trigger;
  made.displayKeys = std::move(keys);
  made.enabled = enabled;
  return made;
}

// A connect rule needs the attached set to equal its keys after the change but not before:
// {builtin} to {builtin, A} fires, while gaining B as well does not. A disconnect rule needs all
// its keys present before and at least one gone after, so with keys {A, B} a change from {A, B} to
// {A} fires, but one from {A} to {} does not. A wake rule needs the set present to equal its keys.
TEST(WorkspaceRule, FiresOnItsOwnKindOfEventOnly) {
  struct Case {
    const char* name;
    Trigger trigger;
    Keys keys;
    DisplayEvent event;
    bool fires;
  } cases[] = {
      {"connect: the set arrives",
       Trigger::displaysConnected,
       {"builtin", "A"},
       DisplayEvent::changed({"builtin"}, {"builtin", "A"}),
       true},
      {"connect: nothing changed for the rule",
       Trigger::displaysConnected,
       {"builtin", "A"},
       DisplayEvent::changed({"builtin", "A"}, {"builtin", "A"}),
       false},
      {"connect: not exactly the set",
       Trigger::displaysConnected,
       {"builtin", "A"},
       DisplayEvent::changed({"builtin"}, {"builtin", "A", "B"}),
       false},
      {"connect: never on wake",
       Trigger::displaysConnected,
       {"builtin", "A"},
       DisplayEvent::wake({"builtin", "A"}),
       false},
      {"disconnect: one goes",
       Trigger::displaysDisconnected,
       {"A"},
       DisplayEvent::changed({"builtin", "A"}, {"builtin"}),
       true},
      {"disconnect: was not attached before",
       Trigger::displaysDisconnected,
       {"A"},
       DisplayEvent::changed({"builtin"}, {}),
       false},
      {"disconnect: part of the set goes",
       Trigger::displaysDisconnected,
       {"A", "B"},
       DisplayEvent::changed({"A", "B"}, {"A"}),
       true},
      {"disconnect: one was missing before",
       Trigger::displaysDisconnected,
       {"A", "B"},
       DisplayEvent::changed({"A"}, {}),
       false},
      {"disconnect: never on wake",
       Trigger::displaysDisconnected,
       {"A"},
       DisplayEvent::wake({}),
       false},
      {"wake: exactly the set", Trigger::wake, {"builtin"}, DisplayEvent::wake({"builtin"}), true},
      {"wake: more than the set",
       Trigger::wake,
       {"builtin"},
       DisplayEvent::wake({"builtin", "A"}),
       false},
      {"wake: never on a change",
       Trigger::wake,
       {"builtin"},
       DisplayEvent::changed({"builtin", "A"}, {"builtin"}),
       false},
      {"keys compare exactly", Trigger::wake, {"Builtin"}, DisplayEvent::wake({"builtin"}), false},
      {"no keys: connect", Trigger::displaysConnected, {}, DisplayEvent::changed({"A"}, {}), false},
      {"no keys: disconnect",
       Trigger::displaysDisconnected,
       {},
       DisplayEvent::changed({"A"}, {}),
       false},
      {"no keys: not even on wake with none", Trigger::wake, {}, DisplayEvent::wake({}), false},
  };
  // The rows without keys guard a trap of set comparison: an empty set equals an empty set. By
  // equality alone, such a rule would fire on a wake with no displays, or as a connect when {A}
  // becomes {}.
  for (const auto& c : cases) {
    EXPECT_EQ(WorkspaceRules::fires(rule(c.trigger, c.keys), c.event), c.fires) << c.name;
    // Firing ignores whether the rule is on; matching does not.
    EXPECT_EQ(WorkspaceRules::fires(rule(c.trigger, c.keys, false), c.event), c.fires) << c.name;
  }
}

// The number of keys decides first, across trigger kinds, and position only breaks ties. When {A,
// B} becomes {A}, the connect rule for {A} and the disconnect rule for {A, B} both fire, and the
// latter wins with two keys against one although it is listed second.
TEST(WorkspaceRule, MatchPrefersMoreDisplaysThenTheEarlierRule) {
  const auto small = rule(Trigger::displaysDisconnected, {"A"});
  const auto large = rule(Trigger::displaysDisconnected, {"A", "B"});
  // This rule and the next differ only in their random identifiers. Listing them in both orders
  // shows that position decides, not anything in the rules themselves.
  const auto firstConnect = rule(Trigger::displaysConnected, {"A"});
  const auto secondConnect = rule(Trigger::displaysConnected, {"A"});
  // Has the same trigger and keys as the two rules above and stands first in its row, so it would
  // win by position; only the enabled flag takes it out.
  const auto off = rule(Trigger::displaysConnected, {"A"}, false);
  struct Case {
    const char* name;
    DisplayEvent event;
    std::vector<WorkspaceRule> rules;
    std::optional<WorkspaceRule> chosen;
  } cases[] = {
      {"more keys wins, after",
       DisplayEvent::changed({"A", "B", "C"}, {"C"}),
       {small, large},
       large},
      {"more keys wins, before",
       DisplayEvent::changed({"A", "B", "C"}, {"C"}),
       {large, small},
       large},
      {"equal keys: the earlier",
       DisplayEvent::changed({}, {"A"}),
       {firstConnect, secondConnect},
       firstConnect},
      {"equal keys: the earlier, swapped",
       DisplayEvent::changed({}, {"A"}),
       {secondConnect, firstConnect},
       secondConnect},
      {"a disconnect of two beats a connect of one",
       DisplayEvent::changed({"A", "B"}, {"A"}),
       {firstConnect, large},
       large},
      {"a disabled rule that fires is never chosen",
       DisplayEvent::changed({}, {"A"}),
       {off, secondConnect},
       secondConnect},
      {"only disabled rules", DisplayEvent::changed({}, {"A"}), {off}, std::nullopt},
      {"none fires", DisplayEvent::wake({"A"}), {small, large, firstConnect}, std::nullopt},
      {"no rules", DisplayEvent::wake({"A"}), {}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WorkspaceRules::match(c.event, c.rules), c.chosen) << c.name;
}

TEST(WorkspaceRule, TriggerRawValues) {
  std::vector<std::string> raw;
  // Collects the texts in the array's order, so adding, dropping or moving a trigger fails the
  // comparison below. Stored rules contain these same words, so renaming one would leave rules
  // already saved with it undecodable.
  for (Trigger trigger : allWorkspaceRuleTriggers) {
    raw.emplace_back(toString(trigger));
    EXPECT_EQ(workspaceRuleTriggerFromString(toString(trigger)), trigger);
  }
  EXPECT_EQ(raw, (std::vector<std::string>{"displaysConnected", "displaysDisconnected", "wake"}));
  // Reading is exact: a capital, a trailing space, empty text or lost inner capitals each give
  // nothing instead of the nearest trigger.
  for (const char* bad : {"Wake", "wake ", "", "displaysconnected"}) {
    EXPECT_EQ(workspaceRuleTriggerFromString(bad), std::nullopt) << bad;
  }
}

TEST(WorkspaceRule, JsonNeedsAllFiveKeys) {
  // Holds three things that decoding has to accept: UUIDs with lower-case digits, a display key
  // given twice, and an extra member called "later".
  const std::string good =
      R"({"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","workspaceID":)"
      R"("11111111-2222-3333-4444-555555555555","trigger":"wake",)"
      R"("displayKeys":["builtin","1-2-3","builtin"],"enabled":false,"later":1})";
  auto decoded = decodeWorkspaceRule(good);
  ASSERT_TRUE(decoded);
  // The identifier comes out in upper case although it was read in lower case, so identifiers
  // should be compared as values and not against the stored text.
  EXPECT_EQ(decoded->id.text(), "6F9619FF-8B86-D011-B42D-00C04FC964FF");
  EXPECT_EQ(decoded->trigger, Trigger::wake);
  EXPECT_EQ(decoded->displayKeys, (Keys{"builtin", "1-2-3"}));  // repeated keys collapse
  EXPECT_FALSE(decoded->enabled);
  // Encoding gives one fixed form: members in a set order, keys sorted as the set holds them
  // ("1-2-3" before "builtin"), and no trace of the extra member. The result differs from the
  // input text, yet decodes to an equal rule.
  const std::string text = encodeWorkspaceRule(*decoded);
  EXPECT_EQ(text, R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","workspaceID":)"
                  R"("11111111-2222-3333-4444-555555555555","trigger":"wake",)"
                  R"("displayKeys":["1-2-3","builtin"],"enabled":false})");
  EXPECT_EQ(decodeWorkspaceRule(text), decoded);

  // Each entry changes the good text in one place, so a refusal can be put down to that change.
  // Some still look plausible: the UUID without hyphens keeps all 32 digits, and 0 stands where
  // false belongs, but neither is converted.
  struct Bad {
    const char* name;
    std::string from;
    std::string to;
  } bad[] = {
      {"no enabled", R"(,"enabled":false)", ""},
      {"null enabled", R"("enabled":false)", R"("enabled":null)"},
      {"no id", R"("id":"6f9619ff-8b86-d011-b42d-00c04fc964ff",)", ""},
      {"no trigger", R"("trigger":"wake",)", ""},
      {"no keys", R"("displayKeys":["builtin","1-2-3","builtin"],)", ""},
      {"no workspace", R"("workspaceID":"11111111-2222-3333-4444-555555555555",)", ""},
      {"trigger in another case", R"("wake")", R"("Wake")"},
      {"unknown trigger", R"("wake")", R"("sleep")"},
      {"trigger not a text", R"("wake")", "2"},
      {"bad UUID", "6f9619ff-8b86-d011-b42d-00c04fc964ff", "6f9619ff8b86d011b42d00c04fc964ff"},
      {"keys not a list", R"(["builtin","1-2-3","builtin"])", R"("builtin")"},
      {"a key not a text", R"(["builtin","1-2-3","builtin"])", R"(["builtin",3])"},
      {"enabled not a bool", R"("enabled":false)", R"("enabled":0)"},
  };
  for (const auto& b : bad) {
    std::string text = good;
    auto at = text.find(b.from);
    // Ends the test if an entry's text no longer occurs in the good text, for instance after that
    // text is edited. Without this stop, replace would be called with npos and throw
    // std::out_of_range.
    ASSERT_NE(at, std::string::npos) << b.name;
    text.replace(at, b.from.size(), b.to);
    EXPECT_EQ(decodeWorkspaceRule(text), std::nullopt) << b.name;
  }
  // Well-formed JSON is not enough; the top level has to be an object.
  EXPECT_EQ(decodeWorkspaceRule("[]"), std::nullopt);
}

}  // namespace
}  // namespace kelvo
