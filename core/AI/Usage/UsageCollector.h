// Gathers the usage records of one scan so that each model response counts once.
//
// Claude Code streams one response over several log lines that share its key while the
// output count grows; the first line alone would undercount the output. So for a key met
// again the entry with the largest output stays (of equals, the later one), at the place
// where the key was first met, and the scan window is applied to the entry that stayed.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "AI/AIUsage.h"

namespace kelvo {

class UsageCollector {
 public:
  // Room for about `keys` keys without growing.
  void reserve(std::size_t keys);
  // Keeps its own copies of `key` and `entry`.
  void take(std::string key, UsageEntry entry);
  // Refers to `key` and `entry`, which must outlive the collector: a scan hands over the
  // entries its file states hold, and copies only those it returns.
  void borrow(std::string_view key, const UsageEntry& entry);
  // The kept entries dated at or after `since`, in the order their keys were first met.
  std::vector<UsageEntry> entries(Date since) const;

 private:
  // The slot of `key`: where it is, or the empty slot where it goes.
  std::size_t slotOf(std::string_view key, std::size_t hash) const;
  void grow();

  std::vector<const UsageEntry*> kept_;
  std::vector<std::string_view> keys_;  // of `kept_`, same places
  // Open addressing over `keys_`: 0 is an empty slot, else the place in `kept_` plus 1.
  // A scan meets hundreds of thousands of keys; one flat table spares a node per key.
  std::vector<std::uint32_t> slots_;
  std::deque<std::string> ownedKeys_;
  std::deque<UsageEntry> ownedEntries_;
};

}  // namespace kelvo
