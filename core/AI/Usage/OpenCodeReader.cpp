/*
 * Reads OpenCode's assistant replies from either of its two stores. Both readers pass each JSON
 * text through `decode` and then `message`, which alone settles what counts as a reply; the row's
 * columns or the file's path supply the ids that the JSON may lack. Along the way the caller's
 * `health` gathers what was seen, what was understood and the newest date. A row, file or table
 * that cannot be read is passed over, so the rest still yields its messages.
 */
#include "AI/Usage/OpenCodeReader.h"

#include <algorithm>
#include <chrono>

#include "AI/Usage/StatusFiles.h"
#include "Platform/Directory.h"
#include "Platform/Files.h"
#include "Platform/Sqlite/Sqlite.h"
#include "Platform/Utf8.h"

namespace kelvo {

namespace OpenCodeReader {

namespace {

// Changes ASCII letters only; the bytes of a multi-byte UTF-8 character are all above 0x7F and
// stay as they are.
std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Collects one column of the result and leaves out its NULLs. Stepping ends at whatever is not a
// row, so a failure midway gives the texts read until then, and a statement that cannot be
// prepared gives an empty list.
std::vector<std::string> strings(sqlite::Connection& db, const std::string& sql, int column = 0) {
  std::vector<std::string> out;
  auto statement = sqlite::Statement::tryPrepare(db, sql);
  if (!statement) return out;
  while (statement->tryStep() == sqlite::Statement::Step::row) {
    if (auto text = statement->columnOptionalText(column)) out.push_back(std::move(*text));
  }
  return out;
}

std::vector<std::string> columns(sqlite::Connection& db, const std::string& table) {
  return strings(db, "PRAGMA table_info(" + quoted(table) + ")", 1);
}

void raise(std::optional<Date>& field, Date date) {
  if (!field || date > *field) field = date;
}

// Text that is already valid UTF-8 is parsed in place; only a damaged one pays for a repaired
// copy.
std::optional<JSONValue> decode(std::string_view text) {
  if (utf8::isValid(text)) return JSONValue::parse(text);
  return JSONValue::parse(utf8::repaired(text));
}

// Name of the folder that directly holds the file: "/d/message/s1/m1.json" gives "s1", and
// "s1/m1.json" does too. A path without a folder name, such as "m1.json" or "/m1.json", gives an
// empty text.
std::string parentName(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return {};
  auto before = path.rfind('/', slash - 1);
  std::size_t from = before == std::string::npos ? 0 : before + 1;
  return path.substr(from, slash - from);
}

}  // namespace

// Table and column names come from the other tool's schema and cannot be bound as parameters, so
// this is what keeps a name with odd characters one identifier: a"b becomes "a""b".
std::string quoted(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// Turns one JSON object into a message. Only a creation time is required: a missing role passes,
// while a role text other than "assistant" is refused. The fallbacks are used when the JSON has no
// non-empty id of its own.
std::optional<OpenCodeMessage> message(const JSONValue& json, const std::string& fallbackID,
                                       const std::string& fallbackSession) {
  if (!json.isObject()) return std::nullopt;
  const JSONValue* role = json["role"];
  if (role != nullptr && role->stringValue() && *role->stringValue() != "assistant") {
    return std::nullopt;
  }
  const JSONValue* time = json["time"];
  // The times nested under "time" come first, and the top-level keys are tried only when those
  // give nothing.
  auto created = loose::date(time, {"created", "start"});
  if (!created) created = loose::date(&json, {"created", "createdAt"});
  if (!created) return std::nullopt;

  OpenCodeMessage message;
  message.created = *created;
  message.model = loose::string(&json, {"modelID", "model_id", "model"}).value_or("unknown");
  if (const JSONValue* tokens = json["tokens"]) {
    // Reasoning tokens are counted as output: input 100, output 20 and reasoning 5 give an entry
    // with input 100 and output 25.
    std::int64_t input = loose::int64(tokens, {"input", "prompt"}).value_or(0);
    std::int64_t output = loose::int64(tokens, {"output", "completion"}).value_or(0);
    std::int64_t reasoning = loose::int64(tokens, {"reasoning"}).value_or(0);
    const JSONValue* cache = (*tokens)["cache"];
    std::int64_t write = loose::int64(cache, {"write"}).value_or(0);
    std::int64_t read = loose::int64(cache, {"read"}).value_or(0);
    // Every count is at most 2^53 in magnitude, so these sums cannot overflow.
    output += reasoning;
    // Without a positive total `usage` stays empty, but the message is still returned with its
    // model and times.
    if (input + output + write + read > 0) {
      UsageEntry entry;
      entry.date = *created;
      entry.source = UsageSource::openCode;
      entry.model = message.model;
      entry.input = input;
      entry.output = output;
      entry.cacheWrite5m = write;
      entry.cacheRead = read;
      entry.recordedCost = loose::number(&json, {"cost"});
      message.usage = std::move(entry);
    }
  }
  message.id = loose::string(&json, {"id"}).value_or(fallbackID);
  message.sessionID = loose::string(&json, {"sessionID", "session_id"}).value_or(fallbackSession);
  message.cwd = loose::string(json["path"], {"cwd", "root"});
  if (!message.cwd) message.cwd = loose::string(&json, {"cwd"});
  message.completed = loose::date(time, {"completed", "end"});
  return message;
}

std::vector<OpenCodeMessage> readDatabase(const std::string& path, Date since, SourceHealth& health,
                                          Date now) {
  std::vector<OpenCodeMessage> kept;
  auto info = files::stat(path);
  // Anything but a regular file, a folder for instance, is turned away before SQLite opens it.
  if (!info || info->type != files::FileType::regular) return kept;
  // Without a running writer there is no -wal or -shm file; opening the file immutable
  // then keeps SQLite from making them in the other tool's folder.
  bool writerActive = files::exists(path + "-wal") || files::exists(path + "-shm");
  auto db = sqlite::Connection::openReadOnly(
      path, sqlite::Origin::outside,
      writerActive ? sqlite::Sharing::shared : sqlite::Sharing::immutable);
  if (!db) return kept;
  db->allowOnlyFunctions({});
  // One deadline covers the whole connection, so all tables share it rather than getting the full
  // time each.
  db->setDeadline(std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(static_cast<int>(databaseSeconds * 1000)));
  health.lastRead = now;

  for (const std::string& table :
       strings(*db, "SELECT name FROM sqlite_master WHERE type='table'")) {
    std::string lower = asciiLower(table);
    // Matches any table with "message" in its name, whatever the case, except those that also
    // contain "fts": "Message" is read and "message_fts" is not.
    if (lower.find("message") == std::string::npos || lower.find("fts") != std::string::npos) {
      continue;
    }
    std::optional<std::string> dataColumn;
    std::optional<std::string> idColumn;
    std::optional<std::string> sessionColumn;
    for (const std::string& column : columns(*db, table)) {
      std::string name = asciiLower(column);
      // The first suitable column in table order wins, not the first name in this list. Comparison
      // uses the lower-cased name, while the schema's own spelling is kept for the query.
      if (!dataColumn &&
          (name == "data" || name == "json" || name == "info" || name == "message")) {
        dataColumn = column;
      }
      if (!idColumn && name == "id") idColumn = column;
      if (!sessionColumn && (name == "session_id" || name == "sessionid" || name == "session")) {
        sessionColumn = column;
      }
    }
    if (!dataColumn) continue;
    // An absent id or session column is replaced by an empty text literal, so the result always
    // has three columns and the indexes 0, 1 and 2 below hold. Descending rowid puts the last
    // inserted rows first, which the early `break` relies on.
    std::string sql = "SELECT " + quoted(*dataColumn) + ", " +
                      (idColumn ? quoted(*idColumn) : std::string("''")) + ", " +
                      (sessionColumn ? quoted(*sessionColumn) : std::string("''")) + " FROM " +
                      quoted(table) + " ORDER BY rowid DESC LIMIT " + std::to_string(rowsPerTable);
    auto statement = sqlite::Statement::tryPrepare(*db, sql);
    if (!statement) continue;
    while (statement->tryStep() == sqlite::Statement::Step::row) {
      ++health.seen;
      if (statement->isNull(0)) continue;
      std::string text = statement->columnText(0);
      if (text.size() > maxMessageBytes) continue;
      // A cheap search that spares parsing rows naming neither key. Such rows remain counted as
      // seen but not as understood.
      if (text.find("\"tokens\"") == std::string::npos &&
          text.find("\"time\"") == std::string::npos) {
        continue;
      }
      auto json = decode(text);
      if (!json) continue;
      auto found = message(*json, statement->columnText(1), statement->columnText(2));
      if (!found) continue;
      ++health.understood;
      // Ends this table only; the outer loop goes on to the next. The row that is too old has
      // already counted as understood, but it neither raises `newestData` nor is kept. One created
      // exactly at `since` is kept.
      if (found->created < since) break;
      raise(health.newestData, found->created);
      kept.push_back(std::move(*found));
    }
  }
  return kept;
}

std::vector<OpenCodeMessage> readStorage(const std::string& dataDir, Date since,
                                         SourceHealth& health, Date now) {
  std::vector<OpenCodeMessage> kept;
  files::WalkOptions options;
  options.extension = "json";
  options.skipHidden = false;
  auto found = files::walk(files::join(files::join(dataDir, "storage"), "message"), options);
  if (!found) return kept;
  health.lastRead = now;
  for (const files::FoundFile& file : *found) {
    // The window is applied to the file's modification time, not to the message's creation time,
    // so an old message whose file was rewritten lately is returned. Files outside the window do
    // not count as seen.
    if (file.info.modified < since) continue;
    ++health.seen;
    auto bytes = files::readFile(file.path, maxMessageBytes);
    if (!bytes) continue;
    auto json = decode(*bytes);
    if (!json) continue;
    std::string name = file.path.substr(file.path.rfind('/') + 1);
    // The qualified name is needed, because the local `message` already hides the function inside
    // its own initializer. For ".../s1/m1.json" the fallbacks are id "m1" and session "s1".
    auto message =
        OpenCodeReader::message(*json, std::string(fileStem(name)), parentName(file.path));
    if (!message) continue;
    ++health.understood;
    raise(health.newestData, message->created);
    kept.push_back(std::move(*message));
  }
  return kept;
}

}  // namespace OpenCodeReader

}  // namespace kelvo
