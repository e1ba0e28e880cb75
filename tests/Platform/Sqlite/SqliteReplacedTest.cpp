// A store's connection whose file another is put in place of (a backup renamed over it) while
// it is open: it reads and writes the file at the path from its next statement on, never the
// new file with the old file's log.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Files.h"
#include "Platform/Sqlite/Sqlite.h"
#include "support/Restore.h"
#include "support/TempDir.h"

namespace kelvo::sqlite::replacedtest {
namespace {

using test::TempDir;

void prepareTable(Connection& db) {
  db.exec("CREATE TABLE IF NOT EXISTS t(id INTEGER PRIMARY KEY, v TEXT)");
}

std::unique_ptr<Connection> openFollowing(const std::string& path) {
  auto db = openStoreRecovering(path, {}, &prepareTable).connection;
  db->followReplacement(&prepareTable);
  return db;
}

void addRows(Connection& db, const std::string& value, int rows) {
  db.writeSavepoint([&] {
    for (int i = 0; i < rows; ++i) {
      Statement st(db, "INSERT INTO t(v) VALUES(?)");
      st.bindText(1, value);
      st.step();
    }
  });
}

std::string valuesOf(Connection& db) {
  std::string out;
  Statement st(db, "SELECT v, count(*) FROM t GROUP BY v ORDER BY v");
  while (st.step()) out += st.columnText(0) + ":" + std::to_string(st.columnInt64(1)) + " ";
  return out;
}

// A file of `rows` rows of `value`, closed: no log beside it.
void makeFile(const std::string& path, const std::string& value, int rows) {
  auto db = openStoreRecovering(path, {}, &prepareTable).connection;
  addRows(*db, value, rows);
}

std::string integrityOf(const std::string& path) {
  auto db = Connection::openReadOnly(path, Origin::own);
  if (!db) return "cannot open";
  Statement st(*db, "PRAGMA integrity_check");
  return st.step() ? st.columnText(0) : "no answer";
}

struct Fixture {
  TempDir dir;
  std::string path = dir.file("store.sqlite");
  std::string backup = dir.file("backup.sqlite");
  std::unique_ptr<Connection> db;

  // The store's file with rows the backup lacks, in its log (the store holds it open), and a
  // backup of fewer rows.
  Fixture() {
    makeFile(backup, "backup", 2);
    db = openFollowing(path);
    addRows(*db, "held", 50);
  }
  void putBackup() { EXPECT_EQ(::rename(backup.c_str(), path.c_str()), 0); }
};

TEST(SqliteReplacedTest, TheNextStatementReadsAndWritesTheFilePutAtThePath) {
  Fixture f;
  // What else the connection set on its file holds on the new one.
  RowidSet& set = f.db->defineRowidSet("listed");
  set.rowids = {1};
  f.putBackup();
  EXPECT_EQ(valuesOf(*f.db), "backup:2 ");
  EXPECT_EQ(f.db->filesOpened(), 2u);
  {
    Statement st(*f.db, "SELECT count(*) FROM t WHERE listed(id)");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.columnInt64(0), 1);
  }
  addRows(*f.db, "after", 1);
  f.db.reset();
  // The held file's log went with it: nothing of it is read with the backup.
  EXPECT_EQ(integrityOf(f.path), "ok");
  auto again = openFollowing(f.path);
  EXPECT_EQ(valuesOf(*again), "after:1 backup:2 ");
}

TEST(SqliteReplacedTest, AFunctionsRuleOutlivesTheFileItWasSetOn) {
  Fixture f;
  f.db->allowOnlyFunctions({"count"});
  f.putBackup();
  EXPECT_TRUE(Statement::tryPrepare(*f.db, "SELECT count(*) FROM t"));
  EXPECT_EQ(f.db->filesOpened(), 2u);
  EXPECT_FALSE(Statement::tryPrepare(*f.db, "SELECT length(v) FROM t"));
}

// Where the file held stays: a connection that was not asked to follow, a path with nothing
// at it, a statement of the file held still running, an open transaction.
TEST(SqliteReplacedTest, TheFileHeldStaysWhileItMust) {
  {
    SCOPED_TRACE("not asked");
    TempDir dir;
    const std::string path = dir.file("store.sqlite");
    makeFile(dir.file("backup.sqlite"), "backup", 2);
    auto db = openStoreRecovering(path, {}, &prepareTable).connection;
    addRows(*db, "held", 3);
    ASSERT_EQ(::rename(dir.file("backup.sqlite").c_str(), path.c_str()), 0);
    EXPECT_EQ(valuesOf(*db), "held:3 ");
    EXPECT_EQ(db->filesOpened(), 1u);
  }
  {
    SCOPED_TRACE("nothing at the path");
    Fixture f;
    ASSERT_EQ(::unlink(f.path.c_str()), 0);
    EXPECT_EQ(valuesOf(*f.db), "held:50 ");
    EXPECT_EQ(f.db->filesOpened(), 1u);
    f.putBackup();
    EXPECT_EQ(valuesOf(*f.db), "backup:2 ");
  }
  {
    SCOPED_TRACE("a statement running");
    Fixture f;
    Statement running(*f.db, "SELECT v FROM t");
    ASSERT_TRUE(running.step());
    f.putBackup();
    EXPECT_EQ(valuesOf(*f.db), "held:50 ");
    EXPECT_EQ(f.db->filesOpened(), 1u);
    running.reset();
    { Statement done = std::move(running); }
    EXPECT_EQ(valuesOf(*f.db), "backup:2 ");
  }
  {
    SCOPED_TRACE("a transaction open");
    Fixture f;
    WriteTransaction write(*f.db);
    f.putBackup();
    f.db->exec("INSERT INTO t(v) VALUES('held')");
    EXPECT_EQ(valuesOf(*f.db), "held:51 ");
    write.commit();
    EXPECT_EQ(valuesOf(*f.db), "backup:2 ");
  }
}

// What a connection set on its file's handle through the connection holds on the file put in
// its place: the log hook (what upkeep's steps count a commit's frames by), and forgetting it.
TEST(SqliteReplacedTest, ALogHookOutlivesTheFileItWasSetOn) {
  Fixture f;
  struct Seen {
    int commits = 0;
    int frames = 0;
  } seen;
  auto note = [](void* context, sqlite3*, const char*, int frames) {
    static_cast<Seen*>(context)->commits++;
    static_cast<Seen*>(context)->frames = frames;
    return SQLITE_OK;
  };
  f.db->setLogHook(note, &seen);
  addRows(*f.db, "held", 1);
  EXPECT_EQ(seen.commits, 1);
  f.putBackup();
  addRows(*f.db, "after", 1);
  EXPECT_EQ(f.db->filesOpened(), 2u);
  EXPECT_EQ(seen.commits, 2);
  EXPECT_GT(seen.frames, 0);
  // Forgotten, it is called neither on the file held nor on the next one put there.
  f.db->setLogHook(nullptr, nullptr);
  addRows(*f.db, "after", 1);
  makeFile(f.backup, "again", 1);
  f.putBackup();
  addRows(*f.db, "after", 1);
  EXPECT_EQ(f.db->filesOpened(), 3u);
  EXPECT_EQ(seen.commits, 2);
}

// A file put at the path that is not a database, or is damaged, is set aside when the connection
// opens it, and the connection says where it went.
TEST(SqliteReplacedTest, AFileSetAsideWhenOpenedIsNamed) {
  Fixture f;
  EXPECT_FALSE(f.db->movedAside());
  ASSERT_TRUE(files::writeFileAtomically(f.backup, std::string(8192, 'x'), 0600));
  f.putBackup();
  EXPECT_EQ(valuesOf(*f.db), "");
  EXPECT_EQ(f.db->filesOpened(), 2u);
  const auto moved = f.db->movedAside();
  ASSERT_TRUE(moved);
  EXPECT_NE(*moved, f.path);
  EXPECT_EQ(files::readFile(*moved, 1 << 20).value_or(""), std::string(8192, 'x'));
  // A sound file put there next leaves the name of the last one set aside.
  makeFile(f.backup, "backup", 2);
  f.putBackup();
  EXPECT_EQ(valuesOf(*f.db), "backup:2 ");
  EXPECT_EQ(f.db->movedAside(), moved);
}

// Whether the file holds a table is told from the schema of the file at the path, asked before
// any statement: the file put there once it opens (never the schema of the file let go of), and
// nothing, counted as busy, while it cannot open yet or its log waits for another connection.
TEST(SqliteReplacedTest, ATableIsToldOfTheFileAtThePath) {
  struct Case {
    const char* name;
    bool renamed;  // else copied over in place while another connection holds the file
    bool refused;  // the opening of the file put there meets a lock held elsewhere
  };
  const Case cases[] = {{"renamed", true, false},
                        {"renamed, its opening refused", true, true},
                        {"copied over, its log held by another", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file("store.sqlite");
    const std::string backup = dir.file("backup.sqlite");
    makeFile(backup, "backup", 2);
    {
      auto made = openStoreRecovering(backup, {}, &prepareTable).connection;
      made->exec("CREATE TABLE only_backup(x)");
    }
    bool refused = false;
    auto prepare = [&refused](Connection& db) {
      if (refused) throw StoreError("database is locked", SQLITE_BUSY);
      prepareTable(db);
    };
    auto db = openStoreRecovering(path, {}, prepare).connection;
    db->followReplacement(prepare);
    addRows(*db, "held", 3);
    EXPECT_EQ(db->schemaHoldsTable("only_backup"), std::optional<bool>(false));
    sqlite3* other = nullptr;
    refused = c.refused;
    ASSERT_NO_FATAL_FAILURE(test::putBackupOver(path, backup, c.renamed, &other));
    if (c.refused || other != nullptr) {
      const auto busy = db->busyMet();
      EXPECT_EQ(db->schemaHoldsTable("t"), std::nullopt);
      EXPECT_EQ(db->busyMet(), busy + 1);
      refused = false;
      if (other != nullptr) sqlite3_close(other);
    }
    EXPECT_EQ(db->schemaHoldsTable("only_backup"), std::optional<bool>(true));
    EXPECT_EQ(valuesOf(*db), "backup:2 ");
  }
}

}  // namespace
}  // namespace kelvo::sqlite::replacedtest
