// One health reading of the machine (processor load, battery level, temperature …) kept as a
// time series of fixed buckets, with its stored JSON form; and two small rule values for
// deciding when a reading deserves attention: `SustainedCondition` (holds for a while, fires
// once, cools down) and `HealthAlertRules` (fixed thresholds).
//
// Plain values: every operation depends on its arguments alone (the current time is always
// passed in). Safe on any thread; a value changed in place needs its owner's care.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Health/HealthJson.h"
#include "Platform/Calendar.h"

namespace kelvo {

// A reading folded into buckets of `bucket` seconds aligned to the Unix epoch: samples of one
// bucket make a running mean, a newer bucket opens a new point, and at most `capacity` points
// are kept, the oldest dropped first. Bucket width and capacity are fixed at creation.
class MetricHistory {
 public:
  struct Point {
    Date time = 0;  // the start of the bucket
    double value = 0;
    std::int64_t count = 1;  // samples folded into `value`; 1 or more
    bool operator==(const Point&) const = default;
  };

  struct Range {
    double lower = 0;
    double upper = 0;
    bool operator==(const Range&) const = default;
  };

  // A history without points; nothing when `bucket` is not a positive finite number of seconds
  // or `capacity` is negative, as those would divide by zero or keep a list of negative length.
  static std::optional<MetricHistory> make(double bucket, std::int64_t capacity);

  double bucket() const { return bucket_; }
  std::int64_t capacity() const { return capacity_; }
  // Oldest first; `add` keeps times strictly increasing (a read document may not).
  const std::deque<Point>& points() const { return points_; }

  // Folds one sample in. A value or an instant that is not finite, and a late sample for a
  // bucket older than the newest point, change nothing. O(1): the oldest point leaves from the
  // front of a deque.
  void add(double value, Date at);

  // The value of the newest point.
  std::optional<double> latest() const;
  // The points at most `last` seconds old at `now` (inclusive; a point after `now` counts),
  // oldest first.
  std::vector<Point> points(double last, Date now) const;
  std::vector<double> values(double last, Date now) const;
  std::optional<Range> range(double last, Date now) const;
  // The mean of the bucket means, every point weighing the same whatever its count.
  std::optional<double> average(double last, Date now) const;

  bool operator==(const MetricHistory&) const = default;

 private:
  MetricHistory(double bucket, std::int64_t capacity) : bucket_(bucket), capacity_(capacity) {}
  friend struct MetricHistoryJson;

  double bucket_ = 60;
  std::int64_t capacity_ = 0;
  std::deque<Point> points_;
};

// {"bucket":…,"capacity":…,"t":[…],"v":[…],"n":[…]}: parallel columns, oldest first, times in
// seconds since 1970 unrounded, values rounded to two decimals (halves away from zero). Never
// throws.
std::string toJSON(const MetricHistory& history);
// All five keys required. Columns of different lengths fail with "length mismatch" at key "t";
// a bucket that is not positive, a negative capacity and a count below 1 fail as corrupted
// data. Points beyond the capacity are dropped oldest first; nothing else is repaired.
HealthDecoded<MetricHistory> metricHistoryFromJSON(std::string_view json);

// A condition that must hold for `duration` seconds before it fires, fires at most once per
// uninterrupted run, and never twice within `cooldown` seconds.
struct SustainedCondition {
  double duration = 0;
  double cooldown = 0;
  std::optional<Date> since;      // when the current run began; absent while false
  std::optional<Date> lastFired;  // never cleared

  SustainedCondition() = default;
  SustainedCondition(double duration, double cooldown) : duration(duration), cooldown(cooldown) {}

  // Records whether the condition holds at `now`; true when it should fire now.
  bool update(bool holds, Date now);

  bool operator==(const SustainedCondition&) const = default;
};

// Fixed thresholds. `cpuMinutes` is for the caller; nothing here reads it.
struct HealthAlertRules {
  double cpuPercent = 85;
  double cpuMinutes = 5;
  std::int64_t lowBatteryPercent = 15;
  std::int64_t lowDiskBytes = 10'000'000'000;  // decimal: ten thousand million
  std::int64_t memoryPressureLevel = 4;

  bool cpuHot(double percent) const;
  bool batteryLow(std::int64_t percent, bool charging, bool onAC) const;
  bool diskLow(std::int64_t free, std::int64_t total) const;
  bool memoryTight(std::int64_t level) const;

  bool operator==(const HealthAlertRules&) const = default;
};

}  // namespace kelvo
