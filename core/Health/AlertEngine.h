// The health alert engine: from one snapshot of the machine's readings, which problems deserve
// the user's attention now, each worded as a `HealthFinding`. The processor, temperature and
// battery-drain rules are personal (the user's own history, or what is usual at this hour);
// memory, disk and battery level use fixed limits. Beside it, the statistics it rests on:
// `Baseline`, `BaselineRule` and `DrainRate`.
//
// Pure functions of their arguments; the engine keeps no state. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Context/ContextInsights.h"
#include "Health/HealthFinding.h"
#include "Health/MetricHistory.h"

namespace kelvo {

namespace Baseline {

// The value at fraction `p` (clamped to 0…1) of the sorted finite values: index
// p × (count − 1) rounded half away from zero. Nothing when no value is finite, or when `p` is
// NaN (it has no place to clamp to).
std::optional<double> percentile(const std::vector<double>& values, double p);
// Sum over count of all values, including those that are not finite; nothing for none.
std::optional<double> mean(const std::vector<double>& values);

}  // namespace Baseline

// A personal threshold: the 95th percentile of the history plus a margin, never below the
// floor; the fallback while the history holds fewer than `minHistory` values or none finite.
struct BaselineRule {
  double floor = 0;
  double margin = 0;
  double fallback = 0;
  std::int64_t minHistory = 0;

  double threshold(const std::vector<double>& history) const;
  // The median, once the history counts.
  std::optional<double> usual(const std::vector<double>& history) const;
  bool isUnusual(double value, const std::vector<double>& history) const;

  bool operator==(const BaselineRule&) const = default;
};

struct AlertRules {
  BaselineRule cpu{60, 15, 85, 360};           // percent
  BaselineRule temperature{75, 8, 95, 360};    // degrees Celsius
  BaselineRule drain{15, 5, 25, 60};           // percent per hour
  std::int64_t lowBattery = 15;                // percent, at or below
  std::int64_t lowDiskBytes = 10'000'000'000;  // at the least; decimal
  double lowDiskFraction = 0.05;               // of the disk's size, when more than the bytes

  bool operator==(const AlertRules&) const = default;
};

// The group of cleanable items that would free the most.
struct CleanableGroup {
  std::string title;
  std::int64_t bytes = 0;
  bool operator==(const CleanableGroup&) const = default;
};

// One snapshot of readings. History orders do not matter.
struct AlertInputs {
  std::optional<double> cpu;  // percent
  std::vector<double> cpuHistory;
  std::optional<ContextBaseline> cpuHourBaseline;
  std::optional<Culprit> topCPU;     // value: percent of processor
  std::int64_t memoryPressure = 1;   // 1 normal, 4 or more critical
  std::optional<Culprit> topMemory;  // value: bytes
  std::int64_t diskFree = 0;
  std::int64_t diskTotal = 0;  // 0 when no size was read
  std::optional<CleanableGroup> biggestCleanable;
  std::optional<std::int64_t> batteryPercent;
  bool onPower = true;
  std::optional<double> drainNow;  // percent per hour
  std::vector<double> drainHistory;
  std::optional<Culprit> topEnergy;   // value: watts
  std::optional<double> temperature;  // degrees Celsius
  std::vector<double> temperatureHistory;
};

namespace DrainRate {

// One rate in percent per hour per pair of neighbouring points of a battery-level history
// that lie more than 0 and at most 5 minutes apart and whose level fell, in point order.
std::vector<double> perHour(const std::vector<MetricHistory::Point>& points);
// The fall over the points at most `window` seconds old (later ones count), first to last, per
// hour; nothing when they span less than six minutes or the level did not fall.
std::optional<double> recent(const std::vector<MetricHistory::Point>& points, double window,
                             Date now);

}  // namespace DrainRate

namespace AlertEngine {

// At most one finding per kind, only for enabled kinds, in the order cpu, memory, disk,
// battery, drain, temperature. A NaN reading never makes a finding; infinite readings are
// written at the bounds of a 64-bit integer.
std::vector<HealthFinding> findings(const AlertInputs& inputs, const AlertRules& rules,
                                    const std::set<HealthAlertKind>& enabled);

// The kinds whose condition the caller should see persist before reporting it.
bool needsSustain(HealthAlertKind kind);

}  // namespace AlertEngine

}  // namespace kelvo
