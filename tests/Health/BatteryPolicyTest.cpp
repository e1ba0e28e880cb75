/*
 * Checks how battery health and charge policies are worded, how charge policies are read from
 * property lists, and how Bluetooth is switched off for sleep and back on afterwards. The wording
 * tests run tables: each row builds a fresh value and compares one derived answer. The reader
 * tests pass fixture contents to two parsers and compare whole vectors. The sleep test drives one
 * object through several sleeps and wakes, so each expectation there depends on the calls before
 * it.
 */
#include "Health/BatteryPolicy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Fixtures.h"

namespace kelvo {
namespace {

std::string fixture(const std::string& name) {
  return test::readTestFile("Health/fixtures/" + name);
}

// The rows fix which source wins. Percentages use inclusive lower bounds of 90, 80 and 70. "Check
// Battery" wins even over 95 percent and "Normal" is passed through, but "Good" gives way to the
// percentage, so 72 reads "Worn". An empty system text is ignored when a percentage exists and
// returned as it is when none does.
TEST(BatteryHealthSummary, Condition) {
  struct Case {
    std::optional<std::int64_t> percent;
    std::optional<std::string> system;
    const char* condition;
  };
  const Case cases[] = {
      {90, std::nullopt, "Like new"},
      {89, std::nullopt, "Good"},
      {80, std::nullopt, "Good"},
      {79, std::nullopt, "Worn"},
      {70, std::nullopt, "Worn"},
      {69, std::nullopt, "Service recommended"},
      {95, "Check Battery", "Service recommended"},
      {95, "Normal", "Normal"},
      {72, "Good", "Worn"},
      {std::nullopt, "Good", "Good"},
      {std::nullopt, "", ""},
      {95, "", "Like new"},
      {std::nullopt, std::nullopt, "Unknown"},
      {std::nullopt, "Check Battery", "Service recommended"},
  };
  for (const auto& c : cases) {
    BatteryHealthSummary summary{c.percent, std::nullopt, std::nullopt, c.system};
    EXPECT_EQ(summary.condition(), c.condition)
        << c.percent.value_or(-1) << " " << c.system.value_or("(none)");
  }
}

// The fraction is cycles divided by design, capped at the top: 1200 / 1000 would be 1.2 and
// becomes 1.0. A design count of zero or less gives no value, which also avoids dividing by zero.
TEST(BatteryHealthSummary, CycleFraction) {
  struct Case {
    std::optional<std::int64_t> cycles, design;
    std::optional<double> fraction;
  };
  const Case cases[] = {
      {300, 1000, 0.3},
      {1200, 1000, 1.0},
      {300, 0, std::nullopt},
      {300, -5, std::nullopt},
      {std::nullopt, 1000, std::nullopt},
      {300, std::nullopt, std::nullopt},
      {-100, 1000, -0.1},  // no lower bound
  };
  for (const auto& c : cases) {
    BatteryHealthSummary summary{std::nullopt, c.cycles, c.design, std::nullopt};
    // This compares doubles exactly. It holds because 300.0 / 1000 rounds to the same double as
    // the literal 0.3; rearranged arithmetic could differ in the last bit.
    EXPECT_EQ(summary.cycleFraction(), c.fraction) << c.cycles.value_or(-1);
  }
}

// "manualChargeLimit" must match exactly, while "optimized" is found in any case.
// "optimizedCleanCharge" contains both words and gets the optimized label, so that test has to
// come before the one for clean energy. An unknown or empty reason is shown unchanged; only an
// absent one gets the general label.
TEST(ChargePolicy, Label) {
  struct Case {
    std::optional<std::string> reason;
    const char* label;
  };
  const Case cases[] = {
      {"manualChargeLimit", "Charge limit"},
      {"ManualChargeLimit", "ManualChargeLimit"},
      {"OPTIMIZEDBatteryCharging", "Optimized Battery Charging"},
      {"optimizedCleanCharge", "Optimized Battery Charging"},
      {"cleanEnergyCharging", "Clean Energy Charging"},
      {"", ""},
      {std::nullopt, "Charging policy"},
  };
  for (const auto& c : cases) {
    ChargePolicy policy{c.reason, 80};
    EXPECT_EQ(policy.label(), c.label) << c.reason.value_or("(none)");
  }
}

TEST(ChargePolicyReader, ReadsKeyedArchives) {
  using Policies = std::vector<ChargePolicy>;
  const Policies manual{{"manualChargeLimit", 80}};
  // Binary archives refer by UID; the XML one by "CF$UID" dictionaries. Terminated policies,
  // type descriptions and texts give nothing; a reference past the end leaves no reason.
  EXPECT_EQ(ChargePolicyReader::parseArchive(fixture("charge-one.bplist")), manual);
  // Order counts in this comparison. The policy whose reason can't be resolved stays in the list
  // with its limit of 90.
  EXPECT_EQ(
      ChargePolicyReader::parseArchive(fixture("charge-mixed.bplist")),
      (Policies{{"manualChargeLimit", 80}, {std::nullopt, 90}, {"optimizedBatteryCharging", 85}}));
  const Policies xml{{"manualChargeLimit", 80}, {std::nullopt, 90}, {"CleanEnergyCharging", 85}};
  EXPECT_EQ(ChargePolicyReader::parseArchive(fixture("charge-archive.plist")), xml);

  EXPECT_EQ(ChargePolicyReader::parsePlist(fixture("charge-policies.bplist")), manual);
  EXPECT_EQ(ChargePolicyReader::parsePlist(fixture("charge-policies.plist")), xml);
  EXPECT_TRUE(ChargePolicyReader::parsePlist(fixture("charge-policies-dict.bplist")).empty());
  EXPECT_TRUE(ChargePolicyReader::parsePlist(fixture("charge-policies-missing.bplist")).empty());
  // The archive itself is no policy list: it has no "policies".
  EXPECT_TRUE(ChargePolicyReader::parsePlist(fixture("charge-one.bplist")).empty());
  // Input that can't be read gives an empty vector, the same answer as a list without policies, so
  // callers can't tell the two apart.
  EXPECT_TRUE(ChargePolicyReader::parsePlist("not a property list").empty());
  EXPECT_TRUE(ChargePolicyReader::parseArchive("").empty());
  EXPECT_TRUE(ChargePolicyReader::parseArchive(fixture("smart-array.bplist")).empty());
}

TEST(BluetoothSleepPolicy, SleepAndWake) {
  BluetoothSleepPolicy off(false);
  EXPECT_FALSE(off.willSleep(true, false));
  EXPECT_FALSE(off.turnedOffByKelvo());
  BluetoothSleepPolicy owed(false, true);
  EXPECT_FALSE(owed.willSleep(true, false));
  EXPECT_TRUE(owed.owesRestore());  // a false answer leaves the mark

  BluetoothSleepPolicy policy(true);
  EXPECT_FALSE(policy.willSleep(true, true));    // the only keyboard or pointer
  EXPECT_FALSE(policy.willSleep(false, false));  // already off
  EXPECT_FALSE(policy.owesRestore());
  // A true answer sets the mark at once, before the caller has switched anything off.
  EXPECT_TRUE(policy.willSleep(true, false));
  EXPECT_TRUE(policy.turnedOffByKelvo());
  policy.enabled = false;
  EXPECT_TRUE(policy.owesRestore());  // the option does not touch the mark
  // Waking uses up the mark, so the same question asked again just below answers false.
  EXPECT_TRUE(policy.didWake(false));
  EXPECT_FALSE(policy.owesRestore());
  EXPECT_FALSE(policy.didWake(false));

  policy.enabled = true;
  EXPECT_TRUE(policy.willSleep(true, false));
  // Since willSleep has already set the mark, a failed power-off must clear it, or the next wake
  // would ask for a restore that isn't owed.
  policy.powerOffFailed();
  EXPECT_FALSE(policy.didWake(false));

  EXPECT_TRUE(policy.willSleep(true, false));
  EXPECT_FALSE(policy.didWake(true));  // the user turned it on during sleep
  EXPECT_FALSE(policy.owesRestore());
}

// Both keys must be present and hold real booleans. Key order is free and unknown keys are
// ignored.
TEST(BluetoothSleepPolicy, StrictJson) {
  EXPECT_EQ(BluetoothSleepPolicy(true, true).toJSON(),
            R"({"enabled":true,"turnedOffByKelvo":true})");
  EXPECT_EQ(BluetoothSleepPolicy::fromJSON(R"({"enabled": true, "turnedOffByKelvo": false})"),
            BluetoothSleepPolicy(true, false));
  EXPECT_EQ(
      BluetoothSleepPolicy::fromJSON(R"({"turnedOffByKelvo": true, "x": 1, "enabled": false})"),
      BluetoothSleepPolicy(false, true));
  // One bad field rejects the whole document; no default is filled in for it.
  for (const char* text : {R"({"enabled": true})", R"({"enabled": 1, "turnedOffByKelvo": false})",
                           R"({"enabled": true, "turnedOffByKelvo": "false"})",
                           R"({"enabled": true, "turnedOffByKelvo": null})", "[]", ""}) {
    EXPECT_EQ(BluetoothSleepPolicy::fromJSON(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace kelvo
