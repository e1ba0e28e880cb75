/*
 * Checks the cache of folder sizes and the measurement that fills it: first the cache alone, with
 * times passed in by hand, then DirectorySize::measure on an in-memory file system, and last a
 * driver program on a real tree. A measurement takes its file system, clock and stop token from
 * one Environment, so a test can age an entry or cancel a walk without waiting. The cache is
 * passed by pointer and may be null, and its count and entries show what a measurement stored. The
 * disk test compares the driver's output line with that of a python3 walk over the same tree.
 */
#include "Health/SizeCache.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Files.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using files::MemoryFileSystem;
using std::nullopt;

// The parent folder has to exist already; a failed open is not reported here, and the file would
// just be missing.
void writeFile(const std::string& path, std::size_t bytes) {
  std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

TEST(SizeCacheTest, HitsOnlyWithTheSameDateWhileYoungerThanMaxAge) {
  struct Case {
    const char* name;
    std::optional<Date> stored;
    std::optional<Date> asked;
    double maxAge;
    double age;
    std::optional<std::int64_t> want;
  } cases[] = {
      {"same date, young", 5, 5, 60, 0, 42},
      {"a moment below maxAge", 5, 5, 60, 59.999, 42},
      {"exactly maxAge", 5, 5, 60, 60, nullopt},
      {"maxAge 0", 5, 5, 0, 0, nullopt},
      {"both dates absent", nullopt, nullopt, 60, 1, 42},
      {"stored date absent", nullopt, 5, 60, 1, nullopt},
      {"asked date absent", 5, nullopt, 60, 1, nullopt},
      {"other date", 5, 6, 60, 1, nullopt},
  };
  for (const auto& c : cases) {
    SizeCache cache(c.maxAge);
    cache.store("/a", 42, c.stored, 1000);
    EXPECT_EQ(cache.lookup("/a", c.asked, 1000 + c.age), c.want) << c.name;
    EXPECT_EQ(cache.count(), 1u) << c.name << ": a miss keeps the entry";
  }
  SizeCache cache(60);
  EXPECT_EQ(cache.lookup("/nothing", nullopt, 0), nullopt);
}

// Forgetting /x/a/b has to drop /x and /x/a as well, because their totals include it, and /x/a/b/c
// and /x/a/b/c/d, which lie inside it. Paths are matched by whole components: /x/a/bc, "/x/a/b c"
// and /x/a/b.txt only share leading characters with the forgotten path and must stay.
TEST(SizeCacheTest, ForgetDropsThePathItsFoldersAndWhatLiesBelow) {
  SizeCache cache(60);
  for (const char* key : {"/x", "/x/a", "/x/a/b", "/x/a/b/c", "/x/a/b/c/d", "/x/a/bc", "/x/a/b c",
                          "/x/ab", "/y", "/x/a/b.txt"}) {
    cache.store(key, 1, nullopt, 0);
  }
  cache.forget("/x/a/b");
  std::vector<std::string> kept;
  for (const auto& [key, entry] : cache.entries()) kept.push_back(key);
  // The entries come in key order, byte by byte: a blank sorts before a dot, and a dot before a
  // letter.
  EXPECT_EQ(kept, (std::vector<std::string>{"/x/a/b c", "/x/a/b.txt", "/x/a/bc", "/x/ab", "/y"}));
}

// The file names every measured folder of the user: it must be private, and it must stay a
// form another program reads as plain JSON.
TEST(SizeCacheTest, SavedFileIsCompactPrivateJsonWithDatesSince2001) {
  test::TempDir dir;
  const std::string file = dir.file("sizes.json");
  SizeCache cache(60);
  // The fractions .5 and .25 are exact in binary, so these dates survive the shift to 2001 and
  // back and can be compared for equality. 1700000000.5 is written as 721692800.5.
  cache.store("/home/me/a", 1234, 1'700'000'000.5, 1'700'000'100.25);
  cache.store("/home/me/b \"q\"", 7, nullopt, 1'700'000'200);
  ::umask(022);
  cache.save(file);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Under a umask of 022 an ordinary new file would end up with 0644, so the 0600 has to come from
  // save itself.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Parsing the text and dumping it again gives the same bytes only if the file has no blanks
  // between tokens and writes numbers and escapes as python does. The script then adds 978307200,
  // the seconds from 1970 to 2001, to get back the dates that were stored. An absent date must be
  // a missing member, which the last column shows.
  const char* script = R"(
import json, sys
text = open(sys.argv[1]).read()
data = json.loads(text)
print(text == json.dumps(data, separators=(",", ":")), "\n" not in text)
for key in sorted(data):
    v = data[key]
    print(key, v["size"], v.get("modified", "none") if "modified" not in v else v["modified"] + 978307200, v["measuredAt"] + 978307200, "modified" in v)
)";
  auto run = test::run({"python3", "-c", script, file});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "True True\n"
            "/home/me/a 1234 1700000000.5 1700000100.25 True\n"
            "/home/me/b \"q\" 7 none 1700000200 False\n");

  SizeCache back(60);
  back.load(file);
  EXPECT_EQ(back.entries(), cache.entries());
}

// A load is all or nothing: it either replaces the whole cache or leaves it as it was.
TEST(SizeCacheTest, LoadOfAnythingButACacheFileChangesNothing) {
  test::TempDir dir;
  SizeCache good(60);
  good.store("/a", 1, nullopt, 2);
  good.store("/b", 3, 4, 5);
  const std::string valid = dir.file("valid.json");
  good.save(valid);
  std::string text = *files::readFile(valid, 1 << 20);

  const std::string truncated = dir.file("truncated.json");
  // Half of the text lacks the closing brace, so it cannot parse.
  std::ofstream(truncated) << text.substr(0, text.size() / 2);
  const std::string badValue = dir.file("bad.json");
  // Only /b is wrong here, with a string for its size. The good entry /a must not get in either,
  // or the cache would be half replaced.
  std::ofstream(badValue) << R"({"/a":{"size":1,"measuredAt":2},"/b":{"size":"3","measuredAt":5}})";
  const std::string noMeasuredAt = dir.file("nodate.json");
  std::ofstream(noMeasuredAt) << R"({"/a":{"size":1}})";
  const std::string big = dir.file("big.json");  // sparse: 100 MB that are never read
  {
    int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 100 << 20), 0);
    ::close(fd);
  }
  const std::string fifo = dir.file("fifo");
  // Opening a FIFO for reading normally waits for a writer, and none ever comes, so a load that
  // simply opened the path would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = dir.file("folder");
  ASSERT_TRUE(files::makeDirectories(folder));

  for (const std::string& path :
       {dir.file("missing.json"), truncated, badValue, noMeasuredAt, big, fifo, folder}) {
    SizeCache cache(60);
    // The entry put in beforehand shows both ways a failed load could go wrong: clearing the cache
    // would lose /kept, and merging would raise the count above 1.
    cache.store("/kept", 9, nullopt, 1);
    cache.load(path);
    EXPECT_EQ(cache.count(), 1u) << path;
    EXPECT_EQ(cache.lookup("/kept", nullopt, 1), 9) << path;
  }

  // A file that decodes replaces everything; null reads as an absent date, unknown members
  // are ignored.
  const std::string extra = dir.file("extra.json");
  std::ofstream(extra) << R"({"/a":{"size":1,"modified":null,"measuredAt":2,"other":true}})";
  SizeCache cache(60);
  cache.store("/kept", 9, nullopt, 1);
  cache.load(extra);
  // /kept is gone, since a successful load replaces and does not merge. The 2 in the file is
  // seconds since 2001 and becomes 978307202.
  EXPECT_EQ(cache.entries(),
            (std::map<std::string, SizeCache::Entry>{{"/a", {1, nullopt, 2 + 978307200.0}}}));
}

TEST(SizeCacheTest, MeasuresFilesAndTreesOnTheFake) {
  MemoryFileSystem fs;
  fs.addFile("/t/file", std::string(100, 'x'));
  // Giving 100 bytes of content 4096 on disk lets the two size modes give different answers.
  fs.setAllocated("/t/file", 4096);
  fs.addFile("/t/sub/.hidden", std::string(10, 'x'));
  fs.addFile("/t/sub/unknown", std::string(7, 'x'));  // no allocation reported: its length
  // A second name for the same file; its bytes may be counted only once in the total of /t.
  fs.addHardLink("/t/sub/again", "/t/file");
  fs.addFolder("/big");
  fs.addFile("/big/huge", std::string(5000, 'x'));
  fs.addLink("/t/link", "/big");
  fs.addFolder("/t/app.app/Contents");
  fs.addFile("/t/app.app/Contents/bin", std::string(3, 'x'));
  fs.addFolder("/t/locked");
  fs.addFile("/t/locked/inside", std::string(1000, 'x'));
  // Listing this folder now fails with EACCES. Its 1000 bytes drop out of the total, and the
  // measurement goes on without an error.
  fs.fail("/t/locked", EACCES);

  // The lambda reads this variable by reference, so raising it later ages what the cache holds.
  Date clock = 1000;
  DirectorySize::Environment env{fs, [&] { return clock; }};
  SizeCache cache(60);
  // For /t the sums are 4116 allocated and 120 logical. Left out are the second name of the hard
  // link, the 5000 bytes behind the symbolic link and the 1000 in the locked folder, while the
  // insides of app.app count like those of any folder. A link measured by itself and a missing
  // path both give 0.
  struct Case {
    const char* path;
    std::int64_t allocated;
    std::int64_t logical;
  } cases[] = {
      {"/t", 4096 + 10 + 7 + 3, 100 + 10 + 7 + 3},
      {"/t/file", 4096, 100},
      {"/t/sub/unknown", 7, 7},
      {"/t/link", 0, 0},
      {"/missing", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DirectorySize::measure(c.path, SizeMode::allocated, nullptr, env), c.allocated)
        << c.path;
    EXPECT_EQ(DirectorySize::measure(c.path, SizeMode::logical, nullptr, env), c.logical) << c.path;
  }
  EXPECT_EQ(DirectorySize::measure("/t/file", SizeMode::logical, &cache, env), 100);
  EXPECT_EQ(cache.count(), 0u) << "files never touch the cache";

  // Cached: a change deep inside goes unnoticed while the folder's own date holds.
  EXPECT_EQ(DirectorySize::measure("/t", SizeMode::logical, &cache, env), 120);
  fs.addFile("/t/sub/later", std::string(50, 'x'));
  clock += 30;
  EXPECT_EQ(DirectorySize::measure("/t", SizeMode::logical, &cache, env), 120);
  fs.addFolder("/t", 5);  // an entry changed directly inside
  EXPECT_EQ(DirectorySize::measure("/t", SizeMode::logical, &cache, env), 170);
  // The entry holds the folder's new date 5 and the clock's 1000 + 30. At 30 seconds the old entry
  // was still younger than maxAge, so the changed date alone caused the second walk, which found
  // 120 + 50 bytes.
  EXPECT_EQ(cache.entries().at("/t"), (SizeCache::Entry{170, 5, 1030}));
}

// A tree deeper than a walk enters is measured as far as it goes, and that total is not
// cached.
TEST(SizeCacheTest, AnIncompleteWalkIsNotCached) {
  MemoryFileSystem fs;
  std::string deep = "/t";
  for (int i = 0; i < 300; ++i) deep += "/d";
  fs.addFile("/t/top", std::string(10, 'x'));
  fs.addFile(deep + "/bottom", std::string(1000, 'x'));
  DirectorySize::Environment env{fs, [] { return 1000.0; }};
  SizeCache cache(60);
  // Only /t/top is reached, 10 of 1010 bytes. If this total were cached, later calls would be
  // given it as the size of the whole tree.
  EXPECT_EQ(DirectorySize::measure("/t", SizeMode::logical, &cache, env), 10);
  EXPECT_EQ(cache.count(), 0u);
}

TEST(SizeCacheTest, CancelledMeasurementThrowsAndStoresNothing) {
  MemoryFileSystem fs;
  // More than 256 entries, so the walk itself polls the token.
  for (int i = 0; i < 300; ++i) fs.addFile("/t/f" + std::to_string(i), "x");
  std::stop_source stop;
  stop.request_stop();
  int visited = 0;
  // Passes every call on to the wrapped file system and counts the entries a walk hands to its
  // visitor, which shows how far a cancelled walk got. It holds references only, so both the file
  // system and the counter must outlive it.
  struct Counting final : files::FileSystem {
    const files::FileSystem& inner;
    int& visited;
    Counting(const files::FileSystem& inner, int& visited) : inner(inner), visited(visited) {}
    files::FsResult<std::string> realPath(const std::string& p) const override {
      return inner.realPath(p);
    }
    files::FsResult<files::FileStat> linkStat(const std::string& p) const override {
      return inner.linkStat(p);
    }
    files::FsResult<std::string> readLink(const std::string& p) const override {
      return inner.readLink(p);
    }
    files::FsResult<std::vector<files::DirectoryEntry>> list(const std::string& p) const override {
      return inner.list(p);
    }
    files::FsResult<std::string> readFile(const std::string& p, std::uint64_t m) const override {
      return inner.readFile(p, m);
    }
    files::VisitEnd walk(const std::string& root, const files::VisitOptions& options,
                         const files::Visitor& visitor) const override {
      return inner.walk(root, options, [&](const files::VisitedEntry& e) {
        ++visited;
        return visitor(e);
      });
    }
  } counting(fs, visited);
  SizeCache cache(60);
  DirectorySize::Environment env{counting, [] { return 0.0; }, stop.get_token()};
  EXPECT_THROW(DirectorySize::measure("/t", SizeMode::logical, &cache, env), Cancelled);
  EXPECT_EQ(visited, 256) << "the walk ends at the first poll";
  EXPECT_EQ(cache.count(), 0u);
  // A file needs no walk and is measured whatever the token says.
  EXPECT_EQ(DirectorySize::measure("/t/f1", SizeMode::logical, &cache, env), 1);
}

// Many scans share one cache; a test that the lock holds (run it under -fsanitize=thread by
// hand to check for races).
TEST(SizeCacheTest, ManyThreadsMeasureOneCache) {
  // Each folder holds 20 files of 2 bytes, 40 in all, so a thread that measures 8 folders in 50
  // rounds must add up 16000.
  MemoryFileSystem fs;
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 20; ++j)
      fs.addFile("/t" + std::to_string(i) + "/f" + std::to_string(j), "xy");
  }
  SizeCache cache(60);
  DirectorySize::Environment env{fs, [] { return 1.0; }};
  std::vector<std::thread> threads;
  // One slot for each thread, so the additions need no lock and the cache is the only thing the
  // threads change together.
  std::vector<std::int64_t> sums(8, 0);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < 50; ++round) {
        for (int k = 0; k < 8; ++k) {
          sums[i] +=
              DirectorySize::measure("/t" + std::to_string(k), SizeMode::logical, &cache, env);
        }
        // The clock stands still, so entries never grow too old. Forgetting one folder a round
        // keeps hits, misses and stores mixed across the threads, and the sums must not depend on
        // which of them occurs.
        cache.forget("/t" + std::to_string(round % 8));
      }
    });
  }
  for (auto& t : threads) t.join();
  for (auto sum : sums) EXPECT_EQ(sum, 50 * 8 * 40);
}

// The walk against an oracle in python3 (os.walk with lstat; each device and inode once; no
// folder on another file system entered), run as nobody so that a folder's mode is binding,
// with a tmpfs mounted inside the tree in a mount namespace of its own.
TEST(SizeCacheTest, MeasureEqualsAnOracleOnDisk) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as nobody and mount a tmpfs";
  test::TempDir dir;
  const std::string root = dir.file("root");
  const std::string big = dir.file("big");
  ASSERT_TRUE(files::makeDirectories(root + "/sub/deep"));
  ASSERT_TRUE(files::makeDirectories(root + "/.hidden-folder"));
  ASSERT_TRUE(files::makeDirectories(root + "/locked/inner"));
  ASSERT_TRUE(files::makeDirectories(root + "/mnt"));
  ASSERT_TRUE(files::makeDirectories(big));
  writeFile(root + "/a.txt", 1000);
  writeFile(root + "/.hidden", 500);
  writeFile(root + "/.hidden-folder/x", 2500);
  writeFile(root + "/sub/deep/file", 30000);
  writeFile(root + "/sub/hard", 10000);
  ASSERT_EQ(::link((root + "/sub/hard").c_str(), (root + "/hard-again").c_str()), 0);
  writeFile(root + "/locked/inner/secret", 7000);
  writeFile(big + "/huge", 200000);
  // The target lies outside the measured root; following the link would add 200000 bytes.
  ASSERT_EQ(::symlink(big.c_str(), (root + "/link-to-big").c_str()), 0);
  {
    int fd = ::open((root + "/sparse").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 1LL << 30), 0);
    ::close(fd);
  }
  auto chownAll = test::run({"chown", "-R", "nobody:nogroup", dir.path()});
  ASSERT_EQ(chownAll.status, 0) << chownAll.err;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod((root + "/locked").c_str(), 0), 0);

  // os.walk goes top down and reads dirs again after the loop body, so cutting it in place keeps
  // the walk out of links and other devices. It silently passes over folders it cannot list, such
  // as the locked one. Only files are added up, not the folders themselves, and st_blocks counts
  // units of 512 bytes. The output has to keep the driver's form, allocated then logical, because
  // the two lines are compared as text.
  const char* oracle = R"(
import os, stat, sys
root = sys.argv[1]
dev = os.lstat(root).st_dev
seen = set(); alloc = 0; logical = 0
for path, dirs, names in os.walk(root):
    dirs[:] = [d for d in dirs if not os.path.islink(os.path.join(path, d))
               and os.lstat(os.path.join(path, d)).st_dev == dev]
    for n in names:
        st = os.lstat(os.path.join(path, n))
        if stat.S_ISLNK(st.st_mode): continue
        if st.st_nlink > 1:
            if (st.st_dev, st.st_ino) in seen: continue
            seen.add((st.st_dev, st.st_ino))
        alloc += st.st_blocks * 512; logical += st.st_size
print(alloc, logical)
)";
  const std::string driver = std::string(KELVO_TOOLS_DIR) + "/kelvo-storage-driver";
  // The outer shell gets the root, the driver and the oracle as $1 to $3; the inner one gets the
  // driver as $0, the root as $1 and the oracle as $2. The tmpfs has to be mounted and filled
  // while still root, before setpriv changes the user. The first line printed tells whether the
  // mount worked.
  const std::string script =
      "mounted=no; if mount -t tmpfs -o size=1m tmpfs \"$1/mnt\" 2>/dev/null; then "
      "head -c 20000 /dev/zero > \"$1/mnt/f\"; mounted=yes; fi; echo $mounted; "
      "exec setpriv --reuid=nobody --regid=nogroup --clear-groups -- "
      "sh -c '\"$0\" measure \"$1\" && /usr/bin/python3 -c \"$2\" \"$1\"' \"$2\" \"$1\" \"$3\"";
  // Private propagation keeps the tmpfs from showing up outside this namespace, and it goes away
  // with the last process in there.
  auto run = test::run({"unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh",
                        root, driver, oracle});
  ::chmod((root + "/locked").c_str(), 0700);
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  std::string mounted;
  std::string ours;
  std::string theirs;
  std::getline(lines, mounted);
  std::getline(lines, ours);
  std::getline(lines, theirs);
  EXPECT_EQ(ours, theirs);
  long long allocated = 0;
  long long logical = 0;
  std::istringstream(ours) >> allocated >> logical;
  // The sparse file counts in full by length and hardly at all on disk; the hard link once;
  // the locked folder, the link and the tmpfs not at all.
  EXPECT_EQ(logical, (1LL << 30) + 1000 + 500 + 2500 + 30000 + 10000);
  EXPECT_LT(allocated, 1LL << 20);
  std::cout << "tmpfs mounted: " << mounted << ", measured " << ours << "\n";
  if (mounted != "yes") std::cout << "no tmpfs could be mounted here; that case was not run\n";
}

}  // namespace
}  // namespace kelvo
