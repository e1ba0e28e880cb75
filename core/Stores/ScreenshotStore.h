// The screenshot index: one SQLite database of indexed screenshots with a full-text index
// over their words (its format in ScreenshotFormat.h, its searches in ScreenshotSearch.h).
//
// `ScreenshotStore` may be called from any thread: every operation takes the store's
// recursive lock around its statements, and a multi-statement write holds it from its
// savepoint to its release. Writes throw `StoreError`; reads never throw (a statement that
// cannot run reads as nothing, and a failed step ends the rows read so far; each read tells a file
// found damaged from nothing found, to a caller that asks). A file a statement found damaged is
// opened again before the next statement, and set aside only when a connection that alone holds it
// finds it damaged too (see `sqlite::Connection::damageMet`; `movedAside` names where it went).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Sqlite/FtsMerge.h"
#include "Platform/Sqlite/FtsWords.h"
#include "Platform/Sqlite/Sqlite.h"
#include "Platform/Sqlite/SqliteTrouble.h"
#include "Stores/ScreenshotConversion.h"
#include "Stores/ScreenshotFormat.h"
#include "Stores/ShownIndex.h"
#include "Stores/Upkeep.h"

namespace kelvo {

class ScreenshotStore {
 public:
  // Opens or creates the database at `path` (":memory:" for a private one) and brings
  // its schema up to date, at once: what takes longer (bringing a file of an earlier layout
  // over, making the shown index again under new redaction rules) is left to `upkeepStep`, and
  // the store reads and writes the file as it is meanwhile. A file that is not a database or is
  // damaged is moved aside and the store starts empty (`movedAside` says where it went). Throws
  // StoreError (a busy or locked file among others), or std::system_error when the folder cannot
  // be created. `merge` times the full-text merge that follows deletions; `upkeep`, the steps.
  explicit ScreenshotStore(const std::string& path, sqlite::FtsMergeOptions merge = {},
                           shownindex::UpkeepOptions upkeep = {});
  // Runs the full-text merge that deletions still owe before the database closes.
  ~ScreenshotStore();
  ScreenshotStore(const ScreenshotStore&) = delete;
  ScreenshotStore& operator=(const ScreenshotStore&) = delete;

  // Where the file found at open, or the last one found at the path since, was moved because
  // it was not a database or was damaged; nothing while the store has moved none.
  std::optional<std::string> movedAside() const {
    auto since = db_->movedAside();
    return since ? since : movedAside_;
  }

  // Called after each successful `remove`, on the calling thread, with the lock held.
  // Not guarded by the lock: set it before sharing the store.
  std::function<void()> onItemDeleted;

  // ---- upkeep ----
  // One step of the store's upkeep, holding the write lock about `shownindex::stepTime` at most:
  // a step of the first stage due, in the order of the table of states at the top of
  // ScreenshotConversion.h. First, repairing what a program that does not keep this store's
  // bookkeeping left in the file (the previous release after a downgrade, a database tool, a
  // restore; the file's user_version is the same for all of them, so it tells nothing): rows the
  // shown index lacks (written by such a program, or changed by it, whose words the file's
  // triggers then took out), words written straight into the stored index for rows not kept
  // apart, and capture times or ids that broke the capture-order key (which the triggers then
  // forgot). Those rows are indexed again through the views, a share of them a step, and the key
  // is written afresh at the end; until then, searches find such rows by none of their words, and
  // kelvo-mcp's answers say that rows await the repair (`screenshots::rowsAwaitRepair`). Then
  // bringing a file of the earlier layout (whose indexes each keep a copy of the text) over to
  // today's, row by row into new indexes beside the old ones, which answer until one short
  // switch; freeing the old indexes' pages afterwards; running the merge that deletes marked owed
  // in the file (a process killed before its merger ran leaves it), and giving freed pages back to
  // the file system where the file can (`sqlite::givePagesBack`); and making the shown index
  // again under new redaction rules. While another connection's read keeps the log from being
  // begun again, a step rests instead of writing (`shownindex::logPinnedRest`). The owner calls it
  // on its own schedule, off the capture path, resting as the result tells (see
  // `shownindex::UpkeepStep`), until it says `idle`; captures and deletes go in between steps, and
  // a step killed half-way changed nothing. Only one process works at a time: another one's call
  // answers `elsewhere` until the first is gone. `now` (seconds since 1970) stamps the claim; the
  // system clock when absent. Throws StoreError when a step fails for another reason than free
  // space.
  shownindex::UpkeepStep upkeepStep(std::optional<double> now = std::nullopt);
  // What making a row's shown text again and indexing it costs, about: a step of the repair of
  // outside writes takes as many rows as its time allows at this cost.
  static constexpr std::chrono::microseconds repairRowTime = ScreenshotConversion::repairRowTime;
  // Calls `upkeepStep` until it says `idle` or `noSpace`, resting as told (and a second at a
  // time while another process works); what it said last.
  shownindex::UpkeepStep upkeepAll();

  // ---- writes (throw StoreError; a failed write changes nothing) ----
  std::int64_t insert(const ScreenshotRecord& record);  // the record's id is ignored
  void update(const ScreenshotRecord& record);          // caption and project are kept
  // Commits the row and its full-text row at once; the words leave the index's file with the
  // merge that runs off this thread once deletions pause (and at the latest at close).
  void remove(std::int64_t id);
  void setTitle(std::int64_t id, const std::optional<std::string>& title);
  // Replaces the title only while it still is `expected` (absent matches absent), so that a
  // change made by another writer since `expected` was read is kept. True when it replaced it.
  bool setTitle(std::int64_t id, const std::optional<std::string>& title,
                const std::optional<std::string>& expected);
  void setCaption(std::int64_t id, const std::optional<std::string>& caption);
  void setProject(std::int64_t id, const std::optional<std::string>& project);
  std::optional<std::string> flag(const std::string& key);  // never throws
  void setFlag(const std::string& key, const std::string& value);

  // ---- reads (never throw) ----
  // `trouble`, when given, learns whether the file could be read whole
  // (`sqlite::readNotingTrouble`): `damaged` for a file found not a database or damaged, `busy` for
  // a read that a lock held elsewhere cut short, whatever came back (nothing, zero, or the rows
  // read before); else `none`.
  std::optional<ScreenshotRecord> record(std::int64_t id, sqlite::Trouble* trouble = nullptr);
  std::optional<ScreenshotRecord> recordByPath(const std::string& path,
                                               sqlite::Trouble* trouble = nullptr);
  // Nothing for inode 0.
  std::optional<ScreenshotRecord> recordByInode(std::uint64_t inode,
                                                sqlite::Trouble* trouble = nullptr);
  std::vector<ScreenshotRecord> recordsByProject(const std::string& project, std::int32_t limit,
                                                 sqlite::Trouble* trouble = nullptr);
  std::vector<ScreenshotRecord> recordsByStatus(AIStatus status, std::int32_t limit,
                                                sqlite::Trouble* trouble = nullptr);
  std::int64_t count(AIStatus status, sqlite::Trouble* trouble = nullptr);
  std::vector<ScreenshotRecord> allRecords(sqlite::Trouble* trouble = nullptr);
  std::int64_t count(sqlite::Trouble* trouble = nullptr);
  std::optional<std::string> caption(std::int64_t id, sqlite::Trouble* trouble = nullptr);
  std::optional<std::string> project(std::int64_t id, sqlite::Trouble* trouble = nullptr);
  std::vector<ScreenshotRecord> search(const SearchFilter& filter,
                                       sqlite::Trouble* trouble = nullptr);
  // Ignores the limit.
  std::int64_t count(const SearchFilter& filter, sqlite::Trouble* trouble = nullptr);
  std::vector<Facet> clientFacets(sqlite::Trouble* trouble = nullptr);
  std::vector<Facet> appFacets(int limit, sqlite::Trouble* trouble = nullptr);
  std::vector<std::string> distinctClients(sqlite::Trouble* trouble = nullptr);

 private:
  using ShownFields = ScreenshotConversion::ShownFields;
  using Conversion = ScreenshotConversion::Conversion;
  // Which of the two full-text indexes a write touches.
  enum class Words { stored, shown, both };

  static void migrate(sqlite::Connection& db);
  static void migrateLocked(sqlite::Connection& db);
  // The conversion the file is in (`ScreenshotConversion::conversion`), read once per write.
  Conversion conversion();
  // The full-text indexes a write of `words` keeps, as the file now is (the new ones while it is
  // converted).
  std::vector<sqlite::FullText> wordTargets(Words words, Conversion kind);
  // Makes row `id`'s shown text again and keeps its words in the indexes `kind` writes: the new
  // ones while the file is converted, else the current ones.
  void remakeShown(std::int64_t id, Conversion kind);
  // Adds AUTOINCREMENT to the key of a table an earlier release made without it by copying the
  // whole table, for a shape the edit in place (`sqlite::addAutoincrementInPlace`) does not know.
  // `copying`: the file still has the layout whose indexes keep a copy of the text.
  static void rebuildWithAutoincrement(sqlite::Connection& db, bool copying);
  static ShownFields shownFields(const ScreenshotRecord& record);
  // A kept statement; throws StoreError when `sql` cannot be prepared.
  sqlite::CachedStatement statement(std::string_view sql);
  // Takes row `id`'s words out of `words` as the row holds them now, in the indexes a file in
  // conversion `kind` keeps; true when an index held them.
  bool dropWords(std::int64_t id, Words words, Conversion kind);
  void addWords(std::int64_t id, Words words, Conversion kind);
  // Keeps the shown text of row `id` where it differs from the stored one; `fresh`: a row just
  // inserted, with its shown columns.
  void writeShown(std::int64_t id, const ShownFields& shown, bool fresh);
  // Keeps row `id` in "screenshots_stored_apart" when its stored words differ from its shown
  // ones, as the row and its shown text now are; call it with the row's stored words out of the
  // stored index, and add them after.
  void keepApart(std::int64_t id);
  // Runs `change` on row `id` with its words out of both indexes, then makes its shown text
  // again and indexes it.
  void rewriteText(std::int64_t id, Conversion kind, const std::function<void()>& change);
  std::optional<ScreenshotRecord> firstRecord(const std::string& sql,
                                              const std::function<void(sqlite::Statement&)>& bind);
  std::vector<ScreenshotRecord> records(const std::string& sql,
                                        const std::function<void(sqlite::Statement&)>& bind);
  std::int64_t countOf(const std::string& sql, const std::function<void(sqlite::Statement&)>& bind);
  std::vector<Facet> facets(const std::string& sql);
  // The text column `sql` reads from the row whose id it is given; nothing when unread.
  std::optional<std::string> optionalText(const char* sql, std::int64_t id);
  std::vector<ScreenshotRecord> searchRows(const SearchFilter& filter);

  std::unique_ptr<sqlite::Connection> db_;
  std::optional<std::string> movedAside_;
  shownindex::UpkeepOptions upkeep_;
  // The file's upkeep from its layout to today's, and the engine that steps its stages.
  std::unique_ptr<ScreenshotConversion> conversion_;
  std::unique_ptr<shownindex::Upkeep> upkeepStages_;
  sqlite::RowidSet* listed_ = nullptr;  // owned by the connection
  // Declared after the connection: it merges on it until it is destroyed.
  std::unique_ptr<sqlite::FtsMerger> merger_;
};

}  // namespace kelvo
