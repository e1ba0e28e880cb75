// Gathers the usage records of one scan so that each model response counts once.
//
// Claude Code streams one response over several log lines that share its key while the
// output count grows; the first line alone would undercount the output. So for a key met
// again the entry with the largest output stays (of equals, the later one), at the place
// where the key was first met, and the scan window is applied to the entry that stayed.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "AI/AIUsage.h"

namespace kelvo {

class UsageCollector {
 public:
  void take(const std::string& key, const UsageEntry& entry);
  // The kept entries dated at or after `since`, in the order their keys were first met.
  std::vector<UsageEntry> entries(Date since) const;

 private:
  std::vector<UsageEntry> kept_;
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace kelvo
