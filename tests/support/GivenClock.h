// A clock for a store's upkeep whose time the test gives, so that how many rows a step makes
// is the same on a fast machine and a loaded one: each reading moves it on by a tick (a row, a
// statement each take that long), and the test moves it on at will (a commit that ran long, a
// wait for another writer's lock). Readings may come from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "Stores/Upkeep.h"

namespace kelvo::test {

class GivenClock {
 public:
  GivenClock() = default;
  explicit GivenClock(std::chrono::nanoseconds tick) : tick_(tick.count()) {}
  GivenClock(const GivenClock&) = delete;
  GivenClock& operator=(const GivenClock&) = delete;

  // How far each later reading moves the time on (none: the time stands while the test holds it,
  // and a step makes every row it may).
  void tick(std::chrono::nanoseconds each) { tick_ = each.count(); }
  void advance(std::chrono::nanoseconds by) { at_ += by.count(); }
  // The clock to give the upkeep; it reads this object, which must outlive the store.
  upkeep::StepClock clock() {
    return [this] {
      return std::chrono::steady_clock::time_point(
          std::chrono::nanoseconds(at_.fetch_add(tick_.load())));
    };
  }

 private:
  std::atomic<std::int64_t> tick_{0};
  std::atomic<std::int64_t> at_{std::chrono::nanoseconds(std::chrono::hours(1)).count()};
};

}  // namespace kelvo::test
