/*
 * Fixes which readings of a Mac raise a health alert, and the exact words of each finding.
 * Baseline gives percentiles and means, a BaselineRule turns a history into a threshold, and
 * AlertEngine::findings holds AlertInputs against AlertRules for the kinds asked for. DrainRate
 * turns battery points into the percent per hour that the drain alert deals in. A default-built
 * AlertInputs raises nothing, so each test sets just the readings it is about.
 */
#include "Health/AlertEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kelvo {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Built from the full list of kinds, so a kind added there is asked for by these tests too.
const std::set<HealthAlertKind> kAll(allHealthAlertKinds.begin(), allHealthAlertKinds.end());

std::vector<double> repeated(std::size_t count, double value) {
  return std::vector<double>(count, value);
}

// `count` values of `typical` with `outliers` of 99 among them, in no order.
std::vector<double> historyOf(std::size_t count, double typical, std::size_t outliers) {
  // The outliers are part of `count`, not added to it, and must not exceed it, or the unsigned
  // subtraction wraps.
  std::vector<double> values = repeated(count - outliers, typical);
  // Position i * 7 must lie within the vector as it has grown so far: with 360 values and 19
  // outliers the last one goes in at index 126 of 359.
  for (std::size_t i = 0; i < outliers; ++i) values.insert(values.begin() + i * 7, 99);
  return values;
}

// The expected values match the index (n - 1) * p, rounded, among the sorted finite values. Four
// values at 0.5 give 1.5, rounded to 2, which is the value 3; twenty at 0.95 give 18.05, rounded
// to 18, which is 19. A fraction beyond 0 or 1 takes the smallest or largest value, and NaN and
// both infinities are dropped before counting.
TEST(BaselineTest, Percentiles) {
  struct Case {
    std::vector<double> values;
    double p;
    std::optional<double> expected;
  };
  std::vector<double> ten, twenty;
  for (int i = 10; i >= 1; --i) ten.push_back(i);
  for (int i = 1; i <= 20; ++i) twenty.push_back(i);
  const std::vector<Case> cases = {
      {{4, kNaN, 1, 3, 2}, 0.5, 3},
      {{}, 0.5, std::nullopt},
      {{kNaN, kNaN}, 0.5, std::nullopt},
      {{4, kNaN, 1, 3, 2}, 1.5, 4},
      {{4, kNaN, 1, 3, 2}, -1, 1},
      {{kInf, -kInf, 5, kNaN}, 0, 5},
      {ten, 0.95, 10},
      {twenty, 0.95, 19},
      // A NaN fraction has no place to clamp to.
      {{4, 1, 3, 2}, kNaN, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Baseline::percentile(c.values, c.p), c.expected) << c.values.size() << " " << c.p;
  }
  EXPECT_EQ(Baseline::mean({}), std::nullopt);
  EXPECT_EQ(Baseline::mean({1, 2}), 1.5);
  // Unlike percentile, mean does not drop NaN, so whoever uses a mean has to expect NaN from it.
  EXPECT_TRUE(std::isnan(*Baseline::mean({1, kNaN})));
}

TEST(BaselineRuleTest, ThresholdsFollowTheHistoryOnceItCounts) {
  const AlertRules rules;
  struct Case {
    const char* name;
    std::vector<double> history;
    double threshold;
    std::optional<double> usual;
  };
  // With enough values the threshold is the larger of 60 and the 95th percentile plus 15; with too
  // few, or none finite, it is a fixed 85. A typical 30 gives 45 and so falls back to 60, while a
  // typical 50 gives 65. The usual level is the median, which is why it stays at 50 even when 19
  // outliers lift the threshold to 114.
  const std::vector<Case> cases = {
      {"359 values are too few", repeated(359, 99), 85, std::nullopt},
      // Of 360 values the 95th percentile is the 342nd smallest: 18 outliers stay above it.
      {"the floor", historyOf(360, 30, 18), 60, 30},
      {"percentile plus margin", historyOf(360, 50, 18), 65, 50},
      {"19 outliers reach the percentile", historyOf(360, 50, 19), 99 + 15, 50},
      {"no finite value", repeated(360, kNaN), 85, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rules.cpu.threshold(c.history), c.threshold) << c.name;
    EXPECT_EQ(rules.cpu.usual(c.history), c.usual) << c.name;
  }
  // A reading equal to the threshold already counts as unusual.
  EXPECT_TRUE(rules.cpu.isUnusual(65, historyOf(360, 50, 18)));
  EXPECT_FALSE(rules.cpu.isUnusual(64.9, historyOf(360, 50, 18)));
  // NaN compares false with every threshold, so a missing reading cannot raise an alert.
  EXPECT_FALSE(rules.cpu.isUnusual(kNaN, {}));
  // The drain rule needs just 60 values: 59 leave the fixed 25 in force, and the 60th switches to
  // the percentile plus 5, here 40 + 5.
  EXPECT_EQ(rules.drain.threshold(repeated(59, 40)), 25);
  EXPECT_EQ(rules.drain.threshold(repeated(60, 40)), 45);
  EXPECT_EQ(rules.temperature, (BaselineRule{75, 8, 95, 360}));
}

// With a baseline for the hour, the threshold is the mean plus the larger of 15 and three
// deviations, but at least 60. Mean 50 with deviation 3 gives 50 + 15, as 9 is less than 15; with
// deviation 10 it gives 50 + 30. Each pair of cases sits on the threshold and just below it, and
// the threshold itself fires.
TEST(AlertEngineTest, ProcessorAgainstTheHourBaseline) {
  const AlertRules rules;
  struct Case {
    double mean;
    double deviation;
    double reading;
    bool fires;
  };
  const std::vector<Case> cases = {
      {20, 10, 60, true}, {20, 10, 59.9, false},  // max(60, 20 + 30)
      {50, 3, 65, true},  {50, 3, 64.9, false},   // max(60, 50 + 15)
      {50, 10, 80, true}, {50, 10, 79.9, false},  // three deviations beat the margin
  };
  for (const Case& c : cases) {
    AlertInputs inputs;
    inputs.cpu = c.reading;
    inputs.cpuHistory = repeated(360, 1);  // not used while a baseline is there
    inputs.cpuHourBaseline = ContextBaseline{c.mean, c.deviation, 40};
    EXPECT_EQ(AlertEngine::findings(inputs, rules, kAll).size(), c.fires ? 1u : 0u)
        << c.mean << " " << c.deviation << " " << c.reading;
  }

  AlertInputs inputs;
  // Both numbers are rounded for the text: 91.6 becomes 92 and the mean of 22.4 becomes 22.
  inputs.cpu = 91.6;
  inputs.cpuHourBaseline = ContextBaseline{22.4, 5, 40};
  auto found = AlertEngine::findings(inputs, rules, kAll);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].detail, "CPU is at 92%. Around this time you're usually at about 22%.");
  // Without a baseline and with an empty history the fixed 85 decides, and there is no usual level
  // to quote.
  inputs.cpuHourBaseline.reset();
  EXPECT_EQ(AlertEngine::findings(inputs, rules, kAll).at(0).detail, "CPU is at 92%.");
  // The quoted usual level is the median of 40, untouched by the 18 outliers.
  inputs.cpuHistory = historyOf(360, 40, 18);
  EXPECT_EQ(AlertEngine::findings(inputs, rules, kAll).at(0).detail,
            "CPU is at 92%. Your usual is about 40%.");

  // A baseline of no samples has a NaN mean: it knows nothing, so the history decides and no
  // usual level of "0%" is quoted.
  inputs.cpuHourBaseline = ContextBaseline{kNaN, kNaN, 0};
  // 61 lies above the lowest threshold of 60 but below the fixed 85, so silence here shows that
  // neither the NaN baseline nor the empty history set the threshold.
  inputs.cpu = 61;
  inputs.cpuHistory = {};
  EXPECT_TRUE(AlertEngine::findings(inputs, rules, kAll).empty());
  inputs.cpu = 85;
  EXPECT_EQ(AlertEngine::findings(inputs, rules, kAll).at(0).detail, "CPU is at 85%.");
}

// Every word of all six findings, in their order, with quittable culprits and without.
TEST(AlertEngineTest, AllSixFindingsInOrder) {
  AlertInputs inputs;
  inputs.cpu = 95;
  // One culprit can serve two findings: topCPU explains both the processor and the temperature
  // alert, and topEnergy both battery alerts.
  inputs.topCPU = Culprit{"Compiler", 812, "/Applications/Compiler.app", 93.4, true};
  inputs.memoryPressure = 4;
  // Memory is written in units of 1024, so 2^31 bytes read as 2 GB, while the disk sizes below use
  // units of 1000: 5'000'000'000 bytes are 5 GB.
  inputs.topMemory = Culprit{"Browser", 77, std::nullopt, 2'147'483'648.9, true};
  inputs.diskFree = 5'000'000'000;
  inputs.diskTotal = 100'000'000'000;
  inputs.biggestCleanable = CleanableGroup{"Developer caches", 3'200'000'000};
  inputs.batteryPercent = 10;
  // Both battery findings depend on this; on mains neither appears.
  inputs.onPower = false;
  inputs.drainNow = 30;
  inputs.topEnergy = Culprit{"Video", 99, std::nullopt, 12.34, true};
  inputs.temperature = 99.4;
  // The order of this list is part of the contract, and later checks in this test refer to
  // findings by their position in it.
  const std::vector<HealthFinding> expected = {
      {HealthAlertKind::cpu, "Compiler is keeping your Mac busy", "CPU is at 95%.",
       "Compiler is using 93% CPU.",
       HealthFix{HealthFix::Quit{"Compiler", 812, "/Applications/Compiler.app"}}},
      {HealthAlertKind::memory, "Memory is running out",
       "macOS reports critical memory pressure, so apps will slow down.", "Browser is using 2 GB.",
       HealthFix{HealthFix::Quit{"Browser", 77, std::nullopt}}},
      {HealthAlertKind::disk, "Only 5 GB of disk space left", "Updates and apps need room to work.",
       "Developer caches can free 3.2 GB.",
       HealthFix{HealthFix::FreeSpace{"Developer caches", 3'200'000'000}}},
      {HealthAlertKind::battery, "Battery at 10%", "Plug in soon.",
       "Video uses the most energy right now.",
       HealthFix{HealthFix::Quit{"Video", 99, std::nullopt}}},
      {HealthAlertKind::drain, "Battery is draining faster than usual",
       "About 30% an hour right now.", "Video uses the most energy (12.3 W).",
       HealthFix{HealthFix::Quit{"Video", 99, std::nullopt}}},
      {HealthAlertKind::temperature, "Your Mac is running hotter than usual",
       "The chip is at 99\u00b0C.", "Compiler is the busiest app (93% CPU).",
       HealthFix{HealthFix::Quit{"Compiler", 812, "/Applications/Compiler.app"}}},
  };
  EXPECT_EQ(AlertEngine::findings(inputs, AlertRules(), kAll), expected);
  EXPECT_TRUE(AlertEngine::findings(inputs, AlertRules(), {}).empty());
  // The kinds are asked for with temperature first, yet memory comes first in the result: the
  // engine's order holds, not the caller's.
  EXPECT_EQ(AlertEngine::findings(inputs, AlertRules(),
                                  {HealthAlertKind::temperature, HealthAlertKind::memory}),
            (std::vector<HealthFinding>{expected[1], expected[5]}));

  // Culprits that may not be quit are still named; without culprits there is no cause.
  inputs.topCPU->quittable = false;
  inputs.topMemory->quittable = false;
  inputs.topEnergy->quittable = false;
  // Watts keep one decimal even for a whole number, so 7 is written as 7.0.
  inputs.topEnergy->value = 7;
  auto named = AlertEngine::findings(inputs, AlertRules(), kAll);
  ASSERT_EQ(named.size(), 6u);
  EXPECT_EQ(named[0].title, "Compiler is keeping your Mac busy");
  EXPECT_EQ(named[4].cause, "Video uses the most energy (7.0 W).");
  // What each finding offers when its culprit may not be quit, by position. The disk entry is the
  // same as before because it rests on the cleanable group and not on an app.
  const std::vector<HealthFix> fallbacks = {
      HealthFix::openProcesses(),
      HealthFix::openProcesses(),
      HealthFix{HealthFix::FreeSpace{"Developer caches", 3'200'000'000}},
      HealthFix::openBatterySettings(),
      HealthFix::openProcesses(),
      HealthFix::openProcesses(),
  };
  for (std::size_t i = 0; i < named.size(); ++i) EXPECT_EQ(named[i].fix, fallbacks[i]) << i;

  inputs.topCPU.reset();
  inputs.topMemory.reset();
  inputs.topEnergy.reset();
  inputs.biggestCleanable.reset();
  auto bare = AlertEngine::findings(inputs, AlertRules(), kAll);
  ASSERT_EQ(bare.size(), 6u);
  EXPECT_EQ(bare[0].title, "Your Mac is busier than usual");
  // With nothing known to clean, the disk finding still offers to free space, but without a name
  // and with 0 bytes.
  EXPECT_EQ(bare[2].fix, (HealthFix{HealthFix::FreeSpace{std::nullopt, 0}}));
  for (std::size_t i = 0; i < bare.size(); ++i) {
    EXPECT_EQ(bare[i].cause, std::nullopt) << i;
    // The disk fix was compared above; it has lost its group and no longer equals its entry in
    // fallbacks.
    if (i != 2) {
      EXPECT_EQ(bare[i].fix, fallbacks[i]) << i;
    }
  }
}

// Limits that do not depend on a history. Free space is low when it is strictly below the larger
// of 10 GB and a twentieth of the disk: 50 GB for a disk of 1 TB, but 10 GB for one of 100 GB,
// whose twentieth is just 5 GB. The battery limit of 15 is inclusive and applies off mains alone.
// A total of 0 means the size is unknown, so 0 bytes free is not reported as a full disk.
TEST(AlertEngineTest, FixedLimits) {
  struct Case {
    const char* name;
    std::int64_t pressure;
    std::int64_t free;
    std::int64_t total;
    std::optional<std::int64_t> battery;
    bool onPower;
    std::vector<HealthAlertKind> kinds;
  };
  using K = HealthAlertKind;
  const std::vector<Case> cases = {
      {"pressure 4 is critical", 4, 0, 0, std::nullopt, true, {K::memory}},
      {"pressure 2 is not", 2, 0, 0, std::nullopt, true, {}},
      {"a fraction of a large disk",
       1,
       49'999'999'999,
       1'000'000'000'000,
       std::nullopt,
       true,
       {K::disk}},
      {"at the fraction", 1, 50'000'000'000, 1'000'000'000'000, std::nullopt, true, {}},
      {"the bytes on a small disk",
       1,
       9'999'999'999,
       100'000'000'000,
       std::nullopt,
       true,
       {K::disk}},
      {"at the bytes", 1, 10'000'000'000, 100'000'000'000, std::nullopt, true, {}},
      {"no disk size", 1, 0, 0, std::nullopt, true, {}},
      {"battery at 15", 1, 0, 0, 15, false, {K::battery}},
      {"battery at 16", 1, 0, 0, 16, false, {}},
      {"battery on mains", 1, 0, 0, 5, true, {}},
  };
  for (const Case& c : cases) {
    AlertInputs inputs;
    inputs.memoryPressure = c.pressure;
    inputs.diskFree = c.free;
    inputs.diskTotal = c.total;
    inputs.batteryPercent = c.battery;
    inputs.onPower = c.onPower;
    std::vector<HealthAlertKind> kinds;
    for (const HealthFinding& f : AlertEngine::findings(inputs, AlertRules(), kAll)) {
      kinds.push_back(f.kind);
    }
    // Comparing the whole list also catches a finding of another kind that should not be there.
    EXPECT_EQ(kinds, c.kinds) << c.name;
  }
}

TEST(AlertEngineTest, DrainAndTemperatureAgainstTheirHistories) {
  AlertInputs inputs;
  inputs.onPower = false;
  inputs.drainNow = 25;
  // If these 59 values counted, the threshold would be 45 and the text would quote a usual 40; the
  // finding at 25 without that sentence shows they do not.
  inputs.drainHistory = repeated(59, 40);
  EXPECT_EQ(AlertEngine::findings(inputs, AlertRules(), kAll).at(0).detail,
            "About 25% an hour right now.");
  inputs.drainNow = 24.9;
  EXPECT_TRUE(AlertEngine::findings(inputs, AlertRules(), kAll).empty());
  // 20 is below the fixed 25, so this finding can come just from the history, which is now long
  // enough at 60 values.
  inputs.drainNow = 20;
  inputs.drainHistory = repeated(60, 10);
  EXPECT_EQ(AlertEngine::findings(inputs, AlertRules(), kAll).at(0).detail,
            "About 20% an hour right now. You normally use about 10%/h.");
  // A low battery is reported next to the drain, not in place of it.
  inputs.batteryPercent = 3;
  EXPECT_EQ(AlertEngine::findings(inputs, AlertRules(), kAll).size(), 2u);
  // Mains power silences both battery findings although the readings have not changed.
  inputs.onPower = true;
  EXPECT_TRUE(AlertEngine::findings(inputs, AlertRules(), kAll).empty());

  AlertInputs hot;
  hot.temperature = 80;
  hot.temperatureHistory = repeated(360, 50);
  EXPECT_EQ(AlertEngine::findings(hot, AlertRules(), kAll).at(0).detail,
            "The chip is at 80\u00b0C. It usually sits around 50\u00b0C.");
  // A steady history of 50 does not pull the threshold down with it: the rule's 75 stays the least
  // that counts.
  hot.temperature = 74.9;
  EXPECT_TRUE(AlertEngine::findings(hot, AlertRules(), kAll).empty());
  hot.temperature = kNaN;
  hot.temperatureHistory = {};
  EXPECT_TRUE(AlertEngine::findings(hot, AlertRules(), kAll).empty());
}

// Readings beyond any sensible range still give words, at the bounds of a 64-bit integer,
// never undefined behaviour; a disk fraction outside 0…1 or NaN gives a limit, not a crash.
TEST(AlertEngineTest, ReadingsOutOfRangeAreWrittenAtTheBounds) {
  // Converting a double that does not fit into a 64-bit integer is undefined in C++, so the value
  // has to be brought into range before it is rounded for the text. Battery and disk stay out of
  // the result because neither a charge nor a disk size is set.
  AlertInputs inputs;
  inputs.cpu = kInf;
  inputs.topCPU = Culprit{"Spinner", 1, std::nullopt, -kInf, false};
  // Pressure above 4 counts as critical too.
  inputs.memoryPressure = 9;
  // Held at the largest 64-bit integer, just under 2^63, this is 8 EB in units of 1024.
  inputs.topMemory = Culprit{"Hog", 2, std::nullopt, 1e300, false};
  inputs.onPower = false;
  inputs.drainNow = kInf;
  inputs.topEnergy = Culprit{"Heater", 3, std::nullopt, kInf, false};
  inputs.temperature = 1e30;
  auto found = AlertEngine::findings(inputs, AlertRules(), kAll);
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].detail, "CPU is at 9223372036854775807%.");
  EXPECT_EQ(found[0].cause, "Spinner is using -9223372036854775808% CPU.");
  EXPECT_EQ(found[1].cause, "Hog is using 8 EB.");
  EXPECT_EQ(found[2].detail, "About 9223372036854775807% an hour right now.");
  // Watts are printed as a floating-point number with no integer in between, so infinity shows as
  // inf.
  EXPECT_EQ(found[2].cause, "Heater uses the most energy (inf W).");
  EXPECT_EQ(found[3].detail, "The chip is at 9223372036854775807\u00b0C.");

  struct Case {
    double fraction;
    std::int64_t free;
    bool low;
  };
  // A fraction above 1 is used as it is: 2 on this disk of 1 TB sets the limit at 2 TB, and
  // infinity reports even an empty disk as low. A negative or NaN fraction leaves the 10 GB limit
  // in force.
  const std::vector<Case> cases = {
      {2, 1'999'999'999'999, true}, {2, 2'000'000'000'000, false},  // more than the disk
      {-1, 9'999'999'999, true},    {-1, 10'000'000'000, false},    // the bytes rule
      {kNaN, 9'999'999'999, true},  {kNaN, 10'000'000'000, false}, {kInf, 1'000'000'000'000, true},
  };
  for (const Case& c : cases) {
    AlertRules rules;
    rules.lowDiskFraction = c.fraction;
    AlertInputs disk;
    disk.diskTotal = 1'000'000'000'000;
    disk.diskFree = c.free;
    EXPECT_EQ(AlertEngine::findings(disk, rules, kAll).size(), c.low ? 1u : 0u)
        << c.fraction << " " << c.free;
  }
}

TEST(DrainRateTest, PairsAndWindows) {
  using Point = MetricHistory::Point;
  const Date ten = 1'700'002'800;  // a whole hour
  // One percent in 300 seconds is 12 an hour. At 360 seconds the points are too far apart to make
  // a pair, as the next check shows.
  EXPECT_EQ(DrainRate::perHour({{ten, 80, 1}, {ten + 300, 79, 1}}), (std::vector<double>{12}));
  EXPECT_EQ(DrainRate::perHour({{ten, 80, 1}, {ten + 360, 79, 1}}), (std::vector<double>{}));
  // A rising or level charge gives no rate, not a zero one that would lower the history.
  EXPECT_EQ(DrainRate::perHour({{ten, 80, 1}, {ten + 60, 81, 1}, {ten + 120, 81, 1}}),
            (std::vector<double>{}));
  // Points at the same time or running backwards are skipped, which also keeps a zero interval out
  // of the division.
  EXPECT_EQ(DrainRate::perHour({{ten, 80, 1}, {ten, 79, 1}, {ten - 60, 78, 1}}),
            (std::vector<double>{}));
  // Each neighbouring pair gives its own rate: 1 percent in a minute is 60 an hour, 2 percent are
  // 120.
  EXPECT_EQ(DrainRate::perHour({{ten, 80, 1}, {ten + 60, 79, 1}, {ten + 120, 77, 1}}),
            (std::vector<double>{60, 120}));
  EXPECT_EQ(DrainRate::perHour({}), (std::vector<double>{}));

  const std::vector<Point> halfHour = {{ten, 80, 1}, {ten + 1800, 75, 1}};
  // Here the drop is taken over the whole window: 5 percent in half an hour is 10 an hour.
  EXPECT_EQ(DrainRate::recent(halfHour, 3600, ten + 1800), 10);
  EXPECT_EQ(DrainRate::recent(halfHour, 1800, ten + 1800), 10);  // inclusive bound
  // One second less shuts out the first point, and a single point gives no rate.
  EXPECT_EQ(DrainRate::recent(halfHour, 1799, ten + 1800), std::nullopt);
  EXPECT_EQ(DrainRate::recent(halfHour, 0, ten - 10), 10);  // later points count
  // Points 300 seconds apart are too close for a recent rate, however large the drop; the next
  // check shows that 360 are enough.
  EXPECT_EQ(DrainRate::recent({{ten, 80, 1}, {ten + 300, 75, 1}}, 3600, ten + 300), std::nullopt);
  EXPECT_EQ(DrainRate::recent({{ten, 80, 1}, {ten + 360, 79, 1}}, 3600, ten + 360), 10);
  EXPECT_EQ(DrainRate::recent({{ten, 80, 1}}, 3600, ten), std::nullopt);
  EXPECT_EQ(DrainRate::recent({{ten, 75, 1}, {ten + 1800, 80, 1}}, 3600, ten), std::nullopt);
  EXPECT_EQ(DrainRate::recent({}, 3600, ten), std::nullopt);
}

// The other three kinds, memory, disk and battery, need no sustained reading. The result follows
// the order of allHealthAlertKinds.
TEST(AlertEngineTest, SustainedKinds) {
  std::vector<HealthAlertKind> sustained;
  for (HealthAlertKind kind : allHealthAlertKinds) {
    if (AlertEngine::needsSustain(kind)) sustained.push_back(kind);
  }
  EXPECT_EQ(sustained, (std::vector<HealthAlertKind>{HealthAlertKind::cpu, HealthAlertKind::drain,
                                                     HealthAlertKind::temperature}));
}

}  // namespace
}  // namespace kelvo
