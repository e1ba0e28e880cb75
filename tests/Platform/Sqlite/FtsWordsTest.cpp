#include "Platform/Sqlite/FtsWords.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Platform/Sqlite/Sqlite.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using test::TempDir;

// A row's words go out of a full-text index as its view gave them and in as it gives them after
// the change, the index agreeing with the view afterwards (FTS5's check compares them): for a
// row the index held, one it never got, and one with a column that is NULL.
TEST(ShownIndexReplaceWordsTest, LeavesTheIndexAsTheViewGivesIt) {
  TempDir dir;
  auto db = sqlite::Connection::openStore(dir.file("t.sqlite"));
  db->exec(
      "CREATE TABLE notes(id INTEGER PRIMARY KEY, title TEXT, body TEXT);"
      "CREATE VIEW notes_indexed AS SELECT id, title, lower(body) AS body FROM notes;"
      "CREATE VIRTUAL TABLE notes_fts USING fts5(title, body, content = 'notes_indexed', "
      "content_rowid = 'id');"
      "INSERT INTO notes VALUES(1, 'first', 'Old Words'), (2, NULL, 'OLD TEXT'), "
      "(3, 'third', 'old and never indexed');"
      "INSERT INTO notes_fts(rowid, title, body) SELECT id, title, body FROM notes_indexed "
      "WHERE id < 3;");
  const sqlite::FullText text{"notes_fts", "notes_indexed", "title, body"};
  db->writeSavepoint([&] {
    for (std::int64_t id : {1, 2, 3}) {
      sqlite::replaceWords(*db, text, id, [&] {
        sqlite::Statement st(*db, "UPDATE notes SET body = 'New ' || id WHERE id = ?");
        st.bindInt64(1, id);
        st.step();
      });
    }
  });
  EXPECT_NO_THROW(db->exec("INSERT INTO notes_fts(notes_fts, rank) VALUES('integrity-check', 1)"));
  auto matches = [&](const std::string& query) {
    sqlite::Statement st(*db, "SELECT rowid FROM notes_fts WHERE notes_fts MATCH ? ORDER BY rowid");
    st.bindText(1, query);
    std::vector<std::int64_t> ids;
    while (st.step()) ids.push_back(st.columnInt64(0));
    return ids;
  };
  EXPECT_TRUE(matches("old").empty());
  EXPECT_EQ(matches("new"), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(matches("title:first OR title:third"), (std::vector<std::int64_t>{1, 3}));
}

}  // namespace
}  // namespace kelvo
