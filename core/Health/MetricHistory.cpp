/*
 * Keeps a reading as a bounded series of bucket means, stores it as JSON and decides when a
 * reading should raise an alert. add() changes only the newest point or appends a new one, and the
 * window queries scan the points without changing them. The JSON reader fills the points directly,
 * so it has to check for itself the rules that add() relies on. The alert thresholds are plain
 * comparisons, while SustainedCondition keeps state between calls and expects them in time order.
 */
#include "Health/MetricHistory.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "Health/HealthJsonRecord.h"
#include "Platform/Numeric.h"

namespace kelvo {

std::optional<MetricHistory> MetricHistory::make(double bucket, std::int64_t capacity) {
  // The constructor is private, so this check is what lets add() divide by the bucket width.
  if (!std::isfinite(bucket) || bucket <= 0 || capacity < 0) return std::nullopt;
  return MetricHistory(bucket, capacity);
}

void MetricHistory::add(double value, Date at) {
  if (!std::isfinite(value) || !std::isfinite(at)) return;
  // With 60-second buckets, instant 125 gives floor(2.08) = 2 and start 120. Floor, unlike
  // truncation, also keeps instants before 1970 in the right bucket: -30 belongs to -60, not 0.
  const Date start = bucket_ * std::floor(at / bucket_);
  // A bucket so narrow that the instant divided by it overflows has no start to record.
  if (!std::isfinite(start)) return;
  if (!points_.empty()) {
    Point& newest = points_.back();
    if (newest.time == start) {
      // The mean is updated without keeping the samples: a mean of 15 over 2 samples and a new
      // value of 30 give 15 + 15/3 = 20. The saturating count keeps the divisor positive.
      const double divisor =
          static_cast<double>(numeric::addSaturating<std::int64_t>(newest.count, 1));
      const double difference = value - newest.value;
      // Far apart values of opposite signs overflow the difference; split it instead.
      newest.value = std::isfinite(difference)
                         ? newest.value + difference / divisor
                         : newest.value - newest.value / divisor + value / divisor;
      newest.count = numeric::addSaturating<std::int64_t>(newest.count, 1);
      return;
    }
    // The equal case returned above, so this drops late samples only. Appending one would break
    // the time order that makes the front point the oldest.
    if (start <= newest.time) return;
  }
  // With capacity 0 the point is added and removed again at once, so the history stays empty.
  points_.push_back(Point{start, value, 1});
  while (static_cast<std::int64_t>(points_.size()) > capacity_) points_.pop_front();
}

std::optional<double> MetricHistory::latest() const {
  if (points_.empty()) return std::nullopt;
  return points_.back().value;
}

std::vector<MetricHistory::Point> MetricHistory::points(double last, Date now) const {
  std::vector<Point> out;
  for (const Point& point : points_) {
    // Age counts from the start of the bucket: with 60-second buckets and a `last` of 300, a
    // bucket begun 301 seconds ago is left out, though its samples may be younger than that.
    if (now - point.time <= last) out.push_back(point);
  }
  return out;
}

std::vector<double> MetricHistory::values(double last, Date now) const {
  std::vector<double> out;
  for (const Point& point : points_) {
    if (now - point.time <= last) out.push_back(point.value);
  }
  return out;
}

std::optional<MetricHistory::Range> MetricHistory::range(double last, Date now) const {
  std::vector<double> window = values(last, now);
  if (window.empty()) return std::nullopt;
  // These are iterators into `window`, so the values are copied into the Range before it is
  // destroyed.
  auto [lowest, highest] = std::minmax_element(window.begin(), window.end());
  return Range{*lowest, *highest};
}

std::optional<double> MetricHistory::average(double last, Date now) const {
  std::vector<double> window = values(last, now);
  if (window.empty()) return std::nullopt;
  double sum = 0;
  for (double value : window) sum += value;
  return sum / static_cast<double>(window.size());
}

// ---- JSON ---------------------------------------------------------------------------------

namespace {

using recordjson::In;
using recordjson::Out;

// Two decimals, halves away from zero. A value so large that a hundred times it overflows has
// no fraction to round and is written as it stands (an infinity could not be written).
double roundedToHundredths(double value) {
  const double scaled = value * 100;
  if (!std::isfinite(scaled)) return value;
  // 71.456 becomes 7145.6, then 7146, then 71.46.
  return std::round(scaled) / 100;
}

}  // namespace

// A friend of MetricHistory, which lets read() restore points with their stored counts; add()
// would start each one again at 1.
struct MetricHistoryJson {
  static std::string write(const MetricHistory& history) {
    Out out = Out::object();
    out["bucket"] = history.bucket_;
    out["capacity"] = history.capacity_;
    Out times = Out::array();
    Out values = Out::array();
    Out counts = Out::array();
    // One loop fills all three columns, so the same index means the same point in each.
    for (const MetricHistory::Point& point : history.points_) {
      times.push_back(point.time);
      values.push_back(roundedToHundredths(point.value));
      counts.push_back(point.count);
    }
    out["t"] = std::move(times);
    out["v"] = std::move(values);
    out["n"] = std::move(counts);
    return recordjson::encode(out);
  }

  // Reports bad input by throwing, so it is passed to healthjson::decode rather than called
  // directly.
  static MetricHistory read(const In& document) {
    recordjson::requireObject(document);
    const double bucket = recordjson::readDouble(recordjson::required(document, "bucket"));
    const std::int64_t capacity = recordjson::readInt64(recordjson::required(document, "capacity"));
    const In& times = recordjson::requireArray(recordjson::required(document, "t"));
    const In& values = recordjson::requireArray(recordjson::required(document, "v"));
    const In& counts = recordjson::requireArray(recordjson::required(document, "n"));
    std::vector<Date> t;
    std::vector<double> v;
    std::vector<std::int64_t> n;
    for (const In& item : times) t.push_back(recordjson::readDouble(item));
    for (const In& item : values) v.push_back(recordjson::readDouble(item));
    for (const In& item : counts) n.push_back(recordjson::readInt64(item));
    // Equal lengths are what allow one index to be used on all three columns below.
    if (t.size() != v.size() || t.size() != n.size()) {
      throw healthjson::KeyedError{HealthJsonError::Kind::dataCorrupted, "t", "length mismatch"};
    }
    // Going through make() applies the same limits to stored data. It also rules out a negative
    // capacity, which the unsigned cast below would turn into a huge one.
    auto history = MetricHistory::make(bucket, capacity);
    if (!history) {
      throw recordjson::DecodeError(recordjson::ErrorKind::dataCorrupted,
                                    "The bucket must be positive and the capacity zero or more.");
    }
    // add() divides by the count plus one, so a stored count of -1 would divide by zero.
    if (std::any_of(n.begin(), n.end(), [](std::int64_t count) { return count < 1; })) {
      throw recordjson::DecodeError(recordjson::ErrorKind::dataCorrupted,
                                    "Every point must count one sample or more.");
    }
    // With 5 points and capacity 3, `keep` is 3 and copying starts at index 2, dropping the two
    // oldest.
    const std::size_t keep = std::min<std::size_t>(t.size(), static_cast<std::uint64_t>(capacity));
    for (std::size_t i = t.size() - keep; i < t.size(); ++i) {
      history->points_.push_back(MetricHistory::Point{t[i], v[i], n[i]});
    }
    return std::move(*history);
  }
};

std::string toJSON(const MetricHistory& history) {
  return MetricHistoryJson::write(history);
}

HealthDecoded<MetricHistory> metricHistoryFromJSON(std::string_view json) {
  return healthjson::decode<MetricHistory>(json, MetricHistoryJson::read);
}

// ---- Rules --------------------------------------------------------------------------------

bool SustainedCondition::update(bool holds, Date now) {
  if (!holds) {
    // Ends the run but leaves `lastFired`, so the cooldown carries over into the next run.
    since.reset();
    return false;
  }
  // Set only by the first true of a run. With duration 300 and cooldown 600, a run from 1000 fires
  // at 1300. If it breaks and a new one starts at 1500, the duration is met at 1800, but only 500
  // seconds have passed since firing, so it fires at 1900.
  if (!since) since = now;
  const Date start = *since;
  if (now - start < duration) return false;
  if (lastFired && now - *lastFired < cooldown) return false;
  // Firing at or after the start means this run has had its alert; it stays silent until the
  // condition breaks, even after the cooldown.
  if (lastFired && *lastFired >= start) return false;
  lastFired = now;
  return true;
}

bool HealthAlertRules::cpuHot(double percent) const {
  // The limit itself counts as hot, and a NaN compares false.
  return percent >= cpuPercent;
}

bool HealthAlertRules::batteryLow(std::int64_t percent, bool charging, bool onAC) const {
  // External power rules out the alert whatever the level; otherwise the limit itself, 15 by
  // default, already counts as low.
  if (charging || onAC) return false;
  return percent <= lowBatteryPercent;
}

bool HealthAlertRules::diskLow(std::int64_t free, std::int64_t total) const {
  // `total` serves only as a sign that the reading is usable; the limit is an absolute number of
  // bytes, not a share of the disk.
  if (total <= 0) return false;
  // Strict, unlike the other thresholds: exactly lowDiskBytes free is not low.
  return free < lowDiskBytes;
}

bool HealthAlertRules::memoryTight(std::int64_t level) const {
  return level >= memoryPressureLevel;
}

}  // namespace kelvo
