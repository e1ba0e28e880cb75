/*
 * Checks how mouse and scroll settings are worked out for the app in front. resolve first asks the
 * exclusion list, where a match gives no settings at all, and otherwise lays the matching profile
 * over the global settings. A profile's fields are optional, and an absent one leaves the global
 * value alone. The JSON tests make sure that this difference between absent and set survives
 * storage, using profiles written by python3 and the shared AppProfiles store.
 */
#include "Input/InputProfile.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "Context/ContextApps.h"
#include "Context/ContextWiring.h"
#include "support/Subprocess.h"

namespace kelvo {
namespace {

// Uppercase on purpose: the Python script writes the same id in lowercase, and reading it must
// give this form.
const std::string kId = "6BA7B810-9DAD-11D1-80B4-00C04FD430C8";

InputProfile profile(std::string bundleID) {
  InputProfile p;
  p.id = kId;
  p.bundleID = std::move(bundleID);
  return p;
}

TEST(ExclusionList, ExcludesByBundleIdAndPath) {
  const ExclusionList list({"/Applications/Foo.app/", "COM.EXAMPLE.APP"});
  struct Case {
    std::optional<std::string> bundleID;
    std::optional<std::string> path;
    bool excluded;
  };
  // Bundle ids match regardless of case, paths only exactly. A path entry covers the folder and
  // what lies below it, but stops at a path separator, so Foo.apple is not caught by Foo.app. The
  // two kinds don't mix: a path given as a bundle id matches nothing, nor does the reverse.
  const std::vector<Case> cases = {
      {std::nullopt, "/Applications/Foo.app", true},
      {std::nullopt, "/Applications/Foo.app/Contents/MacOS/Foo", true},
      {std::nullopt, "/Applications/Foo.apple", false},
      {std::nullopt, "/applications/foo.app", false},
      {"com.example.app", std::nullopt, true},
      {"/Applications/Foo.app", std::nullopt, false},
      {std::nullopt, "COM.EXAMPLE.APP", false},
      {"other", "", false},
      {std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list.excludes(c.bundleID, c.path), c.excluded)
        << c.bundleID.value_or("-") << " " << c.path.value_or("-");
  }
  // The root entry covers this absolute path, but can't match when no path is known.
  EXPECT_TRUE(ExclusionList({"/"}).excludes(std::nullopt, "/usr/bin/x"));
  EXPECT_FALSE(ExclusionList({"/"}).excludes("com.x", std::nullopt));
}

TEST(ExclusionList, CleansAddsAndRemoves) {
  // Entries are trimmed, empty ones dropped, and duplicates that differ only in case reduced to
  // the first spelling. add and remove compare the same way.
  ExclusionList list({"  a.b\n", "A.B", "", "c"});
  EXPECT_EQ(list.entries(), (std::vector<std::string>{"a.b", "c"}));
  list.add("A.B");
  EXPECT_EQ(list.entries(), (std::vector<std::string>{"a.b", "c"}));
  list.add("  d ");
  list.remove("a.B");
  EXPECT_EQ(list.entries(), (std::vector<std::string>{"c", "d"}));
  EXPECT_EQ(ExclusionList::merged({{"x", "Y"}, {"y", " z"}}).entries(),
            (std::vector<std::string>{"x", "Y", "z"}));
  auto stored = exclusionListFromJSON(R"({"entries": [" a ", "A"]})");
  ASSERT_TRUE(stored);
  // Reading from JSON leaves the entries exactly as stored, untrimmed and with both spellings.
  EXPECT_EQ(stored.value->entries(), (std::vector<std::string>{" a ", "A"}));
  EXPECT_FALSE(exclusionListFromJSON("{}"));
}

TEST(InputProfiles, Resolve) {
  // Deliberately outside what a profile could produce: the speed is above the limit of 4, and
  // linear and smooth are both on. That shows where resolve passes the global values through
  // untouched.
  ScrollMouseSettings global;
  global.speed = 10;
  global.linear = true;
  global.smooth = true;
  global.bindings = {MouseBinding{kId, {MouseTrigger::Button{5, {}}}, MouseAction::back, {}}};

  auto with = [](std::string bundle, auto edit) {
    InputProfile p = profile(std::move(bundle));
    edit(p);
    return p;
  };
  const ExclusionList none;
  const ExclusionList excluded({"com.x.app"});

  // Exclusion wins even though a profile exists for the app.
  EXPECT_EQ(
      InputProfiles::resolve(global, {profile("com.x.app")}, "com.x.app", std::nullopt, excluded),
      std::nullopt);
  EXPECT_EQ(InputProfiles::resolve(global, {}, std::nullopt, "/A/b.app", ExclusionList({"/A"})),
            std::nullopt);
  EXPECT_EQ(InputProfiles::resolve(global, {}, "com.y", std::nullopt, none), global);
  EXPECT_EQ(InputProfiles::resolve(global, {profile("com.y")}, std::nullopt, std::nullopt, none),
            global);

  // The profile is for "a" and the lookup for "A", so this also shows that case is ignored.
  auto speedOf = [&](double speed) {
    return InputProfiles::resolve(global, {with("a", [&](auto& p) { p.speed = speed; })}, "A",
                                  std::nullopt, none)
        ->speed;
  };
  // A profile's speed is held between 0.25 and 4. The global 10 isn't limited when no profile
  // matches, as the check further down shows.
  EXPECT_EQ(speedOf(10), 4);
  EXPECT_EQ(speedOf(0.1), 0.25);
  EXPECT_EQ(InputProfiles::resolve(global, {profile("b")}, "a", std::nullopt, none)->speed, 10);

  ScrollMouseSettings plain;
  // Two profiles for the same app are not merged: the last one applies alone, so the first one's
  // smooth is lost.
  auto twoProfiles = InputProfiles::resolve(plain,
                                            {with("com.x.app", [](auto& p) { p.smooth = true; }),
                                             with("COM.X.APP", [](auto& p) { p.reverse = true; })},
                                            "com.x.app", std::nullopt, none);
  EXPECT_TRUE(twoProfiles->reverse);
  EXPECT_FALSE(twoProfiles->smooth);

  ScrollMouseSettings linearGlobal;
  linearGlobal.linear = true;
  // linear and smooth exclude each other once a profile sets one of them: turning one on turns the
  // global other off. If a profile sets both, linear wins.
  auto smoothOn = InputProfiles::resolve(
      linearGlobal, {with("a", [](auto& p) { p.smooth = true; })}, "a", std::nullopt, none);
  EXPECT_TRUE(smoothOn->smooth);
  EXPECT_FALSE(smoothOn->linear);
  auto linearOn = InputProfiles::resolve(global, {with("a", [](auto& p) { p.linear = true; })}, "a",
                                         std::nullopt, none);
  EXPECT_FALSE(linearOn->smooth);
  EXPECT_TRUE(linearOn->linear);
  auto both = InputProfiles::resolve(plain,
                                     {with("a",
                                           [](auto& p) {
                                             p.linear = true;
                                             p.smooth = true;
                                           })},
                                     "a", std::nullopt, none);
  EXPECT_FALSE(both->smooth);
  EXPECT_TRUE(both->linear);

  // An empty list is a setting of its own. It counts as one change and removes the global
  // bindings, whereas an absent list would keep them.
  InputProfile empty = with("a", [](auto& p) { p.bindings = std::vector<MouseBinding>{}; });
  EXPECT_EQ(empty.changeCount(), 1);
  EXPECT_TRUE(InputProfiles::resolve(global, {empty}, "a", std::nullopt, none)->bindings.empty());
}

// python3 writes the profiles on its own: a missing or null speed and unknown keys read; a
// profile without a bundle id does not; and what we write holds exactly the present keys.
TEST(InputProfileJson, ProfilesWrittenByPython) {
  const std::string script = R"PY(
import json
base = {"id": "6ba7b810-9dad-11d1-80b4-00c04fd430c8", "bundleID": "com.x"}
print(json.dumps(dict(base)))
print(json.dumps(dict(base, speed=None)))
print(json.dumps(dict(base, unknown=[1, 2], reverse=True)))
print(json.dumps({"id": base["id"]}))
print(json.dumps(dict(base, id="not-a-uuid")))
print(json.dumps(dict(base, speed=1.5, smooth=False, bindings=[
    {"id": base["id"], "trigger": {"button": {"_0": 3, "_1": 0}}, "action": "back"}])))
)PY";
  auto result = test::run({"/usr/bin/python3", "-c", script});
  ASSERT_EQ(result.status, 0) << result.err;
  std::vector<std::string> lines;
  // Takes only text that ends in a newline, which print adds after each profile.
  for (std::size_t start = 0, end; (end = result.out.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(result.out.substr(start, end - start));
  }
  // Stops here on a wrong count, because the checks below index into lines.
  ASSERT_EQ(lines.size(), 6u);
  // Same order as the print calls: the fourth profile has no bundle id and the fifth has an
  // invalid id.
  const std::vector<bool> reads = {true, true, true, false, false, true};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(bool(inputProfileFromJSON(lines[i])), reads[i]) << lines[i];
  }
  EXPECT_EQ(inputProfileFromJSON(lines[1]).value->speed, std::nullopt);
  EXPECT_EQ(inputProfileFromJSON(lines[2]).value->reverse, true);
  auto full = inputProfileFromJSON(lines[5]);
  EXPECT_EQ(full.value->id, kId);
  EXPECT_EQ(full.value->bindings->size(), 1u);

  // Absent fields and the unknown key are left out, and the keys come in a fixed order.
  EXPECT_EQ(toJSON(*inputProfileFromJSON(lines[2]).value),
            R"({"id":")" + kId + R"(","bundleID":"com.x","reverse":true})");
  // smooth is written although it is false, because a set false overrides a global true while an
  // absent field doesn't.
  EXPECT_EQ(toJSON(*full.value), R"({"id":")" + kId +
                                     R"(","bundleID":"com.x","smooth":false,"speed":1.5,)"
                                     R"("bindings":[{"id":")" +
                                     kId +
                                     R"(","trigger":{"button":{"_0":3,"_1":0}},)"
                                     R"("action":"back"}]})");
}

TEST(InputProfileJson, KeptInTheAppProfiles) {
  InputProfile p = profile("com.x");
  p.sideButtons = true;
  p.bindings = std::vector<MouseBinding>{
      MouseBinding{kId, {MouseTrigger::WheelUp{InputModifiers(2)}}, MouseAction::kelvo, "run"}};
  AppProfiles profiles;
  const std::string key(InputProfileStore::key);
  ASSERT_TRUE(profiles.set(p, key, "com.x", std::nullopt, "user", 0));
  EXPECT_EQ(profiles.value<InputProfile>(key, "com.x"), p);
  // The same entry read as another type gives nothing, because a profile's JSON has no trigger or
  // action at its top level.
  EXPECT_EQ(profiles.value<MouseBinding>(key, "com.x"), std::nullopt);
}

}  // namespace
}  // namespace kelvo
