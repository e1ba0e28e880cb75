/*
 * Keeps events, facts and keyed JSON settings in three tables of one SQLite database, reached
 * through a single connection opened by the constructor. Batch writes of events and facts run in a
 * savepoint and let errors escape, so a failure undoes the batch. Queries, single-row writes and
 * deletions catch StoreError and report it through their return value. Deletions made on request
 * end in a WAL checkpoint, and their result covers both steps. Flags are stored as ordinary
 * settings, so they pass through the same value and set path.
 */
#include "Context/ContextLog.h"

#include "Context/ContextRecords.h"
#include "Platform/Files.h"
#include "Platform/Memory.h"
#include "Platform/Sqlite/Sqlite.h"

namespace kelvo {
namespace {

// Runs at every open, so each statement must be harmless on an existing store. SQLite keeps
// synchronous and secure_delete per connection, so they have to be set again each time. IF NOT
// EXISTS leaves an old table as it is: a column added here would not reach existing files.
constexpr const char* kSchema =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA secure_delete=ON;\n"
    "CREATE TABLE IF NOT EXISTS events(\n"
    "    id INTEGER PRIMARY KEY,\n"
    "    t REAL NOT NULL,\n"
    "    kind TEXT NOT NULL,\n"
    "    subject TEXT NOT NULL,\n"
    "    detail TEXT, path TEXT, value REAL, ctx TEXT\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_events_t ON events(t);\n"
    "CREATE TABLE IF NOT EXISTS facts(id TEXT PRIMARY KEY, json BLOB NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY, json BLOB NOT NULL);";

// Upper bound for the end of a query. An `until` of infinity is bound as 1e12, and because the
// comparison is strict, an event at or after 1e12 is not returned.
constexpr double kLatestQueryTime = 1e12;

}  // namespace

ContextLog::ContextLog(const std::string& path) : path_(path) {
  // The file is owner-only before SQLite writes to it, so the -wal and -shm files are too.
  auto opened =
      sqlite::openStoreRecovering(path, {}, [](sqlite::Connection& db) { db.exec(kSchema); });
  db_ = std::move(opened.connection);
  movedAside_ = std::move(opened.movedAside);
  // Runs after the schema script, when WAL mode may already have created the side files.
  lockDownFiles();
}

// Defined here because the header only forward-declares sqlite::Connection, and unique_ptr needs
// the complete type to destroy it.
ContextLog::~ContextLog() = default;

// This is the connection's own mutex. It has to be recursive: an owner may hold it while calling
// in, flag() reaches value(), and column reads take it again.
std::unique_lock<std::recursive_mutex> ContextLog::lock() const {
  return db_->lock();
}

void ContextLog::lockDownFiles() {
  // An in-memory database has no files; without this return, a real file of that name in the
  // working directory would be changed.
  if (path_ == ":memory:") return;
  for (const std::string& file : {path_, path_ + "-wal", path_ + "-shm"}) {
    if (files::exists(file)) files::setMode(file, 0600);
  }
}

void ContextLog::append(const std::vector<ContextEvent>& events) {
  if (events.empty()) return;
  auto guard = lock();
  db_->writeSavepoint([&] {
    sqlite::Statement insert(*db_,
                             "INSERT INTO events(t, kind, subject, detail, path, value, ctx) "
                             "VALUES(?,?,?,?,?,?,?)");
    for (const auto& event : events) {
      // SQLite refuses new bindings on a statement that has been stepped until it is reset.
      insert.reset();
      insert.bindDouble(1, event.time)
          .bindText(2, toString(event.kind))
          .bindText(3, event.subject)
          .bindOptionalText(4, event.detail)
          .bindOptionalText(5, event.path)
          .bindOptionalText(7, event.context);
      if (event.value) {
        insert.bindDouble(6, *event.value);
      } else {
        // Bindings survive a reset, so the NULL must be explicit. Otherwise an event without a
        // value, following one with 0.5, would be stored with 0.5 too.
        insert.bindNull(6);
      }
      insert.step();
    }
  });
}

std::vector<ContextEvent> ContextLog::events(Date since, Date until,
                                             std::optional<ContextEvent::Kind> kind,
                                             const std::optional<std::string>& subject) {
  // Count and row query share this text and the binder below, so placeholders and indexes must be
  // added in the same order in both. With kind absent, subject becomes parameter 3 instead of 4.
  std::string where = " FROM events WHERE t >= ? AND t < ?";
  if (kind) where += " AND kind = ?";
  if (subject) where += " AND subject = ?";
  std::vector<ContextEvent> found;
  auto guard = lock();
  try {
    auto bind = [&](sqlite::Statement& query) {
      int index = 1;
      query.bindDouble(index++, since);
      query.bindDouble(index++, until > kLatestQueryTime ? kLatestQueryTime : until);
      if (kind) query.bindText(index++, toString(*kind));
      if (subject) query.bindText(index++, *subject);
    };
    // A month of events is tens of megabytes of fresh memory, and writing it costs more than
    // reading the rows: a count from the index sizes the list once, in large pages, so no
    // event is moved by a growing list and few page faults are taken.
    if (auto count = db_->tryPrepareCached("SELECT count(*)" + where)) {
      bind(**count);
      // The count is only a size hint: if it fails, the list simply grows as rows arrive. Rows of
      // unknown kind are counted as well, so it can exceed the result.
      if ((*count)->tryStep() == sqlite::Statement::Step::row && (*count)->columnInt64(0) > 0) {
        memory::reserveLarge(found, static_cast<std::size_t>((*count)->columnInt64(0)));
      }
    }
    auto query = db_->tryPrepareCached("SELECT t, kind, subject, detail, path, value, ctx" + where +
                                       " ORDER BY t, id");
    if (!query) return found;
    sqlite::Statement& rows = **query;
    bind(rows);
    while (rows.tryStep() == sqlite::Statement::Step::row) {
      // Every column read takes the connection's mutex; a NULL kind reads as "", no kind.
      auto rowKind = contextEventKindFromString(rows.columnText(1));
      if (!rowKind) continue;
      ContextEvent& event = found.emplace_back();
      event.time = rows.columnDouble(0);
      event.kind = *rowKind;
      event.subject = rows.columnText(2);
      event.detail = rows.columnOptionalText(3);
      event.path = rows.columnOptionalText(4);
      // SQLite reads a NULL as 0.0, so the test keeps "no value" apart from a stored zero.
      if (!rows.isNull(5)) event.value = rows.columnDouble(5);
      event.context = rows.columnOptionalText(6);
    }
  } catch (const StoreError&) {
  }
  return found;
}

// Counts rows of unknown kind too, so it can be higher than what events() returns. A result of 0
// means either an empty table or a failure.
std::int64_t ContextLog::eventCount() {
  auto guard = lock();
  try {
    auto query = sqlite::Statement::tryPrepare(*db_, "SELECT COUNT(*) FROM events");
    if (query && query->tryStep() == sqlite::Statement::Step::row) return query->columnInt64(0);
  } catch (const StoreError&) {
  }
  return 0;
}

std::int64_t ContextLog::prune(Date olderThan) {
  auto guard = lock();
  try {
    auto erase = sqlite::Statement::tryPrepare(*db_, "DELETE FROM events WHERE t < ?");
    if (!erase) return 0;
    erase->bindDouble(1, olderThan);
    if (erase->tryStep() != sqlite::Statement::Step::done) return 0;
    // Must be read before another write on this connection replaces the count; the lock is still
    // held here.
    return db_->changes();
  } catch (const StoreError&) {
    return 0;
  }
}

// Callers hold the lock and catch StoreError. Call it only once the deletion is committed, since
// SQLite cannot checkpoint inside an open write transaction.
bool ContextLog::checkpoint() {
  // secure_delete zeroes freed pages in the database, not the old frames in the WAL file.
  auto query = sqlite::Statement::tryPrepare(*db_, "PRAGMA wal_checkpoint(TRUNCATE)");
  if (!query || query->tryStep() != sqlite::Statement::Step::row) return false;
  // The first column is SQLite's busy flag: 0 means the checkpoint was not blocked, and TRUNCATE
  // has then cut the WAL to zero length.
  return query->columnInt64(0) == 0;
}

bool ContextLog::deleteEvents(std::string_view subject) {
  auto guard = lock();
  try {
    auto erase = sqlite::Statement::tryPrepare(*db_, "DELETE FROM events WHERE subject = ?");
    if (!erase) return false;
    erase->bindText(1, subject);
    // Matching no rows also ends in done, so erasing an absent subject still checkpoints and can
    // return true.
    if (erase->tryStep() != sqlite::Statement::Step::done) return false;
    return checkpoint();
  } catch (const StoreError&) {
    return false;
  }
}

bool ContextLog::deleteEventsMentioning(std::string_view app) {
  auto guard = lock();
  try {
    // ?1 is used several times but bound once. For app "com.a", "open:com.a:tab" matches through
    // instr and "open:com.a" through its last six characters, ":com.a"; "open:com.ab" matches
    // neither.
    auto erase = sqlite::Statement::tryPrepare(
        *db_,
        "DELETE FROM events WHERE subject = ?1 OR instr(subject, ':' || ?1 || ':') > 0 "
        "OR substr(subject, -length(?1) - 1) = ':' || ?1");
    if (!erase) return false;
    erase->bindText(1, app);
    if (erase->tryStep() != sqlite::Statement::Step::done) return false;
    return checkpoint();
  } catch (const StoreError&) {
    return false;
  }
}

bool ContextLog::deleteAll() {
  auto guard = lock();
  try {
    // Settings go as well, so flag() returns nothing afterwards, not false.
    db_->exec("DELETE FROM events; DELETE FROM facts; DELETE FROM kv;");
    return checkpoint();
  } catch (const StoreError&) {
    return false;
  }
}

// An unreadable row is left out of the list, so passing the result back to saveFacts() removes
// that row for good.
std::vector<LearnedFact> ContextLog::facts() {
  std::vector<LearnedFact> found;
  auto guard = lock();
  try {
    auto query = sqlite::Statement::tryPrepare(*db_, "SELECT json FROM facts ORDER BY id");
    if (!query) return found;
    while (query->tryStep() == sqlite::Statement::Step::row) {
      if (query->isNull(0)) continue;
      auto fact = learnedFactFromJSON(query->columnBlob(0));
      if (fact) found.push_back(std::move(*fact.value));
    }
  } catch (const StoreError&) {
  }
  return found;
}

void ContextLog::saveFacts(const std::vector<LearnedFact>& facts) {
  auto guard = lock();
  db_->writeSavepoint([&] {
    // The delete shares the savepoint with the inserts, so an encoding error or a duplicate id,
    // which the primary key rejects, brings the old rows back. An empty list clears the table.
    db_->exec("DELETE FROM facts");
    sqlite::Statement insert(*db_, "INSERT INTO facts(id, json) VALUES(?,?)");
    for (const auto& fact : facts) {
      std::string json = toJSON(fact);
      insert.reset();
      insert.bindText(1, fact.id).bindBlob(2, json);
      insert.step();
    }
  });
}

std::optional<std::string> ContextLog::value(std::string_view key) {
  auto guard = lock();
  try {
    auto query = sqlite::Statement::tryPrepare(*db_, "SELECT json FROM kv WHERE key=?");
    if (!query) return std::nullopt;
    query->bindText(1, key);
    if (query->tryStep() != sqlite::Statement::Step::row || query->isNull(0)) return std::nullopt;
    std::string json = query->columnBlob(0);
    // An empty text counts as missing, so storing "" with set() succeeds but reads back as
    // nothing.
    if (json.empty()) return std::nullopt;
    return json;
  } catch (const StoreError&) {
    return std::nullopt;
  }
}

bool ContextLog::set(std::string_view key, std::string_view json) {
  auto guard = lock();
  try {
    auto write =
        sqlite::Statement::tryPrepare(*db_, "INSERT OR REPLACE INTO kv(key, json) VALUES(?,?)");
    if (!write) return false;
    write->bindText(1, key).bindBlob(2, json);
    return write->tryStep() == sqlite::Statement::Step::done;
  } catch (const StoreError&) {
    return false;
  }
}

// Nothing means missing, failed to read, or not a JSON boolean; callers must choose their own
// default.
std::optional<bool> ContextLog::flag(std::string_view key) {
  auto json = value(key);
  if (!json) return std::nullopt;
  auto decoded = recordjson::decode<bool>(*json, {}, recordjson::readBool);
  return decoded.value;
}

bool ContextLog::setFlag(std::string_view key, bool flag) {
  return set(key, std::string_view(flag ? "true" : "false"));
}

}  // namespace kelvo
