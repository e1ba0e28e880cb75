#include "Platform/Sqlite/SqliteKeyValue.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "support/TempDir.h"

namespace kelvo::sqlite {

namespace keyvalue {
// A failed expectation names what the read found.
void PrintTo(const Read& read, std::ostream* out) {
  constexpr const char* names[] = {"value", "missing", "cutShort"};
  *out << names[static_cast<int>(read.found)] << " \"" << read.value << "\"";
}
}  // namespace keyvalue

namespace {

using keyvalue::Read;
using test::TempDir;

// What a read finds, told apart: a value, none (the key, its value or the table missing), and a
// read another connection's write lock cut short, which tells neither. A file in rollback mode,
// where a writer's exclusive lock keeps readers out, and a reader that does not wait.
TEST(SqliteKeyValueTest, AReadTellsAValueFromNoneAndFromAReadCutShort) {
  TempDir dir;
  const std::string path = dir.file("kv.sqlite");
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder,
                         "PRAGMA journal_mode=DELETE; CREATE TABLE kv(key TEXT PRIMARY KEY, value "
                         "TEXT); INSERT INTO kv VALUES('set', 'a value'), ('empty', ''), "
                         "('null', NULL);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  auto db = Connection::openReadOnly(path, Origin::own);
  ASSERT_TRUE(db);
  db->exec("PRAGMA busy_timeout = 0");
  auto lockOut = [&] {
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  };
  auto letIn = [&] {
    ASSERT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  };
  struct Case {
    const char* name;
    std::string table;
    std::string key;
    bool locked;
    Read found;
  };
  const Case cases[] = {
      {"a value", "kv", "set", false, {Read::Found::value, "a value"}},
      {"an empty value", "kv", "empty", false, {Read::Found::value, ""}},
      {"a key missing", "kv", "unset", false, {Read::Found::missing, ""}},
      {"a NULL value", "kv", "null", false, {Read::Found::missing, ""}},
      {"a table missing", "nothing", "set", false, {Read::Found::missing, ""}},
      {"a key there, the file locked", "kv", "set", true, {Read::Found::cutShort, ""}},
      {"a key missing, the file locked", "kv", "unset", true, {Read::Found::cutShort, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.locked) lockOut();
    EXPECT_EQ(keyvalue::read(*db, c.table, c.key), c.found);
    const auto value = keyvalue::get(*db, c.table, c.key);
    EXPECT_EQ(value.has_value(), c.found.found == Read::Found::value);
    EXPECT_EQ(db->lastFailureWasBusyOrInterrupted(), c.locked);
    if (c.locked) letIn();
  }
  sqlite3_close(holder);
}

}  // namespace
}  // namespace kelvo::sqlite
