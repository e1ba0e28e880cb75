// The screenshot file's tables, views, indexes and triggers as SQL, and the bookkeeping its keys
// hold: what the store's own files (the store, its conversion, the format's readers) write and
// read it with. Readers outside the store take the format from ScreenshotFormat.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Sqlite/FtsMerge.h"
#include "Platform/Sqlite/FtsWords.h"
#include "Platform/Sqlite/Sqlite.h"
#include "Platform/Sqlite/SqliteKeyValue.h"
#include "Platform/Sqlite/SqliteSchema.h"
#include "Stores/ScreenshotFormat.h"
#include "Stores/ShownIndex.h"

namespace kelvo::screenshots {

// ---- schema ----

// The table's columns in the order the file holds them, with their declarations: the first
// schema's, then those added since (`project_id`, `caption`), each added by an ALTER TABLE of its
// own in files from before.
struct Column {
  const char* name;
  const char* declaration;
};
inline constexpr Column kColumns[] = {
    {"id", "INTEGER PRIMARY KEY AUTOINCREMENT"},
    {"path", "TEXT NOT NULL UNIQUE"},
    {"inode", "INTEGER NOT NULL DEFAULT 0"},
    {"original_name", "TEXT NOT NULL"},
    {"created_at", "REAL NOT NULL"},
    {"indexed_at", "REAL NOT NULL"},
    {"app", "TEXT"},
    {"bundle_id", "TEXT"},
    {"window_title", "TEXT"},
    {"url", "TEXT"},
    {"ocr_text", "TEXT NOT NULL DEFAULT ''"},
    {"title", "TEXT"},
    {"tags", "TEXT NOT NULL DEFAULT ''"},
    {"client", "TEXT"},
    {"summary", "TEXT"},
    {"sensitive", "INTEGER NOT NULL DEFAULT 0"},
    {"file_size", "INTEGER NOT NULL DEFAULT 0"},
    {"width", "INTEGER NOT NULL DEFAULT 0"},
    {"height", "INTEGER NOT NULL DEFAULT 0"},
    {"thumb_path", "TEXT"},
    {"name_source", "TEXT NOT NULL DEFAULT 'original'"},
    {"ai_status", "TEXT NOT NULL DEFAULT 'processing'"},
    {"project_id", "TEXT"},
    {"caption", "TEXT"},
};
// The columns of the first schema: `kColumns` up to here.
inline constexpr std::size_t kFirstSchemaColumns = 22;

// The names of `kColumns[from, to)`, comma-separated, each followed by its declaration
// when `declared`.
inline std::string columnList(std::size_t from, std::size_t to, bool declared = false) {
  std::string list;
  for (std::size_t i = from; i < to; ++i) {
    if (!list.empty()) list += ", ";
    list += kColumns[i].name;
    if (declared) list += std::string(" ") + kColumns[i].declaration;
  }
  return list;
}

// The 21 columns a write binds (`bindFields`): the first schema's but the id.
inline const std::string kBaseColumns = columnList(1, kFirstSchemaColumns);
// The 24 columns `recordFromRow` reads: the first schema's, then the caption and the project.
inline const std::string kRecordColumns =
    columnList(0, kFirstSchemaColumns) + ", " + columnList(23, 24) + ", " + columnList(22, 23);
// The first schema's columns, declared.
inline const std::string kColumnDeclarations = columnList(0, kFirstSchemaColumns, true);
inline const std::string kAllColumnsPhysical = columnList(0, std::size(kColumns));

inline constexpr const char* kIndexes =
    "CREATE INDEX IF NOT EXISTS idx_created ON screenshots(created_at DESC);"
    "CREATE INDEX IF NOT EXISTS idx_inode ON screenshots(inode);"
    "CREATE INDEX IF NOT EXISTS idx_status ON screenshots(ai_status);"
    "CREATE INDEX IF NOT EXISTS idx_client ON screenshots(client);";

// The file name of the path in `column`: what follows its last "/".
inline std::string fileNameSQL(const std::string& column) {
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
inline std::string storedColumnsSQL() {
  return "s.id AS id, " + fileNameSQL("s.path") +
         " AS name, s.title AS title, replace(s.tags, ',', ' ') AS tags, s.client AS client, "
         "CASE WHEN s.summary IS NULL THEN coalesce(s.caption, '') WHEN s.caption IS NULL THEN "
         "s.summary ELSE s.summary || char(10) || s.caption END AS summary, s.app AS app, s.url "
         "AS url, s.ocr_text AS ocr_text";
}

inline std::string createIndexedView() {
  return "CREATE VIEW IF NOT EXISTS screenshots_indexed AS SELECT " + storedColumnsSQL() +
         " FROM screenshots_stored_apart a JOIN screenshots s ON s.id = a.id;";
}

// The rows whose stored words differ from their shown words: the redactor hid something, or
// the row has a URL or a caption, which only the stored text searches. A row without a title
// shows its file name as its title; the name column holds the same words, so that alone keeps
// no row apart.
inline constexpr const char* kCreateStoredApart =
    "CREATE TABLE IF NOT EXISTS screenshots_stored_apart(id INTEGER PRIMARY KEY);";
inline constexpr const char* kApartCondition =
    "(coalesce(url, '') != '' OR caption IS NOT NULL OR EXISTS (SELECT 1 FROM "
    "screenshots_shown_text o WHERE o.id = screenshots.id))";

// The shown text of the rows whose shown text differs from the stored one (the redactor hid
// something); every other row shows its stored text and keeps no second copy.
inline constexpr const char* kCreateShownText =
    "CREATE TABLE IF NOT EXISTS screenshots_shown_text(id INTEGER PRIMARY KEY, name TEXT, "
    "title TEXT, tags TEXT, client TEXT, summary TEXT, app TEXT, ocr_text TEXT);";

// The shown index: what the read tools show (no URL, no caption; a screenshot without a title
// shows its file name), from the shown copy where a row has one.
inline std::string createShownView() {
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

inline constexpr const char* kCreateFTS =
    "CREATE VIRTUAL TABLE IF NOT EXISTS screenshots_fts USING fts5(name, title, tags, client, "
    "summary, app, url, ocr_text, content = 'screenshots_indexed', content_rowid = 'id', "
    "tokenize = 'unicode61 remove_diacritics 2');";

inline constexpr const char* kCreateShownFTS =
    "CREATE VIRTUAL TABLE IF NOT EXISTS screenshots_shown_fts USING fts5(name, title, tags, "
    "client, summary, app, ocr_text, content = 'screenshots_shown_indexed', content_rowid = "
    "'id', tokenize = 'unicode61 remove_diacritics 2');";

// While a file of the earlier layout is brought over, the new indexes are made under these
// names beside the earlier ones, which answer until the switch; then the earlier ones take these
// names until their pages are freed.
inline constexpr const char* kNextFTS = "kelvo_next_fts";
inline constexpr const char* kNextShownFTS = "kelvo_next_shown_fts";
inline constexpr const char* kRetiredFTS = "kelvo_retired_fts";
inline constexpr const char* kRetiredShownFTS = "kelvo_retired_shown_fts";
// Rows of a retired table one statement frees (a few pages' worth); a step frees as many such
// batches as its pace allows.
inline constexpr std::int64_t kFreeBatch = 64;
// The name of the conversion's pass over the rows (see `shownindex::Pass`).
inline constexpr const char* kConversionPass = "convert_screenshots";
// Set when a delete took words out of the new indexes before the switch: their merge follows it.
inline constexpr const char* kMergeAfterSwitchKey = "merge_after_switch";
inline const sqlite::MergeMark& afterSwitchMergeMark() {
  static const sqlite::MergeMark mark{"meta", kMergeAfterSwitchKey};
  return mark;
}
// Set by a delete that took words out of the indexes that answer: their merge is owed.
inline const sqlite::MergeMark& deletesMergeMark() {
  static const sqlite::MergeMark mark{"meta", sqlite::deletesMergeKey};
  return mark;
}

// The new stored index alone, for a file whose indexes already read the rows but whose stored
// index holds every row (see `storedConversion`).
inline std::string createNextStoredFTS() {
  std::string stored = kCreateFTS;
  const std::string from = "EXISTS screenshots_fts";
  stored.replace(stored.find(from), from.size(), std::string("EXISTS ") + kNextFTS);
  return stored;
}

inline std::string createNextFTS() {
  std::string shown = kCreateShownFTS;
  const std::string fromShown = "EXISTS screenshots_shown_fts";
  shown.replace(shown.find(fromShown), fromShown.size(), std::string("EXISTS ") + kNextShownFTS);
  return createNextStoredFTS() + shown;
}

// The stored text of every row, as the earlier layout's stored index holds it: the rows a write
// changes are taken out of that index and put in again from here. A view of the connection's
// own, so the file's format gains nothing.
inline std::string createEarlierView() {
  return "CREATE TEMP VIEW IF NOT EXISTS kelvo_earlier_indexed AS SELECT " + storedColumnsSQL() +
         " FROM main.screenshots s;";
}

// The first layout kept a copy of the text inside each index; files written with it still do
// until they are opened once.
inline constexpr const char* kCreateCopyingFTS =
    "CREATE VIRTUAL TABLE IF NOT EXISTS screenshots_fts USING fts5(name, title, tags, client, "
    "summary, app, url, ocr_text, tokenize = 'unicode61 remove_diacritics 2');"
    "CREATE VIRTUAL TABLE IF NOT EXISTS screenshots_shown_fts USING fts5(name, title, tags, "
    "client, summary, app, ocr_text, tokenize = 'unicode61 remove_diacritics 2');";

// The columns of the two indexes, as their views name them.
inline constexpr const char* kIndexedColumns =
    "name, title, tags, client, summary, app, url, ocr_text";
inline constexpr const char* kShownColumns = "name, title, tags, client, summary, app, ocr_text";

// The values each index was given for the rows another program changed or removed since, kept
// for the repair (see "the indexes under other writers" below).
inline constexpr const char* kShownAside = "screenshots_shown_aside";
inline constexpr const char* kCreateShownAside =
    "CREATE TABLE IF NOT EXISTS screenshots_shown_aside(id INTEGER PRIMARY KEY, name, title, "
    "tags, client, summary, app, ocr_text);";
inline constexpr const char* kStoredAside = "screenshots_stored_aside";
inline constexpr const char* kCreateStoredAside =
    "CREATE TABLE IF NOT EXISTS screenshots_stored_aside(id INTEGER PRIMARY KEY, name, title, "
    "tags, client, summary, app, url, ocr_text);";

// The two full-text indexes as the words of a row move between them and their views.
inline const sqlite::FullText& storedWords() {
  static const sqlite::FullText text{"screenshots_fts", "screenshots_indexed", kIndexedColumns,
                                     kStoredAside};
  return text;
}

inline const sqlite::FullText& shownWords() {
  static const sqlite::FullText text{"screenshots_shown_fts", "screenshots_shown_indexed",
                                     kShownColumns, kShownAside};
  return text;
}

inline const sqlite::FullText& nextStoredWords() {
  static const sqlite::FullText text{kNextFTS, "screenshots_indexed", kIndexedColumns};
  return text;
}

inline const sqlite::FullText& nextShownWords() {
  static const sqlite::FullText text{kNextShownFTS, "screenshots_shown_indexed", kShownColumns};
  return text;
}

// The earlier layout's indexes keep their own copy of the text: a row leaves them by its rowid.
inline const sqlite::FullText& earlierStoredWords() {
  static const sqlite::FullText text{"screenshots_fts", "temp.kelvo_earlier_indexed",
                                     kIndexedColumns};
  return text;
}

inline const sqlite::FullText& earlierShownWords() {
  static const sqlite::FullText text{"screenshots_shown_fts", "screenshots_shown_indexed",
                                     kShownColumns};
  return text;
}

// ---- the indexes under other writers ----
//
// Another program that changes, removes or replaces a row (the previous release after a
// downgrade, a database tool, a restore) does not know that the indexes read the rows through
// views. An index that reads its text from a view keeps no word list per row: the words it holds
// can leave it only with the very values it was given, which the row loses with the change. So
// the file keeps them itself, before the row changes or goes, as the views give them then (the
// same views, so the values are those indexed, in every layout), for each index that holds the
// row: a row met by its id or by its path, which are both unique (an INSERT OR REPLACE removes
// the row it replaces without firing a delete trigger, but its BEFORE INSERT trigger sees that
// row still there), and under both ids of a row given a new id.
//
// Both indexes keep the row's words until the repair: the triggers copy the values each index was
// given into its table of values kept aside (`kShownAside`, `kStoredAside`), and the repair takes
// the words out with them. Only the first values are kept (INSERT OR IGNORE): once a row has
// changed, its view no longer gives what the index holds. Until then a search passes over the
// rows with values kept aside, which await the repair as rows without words do (the answers say
// so); taking the words out at each firing would tokenize every word of the row, most of what
// another program's bulk edit costs beside the triggers.
//
// The row then leaves its shown copy and the rows kept apart; its shown filter columns are
// cleared once its app or client changed (an AFTER UPDATE trigger: a BEFORE trigger may not write
// the row it precedes), so no filtered list holds it under a value it no longer has; and a change
// or a removal takes the capture-order key and the repair's place with it: the upkeep steps take
// out the words kept aside, make the row's shown text again and put its words back (see
// `ScreenshotConversion::repairStep`). A removal owes the indexes a merge, which the upkeep
// steps run, and keeps the id it removed in the table's sequence, so that the id is never handed
// out again even where the table has lost its AUTOINCREMENT. Where an index holds words for an id
// that no row has, and that no values kept aside account for (a row removed before the file had
// these triggers), and the id is used again, the words cannot be known: the file notes it
// (`kRemakeKey`) and the repair makes the indexes again from their views. This store's own
// connections run no triggers.
//
// The triggers run at each row another program's statement writes, so their bodies stay a few
// statements, each naming one row by a single value (see `TakenRow`), and a change of id or path
// alone pays for the rows it may replace: another program's bulk edit or delete costs at most
// about three times what it costs without them, however that program keeps its temporary files.
//
// An earlier release's writer deletes the row's entry from "screenshots_fts" by its rowid after
// its change and writes its own. The row is no longer in the view of the rows kept apart by then,
// so that delete finds nothing, and the words it writes take the index's size row for the row:
// the index holds both the kept values' words and the writer's under one size row, and taking out
// the kept values would leave the writer's words with none. FTS5 counts its rows itself, beside
// the size rows, and such an insert leaves that count one above them, so the repair, and the
// store's own write of a row with values kept, first compare the two (`sqlite::keptValuesHold`):
// where they differ, the values kept no longer tell the words held, and the indexes are made
// again from their views. A row that writer adds is found held for a row not kept apart, which
// the repair mends the same way. While the earlier layout is brought over, its indexes keep their
// own copy of the words: the row's copy leaves them by its rowid (that writer's delete then finds
// nothing, and its words stay, a copy like the others).
inline constexpr const char* kTextEditedTrigger = "screenshots_text_edited";
inline constexpr const char* kRowDisplacedTrigger = "screenshots_row_displaced";
inline constexpr const char* kRowDeletedTrigger = "screenshots_row_deleted";
inline constexpr const char* kRowReplacedTrigger = "screenshots_row_replaced";
inline constexpr const char* kFiltersEditedTrigger = "screenshots_filters_edited";
inline constexpr const char* kSequenceBegunTrigger = "screenshots_sequence_begun";
// Where the repair of rows another program changed stands: the last id it went past.
inline constexpr const char* kRepairKey = "outside_repair";
// Set by the triggers when a row took an id whose words an index held for no row: the repair
// makes the indexes again.
inline constexpr const char* kRemakeKey = "outside_remake";

// A row a trigger body takes out: the row whose id is `id`, where `when` holds.
//
// Each row is named by one value, never by a list or a subquery of ids: a statement run with
// IN (a list or SELECT) makes a temporary table of the ids at every firing, which a connection
// keeping its temporary files on disk (the default) pays for dearly, more the more rows the
// statement has changed (tens of times the statement's own cost at a few thousand rows).
struct TakenRow {
  std::string id;
  std::string when = "1";
};

// The statement of a trigger body that takes out of `text` the words of `row`, as its view gives
// them before the change, when the index holds them.
inline std::string takeOutRow(const sqlite::FullText& text, const TakenRow& row) {
  return "INSERT INTO " + text.index + "(" + text.index + ", rowid, " + text.columns +
         ") SELECT 'delete', v.id, " + text.columns + " FROM " + text.view +
         " AS v WHERE v.id = " + row.id + " AND " + row.when + " AND EXISTS (SELECT 1 FROM " +
         text.index + "_docsize d WHERE d.id = v.id); ";
}

// The statement of a trigger body that keeps aside the values `text` was given for `row`, as its
// view gives them before the change, when the index holds them and nothing is kept for the row
// yet.
inline std::string keepAsideRow(const sqlite::FullText& text, const TakenRow& row) {
  return "INSERT OR IGNORE INTO " + text.kept + "(id, " + text.columns + ") SELECT v.id, " +
         text.columns + " FROM " + text.view + " AS v WHERE v.id = " + row.id + " AND " + row.when +
         " AND EXISTS (SELECT 1 FROM " + text.index + "_docsize d WHERE d.id = v.id); ";
}

// The body of a trigger that takes `rows` out of the indexes that read the rows (`texts`: those
// with a table of kept values keep them there instead) and of those that keep a copy of the
// words (`copies`), with their shown copies and their place among the rows kept apart.
inline std::string takeOutBody(const std::vector<sqlite::FullText>& texts,
                               const std::vector<std::string>& copies,
                               const std::vector<TakenRow>& rows) {
  std::string body;
  for (const auto& row : rows) {
    for (const auto& text : texts)
      body += text.kept.empty() ? takeOutRow(text, row) : keepAsideRow(text, row);
    // A copy leaves by its rowid, as often as it is asked to.
    for (const auto& copy : copies)
      body += "DELETE FROM " + copy + " WHERE rowid = " + row.id + " AND " + row.when + "; ";
    for (const char* table : {"screenshots_shown_text", "screenshots_stored_apart"}) {
      body +=
          std::string("DELETE FROM ") + table + " WHERE id = " + row.id + " AND " + row.when + "; ";
    }
  }
  return body;
}

// Whether an index of `texts` holds words for row `id`; with `unknownOnly`, words for which it
// keeps no values aside.
inline std::string heldByAnIndex(const std::vector<sqlite::FullText>& texts, const std::string& id,
                                 bool unknownOnly = false) {
  std::string held;
  for (const auto& text : texts) {
    held += std::string(held.empty() ? "(" : " OR ") + "EXISTS (SELECT 1 FROM " + text.index +
            "_docsize d WHERE d.id = " + id + ")";
    if (unknownOnly && !text.kept.empty()) {
      held += " AND NOT EXISTS (SELECT 1 FROM " + text.kept + " k WHERE k.id = " + id + ")";
    }
  }
  return held.empty() ? "0" : held + ")";
}

// The statement of a trigger body that notes `kRemakeKey` when `when` holds and an index that
// reads the rows holds words for `id`, which no row has and no values kept aside tell.
inline std::string remakeWhenHeldForNoRow(const std::vector<sqlite::FullText>& texts,
                                          const std::string& id, const std::string& when) {
  return std::string("INSERT OR REPLACE INTO meta(key, value) SELECT '") + kRemakeKey +
         "', '1' WHERE " + when + " AND NOT EXISTS (SELECT 1 FROM screenshots WHERE id = " + id +
         ") AND " + heldByAnIndex(texts, id, true) + "; ";
}

// The statements of a trigger body that mark the deletes' merge owed, where `when` holds; a
// statement that removes many rows writes the mark once. An insert whose SELECT reads the table it
// writes copies its rows to a table of their own first, at every firing: the mark a merge left
// with another value is set again by an update, and one that is missing is added by an insert
// that reads nothing of `meta`.
inline std::string markMergeOwed(const std::string& when) {
  const std::string key = deletesMergeMark().key;
  return "UPDATE meta SET value = '1' WHERE key = '" + key + "' AND value IS NOT '1' AND " + when +
         "; INSERT OR IGNORE INTO meta(key, value) SELECT '" + key + "', '1' WHERE " + when + "; ";
}

// The statements of a trigger body that forget the capture-order key and the repair's place: a
// statement of its own for each key, as an IN over even a list of two builds its table of keys at
// every firing (about a tenth of what the edit trigger cost a row beside the indexes' work).
inline std::string forgetOrderAndRepair() {
  std::string body;
  for (const char* key : {captureOrderKey, kRepairKey}) {
    body += std::string("DELETE FROM meta WHERE key = '") + key + "'; ";
  }
  return body;
}

// The columns whose change the indexes or the shown columns follow, and the condition that one
// of them changed.
inline std::string watchedColumns() {
  return "id, path, title, tags, client, summary, caption, app, url, ocr_text";
}

inline std::string watchedChanged() {
  std::string changed;
  for (const char* column :
       {"id", "path", "title", "tags", "client", "summary", "caption", "app", "url", "ocr_text"}) {
    changed +=
        std::string(changed.empty() ? "" : " OR ") + "NEW." + column + " IS NOT OLD." + column;
  }
  return changed;
}

// The row another row of the table holds `path`: the one an insert or a change of path with
// that path replaces.
inline std::string pathHolder(const std::string& path) {
  return "(SELECT id FROM screenshots WHERE path = " + path + ")";
}

// The names of the triggers, every one a layout has.
inline const std::vector<std::string>& outsideWriteTriggerNames() {
  static const std::vector<std::string> names = {kTextEditedTrigger,    kRowDisplacedTrigger,
                                                 kFiltersEditedTrigger, kRowReplacedTrigger,
                                                 kRowDeletedTrigger,    kSequenceBegunTrigger};
  return names;
}

// The CREATE texts of the triggers, by name, for a layout whose indexes that read the rows are
// `texts` and whose indexes that keep a copy of the words are `copies`.
inline std::vector<std::pair<std::string, std::string>> outsideWriteTriggers(
    const std::vector<sqlite::FullText>& texts, const std::vector<std::string>& copies) {
  std::vector<std::pair<std::string, std::string>> out;
  out.emplace_back(kTextEditedTrigger,
                   std::string("CREATE TRIGGER ") + kTextEditedTrigger + " BEFORE UPDATE OF " +
                       watchedColumns() + " ON screenshots WHEN " + watchedChanged() + " BEGIN " +
                       takeOutBody(texts, copies, {{"OLD.id"}}) + forgetOrderAndRepair() + "END");
  // A row given a new id, or a path another row has, replaces that row under UPDATE OR REPLACE
  // (which fires no delete trigger): a trigger of its own, as only such changes need it.
  out.emplace_back(
      kRowDisplacedTrigger,
      std::string("CREATE TRIGGER ") + kRowDisplacedTrigger +
          " BEFORE UPDATE OF id, path ON screenshots WHEN NEW.id IS NOT OLD.id OR NEW.path IS "
          "NOT OLD.path BEGIN " +
          takeOutBody(texts, copies,
                      {{"NEW.id", "NEW.id IS NOT OLD.id"},
                       {pathHolder("NEW.path"), "NEW.path IS NOT OLD.path AND " +
                                                    pathHolder("NEW.path") + " IS NOT NEW.id"}}) +
          remakeWhenHeldForNoRow(texts, "NEW.id", "NEW.id IS NOT OLD.id") + "END");
  // The shown filter columns are made from the app and the client alone, and cleared only where
  // there is something to clear: clearing writes the row again.
  out.emplace_back(kFiltersEditedTrigger,
                   std::string("CREATE TRIGGER ") + kFiltersEditedTrigger +
                       " AFTER UPDATE OF app, client ON screenshots WHEN (NEW.app IS NOT OLD.app "
                       "OR NEW.client IS NOT OLD.client) AND (NEW.shown_app IS NOT NULL OR "
                       "NEW.shown_client IS NOT NULL) BEGIN UPDATE screenshots SET shown_app = "
                       "NULL, shown_client = NULL WHERE id = NEW.id; END");
  // An insert that meets no row (the common one) takes nothing out; one that replaces a row, or
  // is ignored beside it, leaves the repair a row to look at.
  const std::string replaces =
      "EXISTS (SELECT 1 FROM screenshots WHERE id = NEW.id) OR EXISTS " + pathHolder("NEW.path");
  out.emplace_back(
      kRowReplacedTrigger,
      std::string("CREATE TRIGGER ") + kRowReplacedTrigger + " BEFORE INSERT ON screenshots WHEN " +
          replaces + " OR " + heldByAnIndex(texts, "NEW.id") + " BEGIN " +
          takeOutBody(
              texts, copies,
              {{"NEW.id"}, {pathHolder("NEW.path"), pathHolder("NEW.path") + " IS NOT NEW.id"}}) +
          remakeWhenHeldForNoRow(texts, "NEW.id", "1") + markMergeOwed("(" + replaces + ")") +
          forgetOrderAndRepair() + "END");
  out.emplace_back(kRowDeletedTrigger, std::string("CREATE TRIGGER ") + kRowDeletedTrigger +
                                           " BEFORE DELETE ON screenshots BEGIN " +
                                           takeOutBody(texts, copies, {{"OLD.id"}}) +
                                           markMergeOwed("1") + forgetOrderAndRepair() +
                                           "UPDATE sqlite_sequence SET seq = OLD.id WHERE name = "
                                           "'screenshots' AND seq < OLD.id; END");
  // A table without its sequence row (a tool cleared it) gets one, from a trigger of its own: the
  // insert asks for the row in its WHEN, as an insert whose SELECT read the sequence would copy
  // it to a table of its own at every firing.
  out.emplace_back(kSequenceBegunTrigger,
                   std::string("CREATE TRIGGER ") + kSequenceBegunTrigger +
                       " BEFORE DELETE ON screenshots WHEN NOT EXISTS (SELECT 1 FROM "
                       "sqlite_sequence WHERE name = 'screenshots') BEGIN INSERT INTO "
                       "sqlite_sequence(name, seq) VALUES('screenshots', OLD.id); END");
  return out;
}

// Merges every segment of the full-text index into one, so words of deleted rows are gone
// from the file rather than hidden behind delete markers (with secure_delete the freed
// pages are overwritten).
inline constexpr const char* kOptimizeFTS =
    "INSERT INTO screenshots_fts(screenshots_fts) VALUES('optimize')";

// The store's files ask the file's schema through the shared layer.
using sqlite::hasTable;
using sqlite::schemaSQL;

}  // namespace kelvo::screenshots
