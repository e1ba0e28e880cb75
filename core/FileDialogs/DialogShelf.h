// What the shelf beside an Open or Save panel holds: the Finder window's folder and the
// current project ("Here"), the user's favourites, the best recent folders, and a few fixed
// places.
//
// The desktop program gathers the inputs when a panel opens (paths in any form that
// `FolderPaths::normalize` takes, the favourites and ranked recents of its `FolderHistory`)
// and shows the sections it gets back. `build` is pure apart from the caller's existence
// test, which it calls on the caller's thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Files.h"

namespace kelvo {

struct DialogShelf {
  enum class Section { here, favorites, recent, places };
  static constexpr std::array<Section, 4> allSections = {Section::here, Section::favorites,
                                                         Section::recent, Section::places};

  struct Item {
    enum class Role {
      finder,
      project,
      favorite,
      recent,
      desktop,
      downloads,
      documents,
      screenshots,
      home
    };

    std::string path;  // canonical; also the item's identity
    std::string name;
    Role role = Role::recent;
    std::optional<std::string> note;
    bool favorite = false;
    const std::string& id() const { return path; }
    bool operator==(const Item&) const = default;
  };

  struct SectionItems {
    Section section = Section::here;
    std::vector<Item> items;
    bool operator==(const SectionItems&) const = default;
  };

  struct Inputs {
    std::optional<std::string> finderFolder;  // the frontmost Finder window's folder
    std::optional<std::string> projectFolder;
    std::optional<std::string> projectName;
    std::vector<std::string> favorites;  // in the user's order
    std::vector<std::string> recents;    // best first
    std::optional<std::string> screenshotsFolder;
    std::optional<std::string> currentFolder;  // where the panel is now
    std::string home = files::homeDirectory();
    std::int64_t maxRecents = 5;
    bool operator==(const Inputs&) const = default;
  };

  std::vector<SectionItems> sections;

  bool isEmpty() const;
  std::vector<Item> allItems() const;
  bool operator==(const DialogShelf&) const = default;

  // The shelf for `inputs`. `exists` is asked about each candidate folder that passed the
  // other filters, in shelf order; a recent past the `maxRecents` limit is not asked about.
  // The panel's own folder and a folder already shown are never offered again in the first
  // three sections; the fixed places are always listed when they exist. Sections without
  // items are left out.
  static DialogShelf build(const Inputs& inputs,
                           const std::function<bool(const std::string&)>& exists);
};

// The section's title ("Here", "Favorites", "Recent", "Places").
std::string_view toString(DialogShelf::Section section);
std::optional<DialogShelf::Section> dialogShelfSectionFromString(std::string_view raw);
std::string_view toString(DialogShelf::Item::Role role);
std::optional<DialogShelf::Item::Role> dialogShelfRoleFromString(std::string_view raw);

}  // namespace kelvo
