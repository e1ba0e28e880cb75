/*
 * Checks the rules for keeping the machine awake, for quitting an app once its last window is
 * gone, and for acting on battery level, together with the JSON text the settings are stored as.
 * The decisions depend on state passed in as arguments, so the tests supply running apps, window
 * counts and battery readings directly. The storage test encodes, decodes and compares, then feeds
 * in text with absent or wrongly typed members.
 */
#include "Workspaces/PowerPolicies.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(AwakeConditions, Reason) {
  const AwakeConditions both{{"A", "B"}, true};
  const AwakeConditions powerOnly{{"A"}, true};
  const AwakeConditions none;
  // Names B but not A, so one table covers both the display name and the fallback to the bare
  // identifier.
  const std::map<std::string, std::string> onlyB{{"B", "Bee"}};
  struct Case {
    const char* name;
    // Held by reference, so the objects named in the rows must live as long as the table, as the
    // locals above do.
    const AwakeConditions& conditions;
    std::set<std::string> running;
    bool onPower;
    std::optional<std::string> expected;
  };
  // A running app outranks power: in the first row both reasons apply and the answer names the
  // app. Power counts only where the conditions ask for it, so the empty conditions give nothing
  // even when plugged in.
  const Case cases[] = {
      {"first listed app by its identifier", both, {"A", "B"}, true, "A is running"},
      {"named app", both, {"B"}, false, "Bee is running"},
      {"no app, on battery", powerOnly, {"B"}, false, std::nullopt},
      {"no app, plugged in", powerOnly, {}, true, "Plugged in"},
      {"empty conditions", none, {"A", "B"}, true, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.conditions.reason(c.running, c.onPower, onlyB), c.expected) << c.name;
  }
  EXPECT_TRUE(none.isEmpty());
  EXPECT_FALSE(powerOnly.isEmpty());
  // The power flag by itself is enough to make the conditions non-empty.
  EXPECT_FALSE((AwakeConditions{{}, true}).isEmpty());
}

TEST(LastWindowPolicy, ShouldQuit) {
  // The last two entries are chosen, yet their rows expect no quit, so being chosen is necessary
  // but not sufficient. They are spelled identically in the table, which rules out a failed lookup
  // as the cause.
  const std::set<std::string> chosen{"com.example.notes", "com.apple.finder",
                                     "com.example.KelVO.helper"};
  struct Case {
    const char* bundleID;
    long long windowsLeft;
    bool hadWindows;
    bool expected;
  };
  // Quitting needs exactly zero windows left and windows seen earlier. A count of -1 is not read
  // as zero; it prevents the quit just as 1 does.
  const Case cases[] = {
      {"com.example.notes", 0, true, true},  {"com.example.notes", 0, false, false},
      {"com.example.notes", 1, true, false}, {"com.example.notes", -1, true, false},
      {"com.example.Notes", 0, true, false},  // chosen compares exactly
      {"com.apple.finder", 0, true, false},  {"com.example.KelVO.helper", 0, true, false},
      {"com.example.other", 0, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LastWindowPolicy::shouldQuit(c.bundleID, chosen, c.windowsLeft, c.hadWindows),
              c.expected)
        << c.bundleID << " " << c.windowsLeft << " " << c.hadWindows;
  }
}

TEST(EnergyPolicy, FloorAndSleepHold) {
  using Battery = EnergyPolicy::Battery;
  // The floor is inclusive: 20 is already below a floor of 20, while 21 is not. The level counts
  // only when the second Battery member is true, and an unknown level does not count. A floor of 0
  // turns the check off, even at level 0.
  const EnergyPolicy twenty{20, false};
  const EnergyPolicy never{0, true};
  EXPECT_TRUE(twenty.belowFloor(Battery{20, true}));
  EXPECT_TRUE(twenty.belowFloor(Battery{3, true}));
  EXPECT_FALSE(twenty.belowFloor(Battery{21, true}));
  EXPECT_FALSE(twenty.belowFloor(Battery{20, false}));
  EXPECT_FALSE(twenty.belowFloor(Battery{std::nullopt, true}));
  EXPECT_FALSE(never.belowFloor(Battery{0, true}));

  // Holding off sleep takes the policy's lidClosedOnPower and a Battery whose second member is
  // false. The level plays no part, as an unknown level and 3 both hold.
  EXPECT_TRUE(never.holdsSystemSleep(Battery{std::nullopt, false}));
  EXPECT_TRUE(never.holdsSystemSleep(Battery{3, false}));
  EXPECT_FALSE(never.holdsSystemSleep(Battery{100, true}));
  EXPECT_FALSE(twenty.holdsSystemSleep(Battery{100, false}));

  EXPECT_EQ(never.floorLabel(), "Never");
  EXPECT_EQ((EnergyPolicy{5, false}).floorLabel(), "5%");
  EXPECT_EQ(twenty.floorLabel(), "20%");
  // Compares the whole array, so adding, dropping or reordering a choice fails here. The entry 0
  // is the one labelled "Never".
  EXPECT_EQ(EnergyPolicy::floorChoices, (std::array<int, 6>{0, 5, 10, 15, 20, 30}));
}

TEST(PowerPolicies, StoredForms) {
  // The identifiers are not in alphabetical order, so the exact text below shows that storing
  // keeps the list's own order.
  const AwakeConditions conditions{{"com.example.b", "com.example.a"}, true};
  EXPECT_EQ(encode(conditions),
            R"({"whileAppsRun":["com.example.b","com.example.a"],"whileOnPower":true})");
  EXPECT_EQ(decodeAwakeConditions(encode(conditions)), conditions);
  EXPECT_EQ(decodeAwakeConditions(encode(AwakeConditions{})), AwakeConditions{});
  const EnergyPolicy policy{15, true};
  EXPECT_EQ(encode(policy), R"({"batteryFloor":15,"lidClosedOnPower":true})");
  EXPECT_EQ(decodeEnergyPolicy(encode(policy)), policy);

  // Decoding is all or nothing: no default fills a gap, and 1 is not taken for true. A caller can
  // therefore tell damaged settings from empty ones, which decode to a value.
  for (const char* bad :
       {R"({"whileOnPower":true})", R"({"whileAppsRun":[]})",
        R"({"whileAppsRun":[1],"whileOnPower":true})",
        R"({"whileAppsRun":"a","whileOnPower":true})", R"({"whileAppsRun":[],"whileOnPower":1})",
        R"({"whileAppsRun":null,"whileOnPower":true})", "[]", "{"}) {
    EXPECT_EQ(decodeAwakeConditions(bad), std::nullopt) << bad;
  }
  // The floor must be a whole number in range: 20.5 has a fraction, and 1e12 is whole but beyond a
  // 32-bit int. Digits inside a string are not converted.
  for (const char* bad : {R"({"batteryFloor":20})", R"({"lidClosedOnPower":true})",
                          R"({"batteryFloor":"20","lidClosedOnPower":true})",
                          R"({"batteryFloor":20.5,"lidClosedOnPower":true})",
                          R"({"batteryFloor":1e12,"lidClosedOnPower":true})",
                          R"({"batteryFloor":20,"lidClosedOnPower":"yes"})", "null"}) {
    EXPECT_EQ(decodeEnergyPolicy(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace kelvo
