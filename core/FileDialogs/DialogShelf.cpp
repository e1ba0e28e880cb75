/*
 * Turns the gathered folder paths into the sections of the shelf, and maps sections and roles to
 * text and back. `build` normalises each path, then offers the Finder folder, the project, the
 * favourites and the recents in that order. A shared set of folders already shown makes the first
 * offer win, so the order of these steps decides which section a folder lands in. The fixed places
 * are worked out apart from that set. At the end the sections that have items are moved into the
 * result.
 */
#include "FileDialogs/DialogShelf.h"

#include <set>

#include "FileDialogs/FolderPaths.h"

namespace kelvo {
namespace {

using Item = DialogShelf::Item;
using Role = Item::Role;
using Section = DialogShelf::Section;

// Indexed by the value of `Section`, so the order must follow the enum; a new section needs its
// title at the same position. The same texts are matched back exactly, upper and lower case
// included.
constexpr std::array<std::string_view, 4> kSectionTitles = {"Here", "Favorites", "Recent",
                                                            "Places"};
// Follows the order of `Role` in the same way, since both lookups turn a position into a role or a
// role into a position.
constexpr std::array<std::string_view, 9> kRoleNames = {"finder",    "project",     "favorite",
                                                        "recent",    "desktop",     "downloads",
                                                        "documents", "screenshots", "home"};

}  // namespace

std::string_view toString(Section section) {
  return kSectionTitles[static_cast<std::size_t>(section)];
}

std::optional<Section> dialogShelfSectionFromString(std::string_view raw) {
  for (std::size_t i = 0; i < kSectionTitles.size(); ++i) {
    if (kSectionTitles[i] == raw) return static_cast<Section>(i);
  }
  return std::nullopt;
}

std::string_view toString(Role role) {
  return kRoleNames[static_cast<std::size_t>(role)];
}

std::optional<Role> dialogShelfRoleFromString(std::string_view raw) {
  for (std::size_t i = 0; i < kRoleNames.size(); ++i) {
    if (kRoleNames[i] == raw) return static_cast<Role>(i);
  }
  return std::nullopt;
}

bool DialogShelf::isEmpty() const {
  for (const auto& section : sections) {
    if (!section.items.empty()) return false;
  }
  return true;
}

std::vector<Item> DialogShelf::allItems() const {
  std::vector<Item> all;
  for (const auto& section : sections)
    all.insert(all.end(), section.items.begin(), section.items.end());
  return all;
}

DialogShelf DialogShelf::build(const Inputs& inputs,
                               const std::function<bool(const std::string&)>& exists) {
  const std::string& home = inputs.home;
  auto normal = [&](const std::optional<std::string>& path) -> std::optional<std::string> {
    if (!path) return std::nullopt;
    return FolderPaths::normalize(*path, home);
  };
  // An empty `exists` counts as "not there" for every path, so the shelf then comes out without
  // sections.
  auto there = [&](const std::string& path) { return exists && exists(path); };

  const std::optional<std::string> current = normal(inputs.currentFolder);
  std::set<std::string> shown;
  // Seeding the set with the panel's own folder is what keeps it out of the first three sections.
  if (current) shown.insert(*current);
  // Normalised once up front so that a folder listed under another role, such as a Finder window
  // that is also a favourite, still carries the favourite mark.
  std::set<std::string> favorites;
  for (const auto& favorite : inputs.favorites) {
    if (auto path = FolderPaths::normalize(favorite, home)) favorites.insert(*path);
  }
  auto item = [&](std::string path, std::string name, Role role, std::optional<std::string> note) {
    // Looked up before `path` is moved into the item below.
    const bool favorite = favorites.contains(path);
    return Item{std::move(path), std::move(name), role, std::move(note), favorite};
  };
  // A candidate for the first three sections: normalised, not shown yet, existing.
  auto offer = [&](const std::optional<std::string>& raw) -> std::optional<std::string> {
    auto path = normal(raw);
    // The existence test comes last, so a folder already shown is not asked about again. A folder
    // that fails it is not added to `shown`.
    if (!path || shown.contains(*path) || !there(*path)) return std::nullopt;
    shown.insert(*path);
    return path;
  };

  std::vector<Item> here;
  if (auto path = offer(inputs.finderFolder)) {
    here.push_back(
        item(*path, FolderPaths::displayName(*path, home), Role::finder, "Finder window"));
  }
  if (auto path = offer(inputs.projectFolder)) {
    std::string note = inputs.projectName ? "Project \u00b7 " + *inputs.projectName : "Project";
    here.push_back(
        item(*path, FolderPaths::displayName(*path, home), Role::project, std::move(note)));
  }

  std::vector<Item> favoriteItems;
  // The user's order is kept. A favourite given twice, or already listed under "Here", gives no
  // second item.
  for (const auto& favorite : inputs.favorites) {
    if (auto path = offer(favorite)) {
      favoriteItems.push_back(
          item(*path, FolderPaths::displayName(*path, home), Role::favorite, std::nullopt));
    }
  }

  struct Place {
    std::optional<std::string> path;
    Role role;
    std::string_view name;
  };
  const Place places[] = {
      {home + "/Desktop", Role::desktop, "Desktop"},
      {home + "/Downloads", Role::downloads, "Downloads"},
      {home + "/Documents", Role::documents, "Documents"},
      {inputs.screenshotsFolder, Role::screenshots, "Screenshots"},
  };
  // Gathered before the recents are read, so that a fixed place does not use up one of their
  // limited slots, whether or not it exists. With a limit of 5 and recents Desktop, A, B, C, D, E,
  // F, all existing and not yet shown, the list is A to E and F is never tested.
  std::set<std::string> placePaths;
  for (const Place& place : places) {
    if (auto path = normal(place.path)) placePaths.insert(*path);
  }

  std::vector<Item> recentItems;
  for (const auto& recent : inputs.recents) {
    // Compared as signed numbers, so a limit of zero or below gives no recents instead of turning
    // into a huge unsigned value.
    if (static_cast<std::int64_t>(recentItems.size()) >= inputs.maxRecents) break;
    auto path = FolderPaths::normalize(recent, home);
    if (!path || placePaths.contains(*path) || shown.contains(*path) || !there(*path)) continue;
    shown.insert(*path);
    recentItems.push_back(
        item(*path, FolderPaths::displayName(*path, home), Role::recent, std::nullopt));
  }

  // Places ignore what the other sections show, but not the panel's own folder; screenshots
  // saved to the Desktop (or another place) give no second item.
  std::vector<Item> placeItems;
  std::set<std::string> earlierPlaces;
  for (const Place& place : places) {
    auto path = normal(place.path);
    if (!path) continue;
    // Works because screenshots is the last row of `places`: by then the set holds the other three
    // paths. A screenshots folder equal to `home + "/Desktop"` is found there and skipped.
    const bool repeated = place.role == Role::screenshots && earlierPlaces.contains(*path);
    earlierPlaces.insert(*path);
    if (repeated || path == current || !there(*path)) continue;
    placeItems.push_back(item(*path, std::string(place.name), place.role, std::nullopt));
  }

  DialogShelf shelf;
  // Empties the vector it is given, so each list is added once; the order of the calls is the
  // order of the sections on the shelf.
  auto add = [&](Section section, std::vector<Item>& items) {
    if (!items.empty()) shelf.sections.push_back({section, std::move(items)});
  };
  add(Section::here, here);
  add(Section::favorites, favoriteItems);
  add(Section::recent, recentItems);
  add(Section::places, placeItems);
  return shelf;
}

}  // namespace kelvo
