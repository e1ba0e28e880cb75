#include "ScreenshotStore.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <thread>
#include <utility>

#include <sqlite3.h>

#include "AI/ShownText.h"
#include "Platform/Clock.h"
#include "Platform/Files.h"
#include "Platform/FtsTerms.h"
#include "Platform/Text.h"
#include "Platform/Url.h"
#include "Redactor.h"

namespace kelvo {
namespace {

using sqlite::Statement;

bool isLetterOrDigit(char32_t c) {
  return text::isLetter(c) || text::isNumber(c);
}

// ---- schema ----

constexpr const char* kBaseColumns =
    "path, inode, original_name, created_at, indexed_at, app, bundle_id, window_title, url, "
    "ocr_text, title, tags, client, summary, sensitive, file_size, width, height, thumb_path, "
    "name_source, ai_status";

constexpr const char* kRecordColumns =
    "id, path, inode, original_name, created_at, indexed_at, app, bundle_id, window_title, url, "
    "ocr_text, title, tags, client, summary, sensitive, file_size, width, height, thumb_path, "
    "name_source, ai_status, caption, project_id";

// Columns 1 to 22, as the first schema declared them; project_id and caption follow.
constexpr const char* kColumnDeclarations =
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "path TEXT NOT NULL UNIQUE, "
    "inode INTEGER NOT NULL DEFAULT 0, "
    "original_name TEXT NOT NULL, "
    "created_at REAL NOT NULL, "
    "indexed_at REAL NOT NULL, "
    "app TEXT, "
    "bundle_id TEXT, "
    "window_title TEXT, "
    "url TEXT, "
    "ocr_text TEXT NOT NULL DEFAULT '', "
    "title TEXT, "
    "tags TEXT NOT NULL DEFAULT '', "
    "client TEXT, "
    "summary TEXT, "
    "sensitive INTEGER NOT NULL DEFAULT 0, "
    "file_size INTEGER NOT NULL DEFAULT 0, "
    "width INTEGER NOT NULL DEFAULT 0, "
    "height INTEGER NOT NULL DEFAULT 0, "
    "thumb_path TEXT, "
    "name_source TEXT NOT NULL DEFAULT 'original', "
    "ai_status TEXT NOT NULL DEFAULT 'processing'";

constexpr const char* kAllColumnsPhysical =
    "id, path, inode, original_name, created_at, indexed_at, app, bundle_id, window_title, url, "
    "ocr_text, title, tags, client, summary, sensitive, file_size, width, height, thumb_path, "
    "name_source, ai_status, project_id, caption";

constexpr const char* kIndexes =
    "CREATE INDEX IF NOT EXISTS idx_created ON screenshots(created_at DESC);"
    "CREATE INDEX IF NOT EXISTS idx_inode ON screenshots(inode);"
    "CREATE INDEX IF NOT EXISTS idx_status ON screenshots(ai_status);"
    "CREATE INDEX IF NOT EXISTS idx_client ON screenshots(client);";

// The file name of the path in `column`: what follows its last "/".
std::string fileNameSQL(const std::string& column) {
  return "substr(" + column + ", length(rtrim(" + column + ", replace(" + column +
         ", '/', ''))) + 1)";
}

// The full-text indexes keep no text of their own: they read it from these views over the rows
// (FTS5 external content), so each text is stored once. Every write reads the view both to add
// a row's words and, before the row changes, to take them out: the index always holds what the
// view gave, whatever its expressions make of odd values.
//
// The stored index: the columns as searched without redaction. Tags are kept comma-separated and
// indexed with spaces (the same words either way); the caption is searched with the summary.
// It holds only the rows kept apart (`kCreateStoredApart`): every other row has the same words
// in the shown index, which answers for it.
// The stored words of row `s`, as the index's columns with the row id as `id`.
std::string storedColumnsSQL() {
  return "s.id AS id, " + fileNameSQL("s.path") +
         " AS name, s.title AS title, replace(s.tags, ',', ' ') AS tags, s.client AS client, "
         "CASE WHEN s.summary IS NULL THEN coalesce(s.caption, '') WHEN s.caption IS NULL THEN "
         "s.summary ELSE s.summary || char(10) || s.caption END AS summary, s.app AS app, s.url "
         "AS url, s.ocr_text AS ocr_text";
}

std::string createIndexedView() {
  return "CREATE VIEW IF NOT EXISTS screenshots_indexed AS SELECT " + storedColumnsSQL() +
         " FROM screenshots_stored_apart a JOIN screenshots s ON s.id = a.id;";
}

// The rows whose stored words differ from their shown words: the redactor hid something, or
// the row has a URL or a caption, which only the stored text searches. A row without a title
// shows its file name as its title; the name column holds the same words, so that alone keeps
// no row apart.
constexpr const char* kCreateStoredApart =
    "CREATE TABLE IF NOT EXISTS screenshots_stored_apart(id INTEGER PRIMARY KEY);";
constexpr const char* kApartCondition =
    "(coalesce(url, '') != '' OR caption IS NOT NULL OR EXISTS (SELECT 1 FROM "
    "screenshots_shown_text o WHERE o.id = screenshots.id))";

// The shown text of the rows whose shown text differs from the stored one (the redactor hid
// something); every other row shows its stored text and keeps no second copy.
constexpr const char* kCreateShownText =
    "CREATE TABLE IF NOT EXISTS screenshots_shown_text(id INTEGER PRIMARY KEY, name TEXT, "
    "title TEXT, tags TEXT, client TEXT, summary TEXT, app TEXT, ocr_text TEXT);";

// The shown index: what the read tools show (no URL, no caption; a screenshot without a title
// shows its file name), from the shown copy where a row has one.
std::string createShownView() {
  const std::string name = fileNameSQL("s.path");
  std::string sql = "CREATE VIEW IF NOT EXISTS screenshots_shown_indexed AS SELECT s.id AS id, ";
  sql += "iif(o.id IS NULL, " + name + ", o.name) AS name, ";
  sql += "iif(o.id IS NULL, iif(coalesce(s.title, '') = '', " + name +
         ", s.title), o.title) AS "
         "title, ";
  sql += "iif(o.id IS NULL, replace(s.tags, ',', ' '), o.tags) AS tags, ";
  for (const char* column : {"client", "summary", "app"}) {
    sql += std::string("iif(o.id IS NULL, s.") + column + ", o." + column + ") AS " + column + ", ";
  }
  sql += "iif(o.id IS NULL, s.ocr_text, o.ocr_text) AS ocr_text ";
  return sql + "FROM screenshots s LEFT JOIN screenshots_shown_text o ON o.id = s.id;";
}

constexpr const char* kCreateFTS =
    "CREATE VIRTUAL TABLE IF NOT EXISTS screenshots_fts USING fts5(name, title, tags, client, "
    "summary, app, url, ocr_text, content = 'screenshots_indexed', content_rowid = 'id', "
    "tokenize = 'unicode61 remove_diacritics 2');";

constexpr const char* kCreateShownFTS =
    "CREATE VIRTUAL TABLE IF NOT EXISTS screenshots_shown_fts USING fts5(name, title, tags, "
    "client, summary, app, ocr_text, content = 'screenshots_shown_indexed', content_rowid = "
    "'id', tokenize = 'unicode61 remove_diacritics 2');";

// While a file of the earlier layout is brought over, the new indexes are made under these
// names beside the earlier ones, which answer until the switch; then the earlier ones take these
// names until their pages are freed.
constexpr const char* kNextFTS = "kelvo_next_fts";
constexpr const char* kNextShownFTS = "kelvo_next_shown_fts";
constexpr const char* kRetiredFTS = "kelvo_retired_fts";
constexpr const char* kRetiredShownFTS = "kelvo_retired_shown_fts";
// Rows of a retired table freed by the first step on it.
constexpr std::int64_t kFirstFreeBatch = 64;
// The name of the conversion's pass over the rows (see `shownindex::Pass`).
constexpr const char* kConversionPass = "convert_screenshots";
// Set when a delete took words out of the new indexes before the switch: their merge follows it.
constexpr const char* kMergeOwedKey = "merge_after_switch";
// Set by a delete that took words out of the indexes that answer: their merge is owed.
const sqlite::MergeMark& deletesMergeMark() {
  static const sqlite::MergeMark mark{"meta"};
  return mark;
}

// The new stored index alone, for a file whose indexes already read the rows but whose stored
// index holds every row (see `ScreenshotStore::storedConversion`).
std::string createNextStoredFTS() {
  std::string stored = kCreateFTS;
  const std::string from = "EXISTS screenshots_fts";
  stored.replace(stored.find(from), from.size(), std::string("EXISTS ") + kNextFTS);
  return stored;
}

std::string createNextFTS() {
  std::string shown = kCreateShownFTS;
  const std::string fromShown = "EXISTS screenshots_shown_fts";
  shown.replace(shown.find(fromShown), fromShown.size(), std::string("EXISTS ") + kNextShownFTS);
  return createNextStoredFTS() + shown;
}

// The stored text of every row, as the earlier layout's stored index holds it: the rows a write
// changes are taken out of that index and put in again from here. A view of the connection's
// own, so the file's format gains nothing.
std::string createEarlierView() {
  return "CREATE TEMP VIEW IF NOT EXISTS kelvo_earlier_indexed AS SELECT " + storedColumnsSQL() +
         " FROM main.screenshots s;";
}

// The first layout kept a copy of the text inside each index; files written with it still do
// until they are opened once.
constexpr const char* kCreateCopyingFTS =
    "CREATE VIRTUAL TABLE IF NOT EXISTS screenshots_fts USING fts5(name, title, tags, client, "
    "summary, app, url, ocr_text, tokenize = 'unicode61 remove_diacritics 2');"
    "CREATE VIRTUAL TABLE IF NOT EXISTS screenshots_shown_fts USING fts5(name, title, tags, "
    "client, summary, app, ocr_text, tokenize = 'unicode61 remove_diacritics 2');";

// The capture-order key (see `ScreenshotStore::captureOrderKey`) is kept by this store's writes;
// any other writer (the previous release after a downgrade, a database tool) that changes a
// capture time or an id, or inserts a row below the highest id, breaks its promise. The file
// itself forgets the key then, for every writer, so that no search trusts it until the store
// writes it afresh. A row inserted above every id needs no trigger: the key's <seen> tells it.
// The store's own inserts take the highest id and run no trigger body.
constexpr const char* kCreateCaptureOrderTriggers =
    "CREATE TRIGGER IF NOT EXISTS screenshots_capture_moved AFTER UPDATE OF created_at, id ON "
    "screenshots WHEN NEW.created_at IS NOT OLD.created_at OR NEW.id IS NOT OLD.id BEGIN DELETE "
    "FROM meta WHERE key = 'capture_order'; END;"
    "CREATE TRIGGER IF NOT EXISTS screenshots_capture_inserted AFTER INSERT ON screenshots WHEN "
    "EXISTS (SELECT 1 FROM screenshots WHERE id > NEW.id) BEGIN DELETE FROM meta WHERE key = "
    "'capture_order'; END;";

// The columns of the two indexes, as their views name them.
constexpr const char* kIndexedColumns = "name, title, tags, client, summary, app, url, ocr_text";
constexpr const char* kShownColumns = "name, title, tags, client, summary, app, ocr_text";

// The two full-text indexes as the words of a row move between them and their views.
const shownindex::FullText& storedWords() {
  static const shownindex::FullText text{"screenshots_fts", "screenshots_indexed", kIndexedColumns};
  return text;
}

const shownindex::FullText& shownWords() {
  static const shownindex::FullText text{"screenshots_shown_fts", "screenshots_shown_indexed",
                                         kShownColumns};
  return text;
}

const shownindex::FullText& nextStoredWords() {
  static const shownindex::FullText text{kNextFTS, "screenshots_indexed", kIndexedColumns};
  return text;
}

const shownindex::FullText& nextShownWords() {
  static const shownindex::FullText text{kNextShownFTS, "screenshots_shown_indexed", kShownColumns};
  return text;
}

// The earlier layout's indexes keep their own copy of the text: a row leaves them by its rowid.
const shownindex::FullText& earlierStoredWords() {
  static const shownindex::FullText text{"screenshots_fts", "temp.kelvo_earlier_indexed",
                                         kIndexedColumns};
  return text;
}

const shownindex::FullText& earlierShownWords() {
  static const shownindex::FullText text{"screenshots_shown_fts", "screenshots_shown_indexed",
                                         kShownColumns};
  return text;
}

// ---- the indexes under other writers ----
//
// Another program that changes a row's text (the previous release after a downgrade, a database
// tool) does not know that the indexes read the rows through views. An index that reads
// its text from a view keeps no word list per row: the words it holds can leave it only with the
// very values it was given, which the row loses with the change. So the file takes them out
// itself, before the row changes, as the views give them then (the same views, so the values are
// those indexed, in every layout), from each index that holds the row. The row then leaves its
// shown copy and the rows kept apart, and takes the capture-order key and the repair's place with
// it: the upkeep steps make its shown text again and put its words back (see
// `ScreenshotStore::repairStep`). This store's own connections run no triggers.
//
// An earlier release's writer deletes the row's entry from "screenshots_fts" by its rowid after
// its change and writes its own. The row is no longer in the view of the rows kept apart by then,
// so that delete takes nothing out, and the words it writes are found held for a row not kept
// apart, which the repair takes out. While the earlier layout is brought over, its indexes keep
// their own copy of the words: the row's copy leaves them by its rowid (that writer's delete then
// finds nothing, and its words stay, a copy like the others).
constexpr const char* kTextEditedTrigger = "screenshots_text_edited";
// Where the repair of rows another program changed stands: the last id it went past.
constexpr const char* kRepairKey = "outside_repair";

// The statement of a trigger body that takes the words of row OLD out of `text`, as its view
// gives them before the change, when the index holds the row.
std::string takeOutOld(const shownindex::FullText& text) {
  return "INSERT INTO " + text.index + "(" + text.index + ", rowid, " + text.columns +
         ") SELECT 'delete', id, " + text.columns + " FROM " + text.view +
         " WHERE id = OLD.id AND EXISTS (SELECT 1 FROM " + text.index +
         "_docsize WHERE id = OLD.id); ";
}

// The CREATE text of the trigger for a layout whose indexes that read the rows are `texts` and
// whose indexes that keep a copy of the words are `copies`.
std::string outsideEditTrigger(const std::vector<shownindex::FullText>& texts,
                               const std::vector<std::string>& copies) {
  std::string body;
  for (const auto& text : texts) body += takeOutOld(text);
  // A copy leaves by its rowid, as often as it is asked to.
  for (const auto& copy : copies) body += "DELETE FROM " + copy + " WHERE rowid = OLD.id; ";
  body +=
      "DELETE FROM screenshots_shown_text WHERE id = OLD.id; DELETE FROM screenshots_stored_apart "
      "WHERE id = OLD.id; ";
  std::string columns;
  std::string changed;
  for (const char* column :
       {"id", "path", "title", "tags", "client", "summary", "caption", "app", "url", "ocr_text"}) {
    columns += std::string(columns.empty() ? "" : ", ") + column;
    changed +=
        std::string(changed.empty() ? "" : " OR ") + "NEW." + column + " IS NOT OLD." + column;
  }
  return std::string("CREATE TRIGGER ") + kTextEditedTrigger + " BEFORE UPDATE OF " + columns +
         " ON screenshots WHEN " + changed + " BEGIN " + body + "DELETE FROM meta WHERE key IN ('" +
         ScreenshotStore::captureOrderKey + "', '" + kRepairKey + "'); END";
}

// Merges every segment of the full-text index into one, so words of deleted rows are gone
// from the file rather than hidden behind delete markers (with secure_delete the freed
// pages are overwritten).
constexpr const char* kOptimizeFTS =
    "INSERT INTO screenshots_fts(screenshots_fts) VALUES('optimize')";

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

// ---- value types ----------------------------------------------------------------

std::string_view toString(NameSource value) {
  switch (value) {
    case NameSource::original:
      return "original";
    case NameSource::fallback:
      return "fallback";
    case NameSource::ai:
      return "ai";
    case NameSource::user:
      return "user";
  }
  return "original";
}

std::string_view toString(AIStatus value) {
  switch (value) {
    case AIStatus::processing:
      return "processing";
    case AIStatus::done:
      return "done";
    case AIStatus::pending:
      return "pending";
    case AIStatus::skipped:
      return "skipped";
  }
  return "processing";
}

template <>
std::optional<NameSource> fromString<NameSource>(std::string_view raw) {
  for (auto v : {NameSource::original, NameSource::fallback, NameSource::ai, NameSource::user}) {
    if (toString(v) == raw) return v;
  }
  return std::nullopt;
}

template <>
std::optional<AIStatus> fromString<AIStatus>(std::string_view raw) {
  for (auto v : {AIStatus::processing, AIStatus::done, AIStatus::pending, AIStatus::skipped}) {
    if (toString(v) == raw) return v;
  }
  return std::nullopt;
}

ScreenshotRecord::ScreenshotRecord(std::string path, std::string originalName, double createdAt,
                                   double indexedAt)
    : path(std::move(path)),
      originalName(std::move(originalName)),
      createdAt(createdAt),
      indexedAt(indexedAt) {}

ScreenshotRecord::ScreenshotRecord(std::string path, std::string originalName, double createdAt)
    : ScreenshotRecord(std::move(path), std::move(originalName), createdAt, systemNow()) {}

std::string ScreenshotRecord::fileName() const {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ScreenshotRecord::fileURL() const {
  return "file://" + url::percentEncode(path, url::kUnreservedPathBytes);
}

// ---- opening and migration ------------------------------------------------------

namespace {

// The CREATE statement SQLite keeps for `name`, or nothing.
std::optional<std::string> schemaSQL(sqlite::Connection& db, const std::string& name) {
  auto st = Statement::tryPrepare(db, "SELECT sql FROM sqlite_master WHERE name = ?");
  if (!st) return std::nullopt;
  st->bindText(1, name);
  if (st->tryStep() != Statement::Step::row || st->isNull(0)) return std::nullopt;
  return st->columnText(0);
}

// The size of the pages of a new file. A row with its recognised text (2-3 KB) would take a page
// of 4 KB to itself, wasting about a third of the table; pages of 8 KB hold three such rows. A
// file's page size is fixed once it is in write-ahead mode, so it is set before; another
// connection making the same new file at that moment may give it the default size.
constexpr int kPageSize = 8192;

}  // namespace

// The shown form of a record's columns, and whether any differs from the stored one.
struct ScreenshotStore::ShownFields {
  std::string name;
  std::string title;
  std::string tags;
  std::optional<std::string> client;
  std::optional<std::string> summary;
  std::optional<std::string> app;
  std::string ocrText;
  bool differs = false;
};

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
  if (upkeep_.onOpen) upkeep_.onOpen(*db_);
  markOrderUnlessRepairOwed();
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
    migrateLocked(db);
    keepOutsideEditTriggers(db);
  });
}

void ScreenshotStore::keepOutsideEditTriggers(sqlite::Connection& db) {
  const auto converting = shownindex::value(db, shownVersionTable, convertingKey);
  std::vector<shownindex::FullText> texts;
  std::vector<std::string> copies;
  if (!converting) {
    texts = {storedWords(), shownWords()};
  } else if (*converting == storedConversion) {
    // The earlier stored index holds every row's words, as the row gives them.
    texts = {nextStoredWords(),
             shownWords(),
             {"screenshots_fts", "(SELECT " + storedColumnsSQL() + " FROM screenshots s)",
              kIndexedColumns}};
  } else {
    texts = {nextStoredWords(), nextShownWords()};
    copies = {"screenshots_fts", "screenshots_shown_fts"};
  }
  const std::string sql = outsideEditTrigger(texts, copies);
  if (schemaSQL(db, kTextEditedTrigger) == sql) return;
  db.exec(std::string("DROP TRIGGER IF EXISTS ") + kTextEditedTrigger + "; " + sql + ";");
}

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
  const bool autoincrement = usesAutoincrement(&db, "screenshots");
  // A file from before the indexes read the rows' text, or one whose table an earlier version
  // made without its index, goes the way of the old layout and is then brought over at once.
  const bool copying = ftsSQL ? ftsSQL->find("content = ") == std::string::npos : !autoincrement;
  if (copying) db.exec(kCreateCopyingFTS);
  // The key's keyword changes nothing in the rows: it is added in place, and a table of a shape
  // no release wrote is copied instead.
  if (!autoincrement && !addAutoincrementInPlace(db)) rebuildWithAutoincrement(db, copying);
  // Filled by the rebuild of the shown index that follows when its version is not recorded.
  for (const char* column : {"shown_app", "shown_client"}) {
    if (!db.hasColumn("screenshots", column)) {
      db.exec(std::string("ALTER TABLE screenshots ADD COLUMN ") + column + " TEXT");
    }
  }
  // A file without the triggers may have had capture times changed by anyone: the key it holds
  // is checked against the rows again (see `markCaptureOrder`).
  if (!schemaSQL(db, "screenshots_capture_moved") ||
      !schemaSQL(db, "screenshots_capture_inserted")) {
    db.writeSavepoint([&] {
      db.exec(std::string(kCreateCaptureOrderTriggers) + "DELETE FROM meta WHERE key = '" +
              captureOrderKey + "';");
    });
  }
  if (copying) {
    // Brought over in steps (`upkeepStep`); until the switch the earlier indexes answer.
    beginConversion(db);
    return;
  }
  db.exec(createIndexedView() + kCreateShownText + createShownView() + kCreateFTS +
          kCreateShownFTS);
  beginStoredConversion(db);
  // A file without rows has nothing to make again: its shown index is current at once.
  db.exec(std::string("INSERT OR REPLACE INTO meta(key, value) SELECT '") + shownindex::versionKey +
          "', '" + std::to_string(Redactor::rulesVersion) +
          "' WHERE NOT EXISTS (SELECT 1 FROM screenshots) AND NOT EXISTS (SELECT 1 FROM meta "
          "WHERE key = '" +
          shownindex::versionKey + "' AND value = '" + std::to_string(Redactor::rulesVersion) +
          "')");
}

void ScreenshotStore::beginConversion(sqlite::Connection& db) {
  if (shownindex::value(db, shownVersionTable, convertingKey)) return;
  db.writeSavepoint([&] {
    if (shownindex::value(db, shownVersionTable, convertingKey)) return;
    db.exec(std::string(kCreateStoredApart) + kCreateShownText + createIndexedView() +
            createShownView() + createNextFTS() +
            "DELETE FROM screenshots_stored_apart; DELETE FROM screenshots_shown_text;"
            "INSERT OR REPLACE INTO meta(key, value) VALUES('" +
            convertingKey + "', '1');");
  });
}

void ScreenshotStore::beginStoredConversion(sqlite::Connection& db) {
  auto done = [&] {
    return shownindex::value(db, shownVersionTable, storedApartKey) ||
           shownindex::value(db, shownVersionTable, convertingKey);
  };
  if (done()) return;
  db.writeSavepoint([&] {
    // Another process may have begun since the look above.
    if (done()) return;
    // The view the stored index reads gives only the rows kept apart from now on: the earlier
    // index answers from its own words (a search reads no text through it) and the writes take
    // a row's words out of it as the connection's view of every row gives them.
    std::string script =
        "DELETE FROM screenshots_stored_apart; DROP VIEW IF EXISTS screenshots_indexed;" +
        createIndexedView();
    bool empty = true;
    {
      Statement rows(db, "SELECT EXISTS (SELECT 1 FROM screenshots)");
      empty = rows.step() && rows.columnInt64(0) == 0;
    }
    // A file without rows (a new one) has nothing to bring over.
    script += empty ? std::string("INSERT OR REPLACE INTO meta(key, value) VALUES('") +
                          storedApartKey + "', '1');"
                    : createNextStoredFTS() + "INSERT OR REPLACE INTO meta(key, value) VALUES('" +
                          convertingKey + "', '" + storedConversion + "');";
    db.exec(script);
  });
}

void ScreenshotStore::rebuildWithAutoincrement(sqlite::Connection& db, bool copying) {
  // Renaming a table checks the views of the file, which would miss the table dropped below.
  std::string script =
      "DROP VIEW IF EXISTS screenshots_indexed; DROP VIEW IF EXISTS screenshots_shown_indexed;";
  script += std::string("CREATE TABLE screenshots_v4(") + kColumnDeclarations +
            ", project_id TEXT, caption TEXT);";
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
    // The indexes read the rows: made again from them, they hold no word of a row that is gone.
    script += createIndexedView() + createShownView() +
              "INSERT INTO screenshots_fts(screenshots_fts) VALUES('rebuild');"
              "INSERT INTO screenshots_shown_fts(screenshots_shown_fts) VALUES('rebuild');";
  }
  // The rebuilt table has no shown columns: the shown index is made again.
  script += "DELETE FROM meta WHERE key = '" + std::string(shownindex::versionKey) + "';";
  db.writeSavepoint([&] { db.exec(script); });
}

namespace {

// `sql`, the CREATE text of the screenshot table, with AUTOINCREMENT after the key of its first
// column, when that column is "id INTEGER PRIMARY KEY" (in any letter case and spacing) as every
// release wrote it; nothing for any other shape.
std::optional<std::string> withAutoincrement(const std::string& sql) {
  const auto open = sql.find('(');
  if (open == std::string::npos) return std::nullopt;
  const auto end = sql.find_first_of(",)", open + 1);
  if (end == std::string::npos) return std::nullopt;
  std::string words;
  bool blank = true;
  for (char c : std::string_view(sql).substr(open + 1, end - open - 1)) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      blank = true;
      continue;
    }
    if (blank && !words.empty()) words += ' ';
    blank = false;
    // SQL keywords are ASCII; a full case mapping could turn other letters into ASCII ones.
    words += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (words != "ID INTEGER PRIMARY KEY") return std::nullopt;
  return sql.substr(0, end) + " AUTOINCREMENT" + sql.substr(end);
}

// Each column of `table` as SQLite reads its CREATE text: name, type, whether it may be null, its
// default, its place in the key and whether it is hidden.
std::vector<std::string> columnsAsRead(sqlite::Connection& db, const std::string& table) {
  std::vector<std::string> out;
  Statement st(db,
               "SELECT quote(name) || ' ' || quote(type) || ' ' || \"notnull\" || ' ' || "
               "quote(dflt_value) || ' ' || pk || ' ' || hidden FROM pragma_table_xinfo(?)");
  st.bindText(1, table);
  while (st.step()) out.push_back(st.columnText(0));
  return out;
}

// Turns off the editing of the schema table when it leaves, whatever happened meanwhile.
class SchemaEdit {
 public:
  explicit SchemaEdit(sqlite::Connection& db) : db_(db) { db_.exec("PRAGMA writable_schema = ON"); }
  ~SchemaEdit() {
    try {
      db_.exec("PRAGMA writable_schema = OFF");
    } catch (const StoreError&) {
      // Setting a flag of the connection does not fail.
    }
  }
  SchemaEdit(const SchemaEdit&) = delete;
  SchemaEdit& operator=(const SchemaEdit&) = delete;

 private:
  sqlite::Connection& db_;
};

}  // namespace

bool ScreenshotStore::addAutoincrementInPlace(sqlite::Connection& db) {
  const auto sql = schemaSQL(db, "screenshots");
  const auto edited = sql ? withAutoincrement(*sql) : std::nullopt;
  if (!edited) return false;
  // A schema text SQLite cannot read would leave the file unreadable: the new text is read by a
  // private database first, and must give the same columns with AUTOINCREMENT.
  {
    auto scratch = sqlite::Connection::openStore(":memory:");
    try {
      Statement(*scratch, *edited).step();
    } catch (const StoreError&) {
      return false;
    }
    if (!schemaSQL(*scratch, "sqlite_sequence") ||
        columnsAsRead(*scratch, "screenshots") != columnsAsRead(db, "screenshots")) {
      return false;
    }
  }
  try {
    db.writeSavepoint([&] {
      // A table with AUTOINCREMENT needs "sqlite_sequence", which SQLite makes with the first such
      // table of a file and keeps once made.
      if (!schemaSQL(db, "sqlite_sequence")) {
        db.exec(
            "CREATE TABLE kelvo_sequence_maker(id INTEGER PRIMARY KEY AUTOINCREMENT);"
            "DROP TABLE kelvo_sequence_maker;");
      }
      // A plain INTEGER PRIMARY KEY reuses the highest id after it is deleted, so the highest id
      // ever used may survive only as a full-text rowid; new ids start above every one of them,
      // and words that a row of a deleted id left behind never find a new row.
      std::string highest =
          "max(coalesce((SELECT seq FROM sqlite_sequence WHERE name = "
          "'screenshots'), 0), coalesce((SELECT max(id) FROM screenshots), 0)";
      for (const char* index : {"screenshots_fts", "screenshots_shown_fts"}) {
        const auto indexSQL = schemaSQL(db, index);
        if (!indexSQL) continue;
        const std::string name = index;
        highest += indexSQL->find("content = ") == std::string::npos
                       ? ", coalesce((SELECT max(rowid) FROM " + name + "), 0)"
                       : ", coalesce((SELECT max(id) FROM " + name + "_docsize), 0)";
      }
      db.exec(
          "DELETE FROM sqlite_sequence WHERE name = 'screenshots';"
          "INSERT INTO sqlite_sequence(name, seq) SELECT 'screenshots', " +
          highest + ");");
      // AUTOINCREMENT only makes SQLite keep the highest id in "sqlite_sequence": the table's rows
      // and pages stay as they are, and only its CREATE text changes. That is the edit SQLite
      // documents for changes that leave the stored content alone: the text in the schema table,
      // then a new schema version in the same transaction, so every connection (this one too)
      // reads the schema again before its next statement.
      std::int64_t version = 0;
      {
        Statement st(db, "PRAGMA schema_version");
        if (st.step()) version = st.columnInt64(0);
      }
      SchemaEdit edit(db);
      Statement update(db,
                       "UPDATE sqlite_master SET sql = ? WHERE type = 'table' AND name = "
                       "'screenshots'");
      update.bindText(1, *edited);
      update.step();
      if (db.changes() != 1) throw StoreError("unknown");
      db.exec("PRAGMA schema_version = " + std::to_string(version + 1));
    });
  } catch (const StoreError&) {
    // A connection that refuses to edit the schema (defensive mode) changed nothing.
    return false;
  }
  return usesAutoincrement(&db, "screenshots");
}

// ---- upkeep ---------------------------------------------------------------------

namespace {

bool hasTable(sqlite::Connection& db, const std::string& name) {
  return schemaSQL(db, name).has_value();
}

}  // namespace

void ScreenshotStore::remakeShown(std::int64_t id, bool converting) {
  auto stored = record(id);
  if (!stored) return;
  if (converting && conversion() == Conversion::stored) {
    // Only the stored index is new: the row is kept apart when its stored words differ from its
    // shown ones, and its words go in when it is.
    shownindex::replaceWords(*db_, nextStoredWords(), id, [&] { keepApart(id); });
    return;
  }
  const ShownFields shown = shownFields(*stored);
  // New rules may keep the row apart, or no longer: its stored words follow.
  shownindex::replaceWords(*db_, converting ? nextShownWords() : shownWords(), id, [&] {
    shownindex::replaceWords(*db_, converting ? nextStoredWords() : storedWords(), id, [&] {
      writeShown(id, shown, false);
      keepApart(id);
    });
  });
}

ScreenshotStore::Upkeep ScreenshotStore::upkeepDue() {
  auto guard = db_->lock();
  // Rows another program wrote or changed are repaired first: until then searches miss them.
  if (!captureOrderFrom(*db_)) {
    if (db_->lastFailureWasBusyOrInterrupted()) db_->fail();
    return Upkeep::repairing;
  }
  if (converting()) return Upkeep::converting;
  if (hasTable(*db_, kRetiredFTS) || hasTable(*db_, kRetiredShownFTS)) return Upkeep::freeing;
  // Rows deleted during a conversion left their words in the new indexes' segments: the merge
  // that takes them out is owed until it has ended, whatever process ends it.
  if (shownindex::value(*db_, shownVersionTable, kMergeOwedKey) ||
      sqlite::mergeOwed(*db_, deletesMergeMark())) {
    return Upkeep::merging;
  }
  if (!shownindex::current(*db_, shownVersionTable)) {
    if (db_->lastFailureWasBusyOrInterrupted()) db_->fail();
    return Upkeep::rebuilding;
  }
  return Upkeep::idle;
}

std::uint64_t ScreenshotStore::spaceNeeded(Upkeep due, const shownindex::Progress& progress) {
  auto guard = db_->lock();
  const std::uint64_t pageSize = shownindex::pageSizeOf(*db_);
  // The log grows to the checkpoint threshold and one step's writes past it before it is copied
  // back and begun again.
  const auto threshold = static_cast<std::uint64_t>(
      std::max<std::int64_t>(shownindex::pragmaOf(*db_, "wal_autocheckpoint"), 1000));
  std::uint64_t need = 2 * threshold * pageSize;
  if (due == Upkeep::converting) {
    // The new shown index holds the words of every row, as the earlier one does (without their
    // copy of the text), and the new stored index those of the few rows kept apart; the part not
    // yet made is needed. A file of the release before the shown index has only the empty one its
    // open made: the words of its stored index (beside its copy of the text) stand for them, as
    // they do for the rows an earlier shown index lacks. A file that cannot tell counts a third
    // of its pages.
    const auto shownBytes =
        shownindex::pageBytes(*db_, {"screenshots_shown_fts_data", "screenshots_shown_fts_idx",
                                     "screenshots_shown_fts_docsize"});
    const auto storedBytes = shownindex::pageBytes(
        *db_, {"screenshots_fts_data", "screenshots_fts_idx", "screenshots_fts_docsize"});
    const std::uint64_t words = std::max(shownBytes.value_or(0), storedBytes.value_or(0));
    const std::uint64_t whole =
        words > 0
            ? words + words / 4
            : static_cast<std::uint64_t>(shownindex::pragmaOf(*db_, "page_count")) * pageSize / 3;
    const auto total = static_cast<std::uint64_t>(std::max<std::int64_t>(progress.total, 1));
    const auto left = static_cast<std::uint64_t>(
        std::clamp<std::int64_t>(progress.total - progress.done, 0, progress.total));
    need += progress.total > 0 ? whole / total * left : whole;
  }
  // Free pages inside the file are used before the file grows.
  const auto freePages = static_cast<std::uint64_t>(shownindex::pragmaOf(*db_, "freelist_count"));
  const std::uint64_t inside = freePages * pageSize;
  return need > inside ? need - inside : 0;
}

shownindex::UpkeepStep ScreenshotStore::upkeepStep(std::optional<double> at) {
  using State = shownindex::UpkeepStep::State;
  const double now = at.value_or(systemNow());
  shownindex::UpkeepStep out;
  const Upkeep due = upkeepDue();
  if (due == Upkeep::idle) {
    if (shownindex::value(*db_, shownVersionTable, shownindex::upkeepKey)) {
      db_->writeSavepoint([&] { shownindex::endUpkeep(*db_, shownVersionTable); });
    }
    return out;
  }
  out.state = State::working;
  bool elsewhere = false;
  // Inside the step's transaction: the claim, and the work still the one seen above.
  auto begin = [&] {
    if (!shownindex::claimUpkeep(*db_, shownVersionTable, owner_, now)) {
      elsewhere = true;
      return false;
    }
    return upkeepDue() == due;
  };
  auto refused = [&] {
    if (elsewhere) {
      out.state = State::elsewhere;
      out.rest = std::chrono::milliseconds(1000);
    }
    return out;
  };
  std::unique_ptr<shownindex::Rebuild>& rebuild =
      due == Upkeep::converting ? conversion_ : shownRebuild_;
  if ((due == Upkeep::converting || due == Upkeep::rebuilding) && !rebuild) {
    const bool earlier = due == Upkeep::converting;
    rebuild = std::make_unique<shownindex::Rebuild>(
        std::vector<shownindex::Pass>{
            {"screenshots", [this, earlier](std::int64_t id) { remakeShown(id, earlier); },
             earlier ? kConversionPass : ""}},
        upkeep_.step);
  }
  if (due == Upkeep::converting) {
    // The new indexes grow beside the earlier ones until the switch: without room for them the
    // conversion waits, and the store goes on in the layout it has.
    const auto progress = shownindex::upkeepRecord(*db_, shownVersionTable);
    shownindex::Progress told;
    if (progress) {
      told.done = progress->done;
      told.total = progress->total;
    } else {
      told.total = count();
    }
    const auto free =
        upkeep_.freeSpace ? upkeep_.freeSpace(db_->path()) : files::availableBytes(db_->path());
    // The need is weighed (which reads the sizes of the earlier indexes) only when the room left
    // is less than the file itself and a log.
    std::uint64_t need = 0;
    if (free) {
      auto guard = db_->lock();
      const auto bound =
          (static_cast<std::uint64_t>(shownindex::pragmaOf(*db_, "page_count")) + 4000) *
          shownindex::pageSizeOf(*db_);
      if (*free < bound) need = spaceNeeded(due, told);
    }
    if (free && *free < need) {
      out.state = State::noSpace;
      out.spaceNeeded = need;
      out.progress = told;
      out.rest = std::chrono::milliseconds(60'000);
      return out;
    }
  }
  shownindex::CheckpointsBetweenSteps checkpoints(*db_);
  if (checkpoints.restsForLog(shownVersionTable, out)) return out;
  try {
    if (due == Upkeep::freeing) {
      const auto start = std::chrono::steady_clock::now();
      bool ran = false;
      db_->writeSavepoint([&] {
        if (!begin()) return;
        ran = true;
        if (!freeRetired()) shownindex::endUpkeep(*db_, shownVersionTable);
        sqlite::givePagesBack(*db_);
      });
      if (!ran) return refused();
      const auto held = std::chrono::steady_clock::now() - start;
      fitFreeBatch(held);
      out.rest = std::chrono::duration_cast<std::chrono::milliseconds>(held);
    } else if (due == Upkeep::repairing) {
      if (repairTotal_ < 0) {
        auto guard = db_->lock();
        repairTotal_ = repaired_ + static_cast<std::int64_t>(
                                       unindexedRows(repairFrom(), mostRepairCounted).size());
      }
      const auto start = std::chrono::steady_clock::now();
      bool ran = false;
      bool more = false;
      db_->writeSavepoint([&] {
        if (!begin()) return;
        ran = true;
        more = repairStep();
        repairTotal_ = std::max(repairTotal_, repaired_);
        if (more) {
          shownindex::noteUpkeep(*db_, shownVersionTable, owner_, now, repaired_, repairTotal_);
        } else {
          shownindex::endUpkeep(*db_, shownVersionTable);
        }
      });
      if (!ran) return refused();
      out.progress.done = more ? repaired_ : repairTotal_;
      out.progress.total = repairTotal_;
      if (!more) {
        repaired_ = 0;
        repairTotal_ = -1;
      }
      out.rest = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start);
    } else if (due == Upkeep::merging) {
      const auto start = std::chrono::steady_clock::now();
      bool ran = false;
      db_->writeSavepoint([&] {
        if (!begin()) return;
        ran = true;
        const bool ended =
            sqlite::owedMergeStep(*db_, deletesMergeMark(), {"screenshots_fts", shownFTS},
                                  !mergeBegun_) == sqlite::OwedMerge::ended;
        mergeBegun_ = true;
        if (!ended) return;
        db_->exec(std::string("DELETE FROM meta WHERE key = '") + kMergeOwedKey + "'");
        shownindex::endUpkeep(*db_, shownVersionTable);
        mergeBegun_ = false;
      });
      if (!ran) return refused();
      out.rest = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start);
    } else {
      const auto made = rebuild->step(*db_, shownVersionTable, begin, [&](const auto& progress) {
        shownindex::noteUpkeep(*db_, shownVersionTable, owner_, now, progress.done, progress.total);
      });
      if (!made.ran) return refused();
      out.progress = made.progress;
      out.rest = std::chrono::duration_cast<std::chrono::milliseconds>(made.held);
      if (!made.more) {
        if (due == Upkeep::converting) {
          switchLayouts(now);
        } else {
          db_->writeSavepoint([&] {
            if (!begin()) return;
            rebuild->forget(*db_, shownVersionTable);
            shownindex::endUpkeep(*db_, shownVersionTable);
            db_->exec(std::string("INSERT OR REPLACE INTO meta(key, value) VALUES('") +
                      shownindex::versionKey + "', '" + std::to_string(Redactor::rulesVersion) +
                      "')");
          });
        }
        rebuild.reset();
      }
    }
  } catch (const StoreError& e) {
    return shownindex::endedForSpace(e, out, [&] { return spaceNeeded(due, out.progress); });
  }
  checkpoints.afterStep();
  return out;
}

shownindex::UpkeepStep ScreenshotStore::upkeepAll() {
  return shownindex::upkeepAll([this] { return upkeepStep(); });
}

void ScreenshotStore::switchLayouts(double now) {
  db_->writeSavepoint([&] {
    if (!shownindex::claimUpkeep(*db_, shownVersionTable, owner_, now) || !converting()) return;
    // A conversion of the stored index alone leaves the shown index (and its rules) as they are.
    const bool storedOnly = conversion() == Conversion::stored;
    // The triggers name the indexes: they are made again for the layout the switch leaves.
    db_->exec(std::string("DROP TRIGGER IF EXISTS ") + kTextEditedTrigger);
    // Only names change: the readers' next snapshot finds the new indexes where the earlier ones
    // were, and `storedApartKey` tells them how to read the stored text.
    db_->exec(storedOnly
                  ? std::string("ALTER TABLE screenshots_fts RENAME TO ") + kRetiredFTS +
                        "; ALTER TABLE " + kNextFTS + " RENAME TO screenshots_fts;"
                  : std::string("ALTER TABLE screenshots_fts RENAME TO ") + kRetiredFTS +
                        "; ALTER TABLE screenshots_shown_fts RENAME TO " + kRetiredShownFTS +
                        "; ALTER TABLE " + kNextFTS + " RENAME TO screenshots_fts; ALTER TABLE " +
                        kNextShownFTS + " RENAME TO screenshots_shown_fts;");
    if (conversion_) conversion_->forget(*db_, shownVersionTable);
    // A merge owed for rows deleted meanwhile stays owed: the next steps run it (`merging`).
    db_->exec(std::string("DELETE FROM meta WHERE key IN ('") + convertingKey +
              "', 'shown_rebuild_screenshots');" +
              "INSERT OR REPLACE INTO meta(key, value) VALUES('" + storedApartKey + "', '1')" +
              (storedOnly ? std::string()
                          : ", ('" + std::string(shownindex::versionKey) + "', '" +
                                std::to_string(Redactor::rulesVersion) + "')") +
              ";");
    keepOutsideEditTriggers(*db_);
  });
}

bool ScreenshotStore::freeRetired() {
  // The retired indexes' rows go a batch a step, straight from the tables FTS5 keeps them in
  // (secure_delete zeroes their pages); the tables are dropped once all but what opening an
  // index reads (its structure, averages and settings) is gone.
  freed_ = 0;
  for (const char* retired : {kRetiredFTS, kRetiredShownFTS}) {
    if (!hasTable(*db_, retired)) continue;
    const std::string name = retired;
    const std::vector<std::pair<std::string, std::string>> parts = {
        {name + "_content", "id IN (SELECT id FROM " + name + "_content ORDER BY id LIMIT ?)"},
        {name + "_docsize", "id IN (SELECT id FROM " + name + "_docsize ORDER BY id LIMIT ?)"},
        {name + "_data",
         "id IN (SELECT id FROM " + name + "_data WHERE id > 10 ORDER BY id LIMIT ?)"},
        {name + "_idx", "(segid, term) IN (SELECT segid, term FROM " + name + "_idx LIMIT ?)"},
    };
    for (const auto& [table, condition] : parts) {
      if (!hasTable(*db_, table)) continue;
      // A table's first batch is a few pages' worth, whatever the table holds, and grows from
      // there.
      const std::int64_t batch = table == freeing_ ? freeBatch_ : kFirstFreeBatch;
      Statement st(*db_, "DELETE FROM " + table + " WHERE " + condition);
      st.bindInt64(1, batch);
      st.step();
      if (db_->changes() == 0) continue;
      freeing_ = table;
      freeBatch_ = batch;
      freed_ = db_->changes();
      return true;
    }
    db_->exec("DROP TABLE " + name);
    return true;
  }
  return false;
}

void ScreenshotStore::fitFreeBatch(std::chrono::steady_clock::duration held) {
  if (freed_ == 0) return;
  // The next batch holds the lock for about two fifths of a step, its commit included:
  // secure_delete writes every freed page again, zeroed, and the commit writes them to the log,
  // so the time bounds the log's growth as well. The rest of the step is room for a batch that
  // takes twice as long as the last (its pages read from the disk rather than the cache), and
  // a batch grows by a quarter at most, as one costs more per row once its pages no longer fit
  // the cache.
  const double scale =
      std::chrono::duration<double>(upkeep_.step * 2 / 5) /
      std::max<std::chrono::steady_clock::duration>(held, std::chrono::microseconds(100));
  freeBatch_ = std::clamp<std::int64_t>(
      static_cast<std::int64_t>(static_cast<double>(freeBatch_) * std::min(scale, 1.25)), 8,
      1 << 16);
}

// ---- writes ---------------------------------------------------------------------

sqlite::CachedStatement ScreenshotStore::statement(std::string_view sql) {
  return db_->prepareCached(sql);
}

bool ScreenshotStore::converting() {
  return conversion() != Conversion::none;
}

ScreenshotStore::Conversion ScreenshotStore::conversion() {
  auto guard = db_->lock();
  if (auto kind = shownindex::value(*db_, shownVersionTable, convertingKey)) {
    return *kind == storedConversion ? Conversion::stored : Conversion::whole;
  }
  // A read that failed tells nothing: a write then fails rather than guess the layout.
  if (db_->lastFailureWasBusyOrInterrupted()) db_->fail();
  return Conversion::none;
}

std::vector<shownindex::FullText> ScreenshotStore::wordTargets(Words words, Conversion kind) {
  std::vector<shownindex::FullText> out;
  if (words != Words::shown) {
    out.push_back(kind != Conversion::none ? nextStoredWords() : storedWords());
  }
  if (words != Words::stored) {
    out.push_back(kind == Conversion::whole ? nextShownWords() : shownWords());
  }
  return out;
}

bool ScreenshotStore::dropWords(std::int64_t id, Words words) {
  bool dropped = false;
  const Conversion kind = conversion();
  for (const auto& text : wordTargets(words, kind)) {
    dropped = shownindex::dropWords(*db_, text, id) || dropped;
  }
  if (kind == Conversion::none) return dropped;
  if (dropped) setFlag(kMergeOwedKey, "1");
  if (kind == Conversion::stored) {
    // The earlier stored index reads the rows through the view that now gives only the rows kept
    // apart: a row's words leave it as the connection's view of every row gives them.
    if (words != Words::shown) {
      dropped = shownindex::dropWords(*db_, earlierStoredWords(), id) || dropped;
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

void ScreenshotStore::addWords(std::int64_t id, Words words) {
  const Conversion kind = conversion();
  for (const auto& text : wordTargets(words, kind)) shownindex::addWords(*db_, text, id);
  if (kind == Conversion::none) return;
  if (words != Words::shown) shownindex::addWords(*db_, earlierStoredWords(), id);
  if (kind == Conversion::whole && words != Words::stored) {
    shownindex::addWords(*db_, earlierShownWords(), id);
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
    addWords(id, apart || converting() ? Words::both : Words::shown);
    noteCaptureOrder(id, record.createdAt, false);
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
    const auto before = this->record(record.id);
    const bool moved = before && before->createdAt != record.createdAt;
    // The file forgets the capture-order key when a capture time changes; this store keeps it.
    std::optional<std::string> order;
    if (moved) order = shownindex::value(*db_, shownVersionTable, captureOrderKey);
    // The words leave the indexes while the row still holds them.
    dropWords(record.id, Words::both);
    Statement st(*db_, sql);
    bindFields(st, record, 1);
    st.bindInt64(22, record.id);
    st.step();
    // No row, no full-text row: an orphan would keep words for an id that may be used later.
    if (db_->changes() == 0) return;
    writeShown(record.id, shown, false);
    keepApart(record.id);
    addWords(record.id, Words::both);
    if (moved) {
      if (order) setFlag(captureOrderKey, *order);
      noteCaptureOrder(record.id, record.createdAt, true);
    }
  });
}

void ScreenshotStore::remove(std::int64_t id) {
  auto guard = db_->lock();
  bool removedWords = db_->writeSavepoint([&] {
    const bool dropped = dropWords(id, Words::both);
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

void ScreenshotStore::rewriteText(std::int64_t id, const std::function<void()>& change) {
  dropWords(id, Words::both);
  change();
  auto stored = record(id);
  if (!stored) return;
  writeShown(id, shownFields(*stored), false);
  keepApart(id);
  addWords(id, Words::both);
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
    rewriteText(id, [&] {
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
    rewriteText(id, [&] {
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
    dropWords(id, Words::stored);
    Statement st(*db_, "UPDATE screenshots SET caption=? WHERE id=?");
    st.bindOptionalText(1, trimmed);
    st.bindInt64(2, id);
    st.step();
    if (db_->changes() == 0) return;
    keepApart(id);
    addWords(id, Words::stored);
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
  return shownindex::value(*db_, "meta", key);
}

void ScreenshotStore::setFlag(const std::string& key, const std::string& value) {
  auto guard = db_->lock();
  Statement st(*db_, "INSERT OR REPLACE INTO meta(key, value) VALUES(?, ?)");
  st.bindText(1, key);
  st.bindText(2, value);
  st.step();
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

std::optional<ScreenshotRecord> ScreenshotStore::record(std::int64_t id) {
  return firstRecord(std::string("SELECT ") + kRecordColumns + " FROM screenshots WHERE id=?",
                     [&](Statement& st) { st.bindInt64(1, id); });
}

std::optional<ScreenshotRecord> ScreenshotStore::recordByPath(const std::string& path) {
  return firstRecord(std::string("SELECT ") + kRecordColumns + " FROM screenshots WHERE path=?",
                     [&](Statement& st) { st.bindText(1, path); });
}

std::optional<ScreenshotRecord> ScreenshotStore::recordByInode(std::uint64_t inode) {
  if (inode == 0) return std::nullopt;
  return firstRecord(std::string("SELECT ") + kRecordColumns + " FROM screenshots WHERE inode=?",
                     [&](Statement& st) { st.bindInt64(1, static_cast<std::int64_t>(inode)); });
}

std::vector<ScreenshotRecord> ScreenshotStore::recordsByProject(const std::string& project,
                                                                std::int32_t limit) {
  return records(std::string("SELECT ") + kRecordColumns +
                     " FROM screenshots WHERE project_id=? ORDER BY created_at DESC LIMIT ?",
                 [&](Statement& st) {
                   st.bindText(1, project);
                   st.bindInt64(2, limit);
                 });
}

std::vector<ScreenshotRecord> ScreenshotStore::recordsByStatus(AIStatus status,
                                                               std::int32_t limit) {
  return records(std::string("SELECT ") + kRecordColumns +
                     " FROM screenshots WHERE ai_status=? ORDER BY created_at DESC LIMIT ?",
                 [&](Statement& st) {
                   st.bindText(1, toString(status));
                   st.bindInt64(2, limit);
                 });
}

std::int64_t ScreenshotStore::count(AIStatus status) {
  return countOf("SELECT COUNT(*) FROM screenshots WHERE ai_status=?",
                 [&](Statement& st) { st.bindText(1, toString(status)); });
}

std::vector<ScreenshotRecord> ScreenshotStore::allRecords() {
  return records(std::string("SELECT ") + kRecordColumns + " FROM screenshots", nullptr);
}

std::int64_t ScreenshotStore::count() {
  return countOf("SELECT COUNT(*) FROM screenshots", nullptr);
}

std::optional<std::string> ScreenshotStore::caption(std::int64_t id) {
  auto guard = db_->lock();
  auto st = Statement::tryPrepare(*db_, "SELECT caption FROM screenshots WHERE id=?");
  if (!st) return std::nullopt;
  st->bindInt64(1, id);
  if (st->tryStep() != Statement::Step::row) return std::nullopt;
  return st->columnOptionalText(0);
}

std::optional<std::string> ScreenshotStore::project(std::int64_t id) {
  auto guard = db_->lock();
  auto st = Statement::tryPrepare(*db_, "SELECT project_id FROM screenshots WHERE id=?");
  if (!st) return std::nullopt;
  st->bindInt64(1, id);
  if (st->tryStep() != Statement::Step::row) return std::nullopt;
  return st->columnOptionalText(0);
}

std::vector<ScreenshotRecord> ScreenshotStore::search(const SearchFilter& filter) {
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

std::int64_t ScreenshotStore::count(const SearchFilter& filter) {
  auto guard = db_->lock();
  const auto source = storedSource(*db_);
  if (!source) return 0;
  Query query = countQuery(filter, *source);
  return countOf(query.sql, [&](Statement& st) { query.bind(st); });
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

std::vector<Facet> ScreenshotStore::clientFacets() {
  return facets(
      "SELECT client, NULL, COUNT(*) FROM screenshots WHERE client IS NOT NULL AND client != '' "
      "GROUP BY client COLLATE NOCASE ORDER BY COUNT(*) DESC");
}

std::vector<Facet> ScreenshotStore::appFacets(int limit) {
  return facets(
      "SELECT app, MAX(bundle_id), COUNT(*) FROM screenshots WHERE app IS NOT NULL AND app != '' "
      "GROUP BY app ORDER BY COUNT(*) DESC LIMIT " +
      std::to_string(limit));
}

std::vector<std::string> ScreenshotStore::distinctClients() {
  std::vector<std::string> out;
  auto guard = db_->lock();
  auto st =
      Statement::tryPrepare(*db_,
                            "SELECT DISTINCT client FROM screenshots WHERE client IS NOT NULL "
                            "AND client != '' ORDER BY client COLLATE NOCASE");
  if (!st) return out;
  while (st->tryStep() == Statement::Step::row) out.push_back(st->columnText(0));
  return out;
}

// ---- shared rules ---------------------------------------------------------------

std::optional<std::string> ScreenshotStore::ftsQuery(std::string_view typed) {
  FtsTermList terms;
  std::vector<std::string> parts;
  std::string part;
  bool partHasLetterOrDigit = false;
  auto endPart = [&] {
    // A run of marks alone is no token for the tokenizer: as a phrase it would be empty
    // and match nothing, emptying the whole AND query.
    if (partHasLetterOrDigit) parts.push_back(part);
    part.clear();
    partHasLetterOrDigit = false;
  };
  auto endWord = [&] {
    endPart();
    if (parts.empty()) return;
    terms.add(text::joined(parts, " "));
    parts.clear();
  };
  std::size_t i = 0;
  while (i < typed.size() && !terms.full()) {
    std::size_t start = i;
    char32_t c = text::nextCodePoint(typed, i);
    if (text::isWhitespaceOrNewline(c)) {
      endWord();
    } else if (text::isLetterMarkOrNumber(c)) {
      part.append(typed.substr(start, i - start));
      partHasLetterOrDigit = partHasLetterOrDigit || isLetterOrDigit(c);
    } else {
      endPart();
    }
  }
  endWord();
  if (terms.terms().empty()) return std::nullopt;
  std::string query;
  for (const auto& term : terms.terms()) {
    if (!query.empty()) query += " AND ";
    query += '"' + term + "\"*";
  }
  return query;
}

std::string ScreenshotStore::matchRowidsSQL(std::string_view ftsTable, std::string_view parameter,
                                            std::string_view condition) {
  auto one = [&](std::string_view table, std::string_view more) {
    const std::string name(table);
    return "SELECT rowid FROM " + name + " WHERE " + name + " MATCH " + std::string(parameter) +
           std::string(condition) + std::string(more);
  };
  if (ftsTable != storedText) return one(ftsTable, "");
  return one(shownFTS, " AND rowid NOT IN (SELECT id FROM screenshots_stored_apart)") +
         " UNION ALL " + one("screenshots_fts", "");
}

std::string ScreenshotStore::matchClause(std::string_view ftsTable) {
  return "id IN (" + matchRowidsSQL(ftsTable, "?") + ")";
}

int ScreenshotStore::matchCount(std::string_view ftsTable) {
  return ftsTable == storedText ? 2 : 1;
}

std::optional<std::string_view> ScreenshotStore::storedSource(sqlite::Connection& db) {
  if (shownindex::value(db, shownVersionTable, storedApartKey)) return storedText;
  if (db.lastFailureWasBusyOrInterrupted()) return std::nullopt;
  return "screenshots_fts";
}

std::string_view ScreenshotStore::recordColumns() {
  return kRecordColumns;
}

ScreenshotStore::Query ScreenshotStore::whereClause(const SearchFilter& filter, SearchPlan plan,
                                                    const PlanInput& input,
                                                    std::string_view ftsTable) {
  Query query;
  std::vector<std::string> clauses;
  if (auto match = ftsQuery(filter.text)) {
    clauses.push_back(textCondition(plan, ftsTable));
    query.params = textParameters(plan, *match, input, ftsTable);
  }
  if (filter.since) {
    clauses.push_back("created_at >= ?");
    query.params.emplace_back(*filter.since);
  }
  if (filter.sensitiveOnly) clauses.push_back("sensitive = 1");
  if (filter.client) {
    clauses.push_back("client = ? COLLATE NOCASE");
    query.params.emplace_back(*filter.client);
  }
  if (filter.app) {
    clauses.push_back("app = ?");
    query.params.emplace_back(*filter.app);
  }
  if (filter.project) {
    clauses.push_back("project_id = ?");
    query.params.emplace_back(*filter.project);
  }
  if (filter.hasText) clauses.push_back("length(ocr_text) >= 12");
  if (!clauses.empty()) query.sql = "WHERE " + text::joined(clauses, " AND ");
  return query;
}

std::string ScreenshotStore::matchListSQL(std::string_view ftsTable) {
  return matchRowidsSQL(ftsTable, "?1");
}

std::string ScreenshotStore::listedJSON(const std::vector<std::int64_t>& rowids) {
  std::string out = "[";
  for (std::size_t i = 0; i < rowids.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(rowids[i]);
  }
  return out + "]";
}

std::string ScreenshotStore::textCondition(SearchPlan plan, std::string_view ftsTable) {
  switch (plan) {
    case SearchPlan::sortListed:
    case SearchPlan::sortFewListed:
    case SearchPlan::newestMatches:
      return "id IN (SELECT value FROM json_each(?))";
    case SearchPlan::walkListed:
      return std::string(listedFunction) + "(id)";
    case SearchPlan::sortMatches:
      break;
  }
  return matchClause(ftsTable);
}

std::vector<std::variant<std::string, double>> ScreenshotStore::textParameters(
    SearchPlan plan, const std::string& match, const PlanInput& input, std::string_view ftsTable) {
  switch (plan) {
    case SearchPlan::sortListed:
    case SearchPlan::sortFewListed:
    case SearchPlan::newestMatches:
      return {input.listedJSON};
    case SearchPlan::walkListed:
      return {};
    case SearchPlan::sortMatches:
      break;
  }
  return std::vector<std::variant<std::string, double>>(
      static_cast<std::size_t>(matchCount(ftsTable)), match);
}

std::string ScreenshotStore::selectSQL(std::string_view head, SearchPlan plan,
                                       const std::string& where, int limit) {
  const std::string order = " ORDER BY created_at DESC LIMIT " + std::to_string(limit);
  const std::string select(head);
  switch (plan) {
    case SearchPlan::walkListed:
      // The walk reads index entries alone, and only the rows it keeps are read and sorted
      // again (the same rows, in the same order): a walk past many entries that are not listed
      // seeks no row for them. Without a limit every listed row is kept, so the walk reads each
      // as it passes it, in order.
      if (limit < 0) return select + " INDEXED BY idx_created " + where + order;
      return select + " WHERE id IN (SELECT id FROM screenshots INDEXED BY idx_created " + where +
             order + ")" + order;
    case SearchPlan::sortListed:
      // Only the capture times are sorted; the rows kept are read once, and sorted again (the
      // ones kept, in the same order).
      return select + " WHERE id IN (SELECT id FROM screenshots " + where + order + ")" + order;
    case SearchPlan::newestMatches:
      // The matches taken are few: their rows are looked up by id and sorted, never found by
      // walking an index past the rows that do not match. Ties go by id, as the walk of the
      // capture-time index gives them.
      return select + " NOT INDEXED " + where + " ORDER BY created_at DESC, id LIMIT " +
             std::to_string(limit);
    case SearchPlan::sortMatches:
    case SearchPlan::sortFewListed:
      break;
  }
  return select + " " + where + order;
}

namespace {

bool isASCIIWord(std::string_view word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

// Whether rows given newest first (ties by id) have ids that follow their capture times, as the
// capture-order key promises for the ids from the one it names: every row captured later than
// another has the higher id.
bool followsCaptureOrder(const std::vector<std::pair<std::int64_t, double>>& rows) {
  std::int64_t lowestLater = std::numeric_limits<std::int64_t>::max();
  std::int64_t lowestOfGroup = lowestLater;
  std::optional<double> group;
  for (const auto& [id, at] : rows) {
    if (group != at) {
      lowestLater = std::min(lowestLater, lowestOfGroup);
      lowestOfGroup = std::numeric_limits<std::int64_t>::max();
      group = at;
    }
    if (id > lowestLater) return false;
    lowestOfGroup = std::min(lowestOfGroup, id);
  }
  return true;
}

// The newest matches first, as `runTextSearch` describes; nothing when the listed plans must
// answer instead.
std::optional<ScreenshotStore::RunOutcome> runNewestMatches(
    sqlite::Connection& db, std::string_view ftsTable, const std::string& match, int limit,
    const std::function<ScreenshotStore::RunOutcome(ScreenshotStore::SearchPlan,
                                                    ScreenshotStore::PlanInput&)>& run) {
  using Outcome = ScreenshotStore::RunOutcome;
  if (limit < 0) return std::nullopt;
  const auto orderedFrom = ScreenshotStore::captureOrderFrom(db);
  if (!orderedFrom) return std::nullopt;
  const auto read = ScreenshotStore::expandPrefixes(db, ftsTable, match);
  if (!read) return Outcome::complete;  // a prefix without a word: nothing matches
  // With two tables, their lists are merged, each read newest first.
  auto matches = db.tryPrepareCached(
      ScreenshotStore::matchRowidsSQL(ftsTable, "?1", " AND rowid >= ?2") + " ORDER BY 1 DESC");
  auto captured = db.tryPrepareCached("SELECT created_at FROM screenshots WHERE id = ?");
  if (!matches || !captured) return std::nullopt;
  try {
    (*matches)->bindText(1, *read).bindInt64(2, *orderedFrom);
  } catch (const StoreError&) {
    return Outcome::failed;
  }
  auto capturedAt = [&](std::int64_t id) -> std::optional<double> {
    Statement& st = **captured;
    st.reset();
    st.bindInt64(1, id);
    if (st.tryStep() != Statement::Step::row) return std::nullopt;
    return st.columnDouble(0);
  };
  ScreenshotStore::PlanInput input;
  // The ids taken, highest first: a few more than the limit, and at most `mostNewestMatches`.
  // Handing them over spares the statement a second read of the index, which for a prefix of
  // many words merges all their lists again.
  std::vector<std::int64_t> taken;
  std::optional<std::int64_t> held;  // read past the last one taken, not yet taken
  std::optional<double> edge;        // the capture time of the last one taken past the target
  for (std::size_t target = static_cast<std::size_t>(std::max(limit, 1));;
       target = std::min(target * 4, ScreenshotStore::mostNewestMatches + 1)) {
    if (target > ScreenshotStore::mostNewestMatches) return std::nullopt;
    // Every match not taken is then captured before every one taken: the ids from
    // `orderedFrom` on follow capture time, those below were captured no later than any of
    // them, and the matches captured at the same time as the last one taken are taken too.
    bool everyMatch = false;
    edge.reset();
    for (;;) {
      std::int64_t id = 0;
      if (held) {
        id = *std::exchange(held, std::nullopt);
      } else {
        const auto step = (*matches)->tryStep();
        if (step == Statement::Step::error) return Outcome::failed;
        if (step == Statement::Step::done) {
          everyMatch = true;
          break;
        }
        id = (*matches)->columnInt64(0);
      }
      if (taken.size() >= target) {
        const auto at = capturedAt(id);
        // A lower id captured later than one taken: the key's promise is broken.
        if (edge && at && *at > *edge) return std::nullopt;
        if (edge && at && *at != *edge) {
          held = id;
          break;
        }
        if (at) edge = at;
      }
      // Rows captured at one time alone can pass the bound too.
      if (taken.size() == ScreenshotStore::mostNewestMatches) return std::nullopt;
      taken.push_back(id);
      if (taken.size() == target) edge = capturedAt(id);
    }
    if (everyMatch && *orderedFrom > 1) {
      // Matches below the id the key gives were captured in any order: the lists answer.
      auto below = db.tryPrepareCached(
          ScreenshotStore::matchRowidsSQL(ftsTable, "?1", " AND rowid < ?2") + " LIMIT 1");
      if (!below) return std::nullopt;
      try {
        (*below)->bindText(1, *read).bindInt64(2, *orderedFrom);
      } catch (const StoreError&) {
        return Outcome::failed;
      }
      const auto step = (*below)->tryStep();
      if (step == Statement::Step::error) return Outcome::failed;
      if (step == Statement::Step::row) return std::nullopt;
    }
    if (taken.empty()) return Outcome::complete;
    input.listedJSON = ScreenshotStore::listedJSON(taken);
    input.rows = 0;
    input.captured.clear();
    const Outcome outcome = run(ScreenshotStore::SearchPlan::newestMatches, input);
    if (outcome == Outcome::unprepared) return std::nullopt;
    if (!followsCaptureOrder(input.captured)) return std::nullopt;
    if (outcome != Outcome::complete || everyMatch ||
        input.rows >= static_cast<std::size_t>(limit)) {
      return outcome;
    }
  }
}

}  // namespace

namespace {

struct CaptureOrder {
  std::int64_t from = 0;
  std::int64_t seen = 0;
};

// The key's value as written, without checking it against the rows.
std::optional<CaptureOrder> storedCaptureOrder(sqlite::Connection& db) {
  const auto raw =
      shownindex::value(db, ScreenshotStore::shownVersionTable, ScreenshotStore::captureOrderKey);
  if (!raw) return std::nullopt;
  CaptureOrder order;
  const char* end = raw->data() + raw->size();
  auto [space, fromError] = std::from_chars(raw->data(), end, order.from);
  if (fromError != std::errc() || space == end || *space != ' ') return std::nullopt;
  auto [last, seenError] = std::from_chars(space + 1, end, order.seen);
  if (seenError != std::errc() || last != end) return std::nullopt;
  return order;
}

void writeCaptureOrder(sqlite::Connection& db, std::int64_t from, std::int64_t seen) {
  // Kept prepared: every insert writes the key.
  auto write = db.prepareCached("INSERT OR REPLACE INTO meta(key, value) VALUES(?, ?)");
  write->bindText(1, ScreenshotStore::captureOrderKey);
  write->bindText(2, std::to_string(from) + " " + std::to_string(seen));
  write->step();
}

}  // namespace

std::optional<std::int64_t> ScreenshotStore::captureOrderFrom(sqlite::Connection& db) {
  const auto order = storedCaptureOrder(db);
  if (!order) return std::nullopt;
  auto guard = db.lock();
  auto newest = db.tryPrepareCached("SELECT id FROM screenshots ORDER BY id DESC LIMIT 1");
  if (!newest) return std::nullopt;
  const auto step = (*newest)->tryStep();
  if (step == Statement::Step::error) return std::nullopt;
  if (step == Statement::Step::row && (*newest)->columnInt64(0) > order->seen) {
    return std::nullopt;
  }
  return order->from;
}

bool ScreenshotStore::markCaptureOrder(sqlite::Connection& db) {
  if (captureOrderFrom(db)) return false;
  // A row is out of order when a row with a lower id was captured later. Walking the
  // capture-time index newest first, that is a row whose id is above the lowest id of the rows
  // captured strictly later.
  std::int64_t lowestLater = std::numeric_limits<std::int64_t>::max();
  std::int64_t lowestOfGroup = lowestLater;
  std::int64_t lastOutOfOrder = 0;
  std::int64_t highest = 0;
  std::optional<double> group;
  Statement st(db, "SELECT id, created_at FROM screenshots ORDER BY created_at DESC");
  while (st.step()) {
    const std::int64_t id = st.columnInt64(0);
    const double at = st.columnDouble(1);
    if (group != at) {
      lowestLater = std::min(lowestLater, lowestOfGroup);
      lowestOfGroup = std::numeric_limits<std::int64_t>::max();
      group = at;
    }
    if (id > lowestLater) lastOutOfOrder = std::max(lastOutOfOrder, id);
    lowestOfGroup = std::min(lowestOfGroup, id);
    highest = std::max(highest, id);
  }
  writeCaptureOrder(db, lastOutOfOrder + 1, highest);
  return true;
}

std::string ScreenshotStore::unindexedRowsSQL() {
  auto lacks = [](const std::string& docsize) {
    return "NOT EXISTS (SELECT 1 FROM " + docsize + " d WHERE d.id = s.id)";
  };
  std::string lacking = lacks("screenshots_shown_fts_docsize");
  // While the earlier layout is brought over, its indexes hold a copy of every row's words (the
  // shown one only once it was made with today's rules), and the new shown index every row the
  // conversion has made: those up to where its pass stands ("<rules version> <last id made>"; it
  // makes the others from the rows themselves).
  if (conversion() == Conversion::whole) {
    const std::string next = std::string(kNextShownFTS) + "_docsize";
    lacking = lacks("screenshots_fts_docsize") +
              (shownindex::current(*db_, shownVersionTable) ? " OR " + lacking : "") +
              " OR (s.id <= (SELECT coalesce(max(CAST(substr(value, instr(value, ' ') + 1) AS "
              "INTEGER)), 0) FROM meta WHERE key = 'shown_rebuild_" +
              kConversionPass + "') AND " + lacks(next) + ")";
  }
  return "SELECT s.id FROM screenshots s WHERE s.id > ?1 AND (" + lacking +
         ") ORDER BY s.id LIMIT ?2";
}

bool ScreenshotStore::strayWords() {
  // The earlier layout wrote every row's words into the stored index itself; that index now
  // holds only the rows kept apart, and words of any other row are no view's to take out.
  if (!shownindex::value(*db_, shownVersionTable, storedApartKey) || converting()) return false;
  Statement st(*db_,
               "SELECT EXISTS (SELECT 1 FROM screenshots_fts_docsize WHERE id NOT IN (SELECT id "
               "FROM screenshots_stored_apart))");
  return st.step() && st.columnInt64(0) != 0;
}

std::int64_t ScreenshotStore::repairFrom() {
  if (const auto cursor = shownindex::value(*db_, shownVersionTable, kRepairKey)) {
    std::int64_t id = 0;
    const char* end = cursor->data() + cursor->size();
    auto [ptr, ec] = std::from_chars(cursor->data(), end, id);
    if (ec == std::errc() && ptr == end) return id;
  }
  // Every row this store writes is in the shown index at once. Rows above what the key has seen
  // were written without the store; without a key (forgotten by a trigger, or never written) any
  // row may have been.
  const auto order = storedCaptureOrder(*db_);
  return order ? order->seen : std::numeric_limits<std::int64_t>::min();
}

std::vector<std::int64_t> ScreenshotStore::unindexedRows(std::int64_t from, std::int64_t limit) {
  std::vector<std::int64_t> ids;
  auto st = statement(unindexedRowsSQL());
  st->bindInt64(1, from).bindInt64(2, limit);
  while (st->step()) ids.push_back(st->columnInt64(0));
  return ids;
}

bool ScreenshotStore::repairOwed() {
  auto guard = db_->lock();
  if (shownindex::value(*db_, shownVersionTable, kRepairKey)) return true;
  return strayWords() || !unindexedRows(repairFrom(), 1).empty();
}

void ScreenshotStore::markOrderUnlessRepairOwed() {
  auto guard = db_->lock();
  if (captureOrderFrom(*db_) || repairOwed()) return;
  db_->writeSavepoint([&] { markCaptureOrder(*db_); });
}

std::int64_t ScreenshotStore::repairRowsPerStep() const {
  return std::max<std::int64_t>(1, upkeep_.step / repairRowTime);
}

bool ScreenshotStore::repairStep() {
  const bool begun = shownindex::value(*db_, shownVersionTable, kRepairKey).has_value();
  const std::int64_t from = repairFrom();
  auto setCursor = [&](std::int64_t id) {
    Statement st(*db_, "INSERT OR REPLACE INTO meta(key, value) VALUES(?, ?)");
    st.bindText(1, kRepairKey).bindText(2, std::to_string(id));
    st.step();
  };
  // Words that no view gives can only leave by making the index again from its view, which gives
  // the rows kept apart: a step of its own.
  if (!begun && strayWords()) {
    db_->exec("INSERT INTO screenshots_fts(screenshots_fts) VALUES('rebuild')");
    setCursor(from);
    return true;
  }
  const std::vector<std::int64_t> ids = unindexedRows(from, repairRowsPerStep());
  if (ids.empty()) {
    db_->exec(std::string("DELETE FROM meta WHERE key = '") + kRepairKey + "'");
    markCaptureOrder(*db_);
    return false;
  }
  // The words of each row left the indexes with the other program's change (or never came): its
  // shown text is made again and its words go in as the views now give them. A machine slower
  // than the rows' share assumes ends the step at a quarter of its time: the commit, which writes
  // the rows' words out and now and then a share of the index's merge work, takes the rest.
  const auto start = std::chrono::steady_clock::now();
  std::int64_t last = from;
  for (std::int64_t id : ids) {
    rewriteText(id, [] {});
    ++repaired_;
    last = id;
    if (std::chrono::steady_clock::now() - start > upkeep_.step / 4) break;
  }
  setCursor(last);
  return true;
}

void ScreenshotStore::noteCaptureOrder(std::int64_t id, double createdAt, bool moved) {
  const auto order = storedCaptureOrder(*db_);
  if (!order) return;  // written afresh at the next open
  std::optional<double> newestOther;
  std::int64_t highestOther = 0;
  {
    auto st = statement(
        "SELECT created_at FROM screenshots WHERE id != ? ORDER BY created_at DESC LIMIT 1");
    st->bindInt64(1, id);
    if (st->step()) newestOther = st->columnDouble(0);
  }
  {
    auto top = statement("SELECT id FROM screenshots WHERE id != ? ORDER BY id DESC LIMIT 1");
    top->bindInt64(1, id);
    if (top->step()) highestOther = top->columnInt64(0);
  }
  // Rows above what the key has seen were written without it: it stays stale until the next
  // open writes it afresh.
  if (highestOther > order->seen) return;
  std::int64_t orderedFrom = order->from;
  // A capture time changed in place may break the order anywhere: only later rows follow it.
  if (moved) orderedFrom = std::max(id, highestOther) + 1;
  // An import of an older screenshot: the ids follow capture time again from the next one.
  if (!moved && newestOther && createdAt < *newestOther) orderedFrom = id + 1;
  writeCaptureOrder(*db_, orderedFrom, std::max(id, highestOther));
}

std::optional<std::string> ScreenshotStore::expandPrefixes(sqlite::Connection& db,
                                                           std::string_view ftsTable,
                                                           const std::string& match) {
  auto guard = db.lock();
  // The stored text of a file with rows kept apart is in two indexes: a prefix stands for the
  // words of both.
  std::vector<std::string> tables;
  if (ftsTable == storedText) {
    tables = {shownFTS, "screenshots_fts"};
  } else {
    tables = {std::string(ftsTable)};
  }
  std::vector<sqlite::CachedStatement> vocabularies;
  for (const auto& table : tables) {
    const std::string words = "temp.kelvo_words_" + table;
    try {
      db.exec("CREATE VIRTUAL TABLE IF NOT EXISTS " + words + " USING fts5vocab(main, " + table +
              ", instance)");
    } catch (const StoreError&) {
      return match;
    }
    auto first =
        db.tryPrepareCached("SELECT term FROM " + words + " WHERE term >= ? AND term < ? LIMIT 1");
    if (!first) return match;
    vocabularies.push_back(std::move(*first));
  }
  // The words of `prefix` (up to `past`) in every index, in byte order; nothing when there are
  // more than `mostPrefixWords` or one is not ASCII letters and digits, or when a read fails
  // (`failed`; binding throws StoreError).
  bool failed = false;
  auto wordsOf = [&](const std::string& prefix,
                     const std::string& past) -> std::optional<std::vector<std::string>> {
    std::vector<std::string> found;
    for (auto& vocabulary : vocabularies) {
      Statement& st = *vocabulary;
      std::string from = prefix;
      for (;;) {
        st.reset();
        st.bindText(1, from).bindText(2, past);
        const auto step = st.tryStep();
        if (step == Statement::Step::error) {
          failed = true;
          return std::nullopt;
        }
        if (step == Statement::Step::done) break;
        std::string word = st.columnText(0);
        if (!isASCIIWord(word)) return std::nullopt;
        // No word holds a byte below "0": the next word in byte order is at least this.
        from = word + '\x01';
        if (std::find(found.begin(), found.end(), word) != found.end()) continue;
        if (found.size() == static_cast<std::size_t>(mostPrefixWords)) return std::nullopt;
        found.push_back(std::move(word));
      }
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  std::string out;
  // Terms end in `"*` and are joined by " AND ", which a quoted term may hold too.
  constexpr std::string_view kJoint = "\"* AND ";
  std::size_t start = 0;
  while (start < match.size()) {
    std::size_t stop = match.find(kJoint, start);
    stop = stop == std::string::npos ? match.size() : stop + 2;
    const std::string term = match.substr(start, stop - start);
    if (start > 0) out += " AND ";
    start = stop + 5;
    // A term is "<words>"*: only its last word is a prefix.
    const std::size_t space = term.rfind(' ');
    const std::size_t lastStart = space == std::string::npos ? 1 : space + 1;
    if (term.size() < 3 || term.front() != '"' || !term.ends_with("\"*") ||
        lastStart > term.size() - 2) {
      out += term;
      continue;
    }
    const std::string head = term.substr(1, lastStart - 1);
    std::string prefix = term.substr(lastStart, term.size() - 2 - lastStart);
    if (!isASCIIWord(prefix)) {
      out += term;
      continue;
    }
    for (char& c : prefix) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    std::string past = prefix;
    ++past.back();
    std::optional<std::vector<std::string>> found;
    try {
      found = wordsOf(prefix, past);
    } catch (const StoreError&) {
      return match;
    }
    if (failed) return match;
    if (!found) {
      out += term;
      continue;
    }
    if (found->empty()) return std::nullopt;
    if (found->size() > 1) out += '(';
    for (std::size_t i = 0; i < found->size(); ++i) {
      if (i > 0) out += " OR ";
      out += '"' + head + (*found)[i] + '"';
    }
    if (found->size() > 1) out += ')';
  }
  return out;
}

ScreenshotStore::RunOutcome ScreenshotStore::runTextSearch(
    sqlite::Connection& db, sqlite::RowidSet& listed, std::string_view ftsTable,
    const std::string& match, int limit,
    const std::function<RunOutcome(SearchPlan, PlanInput&)>& run, int entriesPerMatch) {
  auto guard = db.lock();
  if (auto newest = runNewestMatches(db, ftsTable, match, limit, run)) return *newest;
  PlanInput input;
  std::vector<std::int64_t> rowids;
  {
    auto cached = db.tryPrepareCached(matchListSQL(ftsTable));
    if (!cached) return run(SearchPlan::sortMatches, input);
    Statement* st = &**cached;
    try {
      st->bindText(1, match);
    } catch (const StoreError&) {
      return RunOutcome::failed;
    }
    auto step = st->tryStep();
    for (; step == Statement::Step::row; step = st->tryStep()) {
      if (rowids.size() == mostListedMatches) break;
      rowids.push_back(st->columnInt64(0));
    }
    if (step == Statement::Step::row) {
      cached.reset();
      return run(SearchPlan::sortMatches, input);
    }
    if (step != Statement::Step::done) return RunOutcome::failed;
  }
  if (rowids.empty()) return RunOutcome::complete;
  // FTS5 gives its rowids in order; a damaged file might not.
  if (!std::is_sorted(rowids.begin(), rowids.end())) std::sort(rowids.begin(), rowids.end());
  if (rowids.size() >= static_cast<std::size_t>(commonMatchCount)) {
    listed.rowids = rowids;
    listed.budget = static_cast<std::int64_t>(rowids.size()) * std::max(entriesPerMatch, 0);
    listed.exhausted = false;
    RunOutcome walked = run(SearchPlan::walkListed, input);
    const bool gaveUp = listed.exhausted;
    listed.rowids.clear();
    listed.budget.reset();
    listed.exhausted = false;
    // A file without the capture-time index cannot walk it; the sort serves it.
    if (walked == RunOutcome::complete || (walked == RunOutcome::failed && !gaveUp)) {
      return walked;
    }
  }
  // Sorting by time alone reads the table twice for the rows kept, which only pays off when
  // far more rows match than are kept.
  const bool few = limit < 0 || rowids.size() <= static_cast<std::size_t>(limit) *
                                                     static_cast<std::size_t>(fewMatchesPerRow);
  input.listedJSON = listedJSON(rowids);
  RunOutcome sorted = run(few ? SearchPlan::sortFewListed : SearchPlan::sortListed, input);
  if (sorted != RunOutcome::unprepared) return sorted;
  return run(SearchPlan::sortMatches, input);
}

ScreenshotStore::Query ScreenshotStore::searchQuery(const SearchFilter& filter, SearchPlan plan,
                                                    const PlanInput& input,
                                                    std::string_view ftsTable) {
  Query query = whereClause(filter, plan, input, ftsTable);
  query.sql = selectSQL(std::string("SELECT ") + kRecordColumns + " FROM screenshots", plan,
                        query.sql, filter.limit);
  return query;
}

ScreenshotStore::Query ScreenshotStore::countQuery(const SearchFilter& filter,
                                                   std::string_view ftsTable) {
  Query query = whereClause(filter, SearchPlan::sortMatches, {}, ftsTable);
  query.sql = "SELECT COUNT(*) FROM screenshots " + query.sql;
  return query;
}

void ScreenshotStore::Query::bind(Statement& statement) const {
  int index = 1;
  for (const auto& param : params) {
    if (const auto* text = std::get_if<std::string>(&param)) {
      statement.bindText(index++, *text);
    } else {
      statement.bindDouble(index++, std::get<double>(param));
    }
  }
}

std::vector<std::string> ScreenshotStore::splitTags(std::string_view stored) {
  std::vector<std::string> tags;
  std::size_t start = 0;
  while (start <= stored.size()) {
    std::size_t comma = stored.find(',', start);
    if (comma == std::string_view::npos) comma = stored.size();
    if (comma > start) tags.emplace_back(stored.substr(start, comma - start));
    start = comma + 1;
  }
  return tags;
}

ScreenshotRecord ScreenshotStore::recordFromRow(const Statement& row) {
  ScreenshotRecord r;
  r.id = row.columnInt64(0);
  r.path = row.columnText(1);
  r.inode = static_cast<std::uint64_t>(row.columnInt64(2));
  r.originalName = row.columnText(3);
  r.createdAt = row.columnDouble(4);
  r.indexedAt = row.columnDouble(5);
  r.app = row.columnOptionalText(6);
  r.bundleID = row.columnOptionalText(7);
  r.windowTitle = row.columnOptionalText(8);
  r.url = row.columnOptionalText(9);
  r.ocrText = row.columnText(10);
  r.title = row.columnOptionalText(11);
  r.tags = splitTags(row.columnText(12));
  r.client = row.columnOptionalText(13);
  r.summary = row.columnOptionalText(14);
  r.sensitive = row.columnInt64(15) != 0;
  r.fileSize = row.columnInt64(16);
  r.width = static_cast<std::int32_t>(row.columnInt64(17));
  r.height = static_cast<std::int32_t>(row.columnInt64(18));
  r.thumbPath = row.columnOptionalText(19);
  r.nameSource = fromString<NameSource>(row.columnText(20)).value_or(NameSource::original);
  r.aiStatus = fromString<AIStatus>(row.columnText(21)).value_or(AIStatus::done);
  r.caption = row.columnOptionalText(22);
  r.project = row.columnOptionalText(23);
  return r;
}

bool ScreenshotStore::usesAutoincrement(sqlite::Connection* db, const std::string& table) {
  if (db == nullptr) return false;
  auto st =
      Statement::tryPrepare(*db, "SELECT sql FROM sqlite_master WHERE type='table' AND name=?");
  if (!st) return false;
  try {
    st->bindText(1, table);
  } catch (const StoreError&) {
    return false;
  }
  if (st->tryStep() != Statement::Step::row || st->isNull(0)) return false;
  std::string sql = st->columnText(0);
  // SQL keywords are ASCII; a full case mapping could turn other letters into ASCII ones.
  for (char& c : sql) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return sql.find("AUTOINCREMENT") != std::string::npos;
}

}  // namespace kelvo
