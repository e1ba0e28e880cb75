#include "Health/FeatureMeter.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

namespace kelvo {

namespace {

Date systemNow() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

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
  if (!std::isfinite(cpuSeconds) || cpuSeconds < 0) return;
  std::lock_guard<std::mutex> guard(lock_);
  entries_.push_back(Entry{at, std::string(feature), cpuSeconds});
  const double keep = keep_.load(std::memory_order_relaxed);
  // Pruning waits until the oldest entry is a quarter of `keep` past the limit, so that most
  // calls only append.
  if (at - entries_.front().at > 1.25 * keep) {
    std::erase_if(entries_, [&](const Entry& e) { return at - e.at > keep; });
  }
}

std::vector<FeatureMeter::Cost> FeatureMeter::report(double window, Date now) const {
  std::vector<std::pair<std::string, double>> copied;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& e : entries_) {
      if (now - e.at <= window) copied.emplace_back(e.feature, e.seconds);
    }
  }
  double total = 0;
  std::map<std::string, Cost, std::less<>> groups;
  for (auto& [feature, seconds] : copied) {
    total += seconds;
    auto it = groups.find(feature);
    if (it == groups.end()) it = groups.emplace(feature, Cost{feature, 0, 0, 0}).first;
    it->second.cpuSeconds += seconds;
    ++it->second.runs;
  }
  std::vector<Cost> costs;
  costs.reserve(groups.size());
  for (auto& [feature, cost] : groups) {
    cost.share = total > 0 ? cost.cpuSeconds / total : 0;
    costs.push_back(std::move(cost));
  }
  std::stable_sort(costs.begin(), costs.end(),
                   [](const Cost& a, const Cost& b) { return a.cpuSeconds > b.cpuSeconds; });
  return costs;
}

double FeatureMeter::watts(const Cost& cost, double kelvoWatts, double kelvoCPUSeconds) {
  if (!(kelvoCPUSeconds > 0)) return 0;
  return kelvoWatts * std::min(cost.cpuSeconds / kelvoCPUSeconds, 1.0);
}

}  // namespace kelvo
