/*
 * Follows items from the scope check into the Trash and compares the resulting reports, files and
 * info texts. Fake trashers on an in-memory file system show how outcomes are sorted into moved,
 * refused and failed. The other tests move real files inside a temporary home, with the clock
 * passed in so that deletion dates are exact. The last two run desktop and command-line trash
 * tools as outside judges, with HOME and XDG_DATA_HOME pointing into that temporary home.
 */
#include "Health/SafeTrash.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "Platform/Directory.h"
#include "Platform/Files.h"
#include "Platform/Url.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

// Fails for whatever path it is given, which yields a report where an allowed item still doesn't
// move.
class FailingTrasher final : public FileTrasher {
 public:
  TrashAttempt trash(const std::string&, const CheckedParent&) override {
    return {false, std::nullopt, "Permission denied"};
  }
};

// Claims success without touching the file system and notes the checked parent's real path. A path
// ending in "stuck" fails before it is noted, so parents has one entry per claimed move, in call
// order.
class RecordingTrasher final : public FileTrasher {
 public:
  TrashAttempt trash(const std::string& path, const CheckedParent& parent) override {
    if (path.ends_with("stuck")) return {false, std::nullopt, "Device or resource busy"};
    parents.push_back(parent.realPath);
    return {true, std::nullopt, {}};
  }
  std::vector<std::string> parents;
};

// Creates the file or empties an existing one. The folder must exist already, since a failed open
// goes unreported here.
void touchSafeTrash(const std::string& path, const std::string& bytes = "x") {
  std::ofstream(path) << bytes;
}

TEST(SafeTrashTest, ReportsAndSummaries) {
  EXPECT_EQ(TrashReport{}.summary(), "Moved 0 items (0 bytes) to the Trash");
  TrashReport one;
  one.moved = {"/a"};
  // Sizes are shown in decimal units: 1,500,000 bytes read as 1.5 MB, and 1000 bytes further down
  // as 1 KB.
  one.bytes = 1'500'000;
  EXPECT_EQ(one.summary(), "Moved 1 item (1.5 MB) to the Trash");

  files::MemoryFileSystem fs;
  NoQuarantineSource quarantine;
  for (const char* p : {"/Users/u/Library/Caches/a", "/Users/u/Library/Caches/b",
                        "/Users/u/Library/Caches/stuck", "/Users/u/Documents/d"}) {
    fs.addFile(p);
  }
  CleanupScope scope{"App caches", {"~/Library/Caches"}, CleanupScope::Any{}, {}};
  RecordingTrasher recording;
  // One call covers the three outcomes: d lies outside the scope, stuck fails in the trasher, and
  // a and b move. Only moved items add their size, so the total is 1000 + 0 and leaves out the 5
  // and the 7. The zero-byte b still counts as an item.
  auto report = SafeTrash::trash({{"/Users/u/Library/Caches/a", 1000},
                                  {"/Users/u/Documents/d", 5},
                                  {"/Users/u/Library/Caches/stuck", 7},
                                  {"/Users/u/Library/Caches/b", 0}},
                                 scope, "/Users/u", recording, fs, quarantine);
  TrashReport expected;
  expected.moved = {"/Users/u/Library/Caches/a", "/Users/u/Library/Caches/b"};
  expected.bytes = 1000;
  expected.refused = {{"/Users/u/Documents/d", "Outside App caches's folders"}};
  expected.failed = {{"/Users/u/Library/Caches/stuck", "Device or resource busy"}};
  EXPECT_EQ(report, expected);
  EXPECT_EQ(report.summary(),
            "Moved 2 items (1 KB) to the Trash, skipped 1 outside the allowed folders, 1 "
            "couldn't be moved");
  // Two entries, neither of them Documents, prove that the refused item never reached the trasher.
  EXPECT_EQ(recording.parents,
            (std::vector<std::string>{"/Users/u/Library/Caches", "/Users/u/Library/Caches"}));

  FailingTrasher failing;
  auto none = SafeTrash::trash({{"/Users/u/Library/Caches/a", 10}}, scope, "/Users/u", failing, fs,
                               quarantine);
  EXPECT_TRUE(none.moved.empty());
  EXPECT_EQ(none.bytes, 0);
  EXPECT_EQ(none.failed.at("/Users/u/Library/Caches/a"), "Permission denied");
}

TEST(SafeTrashTest, TrashInfoEscapesAllButUnreservedBytes) {
  auto zone = calendar::TimeZone::named("Europe/Berlin");
  ASSERT_TRUE(zone);
  // Escaping works on UTF-8 bytes, so "é" becomes %C3%A9, while slashes and "~_-." stay as they
  // are. The date is written in the zone passed in: 1,700,000,000 is 22:13:20 UTC, and Berlin is
  // an hour ahead in November.
  EXPECT_EQ(SystemTrasher::trashInfo("/home/u/a b%é+=(1)~_-.txt", 1'700'000'000, *zone),
            "[Trash Info]\nPath=/home/u/a%20b%25%C3%A9%2B%3D%281%29~_-.txt\n"
            "DeletionDate=2023-11-14T23:13:20\n");
}

// Members are initialised in the order they are declared, and home, caches, trash and trasher each
// build on an earlier one, so moving a line can make one read a member that isn't set up yet.
class SystemTrasherTest : public ::testing::Test {
 protected:
  test::TempDir temp;
  std::string home = temp.path();
  std::string caches = home + "/Library/Caches";
  std::string trash = home + "/.local/share/Trash";
  files::PosixFileSystem fs;
  NoQuarantineSource quarantine;
  CleanupScope scope{"App caches", {"~/Library/Caches"}, CleanupScope::Any{}, {}};
  SystemTrasher trasher{[] { return 1'700'000'000.0; }, calendar::TimeZone::utc(), trash};
  void SetUp() override { ASSERT_TRUE(files::makeDirectories(caches)); }
};

TEST_F(SystemTrasherTest, MovesItemsAndLinksNeverReplacingAnything) {
  touchSafeTrash(caches + "/a b");
  touchSafeTrash(caches + "/target", "keep me");
  ASSERT_EQ(::symlink((caches + "/target").c_str(), (caches + "/link").c_str()), 0);
  touchSafeTrash(caches + "/taken", "mine");
  ASSERT_TRUE(files::makeDirectories(trash + "/files"));
  // The name is taken in "files" while its info name is still free, so looking at the info folder
  // alone would not reveal the clash.
  touchSafeTrash(trash + "/files/taken", "an earlier item without its info");
  // "a b" is listed twice on purpose. Its first entry has moved by the time the second is checked,
  // so the same path ends up under both moved and refused.
  auto report = SafeTrash::trash(
      {{caches + "/a b", 1}, {caches + "/link", 1}, {caches + "/taken", 1}, {caches + "/a b", 1}},
      scope, home, trasher, fs, quarantine);
  EXPECT_EQ(report.moved,
            (std::vector<std::string>{caches + "/a b", caches + "/link", caches + "/taken"}));
  EXPECT_EQ(report.refused,
            (std::map<std::string, std::string>{{caches + "/a b", "Doesn't exist"}}));
  EXPECT_TRUE(report.failed.empty());
  // The link moved as a link; its target stayed.
  auto link = files::linkStat(trash + "/files/link");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->type, files::FileType::symlink);
  EXPECT_EQ(files::readFile(caches + "/target", 100), "keep me");
  EXPECT_EQ(files::readFile(trash + "/files/taken", 100), "an earlier item without its info");
  EXPECT_EQ(files::readFile(trash + "/files/taken.2", 100), "mine");
  EXPECT_FALSE(files::exists(trash + "/info/taken.trashinfo"));
  // The item and its info share the ".2" suffix, but Path keeps the original name, because that is
  // where a restore has to put it. The expected folder is percent-encoded as well, since the
  // temporary path is not known beforehand.
  EXPECT_EQ(files::readFile(trash + "/info/taken.2.trashinfo", 1000),
            "[Trash Info]\nPath=" + url::percentEncode(caches, url::kUnreservedPathBytes) +
                "/taken\nDeletionDate=2023-11-14T22:13:20\n");
  auto mode = files::stat(trash);
  ASSERT_TRUE(mode);
  EXPECT_EQ(mode->mode, 0700u);
}

TEST_F(SystemTrasherTest, RefusesAFolderSwappedAfterTheCheck) {
  touchSafeTrash(caches + "/a");
  // Check and move are called separately here, which leaves room to change the folder in between.
  // The parent returned by the check is what ties the later move to the folder that was examined.
  auto [verdict, parent] =
      CleanupSafety::checkWithParent(caches + "/a", scope, home, fs, quarantine);
  ASSERT_TRUE(verdict.isAllowed());
  // The checked folder is replaced by a link to another folder holding an "a" of its own.
  ASSERT_TRUE(files::makeDirectories(home + "/elsewhere"));
  touchSafeTrash(home + "/elsewhere/a", "not to be moved");
  // Renaming instead of deleting keeps the checked folder in existence, so the new folder made at
  // this path further down cannot receive the same inode number.
  ASSERT_TRUE(files::rename(caches, home + "/old-caches"));
  ASSERT_EQ(::symlink((home + "/elsewhere").c_str(), caches.c_str()), 0);
  // The path string is the same as the one checked but now leads to elsewhere/a. Going by the path
  // alone would move the wrong file.
  auto attempt = trasher.trash(caches + "/a", *parent);
  EXPECT_FALSE(attempt.moved);
  EXPECT_EQ(attempt.error, "The item changed while it was being moved.");
  EXPECT_TRUE(files::exists(home + "/elsewhere/a"));
  // A real folder at the same place but not the one checked is refused as well.
  ::unlink(caches.c_str());
  ASSERT_TRUE(files::makeDirectories(caches));
  touchSafeTrash(caches + "/a");
  attempt = trasher.trash(caches + "/a", *parent);
  EXPECT_EQ(attempt.error, "The item changed while it was being moved.");
  EXPECT_TRUE(files::exists(caches + "/a"));
}

}  // namespace
}  // namespace kelvo

namespace kelvo {
namespace {

// Our ".trashinfo" must read exactly as the desktop's own trash tool writes it, so that file
// managers list and restore what we moved. The tool trashes every name in one run; then the
// same names are trashed by us (landing as "<name>.2") with the tool's deletion time.
TEST(SystemTrasherToolTest, TrashInfoEqualsTheDesktopTool) {
  test::TempDir temp;
  const std::string home = temp.path();
  const std::string folder = home + "/d";
  const std::string trash = home + "/.local/share/Trash";
  ASSERT_TRUE(files::makeDirectories(folder));
  const std::vector<std::string> names{"a b", "50%", "\xc3\xa9t\xc3\xa9", "+=(x)"};
  std::vector<std::string> argv{"gio", "trash"};
  for (const auto& name : names) {
    touchSafeTrash(folder + "/" + name);
    argv.push_back(folder + "/" + name);
  }
  test::RunOptions options;
  // HOME and XDG_DATA_HOME send the tool's items to the temporary Trash that ours will use too. TZ
  // makes it write its dates in UTC, which is how they are parsed below.
  options.environment = {{"HOME", home}, {"XDG_DATA_HOME", home + "/.local/share"}, {"TZ", "UTC"}};
  auto tool = test::run(argv, options);
  ASSERT_EQ(tool.status, 0) << tool.err;

  files::PosixFileSystem fs;
  NoQuarantineSource quarantine;
  CleanupScope scope{"Test", {folder}, CleanupScope::Any{}, {}};
  for (const auto& name : names) {
    auto theirs = files::readFile(trash + "/info/" + name + ".trashinfo", 4096);
    ASSERT_TRUE(theirs) << name;
    auto at = theirs->find("DeletionDate=");
    ASSERT_NE(at, std::string::npos);
    // "DeletionDate=" is 13 characters long and the stamp after it 19, as in 2023-11-14T22:13:20:
    // the year starts at 0, the month at 5, the day at 8, the hour at 11, the minute at 14 and the
    // second at 17.
    const std::string stamp = theirs->substr(at + 13, 19);
    calendar::DateComponents fields{std::stoi(stamp.substr(0, 4)),  std::stoi(stamp.substr(5, 2)),
                                    std::stoi(stamp.substr(8, 2)),  std::stoi(stamp.substr(11, 2)),
                                    std::stoi(stamp.substr(14, 2)), std::stoi(stamp.substr(17, 2))};
    double when = *calendar::date(fields, calendar::TimeZone::utc());
    // Each name needs its own trasher, as the clock returns the very second the tool wrote for
    // that item.
    SystemTrasher ours([when] { return when; }, calendar::TimeZone::utc(), trash);
    // The tool has moved the first file away, so it is made again at the same path. That gives
    // both infos the same Path line.
    touchSafeTrash(folder + "/" + name);
    auto report = SafeTrash::trash({{folder + "/" + name, 1}}, scope, home, ours, fs, quarantine);
    ASSERT_EQ(report.moved.size(), 1u) << name << " " << report.summary();
    // The whole text must match although our item is stored as ".2", so the suffix must not show
    // up in Path.
    EXPECT_EQ(files::readFile(trash + "/info/" + name + ".2.trashinfo", 4096), theirs) << name;
    EXPECT_TRUE(files::exists(trash + "/files/" + name + ".2"));
  }
}

}  // namespace
}  // namespace kelvo

namespace kelvo {
namespace {

// What we moved is listed by the command-line trash tools with its original path and put
// back by them, which is what "the user can always put it back" means on this desktop.
TEST(SystemTrasherToolTest, ListedAndRestoredByTrashTools) {
  test::TempDir temp;
  const std::string home = temp.path();
  const std::string folder = home + "/d";
  const std::string trash = home + "/.local/share/Trash";
  ASSERT_TRUE(files::makeDirectories(folder));
  touchSafeTrash(folder + "/a b", "first");
  touchSafeTrash(folder + "/x%y", "second");
  files::PosixFileSystem fs;
  NoQuarantineSource quarantine;
  CleanupScope scope{"Test", {folder}, CleanupScope::Any{}, {}};
  SystemTrasher trasher([] { return 1'700'000'000.0; }, calendar::TimeZone::utc(), trash);
  auto report = SafeTrash::trash({{folder + "/a b", 5}, {folder + "/x%y", 6}}, scope, home, trasher,
                                 fs, quarantine);
  ASSERT_EQ(report.moved.size(), 2u) << report.summary();

  test::RunOptions options;
  options.environment = {{"HOME", home}, {"XDG_DATA_HOME", home + "/.local/share"}, {"TZ", "UTC"}};
  auto listed = test::run({"trash-list"}, options);
  ASSERT_EQ(listed.status, 0) << listed.err;
  // The listing shows decoded paths, so finding "a b" and "x%y" proves that the tool reads our %20
  // and %25 back correctly.
  EXPECT_NE(listed.out.find("2023-11-14 22:13:20 " + folder + "/a b\n"), std::string::npos)
      << listed.out;
  EXPECT_NE(listed.out.find("2023-11-14 22:13:20 " + folder + "/x%y\n"), std::string::npos)
      << listed.out;

  // Answers the tool's question by choosing entry 0 of its list.
  options.input = "0\n";
  auto restored = test::run({"trash-restore", folder}, options);
  ASSERT_EQ(restored.status, 0) << restored.err;
  // Both items carry the same deletion time, so the test doesn't depend on which one is entry 0;
  // it only requires that exactly one came back.
  int back = (files::exists(folder + "/a b") ? 1 : 0) + (files::exists(folder + "/x%y") ? 1 : 0);
  EXPECT_EQ(back, 1) << restored.out << restored.err;
}

}  // namespace
}  // namespace kelvo
