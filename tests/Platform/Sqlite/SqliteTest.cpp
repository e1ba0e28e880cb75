#include "Platform/Sqlite/Sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "Platform/Files.h"
#include "Platform/Sqlite/SqliteTrouble.h"
#include "support/FailingWrites.h"
#include "support/TempDir.h"

namespace kelvo::sqlite {
namespace {

using test::TempDir;

mode_t modeOf(const std::string& path) {
  auto st = files::stat(path);
  return st ? st->mode : 0;
}

std::string pragmaText(Connection& db, const std::string& pragma) {
  Statement st(db, "PRAGMA " + pragma);
  return st.step() ? st.columnText(0) : "";
}

std::int64_t countRows(Connection& db, const std::string& table) {
  Statement st(db, "SELECT COUNT(*) FROM " + table);
  return st.step() ? st.columnInt64(0) : -1;
}

TEST(SqliteTest, StoreFilesAreOwnerOnlyFromTheStart) {
  TempDir dir;
  std::string folder = dir.file("a/b/Kelvo");
  std::string path = folder + "/store.sqlite";
  auto db = Connection::openStore(path);
  db->exec("CREATE TABLE t(x); INSERT INTO t VALUES('secret');");

  EXPECT_EQ(modeOf(dir.file("a")), 0700u);
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(modeOf(path), 0600u);
  // Write-ahead logging is on, so these exist now and inherit the file's mode.
  ASSERT_TRUE(files::exists(path + "-wal"));
  EXPECT_EQ(modeOf(path + "-wal"), 0600u);
  EXPECT_EQ(modeOf(path + "-shm"), 0600u);
}

TEST(SqliteTest, ExistingFileIsNarrowedAndExistingFolderKeepsItsMode) {
  TempDir dir;
  std::string folder = dir.file("shared");
  ASSERT_TRUE(files::makeDirectories(folder, 0755));
  std::string path = folder + "/old.sqlite";
  { std::ofstream(path).flush(); }
  ASSERT_TRUE(files::setMode(path, 0644));

  auto db = Connection::openStore(path);
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(modeOf(folder), 0755u);  // not ours to change
}

TEST(SqliteTest, StorePragmas) {
  struct Case {
    StoreOptions options;
    std::string foreignKeys;
    std::string pageSize;
  };
  for (const Case& c : {Case{{false}, "0", "4096"}, Case{{true}, "1", "4096"},
                        Case{{.pageSize = 8192}, "0", "8192"}}) {
    TempDir dir;
    auto db = Connection::openStore(dir.file("p.sqlite"), c.options);
    EXPECT_EQ(pragmaText(*db, "journal_mode"), "wal");
    EXPECT_EQ(pragmaText(*db, "synchronous"), "1");  // NORMAL
    EXPECT_EQ(pragmaText(*db, "secure_delete"), "1");
    EXPECT_EQ(pragmaText(*db, "busy_timeout"), "2000");
    EXPECT_EQ(pragmaText(*db, "foreign_keys"), c.foreignKeys);
    db->exec("PRAGMA journal_mode=WAL; CREATE TABLE t(x)");
    EXPECT_EQ(pragmaText(*db, "page_size"), c.pageSize);
  }
  // A file with content keeps its pages.
  TempDir dir;
  Connection::openStore(dir.file("p.sqlite"))->exec("CREATE TABLE t(x)");
  auto db = Connection::openStore(dir.file("p.sqlite"), {.pageSize = 8192});
  EXPECT_EQ(pragmaText(*db, "page_size"), "4096");
}

// A file in the rollback journal's mode (as an earlier program may have left it) is switched to
// write-ahead logging when a store opens it. That switch writes the file's header after reading
// it, and SQLite refuses such an upgrade at once, without its busy wait, while another connection
// holds the write lock: the open waits for the other writer instead of failing.
TEST(SqliteTest, TheSwitchToWriteAheadLoggingWaitsForAnotherWriter) {
  TempDir dir;
  const std::string path = dir.file("earlier.sqlite");
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
  sqlite3_busy_timeout(holder, 2000);
  ASSERT_EQ(sqlite3_exec(holder,
                         "CREATE TABLE t(x); INSERT INTO t VALUES(1); BEGIN IMMEDIATE; "
                         "INSERT INTO t VALUES(2);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Well inside the busy time-out, long enough that the open starts while the lock is held.
  auto release = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
  });
  std::unique_ptr<Connection> db;
  EXPECT_NO_THROW(db = Connection::openStore(path));
  EXPECT_EQ(release.get(), SQLITE_OK);
  sqlite3_close(holder);
  ASSERT_TRUE(db);
  EXPECT_EQ(pragmaText(*db, "journal_mode"), "wal");
  EXPECT_EQ(countRows(*db, "t"), 2);
}

// A store's own write waits for the write lock longer than a read would, past any step of
// upkeep or of a full-text merge that holds it on a loaded machine, whether it begins a write
// transaction, runs alone or in a script.
TEST(SqliteTest, AStoreWriteWaitsLongerThanAReadWould) {
  struct Case {
    const char* name;
    std::function<void(Connection&)> write;
  };
  const std::vector<Case> cases = {
      {"a write transaction",
       [](Connection& db) { db.writeSavepoint([&] { db.exec("INSERT INTO t VALUES(1)"); }); }},
      {"a statement alone",
       [](Connection& db) { Statement(db, "INSERT INTO t VALUES(1)").step(); }},
      {"a script", [](Connection& db) { db.exec("INSERT INTO t VALUES(1)"); }},
  };
  // Side by side: each waits out the same hold.
  std::vector<std::future<void>> runs;
  for (const Case& c : cases) {
    runs.push_back(std::async(std::launch::async, [&c] {
      SCOPED_TRACE(c.name);
      TempDir dir;
      auto db = Connection::openStore(dir.file("w.sqlite"));
      db->exec("PRAGMA journal_mode=WAL; CREATE TABLE t(x)");
      auto holder = Connection::openStore(dir.file("w.sqlite"));
      holder->exec("BEGIN IMMEDIATE");
      // Past the 2,000 ms a read waits, well inside a write's wait.
      auto release = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        holder->exec("COMMIT");
      });
      EXPECT_NO_THROW(c.write(*db));
      release.get();
      EXPECT_EQ(countRows(*db, "t"), 1);
    }));
  }
  for (auto& run : runs) run.get();
}

// A checkpoint that must not keep anyone waiting gives up while another connection writes
// (had it waited, the write's end would have let it finish), and the store's writes wait for
// the lock afterwards as before.
TEST(SqliteTest, ACheckpointWithoutWaitingGivesUpAndKeepsTheBusyWait) {
  TempDir dir;
  auto db = Connection::openStore(dir.file("c.sqlite"));
  db->exec("PRAGMA wal_autocheckpoint = 0; CREATE TABLE t(x); INSERT INTO t VALUES(1)");
  auto holder = Connection::openStore(dir.file("c.sqlite"));
  auto holdFor = [&](std::chrono::milliseconds time) {
    holder->exec("BEGIN IMMEDIATE; INSERT INTO t VALUES(2)");
    return std::async(std::launch::async, [&holder, time] {
      std::this_thread::sleep_for(time);
      holder->exec("COMMIT");
    });
  };
  auto release = holdFor(std::chrono::milliseconds(300));
  EXPECT_FALSE(db->checkpointWithoutWaiting(SQLITE_CHECKPOINT_RESTART));
  release.get();
  EXPECT_EQ(pragmaText(*db, "busy_timeout"), "2000");
  release = holdFor(std::chrono::milliseconds(300));
  EXPECT_NO_THROW(db->writeSavepoint([&] { db->exec("INSERT INTO t VALUES(3)"); }));
  release.get();
  EXPECT_EQ(countRows(*db, "t"), 4);
  EXPECT_TRUE(db->checkpointWithoutWaiting(SQLITE_CHECKPOINT_RESTART));
}

TEST(SqliteTest, OpenFailures) {
  TempDir dir;
  // A folder where the file should be.
  ASSERT_TRUE(files::makeDirectories(dir.file("folder.sqlite")));
  try {
    Connection::openStore(dir.file("folder.sqlite"));
    FAIL() << "opened a folder";
  } catch (const StoreError& e) {
    EXPECT_EQ(e.message(), "cannot open " + dir.file("folder.sqlite"));
    EXPECT_STREQ(e.what(), ("SQLite: cannot open " + dir.file("folder.sqlite")).c_str());
  }
  // A file where a folder should be: the file-system error, not a store error.
  { std::ofstream(dir.file("plain")).flush(); }
  EXPECT_THROW(Connection::openStore(dir.file("plain/x.sqlite")), std::system_error);

  // Read-only opening never creates anything.
  EXPECT_EQ(Connection::openReadOnly(dir.file("missing.sqlite"), Origin::own), nullptr);
  EXPECT_FALSE(files::exists(dir.file("missing.sqlite")));
  EXPECT_EQ(Connection::openReadOnly(dir.file("folder.sqlite"), Origin::outside), nullptr);
}

TEST(SqliteTest, MemoryDatabasesArePrivate) {
  auto a = Connection::openStore(":memory:");
  auto b = Connection::openStore(":memory:");
  a->exec("CREATE TABLE t(x)");
  EXPECT_FALSE(Statement::tryPrepare(*b, "SELECT * FROM t").has_value());
  EXPECT_TRUE(Statement::tryPrepare(*a, "SELECT * FROM t").has_value());
}

TEST(SqliteTest, ValuesRoundTripExactly) {
  auto db = Connection::openStore(":memory:");
  db->exec("CREATE TABLE v(id INTEGER PRIMARY KEY, t TEXT, b BLOB, i INTEGER, d REAL)");
  const std::string withNul("a\0b\0", 4);
  const std::string blob("\0\xff\x01", 3);
  Statement ins(*db, "INSERT INTO v(id, t, b, i, d) VALUES(?,?,?,?,?)");
  ins.bindInt64(1, 1)
      .bindText(2, withNul)
      .bindBlob(3, blob)
      .bindInt64(4, INT64_MIN)
      .bindDouble(5, 0.1);
  EXPECT_FALSE(ins.step());
  ins.reset();
  ins.bindInt64(1, 2).bindText(2, std::string_view()).bindBlob(3, std::string_view()).bindNull(4);
  ins.bindOptionalText(5, std::optional<std::string>());
  ins.step();

  Statement sel(*db,
                "SELECT t, b, i, d, length(t), typeof(t), typeof(b), typeof(d) FROM v ORDER BY id");
  ASSERT_TRUE(sel.step());
  EXPECT_EQ(sel.columnText(0), withNul);
  EXPECT_EQ(sel.columnBlob(1), blob);
  EXPECT_EQ(sel.columnInt64(2), INT64_MIN);
  EXPECT_EQ(sel.columnDouble(3), 0.1);
  EXPECT_EQ(sel.columnText(5), "text");
  ASSERT_TRUE(sel.step());
  // Empty stays empty (not NULL); absent is NULL.
  EXPECT_EQ(sel.columnText(5), "text");
  EXPECT_EQ(sel.columnText(6), "blob");
  EXPECT_TRUE(sel.isNull(2));
  EXPECT_EQ(sel.columnText(7), "null");
  EXPECT_EQ(sel.columnOptionalText(0), std::optional<std::string>(""));
  EXPECT_EQ(sel.columnOptionalText(3), std::nullopt);
  EXPECT_FALSE(sel.step());
}

TEST(SqliteTest, FailedWriteLeavesThePreviousStateIntact) {
  TempDir dir;
  std::string path = dir.file("w.sqlite");
  auto db = Connection::openStore(path);
  db->exec("CREATE TABLE a(x TEXT UNIQUE); CREATE TABLE b(y); INSERT INTO a VALUES('kept');");

  try {
    db->writeSavepoint([&] {
      db->exec("INSERT INTO b VALUES('half')");
      Statement upd(*db, "UPDATE a SET x='changed'");
      upd.step();
      EXPECT_EQ(countRows(*db, "b"), 1);  // nested reads see the write in progress
      Statement dup(*db, "INSERT INTO a VALUES('changed')");
      dup.step();  // violates UNIQUE
    });
    FAIL() << "the write succeeded";
  } catch (const StoreError& e) {
    EXPECT_NE(e.message().find("UNIQUE constraint failed"), std::string::npos) << e.message();
  }
  EXPECT_EQ(countRows(*db, "b"), 0);
  Statement sel(*db, "SELECT x FROM a");
  ASSERT_TRUE(sel.step());
  EXPECT_EQ(sel.columnText(0), "kept");

  // The connection is usable again and no transaction is left open.
  int id = db->writeSavepoint([&] {
    db->exec("INSERT INTO b VALUES('whole')");
    return 7;
  });
  EXPECT_EQ(id, 7);
  auto reader = Connection::openReadOnly(path, Origin::own);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(countRows(*reader, "b"), 1);
}

TEST(SqliteTest, ErrorsCarryTheDatabaseText) {
  auto db = Connection::openStore(":memory:");
  struct Case {
    std::string sql;
    std::string message;
  };
  for (const Case& c : {Case{"SELECT * FROM nowhere", "no such table: nowhere"},
                        Case{"CREATE TABLE t(x); SELEC 1", "near \"SELEC\": syntax error"}}) {
    try {
      db->exec(c.sql);
      FAIL() << c.sql;
    } catch (const StoreError& e) {
      EXPECT_EQ(e.message(), c.message);
      EXPECT_EQ(std::string(e.what()), "SQLite: " + c.message);
    }
    try {
      Statement st(*db, c.sql);
      FAIL() << c.sql;
    } catch (const StoreError& e) {
      EXPECT_FALSE(e.message().empty());
    }
  }
}

TEST(SqliteTest, UserVersion) {
  auto db = Connection::openStore(":memory:");
  EXPECT_EQ(db->userVersion(), 0);
  db->setUserVersion(1);
  EXPECT_EQ(db->userVersion(), 1);
}

TEST(SqliteTest, ReadOnlyConnectionsCannotWrite) {
  TempDir dir;
  std::string path = dir.file("r.sqlite");
  {
    auto db = Connection::openStore(path);
    db->exec("CREATE TABLE t(x); INSERT INTO t VALUES(1);");
  }
  for (Origin origin : {Origin::own, Origin::outside}) {
    auto db = Connection::openReadOnly(path, origin);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(countRows(*db, "t"), 1);
    EXPECT_THROW(db->exec("INSERT INTO t VALUES(2)"), StoreError);
    if (origin == Origin::outside) {
      EXPECT_EQ(pragmaText(*db, "trusted_schema"), "0");
      EXPECT_THROW(db->exec("SELECT load_extension('x')"), StoreError);
    }
  }
}

TEST(SqliteTest, ImmutableURIEncodesEveryByteButUnreservedAndSlash) {
  struct Case {
    std::string path;
    std::string uri;
  };
  std::vector<Case> cases = {
      {"/a/b.sqlite", "file:///a/b.sqlite"},
      {"/we#ird?x=1&y%/k.sqlite", "file:///we%23ird%3Fx%3D1%26y%25/k.sqlite"},
      {"/A-Z_a.z~0 9/caf\u00e9", "file:///A-Z_a.z~0%209/caf%C3%A9"},
      {"//twice", "file:////twice"},
  };
  for (const auto& c : cases) EXPECT_EQ(immutableURI(c.path), c.uri + "?immutable=1") << c.path;
  EXPECT_EQ(immutableURI("rel/x"), "file://" + files::absolutePath("rel/x") + "?immutable=1");
}

TEST(SqliteTest, HeaderSaysWALAndImmutableOpenReadsIt) {
  TempDir dir;
  std::string wal = dir.file("w #?%.sqlite");
  {
    auto db = Connection::openStore(wal);
    db->exec("CREATE TABLE t(x); INSERT INTO t VALUES(1), (2);");
  }
  std::string rollback = dir.file("r.sqlite");
  {
    auto db = Connection::openStore(rollback);
    db->exec("PRAGMA journal_mode=DELETE; CREATE TABLE t(x);");
  }
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  { std::ofstream(dir.file("short")) << "SQLite format 3"; }
  // Read through the descriptor SQLite holds; a FIFO or a missing file is not opened at all.
  auto header = [](const std::string& path) {
    auto db = Connection::openReadOnly(path, Origin::own);
    return db && db->headerSaysWAL();
  };
  EXPECT_TRUE(header(wal));
  for (const char* name : {"r.sqlite", "fifo", "short", "missing"}) {
    EXPECT_FALSE(header(dir.file(name))) << name;
  }

  auto db = Connection::openReadOnly(wal, Origin::own, Sharing::immutable);
  ASSERT_TRUE(db);
  EXPECT_EQ(countRows(*db, "t"), 2);
  for (const auto& side : sideFiles(wal)) EXPECT_FALSE(files::exists(side)) << side;
  EXPECT_EQ(fileIdentity(dir.file("fifo")), std::nullopt);
  EXPECT_NE(fileIdentity(wal), std::nullopt);
}

// A kept statement is the same one at each call, comes back reset with no bindings, and is
// not lent twice at once; a text that does not prepare is not kept.
TEST(SqliteTest, CachedStatementsAreReusedResetAndNeverShared) {
  auto db = Connection::openStore(":memory:");
  db->exec("CREATE TABLE t(x); INSERT INTO t VALUES(1), (2), (3)");
  const std::string sql = "SELECT x FROM t WHERE x >= ?1 OR ?1 IS NULL ORDER BY x";
  const void* first = nullptr;
  {
    auto st = db->tryPrepareCached(sql);
    ASSERT_TRUE(st);
    first = (*st)->handle();
    (*st)->bindInt64(1, 2);
    ASSERT_TRUE((*st)->step());
    EXPECT_EQ((*st)->columnInt64(0), 2);
    // Still stepping: the same text gets a statement of its own.
    auto nested = db->tryPrepareCached(sql);
    ASSERT_TRUE(nested);
    EXPECT_NE((*nested)->handle(), first);
  }
  auto again = db->tryPrepareCached(sql);
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->handle(), first);
  ASSERT_TRUE((*again)->step()) << "the binding was cleared: NULL matches every row";
  EXPECT_EQ((*again)->columnInt64(0), 1);
  EXPECT_FALSE(db->tryPrepareCached("SELECT * FROM missing"));
}

// The set function answers membership, spends its budget, and fails the statement that
// finds it spent.
TEST(SqliteTest, RowidSetFunction) {
  auto db = Connection::openStore(":memory:");
  db->exec("CREATE TABLE t(x INTEGER PRIMARY KEY); INSERT INTO t VALUES(1), (2), (3), (4)");
  auto& set = db->defineRowidSet("in_set");
  set.rowids = {2, 4};
  auto listed = [&] {
    std::vector<std::int64_t> out;
    Statement st(*db, "SELECT x FROM t WHERE in_set(x) ORDER BY x");
    while (st.step()) out.push_back(st.columnInt64(0));
    return out;
  };
  EXPECT_EQ(listed(), (std::vector<std::int64_t>{2, 4}));
  Statement text(*db, "SELECT in_set('2'), in_set(NULL), in_set(2.0)");
  ASSERT_TRUE(text.step());
  EXPECT_EQ(text.columnInt64(0), 0) << "only integers are listed";
  EXPECT_EQ(text.columnInt64(1), 0);
  EXPECT_EQ(text.columnInt64(2), 0);

  set.budget = 4;
  EXPECT_EQ(listed(), (std::vector<std::int64_t>{2, 4}));
  EXPECT_FALSE(set.exhausted);
  EXPECT_EQ(*set.budget, 0);
  EXPECT_THROW(listed(), StoreError);
  EXPECT_TRUE(set.exhausted);
}

std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Only SQLite's "not a database" and "corrupt" count as damage; a store whose preparation
// fails for any other reason (here, a busy file) keeps its file where it is.
TEST(SqliteTest, OnlyDamageMovesAStoreAside) {
  EXPECT_TRUE(isDamage(SQLITE_NOTADB));
  EXPECT_TRUE(isDamage(SQLITE_CORRUPT_VTAB));
  for (int code : {SQLITE_BUSY, SQLITE_BUSY_SNAPSHOT, SQLITE_LOCKED, SQLITE_PERM, SQLITE_IOERR_READ,
                   SQLITE_CANTOPEN, SQLITE_READONLY, SQLITE_ERROR}) {
    EXPECT_FALSE(isDamage(code)) << code;
  }

  TempDir dir;
  const std::string path = dir.file("busy.sqlite");
  Connection::openStore(path)->exec("CREATE TABLE t(x); INSERT INTO t VALUES(1);");
  const std::string before = bytesOf(path);
  try {
    openStoreRecovering(path, {},
                        [](Connection&) { throw StoreError("database is locked", SQLITE_BUSY); });
    FAIL() << "the failure was swallowed";
  } catch (const StoreError& e) {
    EXPECT_EQ(e.code(), SQLITE_BUSY);
  }
  EXPECT_EQ(bytesOf(path), before);
  auto opened = openStoreRecovering(path, {}, [](Connection&) {});
  EXPECT_FALSE(opened.movedAside);
  EXPECT_EQ(countRows(*opened.connection, "t"), 1);
}

// A damaged file whose log cannot follow it aside is put back as it was: a new database must
// never start beside an old log, which SQLite would replay into it.
TEST(SqliteTest, ADamagedFileWhoseLogCannotMoveStaysWhole) {
  TempDir dir;
  const std::string path = dir.file("broken.sqlite");
  { std::ofstream(path, std::ios::binary) << "not a database at all"; }
  { std::ofstream(path + "-wal", std::ios::binary) << "a log"; }
  // The name the log would take is a folder that cannot be replaced.
  const std::string moved = path + ".corrupt-19700101T000000";
  ASSERT_TRUE(files::makeDirectories(moved + "-wal/full"));

  auto prepare = [](Connection& db) { db.exec("CREATE TABLE IF NOT EXISTS t(x)"); };
  try {
    openStoreRecovering(path, {}, prepare, [] { return 0.0; });
    FAIL() << "opened beside the old log";
  } catch (const StoreError& e) {
    EXPECT_TRUE(isDamage(e.code())) << e.what();
  }
  EXPECT_EQ(bytesOf(path), "not a database at all");
  EXPECT_EQ(bytesOf(path + "-wal"), "a log");
  EXPECT_FALSE(files::exists(moved));

  // Once the way is clear, the next open moves both.
  ASSERT_EQ(::rmdir((moved + "-wal/full").c_str()), 0);
  ASSERT_EQ(::rmdir((moved + "-wal").c_str()), 0);
  auto opened = openStoreRecovering(path, {}, prepare, [] { return 0.0; });
  EXPECT_EQ(opened.movedAside, moved);
  EXPECT_EQ(bytesOf(moved), "not a database at all");
  EXPECT_EQ(bytesOf(moved + "-wal"), "a log");
}

// A write the system refuses because the disk or the user's quota is full says so, whether SQLite
// names it "database or disk is full" (ENOSPC) or "disk I/O error" (EDQUOT, which it tells only
// through the system's error); the failure sorts as full either way.
TEST(SqliteTest, AWriteRefusedForAFullDiskOrQuotaSaysSo) {
  const std::pair<int, const char*> cases[] = {{ENOSPC, "SQLite: database or disk is full"},
                                               {EDQUOT, "SQLite: disk or quota is full"}};
  for (const auto& [error, said] : cases) {
    SCOPED_TRACE(error);
    TempDir dir;
    auto db = Connection::openStore(dir.file("s.sqlite"));
    db->exec("PRAGMA journal_mode=WAL; CREATE TABLE t(x)");
    test::FailingWrites full(error);
    // A statement's own write, and a script's.
    const std::function<void()> writes[] = {
        [&] {
          Statement st(*db, "INSERT INTO t VALUES(randomblob(9000))");
          st.step();
        },
        [&] { db->exec("INSERT INTO t VALUES(randomblob(9000))"); }};
    for (const auto& write : writes) {
      try {
        write();
        ADD_FAILURE() << "written";
      } catch (const StoreError& e) {
        EXPECT_STREQ(e.what(), said) << e.code() << " " << e.systemError();
        EXPECT_EQ(failureOf(e), Failure::full);
      }
    }
  }
}

}  // namespace
}  // namespace kelvo::sqlite
