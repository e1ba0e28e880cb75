/*
 * Checks the screenshot store against real SQLite databases: value types, the text turned into a
 * full-text query, schema creation and migration, writes, the removal of deleted words, and
 * searches. Tests that need a second view put the database in a temporary folder and look at it
 * through another connection, the sqlite3 shell or the raw bytes of the file, so they see what was
 * committed and not only what the store reports. Tests that need no such view use an in-memory
 * store. Small helpers turn query results into vectors, which makes expected values plain lists
 * whose order counts. The sqlite3 program has to be installed, with FTS5, for the shell checks to
 * pass.
 */
#include "Stores/ScreenshotSearch.h"
#include "Stores/ScreenshotStore.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "AI/ShownText.h"
#include "Platform/Files.h"
#include "Platform/Sqlite/SqliteSchema.h"
#include "Redactor.h"
#include "support/MergeReports.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using sqlite::Connection;
using sqlite::Origin;
using sqlite::Statement;
using test::TempDir;
using namespace std::chrono_literals;

// Runs the sqlite3 command-line shell on `db` with one SQL text; its standard output.
std::string runShell(const std::string& db, const std::string& sql) {
  int out[2];
  // This text takes the place of the shell's output, so a caller comparing the result sees the
  // cause in its failure message.
  if (::pipe(out) != 0) return "pipe failed";
  pid_t pid = ::fork();
  // The child makes the pipe its standard output and then becomes the shell. With -bail the shell
  // stops at the first failing statement and exits with an error. The _exit line is reached only
  // when the program cannot be started, and it leaves without running the exit handlers copied
  // from the test process.
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::execlp("sqlite3", "sqlite3", "-bail", db.c_str(), sql.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  // Reading goes on until the child's end of the pipe closes, and only then is the child waited
  // for. Waiting first would hang on any output larger than the pipe's buffer, with the child
  // blocked on its write.
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A failed statement, a signal and the 127 of a missing program are all recorded here as test
  // failures. The text read so far is still returned, so the caller goes on.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "sqlite3 failed on: " << sql;
  return text;
}

// A final newline adds no empty entry: "a\nb\n" gives two lines. The count is therefore the number
// of rows, provided no value contains a newline itself.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Reads the first column only, one entry for each row in query order. A query that needs two
// values joins them in SQL, as the index listing does with name and sql.
std::vector<std::string> column(Connection& db, const std::string& sql) {
  std::vector<std::string> out;
  Statement st(db, sql);
  while (st.step()) out.push_back(st.columnText(0));
  return out;
}

// A query without rows gives -1, which COUNT(*) cannot return, so a missing result does not pass
// for a count of zero.
std::int64_t scalar(Connection& db, const std::string& sql) {
  Statement st(db, sql);
  return st.step() ? st.columnInt64(0) : -1;
}

// Keeps the order of the records, so comparing the result checks sorting as well as membership.
std::vector<std::int64_t> ids(const std::vector<ScreenshotRecord>& records) {
  std::vector<std::int64_t> out;
  for (const auto& r : records) out.push_back(r.id);
  return out;
}

// The other filter fields keep their defaults, including the limit of 600 checked below.
SearchFilter byText(std::string text) {
  SearchFilter filter;
  filter.text = std::move(text);
  return filter;
}

// The path comes from the name, so two shots with one name collide on the unique path;
// FailedWritesChangeNothing relies on that. No file has to exist at the path.
ScreenshotRecord shot(const std::string& name, double createdAt) {
  return ScreenshotRecord("/shots/" + name, name, createdAt, 1000);
}

// The same list is expected of fresh and of migrated tables, in this order. ALTER TABLE adds
// columns at the end, so a new column belongs last here too; the first 22 are those of the oldest
// files tested below.
const std::vector<std::string> kPhysicalColumns = {
    "id",        "path",        "inode",        "original_name", "created_at", "indexed_at",
    "app",       "bundle_id",   "window_title", "url",           "ocr_text",   "title",
    "tags",      "client",      "summary",      "sensitive",     "file_size",  "width",
    "height",    "thumb_path",  "name_source",  "ai_status",     "project_id", "caption",
    "shown_app", "shown_client"};

// ---- value types ------------------------------------------------------------------

TEST(ScreenshotRecordTest, DefaultsAndDerivedNames) {
  ScreenshotRecord r("/a/b/Shot 1.png", "Shot 1.png", 5);
  EXPECT_EQ(r.id, 0);
  EXPECT_EQ(r.inode, 0u);
  EXPECT_TRUE(r.ocrText.empty());
  EXPECT_TRUE(r.tags.empty());
  EXPECT_EQ(r.nameSource, NameSource::original);
  EXPECT_EQ(r.aiStatus, AIStatus::processing);
  // As Unix seconds, 1.6e9 falls in September 2020. A default of zero fails, and the test does not
  // depend on the exact time.
  EXPECT_GT(r.indexedAt, 1.6e9);
  // The space becomes %20 while the slashes of the path stay as they are.
  EXPECT_EQ(r.fileURL(), "file:///a/b/Shot%201.png");

  struct Case {
    std::string path, fileName;
  };
  // The name is what follows the last slash: the whole path if there is none, and nothing if the
  // path ends in one.
  for (const Case& c :
       {Case{"/a/b/c.png", "c.png"}, Case{"plain.png", "plain.png"}, Case{"/dir/", ""}}) {
    EXPECT_EQ(ScreenshotRecord(c.path, "x", 0, 0).fileName(), c.fileName) << c.path;
  }

  ScreenshotRecord other = r;
  // Equality has to cover indexedAt as well, because the round-trip tests compare whole records
  // and would miss a field that equality leaves out.
  other.indexedAt += 1;
  EXPECT_NE(r, other);
  EXPECT_EQ(SearchFilter().limit, 600);
  EXPECT_EQ(SearchFilter(), SearchFilter{});
}

// Parsing accepts the exact spelling only, so case and a trailing space matter. Reading a stored
// row is more lenient, as StoredValuesReadLeniently shows; that fallback is not part of
// fromString.
TEST(ScreenshotRecordTest, RawValuesAreExact) {
  EXPECT_EQ(fromString<NameSource>("fallback"), NameSource::fallback);
  EXPECT_EQ(fromString<AIStatus>("skipped"), AIStatus::skipped);
  // Each string is tried against both enums, so an entry here must be a valid value of neither.
  for (std::string raw : {"", "AI", "Done", "manual", "done ", "Original"}) {
    EXPECT_EQ(fromString<NameSource>(raw), std::nullopt) << raw;
    EXPECT_EQ(fromString<AIStatus>(raw), std::nullopt) << raw;
  }
  // The statuses are listed by hand, so a new one is covered only once it is added here.
  for (auto v : {AIStatus::processing, AIStatus::done, AIStatus::pending, AIStatus::skipped}) {
    EXPECT_EQ(fromString<AIStatus>(toString(v)), v);
  }
}

// ---- the full-text rule -----------------------------------------------------------

TEST(FtsQueryTest, Examples) {
  struct Case {
    std::string input;
    std::optional<std::string> query;
  };
  // White space separates terms, which are joined with AND. Punctuation inside a word turns it
  // into one quoted phrase, and the star makes the phrase's last word a prefix: "e-mail" finds "e"
  // directly followed by a word starting with "mail". Input without a letter or digit gives no
  // query at all, which a search treats as no text filter.
  const Case cases[] = {
      {"", std::nullopt},
      {" \n\t ", std::nullopt},
      {"#!?", std::nullopt},
      {"invoice", "\"invoice\"*"},
      {"blue  invoice", "\"blue\"* AND \"invoice\"*"},
      {"e-mail", "\"e mail\"*"},
      {"user_name", "\"user name\"*"},
      {"Q&A + docs", "\"Q A\"* AND \"docs\"*"},
      {"Café", "\"Café\"*"},
      {"Привет, мир", "\"Привет\"* AND \"мир\"*"},
      // Quoting makes query words and syntax plain words.
      {"a AND b OR NEAR(c)", "\"a\"* AND \"AND\"* AND \"b\"* AND \"OR\"* AND \"NEAR c\"*"},
      {"\"quoted\" (x)* ^y", "\"quoted\"* AND \"x\"* AND \"y\"*"},
      // Non-breaking space and line separators split words.
      {"one\u00a0two\u2028three", "\"one\"* AND \"two\"* AND \"three\"*"},
      // A mark on a letter stays with it; marks alone add nothing.
      {"Cafe\u0301", "\"Cafe\u0301\"*"},
      {"\u0301 invoice", "\"invoice\"*"},
      {"x-\u0301\u0302-y", "\"x y\"*"},
      {"\u0301\u0302", std::nullopt},
      {"٣٤ 東京", "\"٣٤\"* AND \"東京\"*"},
      {std::string("bad\xff"
                   "byte"),
       "\"bad byte\"*"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(screenshotsearch::ftsQuery(c.input), c.query) << c.input;
  }
}

// SQLite evaluates a MATCH text inside one step, which nothing can stop: a query keeps its
// first 64 distinct terms and at most 4,096 bytes of their text.
TEST(FtsQueryTest, KeepsTheFirstDistinctTermsWithinTheBound) {
  // Each word is its stem and number followed by the separator: three words with stem "w" and a
  // space give "w0 w1 w2 ", with the last space kept.
  auto words = [](int count, const std::string& stem, const char* separator) {
    std::string out;
    for (int i = 0; i < count; ++i) out += stem + std::to_string(i) + separator;
    return out;
  };
  // The expected query for the numbers from `from` up to but not including `to`: 0 to 2 with stem
  // "w" gives "w0"* AND "w1"*.
  auto terms = [](int from, int to, const std::string& stem) {
    std::string out;
    for (int i = from; i < to; ++i)
      out += (i > from ? " AND \"" : "\"") + stem + std::to_string(i) + "\"*";
    return out;
  };
  // Ten terms of 101 bytes and thirty of 102 make 1,010 + 3,060 = 4,070 bytes; one more would make
  // 4,172. Only the words count towards the bound, not the quotes, stars and ANDs around them.
  const std::string stem100(100, 'w');  // terms of 101 and 102 bytes: 40 fit in 4,096 bytes
  struct Case {
    const char* name;
    std::string input;
    std::optional<std::string> query;
  };
  // In the repeats case "x" takes one place and w0 to w62 the other 63. In the boundary case 4,095
  // letters and a two-byte character make 4,097 bytes; cutting at 4,096 would split the character,
  // so it is dropped whole. Only a first term is shortened: a later one that does not fit ends the
  // list, and the short "y" after it is not taken either.
  const Case cases[] = {
      {"repeats count once, in the order first typed", "b a \"b\" a* c b",
       "\"b\"* AND \"a\"* AND \"c\"*"},
      {"a phrase repeated is one term", "e-mail e.mail e-mail", "\"e mail\"*"},
      {"the first 64 distinct words", words(100, "w", " "), terms(0, 64, "w")},
      {"repeats do not use up the 64", "x x x x " + words(70, "w", " "),
       "\"x\"* AND " + terms(0, 63, "w")},
      {"the terms stop before 4,096 bytes", words(50, stem100, " "), terms(0, 40, stem100)},
      {"a lone long word is cut to 4,096 bytes", std::string(5000, 'a'),
       "\"" + std::string(4096, 'a') + "\"*"},
      {"on a character boundary", std::string(4095, 'a') + "\u00e9",
       "\"" + std::string(4095, 'a') + "\"*"},
      {"a long word after the first ends the list", "x " + std::string(5000, 'a') + " y", "\"x\"*"},
      {"quotes and stars alone", std::string(100000, '"') + std::string(100000, '*'), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(screenshotsearch::ftsQuery(c.input), c.query) << c.name;
  // One word of 2,000 parts ("0-1-2-...") is one phrase, cut on a character that ends a part.
  const auto phrase = screenshotsearch::ftsQuery(words(2000, "", "-"));
  // The lines below dereference the result, so the test has to end here if there is none.
  ASSERT_TRUE(phrase);
  // The three extra bytes are the two quotes and the star.
  EXPECT_LE(phrase->size(), 4096u + 3);
  // The input is 20 + 270 + 3,600 + 5,000 = 8,890 bytes, so it must be cut. The lower bound shows
  // that the cut comes close to the limit and not far too early.
  EXPECT_GT(phrase->size(), 4000u);
  EXPECT_TRUE(phrase->starts_with("\"0 1 2 3 ")) << phrase->substr(0, 20);
  EXPECT_TRUE(phrase->ends_with("\"*"));
  // A second term would follow an AND with a space and an opening quote. Finding no such pair
  // shows that there is a single phrase.
  EXPECT_EQ(phrase->find(" \""), std::string::npos);
}

// ---- schema -------------------------------------------------------------------------

std::string schemaDump(const std::string& path) {
  // The dump holds the SQL text of every object in a fixed order, so comparing two dumps shows an
  // object added, dropped or rewritten.
  return runShell(path, "SELECT type, name, sql FROM sqlite_master ORDER BY name");
}

TEST(ScreenshotStoreSchemaTest, FreshFileHasTheFullSchema) {
  TempDir dir;
  // Neither folder level exists yet, so the store has to create both before SQLite can open the
  // file.
  std::string folder = dir.file("data/Kelvo");
  std::string path = folder + "/kelvo.sqlite";
  { ScreenshotStore store(path); }

  // Only the owner may enter the folder or read and write the file. The compared mode holds the
  // permission bits alone, without the file type.
  EXPECT_EQ(files::stat(folder)->mode, 0700u);
  EXPECT_EQ(files::stat(path)->mode, 0600u);
  auto db = Connection::openReadOnly(path, Origin::own);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(column(*db, "SELECT name FROM pragma_table_info('screenshots')"), kPhysicalColumns);
  EXPECT_EQ(column(*db, "SELECT name FROM pragma_table_info('meta')"),
            (std::vector<std::string>{"key", "value"}));
  // SQLite makes an index of its own for the unique path, and that one has no SQL text. The NOT
  // NULL condition leaves it out of the list.
  EXPECT_EQ(column(*db,
                   "SELECT name || ':' || sql FROM sqlite_master WHERE type='index' AND sql "
                   "IS NOT NULL ORDER BY name"),
            (std::vector<std::string>{
                "idx_client:CREATE INDEX idx_client ON screenshots(client)",
                "idx_created:CREATE INDEX idx_created ON screenshots(created_at DESC)",
                "idx_inode:CREATE INDEX idx_inode ON screenshots(inode)",
                "idx_project:CREATE INDEX idx_project ON screenshots(project_id)",
                "idx_status:CREATE INDEX idx_status ON screenshots(ai_status)"}));
  // Both indexes read their text from the rows (through a view each) and keep no copy.
  EXPECT_EQ(column(*db, "SELECT sql FROM sqlite_master WHERE name='screenshots_fts'"),
            (std::vector<std::string>{
                "CREATE VIRTUAL TABLE screenshots_fts USING fts5(name, title, tags, client, "
                "summary, app, url, ocr_text, content = 'screenshots_indexed', content_rowid = "
                "'id', tokenize = 'unicode61 remove_diacritics 2')"}));
  // The shown index: what the read tools show (no URL, no caption), made with today's rules.
  EXPECT_EQ(column(*db, "SELECT sql FROM sqlite_master WHERE name='screenshots_shown_fts'"),
            (std::vector<std::string>{
                "CREATE VIRTUAL TABLE screenshots_shown_fts USING fts5(name, title, tags, client, "
                "summary, app, ocr_text, content = 'screenshots_shown_indexed', content_rowid = "
                "'id', tokenize = 'unicode61 remove_diacritics 2')"}));
  EXPECT_EQ(column(*db, "SELECT name FROM sqlite_master WHERE type = 'view' ORDER BY name"),
            (std::vector<std::string>{"screenshots_indexed", "screenshots_shown_indexed"}));
  // These are the columns of the shown index plus the id, so a row's shown text can be kept here
  // column by column when it differs from the stored text.
  EXPECT_EQ(column(*db, "SELECT name FROM pragma_table_info('screenshots_shown_text')"),
            (std::vector<std::string>{"id", "name", "title", "tags", "client", "summary", "app",
                                      "ocr_text"}));
  // FTS5 keeps its own copy of the text in a shadow table ending in "_content". An index with an
  // external content table has none, so zero rows means that no copy is kept.
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE '%fts_content'"), 0);
  // The expected value comes from the constant, so raising the rules version needs no edit here.
  EXPECT_EQ(column(*db, "SELECT value FROM meta WHERE key = 'shown_version'"),
            std::vector<std::string>{std::to_string(Redactor::rulesVersion)});
  EXPECT_TRUE(sqlite::usesAutoincrement(db.get(), "screenshots"));
  EXPECT_EQ(db->userVersion(), 1);
  EXPECT_EQ(column(*db, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  // Rows with their recognised text share pages rather than each filling most of one.
  EXPECT_EQ(column(*db, "PRAGMA page_size"), std::vector<std::string>{"8192"});

  // Reopening a current database changes nothing.
  std::string before = schemaDump(path);
  { ScreenshotStore store(path); }
  EXPECT_EQ(schemaDump(path), before);
}

// Each connection to ":memory:" opens a database of its own, so such a store cannot be inspected
// from a second connection. Tests that need one use a file.
TEST(ScreenshotStoreSchemaTest, MemoryStoresArePrivate) {
  ScreenshotStore a(":memory:");
  ScreenshotStore b(":memory:");
  a.insert(shot("a.png", 1));
  EXPECT_EQ(a.count(), 1);
  EXPECT_EQ(b.count(), 0);
  EXPECT_EQ(b.flag("titles_cleaned_v2"), std::nullopt);
}

TEST(ScreenshotStoreSchemaTest, CannotOpen) {
  TempDir dir;
  // A directory in the file's place makes the open fail whatever rights the test runs with; a
  // permission bit would not stop root.
  ASSERT_TRUE(files::makeDirectories(dir.file("taken.sqlite")));
  try {
    ScreenshotStore store(dir.file("taken.sqlite"));
    // Reached only when the constructor did not throw.
    FAIL();
  } catch (const StoreError& e) {
    EXPECT_EQ(std::string(e.what()), "SQLite: cannot open " + dir.file("taken.sqlite"));
  }
}

// Older files, as earlier versions wrote them with plain SQL.
const char* kOldColumns22 =
    "path TEXT NOT NULL UNIQUE, inode INTEGER NOT NULL DEFAULT 0, original_name TEXT NOT NULL, "
    "created_at REAL NOT NULL, indexed_at REAL NOT NULL, app TEXT, bundle_id TEXT, "
    "window_title TEXT, url TEXT, ocr_text TEXT NOT NULL DEFAULT '', title TEXT, "
    "tags TEXT NOT NULL DEFAULT '', client TEXT, summary TEXT, "
    "sensitive INTEGER NOT NULL DEFAULT 0, file_size INTEGER NOT NULL DEFAULT 0, "
    "width INTEGER NOT NULL DEFAULT 0, height INTEGER NOT NULL DEFAULT 0, thumb_path TEXT, "
    "name_source TEXT NOT NULL DEFAULT 'original', ai_status TEXT NOT NULL DEFAULT 'processing'";

// Builds one screenshot row and its full-text row. The INSERT names no columns, so the values must
// follow the order of kOldColumns22, with `extra` supplying those after it. Id 5 gives path
// /old/5.png, inode 500, creation time 5.5 and index time 95. The word is pasted in without
// escaping, so it must not contain a single quote. Tags are "a,b" in the row and "a b" in the
// index.
std::string oldRow(int id, const std::string& word, const std::string& extra) {
  std::string n = std::to_string(id);
  return "INSERT INTO screenshots VALUES(" + n + ", '/old/" + n + ".png', " + n + "00, 'o" + n +
         ".png', " + n + ".5, 9" + n + ", 'App', 'com.app', 'Win', 'https://x/" + n + "', '" +
         word + " text " + n + "', 'T" + n + "', 'a,b', 'Acme', 'S" + n +
         "', 1, 42, 640, 480, "
         "'/t/" +
         n + "', 'ai', 'done'" + extra +
         ");"
         "INSERT INTO screenshots_fts(rowid, name, title, tags, client, summary, app, url, "
         "ocr_text) VALUES(" +
         n + ", '" + n + ".png', 'T" + n + "', 'a b', 'Acme', 'S" + n + "', 'App', 'https://x/" +
         n + "', '" + word + " text " + n + "');";
}

TEST(ScreenshotStoreSchemaTest, OldFilesMigrateIntact) {
  const std::string fts =
      "CREATE VIRTUAL TABLE screenshots_fts USING fts5(name, title, tags, client, summary, app, "
      "url, ocr_text, tokenize = 'unicode61 remove_diacritics 2');";
  struct Case {
    std::string name;
    std::string create;
    std::string extra;  // values of columns beyond the 22nd
  };
  // The cases differ in how the key is declared and whether project_id exists, which decides how
  // the table has to be changed. `extra` must hold exactly one value for each column added after
  // kOldColumns22, or the INSERT in oldRow fails.
  const Case cases[] = {
      {"plain key, 22 columns",
       std::string("CREATE TABLE screenshots(id INTEGER PRIMARY KEY, ") + kOldColumns22 + ");", ""},
      {"plain key, with project",
       std::string("CREATE TABLE screenshots(id INTEGER PRIMARY KEY, ") + kOldColumns22 +
           ", project_id TEXT);",
       ", 'p1'"},
      // A shape no release wrote: the key's keyword cannot be added in place, the table is copied.
      {"plain key, quoted name",
       std::string("CREATE TABLE screenshots(\"id\" INTEGER PRIMARY KEY, ") + kOldColumns22 + ");",
       ""},
      {"autoincrement, 22 columns",
       std::string("CREATE TABLE screenshots(id INTEGER PRIMARY KEY autoincrement, ") +
           kOldColumns22 + ");",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir.file("kelvo.sqlite");
    // Rows 1, 2 and 5; a full-text row 9 whose screenshot is gone (the highest id used).
    runShell(path, c.create + fts + oldRow(1, "alpha", c.extra) + oldRow(2, "beta", c.extra) +
                       oldRow(5, "Gamma", c.extra) +
                       "INSERT INTO screenshots_fts(rowid, ocr_text) VALUES(9, 'orphan');");
    // The columns are named one by one, because a star would also print those the migration adds
    // and the two dumps could not be equal.
    const std::string dumpRows =
        "SELECT id, path, inode, original_name, created_at, indexed_at, app, bundle_id, "
        "window_title, url, ocr_text, title, tags, client, summary, sensitive, file_size, width, "
        "height, thumb_path, name_source, ai_status FROM screenshots ORDER BY id";
    std::string before = runShell(path, dumpRows);
    // Makes sure the old file was really filled; otherwise two empty dumps would compare as equal.
    ASSERT_EQ(lines(before).size(), 3u);

    ScreenshotStore store(path);
    // The shell reads while the store is still open, so this sees the migration as committed to
    // the file.
    EXPECT_EQ(runShell(path, dumpRows), before);
    EXPECT_EQ(ids(store.search(byText("gam"))), (std::vector<std::int64_t>{5}));
    // Newest first by creation time: 5.5, 2.5, 1.5.
    EXPECT_EQ(ids(store.search(byText("text"))), (std::vector<std::int64_t>{5, 2, 1}));
    EXPECT_EQ(store.project(1), c.extra.empty() ? std::nullopt : std::optional<std::string>("p1"));

    auto db = Connection::openReadOnly(path, Origin::own);
    EXPECT_EQ(column(*db, "SELECT name FROM pragma_table_info('screenshots')"), kPhysicalColumns);
    EXPECT_TRUE(sqlite::usesAutoincrement(db.get(), "screenshots"));
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'idx_%'"), 5);
    // Rank 0 checks the index without comparing it with an external content table;
    // oneCopyTestIntegrity passes 1 for that comparison. A damaged index makes the statement fail,
    // and -bail then keeps "ok" from being printed.
    EXPECT_EQ(runShell(path,
                       "INSERT INTO screenshots_fts(screenshots_fts, rank) "
                       "VALUES('integrity-check', 0); SELECT 'ok';"),
              "ok\n");
    std::int64_t next = store.insert(shot("new.png", 10));
    // In the autoincrement file the three rows have brought SQLite's own sequence to 5, so that
    // case is held only to this bound. The plain-key cases must also respect the orphaned
    // full-text row.
    EXPECT_GT(next, 5);
    // The orphan was the only trace of id 9: 9 is never handed out again.
    if (c.name.find("plain") != std::string::npos) {
      EXPECT_GT(next, 9);
    }
    // Its words leave the file with the earlier index, once the steps have brought it over.
    EXPECT_EQ(store.upkeepAll().state, shownindex::UpkeepStep::State::idle);
    // The docsize table has one row for each indexed document, so an id without a screenshot here
    // would be an orphan still in the index.
    EXPECT_EQ(scalar(*db,
                     "SELECT COUNT(*) FROM screenshots_fts_docsize WHERE id NOT IN "
                     "(SELECT id FROM screenshots)"),
              0);
    EXPECT_EQ(ids(store.search(byText("orphan"))), std::vector<std::int64_t>{});
    EXPECT_EQ(ids(store.search(byText("text"))), (std::vector<std::int64_t>{5, 2, 1}));
  }
}

// What the indexes reported for their integrity, through the sqlite3 shell ("ok" when whole).
std::string oneCopyTestIntegrity(const std::string& path) {
  // The value 1 for rank makes FTS5 compare the index with the rows it reads its text from, so an
  // index out of step with its text fails too. "ok" is printed only if both checks pass, because
  // -bail stops at the first error.
  return runShell(path,
                  "INSERT INTO screenshots_fts(screenshots_fts, rank) VALUES('integrity-check', 1);"
                  "INSERT INTO screenshots_shown_fts(screenshots_shown_fts, rank) "
                  "VALUES('integrity-check', 1); SELECT 'ok';");
}

// How many times `needle` is in the file at `path`.
std::size_t oneCopyTestOccurrences(const std::string& path, const std::string& needle) {
  // The search covers the raw bytes, so text left in a freed page counts as well as live rows. It
  // does not look at the write-ahead log, so callers close their connections first, which brings
  // the log into the main file. At most 1 << 26 bytes are read.
  const std::string bytes = files::readFile(path, 1 << 26).value_or("");
  std::size_t count = 0;
  // The search moves on by one byte after each hit, so overlapping matches count separately.
  for (auto at = bytes.find(needle); at != std::string::npos; at = bytes.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

// A file from when each full-text index kept a copy of the text moves to indexes that read the
// rows through the store's upkeep steps: the shown text that differs is kept, and each text is
// then in the file once.
TEST(ScreenshotStoreSchemaTest, CopyingIndexesMoveToOneCopyInSteps) {
  TempDir dir;
  const std::string path = dir.file("kelvo.sqlite");
  const std::string hidden = "mail ada@example.org today";
  const std::string shownHidden = shown::indexed(hidden);
  // The test means something only if the rules change this text. Should they stop doing so, it
  // ends here and does not pass for the wrong reason.
  ASSERT_NE(shownHidden, hidden);
  // The columns and the rules version are already today's. The full-text tables have no content
  // option, so each of them stores its own copy of the text; that is the state to be moved.
  std::string sql = std::string("CREATE TABLE screenshots(id INTEGER PRIMARY KEY AUTOINCREMENT, ") +
                    kOldColumns22 +
                    ", project_id TEXT, caption TEXT, shown_app TEXT, shown_client TEXT);"
                    "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT);"
                    "INSERT INTO meta VALUES('shown_version', '" +
                    std::to_string(Redactor::rulesVersion) +
                    "');"
                    "CREATE VIRTUAL TABLE screenshots_fts USING fts5(name, title, tags, client, "
                    "summary, app, url, ocr_text, tokenize = 'unicode61 remove_diacritics 2');"
                    "CREATE VIRTUAL TABLE screenshots_shown_fts USING fts5(name, title, tags, "
                    "client, summary, app, ocr_text, tokenize = 'unicode61 remove_diacritics 2');";
  // Each pair is the stored text and its shown form, and the position gives the id: 1, 2, 3. Only
  // the second pair differs.
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"plain words kept once", "plain words kept once"},
      {hidden, shownHidden},
      {"another plain line", "another plain line"}};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    sql +=
        "INSERT INTO screenshots(id, path, original_name, created_at, indexed_at, app, "
        "ocr_text, title, tags, caption, shown_app) VALUES(" +
        n + ", '/s/" + n + ".png', '" + n + ".png', " + n + ", " + n + ", 'App', '" +
        texts[i].first + "', 'T" + n + "', 'a,b', 'cap" + n + "', 'App');";
    // The stored index holds the caption under summary, while the shown index filled next leaves
    // it out. That is why "cap3" is found through the store but not in the shown index later on.
    sql +=
        "INSERT INTO screenshots_fts(rowid, name, title, tags, summary, app, ocr_text) "
        "VALUES(" +
        n + ", '" + n + ".png', 'T" + n + "', 'a b', 'cap" + n + "', 'App', '" + texts[i].first +
        "');";
    sql += "INSERT INTO screenshots_shown_fts(rowid, name, title, tags, app, ocr_text) VALUES(" +
           n + ", '" + n + ".png', 'T" + n + "', 'a b', 'App', '" + texts[i].second + "');";
  }
  runShell(path, sql);
  // One copy in the row and one in each of the two indexes. The same count is 1 once the move is
  // done.
  ASSERT_EQ(oneCopyTestOccurrences(path, "plain words kept once"), 3u);

  {
    ScreenshotStore store(path);
    // The earlier indexes answer until the steps have made the new ones, and after.
    for (bool more = true; more;) {
      EXPECT_EQ(ids(store.search(byText("ada"))), std::vector<std::int64_t>{2});
      EXPECT_EQ(ids(store.search(byText("cap3"))), std::vector<std::int64_t>{3});
      EXPECT_EQ(ids(store.search(byText("plain"))), (std::vector<std::int64_t>{3, 1}));
      more = store.upkeepStep().state != shownindex::UpkeepStep::State::idle;
    }
  }
  {
    // This connection has its own block so that it is closed before the bytes of the file are
    // counted.
    auto db = Connection::openReadOnly(path, Origin::own);
    auto shownMatches = [&](const std::string& query) {
      return column(*db,
                    "SELECT rowid FROM screenshots_shown_fts WHERE screenshots_shown_fts MATCH '" +
                        query + "' ORDER BY rowid");
    };
    // The address is missing from the shown index, yet "mail" from the same text is found below,
    // so row 2 was indexed in its shown form and not left out.
    EXPECT_TRUE(shownMatches("\"ada\"*").empty());
    EXPECT_TRUE(shownMatches("\"cap3\"*").empty());
    EXPECT_EQ(shownMatches("\"mail\"*"), std::vector<std::string>{"2"});
    EXPECT_EQ(shownMatches("\"plain\"*"), (std::vector<std::string>{"1", "3"}));
    // The tags are stored as "a,b" but have to be found as two separate words in each row.
    EXPECT_EQ(shownMatches("\"a\" AND \"b\""), (std::vector<std::string>{"1", "2", "3"}));
    // Rows 1 and 3 show exactly what they store, so only row 2 needs an entry here.
    EXPECT_EQ(column(*db, "SELECT id || ':' || ocr_text FROM screenshots_shown_text"),
              std::vector<std::string>{"2:" + shownHidden});
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE '%fts_content'"), 0);
    EXPECT_EQ(column(*db, "SELECT value FROM meta WHERE key = 'shown_version'"),
              std::vector<std::string>{std::to_string(Redactor::rulesVersion)});
  }
  EXPECT_EQ(oneCopyTestIntegrity(path), "ok\n");
  EXPECT_EQ(oneCopyTestOccurrences(path, "plain words kept once"), 1u);
}

// ---- writes -------------------------------------------------------------------------

ScreenshotRecord fullRecord() {
  // Sets the fields to values other than their defaults, so one that is not written or read shows
  // up in a comparison. The window title is empty, not unset, to check that the two are kept
  // apart. The fractions .25 and .5 are exact in binary, so the times can be compared for
  // equality.
  ScreenshotRecord r("/shots/Full.png", "Screenshot 1.png", 1700000000.25, 1700000001.5);
  // Larger than any signed 64-bit number, which is the widest integer SQLite stores, so the value
  // has to survive the way into the column and back.
  r.inode = UINT64_MAX - 1;
  r.app = "Notes";
  r.bundleID = "com.example.notes";
  r.windowTitle = "";
  r.url = "https://example.com/a?b=c";
  static const char kText[] = "line one\nnul\0inside ünïcode";
  // The length is given because a plain C string would end at the inner NUL. sizeof also counts
  // the closing NUL, hence the minus one.
  r.ocrText = std::string(kText, sizeof kText - 1);
  r.title = "Quarterly invoice";
  r.tags = {"work", "q3"};
  r.client = "Acme";
  r.summary = "A summary";
  r.sensitive = true;
  r.fileSize = 1 << 20;
  r.width = 3024;
  r.height = 1964;
  r.thumbPath = "/thumbs/full.jpg";
  r.nameSource = NameSource::ai;
  r.aiStatus = AIStatus::pending;
  r.caption = "voice note";
  r.project = "proj-1";
  return r;
}

TEST(ScreenshotStoreWriteTest, InsertRoundTripsEveryField) {
  ScreenshotStore store(":memory:");
  ScreenshotRecord r = fullRecord();
  r.id = 77;  // ignored
  std::int64_t id = store.insert(r);
  r.id = id;
  // Compares the whole record, so this one line covers each field that equality looks at. The two
  // lookups after it have to find the same row by path and by an inode beyond the signed range.
  EXPECT_EQ(store.record(id), r);
  EXPECT_EQ(store.recordByPath("/shots/Full.png"), r);
  EXPECT_EQ(store.recordByInode(UINT64_MAX - 1), r);
  // The text after the NUL is stored and searchable.
  EXPECT_EQ(ids(store.search(byText("inside"))), std::vector<std::int64_t>{id});
  // The text says "ünïcode"; the index folds the accents, so the plain spelling finds it.
  EXPECT_EQ(ids(store.search(byText("unicode"))), std::vector<std::int64_t>{id});
}

// The row with the highest id is removed before the next insert. A key without AUTOINCREMENT would
// take the highest remaining id plus one and hand out the removed id again.
TEST(ScreenshotStoreWriteTest, IdsAreNeverReused) {
  ScreenshotStore store(":memory:");
  auto a = store.insert(shot("a.png", 1));
  auto b = store.insert(shot("b.png", 2));
  EXPECT_GT(b, a);
  store.remove(b);
  EXPECT_EQ(store.record(b), std::nullopt);
  EXPECT_GT(store.insert(shot("c.png", 3)), b);
}

TEST(ScreenshotStoreWriteTest, CaptionsAreTrimmedAndSearchable) {
  struct Case {
    std::optional<std::string> summary;
    std::optional<std::string> caption;
    std::optional<std::string> storedCaption;
    std::string ftsSummary;
  };
  // Trimming includes the non-breaking space and the paragraph separator, and a caption with
  // nothing left is stored as none. The index sees summary and caption as one text joined by a
  // newline: "S" and "word" give "S\nword", while a missing summary adds no newline.
  const Case cases[] = {
      {"S", " \n word \t\n", "word", "S\nword"}, {std::nullopt, "C", "C", "C"},
      {"S", "   ", std::nullopt, "S"},           {std::nullopt, std::nullopt, std::nullopt, ""},
      {std::nullopt, "\u00a0x\u2029", "x", "x"},
  };
  TempDir dir;
  std::string path = dir.file("k.sqlite");
  ScreenshotStore store(path);
  // Opened once and used throughout: each query starts a new read, so it sees the insert just
  // committed.
  auto reader = Connection::openReadOnly(path, Origin::own);
  int n = 0;
  for (const Case& c : cases) {
    ++n;
    ScreenshotRecord r = shot("c" + std::to_string(n) + ".png", n);
    r.summary = c.summary;
    r.caption = c.caption;
    auto id = store.insert(r);
    EXPECT_EQ(store.caption(id), c.storedCaption);
    // Only a row with a caption keeps its stored words apart from its shown ones.
    EXPECT_EQ(
        column(*reader, "SELECT summary FROM screenshots_fts WHERE rowid=" + std::to_string(id)),
        c.storedCaption ? std::vector<std::string>{c.ftsSummary} : std::vector<std::string>{});
  }

  auto id = store.insert(shot("cap.png", 50));
  // A caption set later follows the same rules as one given at insert: it is trimmed, it is
  // searchable, and an empty one clears it along with its words.
  store.setCaption(id, "  hummingbird  ");
  EXPECT_EQ(store.caption(id), "hummingbird");
  EXPECT_EQ(ids(store.search(byText("humming"))), std::vector<std::int64_t>{id});
  store.setCaption(id, "");
  EXPECT_EQ(store.caption(id), std::nullopt);
  EXPECT_TRUE(store.search(byText("humming")).empty());
}

TEST(ScreenshotStoreWriteTest, UpdateRewritesWordsAndKeepsCaptionAndProject) {
  ScreenshotStore store(":memory:");
  ScreenshotRecord r = fullRecord();
  r.id = store.insert(r);
  r.title = "Receipt";
  r.caption = "ignored";
  r.project = "ignored";
  store.update(r);
  // The words of the old title have to leave the index when the new ones come in; otherwise a
  // search would still find the row by a title it no longer has.
  EXPECT_TRUE(store.search(byText("quarterly")).empty());
  EXPECT_EQ(ids(store.search(byText("receipt"))), std::vector<std::int64_t>{r.id});
  // The update rewrites the row's words, so it has to take the caption from the database and not
  // from the record passed in, which says "ignored".
  EXPECT_EQ(ids(store.search(byText("voice"))), std::vector<std::int64_t>{r.id});
  auto stored = store.record(r.id);
  EXPECT_EQ(stored->caption, "voice note");
  EXPECT_EQ(stored->project, "proj-1");

  store.setTitle(r.id, "Renamed");
  EXPECT_EQ(ids(store.search(byText("renamed"))), std::vector<std::int64_t>{r.id});
  store.setProject(r.id, std::nullopt);
  EXPECT_EQ(store.project(r.id), std::nullopt);
  // Changing the project must leave the row's words in place.
  EXPECT_EQ(ids(store.search(byText("renamed"))), std::vector<std::int64_t>{r.id});
}

// Only a row whose shown text differs keeps a copy of it; every kind of write keeps both indexes
// whole and each in step with its text, and a removed row's hidden text leaves the file.
TEST(ScreenshotStoreWriteTest, ShownTextIsKeptOnlyWhereItDiffers) {
  TempDir dir;
  const std::string path = dir.file("k.sqlite");
  const std::string secret = "ada@example.org";
  // Held by pointer so that the store can be closed before the bytes of the file are read at the
  // end.
  auto store = std::make_unique<ScreenshotStore>(path);
  ScreenshotRecord plain = shot("plain.png", 1);
  plain.ocrText = "plain words";
  ScreenshotRecord hidden = shot("hidden.png", 2);
  hidden.ocrText = "write to " + secret;
  plain.id = store->insert(plain);
  hidden.id = store->insert(hidden);
  {
    auto reader = Connection::openReadOnly(path, Origin::own);
    auto copies = [&] {
      std::vector<std::int64_t> out;
      for (const auto& id : column(*reader, "SELECT id FROM screenshots_shown_text ORDER BY id")) {
        out.push_back(std::stoll(id));
      }
      return out;
    };
    auto shownMatches = [&](const std::string& word) {
      std::vector<std::int64_t> out;
      for (const auto& id : column(*reader,
                                   "SELECT rowid FROM screenshots_shown_fts WHERE "
                                   "screenshots_shown_fts MATCH '\"" +
                                       word + "\"*' ORDER BY rowid")) {
        out.push_back(std::stoll(id));
      }
      return out;
    };
    // One write and the state expected right after it: the ids with a separate shown copy, then
    // which rows `word` finds in the shown index and through the store's own search.
    struct Step {
      const char* name;
      std::function<void()> write;
      std::vector<std::int64_t> copies;
      std::string word;
      std::vector<std::int64_t> shownHits;
      std::vector<std::int64_t> storedHits;
    };
    // The steps build on one another, so their order matters. The first writes nothing and checks
    // the two inserts above. In the fourth and fifth, the last argument of setTitle is the title
    // expected to be there: "call " plus the address matches and the write happens, while "call"
    // does not match "Renamed", so the call returns false and changes nothing.
    const std::vector<Step> steps = {
        {"insert", [] {}, {hidden.id}, "ada", {}, {hidden.id}},
        {"update hides nothing any more",
         [&] {
           hidden.ocrText = "nothing secret here";
           store->update(hidden);
         },
         {},
         "secret",
         {hidden.id},
         {hidden.id}},
        {"a title that hides",
         [&] { store->setTitle(plain.id, "call " + secret); },
         {plain.id},
         "ada",
         {},
         {plain.id}},
        {"a title that does not",
         [&] { EXPECT_TRUE(store->setTitle(plain.id, "Renamed", "call " + secret)); },
         {},
         "renamed",
         {plain.id},
         {plain.id}},
        {"a title that no longer is as expected",
         [&] { EXPECT_FALSE(store->setTitle(plain.id, secret, std::string("call"))); },
         {},
         "renamed",
         {plain.id},
         {plain.id}},
        {"a caption is searched only as stored",
         [&] { store->setCaption(plain.id, "hummingbird"); },
         {},
         "hummingbird",
         {},
         {plain.id}},
        {"remove",
         [&] {
           // Gives the row a hidden title again just before it goes, so the removal has a separate
           // shown copy to delete as well.
           store->setTitle(plain.id, secret);
           store->remove(plain.id);
         },
         {},
         "ada",
         {},
         {}},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.name);
      step.write();
      EXPECT_EQ(copies(), step.copies);
      EXPECT_EQ(shownMatches(step.word), step.shownHits);
      EXPECT_EQ(ids(store->search(byText(step.word))), step.storedHits);
      // Run after each step, so a write that leaves an index out of step with its text is caught
      // at that write and not at a later one.
      EXPECT_EQ(oneCopyTestIntegrity(path), "ok\n");
    }
  }
  // Closing the last connection merges the deleted words away and brings the log into the main
  // file. Before that, the raw bytes could still hold them.
  store.reset();
  // Finding the kept text once shows that the file was really read, which gives the zero on the
  // next line its meaning.
  EXPECT_EQ(oneCopyTestOccurrences(path, "nothing secret here"), 1u);
  EXPECT_EQ(oneCopyTestOccurrences(path, secret), 0u);
}

TEST(ScreenshotStoreWriteTest, WritesToMissingIdsLeaveNoFullTextRow) {
  TempDir dir;
  std::string path = dir.file("k.sqlite");
  ScreenshotStore store(path);
  // Ids 41 to 43 do not exist. Writing words for them would leave index entries that lead to no
  // screenshot.
  ScreenshotRecord ghost = shot("ghost.png", 1);
  ghost.id = 41;
  ghost.ocrText = "phantom";
  EXPECT_NO_THROW(store.update(ghost));
  EXPECT_NO_THROW(store.setTitle(42, "phantom"));
  EXPECT_NO_THROW(store.setCaption(43, "phantom"));
  auto reader = Connection::openReadOnly(path, Origin::own);
  // The indexes read the rows, so their own record of what they hold is counted.
  EXPECT_EQ(scalar(*reader, "SELECT COUNT(*) FROM screenshots_fts_docsize"), 0);
  EXPECT_EQ(scalar(*reader, "SELECT COUNT(*) FROM screenshots_shown_fts_docsize"), 0);
  EXPECT_EQ(store.count(), 0);
}

TEST(ScreenshotStoreWriteTest, FailedWritesChangeNothing) {
  TempDir dir;
  std::string path = dir.file("k.sqlite");
  ScreenshotStore store(path);
  auto first = store.insert(shot("a.png", 1));
  // A second connection, used both to look at committed rows and to take tables away under the
  // open store so that its writes fail partway.
  auto outside = Connection::openStore(path);
  auto ftsRows = [&] {
    return scalar(*outside, "SELECT COUNT(*) FROM screenshots_shown_fts_docsize");
  };

  // A repeated path.
  try {
    store.insert(shot("a.png", 2));
    FAIL();
  } catch (const StoreError& e) {
    EXPECT_EQ(e.message(), "UNIQUE constraint failed: screenshots.path");
  }
  EXPECT_EQ(store.count(), 1);
  // The refused row must not leave its words behind either.
  EXPECT_EQ(ftsRows(), 1);

  // A delete refused halfway keeps both rows and does not notify.
  int notified = 0;
  store.onItemDeleted = [&] { ++notified; };
  // (Its words are out of the index by then: the table it writes next is not there.)
  outside->exec("ALTER TABLE screenshots_stored_apart RENAME TO kept_aside");
  EXPECT_THROW(store.remove(first), StoreError);
  EXPECT_EQ(notified, 0);
  // With the table back in place the store can be checked. The index still counts one entry, so
  // the words taken out before the failure were rolled back with the rest.
  outside->exec("ALTER TABLE kept_aside RENAME TO screenshots_stored_apart");
  EXPECT_TRUE(store.record(first).has_value());
  EXPECT_EQ(ftsRows(), 1);
  store.remove(12345);  // a missing id is no error and still notifies
  EXPECT_EQ(notified, 1);

  // A full-text write that fails takes the new row with it.
  outside->exec("DROP TABLE screenshots_shown_fts");
  // With the index gone, the insert fails after the store has begun writing. Count and lookup show
  // that no row without words remains.
  EXPECT_THROW(store.insert(shot("b.png", 3)), StoreError);
  EXPECT_EQ(store.count(), 1);
  EXPECT_EQ(store.recordByPath("/shots/b.png"), std::nullopt);
  ScreenshotRecord changed = *store.record(first);
  changed.title = "changed";
  EXPECT_THROW(store.update(changed), StoreError);
  // The new title was part of the failed update, so the row must still have none.
  EXPECT_EQ(store.record(first)->title, std::nullopt);
}

// A delete commits at once; its words leave the database and its log with the merge that runs
// once deletions pause while the store stays open, or at the latest when the store closes.
TEST(ScreenshotStoreWriteTest, DeletedWordsLeaveTheFiles) {
  // `settle` is how long deletions must pause before a merge starts. With 50 milliseconds it runs
  // while the store is open; one hour cannot pass within the test, so only closing the store can
  // bring it about.
  struct Case {
    const char* name;
    std::chrono::steady_clock::duration settle;
    bool mergedAtClose;
  };
  // Occurs in one row only, so finding it anywhere in the files means that the deletion left
  // something behind.
  const std::string secret = "zqxsecretword";
  for (const Case& c : {Case{"after deletions pause", 50ms, false}, Case{"at close", 1h, true}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir.file("k.sqlite");
    test::MergeReports reports;
    auto store = std::make_unique<ScreenshotStore>(
        path, sqlite::FtsMergeOptions{.settle = c.settle, .retry = 1h, .report = reports.sink()});
    for (int i = 0; i < 40; ++i) {
      ScreenshotRecord r = shot("s" + std::to_string(i) + ".png", i);
      r.ocrText = "ordinary words number " + std::to_string(i);
      if (i == 7) r.ocrText += " " + secret;
      store->insert(r);
    }
    auto victim = store->search(byText(secret));
    ASSERT_EQ(victim.size(), 1u);
    store->remove(victim[0].id);
    EXPECT_TRUE(store->search(byText(secret)).empty());

    if (c.mergedAtClose) {
      // No report may exist before the close; otherwise the case would be testing the timed merge
      // a second time.
      EXPECT_TRUE(reports.all().empty());
      store.reset();
    }
    // The merge does not run inside remove, so the test waits for its report before looking at the
    // files.
    auto got = reports.waitForCount(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].ok) << got[0].error;
    EXPECT_EQ(got[0].atClose, c.mergedAtClose);

    auto db = Connection::openStore(path);
    // Copies the log into the main file and cuts the log to zero length. Without it, older page
    // images in the log could still hold the deleted words.
    db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    db->exec("INSERT INTO screenshots_fts(screenshots_fts) VALUES('integrity-check')");
    // The log file may be missing at this point, and then counts as empty.
    for (const std::string& file : {path, path + "-wal"}) {
      std::string bytes = files::readFile(file, 1 << 26).value_or("");
      EXPECT_EQ(bytes.find(secret), std::string::npos) << file;
      // The file name is indexed too and has to go with the row. The other names cannot match by
      // accident: "s17.png" does not contain "s7.png".
      EXPECT_EQ(bytes.find("s7.png"), std::string::npos) << file;
    }
  }
}

// Writes that arrive from either side while a merge runs wait their turn and never fail, and
// the index stays whole. Each writer rests between writes as long as its write took, still
// far more often than screenshots arrive or go: two writers in a tight loop keep the lock held
// nearly all the time, and SQLite's sleeping busy wait can then starve the third party past its
// time-out on a loaded machine, which says nothing about the merge.
TEST(ScreenshotStoreWriteTest, WritesDuringAMergeSucceed) {
  TempDir dir;
  std::string path = dir.file("k.sqlite");
  test::MergeReports reports;
  ScreenshotStore store(path, {.settle = 100ms, .retry = 1h, .report = reports.sink()});
  ScreenshotStore other(path);  // another writer with a connection of its own
  std::vector<std::int64_t> victims;
  for (int i = 0; i < 600; ++i) {
    ScreenshotRecord r = shot("s" + std::to_string(i) + ".png", i);
    // The word numbers within a row are 7 apart and span 79 * 7 = 553, less than 997, so the 80
    // words of a row differ, while rows overlap. For i = 2 and w = 3 the number is (62 + 21) % 997
    // = 83, so the word is "w83".
    for (int w = 0; w < 80; ++w) r.ocrText += "w" + std::to_string((i * 31 + w * 7) % 997) + " ";
    auto id = store.insert(r);
    // Every second row, 300 of the 600, is to be removed while the writers run.
    if (i % 2 == 0) victims.push_back(id);
  }

  std::atomic<bool> merged{false};
  // Inserts rows until `merged` is set. "fresh" occurs in these rows only, so they can be counted
  // by search at the end. A StoreError is caught and reported here, because an exception leaving a
  // thread ends the whole program.
  auto writer = [&](ScreenshotStore& target, const std::string& prefix, int& written) {
    while (!merged.load()) {
      ScreenshotRecord r = shot(prefix + std::to_string(written) + ".png", 1e6 + written);
      r.ocrText = "fresh words " + prefix + std::to_string(written);
      const auto start = std::chrono::steady_clock::now();
      try {
        target.insert(r);
      } catch (const StoreError& e) {
        ADD_FAILURE() << prefix << ": " << e.what();
        return;
      }
      ++written;
      std::this_thread::sleep_for(std::max<std::chrono::steady_clock::duration>(
          2ms, std::chrono::steady_clock::now() - start));
    }
  };
  int ownWrites = 0;
  int otherWrites = 0;
  // std::thread copies its arguments, so the store and the counter are passed by reference
  // wrapper. Each counter is written by one thread and read here only after that thread has been
  // joined.
  std::thread own(writer, std::ref(store), "own", std::ref(ownWrites));
  std::thread outside(writer, std::ref(other), "other", std::ref(otherWrites));
  // Whatever this thread throws, the writers stop and are joined first, so a failure is
  // reported as one instead of ending the whole test program.
  struct StopWriters {
    std::atomic<bool>& merged;
    std::thread& own;
    std::thread& outside;
    ~StopWriters() {
      merged = true;
      own.join();
      outside.join();
    }
  };
  std::vector<sqlite::FtsMergeReport> got;
  {
    // The inner block ends this guard's life, and so joins both writers, before the counters and
    // the store are compared. Reading them earlier would race with the writers.
    StopWriters stop{merged, own, outside};
    for (auto id : victims) {
      const auto start = std::chrono::steady_clock::now();
      store.remove(id);
      // Rests as long as the removal took, so this third party does not hold the lock all the time
      // either.
      std::this_thread::sleep_for(std::chrono::steady_clock::now() - start);
    }
    got = reports.waitForCount(1);
  }

  ASSERT_FALSE(got.empty());
  EXPECT_TRUE(got[0].ok) << got[0].error;
  EXPECT_GT(ownWrites, 0);
  EXPECT_GT(otherWrites, 0);
  // 600 rows less the 300 removed, plus what the two writers added. The second store's rows count
  // as well, since both use one file.
  EXPECT_EQ(store.count(), 300 + ownWrites + otherWrites);
  EXPECT_EQ(store.count(byText("fresh")), ownWrites + otherWrites);
  // Row 0 was among the removed ones, so its name must be gone from the search.
  EXPECT_TRUE(store.search(byText("s0.png")).empty());
  auto db = Connection::openStore(path);
  db->exec("INSERT INTO screenshots_fts(screenshots_fts) VALUES('integrity-check')");
}

// A flag that was not set reads as nothing, and setting one again replaces its value without an
// error.
TEST(ScreenshotStoreWriteTest, Flags) {
  ScreenshotStore store(":memory:");
  EXPECT_EQ(store.flag("titles_cleaned_v2"), std::nullopt);
  store.setFlag("titles_cleaned_v2", "2026-01-01T00:00:00Z");
  store.setFlag("titles_cleaned_v2", "2026-02-02T00:00:00Z");
  EXPECT_EQ(store.flag("titles_cleaned_v2"), "2026-02-02T00:00:00Z");
}

// ---- reads --------------------------------------------------------------------------

TEST(ScreenshotStoreReadTest, StoredValuesReadLeniently) {
  TempDir dir;
  std::string path = dir.file("k.sqlite");
  ScreenshotStore store(path);
  auto a = store.insert(shot("a.png", 1));
  auto b = store.insert(shot("b.png", 2));
  // Writes values directly into the table to see how the store reads columns it did not fill
  // itself.
  auto raw = Connection::openStore(path);
  raw->exec(
      "UPDATE screenshots SET tags='a,,b,', ai_status='finished', name_source='manual', "
      "width=4294967297 WHERE id=" +
      std::to_string(a));
  raw->exec("UPDATE screenshots SET tags='a, b' WHERE id=" + std::to_string(b));
  auto ra = store.record(a);
  // Empty pieces between commas are dropped. Blanks are not trimmed, so "a, b" gives "a" and " b"
  // further down.
  EXPECT_EQ(ra->tags, (std::vector<std::string>{"a", "b"}));
  // An unknown status reads as done and an unknown name source as original, although fromString
  // gives nothing for either.
  EXPECT_EQ(ra->aiStatus, AIStatus::done);
  EXPECT_EQ(ra->nameSource, NameSource::original);
  // 4294967297 is 2^32 + 1, and its low 32 bits are 1.
  EXPECT_EQ(ra->width, 1);  // read back as 32 bits
  EXPECT_EQ(store.record(b)->tags, (std::vector<std::string>{"a", " b"}));
  // Zero is the default of a record without an inode, so a lookup by it would return an unrelated
  // row.
  EXPECT_EQ(store.recordByInode(0), std::nullopt);  // rows with inode 0 exist
  EXPECT_EQ(store.record(999), std::nullopt);
}

class ScreenshotSearchTest : public ::testing::Test {
 protected:
  // Five rows created at 10 to 50, so newest first is the reverse of the order added. The texts
  // sit around the twelve-character limit: "twelve chars" has 12 characters, "éléven chär" has 11
  // but 14 bytes, and "ünïcödé-twel" has 12. A limit counted in bytes would wrongly let row 3
  // through.
  void SetUp() override {
    path_ = dir_.file("kelvo.sqlite");
    store_ = std::make_unique<ScreenshotStore>(path_);
    add("Invoice March", "Invoice total 42 EUR", "Acme", "Mail", "com.mail", false, nullptr, 10);
    add("cafe menu", "Le cafe du coin", "ACME", "Notes", "com.notes.b", true, "p1", 20);
    add("Café receipt", "twelve chars", "acme", "Notes", "com.notes.a", false, "p1", 30);
    add("Терминал", "éléven chär", "Other", "notes", nullptr, false, nullptr, 40);
    add("no app", "ünïcödé-twel", nullptr, "", nullptr, false, nullptr, 50);
  }

  // A null pointer leaves the field unset, while an empty string is stored. The last row has an
  // empty app, not a missing one, and two cases depend on that.
  void add(const char* title, const char* text, const char* client, const char* app,
           const char* bundle, bool sensitive, const char* project, double createdAt) {
    ScreenshotRecord r = shot(std::string(title) + ".png", createdAt);
    r.title = title;
    r.ocrText = text;
    if (client) r.client = client;
    if (app) r.app = app;
    if (bundle) r.bundleID = bundle;
    r.sensitive = sensitive;
    if (project) r.project = project;
    ids_.push_back(store_->insert(r));
  }

  // Turns row numbers, counted from 0 in the order SetUp adds them, into the ids the store gave
  // out.
  std::vector<std::int64_t> expect(std::initializer_list<int> rows) {
    std::vector<std::int64_t> out;
    for (int row : rows) out.push_back(ids_[static_cast<size_t>(row)]);
    return out;
  }

  // Members are destroyed in reverse order, so the store closes its database before the folder
  // object goes. Moving this one below store_ would turn that round.
  TempDir dir_;
  std::string path_;
  std::unique_ptr<ScreenshotStore> store_;
  std::vector<std::int64_t> ids_;
};

TEST_F(ScreenshotSearchTest, Filters) {
  struct Case {
    std::string name;
    std::function<void(SearchFilter&)> set;
    std::vector<int> rows;  // newest first
  };
  // Separate words may stand anywhere in a row, so "cafe receipt" finds the one row with both. A
  // phrase needs its words side by side and in order, so "du-coin" matches "Le cafe du coin" and
  // "coin-du" does not. Client ignores case while app does not: "notes" finds only row 3, not the
  // two "Notes" rows.
  const Case cases[] = {
      {"empty", [](SearchFilter&) {}, {4, 3, 2, 1, 0}},
      {"punctuation only", [](SearchFilter& f) { f.text = " #!? -- "; }, {4, 3, 2, 1, 0}},
      {"prefix, any case", [](SearchFilter& f) { f.text = "inv"; }, {0}},
      {"diacritics folded", [](SearchFilter& f) { f.text = "Café"; }, {2, 1}},
      {"plain finds accented", [](SearchFilter& f) { f.text = "cafe receipt"; }, {2}},
      {"phrase in order", [](SearchFilter& f) { f.text = "du-coin"; }, {1}},
      {"phrase out of order", [](SearchFilter& f) { f.text = "coin-du"; }, {}},
      {"cyrillic", [](SearchFilter& f) { f.text = "термин"; }, {3}},
      {"words of a mark only", [](SearchFilter& f) { f.text = "\u0301 invoice"; }, {0}},
      {"since is inclusive", [](SearchFilter& f) { f.since = 30; }, {4, 3, 2}},
      {"sensitive", [](SearchFilter& f) { f.sensitiveOnly = true; }, {1}},
      {"client ignores ASCII case", [](SearchFilter& f) { f.client = "acme"; }, {2, 1, 0}},
      {"app is exact", [](SearchFilter& f) { f.app = "notes"; }, {3}},
      {"empty app still filters", [](SearchFilter& f) { f.app = ""; }, {4}},
      {"project", [](SearchFilter& f) { f.project = "p1"; }, {2, 1}},
      {"twelve characters", [](SearchFilter& f) { f.hasText = true; }, {4, 2, 1, 0}},
      {"limit", [](SearchFilter& f) { f.limit = 2; }, {4, 3}},
      {"negative limit is none", [](SearchFilter& f) { f.limit = -1; }, {4, 3, 2, 1, 0}},
      {"combined",
       [](SearchFilter& f) {
         f.text = "receipt";
         f.since = 25;
         f.client = "ACME";
         f.app = "Notes";
       },
       {2}},
  };
  // Each case starts from a default filter, so nothing set by one case reaches the next.
  for (const Case& c : cases) {
    std::vector<std::int64_t> want;
    for (int row : c.rows) want.push_back(ids_[static_cast<size_t>(row)]);
    SearchFilter filter;
    c.set(filter);
    EXPECT_EQ(ids(store_->search(filter)), want) << c.name;
    // Counting ignores the limit.
    EXPECT_EQ(store_->count(filter), filter.limit == 2 ? 5 : static_cast<std::int64_t>(want.size()))
        << c.name;
  }
}

TEST_F(ScreenshotSearchTest, TheShellRunsTheSameMatchText) {
  for (std::string text : {"inv", "Café", "cafe", "du-coin", "термин", "\u0301 invoice", "Q&A",
                           "total 42", "coin-du"}) {
    auto query = screenshotsearch::ftsQuery(text);
    ASSERT_TRUE(query.has_value()) << text;
    // The query is put between single quotes without escaping, which works because none of these
    // inputs leaves a single quote in it.
    std::string shell = runShell(
        path_, "SELECT id FROM screenshots WHERE id IN (" +
                   screenshotsearch::matchRowidsSQL(screenshots::storedText, "'" + *query + "'") +
                   ") ORDER BY created_at DESC");
    std::string mine;
    // One id on each line, as the shell prints them, so the comparison covers the order as well.
    // For "Q&A" and "coin-du" both sides are empty.
    for (auto id : ids(store_->search(byText(text)))) mine += std::to_string(id) + "\n";
    EXPECT_EQ(shell, mine) << text << " as " << *query;
  }
}

TEST_F(ScreenshotSearchTest, FacetsAndLists) {
  auto clients = store_->clientFacets();
  // The row without a client forms no group of its own.
  ASSERT_EQ(clients.size(), 2u);
  EXPECT_EQ(clients[0].count, 3);  // Acme, ACME and acme are one client
  EXPECT_EQ(clients[1], (Facet{"Other", std::nullopt, 1}));
  // Spellings stay apart here, unlike in the facets. The list is sorted before comparing because
  // the order among the spellings of Acme is left open; only "Other" being last is required.
  auto distinct = store_->distinctClients();
  std::vector<std::string> sorted = distinct;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"ACME", "Acme", "Other", "acme"}));
  EXPECT_EQ(distinct.back(), "Other");

  auto apps = store_->appFacets(10);
  ASSERT_EQ(apps.size(), 3u);  // the empty app is not counted
  // Of the two rows for Notes the older has com.notes.b and the newer com.notes.a. The facet gives
  // the former, so neither the newest nor the alphabetically first bundle id is what counts.
  EXPECT_EQ(apps[0], (Facet{"Notes", "com.notes.b", 2}));
  // Mail and notes have one row each, and their order in such a tie is not fixed, so they are
  // looked up and not compared by position.
  EXPECT_NE(std::find(apps.begin(), apps.end(), Facet{"Mail", "com.mail", 1}), apps.end());
  EXPECT_NE(std::find(apps.begin(), apps.end(), Facet{"notes", std::nullopt, 1}), apps.end());
  EXPECT_EQ(store_->appFacets(1).size(), 1u);

  EXPECT_EQ(ids(store_->recordsByProject("p1", 10)), expect({2, 1}));
  EXPECT_EQ(ids(store_->recordsByProject("p1", 1)), expect({2}));
  // All five rows have the default status, so the limit of 3 has to keep the three newest.
  EXPECT_EQ(ids(store_->recordsByStatus(AIStatus::processing, 3)), expect({4, 3, 2}));
  EXPECT_EQ(store_->count(AIStatus::processing), 5);
  EXPECT_EQ(store_->count(AIStatus::done), 0);
  EXPECT_EQ(store_->count(), 5);
  EXPECT_EQ(store_->allRecords().size(), 5u);
}

TEST(UsesAutoincrementTest, ReadsTheStoredCreateText) {
  auto db = Connection::openStore(":memory:");
  // One table writes its keywords in lower case, as an older file may, because SQLite keeps the
  // CREATE text as it was typed.
  db->exec(
      "CREATE TABLE lower(id integer primary key autoincrement, x);"
      "CREATE TABLE plain(id INTEGER PRIMARY KEY, x);");
  EXPECT_TRUE(sqlite::usesAutoincrement(db.get(), "lower"));
  EXPECT_FALSE(sqlite::usesAutoincrement(db.get(), "plain"));
  // An unknown table and a null database handle both give false, with no exception.
  EXPECT_FALSE(sqlite::usesAutoincrement(db.get(), "missing"));
  EXPECT_FALSE(sqlite::usesAutoincrement(nullptr, "lower"));
}

}  // namespace
}  // namespace kelvo
