/*
 * Tests how DialogShelf::build turns folder hints into the sections offered beside a file dialog:
 * Here, Favorites, Recent and Places, in that order. Paths arrive as file URLs, with a tilde or
 * with a trailing slash, and are brought to one plain form before they are compared. Folders that
 * are already open in the panel, repeated or missing are left out, and a section left without
 * items disappears. A fake disk answers whether a folder exists and records each question, so the
 * tests can check both the result and which lookups were made.
 */
#include "FileDialogs/DialogShelf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kelvo {
namespace {

using ShelfItem = DialogShelf::Item;
using Role = ShelfItem::Role;
using Section = DialogShelf::Section;

// The tilde in the inputs resolves to this folder. The disks below spell the same prefix out, so
// both have to change together.
const std::string kHome = "/Users/ann";

DialogShelf::Inputs inputs() {
  DialogShelf::Inputs in;
  in.home = kHome;
  return in;
}

// A file system holding the given folders, which notes every question it is asked.
struct Disk {
  std::set<std::string> folders;
  std::vector<std::string> asked;
  // The returned function holds a pointer to this Disk, so the Disk has to outlive it and must not
  // be moved meanwhile. The list of questions grows across builds until a test clears it.
  std::function<bool(const std::string&)> test() {
    return [this](const std::string& path) {
      // Noted before the answer and without removing repeats, because tests compare the exact
      // order and number of lookups.
      asked.push_back(path);
      return folders.contains(path);
    };
  }
};

Disk standardDisk() {
  return Disk{{"/Users/ann/Desktop", "/Users/ann/Downloads", "/Users/ann/Documents"}, {}};
}

// The shelf as (section title, item name) pairs, for compact expectations.
std::vector<std::pair<std::string, std::string>> outline(const DialogShelf& shelf) {
  // Paths, roles, notes and flags are not part of the pairs; a test that depends on them has to
  // compare the items themselves.
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& section : shelf.sections) {
    for (const auto& item : section.items) {
      out.emplace_back(std::string(toString(section.section)), item.name);
    }
  }
  return out;
}

using Outline = std::vector<std::pair<std::string, std::string>>;

TEST(DialogShelf, EmptyInputsGiveThePlaces) {
  Disk disk = standardDisk();
  DialogShelf shelf = DialogShelf::build(inputs(), disk.test());
  ASSERT_EQ(shelf.sections.size(), 1u);
  EXPECT_EQ(shelf.sections[0].section, Section::places);
  // An item is listed as path, name, role, note and favourite flag.
  EXPECT_EQ(shelf.sections[0].items,
            (std::vector<ShelfItem>{
                {"/Users/ann/Desktop", "Desktop", Role::desktop, std::nullopt, false},
                {"/Users/ann/Downloads", "Downloads", Role::downloads, std::nullopt, false},
                {"/Users/ann/Documents", "Documents", Role::documents, std::nullopt, false}}));
  EXPECT_FALSE(shelf.isEmpty());
  EXPECT_EQ(shelf.allItems().size(), 3u);

  // This disk holds no folder, so even the standard places fail the lookup, and the section is
  // left out instead of being kept empty.
  Disk nothing;
  DialogShelf empty = DialogShelf::build(inputs(), nothing.test());
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_TRUE(empty.sections.empty());
  EXPECT_TRUE(DialogShelf{}.isEmpty());
  // isEmpty goes by items, not by sections, so a section without items still counts as empty.
  const DialogShelf emptySection{{{Section::here, {}}}};
  EXPECT_TRUE(emptySection.isEmpty());
}

TEST(DialogShelf, HereSection) {
  Disk disk = standardDisk();
  disk.folders.insert({"/Users/ann/Code/app", "/Users/ann/Clients"});
  auto in = inputs();
  // A file URL and a tilde path both have to come out as plain absolute paths without a trailing
  // slash.
  in.finderFolder = "file:///Users/ann/Clients/";
  in.projectFolder = "~/Code/app";
  in.projectName = "app";
  DialogShelf shelf = DialogShelf::build(in, disk.test());
  ASSERT_GE(shelf.sections.size(), 1u);
  EXPECT_EQ(shelf.sections[0].section, Section::here);
  EXPECT_EQ(shelf.sections[0].items,
            (std::vector<ShelfItem>{
                {"/Users/ann/Clients", "Clients", Role::finder, "Finder window", false},
                {"/Users/ann/Code/app", "app", Role::project, "Project \u00b7 app", false}}));

  in.projectName.reset();
  EXPECT_EQ(DialogShelf::build(in, disk.test()).sections[0].items[1].note, "Project");

  // The panel already shows the Finder window's folder; the project folder is the same one.
  in.currentFolder = "/Users/ann/Clients";
  in.projectFolder = "/Users/ann/Clients/";
  // Forgets the lookups of the two builds above, so that the comparison below sees one build only.
  disk.asked.clear();
  EXPECT_EQ(outline(DialogShelf::build(in, disk.test())),
            (Outline{{"Places", "Desktop"}, {"Places", "Downloads"}, {"Places", "Documents"}}));
  // Clients is dropped before the disk is asked: it is the current folder, and the project path
  // differs from it only by its slash.
  EXPECT_EQ(disk.asked, (std::vector<std::string>{"/Users/ann/Desktop", "/Users/ann/Downloads",
                                                  "/Users/ann/Documents"}));
}

TEST(DialogShelf, FavoritesAndPlaces) {
  Disk disk = standardDisk();
  disk.folders.insert({"/Users/ann/Clients", "/Users/ann/Taxes"});
  auto in = inputs();
  in.finderFolder = "/Users/ann/Clients";
  // Clients is already shown under Here and only gains its flag. Gone is looked up and found
  // missing. "relative" does not normalise, so it is never looked up. The second Taxes equals the
  // first once its slash is gone.
  in.favorites = {"~/Clients", "/Users/ann/Gone",  "~/Desktop/",
                  "relative",  "/Users/ann/Taxes", "/Users/ann/Taxes/"};
  DialogShelf shelf = DialogShelf::build(in, disk.test());
  // Desktop appears twice on purpose: a place stays in Places even when it is also a favourite.
  EXPECT_EQ(outline(shelf), (Outline{{"Here", "Clients"},
                                     {"Favorites", "Desktop"},
                                     {"Favorites", "Taxes"},
                                     {"Places", "Desktop"},
                                     {"Places", "Downloads"},
                                     {"Places", "Documents"}}));
  // A favourite shown under Here keeps its flag; the Desktop is flagged in both sections.
  EXPECT_TRUE(shelf.sections[0].items[0].favorite);
  EXPECT_EQ(shelf.sections[1].items[0].role, Role::favorite);
  EXPECT_TRUE(shelf.sections[1].items[0].favorite);
  EXPECT_TRUE(shelf.sections[2].items[0].favorite);
  EXPECT_FALSE(shelf.sections[2].items[1].favorite);
  // Clients and Taxes are looked up once each despite being given twice, while Desktop is looked
  // up once for each section that shows it.
  EXPECT_EQ(disk.asked,
            (std::vector<std::string>{"/Users/ann/Clients", "/Users/ann/Gone", "/Users/ann/Desktop",
                                      "/Users/ann/Taxes", "/Users/ann/Desktop",
                                      "/Users/ann/Downloads", "/Users/ann/Documents"}));
}

TEST(DialogShelf, RecentsUpToTheLimit) {
  Disk disk = standardDisk();
  auto in = inputs();
  in.recents.push_back("~/Downloads");  // a place: skipped, and not counted
  // Ten existing folders against a default limit of five, so r0 to r4 are shown and r5 is the
  // first one left out.
  for (int i = 0; i < 10; ++i) {
    std::string path = "/Users/ann/r" + std::to_string(i);
    disk.folders.insert(path);
    in.recents.push_back(path);
  }
  DialogShelf shelf = DialogShelf::build(in, disk.test());
  ASSERT_EQ(shelf.sections.size(), 2u);
  EXPECT_EQ(shelf.sections[0].section, Section::recent);
  ASSERT_EQ(shelf.sections[0].items.size(), 5u);
  EXPECT_EQ(shelf.sections[0].items[0],
            (ShelfItem{"/Users/ann/r0", "r0", Role::recent, std::nullopt, false}));
  EXPECT_EQ(shelf.sections[0].items[4].path, "/Users/ann/r4");
  // Entries past the limit are never looked up.
  EXPECT_EQ(std::count(disk.asked.begin(), disk.asked.end(), "/Users/ann/r5"), 0);

  // A limit of zero or below removes the section without any lookup; the three questions that
  // remain are for the places.
  for (std::int64_t limit : {0, -3}) {
    in.maxRecents = limit;
    disk.asked.clear();
    DialogShelf none = DialogShelf::build(in, disk.test());
    EXPECT_EQ(none.sections.size(), 1u);
    EXPECT_EQ(disk.asked.size(), 3u);
  }
}

TEST(DialogShelf, ScreenshotsPlace) {
  Disk disk = standardDisk();
  disk.folders.insert("/Users/ann/Shots");
  auto in = inputs();
  // Screenshots saved to the Desktop add no fourth item, because that folder is already a place.
  in.screenshotsFolder = "~/Desktop";
  EXPECT_EQ(DialogShelf::build(in, disk.test()).allItems().size(), 3u);
  in.screenshotsFolder = "~/Shots/";
  auto items = DialogShelf::build(in, disk.test()).allItems();
  ASSERT_EQ(items.size(), 4u);
  // The item is named by its purpose, "Screenshots", and not after the folder, which is called
  // Shots.
  EXPECT_EQ(items[3],
            (ShelfItem{"/Users/ann/Shots", "Screenshots", Role::screenshots, std::nullopt, false}));
  in.screenshotsFolder = "Shots";  // does not normalise
  EXPECT_EQ(DialogShelf::build(in, disk.test()).allItems().size(), 3u);
}

TEST(DialogShelf, CurrentFolderIsNeverOffered) {
  Disk disk = standardDisk();
  auto in = inputs();
  // The tilde, the trailing slash and the file URL are three spellings of one folder. All have to
  // be normalised before the comparison, which here removes the recent entry, the favourite and
  // the Documents place.
  in.currentFolder = "~/Documents";
  in.recents = {"/Users/ann/Documents/"};
  in.favorites = {"file:///Users/ann/Documents"};
  DialogShelf shelf = DialogShelf::build(in, disk.test());
  EXPECT_EQ(outline(shelf), (Outline{{"Places", "Desktop"}, {"Places", "Downloads"}}));
}

TEST(DialogShelf, HiddenAndOddNames) {
  Disk disk;
  // Three dots make an ordinary folder name, not a step up to a parent, and a leading dot does not
  // hide a folder. The standard places are absent from this disk, so no Places section follows.
  disk.folders = {"/Volumes/Backup", "/Users/ann/.hidden", "/Users/ann/...", "/Users/ann/-"};
  auto in = inputs();
  in.finderFolder = "/Volumes/Backup/";
  in.favorites = {"/Users/ann/.hidden", "/Users/ann/..."};
  // The tilde alone means the home folder, which this disk does not hold, so only the dash is
  // shown.
  in.recents = {"/Users/ann/-", "~"};
  DialogShelf shelf = DialogShelf::build(in, disk.test());
  EXPECT_EQ(
      outline(shelf),
      (Outline{
          {"Here", "Backup"}, {"Favorites", ".hidden"}, {"Favorites", "..."}, {"Recent", "-"}}));
}

// Section texts double as headings and are capitalised, while role texts are lower case. Reading
// either back is case-sensitive, so "here" and "Home" are both refused.
TEST(DialogShelf, TitlesAndRoles) {
  const std::pair<Section, const char*> sections[] = {{Section::here, "Here"},
                                                      {Section::favorites, "Favorites"},
                                                      {Section::recent, "Recent"},
                                                      {Section::places, "Places"}};
  for (const auto& [section, title] : sections) {
    EXPECT_EQ(toString(section), title);
    EXPECT_EQ(dialogShelfSectionFromString(title), section);
  }
  EXPECT_EQ(DialogShelf::allSections.front(), Section::here);
  EXPECT_EQ(dialogShelfSectionFromString("here"), std::nullopt);
  EXPECT_EQ(toString(Role::screenshots), "screenshots");
  EXPECT_EQ(dialogShelfRoleFromString("home"), Role::home);
  EXPECT_EQ(dialogShelfRoleFromString("Home"), std::nullopt);
}

}  // namespace
}  // namespace kelvo
