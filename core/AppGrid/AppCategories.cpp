/*
 * Maps declared app categories to group titles and builds proposed groups from them. suggest
 * collects what the book already holds, sorts the remaining apps into one proposal per title,
 * drops the small ones, orders the rest and only then makes the groups. title decides which
 * proposal an app joins; an app whose category it does not know is left out.
 */
#include "AppGrid/AppCategories.h"

#include <algorithm>
#include <map>
#include <unordered_set>
#include <utility>

#include "AppGrid/AppGridLayout.h"
#include "Platform/Text.h"
#include "Platform/Uuid.h"

namespace kelvo::AppCategories {
namespace {

// Kept in lower case with its final dot, because title compares it with lowered text and looks up
// what follows it.
constexpr std::string_view kPrefix = "public.app-category.";

struct Row {
  std::string_view title;
  std::vector<std::string_view> remainders;
};

// Built on the first call and then only read. The views in it point to string literals, so they
// stay valid.
const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {"Developer", {"developer-tools"}},
      {"Design", {"graphics-design", "photography"}},
      {"Productivity", {"productivity", "business", "finance"}},
      {"Social", {"social-networking"}},
      {"Music & Video", {"music", "video", "entertainment"}},
      {"Utilities", {"utilities"}},
      {"Learning", {"education", "reference", "books"}},
      {"Lifestyle",
       {"news", "magazines", "weather", "lifestyle", "travel", "sports", "healthcare-fitness",
        "medical"}},
  };
  return table;
}

}  // namespace

std::optional<std::string> title(std::string_view category) {
  const std::string lowered = text::lowercased(category);
  if (!lowered.starts_with(kPrefix)) return std::nullopt;
  const std::string_view remainder = std::string_view(lowered).substr(kPrefix.size());
  // Game genres share one title without a row each: "public.app-category.puzzle-games" leaves
  // "puzzle-games", which gives "Games".
  if (remainder == "games" || remainder.ends_with("-games")) return "Games";
  for (const Row& row : rows()) {
    if (std::find(row.remainders.begin(), row.remainders.end(), remainder) !=
        row.remainders.end()) {
      return std::string(row.title);
    }
  }
  return std::nullopt;
}

std::vector<AppGroup> suggest(const std::vector<Entry>& apps, const AppGridBook& book,
                              std::int64_t minimum, const std::string& locale) {
  // The ids here and in hidden are views into the book's strings, so the book must stay unchanged
  // until the loop over apps is done.
  std::unordered_set<std::string_view> grouped;
  std::unordered_set<std::string> groupNames;
  for (const AppGroup& group : book.groups) {
    grouped.insert(group.appIDs.begin(), group.appIDs.end());
    groupNames.insert(text::lowercased(group.name));
  }
  const std::unordered_set<std::string_view> hidden(book.hidden.begin(), book.hidden.end());

  // The set of ids keeps an app that is listed twice from counting twice towards the minimum.
  struct Proposal {
    std::vector<AppGridApp> apps;
    std::unordered_set<std::string> ids;
  };
  std::map<std::string, Proposal> byTitle;
  for (const Entry& entry : apps) {
    if (grouped.contains(entry.app.id) || hidden.contains(entry.app.id) || !entry.category) {
      continue;
    }
    std::optional<std::string> name = title(*entry.category);
    if (!name || groupNames.contains(text::lowercased(*name))) continue;
    // Reached only for an app that will be added, so no proposal is ever empty, even with a
    // minimum of 0.
    Proposal& proposal = byTitle[*name];
    if (proposal.ids.insert(entry.app.id).second) proposal.apps.push_back(entry.app);
  }

  std::vector<std::pair<std::string, Proposal*>> kept;
  for (auto& [name, proposal] : byTitle) {
    // The sign is tested first, since a negative minimum cast to unsigned would become huge and
    // drop every proposal.
    if (minimum <= 0 || proposal.apps.size() >= static_cast<std::uint64_t>(minimum)) {
      kept.emplace_back(name, &proposal);
    }
  }
  // The map already lists titles in plain text order, so a stable sort by size keeps it for ties.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    // With Design 3, Social 3 and Utilities 5 the order is Utilities, Design, Social.
    return a.second->apps.size() > b.second->apps.size();
  });

  std::vector<AppGroup> out;
  for (auto& [name, proposal] : kept) {
    std::sort(proposal->apps.begin(), proposal->apps.end(),
              [&](const AppGridApp& a, const AppGridApp& b) {
                return AppGridLayout::alphabetical(a, b, locale);
              });
    // Upper case is the canonical form in which the book holds and compares group ids.
    AppGroup group{text::uppercased(uuid::v4()), name, {}};
    for (const AppGridApp& app : proposal->apps) group.appIDs.push_back(app.id);
    out.push_back(std::move(group));
  }
  return out;
}

}  // namespace kelvo::AppCategories
