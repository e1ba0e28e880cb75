#include "Platform/Sqlite/SqliteSchema.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <string>
#include <utility>

#include "support/TempDir.h"

namespace kelvo::sqlite {
namespace {

using test::TempDir;

std::string readText(Connection& db, const std::string& sql) {
  Statement st(db, sql);
  return st.step() ? st.columnText(0) : "";
}

// Whether the file holds a table, told from SQLite's copy of the schema: tables and virtual
// tables are, other things of the schema are not; a schema not read yet is read, and where a
// lock held elsewhere cuts that read short the answer is nothing, counted as busy, not "no table".
// Another connection's new table is told once a statement has read the schema again.
TEST(SqliteSchemaTest, ATableIsToldFromTheSchemaOrNotAtAll) {
  TempDir dir;
  const std::string path = dir.file("schema.sqlite");
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder,
                         "PRAGMA journal_mode=DELETE; CREATE TABLE t(id INTEGER PRIMARY KEY, x); "
                         "CREATE INDEX t_x ON t(x); CREATE VIEW v AS SELECT x FROM t; "
                         "CREATE VIRTUAL TABLE f USING fts5(x); CREATE TRIGGER g AFTER INSERT ON "
                         "t BEGIN SELECT 1; END;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  auto db = Connection::openReadOnly(path, Origin::own);
  ASSERT_TRUE(db);
  db->exec("PRAGMA busy_timeout = 0");
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const auto busy = db->busyMet();
  EXPECT_EQ(db->schemaHoldsTable("t"), std::nullopt);
  EXPECT_EQ(db->busyMet(), busy + 1);
  ASSERT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  const std::pair<const char*, bool> names[] = {
      {"t", true},  {"f", true},  {"f_data", true}, {"t_x", false},
      {"v", false}, {"g", false}, {"none", false},
  };
  for (const auto& [name, held] : names) {
    EXPECT_EQ(db->schemaHoldsTable(name), std::optional<bool>(held)) << name;
  }
  EXPECT_EQ(db->busyMet(), busy + 1);
  ASSERT_EQ(sqlite3_exec(holder, "CREATE TABLE later(x)", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(readText(*db, "SELECT count(*) FROM t"), "0");
  EXPECT_EQ(db->schemaHoldsTable("later"), std::optional<bool>(true));
  sqlite3_close(holder);
}

// AUTOINCREMENT goes into the CREATE text only of a table whose key is the rowid written as every
// release wrote it, and, given today's declaration, only of one whose columns match it; the rows
// stay, and new ids start above every id in sight.
TEST(SqliteSchemaTest, AddsAutoincrementInPlaceOnlyToTheShapeItKnows) {
  const char* today = "CREATE TABLE t_v2(id INTEGER PRIMARY KEY AUTOINCREMENT, x TEXT NOT NULL)";
  struct Case {
    const char* create;
    std::optional<std::string> declaredAs;
    bool edited;
  };
  const Case cases[] = {
      {"CREATE TABLE t(id INTEGER PRIMARY KEY, x TEXT NOT NULL)", std::nullopt, true},
      {"CREATE TABLE t(\n  Id  integer\tPRIMARY key , x TEXT NOT NULL)", std::nullopt, true},
      {"CREATE TABLE t(x TEXT NOT NULL, id INTEGER PRIMARY KEY)", std::nullopt, false},
      // Not the rowid: ids are not handed out by SQLite at all.
      {"CREATE TABLE t(id INT PRIMARY KEY, x TEXT NOT NULL)", std::nullopt, false},
      {"CREATE TABLE t(id INTEGER PRIMARY KEY DESC, x TEXT NOT NULL)", std::nullopt, false},
      {"CREATE TABLE t(id INTEGER, x TEXT NOT NULL, PRIMARY KEY(id))", std::nullopt, false},
      {"CREATE TABLE t(id INTEGER PRIMARY KEY, x TEXT NOT NULL)", today, true},
      {"CREATE TABLE t(id integer primary key, -- the key\n x text not null)", today, true},
      // Looser than today's: copied into today's table instead.
      {"CREATE TABLE t(id INTEGER PRIMARY KEY, x TEXT)", today, false},
      {"CREATE TABLE t(id INTEGER PRIMARY KEY, x TEXT NOT NULL DEFAULT 'a')",
       "CREATE TABLE t(id INTEGER PRIMARY KEY AUTOINCREMENT, x TEXT NOT NULL DEFAULT 'A')", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.create);
    auto db = Connection::openStore(":memory:");
    db->exec(std::string(c.create) + "; INSERT INTO t(id, x) VALUES(1, 'a'), (5, 'b');");
    const std::string before = readText(*db, "SELECT sql FROM sqlite_master WHERE name = 't'");
    // The highest id once handed out lives on only elsewhere, say as a full-text rowid.
    EXPECT_EQ(addAutoincrementInPlace(*db, "t", {"SELECT 9"}, c.declaredAs), c.edited);
    EXPECT_EQ(usesAutoincrement(db.get(), "t"), c.edited);
    EXPECT_EQ(readText(*db, "SELECT group_concat(id || x, ' ') FROM t"), "1a 5b");
    if (!c.edited) {
      EXPECT_EQ(readText(*db, "SELECT sql FROM sqlite_master WHERE name = 't'"), before);
      continue;
    }
    db->exec("INSERT INTO t(x) VALUES('c')");
    EXPECT_EQ(db->lastInsertRowid(), 10);
  }
}

}  // namespace
}  // namespace kelvo::sqlite
