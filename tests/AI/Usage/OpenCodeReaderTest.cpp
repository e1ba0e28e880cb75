/*
 * Checks how one assistant message is read from JSON, then how messages are gathered from a SQLite
 * database and from a folder of JSON files. The tests build real stores in a temporary folder:
 * reply() makes the JSON, and quotedText() and exec() put it into tables. Reading takes a lower
 * time bound and a fixed clock, returns the messages, and reports through a SourceHealth that the
 * caller passes in. Ids missing in the JSON come from the row, or from the file and folder names.
 */
#include "AI/Usage/OpenCodeReader.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>

#include "support/TempDir.h"

namespace kelvo {
namespace {

using test::TempDir;
const Date nowOpenCodeReader = 1'800'000'000;

// Takes seconds and writes milliseconds. An empty id makes the reader fall back on the id column,
// and extra is raw JSON that must begin with its own comma because it is spliced in behind the
// tokens object.
std::string reply(const std::string& id, Date created, const std::string& extra = "") {
  return R"({"id":")" + id + R"(","sessionID":"ses","role":"assistant","modelID":"m",)" +
         R"("time":{"created":)" + std::to_string(static_cast<long long>(created * 1000)) + "}," +
         R"("tokens":{"input":1,"output":2,"reasoning":3,"cache":{"write":4,"read":5}})" + extra +
         "}";
}

void exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  // ASSERT_EQ needs a function returning void, and a failure leaves just this helper, so the
  // calling test runs on.
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
}

// The caller owns the handle and has to close it.
sqlite3* create(const std::string& path) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  return db;
}

// Makes an SQL string literal by doubling single quotes, so it's becomes 'it''s'.
std::string quotedText(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

TEST(OpenCodeReader, ReadsAMessage) {
  auto json = JSONValue::parse(reply("m1", 1'700'000'000, R"(,"cost":"0.5","path":{"root":"/r"})"));
  // The last two arguments are fallbacks; the JSON's own id and sessionID win here.
  auto message = OpenCodeReader::message(*json, "fid", "fses");
  ASSERT_TRUE(message);
  EXPECT_EQ(message->id, "m1");
  EXPECT_EQ(message->sessionID, "ses");
  EXPECT_EQ(message->cwd, "/r");
  EXPECT_EQ(message->created, 1'700'000'000);
  ASSERT_TRUE(message->usage);
  EXPECT_EQ(message->usage->output, 5);  // reasoning counts as output
  EXPECT_EQ(message->usage->cacheWrite5m, 4);
  EXPECT_EQ(message->usage->cacheRead, 5);
  EXPECT_EQ(message->usage->recordedCost, 0.5);
  EXPECT_EQ(message->usage->source, UsageSource::openCode);

  struct Case {
    std::string json;
    bool message;
    bool usage;
    std::string model;
  };
  // A role that is not text does not rule a message out, but "user" does. Tokens that are all
  // zero, or too large for an integer such as 1e20, leave a message without usage. A missing model
  // reads as "unknown".
  const Case cases[] = {
      {R"({"role":"user","time":{"created":5}})", false, false, ""},
      {R"({"role":7,"created":5,"tokens":{"input":0}})", true, false, "unknown"},
      {R"({"createdAt":"2025-01-01T00:00:00Z","model":"x","tokens":{"prompt":"3"}})", true, true,
       "x"},
      {R"({"time":{"start":0}})", false, false, ""},
      {R"({"time":{"created":5},"tokens":{"input":1e20}})", true, false, "unknown"},
      {R"([1])", false, false, ""},
  };
  for (const auto& c : cases) {
    auto value = JSONValue::parse(c.json);
    ASSERT_TRUE(value) << c.json;
    auto found = OpenCodeReader::message(*value, "fid", "fses");
    ASSERT_EQ(found.has_value(), c.message) << c.json;
    if (!found) continue;
    EXPECT_EQ(found->usage.has_value(), c.usage) << c.json;
    EXPECT_EQ(found->model, c.model) << c.json;
    EXPECT_EQ(found->id, "fid");
    EXPECT_EQ(found->sessionID, "fses");
    if (found->usage) {
      // A cost that was not recorded stays absent and does not become zero.
      EXPECT_EQ(found->usage->recordedCost, std::nullopt);
    }
  }
}

TEST(OpenCodeReader, ReadsMessageTablesNewestFirstWithoutTouchingTheFolder) {
  TempDir dir;
  const std::string path = dir.file("opencode.db");
  sqlite3* db = create(path);
  // Message and odd"message are to be read despite their letter case, the quote mark and the
  // differing column names. message_fts holds a valid reply that must not show up, so having
  // "message" in the name is not enough.
  exec(db, R"(CREATE TABLE "Message" (id TEXT, session_id TEXT, data TEXT);
              CREATE TABLE message_fts (data TEXT);
              CREATE TABLE part (id TEXT, data TEXT);
              CREATE TABLE "odd""message" (ID TEXT, Info TEXT);
              CREATE TABLE message_body (id TEXT, body TEXT);)");
  const Date since = nowOpenCodeReader - 1000;
  exec(db, "INSERT INTO Message VALUES ('old', 's', " +
               quotedText(reply("", nowOpenCodeReader - 2000)) + ")");
  exec(db, "INSERT INTO Message VALUES ('newer', 's', " +
               quotedText(reply("", nowOpenCodeReader - 500)) + ")");
  // This date lies far before the window, but a user row gives no message and so does not end the
  // table: "newer", inserted earlier, must still come back.
  exec(db, R"(INSERT INTO Message VALUES ('u', 's', '{"role":"user","time":{"created":1}}'))");
  exec(db, "INSERT INTO Message VALUES ('b', 's', 'plain text')");
  exec(db, "INSERT INTO Message VALUES ('n', 's', NULL)");
  exec(db, "INSERT INTO Message VALUES ('newest', 's', " +
               quotedText(reply("own", nowOpenCodeReader - 100)) + ")");
  exec(db, "INSERT INTO message_fts VALUES (" + quotedText(reply("fts", nowOpenCodeReader)) + ")");
  exec(db, "INSERT INTO \"odd\"\"message\" VALUES ('q', " +
               quotedText(reply("", nowOpenCodeReader - 10)) + ")");
  sqlite3_close(db);
  // Making or deleting a file changes the folder's write time, so comparing it later also catches
  // a file that was created and removed again. The writer is closed first so that its own files
  // cannot disturb the comparison.
  auto before = std::filesystem::last_write_time(dir.path());

  SourceHealth health(AgentVendor::openCode);
  auto messages = OpenCodeReader::readDatabase(path, since, health, nowOpenCodeReader);
  std::vector<std::string> ids;
  // The result runs table by table: q is the latest of all, yet comes after the rows of Message.
  for (const auto& m : messages) ids.push_back(m.id + "@" + m.sessionID);
  // The old row ends its table; ids missing in the data come from the id column.
  EXPECT_EQ(ids, (std::vector<std::string>{"own@ses", "newer@ses", "q@ses"}));
  // All six rows of Message count as seen, including the plain text, the NULL and the one that
  // ends the table. Understood is higher than the number of messages returned.
  EXPECT_EQ(health.seen, 6 + 1);
  EXPECT_EQ(health.understood, 3 + 1);
  EXPECT_EQ(health.lastRead, nowOpenCodeReader);
  EXPECT_EQ(health.newestData, nowOpenCodeReader - 10);
  // Nothing was made beside another tool's database.
  EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
  EXPECT_FALSE(std::filesystem::exists(path + "-shm"));
  EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
  EXPECT_EQ(std::filesystem::last_write_time(dir.path()), before);

  SourceHealth missing(AgentVendor::openCode);
  EXPECT_TRUE(
      OpenCodeReader::readDatabase(dir.file("none.db"), since, missing, nowOpenCodeReader).empty());
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // read.
  std::ofstream(dir.file("bad.db")) << "not a database at all, just text that is long enough";
  EXPECT_TRUE(
      OpenCodeReader::readDatabase(dir.file("bad.db"), since, missing, nowOpenCodeReader).empty());
  EXPECT_EQ(missing.seen, 0);
  // Identifiers double their double quotes, which the odd"message table above depends on.
  EXPECT_EQ(OpenCodeReader::quoted("a\"b"), "\"a\"\"b\"");
}

TEST(OpenCodeReader, ReadsADatabaseWhileItsWriterKeepsItOpen) {
  TempDir dir;
  const std::string path = dir.file("opencode.db");
  sqlite3* writer = create(path);
  // In WAL mode a committed row can sit in the -wal file alone, so a reader that looked at the
  // main file only would miss it. This table also has no session column.
  exec(writer, "PRAGMA journal_mode=WAL; CREATE TABLE message (id TEXT, data TEXT);");
  exec(writer,
       "INSERT INTO message VALUES ('a', " + quotedText(reply("", nowOpenCodeReader - 5)) + ")");
  ASSERT_TRUE(std::filesystem::exists(path + "-wal"));
  SourceHealth health(AgentVendor::openCode);
  auto messages =
      OpenCodeReader::readDatabase(path, nowOpenCodeReader - 100, health, nowOpenCodeReader);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].id, "a");
  // Closing the last connection normally folds the -wal file into the database and removes it, so
  // the writer has to stay open until the read is done.
  sqlite3_close(writer);
}

TEST(OpenCodeReader, ReadsTheStorageFolderByFileDate) {
  TempDir dir;
  const std::string folder = dir.file("storage/message/ses_1");
  std::filesystem::create_directories(folder);
  // No ids inside, so they come from msg_2 and ses_1. The created time is far older than the
  // window, yet the message is returned because the file's date decides.
  std::ofstream(folder + "/msg_2.json")
      << R"({"role":"assistant","time":{"created":1700000000},"tokens":{"output":1}})";
  std::ofstream(folder + "/old.json") << reply("old", nowOpenCodeReader);
  std::ofstream(folder + "/broken.json") << "{";
  // One byte over the limit.
  std::ofstream(folder + "/big.json") << std::string(OpenCodeReader::maxMessageBytes + 1, ' ');
  std::ofstream(folder + "/note.txt") << reply("txt", nowOpenCodeReader);
  // The dates are set after all writing, since a write would reset them. old.json gets a date
  // outside the window although its content is current.
  for (const char* name : {"/msg_2.json", "/broken.json", "/big.json", "/note.txt", "/old.json"}) {
    const auto at = static_cast<time_t>(std::string(name) == "/old.json" ? nowOpenCodeReader - 5000
                                                                         : nowOpenCodeReader - 10);
    struct utimbuf times {
      at, at
    };
    ASSERT_EQ(utime((folder + name).c_str(), &times), 0);
  }

  SourceHealth health(AgentVendor::openCode);
  auto messages =
      OpenCodeReader::readStorage(dir.path(), nowOpenCodeReader - 1000, health, nowOpenCodeReader);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].id, "msg_2");
  EXPECT_EQ(messages[0].sessionID, "ses_1");
  // Seen are msg_2, broken and big; the old file and the .txt file are not counted.
  EXPECT_EQ(health.seen, 3);
  EXPECT_EQ(health.understood, 1);
  EXPECT_EQ(health.lastRead, nowOpenCodeReader);

  SourceHealth none(AgentVendor::openCode);
  EXPECT_TRUE(OpenCodeReader::readStorage(dir.file("nothing"), 0, none, nowOpenCodeReader).empty());
  // A folder that does not exist leaves lastRead unset, which keeps it apart from a folder that
  // was read and found empty.
  EXPECT_EQ(none.lastRead, std::nullopt);
}

}  // namespace
}  // namespace kelvo
