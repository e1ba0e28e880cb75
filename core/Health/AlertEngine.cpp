/*
 * Turns one snapshot of readings into worded findings: the entry point tests which kinds are
 * enabled and which readings exist, then hands each to a builder that words the problem and picks
 * a fix. Personal limits come from a high percentile of the user's history, though the processor
 * prefers an hourly baseline when its numbers are finite. Several builders dereference optional
 * readings untested, so the entry point's guards must come first. The drain-rate functions stand
 * apart and derive hourly rates from battery-level points.
 */
#include "Health/AlertEngine.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Platform/ByteCount.h"
#include "Platform/NumberFormat.h"
#include "Platform/Numeric.h"

namespace kelvo {

// ---- Statistics ---------------------------------------------------------------------------

std::optional<double> Baseline::percentile(const std::vector<double>& values, double p) {
  // NaN compares false with both bounds, so the clamp would pass it on to the index conversion,
  // which is undefined for NaN.
  if (std::isnan(p)) return std::nullopt;
  std::vector<double> finite;
  finite.reserve(values.size());
  for (double value : values) {
    // NaN would also break the ordering that nth_element relies on.
    if (std::isfinite(value)) finite.push_back(value);
  }
  if (finite.empty()) return std::nullopt;
  // With 360 finite values and p = 0.95, 0.95 × 359 = 341.05 gives index 341. The clamp keeps the
  // index within the vector.
  const double place = std::round(std::clamp(p, 0.0, 1.0) * static_cast<double>(finite.size() - 1));
  const auto index = static_cast<std::size_t>(place);
  // One order statistic is wanted, not the whole order: linear rather than a full sort.
  std::nth_element(finite.begin(), finite.begin() + static_cast<std::ptrdiff_t>(index),
                   finite.end());
  return finite[index];
}

std::optional<double> Baseline::mean(const std::vector<double>& values) {
  if (values.empty()) return std::nullopt;
  double sum = 0;
  for (double value : values) sum += value;
  return sum / static_cast<double>(values.size());
}

namespace {

bool tooShort(const std::vector<double>& history, std::int64_t minHistory) {
  return static_cast<std::int64_t>(history.size()) < minHistory;
}

}  // namespace

double BaselineRule::threshold(const std::vector<double>& history) const {
  // The length counts every value, finite or not, while percentile ignores those that are not
  // finite. A long enough history can therefore still yield nothing, which the second fallback
  // covers.
  if (tooShort(history, minHistory)) return fallback;
  const std::optional<double> high = Baseline::percentile(history, 0.95);
  if (!high) return fallback;
  // With the default processor rule, a 95th percentile of 50 gives 50 + 15 = 65, while 30 gives 45
  // and is raised to the floor of 60.
  return std::max(floor, *high + margin);
}

std::optional<double> BaselineRule::usual(const std::vector<double>& history) const {
  // Returning nothing lets the findings leave out their sentence about the usual level instead of
  // quoting one drawn from too few values.
  if (tooShort(history, minHistory)) return std::nullopt;
  return Baseline::percentile(history, 0.5);
}

bool BaselineRule::isUnusual(double value, const std::vector<double>& history) const {
  return value >= threshold(history);
}

// ---- Drain rates --------------------------------------------------------------------------

std::vector<double> DrainRate::perHour(const std::vector<MetricHistory::Point>& points) {
  std::vector<double> rates;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const MetricHistory::Point& a = points[i - 1];
    const MetricHistory::Point& b = points[i];
    const double minutes = (b.time - a.time) / 60;
    // The negated form also skips a NaN gap, along with equal or reversed times that would make
    // the division meaningless.
    if (!(minutes > 0) || minutes > 5) continue;
    if (!(b.value < a.value)) continue;
    // A fall from 80 to 79 over 2 minutes gives 1 / 2 × 60 = 30 percent per hour.
    rates.push_back((a.value - b.value) / minutes * 60);
  }
  return rates;
}

std::optional<double> DrainRate::recent(const std::vector<MetricHistory::Point>& points,
                                        double window, Date now) {
  const MetricHistory::Point* first = nullptr;
  const MetricHistory::Point* last = nullptr;
  for (const MetricHistory::Point& point : points) {
    // First and last are taken by position and not by time, so the points must come oldest first.
    if (!(now - point.time <= window)) continue;
    if (!first) first = &point;
    last = &point;
  }
  if (!first) return std::nullopt;
  if (!(last->value < first->value)) return std::nullopt;
  const double hours = (last->time - first->time) / 3600;
  // 0.1 hours is six minutes; the test also keeps a zero or NaN span out of the division. A fall
  // from 80 to 78 over half an hour gives 4 percent per hour.
  if (!(hours >= 0.1)) return std::nullopt;
  return (first->value - last->value) / hours;
}

// ---- Engine -------------------------------------------------------------------------------

namespace {

// Rounded half away from zero and written whatever the reading: NaN as 0, infinities and
// readings beyond 64 bits at the bounds, so that every finding has its words.
std::string whole(double x) {
  return std::to_string(numeric::saturating<std::int64_t>(std::round(x)));
}

std::string percent(double x) {
  return whole(x) + "%";
}

// Offers to quit the app only when one is named and marked quittable; otherwise the caller's
// general fix stands.
HealthFix quitOr(const std::optional<Culprit>& culprit, HealthFix otherwise) {
  if (culprit && culprit->quittable) return HealthFix::quit(*culprit);
  return otherwise;
}

std::optional<HealthFinding> processorFinding(const AlertInputs& inputs, const AlertRules& rules) {
  const double reading = *inputs.cpu;
  double threshold = 0;
  std::string usual;
  const std::optional<ContextBaseline>& baseline = inputs.cpuHourBaseline;
  // A baseline made of no samples has NaN for its mean: it knows nothing, so the history
  // speaks instead of a usual level of "0%".
  if (baseline && std::isfinite(baseline->mean) && std::isfinite(baseline->deviation)) {
    // By default a mean of 50 with deviation 10 gives 50 + max(15, 30) = 80; a mean of 30 with
    // deviation 4 gives 45, raised to the floor of 60.
    threshold = std::max(rules.cpu.floor,
                         baseline->mean + std::max(rules.cpu.margin, 3 * baseline->deviation));
    usual = " Around this time you're usually at about " + percent(baseline->mean) + ".";
  } else {
    // With too short a history this is the fallback, and the sentence about the usual level stays
    // empty.
    threshold = rules.cpu.threshold(inputs.cpuHistory);
    if (auto median = rules.cpu.usual(inputs.cpuHistory)) {
      usual = " Your usual is about " + percent(*median) + ".";
    }
  }
  // Negated so that a NaN reading, which compares false, is turned away; "reading < threshold"
  // would let it through.
  if (!(reading >= threshold)) return std::nullopt;
  HealthFinding finding;
  finding.kind = HealthAlertKind::cpu;
  finding.title = inputs.topCPU ? inputs.topCPU->name + " is keeping your Mac busy"
                                : "Your Mac is busier than usual";
  finding.detail = "CPU is at " + percent(reading) + "." + usual;
  if (inputs.topCPU) {
    finding.cause = inputs.topCPU->name + " is using " + percent(inputs.topCPU->value) + " CPU.";
  }
  finding.fix = quitOr(inputs.topCPU, HealthFix::openProcesses());
  return finding;
}

// Tests nothing itself, since the caller has already judged the pressure, so it returns a finding
// and not an optional.
HealthFinding memoryFinding(const AlertInputs& inputs) {
  HealthFinding finding;
  finding.kind = HealthAlertKind::memory;
  finding.title = "Memory is running out";
  finding.detail = "macOS reports critical memory pressure, so apps will slow down.";
  if (inputs.topMemory) {
    finding.cause = inputs.topMemory->name + " is using " +
                    bytecount::text(numeric::saturating<std::int64_t>(inputs.topMemory->value),
                                    bytecount::Style::memory) +
                    ".";
  }
  finding.fix = quitOr(inputs.topMemory, HealthFix::openProcesses());
  return finding;
}

std::optional<HealthFinding> diskFinding(const AlertInputs& inputs, const AlertRules& rules) {
  const std::int64_t share = numeric::saturating<std::int64_t>(
      rules.lowDiskFraction * static_cast<double>(inputs.diskTotal));
  // The larger limit wins. By default a 500 GB disk gives 5% = 25 GB; a 128 GB disk gives 6.4 GB,
  // so the fixed 10 GB applies.
  const std::int64_t limit = std::max(rules.lowDiskBytes, share);
  if (!(inputs.diskFree < limit)) return std::nullopt;
  HealthFinding finding;
  finding.kind = HealthAlertKind::disk;
  finding.title =
      "Only " + bytecount::text(inputs.diskFree, bytecount::Style::file) + " of disk space left";
  finding.detail = "Updates and apps need room to work.";
  // Stays at its defaults when no cleanable group is known, so the finding still carries a fix.
  HealthFix::FreeSpace freeSpace;
  if (inputs.biggestCleanable) {
    finding.cause = inputs.biggestCleanable->title + " can free " +
                    bytecount::text(inputs.biggestCleanable->bytes, bytecount::Style::file) + ".";
    freeSpace = {inputs.biggestCleanable->title, inputs.biggestCleanable->bytes};
  }
  finding.fix = HealthFix{std::move(freeSpace)};
  return finding;
}

// Reads batteryPercent without testing it, so it may be called only once a level is known to be
// present.
HealthFinding batteryFinding(const AlertInputs& inputs) {
  HealthFinding finding;
  finding.kind = HealthAlertKind::battery;
  finding.title = "Battery at " + std::to_string(*inputs.batteryPercent) + "%";
  finding.detail = "Plug in soon.";
  if (inputs.topEnergy) finding.cause = inputs.topEnergy->name + " uses the most energy right now.";
  finding.fix = quitOr(inputs.topEnergy, HealthFix::openBatterySettings());
  return finding;
}

std::optional<HealthFinding> drainFinding(const AlertInputs& inputs, const AlertRules& rules) {
  const double now = *inputs.drainNow;
  // By default, fewer than 60 past rates mean the fixed limit of 25 percent per hour.
  if (!(now >= rules.drain.threshold(inputs.drainHistory))) return std::nullopt;
  HealthFinding finding;
  finding.kind = HealthAlertKind::drain;
  finding.title = "Battery is draining faster than usual";
  finding.detail = "About " + whole(now) + "% an hour right now.";
  if (auto median = rules.drain.usual(inputs.drainHistory)) {
    finding.detail += " You normally use about " + whole(*median) + "%/h.";
  }
  if (inputs.topEnergy) {
    finding.cause = inputs.topEnergy->name + " uses the most energy (" +
                    numberformat::fixed(inputs.topEnergy->value, 1) + " W).";
  }
  finding.fix = quitOr(inputs.topEnergy, HealthFix::openProcesses());
  return finding;
}

std::optional<HealthFinding> temperatureFinding(const AlertInputs& inputs,
                                                const AlertRules& rules) {
  const double reading = *inputs.temperature;
  // By default a 95th percentile of 70 gives a limit of 78 degrees; 60 gives 68, raised to the
  // floor of 75.
  if (!(reading >= rules.temperature.threshold(inputs.temperatureHistory))) return std::nullopt;
  HealthFinding finding;
  finding.kind = HealthAlertKind::temperature;
  finding.title = "Your Mac is running hotter than usual";
  finding.detail = "The chip is at " + whole(reading) + "\u00b0C.";
  if (auto median = rules.temperature.usual(inputs.temperatureHistory)) {
    finding.detail += " It usually sits around " + whole(*median) + "\u00b0C.";
  }
  // No culprit is recorded for heat itself, so the top processor user is named and offered for
  // quitting.
  if (inputs.topCPU) {
    finding.cause =
        inputs.topCPU->name + " is the busiest app (" + percent(inputs.topCPU->value) + " CPU).";
  }
  finding.fix = quitOr(inputs.topCPU, HealthFix::openProcesses());
  return finding;
}

}  // namespace

std::vector<HealthFinding> AlertEngine::findings(const AlertInputs& inputs, const AlertRules& rules,
                                                 const std::set<HealthAlertKind>& enabled) {
  std::vector<HealthFinding> out;
  auto on = [&](HealthAlertKind kind) { return enabled.count(kind) > 0; };
  // Takes an optional, so builders that may decline and those that always return a finding share
  // one path.
  auto append = [&](std::optional<HealthFinding> finding) {
    if (finding) out.push_back(std::move(*finding));
  };
  if (on(HealthAlertKind::cpu) && inputs.cpu) append(processorFinding(inputs, rules));
  if (on(HealthAlertKind::memory) && inputs.memoryPressure >= 4) append(memoryFinding(inputs));
  // A total of 0 means no size was read; without this test, zero free bytes would fall below the
  // fixed limit and report a full disk.
  if (on(HealthAlertKind::disk) && inputs.diskTotal > 0) append(diskFinding(inputs, rules));
  if (on(HealthAlertKind::battery) && inputs.batteryPercent && !inputs.onPower &&
      *inputs.batteryPercent <= rules.lowBattery) {
    append(batteryFinding(inputs));
  }
  if (on(HealthAlertKind::drain) && !inputs.onPower && inputs.drainNow) {
    append(drainFinding(inputs, rules));
  }
  if (on(HealthAlertKind::temperature) && inputs.temperature) {
    append(temperatureFinding(inputs, rules));
  }
  return out;
}

// The engine measures no time, so for these three kinds the waiting is left to the caller.
bool AlertEngine::needsSustain(HealthAlertKind kind) {
  return kind == HealthAlertKind::cpu || kind == HealthAlertKind::drain ||
         kind == HealthAlertKind::temperature;
}

}  // namespace kelvo
