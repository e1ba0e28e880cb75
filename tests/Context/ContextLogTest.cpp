/*
 * Exercises ContextLog, which keeps events, learned facts and named JSON settings in one SQLite
 * database. A typical test opens a log in a fresh temporary folder, writes through it and reads
 * back through the same log, comparing rows, counts and return values. Where the log's own calls
 * cannot cause or show a state, the test opens a second connection to the same path: to plant a
 * row or trigger, hold a read snapshot, drop a table or look at stored bytes. The temporary folder
 * is declared before the log, so it outlives the open database.
 */
#include "Context/ContextLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "Platform/Files.h"
#include "Platform/RecordJson.h"
#include "Platform/Sqlite/Sqlite.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using Kind = ContextEvent::Kind;

// Leaves detail, path, value and context unset; a test that needs them fills them in afterwards.
ContextEvent eventContextLog(Kind kind, std::string subject, Date at) {
  ContextEvent e;
  e.kind = kind;
  e.subject = std::move(subject);
  e.time = at;
  return e;
}

mode_t modeOf(const std::string& path) {
  struct stat info {};
  // A failed stat gives 0, which equals neither 0600 nor 0700, so a missing file fails a mode
  // check just as wrong permissions do.
  if (::stat(path.c_str(), &info) != 0) return 0;
  // The mask drops the file type bits: a regular file's 0100600 becomes 0600.
  return info.st_mode & 07777;
}

std::string slurpContextLog(const std::string& path) {
  // A file that cannot be opened reads as an empty string, so the erase test also accepts a
  // write-ahead log that is gone.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> subjectsContextLog(const std::vector<ContextEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.subject);
  return out;
}

TEST(ContextLogTest, OpensOwnerOnlyWithTheSchema) {
  test::TempDir dir;
  // Neither folder exists yet, so the constructor has to create both, and both must end up private
  // to the owner.
  std::string path = dir.path() + "/new/nested/context.db";
  ContextLog log(path);
  EXPECT_EQ(modeOf(dir.path() + "/new"), 0700u);
  EXPECT_EQ(modeOf(dir.path() + "/new/nested"), 0700u);
  // SQLite keeps the -wal and -shm files beside the database while it is in use; writing first
  // ensures they exist before their modes are read.
  log.append({eventContextLog(Kind::window, "a", 1)});
  for (const char* suffix : {"", "-wal", "-shm"}) {
    EXPECT_EQ(modeOf(path + suffix), 0600u) << suffix;
  }
  auto other = sqlite::Connection::openStore(path);
  // SQLite keeps the text of a CREATE statement as it was typed, so the comparison below also
  // covers line breaks and indentation in the schema script.
  sqlite::Statement schema(*other,
                           "SELECT sql FROM sqlite_master WHERE name IN ('events','facts','kv') "
                           "ORDER BY name");
  std::vector<std::string> tables;
  while (schema.step()) tables.push_back(schema.columnText(0));
  EXPECT_EQ(tables, (std::vector<std::string>{
                        "CREATE TABLE events(\n    id INTEGER PRIMARY KEY,\n    t REAL NOT NULL,\n"
                        "    kind TEXT NOT NULL,\n    subject TEXT NOT NULL,\n"
                        "    detail TEXT, path TEXT, value REAL, ctx TEXT\n)",
                        "CREATE TABLE facts(id TEXT PRIMARY KEY, json BLOB NOT NULL)",
                        "CREATE TABLE kv(key TEXT PRIMARY KEY, json BLOB NOT NULL)"}));
  sqlite::Statement journal(*other, "PRAGMA journal_mode");
  ASSERT_TRUE(journal.step());
  EXPECT_EQ(journal.columnText(0), "wal");
  // Reopening runs the script again and keeps the rows.
  ContextLog again(path);
  EXPECT_EQ(again.eventCount(), 1);
}

TEST(ContextLogTest, InMemoryMakesNoFileAndRefusesBadPaths) {
  test::TempDir dir;
  ContextLog memory(":memory:");
  memory.append({eventContextLog(Kind::wake, "", 5)});
  EXPECT_EQ(memory.eventCount(), 1);
  // The name must reach SQLite as its in-memory keyword and not as a relative file name in the
  // working directory.
  EXPECT_FALSE(files::exists(":memory:"));
  try {
    ContextLog bad(dir.path());  // a folder is no database
    ADD_FAILURE();
  } catch (const StoreError& error) {
    EXPECT_EQ(error.message(), "cannot open " + dir.path());
  }
}

TEST(ContextLogTest, AppendsABatchWhollyOrNotAtAll) {
  test::TempDir dir;
  std::string path = dir.file("context.db");
  ContextLog log(path);
  log.append({});
  EXPECT_EQ(log.eventCount(), 0);
  {
    // The inner scope closes this connection before the log writes again. The trigger is part of
    // the database file, so it also acts on the log's own inserts.
    auto shell = sqlite::Connection::openStore(path);
    // The trigger counts the rows before each insert: "a" sees 0, "b" sees 1 and "c" sees 2, so
    // the batch fails after two rows have already gone in.
    shell->exec(
        "CREATE TRIGGER third BEFORE INSERT ON events WHEN (SELECT COUNT(*) FROM events) >= 2 "
        "BEGIN SELECT RAISE(ABORT, 'no third row'); END;");
  }
  std::vector<ContextEvent> batch = {eventContextLog(Kind::window, "a", 1),
                                     eventContextLog(Kind::window, "b", 2),
                                     eventContextLog(Kind::window, "c", 3)};
  try {
    log.append(batch);
    ADD_FAILURE();
  } catch (const StoreError& error) {
    EXPECT_EQ(error.message(), "no third row");
  }
  // A count of 0 and not 2 shows that "a" and "b" were rolled back together with the failed "c".
  EXPECT_EQ(log.eventCount(), 0);
  // Without "c" no insert finds two rows, so the trigger, which is still there, stays quiet.
  batch.pop_back();
  log.append(batch);  // the log still works after the rollback
  EXPECT_EQ(log.eventCount(), 2);
}

TEST(ContextLogTest, QueriesByTimeKindAndSubject) {
  test::TempDir dir;
  std::string path = dir.file("context.db");
  ContextLog log(path);
  // Has every optional field set, so the equality check further down covers all the columns of a
  // row.
  ContextEvent full = eventContextLog(Kind::metric, "cpu", 10.5);
  full.detail = "d";
  full.path = "/p";
  full.value = 0.25;
  full.context = "call";
  // The batch is out of time order on purpose of the check: "second" at 20 goes in before "first"
  // at 10. "second" and "third" share the time 20 and are expected in the order they were added.
  log.append({eventContextLog(Kind::window, "second", 20),
              eventContextLog(Kind::window, "first", 10), full,
              eventContextLog(Kind::appActivated, "third", 20),
              eventContextLog(Kind::window, "last", 30)});
  {
    auto shell = sqlite::Connection::openStore(path);
    // No event kind is called screen. The row counts in eventCount and can be pruned, but events
    // leaves it out instead of failing the query.
    shell->exec("INSERT INTO events(t, kind, subject) VALUES(15, 'screen', 'unknown')");
  }
  // The range includes since and excludes until: 10 to 30 returns "first" at 10 but not "last" at
  // 30, and 20 to 20 is empty. An absent kind or subject means no filter on it.
  struct Case {
    Date since, until;
    std::optional<Kind> kind;
    std::optional<std::string> subject;
    std::vector<std::string> expected;
  } cases[] = {
      {10, 30, std::nullopt, std::nullopt, {"first", "cpu", "second", "third"}},
      {10, distantFuture, std::nullopt, std::nullopt, {"first", "cpu", "second", "third", "last"}},
      {0, 1e300, std::nullopt, std::nullopt, {"first", "cpu", "second", "third", "last"}},
      {20, 20, std::nullopt, std::nullopt, {}},
      {20, 21, Kind::window, std::nullopt, {"second"}},
      {0, 100, Kind::window, std::string("last"), {"last"}},
      {0, 100, std::nullopt, std::string("third"), {"third"}},
      {distantPast, 10, std::nullopt, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(subjectsContextLog(log.events(c.since, c.until, c.kind, c.subject)), c.expected)
        << c.since << ".." << c.until;
  }
  auto metrics = log.events(0, 100, Kind::metric);
  ASSERT_EQ(metrics.size(), 1u);
  EXPECT_EQ(metrics[0], full);
  // Five appended events and the planted row make 6, although events returns at most 5 of them.
  EXPECT_EQ(log.eventCount(), 6);
  EXPECT_EQ(log.prune(5), 0);
  // Pruning removes what is older than the given time and returns the number of rows: 10, 10.5 and
  // 15 go, while both events at 20 stay.
  EXPECT_EQ(log.prune(20), 3);  // "first", "cpu", the unknown row
  EXPECT_EQ(log.eventCount(), 3);
}

TEST(ContextLogTest, DeletesTheEventsThatMentionAnApp) {
  ContextLog log(":memory:");
  const char* app = "com.tinyspeck.slackmacgap";
  // The app has to be the whole subject or a complete part after a colon, ending at another colon
  // or at the end. A longer identifier that merely starts with the app's is kept.
  struct Case {
    std::string subject;
    bool deleted;
  } cases[] = {
      {"com.tinyspeck.slackmacgap", true},
      {"window.right-half:com.tinyspeck.slackmacgap", true},
      {"open:com.tinyspeck.slackmacgap:now", true},
      {"com.tinyspeck.slackmacgap:window.right-half", false},  // kept: begins with the app
      {"window.right-half:com.tinyspeck.slackmacgapX", false},
      {"com.tinyspeck.slackmacgapper", false},
      {"other", false},
  };
  std::vector<ContextEvent> batch;
  for (const auto& c : cases) batch.push_back(eventContextLog(Kind::action, c.subject, 1));
  log.append(batch);
  EXPECT_TRUE(log.deleteEventsMentioning(app));
  auto left = subjectsContextLog(log.events(0, 10));
  for (const auto& c : cases) {
    bool kept = std::find(left.begin(), left.end(), c.subject) != left.end();
    EXPECT_EQ(kept, !c.deleted) << c.subject;
  }
  // Four of the seven rows are left at this point; deleting the exact subject "other" leaves 3.
  EXPECT_TRUE(log.deleteEvents("other"));
  EXPECT_EQ(log.eventCount(), 3);
}

TEST(ContextLogTest, ErasesMarkersFromTheDatabaseAndItsWriteAheadLog) {
  const std::string marker = "MARKER-7d41c0e2";
  // The variants reach the same end by different routes: deleteAll alone, deletion by mention with
  // the note overwritten first, and deletion by subject with the note left for deleteAll to clear.
  for (int variant = 0; variant < 3; ++variant) {
    test::TempDir dir;
    std::string path = dir.file("context.db");
    ContextLog log(path);
    ContextEvent marked = eventContextLog(Kind::window, "com.example.app", 1);
    marked.detail = marker;
    log.append({marked, eventContextLog(Kind::window, "kept", 2)});
    log.set("note", "\"" + marker + "\"");
    // The marker must be on disk beforehand, or its absence after the erase would prove nothing.
    ASSERT_NE(slurpContextLog(path + "-wal").find(marker), std::string::npos);
    bool erased = variant == 0   ? log.deleteAll()
                  : variant == 1 ? log.deleteEventsMentioning("com.example.app") &&
                                       log.set("note", std::string_view("1")) && log.deleteAll()
                                 : log.deleteEvents("com.example.app") && log.deleteAll();
    EXPECT_TRUE(erased) << variant;
    // Raw bytes are searched because a deleted SQLite row can linger in free pages where no query
    // sees it. The log is still open here, so the result does not depend on closing it.
    EXPECT_EQ(slurpContextLog(path).find(marker), std::string::npos) << variant;
    EXPECT_EQ(slurpContextLog(path + "-wal").find(marker), std::string::npos) << variant;
  }
}

TEST(ContextLogTest, ReportsAnEraseThatCannotReachTheDisk) {
  test::TempDir dir;
  std::string path = dir.file("context.db");
  ContextLog log(path);
  log.append({eventContextLog(Kind::window, "com.example.app", 1)});
  auto reader = sqlite::Connection::openStore(path);
  reader->exec("BEGIN");
  // A plain BEGIN takes no snapshot yet; stepping this SELECT is what starts the read that holds
  // back the erase.
  sqlite::Statement read(*reader, "SELECT COUNT(*) FROM events");
  ASSERT_TRUE(read.step());
  EXPECT_FALSE(log.deleteEventsMentioning("com.example.app"));
  EXPECT_FALSE(log.deleteAll());
  // An unfinished SELECT would keep its snapshot even after COMMIT, so it is reset first. With the
  // reader gone, the same deleteAll succeeds.
  read.reset();
  reader->exec("COMMIT");
  EXPECT_TRUE(log.deleteAll());
}

TEST(ContextLogTest, StoresFactsAsAWhole) {
  test::TempDir dir;
  std::string path = dir.file("context.db");
  ContextLog log(path);
  auto b = LearnedFact::make("place:b", FactKind::place, "B", "r", 1, 0.5, 1, 2, {});
  auto a = LearnedFact::make("mode:a", FactKind::mode, "A", "r", 2, 0.7, 1, 2, {{"k", "v"}});
  log.saveFacts({b, a});
  // The saved order b, a is not kept: the facts come back as a, b, which is the order of their
  // ids.
  EXPECT_EQ(log.facts(), (std::vector<LearnedFact>{a, b}));
  auto broken = a;
  broken.id = "z";
  // JSON has no form for NaN, so this fact cannot be encoded. It stands after a valid one to show
  // that a failing save leaves the earlier set untouched.
  broken.confidence = std::nan("");
  EXPECT_ANY_THROW(log.saveFacts({b, broken}));
  EXPECT_EQ(log.facts(), (std::vector<LearnedFact>{a, b}));
  {
    auto shell = sqlite::Connection::openStore(path);
    // This row lacks most of a fact's fields; facts must skip it and still return the readable
    // ones.
    shell->exec("INSERT INTO facts(id, json) VALUES('c', '{\"id\":\"c\"}')");
  }
  EXPECT_EQ(log.facts(), (std::vector<LearnedFact>{a, b}));
  log.saveFacts({});
  EXPECT_TRUE(log.facts().empty());
}

TEST(ContextLogTest, KeepsNamedSettings) {
  test::TempDir dir;
  std::string path = dir.file("context.db");
  ContextLog log(path);
  // The result is optional, and this checks that it is absent. After setFlag with false, the later
  // comparison demands a value that is present and false.
  EXPECT_FALSE(log.flag("paused"));
  EXPECT_FALSE(log.value("paused"));
  EXPECT_TRUE(log.setFlag("paused", true));
  EXPECT_EQ(log.flag("paused"), true);
  EXPECT_EQ(log.value("paused"), "true");
  EXPECT_TRUE(log.setFlag("paused", false));
  EXPECT_EQ(log.flag("paused"), false);
  EXPECT_TRUE(log.set("policy", std::string_view("{\"x\":1}")));
  EXPECT_EQ(log.value("policy"), "{\"x\":1}");
  // An empty value is accepted for writing but reads back as absent.
  EXPECT_TRUE(log.set("empty", std::string_view("")));
  EXPECT_FALSE(log.value("empty"));
  // The text is no complete JSON value, so flag reports it as absent and does not guess true.
  EXPECT_TRUE(log.set("junk", std::string_view("tru")));
  EXPECT_FALSE(log.flag("junk"));
  auto shell = sqlite::Connection::openStore(path);
  // The policy text {"x":1} is 7 bytes long, and typeof tells that it was bound as a blob and not
  // as text.
  sqlite::Statement bytes(*shell, "SELECT length(json), typeof(json) FROM kv WHERE key='policy'");
  ASSERT_TRUE(bytes.step());
  EXPECT_EQ(bytes.columnInt64(0), 7);
  EXPECT_EQ(bytes.columnText(1), "blob");
  // SQLite refuses to drop a table while a statement on the same connection is still reading.
  bytes.reset();
  shell->exec("DROP TABLE kv");
  EXPECT_FALSE(log.set("paused", std::string_view("true")));  // a failed write is reported
  EXPECT_FALSE(log.value("paused"));
}

}  // namespace
}  // namespace kelvo
