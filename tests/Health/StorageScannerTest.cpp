/*
 * Runs the storage scanner against folder trees held in memory and checks what it reports: titles,
 * sizes, dates, detail texts, notes and whether a place is present. A test that lists items builds
 * its tree first, then gets a scanner tied to that tree with a fixed current time and small
 * limits, so that ages and thresholds are exact numbers. Listings start either from given root
 * folders or from the home folder, and the expected items are ordered largest first. The last test
 * checks that a requested stop ends the walks with an exception.
 */
#include "Health/StorageScanner.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "Health/ProjectActivity.h"

namespace kelvo {
namespace {

using files::MemoryFileSystem;
using std::nullopt;

constexpr Date kNowStorageScanner = 1'800'000'000;
constexpr double kDayStorageScanner = 86400;

// The limits are low enough for tiny trees to reach: downloads are old after 30 days, items under
// 10 bytes are small, and the node_modules search goes 4 levels below home. With logical sizes, an
// item's size is the length of the strings written into its files.
StorageScanner scannerOnStorageScanner(const MemoryFileSystem& fs,
                                       const std::string& home = "/home/me") {
  StorageScanner scanner(home, std::make_shared<SizeCache>(3600), SizeMode::logical, 30,
                         kNowStorageScanner, 10, 4, nullptr);
  // The scanner keeps only the address, so fs must outlive the returned scanner. Callers declare
  // fs first and must not pass a temporary.
  scanner.fileSystem = &fs;
  // Project activity is read from the same tree, so the idle times follow from the dates a test
  // gives its folders and files.
  scanner.projectActivity = std::make_shared<FileSystemProjectActivity>(fs);
  return scanner;
}

std::vector<std::string> titlesStorageScanner(const StorageCategoryResult& result) {
  std::vector<std::string> out;
  for (const auto& item : result.items) out.push_back(item.title);
  return out;
}

TEST(StorageScannerTest, TildeAndAgeTexts) {
  MemoryFileSystem fs;
  fs.addFolder("/home/me");
  fs.addLink("/Users", "/home");
  // Shortening works on whole path components: /home/mex/x only shares leading letters with
  // /home/me and stays as it is. The home folder itself is not shortened either, and a relative
  // home matches nothing here.
  struct TildeCase {
    const char* path;
    const char* home;
    std::string want;
  } tildes[] = {
      {"/home/me/Library", "/home/me", "~/Library"},
      {"/home/me", "/home/me", "/home/me"},
      {"/home/mex/x", "/home/me", "/home/mex/x"},
      {"/home/me/a", "/Users/me", "~/a"},  // through the home folder's real path
      {"/Users/me/a", "/Users/me", "~/a"},
      {"/elsewhere", "relative", "/elsewhere"},
  };
  for (const auto& c : tildes) {
    EXPECT_EQ(StorageScanner::tilde(c.path, c.home, fs), c.want) << c.path << " in " << c.home;
  }
  // The unit changes at 14, 60 and 730 days, and the count is rounded down: 59 / 7 gives 8 weeks,
  // 729 / 30 gives 24 months and 730 / 365 gives 2 years. Negative ages stay in days, and 1 gets
  // no singular form.
  struct AgeCase {
    std::int64_t days;
    const char* want;
  } ages[] = {{-3, "-3 days"},  {0, "0 days"},     {1, "1 days"},    {13, "13 days"},
              {14, "2 weeks"},  {59, "8 weeks"},   {60, "2 months"}, {729, "24 months"},
              {730, "2 years"}, {3650, "10 years"}};
  for (const auto& c : ages) EXPECT_EQ(StorageScanner::age(c.days), c.want) << c.days;
}

TEST(StorageScannerTest, TitlesByCategory) {
  MemoryFileSystem fs;
  auto scanner = scannerOnStorageScanner(fs);
  const std::string x = "/home/me/Library/Developer/Xcode/";
  // A DerivedData name loses its last hyphen part when that part is long enough: 19 letters stay,
  // 20 and 28 go, and My-App keeps its own hyphen. The same 20 letters stay under Archives, so the
  // rule depends on the folder and not just on the name. Cache titles put the containing folder in
  // front, because a bare name such as v3 would not tell two stores apart. Backup names are cut to
  // their first 8 characters.
  struct Case {
    std::string url;
    StorageCategory category;
    std::string want;
  } cases[] = {
      {x + "DerivedData/Tool-" + std::string(19, 'a'), StorageCategory::xcode,
       "Tool-" + std::string(19, 'a')},
      {x + "DerivedData/Tool-" + std::string(20, 'a'), StorageCategory::xcode, "Tool"},
      {x + "DerivedData/My-App-" + std::string(28, 'b'), StorageCategory::xcode, "My-App"},
      {x + "DerivedData/NoHash", StorageCategory::xcode, "NoHash"},
      {x + "Archives/Tool-" + std::string(20, 'a'), StorageCategory::xcode,
       "Tool-" + std::string(20, 'a')},
      {"/home/me/.gradle/caches/x", StorageCategory::devCaches, "gradle caches: x"},
      {"/home/me/.cache/huggingface/hub/m", StorageCategory::aiTools, "huggingface hub: m"},
      {"/home/me/.pnpm-store/v3", StorageCategory::devCaches, ".pnpm-store: v3"},
      {"/home/me/Library/pnpm/store/v3", StorageCategory::devCaches, "pnpm store: v3"},
      {x + "DocumentationCache/Catalog", StorageCategory::devCaches, "DocumentationCache: Catalog"},
      {"/home/me/Library/Caches/x", StorageCategory::devCaches, "Caches: x"},
      {"/home/me/B/0123456789abcdef", StorageCategory::iosBackups, "Backup 01234567\u2026"},
      {"/home/me/Library/Logs/app", StorageCategory::logs, "app"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scanner.title(c.url, c.category), c.want) << c.url;
  }
}

TEST(StorageScannerTest, ChildListingNotesAndSmallChildren) {
  MemoryFileSystem fs;
  fs.addFile("/home/me/Library/Logs/big.log", std::string(100, 'x'), 7);
  // At 4 bytes this is under the limit of 10, so it gets no item of its own and shows up only in
  // infoBytes.
  fs.addFile("/home/me/Library/Logs/small.log", std::string(4, 'x'));
  // Hidden files are left out entirely: these 500 bytes would otherwise head the list or raise
  // infoBytes above 4.
  fs.addFile("/home/me/Library/Logs/.hidden", std::string(500, 'x'));
  fs.addFolder("/home/me/Library/Logs/folder");
  fs.addFile("/home/me/Library/Logs/folder/a", std::string(50, 'x'));
  fs.addFolder("/home/me/locked");
  fs.fail("/home/me/locked", EACCES);
  fs.addFolder("/home/me/empty");
  auto scanner = scannerOnStorageScanner(fs);
  const std::string logs = "/home/me/Library/Logs";
  // The unreadable root comes first to show that it neither ends the listing nor leaves a note
  // once another root has yielded items.
  auto result = scanner.childListing({"/home/me/locked", logs}, StorageCategory::logs, {});
  EXPECT_EQ(result.items, (std::vector<StorageItem>{
                              StorageItem(logs + "/big.log", 100, 7.0, "big.log", "~/Library/Logs"),
                              StorageItem(logs + "/folder", 50, 0.0, "folder", "~/Library/Logs")}));
  EXPECT_EQ(result.infoBytes, 4);
  EXPECT_EQ(result.note, nullopt);
  EXPECT_TRUE(result.present);

  // With no items to show, an unreadable root does produce the access note. A root that is there
  // counts as present even if it is empty or locked; only the call without roots reports false.
  struct Case {
    const char* name;
    std::vector<std::string> roots;
    std::optional<std::string> note;
    bool present;
  } cases[] = {
      {"unreadable and empty",
       {"/home/me/locked", "/home/me/empty"},
       "Kelvo needs Full Disk Access to look here.",
       true},
      {"no roots", {}, nullopt, false},
      {"empty", {"/home/me/empty"}, nullopt, true},
  };
  for (const auto& c : cases) {
    auto r = scanner.childListing(c.roots, StorageCategory::logs, {});
    EXPECT_TRUE(r.items.empty()) << c.name;
    EXPECT_EQ(r.note, c.note) << c.name;
    EXPECT_EQ(r.present, c.present) << c.name;
  }
}

TEST(StorageScannerTest, OldDownloadsGoByTheAddedDateFirst) {
  const Date cutoff = kNowStorageScanner - 30 * kDayStorageScanner;
  MemoryFileSystem fs;
  const std::string d = "/home/me/Downloads";
  // Modified one day ago but added one second before the cutoff: the added date decides, and it is
  // also the date the item carries. Its age of 30 days and one second is shown as 30 days.
  fs.addFile(d + "/added-old-modified-new", std::string(20, 'x'),
             kNowStorageScanner - kDayStorageScanner);
  fs.setAdded(d + "/added-old-modified-new", cutoff - 1);
  // The comparison is strict, so a file added exactly at the cutoff is not old yet. Its modified
  // date, 100 days earlier, must not bring it in.
  fs.addFile(d + "/added-at-cutoff", "x", cutoff - 100 * kDayStorageScanner);
  fs.setAdded(d + "/added-at-cutoff", cutoff);
  fs.addFile(d + "/no-added-old", std::string(3, 'x'),
             cutoff - 40 * kDayStorageScanner);  // tiny: still listed
  fs.addFile(d + "/no-added-new", "x", kNowStorageScanner);
  fs.addFile(d + "/.hidden-old", "x", 1);
  // A folder is judged by its own date, 30 + 5 = 35 days ago, even though the file inside is new.
  // Its size still comes from that file. The detail counts plain days here, where the age text
  // would say 5 weeks.
  fs.addFolder(d + "/old-folder", cutoff - 5 * kDayStorageScanner);
  fs.addFile(d + "/old-folder/inside", std::string(30, 'x'), kNowStorageScanner);
  fs.addFolder("/home/me/empty");
  fs.addFolder("/locked");
  fs.fail("/locked", EACCES);
  auto scanner = scannerOnStorageScanner(fs);
  auto result = scanner.oldDownloads({d}, {});
  EXPECT_EQ(result.items, (std::vector<StorageItem>{
                              StorageItem(d + "/old-folder", 30, cutoff - 5 * kDayStorageScanner,
                                          "old-folder", "35 days old"),
                              StorageItem(d + "/added-old-modified-new", 20, cutoff - 1,
                                          "added-old-modified-new", "30 days old"),
                              StorageItem(d + "/no-added-old", 3, cutoff - 40 * kDayStorageScanner,
                                          "no-added-old", "70 days old")}));
  EXPECT_EQ(result.note, nullopt);
  EXPECT_TRUE(result.present);

  auto empty = scanner.oldDownloads({"/home/me/empty"}, {});
  EXPECT_EQ(empty.note, "Nothing older than 30 days.");
  // Without roots the note is the same as for an empty folder, so present is what tells the two
  // apart.
  auto none = scanner.oldDownloads({}, {});
  EXPECT_EQ(none.note, "Nothing older than 30 days.");
  EXPECT_FALSE(none.present);
  // Unlike in the child listing, the access note stays even though the readable root still
  // delivers its three items.
  auto locked = scanner.oldDownloads({"/locked", d}, {});
  EXPECT_EQ(locked.note, "Kelvo needs access to your Downloads folder to look here.");
  EXPECT_EQ(locked.items.size(), 3u);
}

TEST(StorageScannerTest, NodeModulesSearch) {
  MemoryFileSystem fs;
  const std::string h = "/home/me";
  // Creates a project whose folder and package.json carry the given date, with one file of the
  // given size in node_modules. Levels count from home down to node_modules itself, so a/b/c puts
  // it at level 4.
  auto project = [&](const std::string& rel, Date active, std::size_t bytes = 100) {
    fs.addFolder(h + "/" + rel, active);
    fs.addFile(h + "/" + rel + "/node_modules/pkg/index.js", std::string(bytes, 'x'));
    fs.addFile(h + "/" + rel + "/package.json", "{}", active);
  };
  project("a/b/c", kNowStorageScanner - 13 * kDayStorageScanner);    // level 4: found
  project("a/b/c/d", kNowStorageScanner - 14 * kDayStorageScanner);  // level 5: too deep
  project("code/shop",
          kNowStorageScanner - 95 * kDayStorageScanner);  // idle long enough to suggest
  project("code/tiny", kNowStorageScanner - 95 * kDayStorageScanner, 3);  // below minItemBytes
  project("Library/proj", kNowStorageScanner);                            // never looked at
  project(".hidden/proj", kNowStorageScanner);
  project("Tool.app/Contents/proj", kNowStorageScanner);
  // A nested node_modules belongs to the outer one and is not listed separately. Together with the
  // hidden tool below, the size becomes 100 + 50 + 1 = 151.
  fs.addFile(h + "/code/shop/node_modules/dep/node_modules/x/i.js", std::string(50, 'x'));
  fs.addFile(h + "/code/shop/node_modules/.bin/tool", "x");
  auto scanner = scannerOnStorageScanner(fs);
  auto result = scanner.nodeModules({});
  ASSERT_EQ(result.items.size(), 2u);
  EXPECT_EQ(result.items[0], StorageItem(h + "/code/shop/node_modules", 151,
                                         kNowStorageScanner - 95 * kDayStorageScanner, "shop",
                                         "~/code/shop \u00b7 untouched 3 months", true));
  EXPECT_EQ(result.items[1],
            StorageItem(h + "/a/b/c/node_modules", 100,
                        kNowStorageScanner - 13 * kDayStorageScanner, "c", "~/a/b/c", false));
  // The 3 bytes of code/tiny are dropped without being counted, whereas the child listing adds
  // small items to infoBytes.
  EXPECT_EQ(result.infoBytes, 0);
  EXPECT_TRUE(result.present);
  EXPECT_EQ(result.note, nullopt);

  // Level 5 now brings in a/b/c/d, and its 14 idle days show that the limit is inclusive. The
  // nested node_modules in shop is also at level 5 and must still not appear.
  scanner.nodeModulesDepth = 5;
  scanner.inactiveAfterDays = 14;
  auto deeper = scanner.nodeModules({});
  EXPECT_EQ(titlesStorageScanner(deeper), (std::vector<std::string>{"shop", "c", "d"}));
  EXPECT_EQ(deeper.items[2].detail, "~/a/b/c/d \u00b7 untouched 2 weeks");
  EXPECT_TRUE(deeper.items[2].suggested);

  // Without a source the project folder's own date counts.
  scanner.projectActivity = nullptr;
  // Only the folder's date moves; package.json keeps its date of 13 days ago. Getting 100 days
  // back therefore shows that the folder alone was read.
  fs.addFolder(h + "/a/b/c", kNowStorageScanner - 100 * kDayStorageScanner);
  EXPECT_EQ(scanner.nodeModules({}).items[1].modified,
            kNowStorageScanner - 100 * kDayStorageScanner);

  auto missing = scannerOnStorageScanner(fs, "/nobody");
  auto gone = missing.nodeModules({});
  EXPECT_FALSE(gone.present);
  EXPECT_TRUE(gone.items.empty());
}

TEST(StorageScannerTest, WalksEndAtAStop) {
  MemoryFileSystem fs;
  for (int i = 0; i < 600; ++i) fs.addFile("/home/me/f" + std::to_string(i), "x");
  fs.addFile("/home/me/Downloads/old", "x", 1);
  fs.addFile("/home/me/Library/Logs/l", "x", 1);
  auto scanner = scannerOnStorageScanner(fs);
  // The stop is requested before any walk starts, so each call has to notice it by itself and
  // throw instead of returning a partial list.
  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(scanner.nodeModules(stop.get_token()), Cancelled);
  EXPECT_THROW(scanner.oldDownloads({"/home/me/Downloads"}, stop.get_token()), Cancelled);
  EXPECT_THROW(
      scanner.childListing({"/home/me/Library/Logs"}, StorageCategory::logs, stop.get_token()),
      Cancelled);
  // An interrupted walk must not leave a size behind, since a total taken from part of a folder
  // would be too low for later lookups.
  EXPECT_EQ(scanner.cache()->count(), 0u);
}

}  // namespace
}  // namespace kelvo
