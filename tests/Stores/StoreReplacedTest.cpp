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

}  // namespace
}  // namespace kelvo::storereplacedtest
