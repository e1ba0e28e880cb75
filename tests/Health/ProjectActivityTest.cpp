/*
 * Checks how a project folder's last activity is dated and turned into whole idle days. Dates come
 * from an in-memory file system first, then from real modification times in a temporary folder,
 * and lastly from a fixed answer. The final test also replaces the source that ProjectActivity
 * shares with its callers, so it has to put the default back before it ends.
 */
#include "Health/ProjectActivity.h"

#include <gtest/gtest.h>

#include <sys/time.h>

#include <fstream>
#include <memory>
#include <string>

#include "Platform/Files.h"
#include "Platform/Url.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using files::MemoryFileSystem;
using std::nullopt;

// lastActive wants a file URL and answers nothing for a bare path, so the tests pass their paths
// through here.
std::string address(const std::string& path) {
  return url::fileURL(path, true);
}

TEST(FileSystemProjectActivityTest, NewestTopEntryOrVersionControlFile) {
  struct Case {
    const char* name;
    const char* changed;  // a path below the project, changed at 500 (a folder when it ends "/")
    std::optional<Date> want;
  } cases[] = {
      {"nothing new", nullptr, 100},
      {"inside node_modules", "node_modules/", 100},
      {"dist", "dist/", 100},
      {".next", ".next/", 100},
      {"Finder's file", ".DS_Store", 100},
      {"coverage", "coverage/", 100},
      {"a new source file", "main.c", 500},
      {"a hidden settings file", ".editorconfig", 500},
      {"a fetch", ".git/FETCH_HEAD", 500},
      {"a commit", ".git/index", 500},
      {"the git folder alone", ".git/", 100},
  };
  for (const auto& c : cases) {
    MemoryFileSystem fs;
    fs.addFolder("/home/me/My Shop", 50);
    // With the project at 50 and HEAD at 80, src at 100 is the newest date that counts. A case
    // that still expects 100 therefore shows that its change at 500 was ignored.
    fs.addFolder("/home/me/My Shop/src", 100);
    fs.addFile("/home/me/My Shop/.git/HEAD", "ref", 80);
    if (c.changed) {
      std::string path = files::join("/home/me/My Shop", c.changed);
      if (path.ends_with('/')) {
        path.pop_back();
        fs.addFolder(path, 500);
      } else {
        fs.addFile(path, "x", 500);
      }
    }
    FileSystemProjectActivity source(fs);
    EXPECT_EQ(source.lastActive(address("/home/me/My Shop")), c.want) << c.name;
  }

  MemoryFileSystem fs;
  // This folder exists but holds no entry to take a date from, so it gives nothing, just like a
  // missing one.
  fs.addFolder("/empty");
  fs.addFile("/home/x", "x", 5);
  FileSystemProjectActivity source(fs);
  EXPECT_EQ(source.lastActive(address("/empty")), nullopt);
  EXPECT_EQ(source.lastActive(address("/missing")), nullopt);
  EXPECT_EQ(source.lastActive("/home"), nullopt) << "a path is no address";
  EXPECT_EQ(source.lastActive("https://example.com/home"), nullopt);
  EXPECT_EQ(source.lastActive("file://server/home"), nullopt);
  EXPECT_EQ(source.lastActive("file:///home/"), 5);
}

TEST(FileSystemProjectActivityTest, ReadsDatesOnDisk) {
  test::TempDir dir;
  const std::string project = dir.file("shop");
  ASSERT_TRUE(files::makeDirectories(project + "/node_modules"));
  ASSERT_TRUE(files::makeDirectories(project + "/.git"));
  std::ofstream(project + "/index.js") << "x";
  std::ofstream(project + "/.git/FETCH_HEAD") << "x";
  // A failed ASSERT in here leaves only the lambda; the test itself runs on.
  auto setTime = [](const std::string& path, double when) {
    timeval times[2] = {{static_cast<time_t>(when), 0}, {static_cast<time_t>(when), 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0) << path;
  };
  // Dates are set once all entries exist, because creating an entry renews its parent's date. The
  // project folder keeps its current date and node_modules gets 3,000,000, yet neither may win
  // over 1,000,000.
  setTime(project + "/index.js", 1'000'000);
  setTime(project + "/.git", 1'000'000);
  setTime(project + "/.git/FETCH_HEAD", 1'000'000);
  setTime(project + "/node_modules", 3'000'000);
  FileSystemProjectActivity source;
  EXPECT_EQ(source.lastActive(address(project)), 1'000'000);
  setTime(project + "/.git/FETCH_HEAD", 2'000'000);
  EXPECT_EQ(source.lastActive(address(project)), 2'000'000);
}

struct Fixed final : ProjectActivitySource {
  std::optional<Date> answer;
  explicit Fixed(std::optional<Date> answer) : answer(answer) {}
  std::optional<Date> lastActive(const std::string&) const override { return answer; }
};

TEST(FileSystemProjectActivityTest, InactiveDaysAndTheInstalledSource) {
  const Date now = 1'000'000;
  // 36 hours are 1.5 days and count as 1. A date three days ahead gives 0, not -3, and no date
  // gives no count.
  EXPECT_EQ(ProjectActivity::inactiveDays("file:///p", Fixed(now - 36 * 3600), now), 1);
  EXPECT_EQ(ProjectActivity::inactiveDays("file:///p", Fixed(now - 14 * 86400), now), 14);
  EXPECT_EQ(ProjectActivity::inactiveDays("file:///p", Fixed(now + 86400 * 3), now), 0);
  EXPECT_EQ(ProjectActivity::inactiveDays("file:///p", Fixed(nullopt), now), nullopt);

  auto before = ProjectActivity::source();
  ASSERT_NE(dynamic_cast<const FileSystemProjectActivity*>(before.get()), nullptr);
  auto mine = std::make_shared<Fixed>(42);
  ProjectActivity::install(mine);
  EXPECT_EQ(ProjectActivity::source(), mine);
  EXPECT_EQ(ProjectActivity::source()->lastActive("file:///x"), 42);
  // Installing null brings the file system source back, so 42 doesn't leak into later tests.
  ProjectActivity::install(nullptr);
  EXPECT_NE(dynamic_cast<const FileSystemProjectActivity*>(ProjectActivity::source().get()),
            nullptr);
}

}  // namespace
}  // namespace kelvo
