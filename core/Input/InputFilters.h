// Filters in front of input handling: `ChatterFilter` swallows the bounce of a worn switch (a
// press too soon after the key's last release, and the release that belongs to it);
// `RepeatFilter` lets only the first press of a quick series through. Plain values owned by
// the caller's input thread; every event comes with its time.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "Platform/Calendar.h"

namespace kelvo {

// Generic over any key type that compares and hashes.
template <class Key>
class ChatterFilter {
 public:
  explicit ChatterFilter(double threshold) : threshold(threshold) {}

  double threshold;  // seconds

  // True to deliver the press, false to swallow it as chatter.
  bool down(const Key& key, double at) {
    if (auto found = lastUp_.find(key); found != lastUp_.end()) {
      double elapsed = at - found->second;
      if (elapsed >= 0 && elapsed < threshold) {
        swallowing_.insert(key);
        ++dropped_;
        return false;
      }
    }
    swallowing_.erase(key);
    return true;
  }

  // True to deliver the release; the release of a swallowed press is swallowed too, and the
  // window stays measured from the earlier, delivered release.
  bool up(const Key& key, double at) {
    if (swallowing_.erase(key) > 0) return false;
    lastUp_.insert_or_assign(key, at);
    return true;
  }

  void reset() {
    lastUp_.clear();
    swallowing_.clear();
  }

  std::int64_t dropped() const { return dropped_; }

 private:
  std::unordered_map<Key, double> lastUp_;
  std::unordered_set<Key> swallowing_;
  std::int64_t dropped_ = 0;
};

class RepeatFilter {
 public:
  explicit RepeatFilter(double gap) : gap(gap) {}

  double gap;  // seconds of quiet before a press counts as a first press

  // Every press restarts the quiet time, delivered or not.
  bool firstPress(Date at) {
    double elapsed = at - last_;
    last_ = at;
    return elapsed > gap;
  }

 private:
  Date last_ = distantPast;
};

}  // namespace kelvo
