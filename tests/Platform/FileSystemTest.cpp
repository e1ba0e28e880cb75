/*
 * Checks path helpers that work on text alone, with the home folder passed in, then an in-memory
 * file tree whose lookups must report errno values for loops, non-folders and planted failures.
 */
#include "Platform/FileSystem.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "Platform/Files.h"

namespace kelvo {
namespace {

TEST(FileSystemTest, LiesInAtASlashBoundaryAndStandardForm) {
  struct Case {
    std::string path, folder;
    bool inside;
  };
  // A shared prefix is not enough: "/a/Downloads" starts with "/a/Down", but the next character is
  // "l", not a slash. An empty folder holds nothing.
  for (const auto& c : std::vector<Case>{{"/a/Down", "/a/Down", true},
                                         {"/a/Down/x", "/a/Down", true},
                                         {"/a/Downloads", "/a/Down", false},
                                         {"/a/Down/x", "/a/Down/", true},
                                         {"/a/Down", "/a/Down/", false},
                                         {"/x", "/", true},
                                         {"/x", "", false}}) {
    EXPECT_EQ(files::liesIn(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
  }
  EXPECT_EQ(files::standardForm("~/a//./b/", "/home/u"), "/home/u/a/b");
  // ".." stays, because removing it together with "a" could name another place if "a" were a link.
  EXPECT_EQ(files::standardForm("/a/../b", "/home/u"), "/a/../b");
  EXPECT_EQ(files::standardForm("~x/a", "/home/u"), "~x/a");
  EXPECT_EQ(files::standardForm("//", "/home/u"), "/");
  EXPECT_EQ(files::standardForm("a/./b", "/home/u"), "a/b");
}

TEST(FileSystemTest, MemoryTreeResolvesLinksAndCannedFailures) {
  files::MemoryFileSystem fs;
  fs.addFile("/real/f", "bytes", 5);
  // The relative target is taken from the link's own folder, "/", so "/link/f" leads to "/real/f".
  fs.addLink("/link", "real");
  fs.addLink("/loop", "loop");
  fs.addLink("/dangling", "/nowhere");
  fs.addFolder("/locked/inner");
  // The failure also covers paths beneath, so "/locked/inner" gives EACCES although it was added.
  fs.fail("/locked", EACCES);
  EXPECT_EQ(fs.realPath("/link/f").value, "/real/f");
  EXPECT_EQ(fs.realPath("/loop/x").error, ELOOP);
  EXPECT_EQ(fs.realPath("/real/f/x").error, ENOTDIR);
  EXPECT_EQ(fs.realPath("/locked/inner").error, EACCES);
  EXPECT_EQ(fs.linkStat("/locked/inner").error, EACCES);
  EXPECT_EQ(fs.linkStat("/missing").error, ENOENT);
  EXPECT_TRUE(fs.linkStat("/dangling").ok());
  EXPECT_EQ(fs.readLink("/dangling").value, "/nowhere");
  EXPECT_EQ(fs.readFile("/link/f", 10).value, "bytes");
  // Five bytes exceed the limit of 4, so the read fails instead of returning a shortened text.
  EXPECT_EQ(fs.readFile("/link/f", 4).error, EFBIG);
  auto listed = fs.list("/link");
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(*listed.value,
            (std::vector<files::DirectoryEntry>{{"f", false, false, 5.0, std::nullopt}}));
  EXPECT_EQ(fs.list("/locked").error, EACCES);
}

}  // namespace
}  // namespace kelvo
