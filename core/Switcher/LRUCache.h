// A least-recently-used cache bounded by entry count and by total cost, for the small caches
// of the window switcher (window thumbnails, app icons).
//
// The use order is a plain list, so marking a key costs a scan of it: meant for tens of
// entries, not thousands. A value with no lock: its owner serialises every use, including
// `get`, which changes the use order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>

#include "Platform/Numeric.h"

namespace kelvo {

template <class Key, class Value, class Hash = std::hash<Key>>
class LRUCache {
 public:
  LRUCache(std::int64_t countLimit, std::int64_t costLimit)
      : countLimit_(countLimit), costLimit_(costLimit) {}

  std::int64_t countLimit() const { return countLimit_; }
  std::int64_t costLimit() const { return costLimit_; }
  // The sum of the stored entries' costs, pinned at the bounds of the type.
  std::int64_t totalCost() const { return totalCost_; }
  std::int64_t count() const { return static_cast<std::int64_t>(store_.size()); }

  // The value of `key`, now the most recently used; nothing (and no change) on a miss.
  std::optional<Value> get(const Key& key) {
    auto found = store_.find(key);
    if (found == store_.end()) return std::nullopt;
    markUsed(key);
    return found->second.value;
  }

  // The value of `key` without marking it used.
  std::optional<Value> peek(const Key& key) const {
    auto found = store_.find(key);
    if (found == store_.end()) return std::nullopt;
    return found->second.value;
  }

  // Stores `value` at `cost` (replacing an entry of the same key and its cost), marks it the
  // most recently used, then drops the least recently used entries until both limits hold.
  // An entry dearer than the cost limit is dropped too, after all the others.
  void set(const Key& key, Value value, std::int64_t cost) {
    auto found = store_.find(key);
    if (found != store_.end()) {
      totalCost_ = numeric::subtractSaturating(totalCost_, found->second.cost);
      found->second = Entry{std::move(value), cost};
    } else {
      store_.emplace(key, Entry{std::move(value), cost});
    }
    totalCost_ = numeric::addSaturating(totalCost_, cost);
    markUsed(key);
    while ((count() > countLimit_ || totalCost_ > costLimit_) && !order_.empty()) {
      remove(Key(order_.front()));
    }
  }

  void remove(const Key& key) {
    auto found = store_.find(key);
    if (found == store_.end()) return;
    totalCost_ = numeric::subtractSaturating(totalCost_, found->second.cost);
    store_.erase(found);
    order_.erase(std::find(order_.begin(), order_.end(), key));
  }

  void removeAll() {
    store_.clear();
    order_.clear();
    totalCost_ = 0;
  }

 private:
  struct Entry {
    Value value;
    std::int64_t cost;
  };

  void markUsed(const Key& key) {
    auto at = std::find(order_.begin(), order_.end(), key);
    if (at != order_.end()) {
      order_.splice(order_.end(), order_, at);
    } else {
      order_.push_back(key);
    }
  }

  std::int64_t countLimit_;
  std::int64_t costLimit_;
  std::unordered_map<Key, Entry, Hash> store_;
  std::list<Key> order_;  // least recently used first; exactly the stored keys, each once
  std::int64_t totalCost_ = 0;
};

}  // namespace kelvo
