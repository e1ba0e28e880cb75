/*
 * Builds the recents list and works out which entry is selected as keys are pressed or the list
 * changes. `merge` wraps records in entries whose date gives the sort order and whose prefixed id
 * identifies them. The selection functions work on plain vectors of such ids, so they need no
 * records and keep no state: the current id goes in and the new one comes out. The filter
 * functions decide which kinds `merge` takes in.
 */
#include "Capture/RecentsFeed.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvo {

std::string_view toString(RecentsFilter filter) {
  switch (filter) {
    case RecentsFilter::all:
      return "all";
    case RecentsFilter::screenshots:
      return "screenshots";
    case RecentsFilter::copies:
      return "copies";
  }
  return "all";
}

std::optional<RecentsFilter> recentsFilterFromString(std::string_view raw) {
  // Parsing compares against `toString`, so the two directions cannot drift apart. The match is
  // exact: "all" is found, "All" gives nothing.
  for (RecentsFilter f : allRecentsFilters())
    if (toString(f) == raw) return f;
  return std::nullopt;
}

std::string_view title(RecentsFilter filter) {
  switch (filter) {
    case RecentsFilter::all:
      return "All";
    case RecentsFilter::screenshots:
      return "Screenshots";
    case RecentsFilter::copies:
      return "Copies";
  }
  return "All";
}

const std::vector<RecentsFilter>& allRecentsFilters() {
  // The order must follow the enum's declaration, because `next` uses a filter's numeric value as
  // its index here.
  static const std::vector<RecentsFilter> all = {RecentsFilter::all, RecentsFilter::screenshots,
                                                 RecentsFilter::copies};
  return all;
}

namespace RecentsFilters {

RecentsFilter effective(RecentsFilter filter, bool copiesAvailable) {
  // Without copies, `all` falls back to `screenshots` as well, not just `copies`.
  return copiesAvailable ? filter : RecentsFilter::screenshots;
}
bool wantsShots(RecentsFilter filter) {
  return filter != RecentsFilter::copies;
}
bool wantsCopies(RecentsFilter filter) {
  return filter != RecentsFilter::screenshots;
}

RecentsFilter next(RecentsFilter filter, long long step) {
  const long long position = static_cast<long long>(filter);
  // The step is reduced before the addition, so a huge step cannot overflow. A remainder keeps its
  // sign in C++: from `all` (0) with step -1 this gives -1, and adding 3 leads to `copies` (2).
  // The 3 has to match the number of filters.
  long long r = (position + step % 3) % 3;
  if (r < 0) r += 3;
  return allRecentsFilters()[static_cast<std::size_t>(r)];
}

}  // namespace RecentsFilters

namespace RecentsFeed {

std::string Entry::id() const {
  // The prefix keeps a screenshot and a clip with the same numeric id apart, as "s5" and "c5".
  if (const auto* shot = std::get_if<ScreenshotRecord>(&item))
    return "s" + std::to_string(shot->id);
  return "c" + std::to_string(std::get<ClipRecord>(item).id);
}

double Entry::date() const {
  if (const auto* shot = std::get_if<ScreenshotRecord>(&item)) return shot->createdAt;
  return std::get<ClipRecord>(item).lastUsedAt;
}

std::vector<Entry> merge(const std::vector<ScreenshotRecord>& shots,
                         const std::vector<ClipRecord>& clips, RecentsFilter filter,
                         long long limit) {
  // This must come before the cast to unsigned below, where a negative limit would turn into a
  // huge one and cut nothing.
  if (limit <= 0) return {};
  std::vector<Entry> entries;
  if (RecentsFilters::wantsShots(filter))
    for (const auto& s : shots) entries.push_back(Entry{s});
  if (RecentsFilters::wantsCopies(filter))
    for (const auto& c : clips) entries.push_back(Entry{c});
  // A stable sort keeps the list order for equal dates: screenshots first, then the given
  // order within each kind.
  // A date that is not a number sorts last, so the order stays a strict weak one.
  auto key = [](const Entry& e) {
    const double d = e.date();
    return std::isnan(d) ? -std::numeric_limits<double>::infinity() : d;
  };
  std::stable_sort(entries.begin(), entries.end(),
                   [&](const Entry& a, const Entry& b) { return key(a) > key(b); });
  // The cut follows the sort, so the newest entries of both kinds together survive, not a share of
  // each.
  if (static_cast<unsigned long long>(limit) < entries.size())
    entries.resize(static_cast<std::size_t>(limit));
  return entries;
}

std::optional<std::string> move(const std::optional<std::string>& current, long long step,
                                const std::vector<std::string>& ids) {
  if (ids.empty()) return std::nullopt;
  // With no selection, or one that is no longer listed, the result is the first entry, whatever
  // the step.
  const auto it = current ? std::find(ids.begin(), ids.end(), *current) : ids.end();
  if (it == ids.end()) return ids.front();
  const long long last = static_cast<long long>(ids.size()) - 1;
  const long long position = it - ids.begin();
  long long target;
  // The step is compared with the room left instead of being added first, so extreme steps cannot
  // overflow. With 5 ids and position 3, step 4 exceeds the room of 1 and gives 4, while step -9
  // is below -3 and gives 0.
  if (step > 0)
    target = step > last - position ? last : position + step;
  else
    target = step < -position ? 0 : position + step;
  return ids[static_cast<std::size_t>(target)];
}

std::optional<std::string> keep(const std::optional<std::string>& current,
                                const std::vector<std::string>& oldIds,
                                const std::vector<std::string>& newIds) {
  if (newIds.empty()) return std::nullopt;
  if (!current) return newIds.front();
  if (std::find(newIds.begin(), newIds.end(), *current) != newIds.end()) return current;
  // A vanished selection passes to whatever now stands at its old position, or to the last entry
  // if the list became too short. With old a, b, c, new a, b and c selected, position 2 is held to
  // 1 and b is chosen. An id missing from the old list too counts as position 0.
  const auto it = std::find(oldIds.begin(), oldIds.end(), *current);
  const std::size_t position =
      it == oldIds.end() ? 0 : static_cast<std::size_t>(it - oldIds.begin());
  return newIds[std::min(position, newIds.size() - 1)];
}

std::optional<std::string> nth(long long n, const std::vector<std::string>& ids) {
  if (n < 1 || n > 9 || n > static_cast<long long>(ids.size())) return std::nullopt;
  return ids[static_cast<std::size_t>(n - 1)];
}

long long clipFetchLimit(long long limit, long long pinned) {
  const long long a = std::max(limit, 0LL), b = std::max(pinned, 0LL);
  // The sum is tested by subtraction because signed overflow is undefined; a sum that would not
  // fit becomes the largest value.
  if (a > std::numeric_limits<long long>::max() - b) return std::numeric_limits<long long>::max();
  return a + b;
}

}  // namespace RecentsFeed

}  // namespace kelvo
