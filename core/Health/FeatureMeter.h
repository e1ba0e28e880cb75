// FeatureMeter: how much processor time the assistant itself spends in each of its features.
// Code wraps a feature's work in `measure` (or reports a measured amount with `add`); the
// monitor asks for a `report` of a recent window. Entries stay in memory for about `keep`
// seconds and are never stored.
//
// Thread safety: any thread may call `measure`, `add`, `report` and `setKeep` at the same
// time. The entries are guarded by one lock, held only to append and prune and to copy a
// report's window; grouping and arithmetic run after it is released.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Calendar.h"

namespace kelvo {

class FeatureMeter {
 public:
  using Clock = std::function<Date()>;

  // One feature's share of a report window.
  struct Cost {
    std::string feature;
    double cpuSeconds = 0;
    double share = 0;  // of all features' seconds in the window, 0 to 1
    std::int64_t runs = 0;

    const std::string& id() const { return feature; }
    // The percentage of one core the feature kept busy over `window` seconds; 0 for a window
    // that is not above 0.
    double percentOfCore(double window) const;
    bool operator==(const Cost&) const = default;
  };

  // `now` dates the runs `measure` records; the system clock when not given.
  explicit FeatureMeter(Clock now = {});
  FeatureMeter(const FeatureMeter&) = delete;
  FeatureMeter& operator=(const FeatureMeter&) = delete;

  // The process-wide meter, made on first use.
  static FeatureMeter& shared();

  // The calling thread's processor time in seconds; 0 when the clock cannot be read.
  static double threadCPUTime();

  // Runs `work` on the calling thread and records its processor time under `feature`, whether
  // it returns or throws; returns its value or lets its exception through. Work handed to
  // other threads is not counted.
  template <class Work>
  decltype(auto) measure(std::string_view feature, Work&& work) {
    Recorder recorder{*this, feature, threadCPUTime()};
    return std::forward<Work>(work)();
  }

  // Records one run. Seconds that are negative or not finite, and a date that is not finite,
  // are ignored. Drops entries older than `keep` seconds before `at` once the oldest lies more
  // than 1.25 × `keep` before it.
  void add(std::string_view feature, double cpuSeconds, Date at);

  // The features run within `window` seconds before `now` (later entries included), most
  // processor time first.
  std::vector<Cost> report(double window, Date now) const;

  // A feature's part of the assistant's whole power draw, by its share of the assistant's
  // processor seconds, never more than the whole; 0 when those seconds are not above 0.
  static double watts(const Cost& cost, double kelvoWatts, double kelvoCPUSeconds);

  double keep() const { return keep_.load(std::memory_order_relaxed); }
  void setKeep(double seconds) { keep_.store(seconds, std::memory_order_relaxed); }

 private:
  // The feature is an index into `names_`, so that an append allocates nothing and a report
  // copies plain numbers while it holds the lock.
  struct Entry {
    Date at = 0;
    std::uint32_t feature = 0;
    double seconds = 0;
  };

  // Records on the way out of `measure`, also when the work throws.
  struct Recorder {
    FeatureMeter& meter;
    std::string_view feature;
    double start = 0;
    ~Recorder() { meter.recordMeasured(feature, threadCPUTime() - start); }
  };

  void recordMeasured(std::string_view feature, double seconds) noexcept;
  // Renumbers the names still used by an entry, forgetting the others. Called with the lock.
  void compactNames();

  Clock now_;
  mutable std::mutex lock_;
  std::deque<Entry> entries_;  // in the order added; a deque never moves them to grow
  std::vector<std::string> names_;
  std::map<std::string, std::uint32_t, std::less<>> nameIndex_;
  std::atomic<double> keep_{3600};
};

}  // namespace kelvo
