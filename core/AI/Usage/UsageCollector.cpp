/*
 * Keeps one entry per key by pointing at entries and key texts held elsewhere, with a hash table
 * of positions to find a key again. `take` stores its arguments and then goes through `borrow`, so
 * both follow the same rule for repeated keys.
 */
#include "AI/Usage/UsageCollector.h"

#include <functional>

namespace kelvo {

// The size stays a power of two, as the mask in `slotOf` requires: 100 keys give 256 slots. A new
// size changes where keys belong, so all are placed again.
void UsageCollector::reserve(std::size_t keys) {
  kept_.reserve(keys);
  keys_.reserve(keys);
  std::size_t size = 16;
  while (size < 2 * keys) size *= 2;
  if (size <= slots_.size()) return;
  slots_.assign(size, 0);
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    slots_[slotOf(keys_[i], std::hash<std::string_view>{}(keys_[i]))] =
        static_cast<std::uint32_t>(i + 1);
  }
}

void UsageCollector::grow() {
  // Passing the slot count as the key count doubles the table: 16 slots become 32.
  reserve(slots_.empty() ? 8 : slots_.size());
}

// Needs a non-empty table, which `borrow` ensures by growing first.
std::size_t UsageCollector::slotOf(std::string_view key, std::size_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    std::uint32_t at = slots_[slot];
    if (at == 0 || keys_[at - 1] == key) return slot;
  }
}

void UsageCollector::borrow(std::string_view key, const UsageEntry& entry) {
  // At most half full, so a search always ends at an empty slot.
  if (2 * (keys_.size() + 1) > slots_.size()) grow();
  std::size_t slot = slotOf(key, std::hash<std::string_view>{}(key));
  if (slots_[slot] == 0) {
    kept_.push_back(&entry);
    keys_.push_back(key);
    slots_[slot] = static_cast<std::uint32_t>(kept_.size());
    return;
  }
  const UsageEntry*& existing = kept_[slots_[slot] - 1];
  if (entry.output >= existing->output) existing = &entry;
}

void UsageCollector::take(std::string key, UsageEntry entry) {
  // A deque does not move its elements on `push_back`, so earlier pointers and views stay valid.
  ownedEntries_.push_back(std::move(entry));
  // A key already met keeps its first text; a new one is stored before it is indexed.
  ownedKeys_.push_back(std::move(key));
  borrow(ownedKeys_.back(), ownedEntries_.back());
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
