#include "AI/Usage/UsageCollector.h"

namespace kelvo {

void UsageCollector::borrow(std::string_view key, const UsageEntry& entry) {
  auto [it, inserted] = index_.try_emplace(key, kept_.size());
  if (inserted) {
    kept_.push_back(&entry);
    return;
  }
  const UsageEntry*& existing = kept_[it->second];
  if (entry.output >= existing->output) existing = &entry;
}

void UsageCollector::take(std::string key, UsageEntry entry) {
  ownedEntries_.push_back(std::move(entry));
  // A key already met keeps its first text; a new one is stored before it is indexed.
  if (index_.find(key) == index_.end()) {
    ownedKeys_.push_back(std::move(key));
    borrow(ownedKeys_.back(), ownedEntries_.back());
  } else {
    borrow(key, ownedEntries_.back());
  }
}

std::vector<UsageEntry> UsageCollector::entries(Date since) const {
  std::vector<UsageEntry> result;
  result.reserve(kept_.size());
  for (const UsageEntry* entry : kept_) {
    if (entry->date >= since) result.push_back(*entry);
  }
  return result;
}

}  // namespace kelvo
