#include "Memory/MemoryStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>

#include "AI/ShownText.h"
#include "Memory/MemoryChunker.h"
#include "Memory/MemoryText.h"
#include "Platform/Clock.h"
#include "Platform/Files.h"
#include "Platform/Memory.h"
#include "Platform/Sqlite/FtsTerms.h"
#include "Platform/Sqlite/SqliteKeyValue.h"
#include "Platform/Sqlite/SqliteSchema.h"
#include "Platform/Text.h"
#include "Redactor.h"

namespace kelvo {
namespace {

constexpr const char* kItemColumns =
    "id, key, kind, source_id, title, body, app, project_id, created_at, path, thumb_path";
constexpr std::size_t kItemBatch = 400;
// The most rows a vector matrix reserves room for before its first row; more grow it.
constexpr int kMatrixRowsReserved = 1 << 16;
// The store's key-value table: the shown index's version, the owed merge's mark, the upkeep's
// record.
constexpr const char* kStateTable = "state";

// The functions our statements call (MATCH is the function "match"). A view or trigger of a
// damaged or planted file calling anything else fails to prepare and reads as no rows.
const std::vector<std::string>& allowedFunctions() {
  static const std::vector<std::string> names = {"match", "bm25", "count"};
  return names;
}

// The desktop program's texts leave through the memory tool: always valid UTF-8.
std::string validText(std::string raw) {
  return text::isValidUTF8(raw) ? raw : text::repairUTF8(raw);
}

std::optional<std::string> optionalText(const sqlite::Statement& st, int column) {
  if (st.isNull(column)) return std::nullopt;
  return validText(st.columnText(column));
}

// One row of `kItemColumns` read from column `first` on; the row id comes first.
std::pair<std::int64_t, MemoryItem> readItem(const sqlite::Statement& st) {
  MemoryItem item;
  const std::int64_t id = st.columnInt64(0);
  item.key = validText(st.columnText(1));
  item.kind = memoryKindFromString(st.columnText(2)).value_or(MemoryKind::clip);
  item.sourceID = st.columnInt64(3);
  item.title = validText(st.columnText(4));
  item.body = validText(st.columnText(5));
  item.app = optionalText(st, 6);
  item.project = optionalText(st, 7);
  item.createdAt = st.columnDouble(8);
  item.path = optionalText(st, 9);
  item.thumbPath = optionalText(st, 10);
  return {id, std::move(item)};
}

// An item's title, body and app as the read tools show them (redacted).
struct ShownForm {
  shown::Text title, body;
  std::optional<shown::Text> app;
};

ShownForm shownForm(const MemoryItem& item) {
  ShownForm out{shown::of(item.title, true), shown::of(item.body, true), std::nullopt};
  if (item.app) out.app = shown::of(*item.app, true);
  return out;
}

MemoryItem shownItemOf(const MemoryItem& item, const ShownForm& form) {
  MemoryItem out = item;
  out.title = form.title.text;
  out.body = form.body.text;
  if (form.app) out.app = form.app->text;
  return out;
}

// The item's title, body and app as the read tools show them: in the shown index, and in the
// item's shown columns, which hold a text only where it differs from the stored one, so that a
// search reads what it ranks without running the redactor. The item as shown, whose passages
// are the ones embedded.
MemoryItem writeShownText(sqlite::Connection& db, std::int64_t id, const MemoryItem& item) {
  const ShownForm form = shownForm(item);
  const shown::Text& title = form.title;
  const shown::Text& body = form.body;
  const std::optional<shown::Text>& app = form.app;
  auto differing = [](const shown::Text& shown, std::string_view stored) {
    return shown.text == stored ? std::nullopt : std::optional<std::string>(shown.text);
  };
  sqlite::Statement columns(db,
                            "UPDATE items SET shown_title=?, shown_body=?, shown_app=? WHERE id=?");
  columns.bindOptionalText(1, differing(title, item.title));
  columns.bindOptionalText(2, differing(body, item.body));
  columns.bindOptionalText(3, app ? differing(*app, *item.app) : std::nullopt);
  columns.bindInt64(4, id);
  columns.step();
  sqlite::Statement del(db, "DELETE FROM items_shown_fts WHERE rowid=?");
  del.bindInt64(1, id);
  del.step();
  sqlite::Statement ins(db, "INSERT INTO items_shown_fts(rowid, title, body, app) VALUES(?,?,?,?)");
  ins.bindInt64(1, id);
  ins.bindText(2, shown::indexed(title));
  ins.bindText(3, shown::indexed(body));
  ins.bindOptionalText(4, app ? std::optional<std::string>(shown::indexed(*app)) : std::nullopt);
  ins.step();
  return shownItemOf(item, form);
}

// After the shown form of item `id` was made again (under new redaction rules, or for a file
// whose vectors were made of the stored text): a vector stays where the passage it was made
// from is one the item is cut into today, as shown, for the same model gives that passage the
// same vector; every other passage goes, with its text, which may show what is hidden today.
// An item that lost a passage, or lacks one, waits to be embedded again, which makes only the
// missing vectors (see `MemoryStore::madeVectors`); meanwhile its kept vectors are compared.
// True when the item lost passages or waits for them.
bool keepVectorsOfShownPassages(sqlite::Connection& db, std::int64_t id,
                                const std::vector<std::string>& passages) {
  std::vector<std::pair<std::int64_t, std::string>> stored;
  {
    sqlite::Statement st(db, "SELECT ord, text FROM chunks WHERE item_id=? ORDER BY ord");
    st.bindInt64(1, id);
    while (st.step()) stored.emplace_back(st.columnInt64(0), st.columnText(1));
  }
  const bool same =
      std::equal(stored.begin(), stored.end(), passages.begin(), passages.end(),
                 [](const auto& row, const std::string& passage) { return row.second == passage; });
  if (same) return false;
  const std::set<std::string_view> today(passages.begin(), passages.end());
  sqlite::Statement drop(db, "DELETE FROM chunks WHERE item_id=? AND ord=?");
  for (const auto& [ord, text] : stored) {
    if (today.contains(text)) continue;
    drop.reset();
    drop.bindInt64(1, id);
    drop.bindInt64(2, ord);
    drop.step();
  }
  sqlite::Statement pending(db, "UPDATE items SET needs_embed=1 WHERE id=?");
  pending.bindInt64(1, id);
  pending.step();
  return true;
}

// Makes item `id`'s shown form again, one step of a rebuild; without `keepVectors`, its
// vectors stay only where they are of its passages as shown today. True when it lost some.
bool remakeShownForm(sqlite::Connection& db, std::int64_t id, bool keepVectors) {
  std::optional<MemoryItem> item;
  {
    sqlite::Statement st(db, std::string("SELECT ") + kItemColumns + " FROM items WHERE id=?");
    st.bindInt64(1, id);
    if (st.tryStep() == sqlite::Statement::Step::row) item = readItem(st).second;
  }
  if (!item) return false;
  const MemoryItem shown = writeShownText(db, id, *item);
  if (keepVectors) return false;
  return keepVectorsOfShownPassages(db, id, MemoryChunker::passages(shown));
}

// The state key that marks a rebuild of the shown form made only to fill the shown columns of a
// file written before they existed, whose vectors are already of shown passages; its value is
// the rules version the vectors were made with.
constexpr const char* kColumnsOnlyKey = "shown_columns_only";

std::string decimal(std::int64_t n) {
  return std::to_string(n);
}

// The item's columns in the order both the insert and the update name them.
void bindItemFields(sqlite::Statement& st, const MemoryItem& item, const std::string& hash) {
  st.bindText(1, toString(item.kind));
  st.bindInt64(2, item.sourceID);
  st.bindText(3, item.title);
  st.bindText(4, item.body);
  st.bindOptionalText(5, item.app);
  st.bindOptionalText(6, item.project);
  st.bindDouble(7, item.createdAt);
  st.bindOptionalText(8, item.path);
  st.bindOptionalText(9, item.thumbPath);
  st.bindText(10, hash);
}

// The item's words in both full-text indexes; a replaced item's earlier words go first.
void writeItemText(sqlite::Connection& db, std::int64_t id, const MemoryItem& item,
                   bool replacing) {
  if (replacing) {
    sqlite::Statement del(db, "DELETE FROM items_fts WHERE rowid=?");
    del.bindInt64(1, id);
    del.step();
  }
  sqlite::Statement ins(db, "INSERT INTO items_fts(rowid, title, body, app) VALUES(?,?,?,?)");
  ins.bindInt64(1, id);
  ins.bindText(2, item.title);
  ins.bindText(3, item.body);
  ins.bindOptionalText(4, item.app);
  ins.step();
  writeShownText(db, id, item);
}

}  // namespace

const std::string& MemoryStore::schemaScript() {
  static const std::string script =
      "PRAGMA journal_mode=WAL;\n"
      "PRAGMA synchronous=NORMAL;\n"
      "PRAGMA foreign_keys=ON;\n"
      "PRAGMA secure_delete=ON;\n"
      "CREATE TABLE IF NOT EXISTS items(id INTEGER PRIMARY KEY, key TEXT NOT NULL UNIQUE, "
      "kind TEXT NOT NULL, source_id INTEGER NOT NULL DEFAULT 0, title TEXT NOT NULL DEFAULT '', "
      "body TEXT NOT NULL DEFAULT '', app TEXT, project_id TEXT, created_at REAL NOT NULL, "
      "path TEXT, thumb_path TEXT, hash TEXT NOT NULL DEFAULT '', model TEXT, "
      "needs_embed INTEGER NOT NULL DEFAULT 1, shown_title TEXT, shown_body TEXT, shown_app "
      "TEXT);\n"
      "CREATE INDEX IF NOT EXISTS idx_items_created ON items(created_at DESC);\n"
      "CREATE INDEX IF NOT EXISTS idx_items_embed ON items(needs_embed);\n"
      "CREATE INDEX IF NOT EXISTS idx_items_kind ON items(kind, source_id);\n"
      // The order a search loads vectors in, read from the index alone.
      "CREATE INDEX IF NOT EXISTS idx_items_model ON items(model, created_at DESC, id DESC);\n"
      "CREATE TABLE IF NOT EXISTS chunks(item_id INTEGER NOT NULL REFERENCES items(id) ON "
      "DELETE CASCADE, ord INTEGER NOT NULL, text TEXT NOT NULL, vec BLOB, "
      "PRIMARY KEY(item_id, ord));\n"
      "CREATE VIRTUAL TABLE IF NOT EXISTS items_fts USING fts5(title, body, app, "
      "tokenize = 'unicode61 remove_diacritics 2');\n"
      "CREATE TABLE IF NOT EXISTS state(key TEXT PRIMARY KEY, value TEXT NOT NULL);\n"
      "CREATE VIRTUAL TABLE IF NOT EXISTS items_shown_fts USING fts5(title, body, app, "
      "tokenize = 'unicode61 remove_diacritics 2');\n"
      "PRAGMA user_version = 1;\n";
  return script;
}

MemoryItem MemoryStore::shownItem(const MemoryItem& item) {
  return shownItemOf(item, shownForm(item));
}

MemoryStore::MemoryStore(std::string path, std::chrono::milliseconds queryTime)
    : path_(std::move(path)),
      readOnly_(true),
      queryTime_(queryTime),
      reader_(std::make_unique<sqlite::StoreReader>(path_, [this](sqlite::Connection& db) {
        db.allowOnlyFunctions(allowedFunctions());
        // Before the reader marks the commit it found: a commit after this read shows in the
        // next one, whatever the mark says.
        dataVersion_ = -1;
        if (auto st = sqlite::Statement::tryPrepare(db, "PRAGMA data_version");
            st && st->tryStep() == sqlite::Statement::Step::row) {
          dataVersion_ = st->columnInt64(0);
        }
      })) {}

namespace {

// The schema and what else each connection to the file needs, run on every file the read-write
// store opens: at its open and on a file put at its path since.
void prepareFile(sqlite::Connection& db) {
  db.exec(MemoryStore::schemaScript());
  // A file from before the shown columns gets them, and its shown form is made again by the
  // upkeep steps to fill them; its vectors, already of shown passages when its shown index is
  // current, stay.
  if (!db.hasColumn("items", "shown_body")) {
    db.writeSavepoint([&] {
      // Another process may have added them since the look above.
      if (db.hasColumn("items", "shown_body")) return;
      db.exec(
          "ALTER TABLE items ADD COLUMN shown_title TEXT;\n"
          "ALTER TABLE items ADD COLUMN shown_body TEXT;\n"
          "ALTER TABLE items ADD COLUMN shown_app TEXT;\n");
      if (shownindex::current(db, kStateTable)) {
        sqlite::keyvalue::set(db, kStateTable, kColumnsOnlyKey,
                              std::to_string(Redactor::rulesVersion));
        shownindex::markStale(db, kStateTable);
      }
    });
  }
  // A memory without items has nothing to make again: its shown index is current.
  shownindex::currentWhenEmpty(db, kStateTable, {"items"});
  // Not in the SQLite of Debian 12; where it exists, deleted words leave the index at once.
  try {
    db.exec("INSERT INTO items_fts(items_fts, rank) VALUES('secure-delete', 1)");
  } catch (const StoreError&) {
  }
}

}  // namespace

MemoryStore::MemoryStore(const std::string& path, sqlite::FtsMergeOptions merge,
                         shownindex::UpkeepOptions upkeep)
    : path_(path), readOnly_(false) {
  auto opened = sqlite::openStoreRecovering(
      path, sqlite::StoreOptions{.foreignKeys = true, .incrementalVacuum = true}, &prepareFile);
  db_ = std::move(opened.connection);
  movedAside_ = std::move(opened.movedAside);
  // A backup put in the file's place while the store is open is read, and written, as the
  // backup from the next statement on (see `vectorVersion` for what was loaded before).
  db_->followReplacement(&prepareFile);
  filesOpened_ = db_->filesOpened();
  merger_ = std::make_unique<sqlite::FtsMerger>(
      *db_, std::vector<std::string>{"items_fts", "items_shown_fts"}, std::move(merge),
      sqlite::MergeMark{kStateTable});
  // The shown index repeats the stored one's words, with what is hidden replaced.
  upkeep_ = std::make_unique<shownindex::Upkeep>(
      *db_,
      shownindex::Upkeep::Store{
          .table = kStateTable,
          .passes = {{.table = "items",
                      .write =
                          [this](std::int64_t id) {
                            if (remakeShownForm(*db_, id, keepVectors_)) vectorsDropped_ = true;
                          }}},
          .textTables = sqlite::ftsTables("items_fts", true),
          // Vectors made under other rules (or, in files of the first layout, of the stored
          // text) may carry what is hidden today: only those of passages as shown today stay,
          // unless the rebuild only fills the columns of a file whose vectors are of shown
          // passages already. Read from the file at every step: another process, or a store
          // before this one, may have begun the rebuild.
          .beginStep =
              [this] {
                keepVectors_ = sqlite::keyvalue::get(*db_, kStateTable, kColumnsOnlyKey) ==
                               std::to_string(Redactor::rulesVersion);
              },
          .finish = [this] { sqlite::keyvalue::remove(*db_, kStateTable, kColumnsOnlyKey); },
          .mergedTables = {"items_fts", "items_shown_fts"}},
      std::move(upkeep));
  bump();
}

shownindex::UpkeepStep MemoryStore::upkeepStep(std::optional<double> now) {
  std::lock_guard guard(lock_);
  writable();
  vectorsDropped_ = false;
  const shownindex::UpkeepStep out = upkeep_->step(now.value_or(systemNow()));
  // Vectors loaded before may be of passages gone now.
  if (vectorsDropped_) bump();
  // The shown words replaced stay in the index's segments until they are merged.
  if (out.state == shownindex::UpkeepStep::State::working && merger_) merger_->noteDeletes();
  return out;
}

shownindex::UpkeepStep MemoryStore::upkeepAll() {
  return shownindex::upkeepAll([this] { return upkeepStep(); });
}

void MemoryStore::ReadBudget::note(const sqlite::Diagnosis& found) {
  switch (found.trouble) {
    case sqlite::Trouble::none:
      break;
    case sqlite::Trouble::empty:
      empty = true;
      break;
    case sqlite::Trouble::busy:
      busy = true;
      break;
    case sqlite::Trouble::damaged:
      failed = true;
      break;
    case sqlite::Trouble::foreign:
      foreign = true;
      break;
    case sqlite::Trouble::unreadable:
      unreadable = true;
      if (cause.empty()) cause = found.cause;
      break;
  }
}

std::unique_ptr<MemoryStore> MemoryStore::openReadOnly(const std::string& path,
                                                       std::chrono::milliseconds queryTime) {
  std::unique_ptr<MemoryStore> store(new MemoryStore(path, queryTime));
  std::lock_guard guard(store->lock_);
  if (!store->reader(std::nullopt)) throw StoreError("cannot open " + path);
  return store;
}

MemoryStore::~MemoryStore() {
  upkeep_.reset();
  merger_.reset();  // runs a merge still due, on the connection, before it closes
  db_.reset();
}

sqlite::Diagnosis MemoryStore::diagnoseUnopened(const std::string& path) {
  return sqlite::StoreReader::unopened(path);
}

sqlite::Connection* MemoryStore::reader(std::optional<sqlite::Deadline> deadline,
                                        sqlite::Diagnosis* trouble) {
  if (!readOnly_) return db_.get();
  const sqlite::Deadline end = deadline.value_or(std::chrono::steady_clock::now() + queryTime_);
  // Inside one answer's read transaction the connection stays the one it began on.
  if (together_ > 0 && reader_->current() != nullptr) {
    reader_->current()->setDeadline(end);
    return reader_->current();
  }
  const std::uint64_t opened = reader_->opened();
  sqlite::Diagnosis found;
  sqlite::Connection* db = reader_->connect(end, found);
  if (db == nullptr && trouble != nullptr) *trouble = found;
  // What was loaded from the file before may be stale, unless the new connection found the
  // commit the last one began on (a connection may end with an answer while the desktop program
  // has the file open: reloading every vector each answer would cost more than the search).
  if (reader_->opened() != opened && (dataVersion_ == -1 || !reader_->sameCommitAsBefore())) {
    bump();
  }
  return db;
}

void MemoryStore::answered() {
  if (!readOnly_) return;
  // Held, the store is in another answer, whose own end looks the connection over.
  std::unique_lock guard(lock_, std::try_to_lock);
  if (guard.owns_lock() && together_ == 0) reader_->answered();
}

void MemoryStore::writable() const {
  if (readOnly_) throw StoreError(sqlite3_errstr(SQLITE_READONLY), SQLITE_READONLY);
  if (!db_) throw StoreError("cannot open " + path_);
}

void MemoryStore::bump() {
  ++version_;
}

// A statement that does not prepare gives no rows; a failed step ends them. An immutable
// connection that finds the file damaged (a writer changed it under the read) gets one more
// try, reopened.
template <class Bind, class Row>
void MemoryStore::read(std::string_view sql, Bind&& bind, Row&& row, ReadBudget* budget,
                       sqlite::Trouble* trouble) {
  std::unique_lock guard(lock_, std::defer_lock);
  // Another search may hold the store up to our deadline.
  if (!ReadBudget::lock(guard, budget)) return;
  std::optional<sqlite::Deadline> deadline;
  if (budget != nullptr) deadline = budget->deadline;
  // A lock held elsewhere or the deadline can stop a statement before its first row (even
  // its preparing, which reads the schema) or in the middle. Any other failure is named by
  // what it found of the file; a statement that cannot be prepared in a file of the store
  // is of a layout this reader does not know, never "nothing found".
  auto endedEarly = [&](sqlite::Connection& db, bool stepFailed) {
    if (budget == nullptr) return;
    if (db.lastFailureWasBusyOrInterrupted() || std::chrono::steady_clock::now() >= *deadline) {
      budget->busy = true;
      return;
    }
    const sqlite::Diagnosis found = sqlite::diagnose(db, "items");
    if (found.trouble == sqlite::Trouble::none) {
      (stepFailed ? budget->failed : budget->layout) = true;
    } else {
      budget->note(found);
    }
  };
  for (int attempt = 1; attempt <= 2; ++attempt) {
    sqlite::Diagnosis unopened;
    sqlite::Connection* db = reader(deadline, &unopened);
    if (db == nullptr) {
      if (budget != nullptr) budget->note(unopened);
      if (trouble != nullptr) {
        *trouble =
            unopened.trouble == sqlite::Trouble::empty ? sqlite::Trouble::none : unopened.trouble;
      }
      return;
    }
    // The merger's steps take the connection's lock; a read never runs inside one.
    auto dbGuard = db->lock();
    enum class Ended { done, early, failed };
    const Ended ended = sqlite::readNotingTrouble(*db, trouble, [&] {
      try {
        auto st = sqlite::Statement::tryPrepare(*db, sql);
        if (!st) {
          endedEarly(*db, false);
          return Ended::early;
        }
        bind(*st);
        auto step = st->tryStep();
        for (; step == sqlite::Statement::Step::row; step = st->tryStep()) row(*st);
        return step == sqlite::Statement::Step::done ? Ended::done : Ended::failed;
      } catch (const StoreError&) {
        endedEarly(*db, true);
        return Ended::early;
      }
    });
    if (ended != Ended::failed) return;
    if (!readOnly_ || !reader_->immutable() || !db->lastFailureWasCorruption() || attempt == 2 ||
        together_ > 0) {
      endedEarly(*db, true);
      return;
    }
    reader_->close();
  }
}

template <class Body>
void MemoryStore::readTogether(ReadBudget* budget, Body&& body) {
  std::unique_lock guard(lock_, std::defer_lock);
  if (!ReadBudget::lock(guard, budget)) return;
  std::optional<sqlite::Deadline> deadline;
  if (budget != nullptr) deadline = budget->deadline;
  sqlite::Connection* db = together_ > 0 ? nullptr : reader(deadline);
  // Already inside one, or no file to read (each read then finds it so, as it would alone).
  if (db == nullptr) {
    body();
    return;
  }
  struct Depth {
    int& depth;
    explicit Depth(int& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
    Depth(const Depth&) = delete;
    Depth& operator=(const Depth&) = delete;
  } depth(together_);
  sqlite::ReadTransaction snapshot(*db);
  if (!snapshot.began() && (db->lastFailureWasBusyOrInterrupted() ||
                            (deadline && std::chrono::steady_clock::now() >= *deadline))) {
    if (budget != nullptr) budget->busy = true;
    return;
  }
  // Any other failure to begin shows in the reads themselves, as it did without one.
  body();
}

void MemoryStore::readOneSnapshot(ReadBudget* budget, const std::function<void()>& body) {
  readTogether(budget, body);
}

// ---- Writing ----

MemoryStore::Upserted MemoryStore::upsert(const MemoryItem& item) {
  std::lock_guard guard(lock_);
  writable();
  const std::string hash = item.contentHash();
  bool rewrote = false;
  // One savepoint: a failure in the full-text step must not leave the row with its new
  // fingerprint, which the next sync would take for "unchanged" and never index again.
  Upserted result = db_->writeSavepoint([&]() -> Upserted {
    sqlite::Statement find(*db_, "SELECT id, hash FROM items WHERE key=?");
    find.bindText(1, item.key);
    if (find.step()) {
      const std::int64_t id = find.columnInt64(0);
      if (find.columnText(1) == hash) return {id, false};
      sqlite::Statement update(*db_,
                               "UPDATE items SET kind=?, source_id=?, title=?, body=?, app=?, "
                               "project_id=?, created_at=?, path=?, thumb_path=?,\n"
                               "    hash=?, model=NULL, needs_embed=1 WHERE id=?");
      bindItemFields(update, item, hash);
      update.bindInt64(11, id);
      update.step();
      sqlite::Statement chunks(*db_, "DELETE FROM chunks WHERE item_id=?");
      chunks.bindInt64(1, id);
      chunks.step();
      writeItemText(*db_, id, item, true);
      sqlite::markMergeOwed(*db_, {kStateTable});
      rewrote = true;
      return {id, true};
    }
    sqlite::Statement insert(
        *db_,
        "INSERT INTO items(kind, source_id, title, body, app, project_id, "
        "created_at, path, thumb_path, hash, key)\nVALUES(?,?,?,?,?,?,?,?,?,?,?)");
    bindItemFields(insert, item, hash);
    insert.bindText(11, item.key);
    insert.step();
    const std::int64_t id = db_->lastInsertRowid();
    writeItemText(*db_, id, item, false);
    return {id, true};
  });
  if (rewrote) {
    bump();
    // The old text's words stay in the index's segments until they are merged.
    if (merger_) merger_->noteDeletes();
  }
  return result;
}

void MemoryStore::setChunks(std::int64_t itemID, const std::vector<Passage>& passages,
                            const std::string& model) {
  std::lock_guard guard(lock_);
  writable();
  db_->writeSavepoint([&] {
    sqlite::Statement del(*db_, "DELETE FROM chunks WHERE item_id=?");
    del.bindInt64(1, itemID);
    del.step();
    sqlite::Statement ins(*db_, "INSERT INTO chunks(item_id, ord, text, vec) VALUES(?,?,?,?)");
    std::int64_t ord = 0;
    for (const auto& passage : passages) {
      ins.reset();
      ins.bindInt64(1, itemID);
      ins.bindInt64(2, ord++);
      ins.bindText(3, passage.text);
      if (passage.vector) {
        ins.bindBlob(4, MemoryVector::encode(*passage.vector));
      } else {
        ins.bindNull(4);
      }
      ins.step();
    }
    sqlite::Statement mark(*db_, "UPDATE items SET model=?, needs_embed=0 WHERE id=?");
    mark.bindText(1, model);
    mark.bindInt64(2, itemID);
    mark.step();
  });
  bump();
}

void MemoryStore::deleteRows(std::int64_t id) {
  static constexpr const char* statements[] = {
      "DELETE FROM chunks WHERE item_id=?", "DELETE FROM items WHERE id=?",
      "DELETE FROM items_fts WHERE rowid=?", "DELETE FROM items_shown_fts WHERE rowid=?"};
  for (const char* sql : statements) {
    sqlite::Statement st(*db_, sql);
    st.bindInt64(1, id);
    st.step();
  }
  sqlite::markMergeOwed(*db_, {kStateTable});
}

bool MemoryStore::remove(const std::string& key) {
  std::lock_guard guard(lock_);
  writable();
  // The key is looked up inside the write, so that a lookup that fails is not taken for "no
  // such item" and the row found is the one deleted.
  const bool deleted = db_->writeSavepoint([&] {
    sqlite::Statement find(*db_, "SELECT id FROM items WHERE key=?");
    find.bindText(1, key);
    if (!find.step()) return false;
    deleteRows(find.columnInt64(0));
    return true;
  });
  if (!deleted) return false;
  bump();
  if (merger_) merger_->noteDeletes();
  return true;
}

std::size_t MemoryStore::removeMissing(MemoryKind kind, const std::set<std::string>& keeping) {
  std::lock_guard guard(lock_);
  if (!db_ || readOnly_) return 0;
  std::vector<std::int64_t> gone;
  read(
      "SELECT id, key FROM items WHERE kind=?",
      [&](sqlite::Statement& st) { st.bindText(1, toString(kind)); },
      [&](sqlite::Statement& st) {
        if (!keeping.contains(st.columnText(1))) gone.push_back(st.columnInt64(0));
      });
  if (gone.empty()) return 0;
  try {
    db_->writeSavepoint([&] {
      for (std::int64_t id : gone) deleteRows(id);
    });
  } catch (const StoreError&) {
    return 0;
  }
  version_ += gone.size();
  if (merger_) merger_->noteDeletes();
  return gone.size();
}

void MemoryStore::setState(const std::string& key, const std::string& value) {
  std::lock_guard guard(lock_);
  if (!db_ || readOnly_) return;
  try {
    sqlite::keyvalue::set(*db_, kStateTable, key, value);
  } catch (const StoreError&) {
  }
}

void MemoryStore::clear() {
  std::lock_guard guard(lock_);
  writable();
  // One transaction: a lock let go partway must not leave items without their full-text rows,
  // nor an index marked current over rows it lacks. An empty memory's shown index is current.
  db_->writeSavepoint([&] {
    db_->exec(
        "DELETE FROM chunks; DELETE FROM items; DELETE FROM items_fts; "
        "DELETE FROM items_shown_fts; DELETE FROM state;");
    shownindex::markCurrent(*db_, kStateTable);
    sqlite::markMergeOwed(*db_, {kStateTable});
  });
  bump();
  // Upkeep once the memory is empty: the merges take the deleted words out of the index's
  // segments, and VACUUM gives the space back (secure_delete has already zeroed the freed
  // pages). A merge that cannot run now is left to the merger, which retries off this thread.
  bool merged = true;
  for (const char* script : {"INSERT INTO items_fts(items_fts) VALUES('optimize')",
                             "INSERT INTO items_shown_fts(items_shown_fts) VALUES('optimize')"}) {
    try {
      db_->exec(script);
    } catch (const StoreError&) {
      merged = false;
    }
  }
  if (!merged && merger_) merger_->noteDeletes();
  if (merged) {
    try {
      db_->writeSavepoint([&] {
        sqlite::owedMergeStep(*db_, {kStateTable}, {"items_fts", "items_shown_fts"}, true);
      });
    } catch (const StoreError&) {
    }
  }
  for (const char* script : {"VACUUM", "PRAGMA wal_checkpoint(TRUNCATE)"}) {
    try {
      db_->exec(script);
    } catch (const StoreError&) {
    }
  }
}

// ---- Reading ----

std::optional<std::string> MemoryStore::matchText(const std::vector<std::string>& terms) {
  FtsTermList kept;
  for (const auto& term : terms) {
    if (kept.full()) break;
    std::string joined;
    std::string piece;
    auto flush = [&] {
      if (piece.empty()) return;
      if (!joined.empty()) joined += ' ';
      joined += piece;
      piece.clear();
    };
    std::size_t offset = 0;
    while (offset < term.size()) {
      const std::size_t start = offset;
      const char32_t c = text::nextCodePoint(term, offset);
      if (text::isLetterMarkOrNumber(c)) {
        piece.append(term, start, offset - start);
      } else {
        flush();
      }
    }
    flush();
    if (joined.empty()) continue;
    if (auto stem = MemoryText::stem(joined)) joined = *stem;
    kept.add(std::move(joined));
  }
  std::string match;
  for (const auto& term : kept.terms()) {
    if (!match.empty()) match += " OR ";
    // Only letters, marks, numbers and blanks are left: nothing can leave the quotes.
    match += "\"" + term + "\"*";
  }
  if (match.empty()) return std::nullopt;
  return match;
}

std::vector<std::int64_t> MemoryStore::keywordIDs(const std::vector<std::string>& terms, int limit,
                                                  ReadBudget* budget, bool shown) {
  auto match = matchText(terms);
  if (!match) return {};
  std::vector<std::int64_t> out;
  const std::string table = shown ? "items_shown_fts" : "items_fts";
  read(
      "SELECT rowid FROM " + table + " WHERE " + table + " MATCH ? ORDER BY bm25(" + table +
          ", 3.0, 1.0, 0.5) LIMIT " + decimal(std::max(limit, 0)),
      [&](sqlite::Statement& st) { st.bindText(1, *match); },
      [&](sqlite::Statement& st) { out.push_back(st.columnInt64(0)); }, budget);
  return out;
}

std::vector<std::int64_t> MemoryStore::ids(Date from, Date to, int limit, ReadBudget* budget) {
  std::vector<std::int64_t> out;
  read(
      "SELECT id FROM items WHERE created_at >= ? AND created_at < ? ORDER BY created_at DESC "
      "LIMIT " +
          decimal(std::max(limit, 0)),
      [&](sqlite::Statement& st) {
        st.bindDouble(1, from);
        st.bindDouble(2, to);
      },
      [&](sqlite::Statement& st) { out.push_back(st.columnInt64(0)); }, budget);
  return out;
}

std::vector<std::int64_t> MemoryStore::recentIDs(int limit, ReadBudget* budget) {
  std::vector<std::int64_t> out;
  read(
      "SELECT id FROM items ORDER BY created_at DESC LIMIT " + decimal(std::max(limit, 0)),
      [](sqlite::Statement&) {}, [&](sqlite::Statement& st) { out.push_back(st.columnInt64(0)); },
      budget);
  return out;
}

std::map<std::int64_t, MemoryItem> MemoryStore::items(const std::vector<std::int64_t>& ids,
                                                      ReadBudget* budget,
                                                      std::map<std::int64_t, ShownTexts>* shown) {
  std::map<std::int64_t, MemoryItem> out;
  if (ids.empty()) return out;
  // The batches of one call read one snapshot.
  readTogether(budget, [&] {
    for (std::size_t from = 0; from < ids.size(); from += kItemBatch) {
      const std::size_t n = std::min(kItemBatch, ids.size() - from);
      std::string sql = std::string("SELECT ") + kItemColumns +
                        (shown ? ", shown_title, shown_body, shown_app" : "") +
                        " FROM items WHERE id IN (";
      for (std::size_t i = 0; i < n; ++i) sql += i == 0 ? "?" : ",?";
      sql += ")";
      ++itemBatches_;  // counted without the store's lock, which a budget may not get
      read(
          sql,
          [&](sqlite::Statement& st) {
            for (std::size_t i = 0; i < n; ++i) {
              st.bindInt64(static_cast<int>(i + 1), ids[from + i]);
            }
          },
          [&](sqlite::Statement& st) {
            auto [id, item] = readItem(st);
            if (shown) {
              // A shown column is NULL where the text shows as it is stored.
              ShownTexts texts;
              texts.title = st.isNull(11) ? item.title : validText(st.columnText(11));
              texts.body = st.isNull(12) ? item.body : validText(st.columnText(12));
              texts.app = st.isNull(13) ? item.app : optionalText(st, 13);
              shown->insert_or_assign(id, std::move(texts));
            }
            out.insert_or_assign(id, std::move(item));
          },
          budget);
    }
  });
  return out;
}

std::optional<MemoryItem> MemoryStore::item(const std::string& key, sqlite::Trouble* trouble) {
  std::optional<MemoryItem> out;
  read(
      std::string("SELECT ") + kItemColumns + " FROM items WHERE key=?",
      [&](sqlite::Statement& st) { st.bindText(1, key); },
      [&](sqlite::Statement& st) { out = readItem(st).second; }, nullptr, trouble);
  return out;
}

std::optional<std::int64_t> MemoryStore::rowID(const std::string& key) {
  std::optional<std::int64_t> out;
  read(
      "SELECT id FROM items WHERE key=?", [&](sqlite::Statement& st) { st.bindText(1, key); },
      [&](sqlite::Statement& st) { out = st.columnInt64(0); });
  return out;
}

std::vector<MemoryItem> MemoryStore::recent(int limit, sqlite::Trouble* trouble) {
  std::vector<MemoryItem> out;
  read(
      std::string("SELECT ") + kItemColumns + " FROM items ORDER BY created_at DESC LIMIT " +
          decimal(std::max(limit, 0)),
      [](sqlite::Statement&) {}, [&](sqlite::Statement& st) { out.push_back(readItem(st).second); },
      nullptr, trouble);
  return out;
}

std::int64_t MemoryStore::count(std::optional<MemoryKind> kind, sqlite::Trouble* trouble) {
  std::int64_t out = 0;
  read(
      kind ? "SELECT COUNT(*) FROM items WHERE kind=?" : "SELECT COUNT(*) FROM items",
      [&](sqlite::Statement& st) {
        if (kind) st.bindText(1, toString(*kind));
      },
      [&](sqlite::Statement& st) { out = st.columnInt64(0); }, nullptr, trouble);
  return out;
}

std::optional<std::string> MemoryStore::chunkText(std::int64_t itemID, int ord) {
  std::optional<std::string> out;
  read(
      "SELECT text FROM chunks WHERE item_id=? AND ord=?",
      [&](sqlite::Statement& st) {
        st.bindInt64(1, itemID);
        st.bindInt64(2, ord);
      },
      [&](sqlite::Statement& st) { out = validText(st.columnText(0)); });
  return out;
}

std::map<std::pair<std::int64_t, int>, std::string> MemoryStore::chunkTexts(
    const std::vector<std::pair<std::int64_t, int>>& passages, ReadBudget* budget) {
  std::map<std::pair<std::int64_t, int>, std::string> out;
  const std::set<std::pair<std::int64_t, int>> wanted(passages.begin(), passages.end());
  const std::vector<std::pair<std::int64_t, int>> keys(wanted.begin(), wanted.end());
  // Only the passages asked for are read, each by its key: a row also holds its vector, so
  // reading every passage of an item would read several times the bytes. The batches of one
  // call read one snapshot.
  readTogether(budget, [&] {
    for (std::size_t from = 0; from < keys.size(); from += kItemBatch) {
      const std::size_t n = std::min(kItemBatch, keys.size() - from);
      std::string sql = "WITH wanted(item_id, ord) AS (VALUES ";
      for (std::size_t i = 0; i < n; ++i) sql += i == 0 ? "(?,?)" : ",(?,?)";
      sql +=
          ") SELECT c.item_id, c.ord, c.text FROM wanted w JOIN chunks c ON c.item_id = w.item_id "
          "AND c.ord = w.ord";
      read(
          sql,
          [&](sqlite::Statement& st) {
            for (std::size_t i = 0; i < n; ++i) {
              st.bindInt64(static_cast<int>(2 * i + 1), keys[from + i].first);
              st.bindInt64(static_cast<int>(2 * i + 2), keys[from + i].second);
            }
          },
          [&](sqlite::Statement& st) {
            const std::int64_t ord = st.columnInt64(1);
            if (ord < 0 || ord > std::numeric_limits<int>::max()) return;
            std::pair<std::int64_t, int> key{st.columnInt64(0), static_cast<int>(ord)};
            if (wanted.contains(key)) out.emplace(key, validText(st.columnText(2)));
          },
          budget);
    }
  });
  return out;
}

std::vector<MemoryStore::StoredVector> MemoryStore::vectors(const std::string& model, int limit,
                                                            std::size_t dimension,
                                                            ReadBudget* budget) {
  const VectorMatrix matrix = vectorMatrix(model, limit, dimension, budget);
  std::vector<StoredVector> out;
  out.reserve(matrix.rows());
  for (std::size_t i = 0; i < matrix.rows(); ++i) {
    const float* row = matrix.row(i);
    out.push_back({matrix.itemIDs[i], matrix.ords[i], {row, row + matrix.dimension}});
  }
  return out;
}

MemoryStore::VectorMatrix MemoryStore::vectorMatrix(const std::string& model, int limit,
                                                    std::size_t dimension, ReadBudget* budget) {
  VectorMatrix out;
  out.dimension = dimension;
  read(
      "SELECT c.item_id, c.ord, c.vec FROM chunks c JOIN items i ON i.id = c.item_id\n"
      "WHERE i.model=? AND c.vec IS NOT NULL ORDER BY i.created_at DESC, i.id DESC, c.ord LIMIT ?",
      [&](sqlite::Statement& st) {
        st.bindText(1, model);
        st.bindInt64(2, std::max(limit, 0));
      },
      [&](sqlite::Statement& st) {
        const std::int64_t ord = st.columnInt64(1);
        if (ord < 0 || ord > std::numeric_limits<int>::max()) return;
        // Read in place: a copy per vector would double the bytes a first search moves.
        const void* blob = sqlite3_column_blob(st.handle(), 2);
        const int size = sqlite3_column_bytes(st.handle(), 2);
        if (blob == nullptr || size <= 0) return;
        const std::string_view bytes(static_cast<const char*>(blob),
                                     static_cast<std::size_t>(size));
        // Only vectors of the matrix's dimension are kept (the first valid one sets it): a
        // damaged one cannot hide the rest.
        if (out.dimension != 0 && bytes.size() != out.dimension * 4) return;
        if (out.values.capacity() == 0) {
          // Room for every row the limit allows (up to a bound), made once and backed by large
          // pages: growing tens of megabytes step by step would copy them and fault on every
          // page of each new copy.
          const auto rows = static_cast<std::size_t>(std::min(limit, kMatrixRowsReserved));
          memory::reserveLarge(out.values, rows * (bytes.size() / 4));
        }
        if (!MemoryVector::decodeAppend(bytes, out.values)) return;
        if (out.dimension == 0) out.dimension = bytes.size() / 4;
        out.itemIDs.push_back(st.columnInt64(0));
        out.ords.push_back(static_cast<int>(ord));
      },
      budget);
  return out;
}

std::vector<MemoryStore::PassageText> MemoryStore::passageTexts(const std::string& model,
                                                                ReadBudget* budget) {
  std::vector<PassageText> out;
  read(
      "SELECT c.item_id, c.text FROM chunks c JOIN items i ON i.id = c.item_id\n"
      "WHERE i.model=? AND c.vec IS NOT NULL ORDER BY c.item_id, c.ord",
      [&](sqlite::Statement& st) { st.bindText(1, model); },
      [&](sqlite::Statement& st) {
        out.push_back({st.columnInt64(0), validText(st.columnText(1))});
      },
      budget);
  return out;
}

std::map<std::string, std::vector<float>> MemoryStore::madeVectors(std::int64_t itemID,
                                                                   const std::string& model) {
  std::map<std::string, std::vector<float>> out;
  read(
      "SELECT c.text, c.vec FROM chunks c JOIN items i ON i.id = c.item_id\n"
      "WHERE c.item_id=? AND i.model=? AND c.vec IS NOT NULL",
      [&](sqlite::Statement& st) {
        st.bindInt64(1, itemID);
        st.bindText(2, model);
      },
      [&](sqlite::Statement& st) {
        if (auto vector = MemoryVector::decode(st.columnBlob(1))) {
          out.insert_or_assign(st.columnText(0), std::move(*vector));
        }
      });
  return out;
}

bool MemoryStore::awaitingVectors(const std::string& model, ReadBudget* budget) {
  bool out = false;
  // Each test is one look into an index (by `needs_embed`, by model), never a walk through
  // the items, whose rows are long.
  read(
      "SELECT EXISTS(SELECT 1 FROM items WHERE needs_embed=1) OR EXISTS(SELECT 1 FROM items "
      "WHERE model IS NULL) OR EXISTS(SELECT 1 FROM items WHERE model < ?1) OR EXISTS(SELECT 1 "
      "FROM items WHERE model > ?1)",
      [&](sqlite::Statement& st) { st.bindText(1, model); },
      [&](sqlite::Statement& st) { out = st.columnInt64(0) != 0; }, budget);
  return out;
}

std::vector<std::pair<std::int64_t, MemoryItem>> MemoryStore::needingEmbedding(
    const std::string& model, int limit, sqlite::Trouble* trouble) {
  std::vector<std::pair<std::int64_t, MemoryItem>> out;
  read(
      std::string("SELECT ") + kItemColumns +
          " FROM items WHERE needs_embed=1 OR model IS NULL OR model != ? ORDER BY created_at "
          "DESC LIMIT " +
          decimal(std::max(limit, 0)),
      [&](sqlite::Statement& st) { st.bindText(1, model); },
      [&](sqlite::Statement& st) { out.push_back(readItem(st)); }, nullptr, trouble);
  return out;
}

std::int64_t MemoryStore::pendingCount(const std::string& model, sqlite::Trouble* trouble) {
  std::int64_t out = 0;
  read(
      "SELECT COUNT(*) FROM items WHERE needs_embed=1 OR model IS NULL OR model != ?",
      [&](sqlite::Statement& st) { st.bindText(1, model); },
      [&](sqlite::Statement& st) { out = st.columnInt64(0); }, nullptr, trouble);
  return out;
}

bool MemoryStore::shownCurrent(ReadBudget* budget) {
  std::optional<std::string> version;
  bool columns = false;
  // A file from before the items' shown columns has none to read: asked for the column itself,
  // its index counts as not current (a statement that does not prepare is a layout unknown).
  read(
      "SELECT (SELECT value FROM state WHERE key=?), EXISTS (SELECT 1 FROM "
      "pragma_table_info('items') WHERE name = 'shown_body')",
      [&](sqlite::Statement& st) { st.bindText(1, shownindex::versionKey); },
      [&](sqlite::Statement& st) {
        version = st.columnOptionalText(0);
        columns = st.columnInt64(1) != 0;
      },
      budget);
  if (budget != nullptr && shownindex::madeByNewer(version)) budget->newer = true;
  return columns && version == std::to_string(Redactor::rulesVersion);
}

std::optional<shownindex::UpkeepRecord> MemoryStore::upkeepRecord(ReadBudget* budget) {
  std::optional<std::string> raw;
  read(
      "SELECT value FROM state WHERE key=?",
      [&](sqlite::Statement& st) { st.bindText(1, shownindex::upkeepKey); },
      [&](sqlite::Statement& st) { raw = st.columnText(0); }, budget);
  if (!raw) return std::nullopt;
  return shownindex::parseUpkeepRecord(*raw);
}

bool MemoryStore::heldByUsersProcess(ReadBudget* budget) {
  std::unique_lock guard(lock_, std::defer_lock);
  if (!ReadBudget::lock(guard, budget)) return false;
  std::optional<sqlite::Deadline> deadline;
  if (budget != nullptr) deadline = budget->deadline;
  sqlite::Connection* db = reader(deadline);
  return db != nullptr && shownindex::heldByUsersProcess(*db);
}

std::optional<std::string> MemoryStore::state(const std::string& key, sqlite::Trouble* trouble) {
  std::optional<std::string> out;
  read(
      "SELECT value FROM state WHERE key=?", [&](sqlite::Statement& st) { st.bindText(1, key); },
      [&](sqlite::Statement& st) { out = validText(st.columnText(0)); }, nullptr, trouble);
  return out;
}

std::uint64_t MemoryStore::vectorVersion(ReadBudget* budget) {
  std::unique_lock guard(lock_, std::defer_lock);
  if (!ReadBudget::lock(guard, budget)) return unknownVersion;
  // Commits of other connections (the desktop program's, seen by kelvo-mcp) show in the
  // connection's data version; an immutable connection is reopened by `reader` instead.
  std::int64_t dataVersion = -1;
  read(
      "PRAGMA data_version", [](sqlite::Statement&) {},
      [&](sqlite::Statement& st) { dataVersion = st.columnInt64(0); }, budget);
  if (budget != nullptr && dataVersion == -1) return unknownVersion;
  // A read-write store that opened a file put at its path (the read above opens it) holds other
  // vectors, whatever the new connection's data version, which counts afresh, says.
  if (!readOnly_ && db_ && db_->filesOpened() != filesOpened_) {
    filesOpened_ = db_->filesOpened();
    dataVersion_ = dataVersion;
    bump();
  } else if (dataVersion != dataVersion_) {
    if (dataVersion_ != -1) bump();
    dataVersion_ = dataVersion;
  }
  return version_;
}

}  // namespace kelvo
