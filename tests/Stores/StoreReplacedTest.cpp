// The desktop program's stores when another file is put at their path while they are open (a
// backup renamed over it, a damaged file): what the store set up on its connection holds on the
// new file, and what it set aside is named.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Files.h"
#include "Platform/Sqlite/Sqlite.h"
#include "Stores/ClipStore.h"
#include "Stores/ScreenshotStore.h"
#include "Stores/Upkeep.h"
#include "support/TempDir.h"

namespace kelvo::storereplacedtest {
namespace {

using test::TempDir;

void prepareTable(sqlite::Connection& db) {
  db.exec("CREATE TABLE IF NOT EXISTS t(id INTEGER PRIMARY KEY, v TEXT)");
}

// Upkeep notes how far each commit of a step grew the log, to copy it back once the step ends:
// a file put in place of the one held keeps being counted from the first commit on it.
TEST(StoreReplacedTest, AStepsCommitOnAReplacedFileIsStillCounted) {
  TempDir dir;
  const std::string path = dir.file("store.sqlite");
  const std::string backup = dir.file("backup.sqlite");
  {
    auto made = sqlite::openStoreRecovering(backup, {}, &prepareTable).connection;
    made->exec("INSERT INTO t(v) VALUES('backup')");
  }
  auto db = sqlite::openStoreRecovering(path, {}, &prepareTable).connection;
  db->followReplacement(&prepareTable);
  shownindex::CheckpointsBetweenSteps checkpoints(*db);
  ASSERT_EQ(::rename(backup.c_str(), path.c_str()), 0);
  EXPECT_FALSE(checkpoints.framesAfter());
  db->exec("INSERT INTO t(v) VALUES('step')");
  EXPECT_EQ(db->filesOpened(), 2u);
  ASSERT_TRUE(checkpoints.framesAfter());
  EXPECT_GT(*checkpoints.framesAfter(), 0);
}

// A damaged file put at the path while the store is open is set aside when the store opens it, and
// `movedAside` names where it went.
TEST(StoreReplacedTest, ADamagedFilePutAtThePathIsNamedWhereItWent) {
  struct Case {
    const char* name;
    std::function<std::optional<std::string>(const std::string& path, bool replace)> run;
  };
  // Each opens its store at `path`, renames the damaged file over it when told, reads once and
  // says what the store says it moved aside.
  const std::string damaged(8192, 'x');
  const Case cases[] = {
      {"screenshots",
       [&](const std::string& path, bool replace) {
         ScreenshotStore store(path);
         store.insert(ScreenshotRecord("/s/1.png", "1.png", 1.7e9));
         if (replace) {
           const std::string placed = path + ".placed";
           EXPECT_TRUE(files::writeFileAtomically(placed, damaged, 0600));
           EXPECT_EQ(::rename(placed.c_str(), path.c_str()), 0);
         }
         EXPECT_EQ(store.count(), replace ? 0 : 1);
         return store.movedAside();
       }},
      {"clips",
       [&](const std::string& path, bool replace) {
         ClipStore store(path);
         store.add({}, ClipKind::text, "hello", "hello", std::nullopt, std::nullopt, 0, 0,
                   std::nullopt, 1.7e9);
         if (replace) {
           const std::string placed = path + ".placed";
           EXPECT_TRUE(files::writeFileAtomically(placed, damaged, 0600));
           EXPECT_EQ(::rename(placed.c_str(), path.c_str()), 0);
         }
         EXPECT_EQ(store.count(std::nullopt, false), replace ? 0 : 1);
         return store.movedAside();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool replace : {false, true}) {
      SCOPED_TRACE(replace ? "replaced" : "kept");
      TempDir dir;
      const std::string path = dir.file("store.sqlite");
      const auto moved = c.run(path, replace);
      if (!replace) {
        EXPECT_FALSE(moved);
        continue;
      }
      ASSERT_TRUE(moved);
      EXPECT_EQ(files::readFile(*moved, 1 << 20).value_or(""), damaged);
    }
  }
}

// Writes `bytes` at `offset` of the file at `path` from another process, as another program
// damaging it would: a descriptor of the file opened and closed here would drop this process's
// locks on it, those of the open store's connection included.
void writeOver(const std::string& path, std::uint64_t offset, const std::string& bytes) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    bool ok = fd >= 0 && ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
                             static_cast<ssize_t>(bytes.size());
    ok = fd >= 0 && ::close(fd) == 0 && ok;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Another program damages the file under the open store. The next search says the file is
// damaged, never that nothing was found. Where no other connection holds the file, the store then
// sets it aside and starts empty, and names where it went; where another does (through whose -shm,
// left from a file since replaced, a sound file can read as damaged), the file stays where it is.
TEST(StoreReplacedTest, AFileDamagedUnderTheStoreIsReportedAndSetAsideOnlyWhenAlone) {
  struct Case {
    const char* name;
    bool schemaToo;  // its schema's pages damaged as well: found at the open that confirms
    bool another;    // another connection holds the file
  };
  const Case cases[] = {
      {"rows damaged, store alone", false, false},
      {"schema damaged, store alone", true, false},
      {"rows damaged, another connection", false, true},
      {"schema damaged, another connection", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file("kelvo.sqlite");
    {
      ScreenshotStore store(path);
      for (int n = 1; n <= 60; ++n) {
        ScreenshotRecord r("/s/" + std::to_string(n) + ".png", std::to_string(n) + ".png",
                           1.7e9 + n);
        r.ocrText = "zqxword " + std::string(2000, static_cast<char>('a' + n % 26));
        store.insert(r);
      }
    }
    const auto size = sqlite::fileIdentity(path)->size;
    ScreenshotStore store(path);
    sqlite3* other = nullptr;
    if (c.another) {
      ASSERT_EQ(sqlite3_open_v2(path.c_str(), &other, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
      ASSERT_EQ(
          sqlite3_exec(other, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr),
          SQLITE_OK);
    }
    const std::uint64_t from = c.schemaToo ? 4096 : size / 2 / 4096 * 4096;
    writeOver(path, from, std::string(size - from, '\x5a'));
    const auto damagedFile = sqlite::fileIdentity(path);

    sqlite::Trouble trouble = sqlite::Trouble::none;
    store.search(SearchFilter{}, &trouble);
    EXPECT_EQ(trouble, sqlite::Trouble::damaged);
    // The next read opens the file again: only a connection that alone holds it sets it aside.
    const auto after = store.search(SearchFilter{}, &trouble);
    if (c.another) {
      EXPECT_EQ(trouble, sqlite::Trouble::damaged);
      EXPECT_FALSE(store.movedAside());
      const auto now = sqlite::fileIdentity(path);
      ASSERT_TRUE(now);
      EXPECT_EQ(now->inode, damagedFile->inode);
      sqlite3_close(other);
      continue;
    }
    EXPECT_EQ(trouble, sqlite::Trouble::none);
    EXPECT_TRUE(after.empty());
    const auto moved = store.movedAside();
    ASSERT_TRUE(moved);
    const auto set = sqlite::fileIdentity(*moved);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->inode, damagedFile->inode);
    EXPECT_NE(sqlite::fileIdentity(path)->inode, damagedFile->inode);
    // The store goes on in a new file.
    EXPECT_GT(store.insert(ScreenshotRecord("/s/new.png", "new.png", 1.8e9)), 0);
    EXPECT_EQ(store.count(), 1);
  }
}

}  // namespace
}  // namespace kelvo::storereplacedtest
