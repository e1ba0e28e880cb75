#include "Stores/ScreenshotStore.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include <sqlite3.h>

#include "AI/ShownText.h"
#include "Platform/Clock.h"
#include "Platform/Files.h"
#include "Platform/Text.h"
#include "Redactor.h"
#include "Stores/ScreenshotSchema.h"
#include "Stores/ScreenshotSearch.h"

namespace kelvo {

using namespace screenshots;
using namespace screenshotsearch;
using sqlite::Statement;

namespace {

std::optional<std::string> trimmedCaption(const std::optional<std::string>& caption) {
  if (!caption) return std::nullopt;
  std::string trimmed(text::trimWhitespaceAndNewlines(*caption));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// Binds the 21 base columns at `start`, `start + 1`, …
void bindFields(Statement& st, const ScreenshotRecord& r, int start) {
  int i = start;
  st.bindText(i++, r.path);
  st.bindInt64(i++, static_cast<std::int64_t>(r.inode));
  st.bindText(i++, r.originalName);
  st.bindDouble(i++, r.createdAt);
  st.bindDouble(i++, r.indexedAt);
  st.bindOptionalText(i++, r.app);
  st.bindOptionalText(i++, r.bundleID);
  st.bindOptionalText(i++, r.windowTitle);
  st.bindOptionalText(i++, r.url);
  st.bindText(i++, r.ocrText);
  st.bindOptionalText(i++, r.title);
  st.bindText(i++, text::joined(r.tags, ","));
  st.bindOptionalText(i++, r.client);
  st.bindOptionalText(i++, r.summary);
  st.bindInt64(i++, r.sensitive ? 1 : 0);
  st.bindInt64(i++, r.fileSize);
  st.bindInt64(i++, r.width);
  st.bindInt64(i++, r.height);
  st.bindOptionalText(i++, r.thumbPath);
  st.bindText(i++, toString(r.nameSource));
  st.bindText(i++, toString(r.aiStatus));
}

}  // namespace

// ---- opening and migration ------------------------------------------------------

namespace {

// The size of the pages of a new file. A row with its recognised text (2-3 KB) would take a page
// of 4 KB to itself, wasting about a third of the table; pages of 8 KB hold three such rows. A
// file's page size is fixed once it is in write-ahead mode, so it is set before; another
// connection making the same new file at that moment may give it the default size.
constexpr int kPageSize = 8192;

}  // namespace

ScreenshotStore::ShownFields ScreenshotStore::shownFields(const ScreenshotRecord& record) {
  ShownFields out;
  auto shownOf = [&](std::string_view stored) {
    std::string shown = shown::indexed(stored);
    out.differs = out.differs || shown != stored;
    return shown;
  };
  auto shownOfOptional = [&](const std::optional<std::string>& stored) {
    return stored ? std::optional<std::string>(shownOf(*stored)) : std::nullopt;
  };
  // The fields as the read tools show them: a screenshot without a title shows its file name.
  for (const auto& tag : record.tags) {
    if (!out.tags.empty()) out.tags += ' ';
    out.tags += shownOf(tag);
  }
  out.name = shownOf(record.fileName());
  out.title = record.title && !record.title->empty() ? shownOf(*record.title) : out.name;
  out.client = shownOfOptional(record.client);
  out.summary = shownOfOptional(record.summary);
  out.app = shownOfOptional(record.app);
  out.ocrText = shownOf(record.ocrText);
  return out;
}

ScreenshotStore::ScreenshotStore(const std::string& path, sqlite::FtsMergeOptions merge,
                                 shownindex::UpkeepOptions upkeep)
    : upkeep_(std::move(upkeep)) {
  auto opened = sqlite::openStoreRecovering(
      path, {.pageSize = kPageSize, .incrementalVacuum = true}, &ScreenshotStore::migrate);
  db_ = std::move(opened.connection);
  movedAside_ = std::move(opened.movedAside);
  listed_ = &db_->defineRowidSet(listedFunction);
  db_->exec(createEarlierView());
  // A backup put in the file's place while the store is open is read as the backup, brought up
  // to date as any file the store opens.
  db_->followReplacement([](sqlite::Connection& db) {
    migrate(db);
    db.exec(createEarlierView());
  });
  conversion_ = std::make_unique<ScreenshotConversion>(
      *db_,
      ScreenshotConversion::Words{
          .remakeShown = [this](std::int64_t id, Conversion kind) { remakeShown(id, kind); },
          .rewriteText = [this](std::int64_t id, Conversion kind) { rewriteText(id, kind, [] {}); },
          .dropWords = [this](std::int64_t id) { dropWords(id, Words::both, Conversion::none); },
          .shownRow =
              [this](std::int64_t id) -> std::optional<std::pair<ScreenshotRecord, ShownFields>> {
            auto row = record(id);
            if (!row) return std::nullopt;
            ShownFields shown = shownFields(*row);
            return std::pair{std::move(*row), std::move(shown)};
          }});
  upkeepStages_ = std::make_unique<shownindex::Upkeep>(
      *db_, shownVersionTable, conversion_->stages(), upkeep_,
      [this] { return shownindex::View::of(conversion_->layout()); });
  conversion_->markOrderUnlessRepairOwed();
  merger_ = std::make_unique<sqlite::FtsMerger>(
      *db_, std::vector<std::string>{"screenshots_fts", shownFTS}, std::move(merge),
      deletesMergeMark());
}

ScreenshotStore::~ScreenshotStore() = default;

void ScreenshotStore::migrate(sqlite::Connection& db) {
  // The capture-order triggers are there for other programs' writes: this store keeps the key
  // itself. Fired here they would only cost every insert a statement journal (a trigger makes a
  // one-row insert a multi-row write).
  if (sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr) != SQLITE_OK) {
    throw StoreError("cannot open " + db.path());
  }
  // Statement journals that other writes keep are spilled to a temporary file past 64 KiB, eight
  // of this file's pages; kept in memory, no write makes a file.
  db.exec("PRAGMA temp_store = MEMORY");
  // One write, begun by taking the lock: two processes opening one file at once would otherwise
  // each read the schema, and the one whose "IF NOT EXISTS" then found its reading outdated by
  // the other's change would fail at once ("database is locked") instead of waiting.
  db.writeSavepoint([&] {
    // Rows another program removed before the file had the delete trigger may have left their
    // words in the indexes: the repair looks for them once (see `strayWords`).
    const bool removalsFollowed = schemaSQL(db, kRowDeletedTrigger).has_value();
    migrateLocked(db);
    ScreenshotConversion::keepOutsideEditTriggers(db);
    if (!removalsFollowed) forgetCaptureOrder(db);
  });
}

namespace {

// The ids the full-text indexes hold, each index's highest: a plain INTEGER PRIMARY KEY reuses
// the highest id after it is deleted, so the highest id ever used may survive only there.
std::vector<std::string> idsInFullText(sqlite::Connection& db) {
  std::vector<std::string> out;
  for (const std::string index : {"screenshots_fts", "screenshots_shown_fts"}) {
    const auto sql = schemaSQL(db, index);
    if (!sql) continue;
    // An index of the first layout keeps its own rows; one that reads the rows keeps their ids.
    out.push_back(sql->find("content = ") == std::string::npos
                      ? "SELECT max(rowid) FROM " + index
                      : "SELECT max(id) FROM " + index + "_docsize");
  }
  return out;
}

}  // namespace

void ScreenshotStore::migrateLocked(sqlite::Connection& db) {
  db.exec(std::string("CREATE TABLE IF NOT EXISTS screenshots(") + kColumnDeclarations + ");" +
          kIndexes + "PRAGMA user_version = 1;");
  if (!db.hasColumn("screenshots", "project_id")) {
    db.exec("ALTER TABLE screenshots ADD COLUMN project_id TEXT");
  }
  db.exec("CREATE INDEX IF NOT EXISTS idx_project ON screenshots(project_id)");
  if (!db.hasColumn("screenshots", "caption")) {
    db.exec("ALTER TABLE screenshots ADD COLUMN caption TEXT");
  }
  db.exec(std::string("CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT);") +
          kCreateStoredApart);
  const auto ftsSQL = schemaSQL(db, "screenshots_fts");
  const bool autoincrement = sqlite::usesAutoincrement(&db, "screenshots");
  // A file from before the indexes read the rows' text, or one whose table an earlier version
  // made without its index, goes the way of the old layout and is then brought over at once.
  const bool copying = ftsSQL ? ftsSQL->find("content = ") == std::string::npos : !autoincrement;
  if (copying) db.exec(kCreateCopyingFTS);
  // The key's keyword changes nothing in the rows: it is added in place, and a table of a shape
  // no release wrote is copied instead.
  if (!autoincrement && !sqlite::addAutoincrementInPlace(db, "screenshots", idsInFullText(db))) {
    rebuildWithAutoincrement(db, copying);
  }
  // Filled by the rebuild of the shown index that follows when its version is not recorded.
  for (const char* column : {"shown_app", "shown_client"}) {
    if (!db.hasColumn("screenshots", column)) {
      db.exec(std::string("ALTER TABLE screenshots ADD COLUMN ") + column + " TEXT");
    }
  }
  keepCaptureOrderTriggers(db);
  if (copying) {
    // Brought over in steps (`upkeepStep`); until the switch the earlier indexes answer.
    ScreenshotConversion::beginConversion(db);
    return;
  }
  db.exec(createIndexedView() + kCreateShownText + createShownView() + kCreateFTS +
          kCreateShownFTS);
  ScreenshotConversion::beginStoredConversion(db);
  // A file without rows has nothing to make again: its shown index is current at once.
  shownindex::currentWhenEmpty(db, shownVersionTable, {"screenshots"});
}

void ScreenshotStore::rebuildWithAutoincrement(sqlite::Connection& db, bool copying) {
  // Renaming a table checks the views of the file, which would miss the table dropped below.
  std::string script =
      "DROP VIEW IF EXISTS screenshots_indexed; DROP VIEW IF EXISTS screenshots_shown_indexed;";
  script += "CREATE TABLE screenshots_v4(" + columnList(0, std::size(kColumns), true) + ");";
  script += std::string("INSERT INTO screenshots_v4(") + kAllColumnsPhysical + ") SELECT " +
            kAllColumnsPhysical + " FROM screenshots;";
  // A plain INTEGER PRIMARY KEY reuses the highest id after it is deleted, so the highest id
  // ever used may survive only as a full-text rowid; new ids start above both.
  script +=
      "INSERT INTO sqlite_sequence(name, seq) SELECT 'screenshots_v4', 0 "
      "WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'screenshots_v4');";
  script += std::string("UPDATE sqlite_sequence SET seq = max(seq, (SELECT coalesce(max(") +
            (copying ? "rowid), 0) FROM screenshots_fts" : "id), 0) FROM screenshots_fts_docsize") +
            ")) WHERE name = 'screenshots_v4';";
  script += "DROP TABLE screenshots;";
  script += "ALTER TABLE screenshots_v4 RENAME TO screenshots;";
  script += kIndexes;
  script += "CREATE INDEX IF NOT EXISTS idx_project ON screenshots(project_id);";
  if (copying) {
    // Full-text rows whose screenshot is gone would keep its words in the file.
    script += "DELETE FROM screenshots_fts WHERE rowid NOT IN (SELECT id FROM screenshots);";
    script += kOptimizeFTS;
    script += ";DELETE FROM screenshots_shown_fts;";
  } else {
    // The indexes read the rows: made again from them, they hold no word of a row that is gone,
    // and none of the values kept aside.
    script += createIndexedView() + createShownView() +
              "INSERT INTO screenshots_fts(screenshots_fts) VALUES('rebuild');"
              "INSERT INTO screenshots_shown_fts(screenshots_shown_fts) VALUES('rebuild');"
              "DROP TABLE IF EXISTS " +
              std::string(kShownAside) + "; DROP TABLE IF EXISTS " + kStoredAside + ";";
  }
  db.writeSavepoint([&] {
    db.exec(script);
    // The rebuilt table has no shown columns: the shown index is made again.
    shownindex::markStale(db, shownVersionTable);
  });
}

// ---- upkeep ---------------------------------------------------------------------

shownindex::UpkeepStep ScreenshotStore::upkeepStep(std::optional<double> at) {
  return upkeepStages_->step(at.value_or(systemNow()));
}

shownindex::UpkeepStep ScreenshotStore::upkeepAll() {
  return shownindex::upkeepAll([this] { return upkeepStep(); });
}

ScreenshotStore::Conversion ScreenshotStore::conversion() {
  return conversion_->conversion();
}

// ---- writes ---------------------------------------------------------------------

sqlite::CachedStatement ScreenshotStore::statement(std::string_view sql) {
  return db_->prepareCached(sql);
}

std::vector<sqlite::FullText> ScreenshotStore::wordTargets(Words words, Conversion kind) {
  std::vector<sqlite::FullText> out;
  if (words != Words::shown) {
    out.push_back(kind != Conversion::none ? nextStoredWords() : storedWords());
  }
  if (words != Words::stored) {
    out.push_back(kind == Conversion::whole ? nextShownWords() : shownWords());
  }
  return out;
}

bool ScreenshotStore::dropWords(std::int64_t id, Words words, Conversion kind) {
  bool dropped = false;
  for (const auto& text : wordTargets(words, kind)) {
    dropped = sqlite::dropWords(*db_, text, id) || dropped;
  }
  if (kind == Conversion::none) return dropped;
  if (dropped) sqlite::markMergeOwed(*db_, afterSwitchMergeMark());
  if (kind == Conversion::stored) {
    // The earlier stored index reads the rows through the view that now gives only the rows kept
    // apart: a row's words leave it as the connection's view of every row gives them.
    if (words != Words::shown) {
      dropped = sqlite::dropWords(*db_, earlierStoredWords(), id) || dropped;
    }
    return dropped;
  }
  // Until the switch the earlier indexes answer; they keep their own copy of every row's words.
  for (const auto& text : wordTargets(words, Conversion::none)) {
    auto st = statement("DELETE FROM " + text.index + " WHERE rowid = ?");
    st->bindInt64(1, id);
    st->step();
    dropped = db_->changes() > 0 || dropped;
  }
  return dropped;
}

void ScreenshotStore::addWords(std::int64_t id, Words words, Conversion kind) {
  for (const auto& text : wordTargets(words, kind)) sqlite::addWords(*db_, text, id);
  if (kind == Conversion::none) return;
  if (words != Words::shown) sqlite::addWords(*db_, earlierStoredWords(), id);
  if (kind == Conversion::whole && words != Words::stored) {
    sqlite::addWords(*db_, earlierShownWords(), id);
  }
}

void ScreenshotStore::writeShown(std::int64_t id, const ShownFields& shown, bool fresh) {
  if (shown.differs) {
    auto st = statement(std::string("INSERT OR REPLACE INTO screenshots_shown_text(id, ") +
                        kShownColumns + ") VALUES(?,?,?,?,?,?,?,?)");
    st->bindInt64(1, id).bindText(2, shown.name).bindText(3, shown.title).bindText(4, shown.tags);
    st->bindOptionalText(5, shown.client).bindOptionalText(6, shown.summary);
    st->bindOptionalText(7, shown.app).bindText(8, shown.ocrText);
    st->step();
  } else if (!fresh) {
    auto st = statement("DELETE FROM screenshots_shown_text WHERE id = ?");
    st->bindInt64(1, id);
    st->step();
  }
  // A new row got these with its other columns.
  if (fresh) return;
  auto row = statement("UPDATE screenshots SET shown_app=?, shown_client=? WHERE id=?");
  row->bindOptionalText(1, shown.app).bindOptionalText(2, shown.client).bindInt64(3, id);
  row->step();
}

std::int64_t ScreenshotStore::insert(const ScreenshotRecord& record) {
  // The redactor runs before the write begins, so the write lock is held for the writes alone.
  const ShownFields shown = shownFields(record);
  return db_->writeSavepoint([&] {
    const Conversion kind = conversion();
    {
      auto st = statement(std::string("INSERT INTO screenshots(") + kBaseColumns +
                          ", caption, project_id, shown_app, shown_client) VALUES(?,?,?,?,?,?,?,"
                          "?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
      bindFields(*st, record, 1);
      st->bindOptionalText(22, trimmedCaption(record.caption));
      st->bindOptionalText(23, record.project);
      st->bindOptionalText(24, shown.app).bindOptionalText(25, shown.client);
      st->step();
    }
    const std::int64_t id = db_->lastInsertRowid();
    writeShown(id, shown, true);
    // As `kApartCondition` tells it of the row just written.
    const bool apart = shown.differs || (record.url && !record.url->empty()) ||
                       trimmedCaption(record.caption).has_value();
    if (apart) {
      auto st = statement("INSERT INTO screenshots_stored_apart(id) VALUES(?)");
      st->bindInt64(1, id);
      st->step();
    }
    // The earlier layout's stored index holds every row.
    addWords(id, apart || kind != Conversion::none ? Words::both : Words::shown, kind);
    noteCaptureOrder(*db_, id, record.createdAt, false);
    return id;
  });
}

void ScreenshotStore::update(const ScreenshotRecord& record) {
  std::string assignments = kBaseColumns;
  std::string sql = "UPDATE screenshots SET ";
  // "path, inode, …" becomes "path=?, inode=?, …".
  std::size_t start = 0;
  while (start < assignments.size()) {
    std::size_t comma = assignments.find(", ", start);
    if (comma == std::string::npos) comma = assignments.size();
    if (start > 0) sql += ", ";
    sql += assignments.substr(start, comma - start) + "=?";
    start = comma + 2;
  }
  sql += " WHERE id=?";
  const ShownFields shown = shownFields(record);
  db_->writeSavepoint([&] {
    const Conversion kind = conversion();
    const auto before = this->record(record.id);
    const bool moved = before && before->createdAt != record.createdAt;
    // The file forgets the capture-order key when a capture time changes; this store keeps it.
    std::optional<CaptureOrder> order;
    if (moved) order = storedCaptureOrder(*db_);
    // The words leave the indexes while the row still holds them.
    dropWords(record.id, Words::both, kind);
    Statement st(*db_, sql);
    bindFields(st, record, 1);
    st.bindInt64(22, record.id);
    st.step();
    // No row, no full-text row: an orphan would keep words for an id that may be used later.
    if (db_->changes() == 0) return;
    writeShown(record.id, shown, false);
    keepApart(record.id);
    addWords(record.id, Words::both, kind);
    if (moved) {
      if (order) writeCaptureOrder(*db_, order->from, order->seen);
      noteCaptureOrder(*db_, record.id, record.createdAt, true);
    }
  });
}

void ScreenshotStore::remove(std::int64_t id) {
  auto guard = db_->lock();
  bool removedWords = db_->writeSavepoint([&] {
    const bool dropped = dropWords(id, Words::both, conversion());
    if (dropped) sqlite::markMergeOwed(*db_, deletesMergeMark());
    for (const char* table : {"screenshots_shown_text", "screenshots_stored_apart"}) {
      Statement gone(*db_, std::string("DELETE FROM ") + table + " WHERE id=?");
      gone.bindInt64(1, id);
      gone.step();
    }
    Statement row(*db_, "DELETE FROM screenshots WHERE id=?");
    row.bindInt64(1, id);
    row.step();
    return dropped;
  });
  if (removedWords) merger_->noteDeletes();
  if (onItemDeleted) onItemDeleted();
}

void ScreenshotStore::rewriteText(std::int64_t id, Conversion kind,
                                  const std::function<void()>& change) {
  dropWords(id, Words::both, kind);
  change();
  auto stored = record(id);
  if (!stored) return;
  writeShown(id, shownFields(*stored), false);
  keepApart(id);
  addWords(id, Words::both, kind);
}

void ScreenshotStore::remakeShown(std::int64_t id, Conversion kind) {
  auto stored = record(id);
  if (!stored) return;
  if (kind == Conversion::stored) {
    // Only the stored index is new: the row is kept apart when its stored words differ from its
    // shown ones, and its words go in when it is.
    sqlite::replaceWords(*db_, nextStoredWords(), id, [&] { keepApart(id); });
    return;
  }
  const ShownFields shown = shownFields(*stored);
  const bool converting = kind == Conversion::whole;
  // New rules may keep the row apart, or no longer: its stored words follow.
  sqlite::replaceWords(*db_, converting ? nextShownWords() : shownWords(), id, [&] {
    sqlite::replaceWords(*db_, converting ? nextStoredWords() : storedWords(), id, [&] {
      writeShown(id, shown, false);
      keepApart(id);
    });
  });
}

void ScreenshotStore::keepApart(std::int64_t id) {
  // Read first and written a row at a time: a statement that may write several rows opens a
  // statement transaction, which makes the full-text indexes write out their pending words as
  // a segment of their own.
  bool apart = false;
  {
    auto ask =
        statement(std::string("SELECT ") + kApartCondition + " FROM screenshots WHERE id = ?");
    ask->bindInt64(1, id);
    apart = ask->step() && ask->columnInt64(0) != 0;
  }
  auto write = statement(apart ? "INSERT OR IGNORE INTO screenshots_stored_apart(id) VALUES(?)"
                               : "DELETE FROM screenshots_stored_apart WHERE id = ?");
  write->bindInt64(1, id);
  write->step();
}

void ScreenshotStore::setTitle(std::int64_t id, const std::optional<std::string>& title) {
  db_->writeSavepoint([&] {
    rewriteText(id, conversion(), [&] {
      Statement st(*db_, "UPDATE screenshots SET title=? WHERE id=?");
      st.bindOptionalText(1, title);
      st.bindInt64(2, id);
      st.step();
    });
  });
}

bool ScreenshotStore::setTitle(std::int64_t id, const std::optional<std::string>& title,
                               const std::optional<std::string>& expected) {
  return db_->writeSavepoint([&] {
    {
      Statement still(*db_, "SELECT 1 FROM screenshots WHERE id=? AND title IS ?");
      still.bindInt64(1, id);
      still.bindOptionalText(2, expected);
      if (!still.step()) return false;
    }
    rewriteText(id, conversion(), [&] {
      Statement st(*db_, "UPDATE screenshots SET title=? WHERE id=?");
      st.bindOptionalText(1, title);
      st.bindInt64(2, id);
      st.step();
    });
    return true;
  });
}

void ScreenshotStore::setCaption(std::int64_t id, const std::optional<std::string>& caption) {
  auto trimmed = trimmedCaption(caption);
  db_->writeSavepoint([&] {
    // The caption is searched only in the stored text; the shown text does not hold it.
    const Conversion kind = conversion();
    dropWords(id, Words::stored, kind);
    Statement st(*db_, "UPDATE screenshots SET caption=? WHERE id=?");
    st.bindOptionalText(1, trimmed);
    st.bindInt64(2, id);
    st.step();
    if (db_->changes() == 0) return;
    keepApart(id);
    addWords(id, Words::stored, kind);
  });
}

void ScreenshotStore::setProject(std::int64_t id, const std::optional<std::string>& project) {
  auto guard = db_->lock();
  Statement st(*db_, "UPDATE screenshots SET project_id=? WHERE id=?");
  st.bindOptionalText(1, project);
  st.bindInt64(2, id);
  st.step();
}

std::optional<std::string> ScreenshotStore::flag(const std::string& key) {
  return sqlite::keyvalue::get(*db_, shownVersionTable, key);
}

void ScreenshotStore::setFlag(const std::string& key, const std::string& value) {
  sqlite::keyvalue::set(*db_, shownVersionTable, key, value);
}

// ---- reads ----------------------------------------------------------------------

std::vector<ScreenshotRecord> ScreenshotStore::records(
    const std::string& sql, const std::function<void(Statement&)>& bind) {
  std::vector<ScreenshotRecord> out;
  auto guard = db_->lock();
  auto st = Statement::tryPrepare(*db_, sql);
  if (!st) return out;
  try {
    if (bind) bind(*st);
  } catch (const StoreError&) {
    return out;
  }
  while (st->tryStep() == Statement::Step::row) out.push_back(recordFromRow(*st));
  return out;
}

std::optional<ScreenshotRecord> ScreenshotStore::firstRecord(
    const std::string& sql, const std::function<void(Statement&)>& bind) {
  auto all = records(sql, bind);
  if (all.empty()) return std::nullopt;
  return std::move(all.front());
}

std::int64_t ScreenshotStore::countOf(const std::string& sql,
                                      const std::function<void(Statement&)>& bind) {
  auto guard = db_->lock();
  auto st = Statement::tryPrepare(*db_, sql);
  if (!st) return 0;
  try {
    if (bind) bind(*st);
  } catch (const StoreError&) {
    return 0;
  }
  return st->tryStep() == Statement::Step::row ? st->columnInt64(0) : 0;
}

std::optional<ScreenshotRecord> ScreenshotStore::record(std::int64_t id, sqlite::Trouble* trouble) {
  return sqlite::readNotingTrouble(*db_, trouble, [&] {
    return firstRecord(std::string("SELECT ") + kRecordColumns + " FROM screenshots WHERE id=?",
                       [&](Statement& st) { st.bindInt64(1, id); });
  });
}

std::optional<ScreenshotRecord> ScreenshotStore::recordByPath(const std::string& path,
                                                              sqlite::Trouble* trouble) {
  return sqlite::readNotingTrouble(*db_, trouble, [&] {
    return firstRecord(std::string("SELECT ") + kRecordColumns + " FROM screenshots WHERE path=?",
                       [&](Statement& st) { st.bindText(1, path); });
  });
}

std::optional<ScreenshotRecord> ScreenshotStore::recordByInode(std::uint64_t inode,
                                                               sqlite::Trouble* trouble) {
  if (trouble != nullptr) *trouble = sqlite::Trouble::none;
  if (inode == 0) return std::nullopt;
  return sqlite::readNotingTrouble(*db_, trouble, [&] {
    return firstRecord(std::string("SELECT ") + kRecordColumns + " FROM screenshots WHERE inode=?",
                       [&](Statement& st) { st.bindInt64(1, static_cast<std::int64_t>(inode)); });
  });
}

std::vector<ScreenshotRecord> ScreenshotStore::recordsByProject(const std::string& project,
                                                                std::int32_t limit,
                                                                sqlite::Trouble* trouble) {
  return sqlite::readNotingTrouble(*db_, trouble, [&] {
    return records(std::string("SELECT ") + kRecordColumns +
                       " FROM screenshots WHERE project_id=? ORDER BY created_at DESC LIMIT ?",
                   [&](Statement& st) {
                     st.bindText(1, project);
                     st.bindInt64(2, limit);
                   });
  });
}

std::vector<ScreenshotRecord> ScreenshotStore::recordsByStatus(AIStatus status, std::int32_t limit,
                                                               sqlite::Trouble* trouble) {
  return sqlite::readNotingTrouble(*db_, trouble, [&] {
    return records(std::string("SELECT ") + kRecordColumns +
                       " FROM screenshots WHERE ai_status=? ORDER BY created_at DESC LIMIT ?",
                   [&](Statement& st) {
                     st.bindText(1, toString(status));
                     st.bindInt64(2, limit);
                   });
  });
}

std::int64_t ScreenshotStore::count(AIStatus status, sqlite::Trouble* trouble) {
  return sqlite::readNotingTrouble(*db_, trouble, [&] {
    return countOf("SELECT COUNT(*) FROM screenshots WHERE ai_status=?",
                   [&](Statement& st) { st.bindText(1, toString(status)); });
  });
}

std::vector<ScreenshotRecord> ScreenshotStore::allRecords(sqlite::Trouble* trouble) {
  return sqlite::readNotingTrouble(*db_, trouble, [&] {
    return records(std::string("SELECT ") + kRecordColumns + " FROM screenshots", nullptr);
  });
}

std::int64_t ScreenshotStore::count(sqlite::Trouble* trouble) {
  return sqlite::readNotingTrouble(
      *db_, trouble, [&] { return countOf("SELECT COUNT(*) FROM screenshots", nullptr); });
}

std::optional<std::string> ScreenshotStore::caption(std::int64_t id, sqlite::Trouble* trouble) {
  return sqlite::readNotingTrouble(*db_, trouble, [&] {
    return optionalText("SELECT caption FROM screenshots WHERE id=?", id);
  });
}

std::optional<std::string> ScreenshotStore::project(std::int64_t id, sqlite::Trouble* trouble) {
  return sqlite::readNotingTrouble(*db_, trouble, [&] {
    return optionalText("SELECT project_id FROM screenshots WHERE id=?", id);
  });
}

std::optional<std::string> ScreenshotStore::optionalText(const char* sql, std::int64_t id) {
  auto st = Statement::tryPrepare(*db_, sql);
  if (!st) return std::nullopt;
  st->bindInt64(1, id);
  if (st->tryStep() != Statement::Step::row) return std::nullopt;
  return st->columnOptionalText(0);
}

std::vector<ScreenshotRecord> ScreenshotStore::search(const SearchFilter& filter,
                                                      sqlite::Trouble* trouble) {
  return sqlite::readNotingTrouble(*db_, trouble, [&] { return searchRows(filter); });
}

std::vector<ScreenshotRecord> ScreenshotStore::searchRows(const SearchFilter& filter) {
  auto match = ftsQuery(filter.text);
  if (!match) {
    Query query = searchQuery(filter);
    return records(query.sql, [&](Statement& st) { query.bind(st); });
  }
  std::vector<ScreenshotRecord> out;
  // The key, the layout, the prefix expansion and the plans read one snapshot, whatever another
  // program writes meanwhile.
  sqlite::ReadTransaction snapshot(*db_);
  if (!snapshot.began()) return out;
  // A file still in the earlier layout keeps every row's stored words in its stored index.
  const auto source = storedSource(*db_);
  if (!source) return out;
  runTextSearch(*db_, *listed_, *source, *match, filter.limit,
                [&](SearchPlan plan, PlanInput& input) {
                  out.clear();
                  Query query = searchQuery(filter, plan, input, *source);
                  auto cached = db_->tryPrepareCached(query.sql);
                  if (!cached) return RunOutcome::unprepared;
                  Statement* st = &**cached;
                  try {
                    query.bind(*st);
                  } catch (const StoreError&) {
                    return RunOutcome::failed;
                  }
                  for (;;) {
                    switch (st->tryStep()) {
                      case Statement::Step::row:
                        out.push_back(recordFromRow(*st));
                        if (plan == SearchPlan::newestMatches) {
                          input.captured.emplace_back(out.back().id, out.back().createdAt);
                        }
                        break;
                      case Statement::Step::done:
                        input.rows = out.size();
                        return RunOutcome::complete;
                      case Statement::Step::error:
                        return RunOutcome::failed;
                    }
                  }
                });
  return out;
}

std::int64_t ScreenshotStore::count(const SearchFilter& filter, sqlite::Trouble* trouble) {
  return sqlite::readNotingTrouble(*db_, trouble, [&]() -> std::int64_t {
    const auto source = storedSource(*db_);
    if (!source) return 0;
    Query query = countQuery(filter, *source);
    return countOf(query.sql, [&](Statement& st) { query.bind(st); });
  });
}

std::vector<Facet> ScreenshotStore::facets(const std::string& sql) {
  std::vector<Facet> out;
  auto guard = db_->lock();
  auto st = Statement::tryPrepare(*db_, sql);
  if (!st) return out;
  while (st->tryStep() == Statement::Step::row) {
    if (st->isNull(0)) continue;
    out.push_back(Facet{st->columnText(0), st->columnOptionalText(1), st->columnInt64(2)});
  }
  return out;
}

std::vector<Facet> ScreenshotStore::clientFacets(sqlite::Trouble* trouble) {
  return sqlite::readNotingTrouble(*db_, trouble, [&] {
    return facets(
        "SELECT client, NULL, COUNT(*) FROM screenshots WHERE client IS NOT NULL AND client != '' "
        "GROUP BY client COLLATE NOCASE ORDER BY COUNT(*) DESC");
  });
}

std::vector<Facet> ScreenshotStore::appFacets(int limit, sqlite::Trouble* trouble) {
  return sqlite::readNotingTrouble(*db_, trouble, [&] {
    return facets(
        "SELECT app, MAX(bundle_id), COUNT(*) FROM screenshots WHERE app IS NOT NULL AND app != "
        "'' GROUP BY app ORDER BY COUNT(*) DESC LIMIT " +
        std::to_string(limit));
  });
}

std::vector<std::string> ScreenshotStore::distinctClients(sqlite::Trouble* trouble) {
  return sqlite::readNotingTrouble(*db_, trouble, [&] {
    std::vector<std::string> out;
    auto st =
        Statement::tryPrepare(*db_,
                              "SELECT DISTINCT client FROM screenshots WHERE client IS NOT NULL "
                              "AND client != '' ORDER BY client COLLATE NOCASE");
    if (!st) return out;
    while (st->tryStep() == Statement::Step::row) out.push_back(st->columnText(0));
    return out;
  });
}

}  // namespace kelvo
