/*
 * Checks the timing of a focus session, the texts made from it, the reading of a typed duration,
 * and the gate that holds back blocked apps. Times are passed in as plain seconds, so nothing here
 * waits or reads a clock.
 */
#include "ScreenModes/FocusSession.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvo {
namespace {

// A length given to the constructor is held between 5 and 240 minutes.
TEST(FocusSession, ClampsAndMeasuresTime) {
  EXPECT_EQ(FocusSession(0, 3).minutes, 5);
  EXPECT_EQ(FocusSession(0, 500).minutes, 240);
  const Date t = 1'000'000;
  FocusSession s(t, 25);
  EXPECT_EQ(s.endsAt(), t + 1500);
  EXPECT_EQ(s.remaining(t + 1499), 1);
  // The session is already over with one second left, and not yet with two.
  EXPECT_TRUE(s.isOver(t + 1499));
  EXPECT_FALSE(s.isOver(t + 1498));
  EXPECT_EQ(s.remaining(t + 2000), 0);
  EXPECT_EQ(s.progress(t - 10), 0);
  EXPECT_EQ(s.progress(t + 750), 0.5);
  EXPECT_EQ(s.progress(t + 3000), 1);
  s.minutes = 0;  // set directly, unclamped
  // A length of zero counts as finished, so progress never divides by it.
  EXPECT_EQ(s.progress(t + 1), 1);
}

TEST(FocusSession, Texts) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double seconds;
    const char* text;
  };
  // Seconds are rounded up first, then minutes: 59.2 becomes 60 and reads as 1 min, 61 already
  // reads as 2 min.
  const Case remaining[] = {
      {59, "59 s left"},
      {59.2, "1 min left"},
      {61, "2 min left"},
      {45.2, "46 s left"},
      {-3, "0 s left"},
      {0, "0 s left"},
      // Counts no integer can hold read as 0 or as 2^53 seconds.
      {std::nan(""), "0 s left"},
      {-inf, "0 s left"},
      {inf, "150119987579017 min left"},
      {1e300, "150119987579017 min left"},
  };
  for (const auto& c : remaining) {
    EXPECT_EQ(FocusSession::remainingText(c.seconds), c.text) << c.seconds;
  }
  struct Minutes {
    int minutes;
    const char* text;
  };
  // Division truncates toward zero, so both parts of -90 carry the sign.
  const Minutes durations[] = {
      {90, "1 h 30 min"}, {120, "2 h"}, {25, "25 min"}, {45, "45 min"}, {-90, "-1 h -30 min"},
  };
  for (const auto& c : durations) {
    EXPECT_EQ(FocusSession::durationText(c.minutes), c.text) << c.minutes;
  }
}

// The result is held between 5 and 240, but a zero is refused and not raised to 5. Fractions are
// multiplied before rounding, so 1.5 hours gives 90.
TEST(FocusSession, ParseMinutes) {
  struct Case {
    const char* typed;
    std::optional<int> minutes;
  };
  const Case cases[] = {
      {"25", 25},
      {"1.5 hours", 90},
      {"2h", 120},
      {"45 min", 45},
      {"focus for 3 hrs", 180},
      {"Focus For 3 HRS", 180},
      {"300", 240},
      {"2 min", 5},
      {"0", std::nullopt},
      {"25x", std::nullopt},
      {"half an hour", std::nullopt},
      {"2.5", 5},
      {"100.5", 101},  // halves away from zero
      // A number followed by another unit of time gives none.
      {"90 seconds", std::nullopt},
      {"90 sec.", std::nullopt},
      {"90 secs", std::nullopt},
      {"90s", std::nullopt},
      {"2 days", std::nullopt},
      {"2 day", std::nullopt},
      {"1 week", std::nullopt},
      {"90 something", 90},
      {"90 seasons", 90},
      {"30 min then 2 days", 30},  // only what follows the first match counts
      {"99999999999999999999999999999999999999999999999999 min", 240},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FocusSession::parseMinutes(c.typed), c.minutes) << c.typed;
  }
  // 400 digits are beyond the range of a double, and still end at the upper limit. The tiny
  // fraction below is too small for one and counts as zero.
  std::string huge(400, '9');
  EXPECT_EQ(FocusSession::parseMinutes(huge), 240);
  EXPECT_EQ(FocusSession::parseMinutes("0." + std::string(400, '0') + "1"), std::nullopt);
}

// An allowance ends exactly at its last second: with a grace of 300, t + 299.9 passes and t + 300
// is intercepted. Apps in the spared set, apps not on the list and apps without an identifier pass
// too.
TEST(DistractionGate, InterceptsBlockedAppsUnlessAllowedOrSpared) {
  const Date t = 5000;
  DistractionGate gate({"com.example.chat", "com.example.video"});
  gate.allow("com.example.chat", t, DistractionGate::grace);
  EXPECT_FALSE(gate.shouldIntercept("com.example.chat", t + 299.9, {}));
  EXPECT_TRUE(gate.shouldIntercept("com.example.chat", t + 300, {}));
  EXPECT_TRUE(gate.shouldIntercept("com.example.video", t, {}));
  EXPECT_FALSE(gate.shouldIntercept("com.example.video", t, {"com.example.video"}));
  EXPECT_FALSE(gate.shouldIntercept("com.example.editor", t, {}));
  EXPECT_FALSE(gate.shouldIntercept(std::nullopt, t, {}));
  gate.allow("com.example.chat", t + 1000, 10);  // replaces the earlier allowance
  EXPECT_FALSE(gate.shouldIntercept("com.example.chat", t + 1005, {}));
}

}  // namespace
}  // namespace kelvo
