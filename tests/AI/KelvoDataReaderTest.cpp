#include "AI/KelvoDataReader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "Platform/Files.h"
#include "Platform/Sqlite/Sqlite.h"
#include "Stores/ScreenshotStore.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using test::TempDir;
using Statement = KelvoDataReader::Statement;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Hand-made tables with just the columns the reader reads, so that a test can store what
// the desktop program's stores never would (a NULL kind, odd tags).
void makeScreenshots(const std::string& path) {
  auto db = sqlite::Connection::openStore(path);
  db->exec(
      "CREATE TABLE screenshots(id INTEGER PRIMARY KEY, path TEXT, original_name TEXT, "
      "created_at REAL, app TEXT, client TEXT, tags TEXT, summary TEXT, ocr_text TEXT, "
      "sensitive INTEGER, title TEXT);"
      "CREATE VIRTUAL TABLE screenshots_fts USING fts5(name, title, tags, client, summary, app, "
      "url, ocr_text, tokenize = 'unicode61 remove_diacritics 2');");
}

void addShot(sqlite::Connection& db, std::int64_t id, const std::string& path, double at,
             const std::string& app, const std::string& ocr, const char* title = nullptr,
             const char* tags = nullptr) {
  sqlite::Statement st(db,
                       "INSERT INTO screenshots(id, path, original_name, created_at, app, tags, "
                       "ocr_text, sensitive, title) VALUES(?,?,'',?,?,?,?,0,?)");
  st.bindInt64(1, id).bindText(2, path).bindDouble(3, at).bindText(4, app);
  if (tags)
    st.bindText(5, tags);
  else
    st.bindNull(5);
  st.bindText(6, ocr);
  if (title)
    st.bindText(7, title);
  else
    st.bindNull(7);
  st.step();
  sqlite::Statement fts(db, "INSERT INTO screenshots_fts(rowid, name, ocr_text) VALUES(?,?,?)");
  fts.bindInt64(1, id).bindText(2, path).bindText(3, ocr);
  fts.step();
}

void makeClipboard(const std::string& path) {
  auto db = sqlite::Connection::openStore(path);
  db->exec(
      "CREATE TABLE clips(id INTEGER PRIMARY KEY, kind TEXT, title TEXT, plain TEXT, "
      "source_app TEXT, last_used_at REAL, pinned INTEGER);"
      "CREATE VIRTUAL TABLE clips_fts USING fts5(title, plain, source_app, "
      "tokenize = 'unicode61 remove_diacritics 2');"
      "CREATE TABLE snippets(id INTEGER PRIMARY KEY, name TEXT NOT NULL, keyword TEXT UNIQUE, "
      "body TEXT NOT NULL, use_count INTEGER NOT NULL DEFAULT 0, updated_at REAL NOT NULL);");
}

std::vector<std::int64_t> ids(const std::vector<KelvoDataReader::Shot>& rows) {
  std::vector<std::int64_t> out;
  for (const auto& r : rows) out.push_back(r.id);
  return out;
}

TEST(KelvoDataReaderTest, ScreenshotStatementAddsOnlyTheConditionsGiven) {
  const std::string select =
      "SELECT id, path, original_name, created_at, app, client, tags, summary, ocr_text, "
      "sensitive, title\nFROM screenshots ";
  struct Case {
    std::string text;
    std::optional<double> from, to;
    std::optional<std::string> app, client;
    int limit;
    Statement expected;
  };
  const std::string fts = "id IN (SELECT rowid FROM screenshots_fts WHERE screenshots_fts MATCH ?)";
  std::vector<Case> cases = {
      {"", {}, {}, {}, {}, 10, {select + " ORDER BY created_at DESC LIMIT 10", {}}},
      {"#!? ...",
       {},
       {},
       std::string(""),
       std::string(""),
       0,
       {select + " ORDER BY created_at DESC LIMIT 1", {}}},
      {"blue e-mail",
       5.0,
       7.5,
       std::string("Safari"),
       std::string("Acme"),
       500,
       {select + "WHERE " + fts +
            " AND created_at >= ? AND created_at < ? AND app = ? COLLATE NOCASE AND client = ? "
            "COLLATE NOCASE ORDER BY created_at DESC LIMIT 100",
        {std::string("\"blue\"* AND \"e mail\"*"), 5.0, 7.5, std::string("Safari"),
         std::string("Acme")}}},
      {"",
       {},
       3.0,
       {},
       std::string("x"),
       -5,
       {select + "WHERE created_at < ? AND client = ? COLLATE NOCASE ORDER BY created_at DESC "
                 "LIMIT 1",
        {3.0, std::string("x")}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KelvoDataReader::screenshotStatement(c.text, c.from, c.to, c.app, c.client, c.limit),
              c.expected)
        << c.text;
  }
}

TEST(KelvoDataReaderTest, ClipAndSnippetStatements) {
  EXPECT_EQ(KelvoDataReader::clipStatement(0, "  "),
            (Statement{"SELECT id, kind, title, plain, source_app, last_used_at, pinned FROM clips "
                       " ORDER BY last_used_at DESC LIMIT 1",
                       {}}));
  EXPECT_EQ(KelvoDataReader::clipStatement(500, "wifi"),
            (Statement{"SELECT id, kind, title, plain, source_app, last_used_at, pinned FROM clips "
                       "WHERE id IN (SELECT rowid FROM clips_fts WHERE clips_fts MATCH ?) ORDER BY "
                       "last_used_at DESC LIMIT 100",
                       {std::string("\"wifi\"*")}}));
  const std::string order = " ORDER BY use_count DESC, name COLLATE NOCASE LIMIT 200";
  const std::string where = " WHERE name LIKE ?1 OR keyword LIKE ?1 OR body LIKE ?1";
  struct Case {
    std::string matching;
    Statement expected;
  };
  std::vector<Case> cases = {
      {" \t ", {"SELECT id, name, keyword, body FROM snippets" + order, {}}},
      {"\t50%_x \u00a0",
       {"SELECT id, name, keyword, body FROM snippets" + where + order, {std::string("%50%_x%")}}},
      // Line breaks are not trimmed.
      {" a\n",
       {"SELECT id, name, keyword, body FROM snippets" + where + order, {std::string("%a\n%")}}},
  };
  for (const auto& c : cases) EXPECT_EQ(KelvoDataReader::snippetStatement(c.matching), c.expected);

  // On the shown index every text is matched, and snippets used alike are ordered, as shown.
  const std::string shownOrder =
      " ORDER BY use_count DESC, shown_name COLLATE NOCASE, id LIMIT 200";
  EXPECT_EQ(KelvoDataReader::snippetStatement(" ", KelvoDataReader::Index::shown),
            (Statement{"SELECT id, name, keyword, body FROM snippets" + shownOrder, {}}));
  EXPECT_EQ(KelvoDataReader::snippetStatement("a", KelvoDataReader::Index::shown),
            (Statement{"SELECT id, name, keyword, body FROM snippets WHERE shown_name LIKE ?1 OR "
                       "shown_keyword LIKE ?1 OR shown_body LIKE ?1" +
                           shownOrder,
                       {std::string("%a%")}}));
}

TEST(KelvoDataReaderTest, MissingDatabaseGivesNothingAndIsPickedUpOnceCreated) {
  TempDir dir;
  KelvoDataReader reader(dir.path());
  using Ending = KelvoDataReader::Ending;
  // Nothing to find is not busy.
  const auto shots = reader.searchScreenshots("", {}, {}, {}, {}, 10);
  EXPECT_TRUE(shots.empty());
  EXPECT_EQ(shots.ending, Ending::complete);
  EXPECT_TRUE(reader.recentClips(10, "").empty());
  EXPECT_EQ(reader.snippets("").ending, Ending::complete);
  EXPECT_FALSE(files::exists(reader.screenshotsPath()));
  EXPECT_FALSE(files::exists(reader.clipboardPath()));

  makeScreenshots(reader.screenshotsPath());
  {
    auto db = sqlite::Connection::openStore(reader.screenshotsPath());
    addShot(*db, 1, "/s/one.png", 100, "Safari", "hello");
  }
  EXPECT_EQ(ids(reader.searchScreenshots("", {}, {}, {}, {}, 10)), std::vector<std::int64_t>{1});
}

TEST(KelvoDataReaderTest, ScreenshotFiltersAndRowMapping) {
  TempDir dir;
  KelvoDataReader reader(dir.path());
  makeScreenshots(reader.screenshotsPath());
  auto db = sqlite::Connection::openStore(reader.screenshotsPath());
  addShot(*db, 1, "/s/invoice.png", 100, "Safari", "blue invoice total", "", "a,,b, c");
  addShot(*db, 2, "/s/two.png", 200, "Notes", "red receipt", "Receipt");
  addShot(*db, 3, "/s/three.png", 300, "safari", "blue sky", nullptr, "");
  db->exec("UPDATE screenshots SET sensitive = 1, client = 'Acme', summary = 'sum' WHERE id = 3");

  struct Case {
    std::string text;
    std::optional<double> from, to;
    std::optional<std::string> app;
    int limit;
    std::vector<std::int64_t> expected;
  };
  std::vector<Case> cases = {
      {"", {}, {}, {}, 10, {3, 2, 1}},
      {"?!", {}, {}, std::string(""), 10, {3, 2, 1}},
      {"blu", {}, {}, {}, 10, {3, 1}},
      {"blue invoice", {}, {}, {}, 10, {1}},
      {"", {}, {}, std::string("SAFARI"), 10, {3, 1}},
      {"", 200.0, 300.0, {}, 10, {2}},  // from inclusive, to exclusive
      {"", {}, {}, {}, 0, {3}},
      {"", {}, {}, {}, -5, {3}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ids(reader.searchScreenshots(c.text, c.from, c.to, c.app, {}, c.limit)), c.expected)
        << c.text;
  }

  auto rows = reader.searchScreenshots("", {}, {}, {}, {}, 10);
  ASSERT_EQ(rows.size(), 3u);
  KelvoDataReader::Shot three{
      3,  "/s/three.png",     "three.png", 300, std::string("safari"), std::string("Acme"),
      {}, std::string("sum"), "blue sky",  true};
  EXPECT_EQ(rows[0], three);
  EXPECT_EQ(rows[1].title, "Receipt");
  EXPECT_EQ(rows[1].client, std::nullopt);
  EXPECT_EQ(rows[2].title, "invoice.png");  // an empty title falls back to the file name
  EXPECT_EQ(rows[2].tags, (std::vector<std::string>{"a", "b", " c"}));
}

TEST(KelvoDataReaderTest, LimitIsCappedAtOneHundred) {
  TempDir dir;
  KelvoDataReader reader(dir.path());
  makeScreenshots(reader.screenshotsPath());
  auto db = sqlite::Connection::openStore(reader.screenshotsPath());
  db->exec("BEGIN");
  for (int i = 1; i <= 120; ++i) addShot(*db, i, "/s/" + std::to_string(i), i, "A", "x");
  db->exec("COMMIT");
  EXPECT_EQ(reader.searchScreenshots("", {}, {}, {}, {}, 500).size(), 100u);
}

// Rows that `keep` refuses take no place: the reader reads past its limit until enough rows
// count, so a page is as full as the matches that count allow, in the same order.
TEST(KelvoDataReaderTest, RowsThatDoNotCountTakeNoPlaceBeforeTheLimit) {
  TempDir dir;
  KelvoDataReader reader(dir.path());
  makeScreenshots(reader.screenshotsPath());
  makeClipboard(reader.clipboardPath());
  auto shots = sqlite::Connection::openStore(reader.screenshotsPath());
  auto clips = sqlite::Connection::openStore(reader.clipboardPath());
  shots->exec("BEGIN");
  clips->exec("BEGIN");
  // 2,000 rows: the refused ones (all but every 300th) outnumber several rounds.
  for (int i = 1; i <= 2000; ++i) {
    addShot(*shots, i, "/s/" + std::to_string(i), i, "A", "alpha");
    const std::string n = std::to_string(i);
    clips->exec("INSERT INTO clips VALUES(" + n + ", 'text', '', 'alpha', NULL, " + n +
                ", 0); INSERT INTO clips_fts(rowid, plain) VALUES(" + n +
                ", 'alpha');"
                "INSERT INTO snippets VALUES(" +
                n + ", 'alpha " + n + "', NULL, 'b', " + n + ", 0)");
  }
  shots->exec("COMMIT");
  clips->exec("COMMIT");
  auto counted = [](const auto& row) { return row.id % 300 == 0; };
  const std::vector<std::int64_t> expected = {1800, 1500, 1200};
  auto shotRows = reader.searchScreenshots("alpha", {}, {}, {}, {}, 3, {}, counted);
  EXPECT_EQ(ids(shotRows), expected);
  EXPECT_EQ(shotRows.ending, KelvoDataReader::Ending::complete);
  std::vector<std::int64_t> clipIDs;
  for (const auto& c : reader.recentClips(3, "alpha", {}, counted)) clipIDs.push_back(c.id);
  EXPECT_EQ(clipIDs, expected);
  std::vector<std::int64_t> snippetIDs;
  for (const auto& s : reader.snippets("alpha", {}, counted)) snippetIDs.push_back(s.id);
  EXPECT_EQ(snippetIDs, (std::vector<std::int64_t>{1800, 1500, 1200, 900, 600, 300}));
  // A judge slower than the deadline ends the query busy with what counted so far.
  auto slow = [](const KelvoDataReader::Shot& s) {
    std::this_thread::sleep_for(2ms);
    return s.id % 300 == 0;
  };
  auto cut = reader.searchScreenshots("alpha", {}, {}, {}, {}, 3, Clock::now() + 100ms, slow);
  EXPECT_EQ(cut.ending, KelvoDataReader::Ending::busy);
  EXPECT_LT(cut.size(), 3u);
}

TEST(KelvoDataReaderTest, ClipsAndSnippets) {
  TempDir dir;
  KelvoDataReader reader(dir.path());
  makeClipboard(reader.clipboardPath());
  auto db = sqlite::Connection::openStore(reader.clipboardPath());
  db->exec(
      "INSERT INTO clips VALUES(1, NULL, 'T1', 'first text', NULL, 10, NULL);"
      "INSERT INTO clips VALUES(2, 'link', 'T2', 'https://example.com', 'Safari', 30, 1);"
      "INSERT INTO clips VALUES(3, 'code', 'T3', 'int main', 'Editor', 20, 0);"
      "INSERT INTO clips_fts(rowid, title, plain, source_app) VALUES(1, 'T1', 'first text', NULL),"
      "(2, 'T2', 'https://example.com', 'Safari'), (3, 'T3', 'int main', 'Editor');"
      "INSERT INTO snippets VALUES(1, 'beta', NULL, 'Hi {name}, {date}', 2, 0);"
      "INSERT INTO snippets VALUES(2, 'Alpha', ';wifi', 'net 100%', 2, 0);"
      "INSERT INTO snippets VALUES(3, 'gamma', ';g', 'x', 9, 0);");

  auto clips = reader.recentClips(10, "");
  ASSERT_EQ(clips.size(), 3u);
  EXPECT_EQ(clips[0], (KelvoDataReader::Clip{2, "link", "T2", "https://example.com",
                                             std::string("Safari"), 30, true}));
  EXPECT_EQ(clips[2], (KelvoDataReader::Clip{1, "text", "T1", "first text", {}, 10, false}));
  EXPECT_EQ(reader.recentClips(10, "main").size(), 1u);
  EXPECT_EQ(reader.recentClips(0, "").size(), 1u);
  // Stray bytes in a stored text come out as U+FFFD, never as invalid UTF-8.
  db->exec("INSERT INTO clips VALUES(4, 'text', 'T4', CAST(X'61FF62' AS TEXT), NULL, 40, 0)");
  EXPECT_EQ(reader.recentClips(1, "")[0].text, "a\uFFFDb");

  struct Case {
    std::string matching;
    std::vector<std::string> names;
  };
  std::vector<Case> cases = {
      {"  ", {"gamma", "Alpha", "beta"}},  // most used first, ties by name without case
      {"WIFI", {"Alpha"}},                 // keyword, ASCII case-insensitive
      {"{NAME}", {"beta"}},                // body
      {"0_", {"Alpha"}},                   // "_" is a wildcard
      {"zzz", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> names;
    for (const auto& s : reader.snippets(c.matching)) names.push_back(s.name);
    EXPECT_EQ(names, c.names) << c.matching;
  }
  auto beta = reader.snippets("beta");
  ASSERT_EQ(beta.size(), 1u);
  EXPECT_EQ(beta[0], (KelvoDataReader::SnippetRow{1, "beta", {}, "Hi {name}, {date}", {"name"}}));
}

TEST(KelvoDataReaderTest, UnreadableFilesGiveNothing) {
  TempDir dir;
  KelvoDataReader reader(dir.path());
  { std::ofstream(reader.screenshotsPath()) << "this is not a database, just some text"; }
  EXPECT_TRUE(reader.searchScreenshots("", {}, {}, {}, {}, 10).empty());
  // A FIFO in the database's place must not block the reader.
  ASSERT_EQ(mkfifo(reader.clipboardPath().c_str(), 0600), 0);
  EXPECT_TRUE(reader.recentClips(10, "").empty());
  EXPECT_TRUE(reader.snippets("").empty());
}

// Views in place of the tables: `screenshots` and `clips` count for ever (an ORDER BY over
// them never yields a row), `snippets` is an ordinary table with one row.
void makeEndlessStores(const std::string& shotsPath, const std::string& clipsPath) {
  const std::string endless = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) ";
  auto shots = sqlite::Connection::openStore(shotsPath);
  shots->exec("CREATE VIEW screenshots AS " + endless +
              "SELECT i AS id, 'p' AS path, '' AS original_name, i AS created_at, NULL AS app, "
              "NULL AS client, NULL AS tags, NULL AS summary, '' AS ocr_text, 0 AS sensitive, "
              "NULL AS title FROM n");
  auto clips = sqlite::Connection::openStore(clipsPath);
  clips->exec("CREATE VIEW clips AS " + endless +
              "SELECT i AS id, 'text' AS kind, '' AS title, 'x' AS plain, NULL AS source_app, i "
              "AS last_used_at, 0 AS pinned FROM n;"
              "CREATE TABLE snippets(id INTEGER PRIMARY KEY, name TEXT, keyword TEXT, body TEXT, "
              "use_count INTEGER);"
              "INSERT INTO snippets VALUES(1, 'sig', NULL, 'Best', 0);");
}

TEST(KelvoDataReaderTest, EndlessQueriesEndAtTheDeadline) {
  TempDir dir;
  KelvoDataReader reader(dir.path(), 300ms);
  makeEndlessStores(reader.screenshotsPath(), reader.clipboardPath());
  auto start = Clock::now();
  using Ending = KelvoDataReader::Ending;
  const auto shots = reader.searchScreenshots("", {}, {}, {}, {}, 10);
  EXPECT_TRUE(shots.empty());
  EXPECT_EQ(shots.ending, Ending::busy) << "cut short, not nothing found";
  const auto clips = reader.recentClips(10, "");
  EXPECT_TRUE(clips.empty());
  EXPECT_EQ(clips.ending, Ending::busy);
  const auto snippets = reader.snippets("");
  EXPECT_EQ(snippets.size(), 1u);
  EXPECT_EQ(snippets.ending, Ending::complete);
  EXPECT_LT(Clock::now() - start, 20s);
}

// Each database has its own lock, and waiting for it counts against the waiter's deadline.
// The slow query is held inside its database by its own judge of rows, which lets go only
// once the test is done, so the other reads meet it there whatever the machine's speed.
TEST(KelvoDataReaderTest, SlowScreenshotQueryHoldsBackNeitherClipboardNorLaterDeadlines) {
  TempDir dir;
  KelvoDataReader reader(dir.path());
  makeScreenshots(reader.screenshotsPath());
  {
    auto shots = sqlite::Connection::openStore(reader.screenshotsPath());
    addShot(*shots, 1, "/s/1.png", 100, "A", "one");
    auto clips = sqlite::Connection::openStore(reader.clipboardPath());
    clips->exec(
        "CREATE TABLE snippets(id INTEGER PRIMARY KEY, name TEXT, keyword TEXT, body TEXT, "
        "use_count INTEGER);"
        "INSERT INTO snippets VALUES(1, 'sig', NULL, 'Best', 0);");
  }
  std::mutex judging;
  std::condition_variable changed;
  bool inside = false, letGo = false;
  auto slow = std::async(std::launch::async, [&] {
    return reader.searchScreenshots("", {}, {}, {}, {}, 10, Clock::now() + 60s,
                                    [&](const KelvoDataReader::Shot&) {
                                      std::unique_lock lock(judging);
                                      inside = true;
                                      changed.notify_all();
                                      // A bound only so that a fault ends the test: then the slow
                                      // query ends first.
                                      changed.wait_for(lock, 30s, [&] { return letGo; });
                                      return true;
                                    });
  });
  {
    std::unique_lock lock(judging);
    ASSERT_TRUE(changed.wait_for(lock, 30s, [&] { return inside; }));
  }
  const auto snippets = reader.snippets("sig");
  EXPECT_EQ(snippets.size(), 1u);
  EXPECT_EQ(snippets.ending, KelvoDataReader::Ending::complete);
  const auto waited = reader.searchScreenshots("", {}, {}, {}, {}, 10, Clock::now() + 200ms);
  EXPECT_TRUE(waited.empty());
  EXPECT_EQ(waited.ending, KelvoDataReader::Ending::busy) << "held by the slow query";
  {
    std::lock_guard lock(judging);
    letGo = true;
  }
  changed.notify_all();
  const auto rows = slow.get();
  EXPECT_EQ(ids(rows), std::vector<std::int64_t>{1});
  EXPECT_EQ(rows.ending, KelvoDataReader::Ending::complete);
}

// A view may call no function but match, like and count: the others (some of which can
// take gigabytes or hours) make the statement fail to prepare, which gives no rows.
TEST(KelvoDataReaderTest, ViewsMayCallOnlyMatchLikeAndCount) {
  struct Case {
    std::string expression;  // the view's `path` column
    size_t rows;
  };
  std::vector<Case> cases = {
      {"path", 2},
      {"(SELECT count(*) FROM real)", 2},
      {"CASE WHEN path LIKE '%a%' THEN 'a' ELSE 'b' END", 2},
      {"abs(1)", 0},
      {"upper(path)", 0},
      {"printf('%.*c', 1000000000, 'x')", 0},
      {"zeroblob(1000000000)", 0},
      {"randomblob(8)", 0},
      {"sqlite_version()", 0},
      {"PRINTF('%d', 1)", 0},
  };
  for (const auto& c : cases) {
    TempDir dir;
    KelvoDataReader reader(dir.path());
    {
      auto db = sqlite::Connection::openStore(reader.screenshotsPath());
      db->exec(
          "CREATE TABLE real(id INTEGER PRIMARY KEY, path TEXT, created_at REAL);"
          "INSERT INTO real VALUES(1, '/a.png', 1), (2, '/b.png', 2);"
          "CREATE VIEW screenshots AS SELECT id, " +
          c.expression +
          " AS path, '' AS original_name, created_at, NULL AS app, NULL AS client, NULL AS "
          "tags, NULL AS summary, '' AS ocr_text, 0 AS sensitive, NULL AS title FROM real");
    }
    EXPECT_EQ(reader.searchScreenshots("", {}, {}, {}, {}, 10).size(), c.rows) << c.expression;
  }
}

bool anySideFile(const std::string& path) {
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    if (files::linkStat(path + suffix)) return true;
  }
  return false;
}

// A write-ahead-logged database that no writer holds open is read without making -wal or
// -shm, whatever the folder is called; once a writer comes, or the file changes, the
// reader follows it.
TEST(KelvoDataReaderTest, ReadsMakeNoSideFilesAndFollowLaterWrites) {
  for (std::string name : {"plain", "we#ird?name%41 & more", "caf\u00e9 %2F"}) {
    TempDir dir;
    std::string folder = dir.file(name);
    KelvoDataReader reader(folder);
    makeScreenshots(reader.screenshotsPath());
    {
      auto db = sqlite::Connection::openStore(reader.screenshotsPath());
      addShot(*db, 1, "/s/1.png", 100, "A", "first");
    }
    ASSERT_FALSE(anySideFile(reader.screenshotsPath())) << name;
    EXPECT_EQ(ids(reader.searchScreenshots("first", {}, {}, {}, {}, 10)),
              std::vector<std::int64_t>{1})
        << name;
    EXPECT_FALSE(anySideFile(reader.screenshotsPath())) << name;

    // Written and closed again since: the file changed under the reader.
    {
      auto db = sqlite::Connection::openStore(reader.screenshotsPath());
      addShot(*db, 2, "/s/2.png", 200, "A", "second");
    }
    EXPECT_EQ(ids(reader.searchScreenshots("", {}, {}, {}, {}, 10)),
              (std::vector<std::int64_t>{2, 1}))
        << name;

    // A writer that stays: its rows are read live, from its write-ahead log.
    auto writer = sqlite::Connection::openStore(reader.screenshotsPath());
    addShot(*writer, 3, "/s/3.png", 300, "A", "third");
    EXPECT_EQ(ids(reader.searchScreenshots("", {}, {}, {}, {}, 10)),
              (std::vector<std::int64_t>{3, 2, 1}))
        << name;
    addShot(*writer, 4, "/s/4.png", 400, "A", "fourth");
    EXPECT_EQ(ids(reader.searchScreenshots("fourth", {}, {}, {}, {}, 10)),
              std::vector<std::int64_t>{4})
        << name;
  }
}

// A database linked into the data folder: the writer's SQLite keeps its side files beside the
// file the link leads to. Looked for beside the link, none were found, and the reader kept
// reading the file as if no one wrote it, answering with rows the writer's log had long
// passed. Each query finds the file afresh: a link that now leads elsewhere, or that someone
// else could have made (here: a folder anyone may write), is followed anew or not at all.
TEST(KelvoDataReaderTest, ALinkedDatabaseIsReadLiveBesideItsWriter) {
  TempDir dir;
  const std::string data = dir.file("data");
  ASSERT_TRUE(files::makeDirectories(data));
  KelvoDataReader reader(data);
  const std::string file = dir.file("elsewhere/kelvo.sqlite");
  ASSERT_TRUE(files::makeDirectories(dir.file("elsewhere")));
  makeScreenshots(file);
  ASSERT_EQ(::symlink(file.c_str(), reader.screenshotsPath().c_str()), 0);
  EXPECT_TRUE(reader.searchScreenshots("", {}, {}, {}, {}, 10).empty());

  auto writer = sqlite::Connection::openStore(file);
  for (std::int64_t id = 1; id <= 3; ++id) {
    addShot(*writer, id, "/s/" + std::to_string(id) + ".png", 100.0 * static_cast<double>(id), "A",
            "shot");
    const auto rows = reader.searchScreenshots("", {}, {}, {}, {}, 10);
    ASSERT_FALSE(rows.empty()) << id;
    EXPECT_EQ(rows.front().id, id) << "the newest row the writer committed";
    EXPECT_EQ(rows.ending, KelvoDataReader::Ending::complete);
  }
  EXPECT_FALSE(anySideFile(reader.screenshotsPath()));

  // The link now leads to another file.
  const std::string other = dir.file("other/kelvo.sqlite");
  ASSERT_TRUE(files::makeDirectories(dir.file("other")));
  makeScreenshots(other);
  {
    auto db = sqlite::Connection::openStore(other);
    addShot(*db, 9, "/s/9.png", 900, "A", "other");
  }
  ASSERT_TRUE(files::removeFile(reader.screenshotsPath()));
  ASSERT_EQ(::symlink(other.c_str(), reader.screenshotsPath().c_str()), 0);
  EXPECT_EQ(ids(reader.searchScreenshots("", {}, {}, {}, {}, 10)), std::vector<std::int64_t>{9});

  // A folder others can write is not the user's: nothing is read there, and the reader says why
  // rather than "nothing found".
  ASSERT_EQ(::chmod(data.c_str(), 0777), 0);
  const auto untrusted = reader.searchScreenshots("", {}, {}, {}, {}, 10);
  EXPECT_TRUE(untrusted.empty());
  EXPECT_EQ(untrusted.ending, KelvoDataReader::Ending::unreadable);
  EXPECT_EQ(untrusted.cause, "kelvo.sqlite's folder can be written by other users");
}

// Two databases of the same size, with the clips table's root page of the first where the
// second keeps an overflow page of a long snippet body.
void makeClipboardLayout(const std::string& path, bool clipsFirst) {
  auto db = sqlite::Connection::openStore(path);
  db->exec(
      "CREATE TABLE snippets(id INTEGER PRIMARY KEY, name TEXT, keyword TEXT, body TEXT, "
      "use_count INTEGER);");
  const std::string clips =
      "CREATE TABLE clips(id INTEGER PRIMARY KEY, kind TEXT, title TEXT, plain TEXT, "
      "source_app TEXT, last_used_at REAL, pinned INTEGER);"
      "INSERT INTO clips VALUES(7, 'text', 'T', 'copied', NULL, 1, 0);";
  const std::string snippet =
      "INSERT INTO snippets VALUES(1, 'long', NULL, '" + std::string(20000, 'b') + "', 0);";
  db->exec(clipsFirst ? clips + snippet : snippet + clips);
}

std::string readAll(const std::string& path) {
  return files::readFile(path, 1 << 24).value_or("");
}

// The file is rewritten in place behind an immutable connection, keeping its inode, size
// and modification time, so the connection reads a stale page beside a new one: SQLite
// reports damage, and the query is tried once more on a fresh connection.
TEST(KelvoDataReaderTest, DamageSeenThroughAnImmutableConnectionIsRetriedOnAFreshOne) {
  TempDir dir;
  KelvoDataReader reader(dir.path());
  makeClipboardLayout(reader.clipboardPath(), true);
  makeClipboardLayout(dir.file("other.sqlite"), false);
  std::string replacement = readAll(dir.file("other.sqlite"));
  ASSERT_EQ(replacement.size(), readAll(reader.clipboardPath()).size());
  ASSERT_FALSE(anySideFile(reader.clipboardPath()));

  // Reads the schema and the snippet's pages, not yet the clips table.
  EXPECT_EQ(reader.snippets("").size(), 1u);

  struct ::stat before {};
  ASSERT_EQ(::stat(reader.clipboardPath().c_str(), &before), 0);
  int fd = ::open(reader.clipboardPath().c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, replacement.data(), replacement.size(), 0),
            static_cast<ssize_t>(replacement.size()));
  ::close(fd);
  struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, reader.clipboardPath().c_str(), times, 0), 0);

  auto clips = reader.recentClips(10, "");
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(clips[0].text, "copied");
}

// One answer reads one snapshot. While the desktop program imports older screenshots through
// its own connection (each import moves the capture-order key), the newest match never changes:
// a search with limit 1 must name it every time, on either index.
TEST(KelvoDataReaderTest, AnAnswerReadsOneSnapshotWhileOlderScreenshotsAreImported) {
  TempDir dir;
  const std::string path = files::join(dir.path(), "kelvo.sqlite");
  auto shot = [](const std::string& name, double at) {
    ScreenshotRecord r("/shots/" + name + ".png", name + ".png", at, at);
    r.ocrText = "invoice " + name;
    return r;
  };
  std::int64_t newest = 0;
  {
    ScreenshotStore store(path);
    for (int i = 0; i < 40; ++i) newest = store.insert(shot("now" + std::to_string(i), 5000 + i));
  }
  std::atomic<bool> importing{true};
  std::thread importer([&] {
    ScreenshotStore store(path);
    // Each older than the one before, so that no two imports tie.
    for (int i = 0; i < 400; ++i) store.insert(shot("old" + std::to_string(i), 4000 - i));
    importing = false;
  });
  KelvoDataReader reader(dir.path());
  int answered = 0;
  for (int i = 0; importing; ++i) {
    const auto index = i % 2 == 0 ? KelvoDataReader::Index::stored : KelvoDataReader::Index::shown;
    const auto found =
        reader.searchScreenshots("invoice", {}, {}, {}, {}, 1, std::nullopt, {}, index);
    if (found.ending != KelvoDataReader::Ending::complete) continue;
    ++answered;
    if (ids(found) != std::vector<std::int64_t>{newest}) {
      ADD_FAILURE() << "search " << i << " named " << (found.empty() ? 0 : found[0].id);
      break;
    }
  }
  importer.join();
  EXPECT_GT(answered, 0);
}

// A file another program puts in place of the store's, and one it removes, while the desktop
// program holds the file it opened: the reader reads the file at the path, not the one its
// connection still holds.
TEST(KelvoDataReaderTest, AFileReplacedOrRemovedUnderItsWriterIsReadAtThePath) {
  TempDir dir;
  const std::string path = dir.file("kelvo.sqlite");
  auto shot = [](const std::string& name, const std::string& words) {
    ScreenshotRecord r("/shots/" + name + ".png", name + ".png", 1.7e9);
    r.ocrText = words;
    return r;
  };
  const std::string other = dir.file("restored.sqlite");
  ScreenshotStore writer(path);
  writer.insert(shot("a", "zqxfirst words"));
  // Another program's file, with the log it keeps beside it, held by a writer of its own.
  ScreenshotStore restored(other);
  restored.insert(shot("b", "zqxrestored words"));
  KelvoDataReader reader(dir.path());
  auto found = [&](const std::string& words) {
    const auto rows = reader.searchScreenshots(words, {}, {}, {}, {}, 10);
    EXPECT_EQ(rows.ending, KelvoDataReader::Ending::complete) << words;
    return rows.size();
  };
  EXPECT_EQ(found("zqxfirst"), 1u);
  for (const std::string side : {"-wal", "-shm", ""}) {
    ASSERT_EQ(::rename((other + side).c_str(), (path + side).c_str()), 0) << side;
  }
  EXPECT_EQ(found("zqxfirst"), 0u);
  EXPECT_EQ(found("zqxrestored"), 1u);
  ASSERT_EQ(::unlink(path.c_str()), 0);
  EXPECT_EQ(found("zqxrestored"), 0u);
  EXPECT_EQ(found("zqxfirst"), 0u);
}

}  // namespace
}  // namespace kelvo
