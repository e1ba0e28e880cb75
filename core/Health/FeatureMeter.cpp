#include "Health/FeatureMeter.h"

#include <time.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "Platform/Clock.h"

namespace kelvo {

double FeatureMeter::Cost::percentOfCore(double window) const {
  return window > 0 ? cpuSeconds / window * 100 : 0;
}

FeatureMeter::FeatureMeter(Clock now) : now_(now ? std::move(now) : Clock(systemNow)) {}

FeatureMeter& FeatureMeter::shared() {
  static FeatureMeter meter;
  return meter;
}

double FeatureMeter::threadCPUTime() {
  timespec ts{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return 0;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void FeatureMeter::recordMeasured(std::string_view feature, double seconds) noexcept {
  // Running out of memory while recording must not end the process from a destructor; the
  // run goes unrecorded instead.
  try {
    add(feature, seconds, now_());
  } catch (...) {
  }
}

void FeatureMeter::add(std::string_view feature, double cpuSeconds, Date at) {
  // An entry dated NaN at the front of the list would stop pruning for good: every age
  // measured from it is NaN, and no comparison with it is true.
  if (!std::isfinite(cpuSeconds) || cpuSeconds < 0 || !std::isfinite(at)) return;
  std::lock_guard<std::mutex> guard(lock_);
  auto it = nameIndex_.find(feature);
  if (it == nameIndex_.end()) {
    names_.emplace_back(feature);
    it = nameIndex_.emplace(names_.back(), static_cast<std::uint32_t>(names_.size() - 1)).first;
  }
  entries_.push_back(Entry{at, it->second, cpuSeconds});
  const double keep = keep_.load(std::memory_order_relaxed);
  // Pruning waits until the oldest entry is a quarter of `keep` past the limit, so that most
  // calls only append.
  if (at - entries_.front().at > 1.25 * keep) {
    std::erase_if(entries_, [&](const Entry& e) { return at - e.at > keep; });
    compactNames();
  }
}

void FeatureMeter::compactNames() {
  constexpr std::uint32_t unused = UINT32_MAX;
  std::vector<std::uint32_t> renumbered(names_.size(), unused);
  std::vector<std::string> kept;
  for (auto& entry : entries_) {
    std::uint32_t& number = renumbered[entry.feature];
    if (number == unused) {
      number = static_cast<std::uint32_t>(kept.size());
      kept.push_back(std::move(names_[entry.feature]));
    }
    entry.feature = number;
  }
  names_ = std::move(kept);
  nameIndex_.clear();
  for (std::uint32_t i = 0; i < names_.size(); ++i) nameIndex_.emplace(names_[i], i);
}

std::vector<FeatureMeter::Cost> FeatureMeter::report(double window, Date now) const {
  std::vector<std::pair<std::uint32_t, double>> copied;
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> guard(lock_);
    copied.reserve(entries_.size());
    for (const auto& e : entries_) {
      if (now - e.at <= window) copied.emplace_back(e.feature, e.seconds);
    }
    if (!copied.empty()) names = names_;
  }
  double total = 0;
  std::vector<Cost> groups(names.size());
  for (const auto& [feature, seconds] : copied) {
    total += seconds;
    groups[feature].cpuSeconds += seconds;
    ++groups[feature].runs;
  }
  std::vector<Cost> costs;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (groups[i].runs == 0) continue;
    Cost cost = groups[i];
    cost.feature = std::move(names[i]);
    cost.share = total > 0 ? cost.cpuSeconds / total : 0;
    costs.push_back(std::move(cost));
  }
  // Equal times come by name, so that a report does not depend on the order features began.
  std::sort(costs.begin(), costs.end(), [](const Cost& a, const Cost& b) {
    if (a.cpuSeconds != b.cpuSeconds) return a.cpuSeconds > b.cpuSeconds;
    return a.feature < b.feature;
  });
  return costs;
}

double FeatureMeter::watts(const Cost& cost, double kelvoWatts, double kelvoCPUSeconds) {
  if (!(kelvoCPUSeconds > 0)) return 0;
  return kelvoWatts * std::min(cost.cpuSeconds / kelvoCPUSeconds, 1.0);
}

}  // namespace kelvo
