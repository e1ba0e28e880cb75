#include "Stores/ClipStore.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "AI/ShownText.h"
#include "Platform/Clock.h"
#include "Platform/Files.h"
#include "Platform/Sqlite/SqliteSchema.h"
#include "Platform/Text.h"
#include "Stores/ScreenshotSearch.h"

namespace kelvo {
namespace {

using sqlite::Statement;

// The clip table's columns as the first release declared them; today's table adds `project_id`
// after them (a file of an earlier release gets it by ALTER TABLE).
constexpr const char* kClipsColumns = R"sql(  id INTEGER PRIMARY KEY AUTOINCREMENT,
  hash TEXT NOT NULL UNIQUE,
  kind TEXT NOT NULL,
  title TEXT NOT NULL,
  plain TEXT NOT NULL DEFAULT '',
  source_app TEXT,
  bundle_id TEXT,
  created_at REAL NOT NULL,
  last_used_at REAL NOT NULL,
  copy_count INTEGER NOT NULL DEFAULT 1,
  pinned INTEGER NOT NULL DEFAULT 0,
  byte_size INTEGER NOT NULL DEFAULT 0,
  width INTEGER NOT NULL DEFAULT 0,
  height INTEGER NOT NULL DEFAULT 0,
  thumb_path TEXT)sql";

std::string clipsSchema() {
  return std::string("CREATE TABLE IF NOT EXISTS clips(\n") + kClipsColumns + "\n);\n" +
         R"sql(CREATE INDEX IF NOT EXISTS idx_clips_used ON clips(pinned DESC, last_used_at DESC);
CREATE TABLE IF NOT EXISTS clip_contents(
  clip_id INTEGER NOT NULL REFERENCES clips(id) ON DELETE CASCADE,
  type TEXT NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY(clip_id, type)
);
CREATE VIRTUAL TABLE IF NOT EXISTS clips_fts USING fts5(title, plain, source_app, tokenize = 'unicode61 remove_diacritics 2');
CREATE TABLE IF NOT EXISTS snippets(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  keyword TEXT UNIQUE,
  body TEXT NOT NULL,
  use_count INTEGER NOT NULL DEFAULT 0,
  updated_at REAL NOT NULL
);
)sql";
}

// The clip table as today's code makes it, which an earlier one's is copied into.
std::string clipsTable() {
  return std::string("CREATE TABLE clips_v2(\n") + kClipsColumns + ",\n  project_id TEXT\n)";
}

constexpr const char* kCopyIntoClipsTable =
    R"sql(INSERT INTO clips_v2(id, hash, kind, title, plain, source_app, bundle_id, created_at, last_used_at, copy_count, pinned, byte_size, width, height, thumb_path, project_id) SELECT id, hash, kind, title, plain, source_app, bundle_id, created_at, last_used_at, copy_count, pinned, byte_size, width, height, thumb_path, project_id FROM clips;
DROP TABLE clips;
ALTER TABLE clips_v2 RENAME TO clips;
CREATE INDEX IF NOT EXISTS idx_clips_used ON clips(pinned DESC, last_used_at DESC);
CREATE INDEX IF NOT EXISTS idx_clips_project ON clips(project_id);)sql";

constexpr const char* kClipColumns =
    "id, kind, title, plain, source_app, bundle_id, created_at, last_used_at, copy_count, "
    "pinned, byte_size, width, height, thumb_path";

ClipRecord readClip(const Statement& s) {
  ClipRecord r;
  r.id = s.columnInt64(0);
  r.kind = clipKindFromString(s.columnText(1)).value_or(ClipKind::text);
  r.title = s.columnText(2);
  r.plain = s.columnText(3);
  r.sourceApp = s.columnOptionalText(4);
  r.bundleID = s.columnOptionalText(5);
  r.createdAt = s.columnDouble(6);
  r.lastUsedAt = s.columnDouble(7);
  r.copyCount = s.columnInt64(8);
  r.pinned = s.columnInt64(9) != 0;
  r.byteSize = s.columnInt64(10);
  r.width = s.columnInt64(11);
  r.height = s.columnInt64(12);
  r.thumbPath = s.columnOptionalText(13);
  return r;
}

Snippet readSnippet(const Statement& s) {
  Snippet snippet;
  snippet.id = s.columnInt64(0);
  snippet.name = s.columnText(1);
  snippet.keyword = s.columnOptionalText(2);
  snippet.body = s.columnText(3);
  snippet.useCount = s.columnInt64(4);
  snippet.updatedAt = s.columnDouble(5);
  return snippet;
}

// Binds a snippet's shown name, keyword and body, in that order, from parameter `first` on.
void bindShownSnippet(Statement& s, int first, const std::string& name,
                      const std::optional<std::string>& keyword, const std::string& body) {
  std::optional<std::string> shownKeyword;
  if (keyword) shownKeyword = shown::indexed(*keyword);
  s.bindText(first, shown::indexed(name)).bindOptionalText(first + 1, shownKeyword);
  s.bindText(first + 2, shown::indexed(body));
}

// Steps a read to its end, collecting rows; a failing step ends the read with what it had.
template <class T, class Read>
std::vector<T> readAll(Statement& s, Read read) {
  std::vector<T> out;
  while (s.tryStep() == Statement::Step::row) out.push_back(read(s));
  return out;
}

}  // namespace

ClipStore::ClipStore(const std::string& path, sqlite::FtsMergeOptions merge,
                     shownindex::UpkeepOptions upkeep) {
  bool removedText = false;
  auto opened = sqlite::openStoreRecovering(
      path, sqlite::StoreOptions{.foreignKeys = true, .incrementalVacuum = true},
      [&](sqlite::Connection& db) { removedText = migrate(db); });
  db_ = std::move(opened.connection);
  movedAside_ = std::move(opened.movedAside);
  // A backup put in the file's place while the store is open is read as the backup.
  db_->followReplacement([](sqlite::Connection& db) { migrate(db); });
  auto guard = db_->lock();
  merger_ =
      std::make_unique<sqlite::FtsMerger>(*db_, std::vector<std::string>{"clips_fts", shownFTS},
                                          std::move(merge), sqlite::MergeMark{shownVersionTable});
  if (removedText) merger_->noteDeletes();
  // The shown index of a clip repeats its stored words (with what is hidden replaced), and a
  // snippet's shown columns its texts.
  // The snippets' text is kept in their table alone.
  std::vector<std::string> text = sqlite::ftsTables("clips_fts", true);
  text.push_back("snippets");
  upkeep_ = std::make_unique<shownindex::Upkeep>(
      *db_,
      shownindex::Upkeep::Store{
          .table = shownVersionTable,
          .passes = {{.table = "clips", .write = [this](std::int64_t id) { writeShownClip(id); }},
                     {.table = "snippets",
                      .write = [this](std::int64_t id) { writeShownSnippet(id); }}},
          .textTables = std::move(text),
          .mergedTables = {"clips_fts", shownFTS}},
      std::move(upkeep));
}

shownindex::UpkeepStep ClipStore::upkeepStep(std::optional<double> at) {
  return upkeep_->step(at.value_or(systemNow()));
}

shownindex::UpkeepStep ClipStore::upkeepAll() {
  return shownindex::upkeepAll([this] { return upkeepStep(); });
}

void ClipStore::writeShownSnippet(std::int64_t id) {
  Snippet stored;
  {
    Statement read(*db_, "SELECT name, keyword, body FROM snippets WHERE id=?");
    read.bindInt64(1, id);
    if (read.tryStep() != Statement::Step::row) return;
    stored.name = read.columnText(0);
    stored.keyword = read.columnOptionalText(1);
    stored.body = read.columnText(2);
  }
  Statement st(*db_, "UPDATE snippets SET shown_name=?, shown_keyword=?, shown_body=? WHERE id=?");
  bindShownSnippet(st, 1, stored.name, stored.keyword, stored.body);
  st.bindInt64(4, id);
  st.step();
}

void ClipStore::writeShownClip(std::int64_t id) {
  Statement del(*db_, "DELETE FROM clips_shown_fts WHERE rowid=?");
  del.bindInt64(1, id);
  del.step();
  Statement read(*db_, "SELECT title, plain, source_app FROM clips WHERE id=?");
  read.bindInt64(1, id);
  if (read.tryStep() != Statement::Step::row) return;
  // A clip shows its text, or its title when it has none: a title beside a text is not shown.
  std::string plain = read.columnText(1);
  const std::string text = shown::indexed(plain.empty() ? read.columnText(0) : plain);
  std::optional<std::string> sourceApp = read.columnOptionalText(2);
  if (sourceApp) sourceApp = shown::indexed(*sourceApp);
  Statement ins(*db_, "INSERT INTO clips_shown_fts(rowid, text, source_app) VALUES(?,?,?)");
  ins.bindInt64(1, id).bindText(2, text).bindOptionalText(3, sourceApp);
  ins.step();
}

bool ClipStore::migrate(sqlite::Connection& db) {
  // Foreign keys are off while the schema changes (a transaction cannot turn them off): the
  // rebuild of an early table drops it, which with them on would delete every row referring to it.
  db.exec("PRAGMA foreign_keys=OFF");
  bool removedText = false;
  try {
    // One write, begun by taking the lock: two processes opening one file at once would otherwise
    // both find a column missing, and the one adding it second would fail.
    removedText = db.writeSavepoint([&] { return migrateLocked(db); });
  } catch (...) {
    try {
      db.exec("PRAGMA foreign_keys=ON");
    } catch (const StoreError&) {
    }
    throw;
  }
  db.exec("PRAGMA foreign_keys=ON");
  return removedText;
}

bool ClipStore::migrateLocked(sqlite::Connection& db) {
  db.exec(clipsSchema());
  if (!db.hasColumn("clips", "project_id")) db.exec("ALTER TABLE clips ADD COLUMN project_id TEXT");
  db.exec("CREATE INDEX IF NOT EXISTS idx_clips_project ON clips(project_id)");
  // Filled by the rebuild of the shown index that follows when its version is not recorded.
  db.exec(
      "CREATE TABLE IF NOT EXISTS shown_state(key TEXT PRIMARY KEY, value TEXT);"
      "CREATE VIRTUAL TABLE IF NOT EXISTS clips_shown_fts USING fts5(text, source_app, "
      "tokenize = 'unicode61 remove_diacritics 2');");
  if (!db.hasColumn("snippets", "shown_body")) {
    db.exec("ALTER TABLE snippets ADD COLUMN shown_body TEXT");
  }
  // A snippet's name and keyword show as its body does. Columns added to a store whose shown
  // index is current are filled by a rebuild, whose pass over the snippets starts afresh (one
  // cut short wrote only their bodies).
  bool added = false;
  for (const char* column : {"shown_name", "shown_keyword"}) {
    if (db.hasColumn("snippets", column)) continue;
    db.exec(std::string("ALTER TABLE snippets ADD COLUMN ") + column + " TEXT");
    added = true;
  }
  if (added)
    shownindex::markStale(db, shownVersionTable, {shownindex::Rebuild::cursorKey("snippets")});
  // A file without clips or snippets has nothing to make again: its shown index is current.
  shownindex::currentWhenEmpty(db, shownVersionTable, {"clips", "snippets"});
  return !sqlite::usesAutoincrement(&db, "clips") && addAutoincrement(db);
}

ClipStore::~ClipStore() = default;

void ClipStore::setOnItemsChanged(std::function<void()> callback) {
  auto guard = db_->lock();
  onItemsChanged_ = std::move(callback);
}

void ClipStore::notifyChanged() {
  if (onItemsChanged_) onItemsChanged_();
}

// The key's keyword changes nothing in the rows: it is added in place, and a table of a shape no
// release wrote is copied instead. Either and the clean-up of leftovers form one write with the
// rest of the migration: a crash in between must not leave a table with AUTOINCREMENT next to
// leftovers that the next open would no longer look for. True when full-text rows of deleted
// clips were removed.
bool ClipStore::addAutoincrement(sqlite::Connection& db) {
  return db.writeSavepoint([&] {
    if (!sqlite::addAutoincrementInPlace(db, "clips", {}, clipsTable())) {
      db.exec(clipsTable() + ";\n" + kCopyIntoClipsTable);
    }
    return removeLeftovers(db);
  });
}

// An older version wrote `clips` without AUTOINCREMENT and could leave representations or
// full-text rows of deleted clips behind. Such leftovers would collide with the next clip
// that reuses their id, so they go, clips without a full-text row get one, and the id
// sequence starts above every id in sight. True when full-text rows were removed.
bool ClipStore::removeLeftovers(sqlite::Connection& db) {
  std::int64_t highest = 0;
  {
    Statement s(db,
                "SELECT MAX(COALESCE((SELECT MAX(id) FROM clips), 0), "
                "COALESCE((SELECT MAX(rowid) FROM clips_fts), 0), "
                "COALESCE((SELECT MAX(clip_id) FROM clip_contents), 0))");
    if (s.step()) highest = s.columnInt64(0);
  }
  db.exec("DELETE FROM clip_contents WHERE clip_id NOT IN (SELECT id FROM clips)");
  db.exec("DELETE FROM clips_fts WHERE rowid NOT IN (SELECT id FROM clips)");
  bool removed = db.changes() > 0;
  // The shown index is made again for every clip.
  db.exec("DELETE FROM clips_shown_fts");
  removed = removed || db.changes() > 0;
  shownindex::markStale(db, shownVersionTable);
  db.exec(
      "INSERT INTO clips_fts(rowid, title, plain, source_app) SELECT id, title, plain, "
      "source_app FROM clips WHERE id NOT IN (SELECT rowid FROM clips_fts)");
  {
    Statement s(db, "UPDATE sqlite_sequence SET seq=?1 WHERE name='clips' AND seq<?1");
    s.bindInt64(1, highest);
    s.step();
  }
  {
    Statement s(db,
                "INSERT INTO sqlite_sequence(name, seq) SELECT 'clips', ?1 WHERE NOT EXISTS "
                "(SELECT 1 FROM sqlite_sequence WHERE name='clips')");
    s.bindInt64(1, highest);
    s.step();
  }
  return removed;
}

void ClipStore::runSilently(const char* sql, const std::function<void(Statement&)>& bind) noexcept {
  try {
    auto s = Statement::tryPrepare(*db_, sql);
    if (!s) return;
    bind(*s);
    s->tryStep();
  } catch (const StoreError&) {
  }
}

ClipStore::AddResult ClipStore::add(const std::vector<ClipContent>& contents, ClipKind kind,
                                    const std::string& title, const std::string& plain,
                                    const std::optional<std::string>& sourceApp,
                                    const std::optional<std::string>& bundleID, std::int64_t width,
                                    std::int64_t height,
                                    const std::optional<std::string>& thumbPath, Date at) {
  auto guard = db_->lock();
  std::string hash = ClipContent::hash(contents);

  std::optional<std::int64_t> found;
  bool hadSourceApp = false;
  if (auto s = Statement::tryPrepare(*db_,
                                     "SELECT id, source_app IS NOT NULL FROM clips WHERE hash=?")) {
    s->bindText(1, hash);
    if (s->tryStep() == Statement::Step::row) {
      found = s->columnInt64(0);
      hadSourceApp = s->columnInt64(1) != 0;
    }
  }
  if (found) {
    // A repeat only fills a source app or bundle id that the first recording lacked.
    Statement s(*db_,
                "UPDATE clips SET last_used_at=?, copy_count=copy_count+1, "
                "source_app=COALESCE(source_app, ?), bundle_id=COALESCE(bundle_id, ?) "
                "WHERE id=?");
    s.bindDouble(1, at).bindOptionalText(2, sourceApp).bindOptionalText(3, bundleID);
    s.bindInt64(4, *found);
    db_->writeSavepoint([&] {
      s.step();
      // A source app filled in shows, and is searched, from now on: in both indexes.
      if (sourceApp && !hadSourceApp) {
        Statement fts(*db_, "UPDATE clips_fts SET source_app=? WHERE rowid=?");
        fts.bindText(1, *sourceApp).bindInt64(2, *found);
        fts.step();
        writeShownClip(*found);
      }
    });
    return {*found, false};
  }

  std::int64_t byteSize = 0;
  for (const auto& c : contents) byteSize += static_cast<std::int64_t>(c.data.size());
  std::int64_t id = db_->writeSavepoint([&] {
    Statement insert(*db_,
                     "INSERT INTO clips(hash, kind, title, plain, source_app, bundle_id, "
                     "created_at, last_used_at, byte_size, width, height, thumb_path) "
                     "VALUES(?,?,?,?,?,?,?,?,?,?,?,?)");
    insert.bindText(1, hash).bindText(2, toString(kind)).bindText(3, title).bindText(4, plain);
    insert.bindOptionalText(5, sourceApp).bindOptionalText(6, bundleID);
    insert.bindDouble(7, at).bindDouble(8, at).bindInt64(9, byteSize);
    insert.bindInt64(10, width).bindInt64(11, height).bindOptionalText(12, thumbPath);
    insert.step();
    std::int64_t newID = db_->lastInsertRowid();

    Statement content(*db_,
                      "INSERT OR REPLACE INTO clip_contents(clip_id, type, data) VALUES(?,?,?)");
    for (const auto& c : contents) {
      content.reset();
      content.bindInt64(1, newID).bindText(2, c.type).bindBlob(3, c.data);
      content.step();
    }

    Statement fts(*db_, "INSERT INTO clips_fts(rowid, title, plain, source_app) VALUES(?,?,?,?)");
    fts.bindInt64(1, newID).bindText(2, title).bindText(3, plain).bindOptionalText(4, sourceApp);
    fts.step();
    writeShownClip(newID);
    return newID;
  });
  return {id, true};
}

void ClipStore::appendSearchText(std::int64_t id, const std::string& text) {
  auto guard = db_->lock();
  auto existing = clip(id);
  if (!existing) return;
  std::string plain = existing->plain.empty() ? text : existing->plain + "\n" + text;
  db_->writeSavepoint([&] {
    Statement update(*db_, "UPDATE clips SET plain=? WHERE id=?");
    update.bindText(1, plain).bindInt64(2, id);
    update.step();
    Statement fts(*db_, "UPDATE clips_fts SET plain=? WHERE rowid=?");
    fts.bindText(1, plain).bindInt64(2, id);
    fts.step();
    writeShownClip(id);
  });
}

void ClipStore::touch(std::int64_t id, Date at) {
  auto guard = db_->lock();
  runSilently("UPDATE clips SET last_used_at=?, copy_count=copy_count+1 WHERE id=?",
              [&](Statement& s) { s.bindDouble(1, at).bindInt64(2, id); });
}

void ClipStore::setPinned(std::int64_t id, bool pinned) {
  auto guard = db_->lock();
  runSilently("UPDATE clips SET pinned=? WHERE id=?",
              [&](Statement& s) { s.bindInt64(1, pinned ? 1 : 0).bindInt64(2, id); });
  notifyChanged();
}

void ClipStore::setProject(std::int64_t id, const std::optional<std::string>& project) {
  auto guard = db_->lock();
  runSilently("UPDATE clips SET project_id=? WHERE id=?",
              [&](Statement& s) { s.bindOptionalText(1, project).bindInt64(2, id); });
}

std::vector<std::string> ClipStore::deleteClips(const std::vector<std::int64_t>& ids) {
  if (ids.empty()) return {};
  auto guard = db_->lock();
  std::vector<std::string> paths;
  bool deletedAny = false;
  // One outer write commits the whole batch at once (a commit per clip made trimming a
  // long history slow); each clip still has its own savepoint, so a clip whose deletion
  // fails is rolled back alone. Paths are reported only once the batch has committed.
  // A batch that cannot begin (another writer held the file all along) deletes nothing.
  std::optional<sqlite::WriteTransaction> batch;
  try {
    batch.emplace(*db_);
  } catch (const StoreError&) {
    return {};
  }
  try {
    Statement thumb(*db_, "SELECT thumb_path FROM clips WHERE id=?");
    Statement row(*db_, "DELETE FROM clips WHERE id=?");
    Statement fts(*db_, "DELETE FROM clips_fts WHERE rowid=?");
    Statement shownFts(*db_, "DELETE FROM clips_shown_fts WHERE rowid=?");
    for (std::int64_t id : ids) {
      std::optional<std::string> thumbPath;
      thumb.reset();
      thumb.bindInt64(1, id);
      if (thumb.tryStep() == Statement::Step::row) thumbPath = thumb.columnOptionalText(0);
      bool deleted = false;
      try {
        deleted = db_->writeSavepoint([&] {
          row.reset();
          row.bindInt64(1, id);
          row.step();
          bool changed = db_->changes() > 0;
          fts.reset();
          fts.bindInt64(1, id);
          fts.step();
          shownFts.reset();
          shownFts.bindInt64(1, id);
          shownFts.step();
          if (changed) sqlite::markMergeOwed(*db_, {shownVersionTable});
          return changed;
        });
      } catch (const StoreError&) {
        continue;  // rolled back: the clip stays, and so does its thumbnail
      }
      if (!deleted) continue;
      deletedAny = true;
      if (thumbPath) paths.push_back(std::move(*thumbPath));
    }
  } catch (const StoreError&) {
    // The deletions could not be prepared: nothing was deleted.
  }
  try {
    batch->commit();
  } catch (const StoreError&) {
    paths.clear();
    deletedAny = false;
  }
  if (deletedAny) merger_->noteDeletes();
  notifyChanged();
  return paths;
}

std::vector<std::string> ClipStore::trim(std::int64_t maxItems, std::optional<double> maxAge,
                                         Date now) {
  std::vector<std::int64_t> ids;
  {
    auto guard = db_->lock();
    if (auto s = Statement::tryPrepare(
            *db_, "SELECT id FROM clips WHERE pinned=0 ORDER BY last_used_at DESC")) {
      std::int64_t seen = 0;
      while (s->tryStep() == Statement::Step::row) {
        if (maxItems >= 0 && seen++ >= maxItems) ids.push_back(s->columnInt64(0));
      }
    }
  }
  if (maxAge) {
    auto guard = db_->lock();
    if (auto s = Statement::tryPrepare(
            *db_, "SELECT id FROM clips WHERE pinned=0 AND last_used_at < ?")) {
      s->bindDouble(1, now - *maxAge);
      while (s->tryStep() == Statement::Step::row) ids.push_back(s->columnInt64(0));
    }
  }
  std::unordered_set<std::int64_t> seen;
  std::vector<std::int64_t> unique;
  for (auto id : ids) {
    if (seen.insert(id).second) unique.push_back(id);
  }
  return deleteClips(unique);
}

std::vector<std::string> ClipStore::clearUnpinned() {
  auto guard = db_->lock();
  std::vector<std::int64_t> ids;
  if (auto s = Statement::tryPrepare(*db_, "SELECT id FROM clips WHERE pinned=0")) {
    ids = readAll<std::int64_t>(*s, [](const Statement& st) { return st.columnInt64(0); });
  }
  return deleteClips(ids);
}

std::optional<ClipRecord> ClipStore::clip(std::int64_t id, sqlite::Trouble* trouble) {
  return sqlite::readNotingTrouble(*db_, trouble, [&]() -> std::optional<ClipRecord> {
    auto s = Statement::tryPrepare(
        *db_, std::string("SELECT ") + kClipColumns + " FROM clips WHERE id=?");
    if (!s) return std::nullopt;
    s->bindInt64(1, id);
    if (s->tryStep() != Statement::Step::row) return std::nullopt;
    return readClip(*s);
  });
}

std::vector<ClipRecord> ClipStore::clips(const ClipFilter& filter, sqlite::Trouble* trouble) {
  return sqlite::readNotingTrouble(*db_, trouble, [&]() -> std::vector<ClipRecord> {
    std::vector<std::string> conditions;
    std::vector<std::string> texts;  // bound in order
    if (auto query = screenshotsearch::ftsQuery(filter.text)) {
      conditions.push_back("id IN (SELECT rowid FROM clips_fts WHERE clips_fts MATCH ?)");
      texts.push_back(*query);
    }
    if (filter.kind) {
      conditions.push_back("kind = ?");
      texts.emplace_back(toString(*filter.kind));
    }
    if (filter.pinnedOnly) conditions.push_back("pinned = 1");
    if (filter.app) {
      conditions.push_back("source_app = ?");
      texts.push_back(*filter.app);
    }
    std::string where;
    for (std::size_t i = 0; i < conditions.size(); ++i) {
      where += (i == 0 ? "WHERE " : " AND ") + conditions[i];
    }
    std::string sql = std::string("SELECT ") + kClipColumns + " FROM clips " + where +
                      " ORDER BY pinned DESC, last_used_at DESC LIMIT " +
                      std::to_string(filter.limit);
    auto s = Statement::tryPrepare(*db_, sql);
    if (!s) return {};
    for (std::size_t i = 0; i < texts.size(); ++i) s->bindText(static_cast<int>(i + 1), texts[i]);
    return readAll<ClipRecord>(*s, readClip);
  });
}

std::vector<ClipContent> ClipStore::contents(std::int64_t id, sqlite::Trouble* trouble) {
  return sqlite::readNotingTrouble(*db_, trouble, [&]() -> std::vector<ClipContent> {
    auto s = Statement::tryPrepare(*db_, "SELECT type, data FROM clip_contents WHERE clip_id=?");
    if (!s) return {};
    s->bindInt64(1, id);
    return readAll<ClipContent>(*s, [](const Statement& st) {
      return ClipContent{st.columnText(0), st.columnBlob(1)};
    });
  });
}

std::int64_t ClipStore::count(std::optional<ClipKind> kind, bool pinnedOnly,
                              sqlite::Trouble* trouble) {
  return sqlite::readNotingTrouble(*db_, trouble, [&]() -> std::int64_t {
    std::string sql = "SELECT COUNT(*) FROM clips WHERE 1=1";
    if (kind) sql += " AND kind=?";
    if (pinnedOnly) sql += " AND pinned=1";
    auto s = Statement::tryPrepare(*db_, sql);
    if (!s) return 0;
    if (kind) s->bindText(1, toString(*kind));
    if (s->tryStep() != Statement::Step::row) return 0;
    return s->columnInt64(0);
  });
}

std::vector<Facet> ClipStore::appFacets(std::int64_t limit, sqlite::Trouble* trouble) {
  return sqlite::readNotingTrouble(*db_, trouble, [&]() -> std::vector<Facet> {
    auto s = Statement::tryPrepare(
        *db_,
        "SELECT source_app, MAX(bundle_id), COUNT(*) FROM clips WHERE source_app IS NOT NULL "
        "GROUP BY source_app ORDER BY COUNT(*) DESC LIMIT " +
            std::to_string(limit));
    if (!s) return {};
    std::vector<Facet> out;
    while (s->tryStep() == Statement::Step::row) {
      Facet facet;
      facet.name = s->columnText(0);
      facet.bundleID = s->columnOptionalText(1);
      facet.count = static_cast<decltype(facet.count)>(s->columnInt64(2));
      out.push_back(std::move(facet));
    }
    return out;
  });
}

std::optional<std::string> ClipStore::project(std::int64_t id, sqlite::Trouble* trouble) {
  return sqlite::readNotingTrouble(*db_, trouble, [&]() -> std::optional<std::string> {
    auto s = Statement::tryPrepare(*db_, "SELECT project_id FROM clips WHERE id=?");
    if (!s) return std::nullopt;
    s->bindInt64(1, id);
    if (s->tryStep() != Statement::Step::row) return std::nullopt;
    return s->columnOptionalText(0);
  });
}

std::vector<std::int64_t> ClipStore::clipIDs(const std::string& project, std::int64_t limit,
                                             sqlite::Trouble* trouble) {
  return sqlite::readNotingTrouble(*db_, trouble, [&]() -> std::vector<std::int64_t> {
    auto s = Statement::tryPrepare(
        *db_, "SELECT id FROM clips WHERE project_id=? ORDER BY last_used_at DESC LIMIT " +
                  std::to_string(limit));
    if (!s) return {};
    s->bindText(1, project);
    return readAll<std::int64_t>(*s, [](const Statement& st) { return st.columnInt64(0); });
  });
}

std::int64_t ClipStore::save(const Snippet& snippet) {
  std::optional<std::string> keyword;
  if (snippet.keyword) {
    std::string trimmed(text::trimWhitespace(*snippet.keyword));
    if (!trimmed.empty()) keyword = std::move(trimmed);
  }
  auto guard = db_->lock();
  if (snippet.id != 0) {
    Statement s(*db_,
                "UPDATE snippets SET name=?, keyword=?, body=?, updated_at=?, shown_name=?, "
                "shown_keyword=?, shown_body=? WHERE id=?");
    s.bindText(1, snippet.name).bindOptionalText(2, keyword).bindText(3, snippet.body);
    s.bindDouble(4, systemNow());
    bindShownSnippet(s, 5, snippet.name, keyword, snippet.body);
    s.bindInt64(8, snippet.id);
    s.step();
    // An edit of a snippet deleted meanwhile would otherwise vanish without a word.
    if (db_->changes() == 0) throw StoreError("no snippet has this id");
    return snippet.id;
  }
  Statement s(*db_,
              "INSERT INTO snippets(name, keyword, body, updated_at, shown_name, shown_keyword, "
              "shown_body) VALUES(?,?,?,?,?,?,?)");
  s.bindText(1, snippet.name).bindOptionalText(2, keyword).bindText(3, snippet.body);
  s.bindDouble(4, systemNow());
  bindShownSnippet(s, 5, snippet.name, keyword, snippet.body);
  s.step();
  return db_->lastInsertRowid();
}

std::vector<Snippet> ClipStore::snippets(const std::string& matching, sqlite::Trouble* trouble) {
  return sqlite::readNotingTrouble(*db_, trouble, [&]() -> std::vector<Snippet> {
    std::string trimmed(text::trimWhitespace(matching));
    std::string sql = "SELECT id, name, keyword, body, use_count, updated_at FROM snippets";
    if (!trimmed.empty()) sql += " WHERE name LIKE ?1 OR keyword LIKE ?1 OR body LIKE ?1";
    sql += " ORDER BY use_count DESC, name COLLATE NOCASE";
    auto s = Statement::tryPrepare(*db_, sql);
    if (!s) return {};
    if (!trimmed.empty()) s->bindText(1, "%" + trimmed + "%");
    return readAll<Snippet>(*s, readSnippet);
  });
}

std::vector<std::string> ClipStore::snippetKeywords(sqlite::Trouble* trouble) {
  return sqlite::readNotingTrouble(*db_, trouble, [&]() -> std::vector<std::string> {
    std::vector<std::string> out;
    for (auto& s : snippets("", trouble)) {
      if (s.keyword) out.push_back(std::move(*s.keyword));
    }
    return out;
  });
}

std::optional<Snippet> ClipStore::snippet(const std::string& keyword, sqlite::Trouble* trouble) {
  return sqlite::readNotingTrouble(*db_, trouble, [&]() -> std::optional<Snippet> {
    for (auto& s : snippets("", trouble)) {
      if (s.keyword == keyword) return std::move(s);
    }
    return std::nullopt;
  });
}

void ClipStore::deleteSnippet(std::int64_t id) {
  auto guard = db_->lock();
  runSilently("DELETE FROM snippets WHERE id=?", [&](Statement& s) { s.bindInt64(1, id); });
}

void ClipStore::markSnippetUsed(std::int64_t id) {
  auto guard = db_->lock();
  runSilently("UPDATE snippets SET use_count=use_count+1 WHERE id=?",
              [&](Statement& s) { s.bindInt64(1, id); });
}

}  // namespace kelvo
