/*
 * Builds the list of windows a switcher shows and moves the selection through it. Ordering drops
 * the windows the options exclude, sorts the rest by recent use, and then rearranges the on-screen
 * ones among their own places to match the front-to-back order. Filtering, boosting and capping
 * each take a finished list and return a new one, working on indexes and copying windows only at
 * the end. The selection helpers deal in positions, so an index is meaningful only for the list it
 * was computed from.
 */
#include "Switcher/SwitcherOrdering.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "Launcher/FuzzyMatch.h"
#include "Platform/Collation.h"
#include "Platform/Numeric.h"
#include "Platform/Text.h"

namespace kelvo::SwitcherOrdering {

namespace {

// A window in several states needs each matching option: one both minimised and hidden is dropped
// if either option is off.
bool offered(const SwitcherWindow& window, const SwitcherOptions& options) {
  if (window.isMinimized && !options.includeMinimized) return false;
  if (window.isAppHidden && !options.includeHiddenApps) return false;
  if (window.isOnOtherSpace && !options.includeOtherSpaces) return false;
  return true;
}

// What the first sort compares, gathered once per candidate so that the comparator looks
// nothing up.
struct SortFacts {
  std::size_t index = 0;  // into the candidates
  std::optional<std::size_t> mru;
  std::optional<std::size_t> z;
  int rank = 0;
  std::uint32_t id = 0;
  // Points into the candidates, and the key below into the map of keys. Both stay valid through
  // the sorts because the candidates are neither resized nor moved from until then, and map
  // elements keep their address when the table grows.
  const std::string* appName = nullptr;
  // The collation sort key of the app name: comparing keys byte by byte is the localised
  // comparison, without a collator call per comparison.
  const std::string* key = nullptr;
};

// A window with a place in the on-screen order ranks first even if flagged minimised or hidden.
// Hidden is tested before minimised, so a window that is both ranks 3.
int rankOf(const SwitcherWindow& window, bool hasZ) {
  if (hasZ) return 0;
  if (window.isAppHidden) return 3;
  if (window.isMinimized) return 2;
  return 1;
}

}  // namespace

std::vector<SwitcherWindow> order(const std::vector<SwitcherWindow>& windows,
                                  const std::vector<std::uint32_t>& zOrder,
                                  const std::vector<std::uint32_t>& mru,
                                  const SwitcherOptions& options, const std::string& locale) {
  std::vector<SwitcherWindow> candidates;
  candidates.reserve(windows.size());
  std::unordered_set<std::uint32_t> candidateIDs;
  for (const auto& window : windows) {
    if (!offered(window, options)) continue;
    candidates.push_back(window);
    candidateIDs.insert(window.id);
  }
  if (candidates.empty()) return candidates;

  std::unordered_map<std::uint32_t, std::size_t> zPosition;
  // An id listed twice keeps its first, frontmost position, since try_emplace leaves an existing
  // entry alone.
  for (std::size_t i = 0; i < zOrder.size(); ++i) zPosition.try_emplace(zOrder[i], i);

  // The frontmost offered window counts as the most recent, whatever the stored list says.
  std::vector<std::uint32_t> working = mru;
  // Only the first offered id is promoted, then the loop stops. With 7 not offered, the on-screen
  // order 7, 2, 9 turns the recent list 4, 9, 2 into 2, 4, 9.
  for (std::uint32_t id : zOrder) {
    if (!candidateIDs.contains(id)) continue;
    std::erase(working, id);
    working.insert(working.begin(), id);
    break;
  }
  std::unordered_map<std::uint32_t, std::size_t> mruPosition;
  for (std::size_t i = 0; i < working.size(); ++i) mruPosition.try_emplace(working[i], i);

  std::unordered_map<std::string_view, std::string> keys;
  std::vector<SortFacts> facts;
  facts.reserve(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const SwitcherWindow& window = candidates[i];
    SortFacts f;
    f.index = i;
    if (auto found = mruPosition.find(window.id); found != mruPosition.end()) f.mru = found->second;
    if (auto found = zPosition.find(window.id); found != zPosition.end()) f.z = found->second;
    f.rank = rankOf(window, f.z.has_value());
    f.id = window.id;
    f.appName = &window.appName;
    // Windows of one app share a name, so the collation key is computed once per distinct name.
    auto [slot, fresh] = keys.try_emplace(window.appName);
    if (fresh) slot->second = collation::sortKeyStandard(window.appName, locale);
    f.key = &slot->second;
    facts.push_back(f);
  }

  const bool byRecentUse = !working.empty();
  std::stable_sort(facts.begin(), facts.end(), [&](const SortFacts& a, const SortFacts& b) {
    if (byRecentUse) {
      // Windows with a recorded use go before those without one; the later rules decide only among
      // windows without a record or with the same position.
      if (a.mru.has_value() != b.mru.has_value()) return a.mru.has_value();
      if (a.mru && *a.mru != *b.mru) return *a.mru < *b.mru;
    }
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.z && b.z && *a.z != *b.z) return *a.z < *b.z;
    if (*a.appName == *b.appName) return a.id < b.id;
    // Names the collator calls equal are not separated: they keep the candidates' order.
    return *a.key < *b.key;
  });

  // The on-screen windows take the slots the first sort gave on-screen windows, in their
  // front-to-back order.
  std::vector<const SortFacts*> onScreen;
  // If the first sort gives 1, 8, 3, 2 and the screen order is 1, 2, 3, the on-screen slots are
  // the first, third and fourth. Refilling them gives 1, 8, 2, 3, with window 8 keeping its place.
  for (const auto& f : facts) {
    if (f.z) onScreen.push_back(&f);
  }
  std::stable_sort(onScreen.begin(), onScreen.end(),
                   [](const SortFacts* a, const SortFacts* b) { return *a->z < *b->z; });

  std::vector<SwitcherWindow> result;
  result.reserve(facts.size());
  std::size_t nextOnScreen = 0;
  for (const auto& f : facts) {
    // There are as many on-screen entries as on-screen slots, so the counter stays in range and
    // each candidate is moved from exactly once.
    const SortFacts& chosen = f.z ? *onScreen[nextOnScreen++] : f;
    result.push_back(std::move(candidates[chosen.index]));
  }
  return result;
}

std::vector<SwitcherWindow> filter(const std::vector<SwitcherWindow>& windows,
                                   std::string_view query) {
  const std::string_view trimmed = text::trimWhitespace(query);
  if (trimmed.empty()) return windows;

  struct Scored {
    std::size_t index;
    double score;
  };
  std::vector<Scored> kept;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const SwitcherWindow& window = windows[i];
    const auto app = FuzzyMatch::score(trimmed, window.appName);
    auto title = FuzzyMatch::score(trimmed, window.title);
    // The joined text lets one query span the app name and the title. The 0.95 factor makes the
    // app name win a tie: equal scores of 10 become 10 against 9.5.
    auto joined = FuzzyMatch::score(trimmed, window.appName + " " + window.title);
    if (title) *title *= 0.95;
    if (joined) *joined *= 0.95;

    std::optional<double> best;
    for (const auto& score : {app, title, joined}) {
      if (score && (!best || *score > *best)) best = score;
    }
    std::optional<double> bestText;
    for (const auto& score : {title, joined}) {
      if (score && (!bestText || *score > *bestText)) bestText = score;
    }
    // A match on the app name is enough whatever its score, while a match found only in the title
    // or joined text must score above 0. In either case at least one score exists, so best holds a
    // value here.
    if (app || (bestText && *bestText > 0)) kept.push_back({i, *best});
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Scored& a, const Scored& b) { return a.score > b.score; });

  std::vector<SwitcherWindow> result;
  result.reserve(kept.size());
  for (const auto& k : kept) result.push_back(windows[k.index]);
  return result;
}

std::int64_t initialSelection(std::int64_t count) {
  return count > 1 ? 1 : 0;
}

std::int64_t step(std::int64_t index, std::int64_t delta, std::int64_t count) {
  return numeric::wrapIndex(index, delta, count);
}

std::vector<SwitcherWindow> scoped(const std::vector<SwitcherWindow>& windows, std::int32_t pid) {
  std::vector<SwitcherWindow> result;
  for (const auto& window : windows) {
    if (window.pid == pid) result.push_back(window);
  }
  return result;
}

std::int64_t nextInSameApp(const std::vector<SwitcherWindow>& windows, std::int64_t index) {
  if (index < 0 || static_cast<std::uint64_t>(index) >= windows.size()) return index;
  const std::int32_t pid = windows[static_cast<std::size_t>(index)].pid;
  std::vector<std::int64_t> same;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (windows[i].pid == pid) same.push_back(static_cast<std::int64_t>(i));
  }
  // The window at index is itself in the list, so the search below finds it and advancing the
  // iterator is valid. With process ids 10, 20, 10, index 2 wraps to 0.
  if (same.size() < 2) return index;
  auto at = std::find(same.begin(), same.end(), index);
  return ++at == same.end() ? same.front() : *at;
}

std::vector<SwitcherWindow> boost(const std::vector<SwitcherWindow>& windows, std::int64_t keep,
                                  const std::function<double(const SwitcherWindow&)>& score) {
  // Fewer than no windows cannot keep their place: a negative count keeps none.
  const auto kept = static_cast<std::uint64_t>(std::max<std::int64_t>(keep, 0));
  if (kept >= windows.size()) return windows;

  const auto head = static_cast<std::size_t>(kept);
  struct Scored {
    std::size_t index;
    double score;
  };
  std::vector<Scored> tail;
  tail.reserve(windows.size() - head);
  for (std::size_t i = head; i < windows.size(); ++i) {
    const double s = score(windows[i]);
    // NaN compares false with everything, which would break the ordering the sort relies on. With
    // keep 1 and scores 0.2, NaN, 0.9 for the rest, the original positions come out as 0, 3, 1, 2.
    tail.push_back({i, std::isnan(s) || s < 0 ? 0.0 : s});
  }
  std::stable_sort(tail.begin(), tail.end(),
                   [](const Scored& a, const Scored& b) { return a.score > b.score; });

  std::vector<SwitcherWindow> result(windows.begin(),
                                     windows.begin() + static_cast<std::ptrdiff_t>(head));
  result.reserve(windows.size());
  for (const auto& t : tail) result.push_back(windows[t.index]);
  return result;
}

std::vector<SwitcherWindow> fairCap(const std::vector<SwitcherWindow>& windows,
                                    std::int64_t limit) {
  const auto wanted = static_cast<std::uint64_t>(std::max<std::int64_t>(limit, 0));
  if (wanted >= windows.size()) return windows;

  // Chosen by place in the list, so that a window listed twice cannot push the result past
  // the limit.
  std::vector<bool> chosen(windows.size(), false);
  std::uint64_t count = 0;
  std::unordered_set<std::int32_t> seenApps;
  // The first pass takes one window per process id, the second fills what is left from the top.
  // With process ids 5, 5, 5, 6 and limit 3, it picks positions 0 and 3, then 1, and the result is
  // 0, 1, 3.
  for (std::size_t i = 0; i < windows.size() && count < wanted; ++i) {
    if (seenApps.insert(windows[i].pid).second) {
      chosen[i] = true;
      ++count;
    }
  }
  for (std::size_t i = 0; i < windows.size() && count < wanted; ++i) {
    if (!chosen[i]) {
      chosen[i] = true;
      ++count;
    }
  }

  std::vector<SwitcherWindow> result;
  result.reserve(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (chosen[i]) result.push_back(windows[i]);
  }
  return result;
}

}  // namespace kelvo::SwitcherOrdering
