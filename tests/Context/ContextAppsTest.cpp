/*
 * Exercises three cooperating parts: keys derived from a bundle or path, exclusion rules looked up
 * by such keys, and per-app profile values. An exclusion answer combines the stored rules with the
 * registered scopes, whose defaults and watching flag count only when no rule decides. The rules'
 * JSON leaves the scopes out, so they must be registered again after a read. Profile values are
 * held as JSON text with a summary, source and time, and are converted to the requested type on
 * each read. Both JSON readers reject a whole document when one item in it is malformed.
 */
#include "Context/ContextApps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Base64.h"
#include "Platform/RecordJson.h"

namespace kelvo {
namespace {

using Entry = AppRules::Entry;
using std::nullopt;

// The two scopes differ in both ways that matter below: this one watches but has no defaults, the
// next does not watch but has one default. A result can therefore be traced to either the default
// or the watching check, not to a mixture of both.
const ExclusionScope learning{"context", "Learning", true, {}};
const ExclusionScope shots{"shots", "Screenshots", false, {{"com.d.Default", "Shows secrets"}}};

// A non-empty bundle wins over the path. Otherwise the key is "exe:" plus the last path component,
// with a trailing slash ignored, so "/usr/local/bin/node/" and "node" both give "exe:node". An
// empty string counts as absent, and with neither value there is no key at all.
TEST(AppIdentityTest, KeysByBundleOrExecutable) {
  struct Case {
    std::optional<std::string> bundle;
    std::optional<std::string> path;
    std::optional<std::string> key;
  } cases[] = {
      {"", "/usr/local/bin/node", "exe:node"},
      {nullopt, "/usr/local/bin/node/", "exe:node"},
      {"com.apple.Safari", "/usr/local/bin/node", "com.apple.Safari"},
      {nullopt, nullopt, nullopt},
      {"", "", nullopt},
      {nullopt, "node", "exe:node"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AppIdentity::key(c.bundle, c.path), c.key) << c.path.value_or("-");
  }
  EXPECT_TRUE(AppIdentity::isExecutable("exe:node"));
  // The prefix counts only at the start of the key; a bundle that merely contains "exe:" further
  // in is not an executable.
  EXPECT_FALSE(AppIdentity::isExecutable("com.exe:x"));
}

// The order tested is: a rule for the scope, a rule for everywhere, the scope's default, then the
// password manager check of a watching scope. An allowing rule ends the search just as an
// excluding one does, which is how one scope can readmit an app that is excluded everywhere else.
TEST(AppRulesTest, DecidesByRulesThenDefaultsThenWatching) {
  // Each case starts from the two scopes and the given rules.
  struct Case {
    const char* name;
    // An AppRule lists the app, the scope (nullopt means everywhere), whether it is allowed, a
    // note and the time it was added.
    std::vector<AppRule> rules;
    std::optional<std::string> app;
    std::optional<std::string> scope;
    bool excluded;
    // The reason is looked up separately from the decision: it uses the first matching rule of
    // either kind. That is why an app can be allowed by its scope rule while the expected text
    // still comes from an everywhere rule placed before it.
    std::optional<std::string> reason;  // asked only when app and scope are given
  } cases[] = {
      {"watched scope keeps a password manager out",
       {},
       "com.bitwarden.desktop",
       "context",
       true,
       "Password manager"},
      {"no scope given", {}, "com.bitwarden.desktop", nullopt, false, nullopt},
      {"unregistered scope neither watches nor has defaults",
       {},
       "com.bitwarden.desktop",
       "elsewhere",
       false,
       nullopt},
      {"scope that does not watch", {}, "com.bitwarden.desktop", "shots", false, nullopt},
      {"no app", {}, nullopt, "context", false, nullopt},
      {"default of the scope", {}, "com.d.Default", "shots", true, "Shows secrets"},
      {"default not in another scope", {}, "com.d.Default", "context", false, nullopt},
      {"everywhere rule applies to an unregistered scope",
       {{"com.x", nullopt, false, nullopt, 1}},
       "com.x",
       "elsewhere",
       true,
       "You asked Kelvo to leave it alone"},
      {"everywhere rule without a scope",
       {{"com.x", nullopt, false, nullopt, 1}},
       "com.x",
       nullopt,
       true,
       nullopt},
      {"scope rule",
       {{"com.x", "shots", false, nullopt, 1}},
       "com.x",
       "shots",
       true,
       "You excluded it here"},
      {"scope rule with a note",
       {{"com.x", "shots", false, "Client data", 1}},
       "com.x",
       "shots",
       true,
       "Client data"},
      {"scope rule beats the everywhere rule",
       {{"com.d.Default", nullopt, false, nullopt, 1},
        {"com.d.Default", "shots", true, nullopt, 2}},
       "com.d.Default",
       "shots",
       false,
       "You asked Kelvo to leave it alone"},
      {"allowed in one scope, out of the others",
       {{"com.d.Default", nullopt, false, nullopt, 1},
        {"com.d.Default", "shots", true, nullopt, 2}},
       "com.d.Default",
       "context",
       true,
       "You asked Kelvo to leave it alone"},
      {"reason takes the first of both kinds, not the scope's note",
       {{"com.x", nullopt, false, nullopt, 1}, {"com.x", "shots", false, "Mine", 2}},
       "com.x",
       "shots",
       true,
       "You asked Kelvo to leave it alone"},
      {"an allowing rule falls back to the default's text",
       {{"com.d.Default", "shots", true, nullopt, 1}},
       "com.d.Default",
       "shots",
       false,
       "Shows secrets"},
      {"the first of duplicate rules decides",
       {{"com.x", "shots", true, nullopt, 1}, {"com.x", "shots", false, nullopt, 2}},
       "com.x",
       "shots",
       false,
       nullopt},
  };
  // Rules are passed to the constructor as they stand, which lets a case hold duplicates that
  // exclude() and include() would have replaced.
  for (const auto& c : cases) {
    AppRules rules(c.rules);
    rules.registerScope(learning);
    rules.registerScope(shots);
    EXPECT_EQ(rules.isExcluded(c.app, c.scope), c.excluded) << c.name;
    // reason() needs a definite app and scope, so the cases lacking either check the decision
    // only.
    if (c.app && c.scope) {
      EXPECT_EQ(rules.reason(*c.app, *c.scope), c.reason) << c.name;
    }
  }
}

TEST(AppRulesTest, ExcludeAndIncludeReplaceAtTheEnd) {
  AppRules rules;
  rules.registerScope(shots);

  // Only a rule for everywhere keeps it out: including it into a scope without that default
  // changes nothing.
  rules.exclude("com.x", nullopt, nullopt, 1);
  rules.include("com.x", "context", 2);
  EXPECT_EQ(rules.rules(), (std::vector<AppRule>{{"com.x", nullopt, false, nullopt, 1}}));
  EXPECT_TRUE(rules.isExcluded("com.x", "context"));

  // A default: including adds an allowing rule, again replaces it at the end.
  rules.include("com.d.Default", "shots", 3);
  // This rule goes between the two includes on purpose: the allowing rule was second, and the
  // repeated include must move it behind com.y with time 5 instead of updating it in place.
  rules.exclude("com.y", "shots", "n", 4);
  rules.include("com.d.Default", "shots", 5);
  EXPECT_EQ(rules.rules(), (std::vector<AppRule>{{"com.x", nullopt, false, nullopt, 1},
                                                 {"com.y", "shots", false, "n", 4},
                                                 {"com.d.Default", "shots", true, nullopt, 5}}));
  // Excluding replaces the allowing rule for the same app and scope. The count stays at 3 because
  // the old rule leaves as the new one is appended.
  rules.exclude("com.d.Default", "shots", nullopt, 6);
  EXPECT_EQ(rules.rules().back(), (AppRule{"com.d.Default", "shots", false, nullopt, 6}));
  EXPECT_EQ(rules.rules().size(), 3u);

  // Excluding everywhere keeps the scope rule; including everywhere only drops its own rule.
  rules.exclude("com.y", nullopt, nullopt, 7);
  EXPECT_EQ(rules.rules().size(), 4u);
  rules.include("com.y", nullopt, 8);
  EXPECT_EQ(rules.rules().size(), 3u);
  // The scope rule from time 4 is still there, so com.y stays out of this scope after the
  // everywhere rule is gone.
  EXPECT_TRUE(rules.isExcluded("com.y", "shots"));

  // Removes the app's rules but not the scope's default for it, which belongs to the registered
  // scope and not to the rule list.
  rules.removeAll("com.d.Default");
  EXPECT_EQ(rules.rules(), (std::vector<AppRule>{{"com.x", nullopt, false, nullopt, 1},
                                                 {"com.y", "shots", false, "n", 4}}));
  EXPECT_EQ(rules.scopes().size(), 1u);
  // The id joins app and scope, with "*" standing for everywhere, so the two kinds of rule for one
  // app have different ids.
  EXPECT_EQ(rules.rules()[0].id(), "com.x|*");
  EXPECT_EQ(rules.rules()[1].id(), "com.y|shots");
}

TEST(AppRulesTest, ListsGlobalAppsAndEntries) {
  AppRules rules;
  rules.registerScope(learning);
  rules.registerScope(shots);
  // Registered last but expected first among the defaults below, which shows that they are listed
  // by scope id and not by registration order.
  rules.registerScope({"a-first", "First", false, {{"com.d.Default", "Also here"}}});
  rules.exclude("B", nullopt, nullopt, 1);
  rules.exclude("A", nullopt, nullopt, 2);
  rules.exclude("C", "shots", nullopt, 3);
  rules.include("Z", nullopt, 4);
  // The list is sorted by app, not by insertion: B was added before A. C has only a scope rule,
  // and including Z without an existing rule adds nothing, so neither appears.
  EXPECT_EQ(rules.global(), (std::vector<std::string>{"A", "B"}));

  // Entries cover rules and defaults only. The watching scope does keep this app out, but that
  // check produces no entry.
  EXPECT_EQ(rules.entries("com.bitwarden.desktop"), std::vector<Entry>{});
  EXPECT_EQ(rules.entries("com.d.Default"),
            (std::vector<Entry>{{"a-first", true, "Also here"}, {"shots", true, "Shows secrets"}}));
  rules.exclude("com.d.Default", nullopt, "everywhere", 5);
  rules.include("com.d.Default", "shots", 6);
  // Rules come first, then the defaults that no scope rule has overridden. The allowing rule for
  // "shots" takes the place of that scope's default, so "shots" appears once, as not excluded and
  // without a text.
  EXPECT_EQ(rules.entries("com.d.Default"), (std::vector<Entry>{{nullopt, true, "everywhere"},
                                                                {"shots", false, nullopt},
                                                                {"a-first", true, "Also here"}}));
}

TEST(AppRulesTest, JsonKeepsRulesInOrderAndNoScopes) {
  AppRules rules;
  rules.registerScope(shots);
  // Times are written relative to 978307200: this one becomes 0.5, the next 1000000000 - 978307200
  // = 21692800, and the time 1 becomes -978307199. Fractions and negative results must survive the
  // round trip.
  rules.exclude("com.b", nullopt, nullopt, 978307200.5);
  rules.exclude("com.a", "shots", "Mine", 1000000000);
  rules.include("com.d.Default", "shots", 1);
  const std::string json = toJSON(rules);
  EXPECT_EQ(json,
            R"({"rules":[{"app":"com.b","allowed":false,"addedAt":0.5},)"
            R"({"app":"com.a","scope":"shots","allowed":false,"note":"Mine","addedAt":21692800},)"
            R"({"app":"com.d.Default","scope":"shots","allowed":true,"addedAt":-978307199}]})");
  auto read = appRulesFromJSON(json);
  ASSERT_TRUE(read) << read.error->message;
  EXPECT_EQ(read.value->rules(), rules.rules());
  EXPECT_TRUE(read.value->scopes().empty());

  // A null scope or note reads like a missing one, and an unknown field is ignored. App, allowed
  // and addedAt are required with the right types, and one bad rule fails the whole list, so a
  // reader never gets a partial set of exclusions.
  struct Case {
    const char* json;
    bool reads;
  } cases[] = {
      {R"({"rules":[]})", true},
      {R"({"rules":[{"app":"x","allowed":true,"addedAt":1,"scope":null,"note":null,"z":1}]})",
       true},
      {R"({"rules":[{"app":"x","allowed":false,"addedAt":1},{"app":"y","addedAt":1}]})", false},
      {R"({"rules":[{"allowed":false,"addedAt":1}]})", false},
      {R"({"rules":[{"app":"x","allowed":false}]})", false},
      {R"({"rules":[{"app":"x","allowed":"no","addedAt":1}]})", false},
      {R"({"rules":[{"app":"x","allowed":false,"addedAt":1,"scope":3}]})", false},
      {R"({"rules":{}})", false},
      {R"({})", false},
      {R"([])", false},
  };
  for (const auto& c : cases) EXPECT_EQ(bool(appRulesFromJSON(c.json)), c.reads) << c.json;

  // The defaults are given as b, a but written as a, b: the output is ordered by app key, so equal
  // scopes produce equal text.
  ExclusionScope scope{"s", "S", true, {{"b", "why"}, {"a", "because"}}};
  EXPECT_EQ(toJSON(scope),
            R"({"id":"s","title":"S","watches":true,"defaults":{"a":"because","b":"why"}})");
  EXPECT_EQ(exclusionScopeFromJSON(toJSON(scope)).value, scope);
  // The defaults field is required even when there is nothing to put in it.
  EXPECT_FALSE(exclusionScopeFromJSON(R"({"id":"s","title":"S","watches":true})"));
}

// A record with its own JSON form, as a feature keeps it in a profile.
struct Volume {
  float level = 0;
  std::int64_t times = 0;
  bool operator==(const Volume&) const = default;
};

// Without that layer 0.4f would be widened to a double and written as 0.4000000059604645, and the
// exact text comparisons below would fail.
void to_json(nlohmann::ordered_json& json, const Volume& volume) {
  // A float goes through the record layer, which writes the float's own shortest text.
  json = nlohmann::ordered_json{{"level", recordjson::writeFloat(volume.level)},
                                {"times", volume.times}};
}

// at() throws when a key is missing, so both fields are required and no default value slips in for
// an incomplete record.
void from_json(const nlohmann::json& json, Volume& volume) {
  json.at("level").get_to(volume.level);
  json.at("times").get_to(volume.times);
}

TEST(AppProfilesTest, StoresAndReadsTypedValues) {
  AppProfiles profiles;
  ASSERT_TRUE(profiles.set(0.5, "k", "A", "Half", "user", 10));
  EXPECT_EQ(profiles.value<double>("k", "A"), 0.5);
  // A stored value of another type reads as nullopt, the same answer as an unknown key or app.
  // Callers who must tell these apart need raw().
  EXPECT_EQ(profiles.value<std::string>("k", "A"), nullopt);
  EXPECT_EQ(profiles.value<double>("k", "B"), nullopt);
  EXPECT_EQ(profiles.value<double>("other", "A"), nullopt);
  ASSERT_NE(profiles.raw("k", "A"), nullptr);
  EXPECT_EQ(*profiles.raw("k", "A"), (ProfileValue{"0.5", "Half", "user", 10}));

  // Setting an existing key replaces the whole entry, including its type and summary: "Half" is
  // gone afterwards and is not carried over.
  ASSERT_TRUE(profiles.set(Volume{0.4f, 2}, "k", "A", nullopt, "learned", 20));
  EXPECT_EQ(profiles.apps().at("A").size(), 1u);
  EXPECT_EQ(*profiles.raw("k", "A"),
            (ProfileValue{R"({"level":0.4,"times":2})", nullopt, "learned", 20}));
  EXPECT_EQ(profiles.value<Volume>("k", "A"), (Volume{0.4f, 2}));
  EXPECT_EQ(profiles.value<double>("k", "A"), nullopt);

  ASSERT_TRUE(profiles.set(std::vector<std::string>{"x", "y"}, "list", "A", nullopt, "s", 1));
  EXPECT_EQ(profiles.value<std::vector<std::string>>("list", "A"),
            (std::vector<std::string>{"x", "y"}));

  // Integers read only when whole and in range: no cast of 1e30 or 2.5.
  ASSERT_TRUE(profiles.set(1e30, "big", "A", nullopt, "s", 1));
  ASSERT_TRUE(profiles.set(2.5, "half", "A", nullopt, "s", 1));
  ASSERT_TRUE(profiles.set(300, "int", "A", nullopt, "s", 1));
  // 1e30 lies far beyond the 64-bit limit of about 9.2e18, and casting it would be undefined
  // behaviour. 300 likewise exceeds the int8_t maximum of 127, yet reads normally as an int.
  EXPECT_EQ(profiles.value<std::int64_t>("big", "A"), nullopt);
  EXPECT_EQ(profiles.value<int>("half", "A"), nullopt);
  EXPECT_EQ(profiles.value<std::int8_t>("int", "A"), nullopt);
  EXPECT_EQ(profiles.value<int>("int", "A"), 300);
  // A float may lose precision but not range: 1e30 is below its maximum of about 3.4e38, while
  // 1e300 is above it and reads only as a double.
  EXPECT_EQ(profiles.value<float>("big", "A"), 1e30f);
  ASSERT_TRUE(profiles.set(1e300, "huge", "A", nullopt, "s", 1));
  EXPECT_EQ(profiles.value<float>("huge", "A"), nullopt);
  EXPECT_EQ(profiles.value<double>("huge", "A"), 1e300);
}

TEST(AppProfilesTest, RefusesValuesWithoutJson) {
  AppProfiles profiles;
  ASSERT_TRUE(profiles.set(true, "k", "A", nullopt, "user", 1));
  // The copy is compared after all three refusals, so a failed set() must neither touch the old
  // value under "k" nor leave an empty app "B" behind.
  const AppProfiles before = profiles;
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(profiles.set(inf, "k", "A", nullopt, "user", 2));
  // JSON has no text for infinity or NaN. One such element spoils the whole vector, and the next
  // call shows the same for a float nested in a record.
  EXPECT_FALSE(profiles.set(std::vector<double>{1, std::nan("")}, "k", "B", nullopt, "user", 2));
  EXPECT_FALSE(profiles.set(Volume{-std::numeric_limits<float>::infinity(), 1}, "v", "A", nullopt,
                            "user", 2));
  EXPECT_EQ(profiles, before);
}

TEST(AppProfilesTest, RemovesAndOrdersApps) {
  AppProfiles profiles;
  profiles.set(1, "x", "A", nullopt, "s", 10);
  profiles.set(2, "y", "A", nullopt, "s", 30);
  profiles.set(3, "x", "B", nullopt, "s", 20);
  // Apps are ordered by their newest value, latest first. A leads with 30 against 20; once "y" is
  // removed its newest is 10 and B moves ahead.
  EXPECT_EQ(profiles.profiledApps(), (std::vector<std::string>{"A", "B"}));
  profiles.remove("y", "A");
  EXPECT_EQ(profiles.profiledApps(), (std::vector<std::string>{"B", "A"}));

  const AppProfiles before = profiles;
  // Removing what isn't there must not create an entry for the app on the way, which the
  // comparison with the copy would reveal.
  profiles.remove("missing", "A");
  profiles.remove("x", "nobody");
  profiles.reset("nobody");
  EXPECT_EQ(profiles, before);

  // Removing an app's last value removes the app as well, so it no longer shows up as profiled.
  profiles.remove("x", "A");
  EXPECT_FALSE(profiles.apps().contains("A"));
  EXPECT_EQ(profiles.profiledApps(), (std::vector<std::string>{"B"}));
  profiles.reset("B");
  EXPECT_TRUE(profiles.apps().empty());

  // A stored app without values sorts last; equal times by app key.
  AppProfiles stored(AppProfiles::Apps{{"E", {}},
                                       {"D", {{"k", ProfileValue{"1", nullopt, "s", 5}}}},
                                       {"C", {{"k", ProfileValue{"1", nullopt, "s", 5}}}}});
  EXPECT_EQ(stored.profiledApps(), (std::vector<std::string>{"C", "D", "E"}));
}

TEST(AppProfilesTest, JsonRoundTripsWithBase64Values) {
  AppProfiles profiles;
  profiles.set(Volume{0.4f, 1}, "audio.volume.call", "com.a", "40% during calls", "learned",
               978307200 + 12.25);
  profiles.set(std::string("text"), "note", "com.b", nullopt, "user", 978307200);
  const std::string json = toJSON(profiles);
  // Each value's JSON text is embedded as Base64, so it reaches the file as an opaque string and
  // comes back byte for byte, with no reformatting of numbers such as 0.4. A missing summary is
  // left out of the output.
  EXPECT_EQ(json, R"({"apps":{"com.a":{"audio.volume.call":{"json":")" +
                      base64::encode(R"({"level":0.4,"times":1})") +
                      R"(","summary":"40% during calls","source":"learned","updatedAt":12.25}},)"
                      R"("com.b":{"note":{"json":"InRleHQi","source":"user","updatedAt":0}}}})");
  auto read = appProfilesFromJSON(json);
  ASSERT_TRUE(read) << read.error->message;
  EXPECT_EQ(*read.value, profiles);

  // The Base64 must be strict: wrong padding, an inner space or a foreign character is refused. An
  // app with no values is accepted, but one bad value under "b" also discards the good one under
  // "a".
  struct Case {
    const char* json;
    bool reads;
  } cases[] = {
      {R"({"apps":{}})", true},
      {R"({"apps":{"a":{}}})", true},
      {R"({"apps":{"a":{"k":{"json":"MQ==","source":"s","updatedAt":1,"summary":null}}}})", true},
      {R"({"apps":{"a":{"k":{"json":"MQ=","source":"s","updatedAt":1}}}})", false},
      {R"({"apps":{"a":{"k":{"json":"M Q==","source":"s","updatedAt":1}}}})", false},
      {R"({"apps":{"a":{"k":{"json":"MQ==","source":"s","updatedAt":1}},)"
       R"("b":{"k":{"json":"*","source":"s","updatedAt":1}}}})",
       false},
      {R"({"apps":{"a":{"k":{"json":"MQ==","updatedAt":1}}}})", false},
      {R"({"apps":{"a":{"k":{"source":"s","updatedAt":1}}}})", false},
      {R"({"apps":{"a":{"k":{"json":"MQ==","source":"s"}}}})", false},
      {R"({"apps":{"a":[]}})", false},
      {R"({"apps":[]})", false},
      {R"({})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(bool(appProfilesFromJSON(c.json)), c.reads) << c.json;
}

}  // namespace
}  // namespace kelvo
