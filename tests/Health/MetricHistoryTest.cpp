/*
 * Checks a metric history that folds timed samples into fixed-width buckets and keeps a limited
 * number of them, along with the alert logic for such metrics. Samples enter through add(), and
 * the window queries and the JSON writer read the resulting points. A history read back from JSON
 * must accept further samples like one built in memory. Separate tests cover a condition that has
 * to hold for a while before it fires, and the default alert thresholds. Instants are passed in as
 * numbers of seconds, so no test waits or reads the clock.
 */
#include "Health/MetricHistory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using Point = MetricHistory::Point;

constexpr double kNaNMetricHistory = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfMetricHistory = std::numeric_limits<double>::infinity();
// 12:00:00 of some day, a whole number of minutes after 1970.
constexpr Date kNoon = 1'700'000'400;

// Records a failure if make() refuses the arguments, then falls back to an empty history of
// capacity 0, so the caller still gets an object and the test can go on.
MetricHistory history(double bucket, std::int64_t capacity) {
  auto made = MetricHistory::make(bucket, capacity);
  EXPECT_TRUE(made);
  return made.value_or(*MetricHistory::make(60, 0));
}

std::vector<Point> pointsOf(const MetricHistory& h) {
  return {h.points().begin(), h.points().end()};
}

TEST(MetricHistoryTest, SamplesFoldIntoBuckets) {
  struct Sample {
    double value;
    Date at;
  };
  struct Case {
    const char* name;
    std::int64_t capacity;
    std::vector<Sample> samples;
    std::vector<Point> expected;
  };
  // A point holds the bucket's start, the mean and the count. Samples at 5 and 50 seconds past
  // noon share the bucket that starts at noon: (10 + 20) / 2 = 15, count 2. Edges are multiples of
  // the width counted from 1970, so samples at 59 and 61 seconds fall into different buckets
  // although they are 2 seconds apart. A rejected sample must not open a bucket either, which is
  // why one infinity lies in the next minute.
  const std::vector<Case> cases = {
      {"one bucket is a running mean", 10, {{10, kNoon + 5}, {20, kNoon + 50}}, {{kNoon, 15, 2}}},
      {"the next minute opens a point",
       10,
       {{10, kNoon + 5}, {20, kNoon + 50}, {30, kNoon + 60}},
       {{kNoon, 15, 2}, {kNoon + 60, 30, 1}}},
      {"a late sample is dropped", 10, {{10, kNoon}, {99, kNoon - 1}}, {{kNoon, 10, 1}}},
      {"NaN into an empty history", 10, {{kNaNMetricHistory, kNoon}}, {}},
      {"infinities change nothing",
       10,
       {{10, kNoon},
        {kInfMetricHistory, kNoon + 1},
        {-kInfMetricHistory, kNoon + 61},
        {kNaNMetricHistory, kNoon + 2}},
       {{kNoon, 10, 1}}},
      {"an instant that is not finite is ignored",
       10,
       {{10, kNaNMetricHistory}, {10, kInfMetricHistory}, {10, -kInfMetricHistory}},
       {}},
      {"capacity 3 keeps the last three",
       3,
       {{1, kNoon}, {2, kNoon + 60}, {3, kNoon + 120}, {4, kNoon + 180}},
       {{kNoon + 60, 2, 1}, {kNoon + 120, 3, 1}, {kNoon + 180, 4, 1}}},
      {"capacity 0 keeps nothing", 0, {{1, kNoon}, {2, kNoon + 60}}, {}},
      {"edges follow the epoch, not the first sample",
       10,
       {{1, kNoon + 59}, {2, kNoon + 61}},
       {{kNoon, 1, 1}, {kNoon + 60, 2, 1}}},
      // The plain difference of these overflows; the mean of the two is still 0.
      {"far apart values stay finite",
       10,
       {{1.7e308, kNoon}, {-1.7e308, kNoon + 1}},
       {{kNoon, 0, 2}}},
  };
  for (const Case& c : cases) {
    MetricHistory h = history(60, c.capacity);
    for (const Sample& s : c.samples) h.add(s.value, s.at);
    EXPECT_EQ(pointsOf(h), c.expected) << c.name;
    // The latest value is the mean of the newest bucket, not the last sample given, and an empty
    // history has none.
    EXPECT_EQ(h.latest(),
              c.expected.empty() ? std::nullopt : std::optional(c.expected.back().value))
        << c.name;
  }
}

TEST(MetricHistoryTest, CreationRefusesWidthsAndCapacitiesThatCannotWork) {
  // The width divides every instant, so it has to be finite and above zero. A capacity may be zero
  // but not negative.
  EXPECT_FALSE(MetricHistory::make(0, 10));
  EXPECT_FALSE(MetricHistory::make(-60, 10));
  EXPECT_FALSE(MetricHistory::make(kNaNMetricHistory, 10));
  EXPECT_FALSE(MetricHistory::make(kInfMetricHistory, 10));
  EXPECT_FALSE(MetricHistory::make(60, -1));
  auto ok = MetricHistory::make(0.5, 0);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->bucket(), 0.5);
  EXPECT_EQ(ok->capacity(), 0);
  EXPECT_TRUE(ok->points().empty());
  // A bucket so narrow that the instant divided by it overflows gives no point, not an
  // infinite time that could never be written.
  MetricHistory tiny = history(5e-324, 10);
  tiny.add(1, kNoon);
  EXPECT_TRUE(tiny.points().empty());
}

TEST(MetricHistoryTest, WindowsCountBackFromNow) {
  // With half-second buckets, the samples at 0.5, 0.7 and 0.9 share one point of count 3. The
  // history then holds the means 10, 20 and 40, which at `now` are 60.5, 60 and 30.5 seconds old.
  MetricHistory h = history(0.5, 100);
  h.add(10, kNoon);
  h.add(20, kNoon + 0.5);
  h.add(20, kNoon + 0.7);
  h.add(20, kNoon + 0.9);
  h.add(40, kNoon + 30);
  const Date now = kNoon + 60.5;
  // Exactly 60 s old counts, 60.5 s does not.
  EXPECT_EQ(h.values(60, now), (std::vector<double>{20, 40}));
  EXPECT_EQ(h.points(60.5, now).size(), 3u);
  EXPECT_EQ(h.points(60, now).front(), (Point{kNoon + 0.5, 20, 3}));
  // A point after now has a negative age and counts.
  EXPECT_EQ(h.values(0, kNoon + 10), (std::vector<double>{40}));
  EXPECT_EQ(h.range(60.5, now), (MetricHistory::Range{10, 40}));
  // No point is as young as one second, so there is no range or average, rather than a zero.
  EXPECT_EQ(h.range(1, now), std::nullopt);
  EXPECT_EQ(h.average(1, now), std::nullopt);
  EXPECT_EQ(h.range(30.5, now), (MetricHistory::Range{40, 40}));
  // The three means add up to 70, and each counts once although the middle one stands for three
  // samples.
  EXPECT_EQ(h.average(60.5, now), 70.0 / 3);
  // Bucket means weigh the same whatever their counts: (10 + 20) / 2, not 17.5.
  MetricHistory two = history(60, 10);
  two.add(10, kNoon);
  for (Date at : {kNoon + 60, kNoon + 61, kNoon + 62}) two.add(20, at);
  EXPECT_EQ(two.average(3600, kNoon + 120), 15);
}

TEST(MetricHistoryJsonTest, WritesColumnsWithValuesToHundredths) {
  MetricHistory h = history(60, 10);
  // 0.125 and its negative are exact in binary, so these are true halves at the third decimal, and
  // they round away from zero. The samples 7 and 8 share a minute and are written as their mean
  // 7.5 with count 2.
  h.add(0.125, kNoon);
  h.add(-0.125, kNoon + 60);
  h.add(7, kNoon + 120);
  h.add(8, kNoon + 121);
  EXPECT_EQ(toJSON(h), R"({"bucket":60,"capacity":10,"t":[1700000400,1700000460,1700000520],)"
                       R"("v":[0.13,-0.13,7.5],"n":[1,1,2]})");
  EXPECT_EQ(toJSON(history(0.25, 0)), R"({"bucket":0.25,"capacity":0,"t":[],"v":[],"n":[]})");
  // Too large to scale by a hundred: written as it stands instead of failing.
  MetricHistory huge = history(60, 10);
  huge.add(1.7e308, kNoon);
  auto back = metricHistoryFromJSON(toJSON(huge));
  ASSERT_TRUE(back) << back.error->message;
  EXPECT_EQ(back.value->latest(), 1.7e308);
}

TEST(MetricHistoryJsonTest, Reading) {
  using Kind = HealthJsonError::Kind;
  struct Case {
    const char* json;
    std::optional<std::vector<Point>> points;  // nothing: reading fails
    Kind kind = Kind::dataCorrupted;
    // Compared in every failing row, so a row that leaves it out expects an error with an empty
    // key.
    const char* key = "";
    // Null means that the text of the message is not compared.
    const char* message = nullptr;
  };
  // Reading does not round: 1.234 comes back whole, although writing keeps hundredths. Times are
  // taken as they stand, even out of order or off the bucket edges, as with 9 and 2. When there
  // are more points than the capacity, the last ones stay. Columns of unequal length are reported
  // under "t", whichever of them is short.
  const std::vector<Case> cases = {
      {R"({"bucket":60,"capacity":5,"t":[0,60],"v":[1.234,2],"n":[3,1]})",
       std::vector<Point>{{0, 1.234, 3}, {60, 2, 1}}},
      {R"({"bucket":60,"capacity":3,"t":[1,2,3,4,5],"v":[1,2,3,4,5],"n":[1,1,1,1,1]})",
       std::vector<Point>{{3, 3, 1}, {4, 4, 1}, {5, 5, 1}}},
      {R"({"bucket":60,"capacity":3,"t":[9,2],"v":[1,2],"n":[1,1]})",
       std::vector<Point>{{9, 1, 1}, {2, 2, 1}}},
      {R"({"bucket":60,"capacity":0,"t":[9],"v":[1],"n":[1]})", std::vector<Point>{}},
      {R"({"bucket":60,"capacity":3,"t":[1,2],"v":[1],"n":[1,1]})", std::nullopt,
       Kind::dataCorrupted, "t", "length mismatch"},
      {R"({"bucket":60,"capacity":3,"t":[1],"v":[1],"n":[]})", std::nullopt, Kind::dataCorrupted,
       "t", "length mismatch"},
      {R"({"bucket":60,"capacity":3,"t":[],"v":[]})", std::nullopt, Kind::keyNotFound},
      {R"({"bucket":"60","capacity":3,"t":[],"v":[],"n":[]})", std::nullopt, Kind::typeMismatch},
      {R"({"bucket":60,"capacity":3.5,"t":[],"v":[],"n":[]})", std::nullopt},
      {R"({"bucket":60,"capacity":3,"t":[],"v":[],"n":{}})", std::nullopt, Kind::typeMismatch},
      // Widths and capacities that would divide by zero or index badly, and counts below 1
      // that would divide by zero on the next sample.
      {R"({"bucket":0,"capacity":3,"t":[],"v":[],"n":[]})", std::nullopt},
      {R"({"bucket":-1,"capacity":3,"t":[],"v":[],"n":[]})", std::nullopt},
      {R"({"bucket":60,"capacity":-1,"t":[],"v":[],"n":[]})", std::nullopt},
      {R"({"bucket":60,"capacity":3,"t":[0],"v":[1],"n":[0]})", std::nullopt},
      {R"([])", std::nullopt, Kind::typeMismatch},
  };
  for (const Case& c : cases) {
    auto read = metricHistoryFromJSON(c.json);
    if (c.points) {
      ASSERT_TRUE(read) << c.json << ": " << read.error->message;
      EXPECT_EQ(pointsOf(*read.value), *c.points) << c.json;
      continue;
    }
    ASSERT_FALSE(read) << c.json;
    EXPECT_EQ(read.error->kind, c.kind) << c.json << ": " << read.error->message;
    EXPECT_EQ(read.error->key, c.key) << c.json;
    if (c.message) {
      EXPECT_EQ(read.error->message, c.message) << c.json;
    }
  }
}

TEST(MetricHistoryJsonTest, ReadHistoryKeepsFolding) {
  auto read = metricHistoryFromJSON(R"({"bucket":60,"capacity":2,"t":[0,60],"v":[1,2],"n":[1,1]})");
  ASSERT_TRUE(read);
  MetricHistory h = *read.value;
  // Second 61 falls into the bucket read as 60, so its mean becomes (2 + 4) / 2 = 3 with count 2.
  // The sample at 120 opens a third point, and capacity 2 drops the oldest.
  h.add(4, 61);
  h.add(5, 120);
  EXPECT_EQ(pointsOf(h), (std::vector<Point>{{60, 3, 2}, {120, 5, 1}}));
  auto again = metricHistoryFromJSON(toJSON(h));
  ASSERT_TRUE(again);
  // Equality holds after the round trip because the means 3 and 5 lose nothing when written to
  // hundredths.
  EXPECT_EQ(*again.value, h);
}

TEST(SustainedConditionTest, FiresOncePerRunAndCoolsDown) {
  // The condition has to hold for 300 seconds, and 3600 seconds must pass between firings.
  SustainedCondition condition(300, 3600);
  struct Step {
    bool holds;
    Date at;
    bool fires;
  };
  // The first run fires at 300. The run from 1000 has held long enough at 1300 but waits for the
  // cool-down: 3899 is 3599 seconds after the last firing, 3900 is 3600. At 9000 the cool-down is
  // over again, yet the same run does not fire twice.
  const std::vector<Step> steps = {
      {true, 0, false},    {true, 299, false},  {true, 300, true},    {true, 400, false},
      {false, 500, false}, {true, 1000, false}, {true, 1300, false},  {true, 3899, false},
      {true, 3900, true},  {true, 9000, false}, {false, 9001, false}, {true, 9002, false},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(condition.update(step.holds, step.at), step.fires) << step.at;
    // The start of a run is set by its first true update and cleared by a false one.
    if (step.at == 1000) {
      EXPECT_EQ(condition.since, 1000);
    }
    if (step.at == 500) {
      EXPECT_EQ(condition.since, std::nullopt);
    }
  }
  EXPECT_EQ(condition.lastFired, 3900);

  // With no delays the first true update fires at once, but a false one is still needed before the
  // next firing.
  SustainedCondition immediate(0, 0);
  EXPECT_TRUE(immediate.update(true, 5));
  EXPECT_FALSE(immediate.update(true, 6));
  EXPECT_FALSE(immediate.update(false, 7));
  EXPECT_TRUE(immediate.update(true, 8));
}

TEST(HealthAlertRulesTest, Boundaries) {
  // The processor and battery limits include their own value, while the disk limit excludes it:
  // 10,000,000,000 free bytes are enough. Either flag silences the battery alert. A disk alert
  // also needs a second argument above zero, so 0 of 0 raises nothing.
  const HealthAlertRules rules;
  EXPECT_TRUE(rules.cpuHot(85));
  EXPECT_FALSE(rules.cpuHot(84.9));
  EXPECT_FALSE(rules.cpuHot(kNaNMetricHistory));
  EXPECT_TRUE(rules.batteryLow(15, false, false));
  EXPECT_FALSE(rules.batteryLow(16, false, false));
  EXPECT_FALSE(rules.batteryLow(15, true, false));
  EXPECT_FALSE(rules.batteryLow(15, false, true));
  EXPECT_TRUE(rules.diskLow(9'999'999'999, 1));
  EXPECT_FALSE(rules.diskLow(10'000'000'000, 1));
  EXPECT_FALSE(rules.diskLow(0, 0));
  EXPECT_FALSE(rules.diskLow(0, -1));
  EXPECT_TRUE(rules.memoryTight(4));
  EXPECT_FALSE(rules.memoryTight(2));
  EXPECT_EQ(rules.cpuMinutes, 5);
}

}  // namespace
}  // namespace kelvo
