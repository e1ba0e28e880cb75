// Searching the stored text reads two indexes: the stored one holds only the rows whose stored
// words differ from their shown ones, and the shown one answers for the rest. Whatever the rows
// go through, the two together must find exactly what one index of every row's stored text
// finds, and each index must hold exactly the words its view gives.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AI/KelvoDataReader.h"
#include "Platform/Files.h"
#include "Platform/Sqlite/Sqlite.h"
#include "Stores/ScreenshotSearch.h"
#include "Stores/ScreenshotStore.h"
#include "support/EarlierScreenshots.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

const std::vector<std::string> kStoredTextQueries = {
    "plain", "invoice", "example", "ada", "docs", "caption", "screenshot", "png", "acme", "nick",
};

// The stored text of every row, as one index made afresh would hold it.
const char* const kStoredTextOracle =
    "DROP TABLE IF EXISTS temp.stored_oracle;"
    "CREATE VIRTUAL TABLE temp.stored_oracle USING fts5(name, title, tags, client, summary, app, "
    "url, ocr_text, tokenize = 'unicode61 remove_diacritics 2');"
    "INSERT INTO temp.stored_oracle(rowid, name, title, tags, client, summary, app, url, "
    "ocr_text) SELECT id, substr(path, length(rtrim(path, replace(path, '/', ''))) + 1), title, "
    "replace(tags, ',', ' '), client, CASE WHEN summary IS NULL THEN coalesce(caption, '') WHEN "
    "caption IS NULL THEN summary ELSE summary || char(10) || caption END, app, url, ocr_text "
    "FROM screenshots;";

std::vector<std::int64_t> storedTextRowids(sqlite::Connection& db, const std::string& sql,
                                           const std::string& match) {
  sqlite::Statement st(db, sql);
  st.bindText(1, match);
  std::vector<std::int64_t> out;
  while (st.step()) out.push_back(st.columnInt64(0));
  std::sort(out.begin(), out.end());
  return out;
}

// Every query finds through the two indexes what the oracle finds, and both indexes hold what
// their views give.
void expectStoredTextAsOneIndex(const std::string& path) {
  auto db = sqlite::Connection::openStore(path);
  db->exec(kStoredTextOracle);
  for (const auto& text : kStoredTextQueries) {
    SCOPED_TRACE(text);
    const std::string match = *screenshotsearch::ftsQuery(text);
    EXPECT_EQ(
        storedTextRowids(
            *db, screenshotsearch::matchListSQL(screenshots::storedSource(*db).value()), match),
        storedTextRowids(*db, screenshotsearch::matchListSQL("stored_oracle"), match));
  }
  for (const char* table : {"screenshots_fts", "screenshots_shown_fts"}) {
    EXPECT_NO_THROW(db->exec(std::string("INSERT INTO ") + table + "(" + table +
                             ", rank) VALUES('integrity-check', 1)"))
        << table;
  }
}

ScreenshotRecord storedTextShot(const std::string& name, double at, const std::string& text) {
  ScreenshotRecord r("/shots/" + name, name, at, at);
  r.ocrText = text;
  r.title = "Screenshot of " + name;
  return r;
}

struct StoredTextFolder {
  test::TempDir dir;
  const std::string path = files::join(dir.path(), "kelvo.sqlite");
};

TEST(StoredTextIndexTest, TwoIndexesFindWhatOneIndexOfEveryRowFinds) {
  StoredTextFolder folder;
  std::vector<std::int64_t> ids;
  {
    ScreenshotStore store(folder.path);
    ids.push_back(store.insert(storedTextShot("a.png", 1, "plain invoice")));
    auto untitled = storedTextShot("b.png", 2, "plain words");
    untitled.title.reset();
    ids.push_back(store.insert(untitled));
    auto linked = storedTextShot("c.png", 3, "invoice");
    linked.url = "https://docs.example.org/page";
    ids.push_back(store.insert(linked));
    auto captioned = storedTextShot("d.png", 4, "plain");
    captioned.caption = "a caption";
    ids.push_back(store.insert(captioned));
    ids.push_back(store.insert(storedTextShot("e.png", 5, "mail ada@example.org invoice")));
    auto tagged = storedTextShot("f.png", 6, "words");
    tagged.tags = {"acme", "nick name"};
    tagged.client = "Acme";
    ids.push_back(store.insert(tagged));
  }
  expectStoredTextAsOneIndex(folder.path);

  {
    ScreenshotStore store(folder.path);
    // A plain row gets a URL, the linked one loses it.
    auto a = *store.record(ids[0]);
    a.url = "https://docs.example.org";
    store.update(a);
    auto c = *store.record(ids[2]);
    c.url.reset();
    store.update(c);
    // A caption comes and goes.
    store.setCaption(ids[1], "caption here");
    store.setCaption(ids[3], std::nullopt);
    // The hidden address leaves one row and comes to another.
    auto e = *store.record(ids[4]);
    e.ocrText = "invoice only";
    store.update(e);
    store.setTitle(ids[5], std::string("nick ada@example.org"));
    store.remove(ids[0]);
  }
  expectStoredTextAsOneIndex(folder.path);

  // New redaction rules make every row's shown text again.
  {
    auto db = sqlite::Connection::openStore(folder.path);
    db->exec("UPDATE meta SET value = 'rules of before' WHERE key = 'shown_version'");
  }
  {
    ScreenshotStore reopened(folder.path);
    EXPECT_EQ(reopened.upkeepAll().state, shownindex::UpkeepStep::State::idle);
  }
  expectStoredTextAsOneIndex(folder.path);
}

// A file whose stored index holds every row is searched as it is, and brought over by the
// upkeep steps of the next store that opens it.
TEST(StoredTextIndexTest, FilesWhoseStoredIndexHoldsEveryRowAreBroughtOver) {
  StoredTextFolder folder;
  {
    ScreenshotStore store(folder.path);
    store.insert(storedTextShot("a.png", 1, "plain invoice"));
    auto linked = storedTextShot("c.png", 3, "invoice");
    linked.url = "https://docs.example.org/page";
    store.insert(linked);
    store.insert(storedTextShot("e.png", 5, "mail ada@example.org invoice"));
  }
  {
    auto db = sqlite::Connection::openStore(folder.path);
    db->exec(test::storedIndexOfEveryRow);
    EXPECT_EQ(screenshots::storedSource(*db), "screenshots_fts");
  }
  expectStoredTextAsOneIndex(folder.path);
  KelvoDataReader reader(folder.dir.path());
  EXPECT_EQ(reader.searchScreenshots("example", {}, {}, {}, {}, 10).size(), 2u);

  {
    ScreenshotStore reopened(folder.path);
    // Opening leaves the stored index as it is; the store's upkeep steps bring it over.
    EXPECT_EQ(screenshots::storedSource(*sqlite::Connection::openStore(folder.path)),
              "screenshots_fts");
    EXPECT_EQ(reopened.upkeepAll().state, shownindex::UpkeepStep::State::idle);
  }
  auto db = sqlite::Connection::openStore(folder.path);
  EXPECT_EQ(screenshots::storedSource(*db), screenshots::storedText);
  sqlite::Statement kept(*db, "SELECT count(*) FROM screenshots_fts_docsize");
  kept.step();
  EXPECT_EQ(kept.columnInt64(0), 2);  // the linked row and the one with an address
  expectStoredTextAsOneIndex(folder.path);
  KelvoDataReader after(folder.dir.path());
  EXPECT_EQ(after.searchScreenshots("example", {}, {}, {}, {}, 10).size(), 2u);
}

// A program of the earlier layout (here the sqlite3 shell) writes a row and its words straight
// into the stored index, as that layout did; the store then rewrites the row. Once the upkeep
// steps of the store that opens the file next have run, the words the row no longer holds find it
// nowhere, and those it holds find it with and without redaction.
TEST(StoredTextIndexTest, WordsWrittenStraightIntoTheStoredIndexLeaveWithTheNextUpkeepSteps) {
  StoredTextFolder folder;
  {
    ScreenshotStore store(folder.path);
    store.insert(storedTextShot("a.png", 1, "plain invoice"));
    const auto written = test::run(
        {"sqlite3", folder.path,
         "INSERT INTO screenshots(id, path, original_name, created_at, indexed_at, ocr_text, "
         "title) VALUES(9, '/shots/old.png', 'old.png', 2, 2, 'nick words', 'Screenshot of "
         "old.png');"
         "INSERT INTO screenshots_fts(rowid, name, title, ocr_text) VALUES(9, 'old.png', "
         "'Screenshot of old.png', 'nick words');"});
    ASSERT_EQ(written.status, 0) << written.err;
    auto row = *store.record(9);
    row.ocrText = "acme words";
    store.update(row);
  }
  {
    ScreenshotStore reopened(folder.path);
    EXPECT_EQ(reopened.upkeepAll().state, shownindex::UpkeepStep::State::idle);
  }
  expectStoredTextAsOneIndex(folder.path);
  KelvoDataReader reader(folder.dir.path());
  for (auto index : {KelvoDataReader::Index::stored, KelvoDataReader::Index::shown}) {
    EXPECT_TRUE(reader.searchScreenshots("nick", {}, {}, {}, {}, 10, {}, {}, index).empty());
    const auto found = reader.searchScreenshots("acme", {}, {}, {}, {}, 10, {}, {}, index);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, 9);
  }
}

// A read of the layout that a lock held elsewhere cuts short tells neither layout: searching
// the stored index alone would find only the rows kept apart and pass for "nothing found".
TEST(StoredTextIndexTest, AReadCutShortTellsNoLayout) {
  StoredTextFolder folder;
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(folder.path.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder,
                         "PRAGMA journal_mode=DELETE; CREATE TABLE meta(key TEXT PRIMARY KEY, "
                         "value TEXT); INSERT INTO meta VALUES('stored_apart', '1'); BEGIN "
                         "EXCLUSIVE",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(holder);
  auto db =
      sqlite::Connection::openReadOnly(folder.path, sqlite::Origin::own, sqlite::Sharing::shared);
  ASSERT_NE(db, nullptr);
  db->setDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
  EXPECT_EQ(screenshots::storedSource(*db), std::nullopt);
  // Nor is a shown index whose version could not be read out of date: the search is busy.
  KelvoDataReader reader(folder.dir.path());
  for (auto index : {KelvoDataReader::Index::stored, KelvoDataReader::Index::shown}) {
    const auto found = reader.searchScreenshots(
        "invoice", {}, {}, {}, {}, 10,
        std::chrono::steady_clock::now() + std::chrono::milliseconds(20), {}, index);
    EXPECT_EQ(found.ending, KelvoDataReader::Ending::busy);
  }
  sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  db->setDeadline(std::nullopt);
  // Written by hand, the file has no table of values kept aside.
  EXPECT_EQ(screenshots::storedSource(*db), screenshots::storedTextNothingAside);
}

}  // namespace
}  // namespace kelvo
