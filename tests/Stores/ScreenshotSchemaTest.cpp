// The file's triggers under another program's writes, seen from that program's side: each rule's
// effect right after its statement, before any store opens the file, and captures from the
// desktop's store beside that program's bulk edits and deletes.
#include "Stores/ScreenshotSchema.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Files.h"
#include "Platform/Sqlite/FtsWords.h"
#include "Platform/Sqlite/Sqlite.h"
#include "Platform/Sqlite/SqliteSchema.h"
#include "Stores/ScreenshotCaptureOrder.h"
#include "Stores/ScreenshotFormat.h"
#include "Stores/ScreenshotSearch.h"
#include "Stores/ScreenshotStore.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using State = shownindex::UpkeepStep::State;

// Row `i`'s own word, which no other row's word begins with.
std::string ownWord(std::int64_t i) {
  return std::string("zqxown") + static_cast<char>('a' + i - 1);
}

// Row `i` of the store's: every third one with a URL (kept apart, so in both indexes).
ScreenshotRecord shot(std::int64_t i) {
  const std::string n = std::to_string(i);
  ScreenshotRecord r("/shots/Shot " + n + ".png", "Shot " + n + ".png", 1.7e9 + i, 1.7e9 + i);
  r.ocrText = "plain words " + ownWord(i);
  r.title = "Title " + n;
  r.app = "Mail";
  if (i % 3 == 1) r.url = "https://docs.example.org/" + n;
  return r;
}

// A store at `path` of rows 1 to `rows`, its upkeep done (false when it could not finish).
bool storeOfRows(const std::string& path, std::int64_t rows) {
  ScreenshotStore store(path);
  for (std::int64_t i = 1; i <= rows; ++i) store.insert(shot(i));
  return store.upkeepAll().state == State::idle;
}

// Another program's connection: SQLite's defaults (triggers on, temporary files on disk), with
// the busy wait any writer sets.
class OutsideConnection {
 public:
  explicit OutsideConnection(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << path;
    }
    sqlite3_busy_timeout(db_, 5000);
  }
  ~OutsideConnection() { sqlite3_close_v2(db_); }
  OutsideConnection(const OutsideConnection&) = delete;
  OutsideConnection& operator=(const OutsideConnection&) = delete;

  void run(const std::string& sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (error ? error : "");
    sqlite3_free(error);
  }
  // The integers the first column of `sql` gives.
  std::vector<std::int64_t> ints(const std::string& sql) {
    std::vector<std::int64_t> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return out;
    }
    while (sqlite3_step(st) == SQLITE_ROW) out.push_back(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    return out;
  }
  std::optional<std::string> text(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    std::optional<std::string> out;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL) {
      out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    return out;
  }
  // The first column of `sql` as bytes, a row each.
  std::vector<std::string> blobs(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return out;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(st, 0));
      out.emplace_back(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
    }
    sqlite3_finalize(st);
    return out;
  }
  sqlite3* handle() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// The numbers of an FTS5 record, in turn (SQLite's varints).
std::vector<std::uint64_t> varints(const std::string& record) {
  std::vector<std::uint64_t> out;
  std::size_t at = 0;
  while (at < record.size()) {
    std::uint64_t value = 0;
    for (int i = 0; at < record.size(); ++i) {
      const auto byte = static_cast<unsigned char>(record[at++]);
      if (i == 8) {
        value = (value << 8) | byte;
        break;
      }
      value = (value << 7) | (byte & 0x7f);
      if ((byte & 0x80) == 0) break;
    }
    out.push_back(value);
  }
  return out;
}

// What FTS5 keeps of `index` as a whole (its row count, then each column's words) beside what its
// size rows add up to: words taken out that it did not hold, or taken out twice, leave them apart
// (FTS5's own integrity check does not look at them for an index that reads its rows elsewhere).
void expectTotalsOfSizeRows(OutsideConnection& outside, const std::string& index) {
  SCOPED_TRACE(index);
  const auto record = outside.blobs("SELECT block FROM " + index + "_data WHERE id = 1");
  ASSERT_EQ(record.size(), 1u);
  const auto kept = varints(record[0]);
  ASSERT_FALSE(kept.empty());
  std::vector<std::uint64_t> sum(kept.size(), 0);
  for (const auto& size : outside.blobs("SELECT sz FROM " + index + "_docsize")) {
    ++sum[0];
    const auto words = varints(size);
    for (std::size_t i = 0; i < words.size() && i + 1 < sum.size(); ++i) sum[i + 1] += words[i];
  }
  EXPECT_EQ(kept, sum);
}

// The rows a search of the stored text finds by `word`, by id.
std::vector<std::int64_t> foundInStoredText(OutsideConnection& outside, const std::string& word) {
  return outside.ints(
      "SELECT * FROM (" +
      screenshotsearch::matchRowidsSQL(screenshots::storedText, "'\"" + word + "\"'") +
      ") ORDER BY 1");
}

// Each row of 1 to `rows` but `changed` is found in the stored text by its own word alone, and
// both indexes pass FTS5's own check.
void othersFoundAndIndexesWhole(OutsideConnection& outside, std::int64_t rows,
                                std::int64_t changed) {
  for (std::int64_t id = 1; id <= rows; ++id) {
    if (id == changed) continue;
    EXPECT_EQ(foundInStoredText(outside, ownWord(id)), std::vector<std::int64_t>{id});
  }
  for (const char* index : {"screenshots_fts", "screenshots_shown_fts"}) {
    outside.run(std::string("INSERT INTO ") + index + "(" + index + ") VALUES('integrity-check')");
  }
}

// Each trigger's own effect, read right after another program's statement and before any store
// opens the file (the repair mends each of them afterwards, which would hide a rule that did not
// act): every row the statement changes, replaces or removes leaves its place among the rows kept
// apart, its words stay in both indexes and the values each index was given are kept aside (the
// stored index's only for a row it held), so that no search of the stored text finds the row by
// its words; a replacing insert or a delete owes a merge, and a plain insert does not; a delete
// keeps its id in the table's sequence.
TEST(ScreenshotOutsideWriteTest, EachTriggersEffectHoldsRightAfterTheOutsideWrite) {
  constexpr std::int64_t kRows = 6;
  const std::string newRow =
      "(path, original_name, created_at, indexed_at, ocr_text) VALUES('/shots/{P}.png', 'n.png', "
      "1.9e9, 1.9e9, 'zqxnewword')";
  struct Case {
    const char* name;
    std::string sql;
    std::set<std::int64_t> out;              // the rows taken out: their values kept aside
    bool mergeOwed;                          // the deletes' mark
    std::int64_t sequence;                   // the table's sequence after
    bool filtersCleared = false;             // row 1's shown filter columns (of its app and client)
    std::set<std::int64_t> storedGone = {};  // rows whose stored words the program took out first
  };
  auto insert = [&](const std::string& how, const std::string& path, const char* idColumn = "") {
    std::string row = newRow;
    row.replace(row.find("{P}"), 3, path);
    if (*idColumn != '\0') {
      row.replace(row.find("(path"), 5, std::string("(id, path"));
      row.replace(row.find("VALUES("), 7, std::string("VALUES(") + idColumn + ", ");
    }
    return how + " INTO screenshots" + row + ";";
  };
  const Case cases[] = {
      {"an edit of row 1's title",
       "UPDATE screenshots SET title = 'new' WHERE id = 1;",
       {1},
       false,
       kRows},
      {"an edit of row 1's app",
       "UPDATE screenshots SET app = 'Other' WHERE id = 1;",
       {1},
       false,
       kRows,
       true},
      {"an edit giving row 2 row 4's path",
       "UPDATE OR REPLACE screenshots SET path = '/shots/Shot "
       "4.png' WHERE id = 2;",
       {2, 4},
       false,
       kRows},
      {"an edit giving row 5 row 4's id",
       "UPDATE OR REPLACE screenshots SET id = 4 WHERE id = 5;",
       {4, 5},
       false,
       kRows},
      {"an insert with row 4's path", insert("INSERT OR REPLACE", "Shot 4"), {4}, true, kRows + 1},
      {"an insert with row 1's id",
       insert("INSERT OR REPLACE", "other", "1"),
       {1},
       true,
       kRows,
       true},
      {"an insert beside every row", insert("INSERT", "other"), {}, false, kRows + 1},
      {"an edit of row 4's title, its stored words taken out by the program before",
       "INSERT INTO screenshots_fts(screenshots_fts, rowid, " +
           std::string(screenshots::kIndexedColumns) + ") SELECT 'delete', " +
           screenshots::storedColumnsSQL() +
           " FROM screenshots s WHERE s.id = 4; UPDATE screenshots SET title = 'new' WHERE id = 4;",
       {4},
       false,
       kRows,
       false,
       {4}},
      {"a delete of row 3", "DELETE FROM screenshots WHERE id = 3;", {3}, true, kRows},
      {"a delete after a merge that left only the log to empty",
       "INSERT OR REPLACE INTO meta(key, value) VALUES('merge_owed', 'log'); DELETE FROM "
       "screenshots WHERE id = 3;",
       {3},
       true,
       kRows},
      {"a delete above the sequence",
       "UPDATE sqlite_sequence SET seq = 1 WHERE name = 'screenshots'; DELETE FROM screenshots "
       "WHERE id = 6;",
       {6},
       true,
       6},
      {"a delete without a sequence",
       "DELETE FROM sqlite_sequence; DELETE FROM screenshots WHERE id = 2;",
       {2},
       true,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = files::join(dir.path(), "kelvo.sqlite");
    ASSERT_TRUE(storeOfRows(path, kRows));
    OutsideConnection outside(path);
    auto held = [&](const std::string& index, std::int64_t id) {
      const auto ids = outside.ints("SELECT rowid FROM " + index + " WHERE " + index + " MATCH '" +
                                    ownWord(id) + "'");
      return !ids.empty();
    };
    auto apart = [&](std::int64_t id) {
      return !outside
                  .ints("SELECT id FROM screenshots_stored_apart WHERE id = " + std::to_string(id))
                  .empty();
    };
    for (std::int64_t id = 1; id <= kRows; ++id) {
      ASSERT_TRUE(held(screenshots::shownFTS, id)) << id;
      ASSERT_EQ(held("screenshots_fts", id), id % 3 == 1) << id;
    }
    ASSERT_FALSE(outside.text("SELECT value FROM meta WHERE key = 'merge_owed'").has_value());
    outside.run(c.sql);
    const auto aside = outside.ints("SELECT id FROM screenshots_shown_aside ORDER BY id");
    EXPECT_EQ(std::set<std::int64_t>(aside.begin(), aside.end()), c.out);
    std::set<std::int64_t> storedOut;
    for (std::int64_t id : c.out) {
      if (id % 3 == 1 && c.storedGone.count(id) == 0) storedOut.insert(id);
    }
    const auto storedAside = outside.ints("SELECT id FROM screenshots_stored_aside ORDER BY id");
    EXPECT_EQ(std::set<std::int64_t>(storedAside.begin(), storedAside.end()), storedOut);
    for (std::int64_t id = 1; id <= kRows; ++id) {
      const bool out = c.out.count(id) > 0;
      EXPECT_TRUE(held(screenshots::shownFTS, id)) << "row " << id;
      EXPECT_EQ(held("screenshots_fts", id), id % 3 == 1 && c.storedGone.count(id) == 0)
          << "row " << id;
      EXPECT_EQ(apart(id), !out && id % 3 == 1) << "row " << id;
      EXPECT_EQ(foundInStoredText(outside, ownWord(id)),
                out ? std::vector<std::int64_t>{} : std::vector<std::int64_t>{id})
          << "row " << id;
      if (out) {
        EXPECT_EQ(outside.text("SELECT ocr_text FROM screenshots_shown_aside WHERE id = " +
                               std::to_string(id)),
                  shot(id).ocrText)
            << "row " << id;
      }
      if (storedOut.count(id) > 0) {
        EXPECT_EQ(outside.text("SELECT ocr_text || ' ' || url FROM screenshots_stored_aside "
                               "WHERE id = " +
                               std::to_string(id)),
                  shot(id).ocrText + " " + *shot(id).url)
            << "row " << id;
      }
    }
    EXPECT_EQ(outside.text("SELECT value FROM meta WHERE key = 'merge_owed'"),
              c.mergeOwed ? std::optional<std::string>("1") : std::nullopt);
    EXPECT_EQ(outside.ints("SELECT seq FROM sqlite_sequence WHERE name = 'screenshots'"),
              std::vector<std::int64_t>{c.sequence});
    EXPECT_EQ(outside.text("SELECT shown_app FROM screenshots WHERE id = 1").has_value(),
              !c.filtersCleared);
  }
}

// The values the shown index was given for a row another program edits or removes are kept
// aside until the repair, which takes the words out with them: a second edit before it keeps the
// first values (the ones indexed), no search of the stored text finds the row by its old words
// meanwhile and readers are told that rows await the repair; once repaired, the row is found by
// its last words only, nothing is kept aside, and both indexes pass FTS5's own check.
TEST(ScreenshotOutsideWriteTest, WordsKeptAsideForTheRepairLeaveWithIt) {
  constexpr std::int64_t kRows = 6;
  auto edit = [](const char* word, std::int64_t id) {
    return std::string("UPDATE screenshots SET ocr_text = '") + word +
           "' WHERE id = " + std::to_string(id);
  };
  auto remove = [](std::int64_t id) {
    return "DELETE FROM screenshots WHERE id = " + std::to_string(id);
  };
  struct Case {
    const char* name;
    std::int64_t id;
    std::vector<std::string> statements;  // each run alone
    std::optional<std::string> lastWord;  // what finds the row once repaired; nothing: it is gone
  };
  const Case cases[] = {
      {"two edits of a plain row", 2, {edit("zqxfirst", 2), edit("zqxsecond", 2)}, "zqxsecond"},
      {"two edits of a row kept apart",
       4,
       {edit("zqxfirst", 4), edit("zqxsecond", 4)},
       "zqxsecond"},
      {"a delete", 3, {remove(3)}, std::nullopt},
      {"an edit, then a delete", 1, {edit("zqxfirst", 1), remove(1)}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = files::join(dir.path(), "kelvo.sqlite");
    ASSERT_TRUE(storeOfRows(path, kRows));
    OutsideConnection outside(path);
    const std::string kept =
        "SELECT ocr_text FROM screenshots_shown_aside WHERE id = " + std::to_string(c.id);
    const std::string storedKept =
        "SELECT ocr_text FROM screenshots_stored_aside WHERE id = " + std::to_string(c.id);
    for (const auto& statement : c.statements) {
      outside.run(statement);
      EXPECT_EQ(outside.text(kept), shot(c.id).ocrText) << statement;
      EXPECT_EQ(outside.text(storedKept),
                c.id % 3 == 1 ? std::optional(shot(c.id).ocrText) : std::nullopt)
          << statement;
      for (const char* word : {"zqxfirst", "zqxsecond"}) {
        EXPECT_TRUE(foundInStoredText(outside, word).empty()) << statement << ": " << word;
      }
      EXPECT_TRUE(foundInStoredText(outside, ownWord(c.id)).empty()) << statement;
    }
    {
      auto plain = sqlite::Connection::openStore(path);
      EXPECT_EQ(screenshots::rowsAwaitRepair(*plain), std::optional<bool>(true));
    }
    {
      ScreenshotStore store(path);
      ASSERT_EQ(store.upkeepAll().state, State::idle);
    }
    auto shownMatches = [&](const std::string& word) {
      return outside.ints(
          "SELECT rowid FROM screenshots_shown_fts WHERE screenshots_shown_fts "
          "MATCH '\"" +
          word + "\"'");
    };
    EXPECT_TRUE(outside.ints("SELECT id FROM screenshots_shown_aside").empty());
    EXPECT_TRUE(outside.ints("SELECT id FROM screenshots_stored_aside").empty());
    for (const std::string& word : {std::string("zqxfirst"), ownWord(c.id)}) {
      if (c.lastWord == word) continue;
      EXPECT_TRUE(foundInStoredText(outside, word).empty()) << word;
      EXPECT_TRUE(shownMatches(word).empty()) << word;
    }
    if (c.lastWord) {
      EXPECT_EQ(foundInStoredText(outside, *c.lastWord), std::vector<std::int64_t>{c.id});
      EXPECT_EQ(shownMatches(*c.lastWord), std::vector<std::int64_t>{c.id});
    }
    othersFoundAndIndexesWhole(outside, kRows, c.id);
  }
}

// An earlier release's writer, after its change of a row, deletes the row's entry from the stored
// index by rowid (which finds nothing once the row left the view) and writes its own words for
// it, or only deletes. Its words take the row's size row and the values kept aside for the row no
// longer tell what the index holds: FTS5's own row count, right after the write, says so, and the
// repair makes the indexes again rather than take the kept values out (which would leave the
// writer's words with no size row, found by no check and doubled at the next write). Where
// nothing but the triggers wrote, the count holds and the repair takes the kept values out,
// making nothing again. Either way the row is found by its last words alone, then and after
// another edit, and both indexes pass FTS5's own check.
TEST(ScreenshotOutsideWriteTest, AnEarlierWritersWordsOverValuesKeptAsideAreMadeAgain) {
  constexpr std::int64_t kRows = 6;
  const std::string writersWords =
      "INSERT INTO screenshots_fts(rowid, name, title, url, ocr_text) VALUES({ID}, 'Shot.png', "
      "'Title', 'https://docs.example.org/', 'zqxfirst zqxwriter');";
  struct Case {
    const char* name;
    std::int64_t id;
    std::string sql;
    bool countsHold;             // FTS5's row count equals the size rows, right after the statement
    bool remade;                 // the repair makes the indexes again
    bool storesOwnEdit = false;  // the store edits the row's title before the repair
  };
  auto byWriter = [&](std::int64_t id, bool edit, bool words) {
    const std::string n = std::to_string(id);
    std::string sql = edit ? "UPDATE screenshots SET ocr_text = 'zqxfirst' WHERE id = " + n + "; "
                           : "DELETE FROM screenshots WHERE id = " + n + "; ";
    sql += "DELETE FROM screenshots_fts WHERE rowid = " + n + "; ";
    if (words) {
      std::string row = writersWords;
      row.replace(row.find("{ID}"), 4, n);
      sql += row;
    }
    return sql;
  };
  const Case cases[] = {
      {"an edit of a row kept apart alone", 1,
       "UPDATE screenshots SET ocr_text = 'zqxfirst' WHERE id = 1", true, false},
      {"an edit of a row kept apart, the writer's words", 1, byWriter(1, true, true), false, true},
      {"a delete of a row kept apart, the writer's delete", 4, byWriter(4, false, false), true,
       false},
      {"an edit of a row kept apart, the writer's words, the store's own edit", 1,
       byWriter(1, true, true), false, true, true},
      {"an edit of a plain row, the writer's words", 2, byWriter(2, true, true), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = files::join(dir.path(), "kelvo.sqlite");
    ASSERT_TRUE(storeOfRows(path, kRows));
    OutsideConnection outside(path);
    outside.run(c.sql);
    {
      auto plain = sqlite::Connection::openStore(path);
      EXPECT_EQ(sqlite::keptValuesHold(*plain, screenshots::storedWords()), c.countsHold);
      EXPECT_TRUE(sqlite::keptValuesHold(*plain, screenshots::shownWords()));
    }
    const bool removed = c.sql.starts_with("DELETE");
    std::set<std::string> last = {"zqxfirst"};
    bool mergeOwedSeen = false;
    {
      ScreenshotStore store(path);
      if (c.storesOwnEdit) {
        store.setTitle(c.id, std::string("zqxowntitle"));
        last.insert("zqxowntitle");
      }
      // Only the making again owes a merge after an edit: it is seen between steps.
      for (int step = 0; step < 100; ++step) {
        const auto done = store.upkeepStep();
        mergeOwedSeen =
            mergeOwedSeen || outside.text("SELECT value FROM meta WHERE key = 'merge_owed'") == "1";
        if (done.state == State::idle) break;
      }
      ASSERT_EQ(store.upkeepAll().state, State::idle);
    }
    if (!removed) {
      EXPECT_EQ(mergeOwedSeen, c.remade);
    }
    EXPECT_TRUE(outside.ints("SELECT id FROM screenshots_shown_aside").empty());
    EXPECT_TRUE(outside.ints("SELECT id FROM screenshots_stored_aside").empty());
    auto check = [&](const std::string& when) {
      SCOPED_TRACE(when);
      for (const std::string& word :
           {std::string("zqxfirst"), std::string("zqxwriter"), std::string("zqxowntitle"),
            std::string("zqxagain"), ownWord(c.id)}) {
        EXPECT_EQ(foundInStoredText(outside, word), !removed && last.count(word) > 0
                                                        ? std::vector<std::int64_t>{c.id}
                                                        : std::vector<std::int64_t>{})
            << word;
      }
      othersFoundAndIndexesWhole(outside, kRows, c.id);
      auto plain = sqlite::Connection::openStore(path);
      EXPECT_TRUE(sqlite::keptValuesHold(*plain, screenshots::storedWords()));
      EXPECT_TRUE(sqlite::keptValuesHold(*plain, screenshots::shownWords()));
    };
    check("repaired");
    if (removed) continue;
    // Words left twice for the row would outlast the next change.
    outside.run("UPDATE screenshots SET ocr_text = 'zqxagain', title = 'Title' WHERE id = " +
                std::to_string(c.id));
    {
      ScreenshotStore store(path);
      ASSERT_EQ(store.upkeepAll().state, State::idle);
    }
    last = {"zqxagain"};
    check("edited again and repaired");
  }
}

// Another program that keeps an index itself, the way SQLite's documentation shows for an index
// that reads its rows from elsewhere: after its edit of a row (whose values the triggers keep
// aside) it takes the row's words out of an index by the values the row had, may put the row's
// new words in, or has the index read every row again ('rebuild', 'delete-all'). The repair, and
// the store's own edit before it, then never take out words the index no longer holds for the row
// (leaving the words it does hold), nor leaves the words that program
// put in beside those the repair adds: the row is found by its last words alone, every other row
// by its own, nothing is left kept aside, and both indexes pass FTS5's own check.
TEST(ScreenshotOutsideWriteTest, AnotherProgramsOwnUpkeepOfAnIndexLeavesTheRepairSound) {
  constexpr std::int64_t kRows = 6;
  const std::string edit = "UPDATE screenshots SET ocr_text = 'zqxfirst' WHERE id = 1; ";
  // A title of other words than the row had: after the store's own title the index must hold none
  // of them, which words the store's edit puts in again cannot hide.
  const std::string titled =
      "UPDATE screenshots SET ocr_text = 'zqxfirst', title = 'zqxoutside two words' WHERE id = 1; ";
  // The words `index` was given for row 1 taken out by the values the row had (those kept
  // aside), and the row's words put in as `view` gives them now.
  auto takenOut = [](const sqlite::FullText& text) {
    return "INSERT INTO " + text.index + "(" + text.index + ", rowid, " + text.columns +
           ") SELECT 'delete', id, " + text.columns + " FROM " + text.kept + " WHERE id = 1; ";
  };
  auto putIn = [](const sqlite::FullText& text, const std::string& view) {
    return "INSERT INTO " + text.index + "(rowid, " + text.columns + ") SELECT id, " +
           text.columns + " FROM " + view + " WHERE id = 1; ";
  };
  auto command = [](const sqlite::FullText& text, const char* what) {
    return "INSERT INTO " + text.index + "(" + text.index + ") VALUES('" + what + "'); ";
  };
  const auto& stored = screenshots::storedWords();
  const auto& shown = screenshots::shownWords();
  const std::string storedNow =
      "(SELECT " + screenshots::storedColumnsSQL() + " FROM screenshots s)";
  struct Case {
    const char* name;
    std::string sql;
    bool removed = false;        // row 1 is gone
    bool storesOwnEdit = false;  // the store gives row 1 a title of its own before the repair
  };
  const Case cases[] = {
      {"the stored words taken out by their values", edit + takenOut(stored)},
      {"the stored words taken out by their values and the new ones put in",
       edit + takenOut(stored) + putIn(stored, storedNow)},
      {"the shown words taken out by their values", edit + takenOut(shown)},
      {"the shown words taken out by their values and the new ones put in",
       edit + takenOut(shown) + putIn(shown, shown.view)},
      {"both indexes' words taken out by their values and the new ones put in",
       edit + takenOut(stored) + putIn(stored, storedNow) + takenOut(shown) +
           putIn(shown, shown.view)},
      {"the row deleted, its stored words taken out by their values",
       "DELETE FROM screenshots WHERE id = 1; " + takenOut(stored), true},
      {"the stored index read again", edit + command(stored, "rebuild")},
      {"the shown index read again", edit + command(shown, "rebuild")},
      {"the stored index emptied", edit + command(stored, "delete-all")},
      {"both indexes read again, then the store's own edit",
       edit + command(stored, "rebuild") + command(shown, "rebuild"), false, true},
      {"both indexes' words taken out by their values, then the store's own edit",
       edit + takenOut(stored) + takenOut(shown), false, true},
      {"a new title, both indexes read again, then the store's own edit",
       titled + command(stored, "rebuild") + command(shown, "rebuild"), false, true},
      {"a new title, both indexes' words taken out by their values and the new ones put in, then "
       "the store's own edit",
       titled + takenOut(stored) + putIn(stored, storedNow) + takenOut(shown) +
           putIn(shown, shown.view),
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = files::join(dir.path(), "kelvo.sqlite");
    ASSERT_TRUE(storeOfRows(path, kRows));
    OutsideConnection outside(path);
    outside.run(c.sql);
    {
      ScreenshotStore store(path);
      if (c.storesOwnEdit) store.setTitle(1, std::string("zqxowntitle"));
      ASSERT_EQ(store.upkeepAll().state, State::idle);
    }
    EXPECT_EQ(foundInStoredText(outside, "zqxowntitle"),
              c.storesOwnEdit ? std::vector<std::int64_t>{1} : std::vector<std::int64_t>{});
    EXPECT_EQ(foundInStoredText(outside, "zqxoutside"), std::vector<std::int64_t>{});
    EXPECT_EQ(outside.ints("SELECT rowid FROM screenshots_shown_fts WHERE screenshots_shown_fts "
                           "MATCH 'zqxoutside'"),
              std::vector<std::int64_t>{});
    EXPECT_TRUE(outside.ints("SELECT id FROM screenshots_shown_aside").empty());
    EXPECT_TRUE(outside.ints("SELECT id FROM screenshots_stored_aside").empty());
    const std::vector<std::int64_t> row1 =
        c.removed ? std::vector<std::int64_t>{} : std::vector<std::int64_t>{1};
    EXPECT_EQ(foundInStoredText(outside, "zqxfirst"), row1);
    EXPECT_EQ(outside.ints("SELECT rowid FROM screenshots_shown_fts WHERE screenshots_shown_fts "
                           "MATCH 'zqxfirst'"),
              row1);
    for (std::int64_t id = 1; id <= kRows; ++id) {
      EXPECT_EQ(foundInStoredText(outside, ownWord(id)),
                id == 1 ? std::vector<std::int64_t>{} : std::vector<std::int64_t>{id})
          << id;
    }
    for (const char* index : {"screenshots_fts", "screenshots_shown_fts"}) {
      outside.run(std::string("INSERT INTO ") + index + "(" + index +
                  ") VALUES('integrity-check')");
      expectTotalsOfSizeRows(outside, index);
    }
  }
}

// A file a store of an earlier release opened last has no table of values kept aside, or only the
// shown index's: readers search its stored text passing over the rows only those tables can tell,
// and ask whether rows await the repair as before; the store's next open makes the tables.
TEST(ScreenshotOutsideWriteTest, AFileWithoutValuesKeptAsideIsSearchedAsBefore) {
  struct Case {
    const char* name;
    const char* drop;
    const char* source;  // as the release before left it
  };
  const Case cases[] = {
      {"no table", "DROP TABLE screenshots_shown_aside; DROP TABLE screenshots_stored_aside;",
       screenshots::storedTextNothingAside},
      {"the shown index's alone", "DROP TABLE screenshots_stored_aside;",
       screenshots::storedTextShownAside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = files::join(dir.path(), "kelvo.sqlite");
    ASSERT_TRUE(storeOfRows(path, 4));
    {
      OutsideConnection outside(path);
      outside.run(c.drop);
    }
    for (bool opened : {false, true}) {
      SCOPED_TRACE(opened ? "after the store's open" : "as the release before left it");
      if (opened) ScreenshotStore store(path);
      auto plain = sqlite::Connection::openStore(path);
      const auto source = screenshots::storedSource(*plain);
      ASSERT_TRUE(source.has_value());
      EXPECT_EQ(*source, opened ? screenshots::storedText : c.source);
      EXPECT_EQ(screenshots::rowsAwaitRepair(*plain), std::optional<bool>(false));
      for (std::int64_t id = 1; id <= 4; ++id) {
        sqlite::Statement st(
            *plain, "SELECT * FROM (" +
                        screenshotsearch::matchRowidsSQL(*source, "'\"" + ownWord(id) + "\"'") +
                        ")");
        ASSERT_TRUE(st.step()) << id;
        EXPECT_EQ(st.columnInt64(0), id);
        EXPECT_FALSE(st.step()) << id;
      }
    }
  }
}

// The triggers of a file the store made, as the file holds them, by name.
std::vector<std::pair<std::string, std::string>> triggersIn(OutsideConnection& outside) {
  std::vector<std::pair<std::string, std::string>> out;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(outside.handle(),
                     "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND tbl_name = "
                     "'screenshots' ORDER BY name",
                     -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) {
    out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                     reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
  }
  sqlite3_finalize(st);
  return out;
}

// A statement that makes a table of its own (for an IN over a list or a SELECT, or for an insert
// whose SELECT reads the table it writes) makes it again at every firing of its trigger, which
// made another program's bulk edit cost several times the edit itself. Each statement of each
// trigger body, its OLD and NEW values as parameters, is compiled as the trigger's program would
// be: none opens such a table.
TEST(ScreenshotOutsideWriteTest, NoStatementOfATriggerMakesATableAtEachFiring) {
  test::TempDir dir;
  const std::string path = files::join(dir.path(), "kelvo.sqlite");
  {
    ScreenshotStore store(path);
    for (std::int64_t i = 1; i <= 3; ++i) store.insert(shot(i));
  }
  OutsideConnection outside(path);
  const auto triggers = triggersIn(outside);
  std::set<std::string> names;
  for (const auto& [name, sql] : triggers) names.insert(name);
  for (const auto& name : screenshots::outsideWriteTriggerNames()) {
    EXPECT_EQ(names.count(name), 1u) << name;
  }
  const std::regex rowValue(R"(\b(OLD|NEW)\.\w+)");
  for (const auto& [name, sql] : triggers) {
    const std::size_t begin = sql.find(" BEGIN ");
    const std::size_t end = sql.rfind("END");
    ASSERT_NE(begin, std::string::npos) << sql;
    std::string body = sql.substr(begin + 7, end - begin - 7);
    std::size_t from = 0;
    int statements = 0;
    while (from < body.size()) {
      std::size_t stop = body.find("; ", from);
      if (stop == std::string::npos) stop = body.size();
      const std::string statement =
          std::regex_replace(body.substr(from, stop - from), rowValue, "?");
      from = stop + 2;
      if (statement.find_first_not_of(" ;") == std::string::npos) continue;
      ++statements;
      SCOPED_TRACE(name + ": " + statement);
      sqlite3_stmt* st = nullptr;
      ASSERT_EQ(
          sqlite3_prepare_v2(outside.handle(), ("EXPLAIN " + statement).c_str(), -1, &st, nullptr),
          SQLITE_OK)
          << sqlite3_errmsg(outside.handle());
      bool ownTable = false;
      while (sqlite3_step(st) == SQLITE_ROW) {
        const std::string opcode = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        ownTable = ownTable || opcode == "OpenEphemeral" || opcode == "OpenAutoindex";
      }
      sqlite3_finalize(st);
      EXPECT_FALSE(ownTable);
    }
    EXPECT_GT(statements, 0) << name;
  }
}

// A file whose triggers an earlier release made (here the delete trigger whose insert read the
// sequence, and no trigger of its own for a missing sequence row) gets today's set at the next
// open, each trigger as today's store writes it, and their rules act at once.
TEST(ScreenshotOutsideWriteTest, AFileWithAnEarlierSetOfTriggersGetsTodaysAtTheNextOpen) {
  test::TempDir dir;
  const std::string path = files::join(dir.path(), "kelvo.sqlite");
  ASSERT_TRUE(storeOfRows(path, 4));
  const auto today = [&] {
    OutsideConnection outside(path);
    return triggersIn(outside);
  }();
  {
    OutsideConnection outside(path);
    outside.run(
        "DROP TRIGGER screenshots_sequence_begun; DROP TRIGGER screenshots_row_deleted; "
        "CREATE TRIGGER screenshots_row_deleted BEFORE DELETE ON screenshots BEGIN "
        "INSERT OR REPLACE INTO meta(key, value) SELECT 'merge_owed', '1' WHERE NOT EXISTS "
        "(SELECT 1 FROM meta WHERE key = 'merge_owed' AND value = '1'); UPDATE sqlite_sequence "
        "SET seq = OLD.id WHERE name = 'screenshots' AND seq < OLD.id; INSERT INTO "
        "sqlite_sequence(name, seq) SELECT 'screenshots', OLD.id WHERE NOT EXISTS (SELECT 1 FROM "
        "sqlite_sequence WHERE name = 'screenshots'); END;");
    ASSERT_NE(triggersIn(outside), today);
  }
  { ScreenshotStore store(path); }
  OutsideConnection outside(path);
  EXPECT_EQ(triggersIn(outside), today);
  outside.run("DELETE FROM sqlite_sequence; DELETE FROM screenshots WHERE id = 2;");
  EXPECT_EQ(outside.ints("SELECT seq FROM sqlite_sequence WHERE name = 'screenshots'"),
            std::vector<std::int64_t>{2});
  EXPECT_EQ(outside.ints("SELECT id FROM screenshots_shown_aside"), std::vector<std::int64_t>{2});
  EXPECT_TRUE(foundInStoredText(outside, ownWord(2)).empty());
}

// Another program's bulk edit and bulk delete (thousands of rows at the user's file, a few hundred
// here) beside the desktop's captures: a capture made while the statement holds the write lock
// waits for it within the store's busy wait, and every capture before, during and after lands.
// The statement's cost beside the same without triggers is a benchmark's figure.
TEST(ScreenshotOutsideWriteTest, CapturesBesideAnotherProgramsBulkEditAndDeleteAllLand) {
  constexpr std::int64_t kRows = 300;
  test::TempDir dir;
  const std::string path = files::join(dir.path(), "kelvo.sqlite");
  ScreenshotStore desktop(path);
  for (std::int64_t i = 1; i <= kRows; ++i) {
    ScreenshotRecord r = shot(i % 26 + 1);
    r.path = "/shots/Bulk " + std::to_string(i) + ".png";
    desktop.insert(r);
  }
  ScreenshotStore capturing(path);
  std::vector<std::int64_t> captured;
  std::int64_t next = 0;
  auto capture = [&]() -> std::optional<std::int64_t> {
    const std::int64_t n = ++next;
    ScreenshotRecord r("/shots/Capture " + std::to_string(n) + ".png", "Capture.png",
                       1.8e9 + static_cast<double>(n), 1.8e9 + static_cast<double>(n));
    r.ocrText = "zqxcaptured";
    try {
      return capturing.insert(r);
    } catch (const StoreError& e) {
      ADD_FAILURE() << "capture " << n << ": " << e.what();
      return std::nullopt;
    }
  };
  OutsideConnection outside(path);
  // The statement's progress callback starts a capture once the statement holds the write lock.
  struct During {
    std::function<std::optional<std::int64_t>()> capture;
    std::thread thread;
    std::optional<std::int64_t> id;
  } during{capture, {}, {}};
  sqlite3_progress_handler(
      outside.handle(), 500,
      [](void* self) {
        auto& d = *static_cast<During*>(self);
        if (!d.thread.joinable()) d.thread = std::thread([&d] { d.id = d.capture(); });
        return 0;
      },
      &during);
  for (const char* statement : {"UPDATE screenshots SET title = 'edited ' || id WHERE id % 10 = 3",
                                "DELETE FROM screenshots WHERE id % 10 = 7"}) {
    SCOPED_TRACE(statement);
    if (auto id = capture()) captured.push_back(*id);
    outside.run(statement);
    ASSERT_TRUE(during.thread.joinable()) << "no capture while the statement ran";
    during.thread.join();
    during.thread = {};
    ASSERT_TRUE(during.id.has_value());
    captured.push_back(*during.id);
    if (auto id = capture()) captured.push_back(*id);
  }
  sqlite3_progress_handler(outside.handle(), 0, nullptr, nullptr);
  ASSERT_EQ(desktop.upkeepAll().state, State::idle);
  for (std::int64_t id : captured) EXPECT_TRUE(desktop.record(id).has_value()) << id;
  EXPECT_EQ(captured.size(), 6u);
  // The edit took effect and the rows it left are repaired.
  const auto edited = desktop.record(3);
  ASSERT_TRUE(edited.has_value());
  EXPECT_EQ(edited->title, std::optional<std::string>("edited 3"));
  EXPECT_FALSE(desktop.record(7).has_value());
}

}  // namespace
}  // namespace kelvo
