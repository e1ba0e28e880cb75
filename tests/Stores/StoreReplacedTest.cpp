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

}  // namespace
}  // namespace kelvo::storereplacedtest
