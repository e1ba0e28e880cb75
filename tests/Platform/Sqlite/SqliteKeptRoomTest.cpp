// The room a store's connection keeps past its file's pages, against everything that cuts the
// file back: that connection's checkpoints and its close keep it, another program's checkpoint
// gives it back, and a reader cuts nothing.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "Platform/Sqlite/Sqlite.h"
#include "Platform/Sqlite/SqliteFile.h"
#include "support/TempDir.h"

namespace kelvo::sqlite::keptroomtest {
namespace {

using test::TempDir;

constexpr std::uint64_t kKept = 64 << 10;
constexpr std::uint64_t kClaimed = 256 << 10;  // past the pages, more than is kept

std::uint64_t pagesOf(Connection& db) {
  return static_cast<std::uint64_t>(pragmaOf(db, "page_count")) * pageSizeOf(db);
}

void addRow(Connection& db, int bytes) {
  Statement st(db, "INSERT INTO t(v) VALUES(?)");
  st.bindText(1, std::string(static_cast<std::size_t>(bytes), 'x'));
  st.step();
}

TEST(SqliteKeptRoomTest, EachCutOfTheFileLeavesWhatItsConnectionKeeps) {
  enum class Cut { checkpoint, lastClose, otherProgram, reader };
  struct Case {
    const char* name;
    bool keeps;  // the store's connection keeps room
    Cut cut;
    std::uint64_t left;  // past the pages afterwards: kKept, 0, or kClaimed (nothing cut)
  };
  for (const Case& c : {
           Case{"a checkpoint of a connection that keeps room", true, Cut::checkpoint, kKept},
           Case{"the close of a connection that keeps room", true, Cut::lastClose, kKept},
           Case{"a checkpoint of a connection that keeps none", false, Cut::checkpoint, 0},
           Case{"the close of a connection that keeps none", false, Cut::lastClose, 0},
           Case{"another program's checkpoint", true, Cut::otherProgram, 0},
           Case{"a reader's close", true, Cut::reader, kClaimed},
       }) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file("t.sqlite");
    auto db = Connection::openStore(path);
    db->exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)");
    addRow(*db, 20000);
    db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    EXPECT_TRUE(keepRoom(*db, c.keeps ? kKept : 0));
    db->exec("BEGIN IMMEDIATE");
    ASSERT_EQ(claimRoom(*db, pagesOf(*db) + kClaimed, 0).claim, Claim::held);
    addRow(*db, 20000);  // in the log, and past the pages the file held
    db->exec("COMMIT");
    const std::uint64_t pages = pagesOf(*db);
    ASSERT_GE(std::filesystem::file_size(path), pages + kClaimed - 32768);
    const std::uint64_t claimed = std::filesystem::file_size(path);
    switch (c.cut) {
      case Cut::checkpoint:
        db->exec("PRAGMA wal_checkpoint(FULL)");
        break;
      case Cut::lastClose:
        db.reset();
        EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
        break;
      case Cut::otherProgram: {
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
        // Read first: a connection finds the file in the log's mode at its first read.
        ASSERT_EQ(sqlite3_exec(other, "SELECT count(*) FROM t", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        int log = -1;
        int copied = -1;
        EXPECT_EQ(sqlite3_wal_checkpoint_v2(other, nullptr, SQLITE_CHECKPOINT_FULL, &log, &copied),
                  SQLITE_OK);
        EXPECT_GT(log, 0);
        EXPECT_EQ(copied, log);
        sqlite3_close(other);
        break;
      }
      case Cut::reader: {
        auto reader = Connection::openReadOnly(path, Origin::own);
        ASSERT_NE(reader, nullptr);
        Statement count(*reader, "SELECT count(*) FROM t");
        ASSERT_TRUE(count.step());
        EXPECT_EQ(count.columnInt64(0), 2);
      } break;
    }
    const std::uint64_t expected = c.left == kClaimed ? claimed : pages + c.left;
    EXPECT_EQ(std::filesystem::file_size(path), expected);
    // The room past the pages is no page: the file reads and checks whole.
    auto again = Connection::openStore(path);
    Statement check(*again, "PRAGMA integrity_check");
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.columnText(0), "ok");
    EXPECT_EQ(pagesOf(*again), pages);
  }
}

// A file not opened through the keeping layer keeps nothing, and says so.
TEST(SqliteKeptRoomTest, AFileOpenedElsewhereKeepsNothing) {
  TempDir dir;
  auto store = Connection::openStore(dir.file("t.sqlite"));
  store->exec("CREATE TABLE t(v)");
  auto reader = Connection::openReadOnly(dir.file("t.sqlite"), Origin::own);
  ASSERT_NE(reader, nullptr);
  EXPECT_FALSE(keepRoom(*reader, kKept));
  EXPECT_TRUE(keepRoom(*store, kKept));
}

}  // namespace
}  // namespace kelvo::sqlite::keptroomtest
