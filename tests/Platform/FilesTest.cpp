#include "Platform/Files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/TempDir.h"

namespace kelvo::files {
namespace {

TEST(Files, ExpandTilde) {
  std::string home = homeDirectory();
  EXPECT_EQ(expandTilde("~"), home);
  EXPECT_EQ(expandTilde("~/a/b"), home + "/a/b");
  EXPECT_EQ(expandTilde("~root"), "/root");
  EXPECT_EQ(expandTilde("~root/x"), "/root/x");
  EXPECT_EQ(expandTilde("~no-such-user-kelvo/x"), "~no-such-user-kelvo/x");
  EXPECT_EQ(expandTilde("/abs/~"), "/abs/~");
  EXPECT_EQ(expandTilde("rel"), "rel");
}

TEST(Files, MakeDirectoriesUsesModeDespiteUmask) {
  test::TempDir dir;
  mode_t old = ::umask(022);
  ASSERT_TRUE(makeDirectories(dir.file("a/b/c"), 0700));
  ::umask(old);
  for (const char* p : {"a", "a/b", "a/b/c"}) {
    auto st = stat(dir.file(p));
    ASSERT_TRUE(st);
    EXPECT_EQ(st->type, FileType::directory);
    EXPECT_EQ(st->mode, 0700u) << p;
  }
  ASSERT_TRUE(writeFileAtomically(dir.file("f"), "x"));
  EXPECT_FALSE(makeDirectories(dir.file("f")));
}

TEST(Files, AtomicWriteReplacesWholeAndSetsMode) {
  test::TempDir dir;
  std::string p = dir.file("data.json");
  ASSERT_TRUE(writeFileAtomically(p, std::string("one\0two", 7), 0600));
  EXPECT_EQ(readFile(p, 100), std::string("one\0two", 7));
  EXPECT_EQ(stat(p)->mode, 0600u);
  ASSERT_TRUE(writeFileAtomically(p, "second"));
  EXPECT_EQ(readFile(p, 100), "second");
  EXPECT_FALSE(writeFileAtomically(dir.file("missing/x"), "y"));
}

TEST(Files, ReadFileRefusesLargeAndNonRegular) {
  test::TempDir dir;
  std::string p = dir.file("f");
  ASSERT_TRUE(writeFileAtomically(p, "12345"));
  EXPECT_EQ(readFile(p, 5), "12345");
  EXPECT_EQ(readFile(p, 4), std::nullopt);
  EXPECT_EQ(readFile(dir.path(), 100), std::nullopt);
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  EXPECT_EQ(readFile(dir.file("fifo"), 100), std::nullopt);  // must not block
  EXPECT_EQ(readFile(dir.file("none"), 100), std::nullopt);
}

TEST(Files, JoinAndAbsolute) {
  EXPECT_EQ(join("/a", "b"), "/a/b");
  EXPECT_EQ(join("/a/", "/b"), "/a/b");
  EXPECT_EQ(absolutePath("/x"), "/x");
  char cwd[4096];
  ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
  EXPECT_EQ(absolutePath("rel/d"), std::string(cwd) + "/rel/d");
}

}  // namespace
}  // namespace kelvo::files

namespace kelvo {
namespace {

TEST(Files, MoveAsideKeepsEveryEarlierCopy) {
  test::TempDir dir;
  const std::string path = dir.file("store.json");
  const double now = 1'800'000'000.9;  // 2027-01-15T08:00:00Z
  const std::string stamped = path + ".corrupt-20270115T080000";
  for (const char* bytes : {"first", "second", "third"}) {
    ASSERT_TRUE(files::writeFileAtomically(path, bytes));
    files::moveAside(path, now);
  }
  EXPECT_FALSE(files::exists(path));
  EXPECT_EQ(files::readFile(stamped, 100), "first");
  EXPECT_EQ(files::readFile(stamped + "-2", 100), "second");
  EXPECT_EQ(files::readFile(stamped + "-3", 100), "third");
  // Nothing to move, or something that is not a regular file.
  EXPECT_EQ(files::moveAside(path, now), std::nullopt);
  ASSERT_TRUE(files::makeDirectories(path));
  EXPECT_EQ(files::moveAside(path, now), std::nullopt);
  EXPECT_TRUE(files::exists(path));
}

}  // namespace
}  // namespace kelvo
