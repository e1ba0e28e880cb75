/*
 * Pins the picture-in-picture rules at their boundaries: how fast to capture, whether to capture
 * at all, which windows may float, and what is shown when a picture ends. The cadence tests pass
 * times as plain numbers, so no clock is involved. One cadence value carries its rate and last
 * change from call to call, which makes the order of calls matter. The other tests are tables of
 * independent cases.
 */
#include "PictureInPicture/PiPPolicies.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace kelvo {
namespace {

TEST(PiPCadence, RatesAreAtLeastOneAndIdleAtMostActive) {
  // The arguments are active rate, idle rate, seconds until idle and start time. Rates of 0 are
  // raised to 1.
  PiPCadence slow = PiPCadence::make(0, 0, 2, 0);
  EXPECT_EQ(slow.activeFPS, 1);
  EXPECT_EQ(slow.idleFPS, 1);
  EXPECT_EQ(slow.currentFPS, 1);

  PiPCadence never = PiPCadence::make(30, 60, 2, 0);
  EXPECT_EQ(never.idleFPS, 30);
  // Idle 60 was cut to the active 30, so going still for 100 s leaves the rate as it is and there
  // is nothing new to return.
  EXPECT_EQ(never.frame(false, 100), std::nullopt);
  EXPECT_EQ(never.currentFPS, 30);
}

TEST(PiPCadence, SlowsWhenStillAndSpeedsUpOnChange) {
  // Active 30, idle 5, idle after 2 s: each step with the rate it returns.
  PiPCadence cadence = PiPCadence::make(30, 5, 2, 10);
  struct Step {
    bool changed;
    double time;
    std::optional<std::int64_t> expected;
  } steps[] = {
      {true, 10.5, std::nullopt},
      {true, 11.0, std::nullopt},
      {false, 12.9, std::nullopt},  // 1.9 s after the last change
      {false, 13.0, 5},             // exactly 2 s
      {false, 13.5, std::nullopt},  // already idle
      {true, 14.0, 30},
      {true, 14.1, std::nullopt},
  };
  int index = 0;
  // The steps share one cadence, so each result rests on the steps before it: 14.0 returns 30 only
  // because 13.0 had dropped the rate to 5.
  for (const auto& s : steps) {
    EXPECT_EQ(cadence.frame(s.changed, s.time), s.expected) << "step " << index;
    ++index;
  }
  EXPECT_EQ(cadence.lastChange, 14.1);
  // tick applies the idle delay without a frame: 1.9 s after the change at 14.1 is too early, 2 s
  // is enough.
  EXPECT_EQ(cadence.tick(16.0), std::nullopt);
  EXPECT_EQ(cadence.tick(16.1), 5);
}

TEST(PiPCadence, IntervalReadsRatesBelowOneAsOne) {
  EXPECT_EQ(PiPCadence::interval(0), 1.0);
  EXPECT_EQ(PiPCadence::interval(-4), 1.0);
  EXPECT_EQ(PiPCadence::interval(60), 1.0 / 60);
}

TEST(PiPRunPolicy, CapturesOnlyWhenEverythingAllows) {
  PiPRunPolicy defaults;
  EXPECT_TRUE(defaults.shouldCapture());
  // Each case moves one flag away from the capturing state {true, false, false, true}, so a
  // failure points at a single condition.
  struct Case {
    PiPRunPolicy policy;
    const char* what;
  } cases[] = {
      {{false, false, false, true}, "window hidden"},
      {{true, true, false, true}, "occluded"},
      {{true, false, true, true}, "screens asleep"},
      {{true, false, false, false}, "session inactive"},
  };
  for (const auto& c : cases) EXPECT_FALSE(c.policy.shouldCapture()) << c.what;
}

TEST(PiPEligibility, CanFloat) {
  const std::set<std::string> excluded = {"com.example.secret"};
  struct Case {
    std::optional<std::string> bundleID;
    bool minimized;
    bool hidden;
    bool expected;
  } cases[] = {
      {"com.example.viewer", false, false, true},
      {"com.example.viewer", true, false, false},
      {"com.example.viewer", false, true, false},
      // A password manager never floats, even when visible; the comparison is exact.
      {"com.bitwarden.desktop", false, false, false},
      {"com.apple.loginwindow", false, false, false},
      {"com.Bitwarden.desktop", false, false, true},
      {"com.example.secret", false, false, false},
      {std::nullopt, false, false, true},
      {std::nullopt, true, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PiPEligibility::canFloat(c.bundleID, c.minimized, c.hidden, excluded), c.expected)
        << c.bundleID.value_or("-") << " " << c.minimized << c.hidden;
  }
}

TEST(PiPEligibility, RegionsHideTheExcludedApps) {
  std::set<std::string> hidden = PiPEligibility::hiddenFromRegions({"com.example.secret"});
  // Eleven built-in entries plus the one passed in; a new built-in entry changes both counts in
  // this test.
  EXPECT_EQ(hidden.size(), 12u);
  EXPECT_TRUE(hidden.contains("com.example.secret"));
  EXPECT_TRUE(hidden.contains("com.1password.1password"));
  EXPECT_EQ(PiPEligibility::hiddenFromRegions({}).size(), 11u);
}

TEST(PiPEnding, NotesAndSymbols) {
  struct Case {
    PiPEnding ending;
    const char* note;
    const char* symbol;
  } cases[] = {
      {PiPWindowClosed{"Preview"}, "Preview closed the window", "xmark.rectangle"},
      {PiPAppQuit{"Preview"}, "Preview quit", "xmark.app"},
      {PiPPermissionRevoked{}, "Screen Recording was turned off", "lock.shield"},
      {PiPFailed{}, "The picture stopped", "exclamationmark.triangle"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(note(c.ending), c.note);
    EXPECT_EQ(symbol(c.ending), c.symbol);
  }
  // The same app name is not enough for equality; the kind of ending counts too.
  EXPECT_NE(PiPEnding(PiPAppQuit{"Preview"}), PiPEnding(PiPWindowClosed{"Preview"}));
}

}  // namespace
}  // namespace kelvo
