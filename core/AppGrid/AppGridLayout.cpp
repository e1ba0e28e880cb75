/*
 * Builds the grid's sections from an app list and turns arrow steps into a new selection.
 * `sections` drops hidden and repeated apps, sorts the rest and indexes the sorted list by id;
 * `results` and the shorter sections find apps through that table and copy them out. The table
 * holds pointers into the sorted list and views of its ids, so the list must not change or move
 * while the table is in use. The navigation half knows nothing of apps and works only from item
 * counts per section.
 */
#include "AppGrid/AppGridLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

#include "Launcher/FuzzyMatch.h"
#include "Platform/Collation.h"

namespace kelvo {
namespace {

// Exclusive, unlike the group threshold below: an app matching at exactly 0.2 is dropped, a group
// name at exactly 0.75 passes.
constexpr double kMatchThreshold = 0.2;
constexpr double kGroupThreshold = 0.75;
// A group name matching at 0.9 gives its members 0.63, so an app that scores 0.8 by itself keeps
// its own score.
constexpr double kGroupWeight = 0.7;

// The apps sorted alphabetically: one sort key per app, then plain byte comparisons, which
// order as the collator does at a fraction of the cost.
std::vector<AppGridApp> sortedAlphabetically(const std::vector<const AppGridApp*>& apps,
                                             const std::string& locale) {
  std::vector<std::string> keys;
  keys.reserve(apps.size());
  for (const AppGridApp* app : apps) keys.push_back(collation::sortKeyStandard(app->name, locale));
  // Indices are sorted rather than apps, so that each key stays paired with its app.
  std::vector<std::size_t> order(apps.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    int byName = keys[a].compare(keys[b]);
    if (byName != 0) return byName < 0;
    // Apps may share a name, and std::sort promises no order between equals, so the id decides, as
    // in `alphabetical`.
    return apps[a]->id < apps[b]->id;
  });
  std::vector<AppGridApp> out;
  out.reserve(apps.size());
  for (std::size_t index : order) out.push_back(*apps[index]);
  return out;
}

}  // namespace

// std::visit needs an overload for each alternative, so a new kind won't compile until it is named
// here. The prefix keeps a group whose id is "recent" apart from the Recent section.
std::string AppGridSection::id() const {
  struct Name {
    std::string operator()(const Recent&) const { return "recent"; }
    std::string operator()(const Group& group) const { return "group-" + group.id; }
    std::string operator()(const Running&) const { return "running"; }
    std::string operator()(const All&) const { return "all"; }
    std::string operator()(const Results&) const { return "results"; }
  };
  return std::visit(Name{}, kind);
}

namespace AppGridLayout {

bool alphabetical(const AppGridApp& a, const AppGridApp& b, const std::string& locale) {
  int byName = collation::localizedStandard(a.name, b.name, locale);
  if (byName != 0) return byName < 0;
  return a.id < b.id;
}

// Two passes fill one score table: each app's own match, then group membership, which can only
// raise a score. The table's keys are views of ids held elsewhere, so what `all` and `byID` refer
// to must outlive the call.
std::vector<AppGridApp> results(std::string_view query, const std::vector<AppGridApp>& all,
                                const AppGridBook& book, const AppsByID& byID, const Boost& boost,
                                const std::string& locale) {
  std::unordered_map<std::string_view, double> scores;
  for (const AppGridApp& app : all) {
    std::optional<double> match = FuzzyMatch::best(query, app.name, app.keywords);
    // The negated test also skips a NaN match. It looks at the bare match, so a boost can't bring
    // in an app whose name and keywords barely fit.
    if (!match || !(*match > kMatchThreshold)) continue;
    // Calling an empty std::function throws, so no boost means a weight of 1.
    double weight = boost ? boost(app.id, query) : 1.0;
    double score = weight * *match;
    // A NaN would break the ordering that the sort below relies on.
    scores[app.id] = std::isnan(score) ? 0.0 : score;
  }
  for (const AppGroup& group : book.groups) {
    if (group.appIDs.empty()) continue;
    std::optional<double> match = FuzzyMatch::score(query, group.name);
    if (!match || !(*match >= kGroupThreshold)) continue;
    const double fromGroup = *match * kGroupWeight;
    for (const std::string& id : group.appIDs) {
      auto found = byID.find(id);
      if (found == byID.end()) continue;
      // The group's share is not boosted. With an own score of 0.5 and 0.63 from the group, the
      // app ends at 0.63.
      auto [entry, added] = scores.try_emplace(found->first, fromGroup);
      if (!added) entry->second = std::max(entry->second, fromGroup);
    }
  }
  // `all` is alphabetical already, so a stable sort by score leaves ties in that order.
  std::vector<std::pair<double, const AppGridApp*>> ranked;
  ranked.reserve(scores.size());
  for (const AppGridApp& app : all) {
    auto found = scores.find(app.id);
    if (found != scores.end()) ranked.emplace_back(found->second, &app);
  }
  // `sections` builds `byID` from `all` itself, so for its calls the sizes agree and this block is
  // skipped.
  if (ranked.size() != scores.size()) {
    // The table named apps missing from `all`: they still rank, by the same order.
    std::vector<const AppGridApp*> extra;
    for (const auto& entryOfTable : scores) {
      const auto& id = entryOfTable.first;
      auto inAll = std::find_if(ranked.begin(), ranked.end(),
                                [&](const auto& entry) { return entry.second->id == id; });
      // `at` finds every such id: one that is not in `all` can only have been scored from `byID`
      // in the group pass.
      if (inAll == ranked.end()) extra.push_back(byID.at(id));
    }
    std::sort(extra.begin(), extra.end(), [&](const AppGridApp* a, const AppGridApp* b) {
      return alphabetical(*a, *b, locale);
    });
    for (const AppGridApp* app : extra) ranked.emplace_back(scores.at(app->id), app);
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<AppGridApp> out;
  out.reserve(ranked.size());
  for (const auto& entry : ranked) out.push_back(*entry.second);
  return out;
}

std::vector<AppGridSection> sections(const std::vector<AppGridApp>& apps, const AppGridBook& book,
                                     const std::vector<std::string>& recent,
                                     const std::unordered_set<std::string>& running,
                                     std::string_view query, const AppGridOptions& options,
                                     const Boost& boost, const std::string& locale) {
  const std::unordered_set<std::string_view> hidden(book.hidden.begin(), book.hidden.end());
  std::vector<const AppGridApp*> visible;
  std::unordered_set<std::string_view> seen;
  visible.reserve(apps.size());
  for (const AppGridApp& app : apps) {
    // The insert fails for an id already seen, which is how the first copy wins. Hidden apps stop
    // here and so appear in no section, search results included.
    if (!hidden.contains(app.id) && seen.insert(app.id).second) visible.push_back(&app);
  }

  std::vector<AppGridApp> all = sortedAlphabetically(visible, locale);
  AppsByID byID;
  byID.reserve(all.size());
  for (const AppGridApp& app : all) byID.emplace(app.id, &app);
  auto appsFor = [&](const std::vector<std::string>& ids, std::uint64_t limit) {
    std::vector<AppGridApp> items;
    for (const std::string& id : ids) {
      // The limit counts apps found, not ids read: with a limit of 2, the ids a, gone, b still
      // give a and b.
      if (items.size() >= limit) break;
      auto found = byID.find(id);
      if (found != byID.end()) items.push_back(*found->second);
    }
    return items;
  };

  std::vector<AppGridSection> out;
  const std::string normalized = FuzzyMatch::normalize(query);
  if (!normalized.empty()) {
    out.push_back({AppGridSection::Results{}, "Results",
                   results(normalized, all, book, byID, boost, locale)});
    return out;
  }
  if (options.showRecent && options.recentLimit > 0) {
    // The check for a positive limit must come first, as a negative one would turn into a huge
    // unsigned number.
    auto items = appsFor(recent, static_cast<std::uint64_t>(options.recentLimit));
    if (!items.empty()) out.push_back({AppGridSection::Recent{}, "Recent", std::move(items)});
  }
  for (const AppGroup& group : book.groups) {
    out.push_back({AppGridSection::Group{group.id}, group.name,
                   appsFor(group.appIDs, std::numeric_limits<std::uint64_t>::max())});
  }
  if (options.showRunning) {
    std::vector<AppGridApp> items;
    // Walking `all` puts running apps in alphabetical order and passes over running ids the grid
    // doesn't show.
    for (const AppGridApp& app : all) {
      if (running.contains(app.id)) items.push_back(app);
    }
    if (!items.empty()) out.push_back({AppGridSection::Running{}, "Running", std::move(items)});
  }
  // The last use of the list and its table: the section takes the list itself.
  byID.clear();
  out.push_back({AppGridSection::All{}, "All Apps", std::move(all)});
  return out;
}

// The extra spacing in the width pays for the gap the last tile doesn't need. Width 500, tile 80
// and spacing 10 give 510 / 90 = 5.67, so 5 tiles.
std::int64_t columns(double width, double tile, double spacing) {
  if (!(tile > 0)) return 1;
  const double quotient = (width + spacing) / (tile + spacing);
  // 2^63, the first double past the integer range.
  constexpr double limit = 9223372036854775808.0;
  // Converting a double outside the integer's range is undefined, so this must precede the cast.
  // It also catches a spacing that cancels the tile and makes the divisor zero.
  if (!std::isfinite(quotient) || quotient >= limit || quotient <= -limit) return 1;
  const auto n = static_cast<std::int64_t>(quotient);
  return n >= 2 ? n : 1;
}

}  // namespace AppGridLayout

namespace AppGridNav {
namespace {

bool hasItems(const std::vector<std::int64_t>& counts, std::size_t index) {
  return counts[index] >= 1;
}

std::optional<std::size_t> nextWithItems(const std::vector<std::int64_t>& counts, std::size_t s) {
  for (std::size_t t = s + 1; t < counts.size(); ++t) {
    if (hasItems(counts, t)) return t;
  }
  return std::nullopt;
}

std::optional<std::size_t> previousWithItems(const std::vector<std::int64_t>& counts,
                                             std::size_t s) {
  // The test runs before the decrement, so the body sees s - 1 down to 0 and the unsigned index
  // never wraps there.
  for (std::size_t t = s; t-- > 0;) {
    if (hasItems(counts, t)) return t;
  }
  return std::nullopt;
}

AppGridCursor at(std::size_t section, std::int64_t item) {
  return AppGridCursor{static_cast<std::int64_t>(section), item};
}

}  // namespace

std::optional<AppGridCursor> first(const std::vector<std::int64_t>& counts) {
  for (std::size_t s = 0; s < counts.size(); ++s) {
    if (hasItems(counts, s)) return at(s, 0);
  }
  return std::nullopt;
}

std::optional<AppGridCursor> section(std::int64_t number, const std::vector<std::int64_t>& counts) {
  if (number < 1 || static_cast<std::uint64_t>(number) > counts.size()) return std::nullopt;
  const auto index = static_cast<std::size_t>(number - 1);
  if (!hasItems(counts, index)) return std::nullopt;
  return at(index, 0);
}

// A nonzero `dx` settles the move and `dy` is ignored. With nowhere to go the cursor keeps its
// place, but its item is still clamped into the section.
AppGridCursor move(AppGridCursor cursor, std::int64_t dx, std::int64_t dy,
                   const std::vector<std::int64_t>& counts, std::int64_t columns) {
  // A cursor left over from an earlier set of sections restarts at the first item, or comes back
  // unchanged when every section is empty.
  if (cursor.section < 0 || static_cast<std::uint64_t>(cursor.section) >= counts.size() ||
      !hasItems(counts, static_cast<std::size_t>(cursor.section))) {
    return first(counts).value_or(cursor);
  }
  const auto s = static_cast<std::size_t>(cursor.section);
  const std::int64_t last = counts[s] - 1;
  const std::int64_t i = std::clamp<std::int64_t>(cursor.item, 0, last);
  const std::int64_t cols = columns > 1 ? columns : 1;

  // Every sum below is compared before it is formed, so huge steps clamp instead of
  // overflowing.
  if (dx != 0) {
    if (dx > 0) {
      // From item 7 with last 9, 2 steps reach item 9, while 3 or more land on item 0 of the next
      // section; the surplus is not carried over.
      if (dx <= last - i) return at(s, i + dx);
      if (auto next = nextWithItems(counts, s)) return at(*next, 0);
      return at(s, i);
    }
    // Negating `i` is always possible, whereas negating the smallest `dx` would overflow.
    if (dx >= -i) return at(s, i + dx);
    if (auto previous = previousWithItems(counts, s)) return at(*previous, counts[*previous] - 1);
    return at(s, i);
  }
  if (dy == 0) return at(s, i);

  const std::int64_t row = i / cols;
  const std::int64_t col = i % cols;
  if (dy > 0) {
    // A short last row still catches the move: with 10 items in 4 columns, down from item 7 goes
    // to item 9.
    if (row < last / cols) return at(s, cols > last - i ? last : i + cols);
    if (auto next = nextWithItems(counts, s)) return at(*next, std::min(counts[*next] - 1, col));
    return at(s, i);
  }
  if (i >= cols) return at(s, i - cols);
  if (auto previous = previousWithItems(counts, s)) {
    const std::int64_t lastOfPrevious = counts[*previous] - 1;
    // Going up enters the previous section at its last row. With 10 items in 4 columns that row
    // starts at 8, so column 0 gives item 8 and column 3 falls back to 9.
    const std::int64_t rowStart = (lastOfPrevious / cols) * cols;
    return at(*previous, col > lastOfPrevious - rowStart ? lastOfPrevious : rowStart + col);
  }
  return at(s, i);
}

}  // namespace AppGridNav
}  // namespace kelvo

std::size_t std::hash<kelvo::AppGridCursor>::operator()(
    const kelvo::AppGridCursor& cursor) const noexcept {
  std::hash<std::int64_t> number;
  // A plain sum would hash (1, 2) and (2, 1) alike; the factor breaks that symmetry.
  return number(cursor.section) * 31u + number(cursor.item);
}
