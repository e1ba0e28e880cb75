// The recents view: the latest screenshots and clipboard copies in one newest-first list,
// with a filter and keyboard navigation over entry ids ("s42" for a screenshot, "c17" for a
// clip).
//
// Pure functions over values the caller read from the screenshot index and the clipboard
// store; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Clips.h"
#include "Stores/ScreenshotStore.h"

namespace kelvo {

enum class RecentsFilter { all, screenshots, copies };

std::string_view toString(RecentsFilter filter);  // "all", "screenshots", "copies"
std::optional<RecentsFilter> recentsFilterFromString(std::string_view raw);
std::string_view title(RecentsFilter filter);  // "All", "Screenshots", "Copies"
const std::vector<RecentsFilter>& allRecentsFilters();

namespace RecentsFilters {
// The filter itself when copies can be shown, else `screenshots`.
RecentsFilter effective(RecentsFilter filter, bool copiesAvailable);
bool wantsShots(RecentsFilter filter);
bool wantsCopies(RecentsFilter filter);
// The filter `step` places further along the cases, wrapping both ways.
RecentsFilter next(RecentsFilter filter, long long step);
}  // namespace RecentsFilters

namespace RecentsFeed {

struct Entry {
  std::variant<ScreenshotRecord, ClipRecord> item;

  std::string id() const;  // "s" or "c" and the record's id
  double date() const;     // a screenshot's createdAt, a clip's lastUsedAt
  bool operator==(const Entry&) const = default;
};

// Newest first; equal dates keep screenshots before clips and each kind's given order.
std::vector<Entry> merge(const std::vector<ScreenshotRecord>& shots,
                         const std::vector<ClipRecord>& clips, RecentsFilter filter,
                         long long limit);

// The selection after moving `step` entries, clamped to the list (no wrapping).
std::optional<std::string> move(const std::optional<std::string>& current, long long step,
                                const std::vector<std::string>& ids);
// The selection after the list changed from `oldIds` to `newIds`.
std::optional<std::string> keep(const std::optional<std::string>& current,
                                const std::vector<std::string>& oldIds,
                                const std::vector<std::string>& newIds);
// The id for number key `n` (1 to 9).
std::optional<std::string> nth(long long n, const std::vector<std::string>& ids);
// How many clips to read for a feed of `limit` entries with `pinned` pinned clips.
long long clipFetchLimit(long long limit, long long pinned);

}  // namespace RecentsFeed

}  // namespace kelvo
