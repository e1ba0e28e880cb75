#include "AI/Usage/UsageCollector.h"

namespace kelvo {

void UsageCollector::take(const std::string& key, const UsageEntry& entry) {
  auto [it, inserted] = index_.try_emplace(key, kept_.size());
  if (inserted) {
    kept_.push_back(entry);
    return;
  }
  UsageEntry& existing = kept_[it->second];
  if (entry.output >= existing.output) existing = entry;
}

std::vector<UsageEntry> UsageCollector::entries(Date since) const {
  std::vector<UsageEntry> result;
  result.reserve(kept_.size());
  for (const UsageEntry& entry : kept_) {
    if (entry.date >= since) result.push_back(entry);
  }
  return result;
}

}  // namespace kelvo
