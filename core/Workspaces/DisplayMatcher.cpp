/*
 * Pairs the displays of a saved setup with those attached now, and tells whether both are the same
 * setup. `pair` tries exact identity, then model, then nearest position, and each attached display
 * is handed out at most once from a shared list of free positions. `sameSetup` runs `pair` and
 * then rejects any partner of a different model.
 */
#include "Workspaces/DisplayMatcher.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace kelvo::DisplayMatcher {

namespace {

struct Identity {
  std::string key;
  std::string modelKey;
};

std::vector<Identity> identities(std::span<const DisplayInfo> displays) {
  std::vector<Identity> out;
  out.reserve(displays.size());
  for (const auto& display : displays) out.push_back({display.key(), display.modelKey()});
  return out;
}

double centreDistance(const geometry::Rect& a, const geometry::Rect& b) {
  return std::hypot(a.midX() - b.midX(), a.midY() - b.midY());
}

}  // namespace

std::map<std::string, DisplayInfo> pair(std::span<const DisplayInfo> saved,
                                        std::span<const DisplayInfo> current) {
  const std::vector<Identity> savedIDs = identities(saved);
  const std::vector<Identity> currentIDs = identities(current);
  std::map<std::string, DisplayInfo> result;
  // Positions in `current` still free, in their given order.
  std::vector<std::size_t> free(current.size());
  for (std::size_t i = 0; i < free.size(); ++i) free[i] = i;

  // The result is keyed by the saved display's key, so a saved display whose key is already there
  // counts as paired.
  auto unpaired = [&](std::size_t s) { return !result.contains(savedIDs[s].key); };
  auto take = [&](std::size_t s, std::vector<std::size_t>::iterator slot) {
    result.emplace(savedIDs[s].key, current[*slot]);
    // Erasing keeps the rest in their given order, which settles ties, but invalidates `slot`, so
    // it comes last.
    free.erase(slot);
  };
  auto byIdentity = [&](std::string Identity::*field) {
    for (std::size_t s = 0; s < saved.size(); ++s) {
      if (!unpaired(s)) continue;
      auto slot = std::find_if(free.begin(), free.end(), [&](std::size_t c) {
        return currentIDs[c].*field == savedIDs[s].*field;
      });
      if (slot != free.end()) take(s, slot);
    }
  };
  // The key pass must finish for all saved displays before models are compared. With units 1 and 2
  // of one model saved and units 2 and 3 attached, 2 keeps 2 and 1 then gets 3; models first would
  // give 2 to 1.
  byIdentity(&Identity::key);
  byIdentity(&Identity::modelKey);

  // Nearest place, serving the saved displays from left to right.
  std::vector<std::size_t> byX(saved.size());
  for (std::size_t i = 0; i < byX.size(); ++i) byX[i] = i;
  std::stable_sort(byX.begin(), byX.end(), [&](std::size_t a, std::size_t b) {
    return saved[a].frame.minX() < saved[b].frame.minX();
  });
  for (std::size_t s : byX) {
    if (free.empty()) break;
    // A saved built-in display is never paired by position, only by identity.
    if (!unpaired(s) || saved[s].isBuiltin) continue;
    auto best = free.begin();
    double bestDistance = centreDistance(saved[s].frame, current[*best].frame);
    for (auto slot = free.begin() + 1; slot != free.end(); ++slot) {
      double distance = centreDistance(saved[s].frame, current[*slot].frame);
      // Strictly less, so of two equally near displays the earlier one in `current` wins.
      if (distance < bestDistance) {
        best = slot;
        bestDistance = distance;
      }
    }
    take(s, best);
  }
  return result;
}

bool sameSetup(std::span<const DisplayInfo> saved, std::span<const DisplayInfo> current) {
  if (saved.size() != current.size()) return false;
  const auto pairs = pair(saved, current);
  if (pairs.size() != saved.size()) return false;
  for (const auto& display : saved) {
    auto partner = pairs.find(display.key());
    // A pair made by position alone can join different models, and that is not the same setup.
    // Positions and modes are not compared.
    if (partner == pairs.end() || partner->second.modelKey() != display.modelKey()) return false;
  }
  return true;
}

}  // namespace kelvo::DisplayMatcher
