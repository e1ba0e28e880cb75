// The screenshot index: one SQLite database of indexed screenshots with a full-text index
// over their words, and the value types that travel in and out of it.
//
// The database file is read directly, read-only, by `kelvo-mcp` and other areas, so its
// table and column names, column order, indexes, the full-text tokenizer and the rule
// "full-text rowid = screenshot id" are a file format. The read-only reader reuses the
// static pieces below (`ftsQuery`, `matchClause`, `recordColumns`, `searchQuery`,
// `countQuery`, `recordFromRow`) instead of copying them.
//
// `ScreenshotStore` may be called from any thread: every operation takes the store's
// recursive lock around its statements, and a multi-statement write holds it from its
// savepoint to its release. Writes throw `StoreError`; reads never throw (a statement that
// cannot run reads as nothing, and a failed step ends the rows read so far).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Platform/FtsMerge.h"
#include "Platform/Sqlite.h"
#include "ShownIndex.h"

namespace kelvo {

// Where a screenshot's current title and file name came from.
enum class NameSource { original, fallback, ai, user };
// The state of the language-model metadata step of one screenshot.
enum class AIStatus { processing, done, pending, skipped };

std::string_view toString(NameSource value);
std::string_view toString(AIStatus value);
template <class E>
std::optional<E> fromString(std::string_view raw);
template <>
std::optional<NameSource> fromString<NameSource>(std::string_view raw);
template <>
std::optional<AIStatus> fromString<AIStatus>(std::string_view raw);

// One indexed screenshot. Times are seconds since 1970-01-01 00:00:00 UTC.
struct ScreenshotRecord {
  std::int64_t id = 0;  // 0 until inserted
  std::string path;     // absolute, unique within the index
  std::uint64_t inode = 0;
  std::string originalName;
  double createdAt = 0;
  double indexedAt = 0;
  std::optional<std::string> app;
  std::optional<std::string> bundleID;
  std::optional<std::string> windowTitle;
  std::optional<std::string> url;
  std::string ocrText;
  std::optional<std::string> title;
  std::vector<std::string> tags;  // stored joined with ","
  std::optional<std::string> client;
  std::optional<std::string> summary;
  bool sensitive = false;
  std::int64_t fileSize = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::optional<std::string> thumbPath;
  NameSource nameSource = NameSource::original;
  AIStatus aiStatus = AIStatus::processing;
  std::optional<std::string> caption;
  std::optional<std::string> project;

  ScreenshotRecord() = default;
  // A new record indexed at `indexedAt`.
  ScreenshotRecord(std::string path, std::string originalName, double createdAt, double indexedAt);
  // A new record indexed now (the clock is read here, where the row is stamped).
  ScreenshotRecord(std::string path, std::string originalName, double createdAt);

  // The last path component: the text after the last "/", or the whole path.
  std::string fileName() const;
  // "file://" followed by the percent-encoded path.
  std::string fileURL() const;

  bool operator==(const ScreenshotRecord&) const = default;
};

// The one query shape of the index. An empty filter matches everything, newest first.
struct SearchFilter {
  std::string text;  // words for the full-text index; no letter or digit sets no condition
  std::optional<double> since;
  bool sensitiveOnly = false;
  std::optional<std::string> client;  // compared without regard to ASCII letter case
  std::optional<std::string> app;     // compared exactly
  std::optional<std::string> project;
  bool hasText = false;  // recognised text of at least 12 characters
  int limit = 600;

  bool operator==(const SearchFilter&) const = default;
};

// One entry of a facet list: a value and how many rows carry it.
struct Facet {
  std::string name;
  std::optional<std::string> bundleID;  // app facets only
  std::int64_t count = 0;

  bool operator==(const Facet&) const = default;
};

// What a screenshot search plan's statement takes besides the filter, and what its run tells
// back (see `ScreenshotStore::runTextSearch`).
struct SearchPlanInput {
  std::string listedJSON;  // the rowids the listed sorts and `newestMatches` sort
  // Set by the run: the rows its statement gave, or its limit when the caller stopped once it
  // had enough.
  std::size_t rows = 0;
  // Filled by the run of `newestMatches`: the id and capture time of each row its statement
  // gave, in order. Rows out of the order the capture-order key promises (a capture time another
  // program changed) send the search to the listed plans.
  std::vector<std::pair<std::int64_t, double>> captured;
};

class ScreenshotStore {
 public:
  // A SQL text and its parameters, bound in order at indexes 1, 2, 3 …
  struct Query {
    std::string sql;
    std::vector<std::variant<std::string, double>> params;
    void bind(sqlite::Statement& statement) const;
    bool operator==(const Query&) const = default;
  };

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

  // Where the file found at open was moved because it was not a database or was damaged;
  // nothing when it opened as it was.
  const std::optional<std::string>& movedAside() const { return movedAside_; }

  // Called after each successful `remove`, on the calling thread, with the lock held.
  // Not guarded by the lock: set it before sharing the store.
  std::function<void()> onItemDeleted;

  // ---- upkeep ----
  // One step of the store's upkeep, holding the write lock about `shownindex::stepTime` at most:
  // bringing a file of the earlier layout (whose indexes each keep a copy of the text) over to
  // today's, row by row into new indexes beside the old ones, which answer until one short
  // switch; freeing the old indexes' pages afterwards; running the merge that deletes marked owed
  // in the file (a process killed before its merger ran leaves it), and giving freed pages back to
  // the file system where the file can (`sqlite::givePagesBack`); or making the shown index
  // again under new redaction rules. While another connection's read keeps the log from being
  // begun again, a step rests instead of writing (`shownindex::logPinnedRest`). The owner calls it
  // on its own schedule, off the capture path, resting as the result tells (see
  // `shownindex::UpkeepStep`), until it says `idle`; captures and deletes go in between steps, and
  // a step killed half-way changed nothing. First of all it repairs what a program that does not
  // keep this store's bookkeeping left in the file (the previous release after a downgrade, a
  // database tool, a restore; the file's user_version is the same for all of them, so it tells
  // nothing): rows the shown index lacks (written by such a program, or changed by it, whose words
  // the file's triggers then took out), words written straight into the stored index for rows not
  // kept apart, and capture times or ids that broke the capture-order key (which the triggers then
  // forgot). Those rows are indexed again through the views, a share of them a step, and the key
  // is written afresh at the end; until then, searches find such rows by none of their words.
  // Only one process works at a time: another one's call
  // answers `elsewhere` until the first is gone. `now` (seconds since 1970) stamps the claim; the
  // system clock when absent. Throws StoreError when a step fails for another reason than free
  // space.
  shownindex::UpkeepStep upkeepStep(std::optional<double> now = std::nullopt);
  // What making a row's shown text again and indexing it costs, about (0.2 ms measured at 100k
  // rows, and room for a commit's merge work): a step of the repair of outside writes takes as
  // many rows as its time allows at this cost.
  static constexpr std::chrono::microseconds repairRowTime{500};
  // Calls `upkeepStep` until it says `idle` or `noSpace`, resting as told (and a second at a
  // time while another process works); what it said last.
  shownindex::UpkeepStep upkeepAll();
  // Set while the file is being brought over from the earlier layout; writes then keep both the
  // earlier indexes and the new ones.
  static constexpr const char* convertingKey = "converting";
  // The value of `convertingKey` while only the stored index is made anew: the file's indexes
  // already read the rows, but its stored index holds every row (a layout no release wrote). The
  // earlier stored index answers until the switch; the shown index stays as it is.
  static constexpr const char* storedConversion = "stored";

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
  std::optional<ScreenshotRecord> record(std::int64_t id);
  std::optional<ScreenshotRecord> recordByPath(const std::string& path);
  std::optional<ScreenshotRecord> recordByInode(std::uint64_t inode);  // nothing for inode 0
  std::vector<ScreenshotRecord> recordsByProject(const std::string& project, std::int32_t limit);
  std::vector<ScreenshotRecord> recordsByStatus(AIStatus status, std::int32_t limit);
  std::int64_t count(AIStatus status);
  std::vector<ScreenshotRecord> allRecords();
  std::int64_t count();
  std::optional<std::string> caption(std::int64_t id);
  std::optional<std::string> project(std::int64_t id);
  std::vector<ScreenshotRecord> search(const SearchFilter& filter);
  std::int64_t count(const SearchFilter& filter);  // ignores the limit
  std::vector<Facet> clientFacets();
  std::vector<Facet> appFacets(int limit);
  std::vector<std::string> distinctClients();

  // ---- shared rules ----
  // The full-text query for typed text: each white-space separated word becomes its runs
  // of letters, marks and digits, quoted as one phrase with a prefix star; words (and
  // runs) without a letter or digit are dropped; terms are joined with " AND ". Repeated
  // terms count once, and only the first terms that `FtsTermList` bounds are kept. Nothing
  // when no term remains, and the caller then adds no text condition.
  static std::optional<std::string> ftsQuery(std::string_view text);
  // The shown index (see ShownIndex.h): the full-text index of the texts as the read tools show
  // them (name, title, tags, client, summary, app and recognised text, without the caption and
  // the URL, which they do not show), and the columns "shown_app" and "shown_client" beside
  // "app" and "client". Its rules version is kept in `meta`. Neither index keeps text of its
  // own: they read it through the views "screenshots_indexed" and "screenshots_shown_indexed",
  // and the shown text is kept apart ("screenshots_shown_text") only for the rows where it
  // differs from the stored one.
  static constexpr const char* shownFTS = "screenshots_shown_fts";
  static constexpr const char* shownVersionTable = "meta";
  // Once `meta` holds this key, the stored index ("screenshots_fts") holds only the rows whose
  // stored words differ from their shown words ("screenshots_stored_apart"); the shown index
  // answers for every other row, so most rows are indexed once. Files from before hold every
  // row in the stored index until the store opens them.
  static constexpr const char* storedApartKey = "stored_apart";
  // Where the functions below take the full-text table to search (`ftsTable`), this name
  // searches the stored text of a file with `storedApartKey`: the stored index, and the shown
  // index for the rows not kept apart.
  static constexpr const char* storedText = "screenshots_fts+shown";
  // What searches the stored text of `db`: `storedText`, or "screenshots_fts" on a file from
  // before `storedApartKey`; nothing when a lock held elsewhere or the connection's deadline
  // cut the read of the key short, which tells neither.
  static std::optional<std::string_view> storedSource(sqlite::Connection& db);

  // "id IN (SELECT rowid FROM <ftsTable> WHERE <ftsTable> MATCH ?)"; for `storedText` the
  // query is taken twice (see `matchCount`).
  static std::string matchClause(std::string_view ftsTable);
  // How many times `matchClause` takes the full-text query.
  static int matchCount(std::string_view ftsTable);
  // The 24 record columns, in the order `recordFromRow` reads them.
  static std::string_view recordColumns();

  // The plans of a search with a text condition; all give the same rows in the same order.
  // `sortMatches` is the plain statement: it sorts every match by time carrying all its
  // columns (the recognised text too), and evaluates the full-text query inside. The listed
  // plans start from the matches' rowids, listed once by `matchListSQL`, so a prefix that
  // expands to thousands of words is expanded once. `sortFewListed` sorts the listed rows as the
  // plain statement does, for a few more than the limit at most; `sortListed` sorts them by
  // capture time alone and reads the columns of the rows it keeps; `walkListed` walks the
  // entries of the capture-time index newest first, stops at the limit and reads the rows it
  // keeps, which is quick when many rows match, unless the matches are all old: it then gives up
  // after a budget of index entries. `newestMatches` lists no match beyond what it keeps: it
  // takes the newest matches from the full-text index itself, highest rowid first, where rowids
  // follow capture time (see `captureOrderFrom`), and sorts only those (`PlanInput::listedJSON`).
  enum class SearchPlan { sortMatches, sortFewListed, sortListed, walkListed, newestMatches };
  // Beyond this many matches none is listed (the plain statement runs): the list and its JSON
  // take memory, about 30 bytes a match.
  static constexpr std::size_t mostListedMatches = std::size_t{1} << 22;
  // Listed matches up to this many times the limit are few.
  static constexpr int fewMatchesPerRow = 2;
  // Listed matches from this many try the walk.
  static constexpr int commonMatchCount = 1000;
  // The walk gives up after this many index entries per listed match. A sorted match costs a
  // lookup in the table, whose rows (with their recognised text) fill about a page each: at
  // 100k screenshots 1-5 us, depending on whether its page is cached; an entry walked costs
  // 0.04-0.09 us, so one sorted match costs 20 to 60 entries walked. When the matches are all
  // old, a walk past every newer entry still costs less than the sort, and this budget lets it
  // finish; a walk that gives up costs the sort after it about 0.5 to 1.6 times over.
  static constexpr int walkEntriesPerMatch = 32;
  // `newestMatches` takes the limit's number of matches first, and four times as many again
  // while the filters drop too many; past this many matches taken, the listed plans answer.
  // Each match taken costs a lookup of its row (1-5 us), so this bounds the plan near the cost
  // of a listed sort of as many matches.
  static constexpr std::size_t mostNewestMatches = std::size_t{1} << 14;
  // A prefix of the query is read as its words in the index, one by one (each reads newest
  // first and stops early), when it has at most this many; with more, the index merges every
  // word's list before the first match comes back, which the plans cannot avoid.
  static constexpr int mostPrefixWords = 16;
  // The SQL function that tells listed rowids (see `sqlite::Connection::defineRowidSet`).
  static constexpr const char* listedFunction = "kelvo_listed";
  // The key in `meta` that says from which id on ids follow capture time: "<from> <seen>", where
  // every row from id <from> on was captured no earlier than every row with a lower id, and
  // <seen> is the highest id the store had written when it last kept the key. A row inserted
  // with an id above <seen> was written by a program that does not keep the key.
  static constexpr const char* captureOrderKey = "capture_order";
  // The id from which ids follow capture time, as the key tells it on `db`; nothing when the
  // key is missing, unreadable, or older than the rows.
  static std::optional<std::int64_t> captureOrderFrom(sqlite::Connection& db);
  // `match` (an `ftsQuery`) with each prefix of ASCII letters and digits that has at most
  // `mostPrefixWords` words in `ftsTable` written as those words, joined by OR; other terms as
  // they are. Nothing when a prefix has no word at all, so that nothing matches. Read through a
  // vocabulary table in the connection's temporary schema.
  static std::optional<std::string> expandPrefixes(sqlite::Connection& db,
                                                   std::string_view ftsTable,
                                                   const std::string& match);
  // "SELECT rowid FROM <ftsTable> WHERE <ftsTable> MATCH ?1": the matches, in rowid order for a
  // single table (`storedText` gives two lists, one after the other).
  static std::string matchListSQL(std::string_view ftsTable);
  // The rowids of the matches in `ftsTable` of the full-text query in parameter `parameter`
  // ("?" or "?1"), each table's SELECT with `condition` (" AND …") added.
  static std::string matchRowidsSQL(std::string_view ftsTable, std::string_view parameter,
                                    std::string_view condition = {});
  // The listed rowids as the JSON array the two listed sorts take.
  static std::string listedJSON(const std::vector<std::int64_t>& rowids);
  using PlanInput = SearchPlanInput;
  // The text condition of `plan`, whose parameters are `textParameters`; `ftsTable` is the index
  // the query runs on.
  static std::string textCondition(SearchPlan plan, std::string_view ftsTable = "screenshots_fts");
  // The parameters of `textCondition`: the full-text query `match` for `sortMatches`,
  // `listedJSON` for the listed sorts and `newestMatches`, none for `walkListed`.
  static std::vector<std::variant<std::string, double>> textParameters(
      SearchPlan plan, const std::string& match, const PlanInput& input,
      std::string_view ftsTable = "screenshots_fts");
  // "<head> <where> ORDER BY created_at DESC LIMIT <limit>" as `plan` runs it, where `head` is
  // "SELECT <columns> FROM screenshots".
  static std::string selectSQL(std::string_view head, SearchPlan plan, const std::string& where,
                               int limit);

  // Runs a search whose full-text query is `match` on `db`, calling `run` with the plans to
  // try, in turn, until one prepares and neither fails nor gives up. `run` starts its rows
  // afresh at each call. `limit` is the search's (below zero: none).
  //
  // Where the key of `captureOrderFrom` holds and the limit is set, `newestMatches` runs first:
  // it reads matches from the highest rowid down, only those from the id the key gives, takes
  // the limit's number and every match captured at the same time as the last one taken, and
  // runs; while the filters leave fewer rows than the limit it takes four times as many and runs
  // again. It answers when enough rows come back, or when it has taken every match and none
  // lies below that id. Otherwise (no key or no limit; fewer matches from that id than the
  // filters need, as after an import of older screenshots until enough newer ones are taken;
  // more than `mostNewestMatches` taken) the matches are listed (into `listed`, the set of
  // `listedFunction`) and their number chooses among the listed plans; no listed match means no
  // rows, and no run. The walk's budget is `entriesPerMatch` index entries per listed match.
  enum class RunOutcome { unprepared, complete, failed };
  static RunOutcome runTextSearch(
      sqlite::Connection& db, sqlite::RowidSet& listed, std::string_view ftsTable,
      const std::string& match, int limit,
      const std::function<RunOutcome(SearchPlan plan, PlanInput& input)>& run,
      int entriesPerMatch = walkEntriesPerMatch);

  // "WHERE …" for a filter (empty text when it sets no condition), with its parameters; the
  // text condition as `plan` states it (see `textCondition`).
  // `ftsTable`: the index searched, "screenshots_fts" alone unless told (the store searches
  // `storedText`).
  static Query whereClause(const SearchFilter& filter, SearchPlan plan = SearchPlan::sortMatches,
                           const PlanInput& input = {},
                           std::string_view ftsTable = "screenshots_fts");
  static Query searchQuery(const SearchFilter& filter, SearchPlan plan = SearchPlan::sortMatches,
                           const PlanInput& input = {},
                           std::string_view ftsTable = "screenshots_fts");
  static Query countQuery(const SearchFilter& filter,
                          std::string_view ftsTable = "screenshots_fts");
  // A row of `recordColumns()` as a record.
  static ScreenshotRecord recordFromRow(const sqlite::Statement& row);
  // The stored `tags` column as a list: split at every comma, empty pieces dropped, pieces
  // kept as they are (not trimmed).
  static std::vector<std::string> splitTags(std::string_view stored);
  // Whether the CREATE statement SQLite keeps for `table` holds AUTOINCREMENT. False for a
  // missing table or connection. Takes no lock: the caller serialises `db`.
  static bool usesAutoincrement(sqlite::Connection* db, const std::string& table);

 private:
  struct ShownFields;
  // Which of the two full-text indexes a write touches.
  enum class Words { stored, shown, both };

  static void migrate(sqlite::Connection& db);
  static void migrateLocked(sqlite::Connection& db);
  // Makes the new layout's tables, views and (empty) indexes beside those of the earlier one and
  // marks the file `convertingKey`, in one short transaction.
  static void beginConversion(sqlite::Connection& db);
  enum class Upkeep { idle, converting, freeing, merging, rebuilding, repairing };
  // Makes the triggers that keep the indexes true under other writers, for the file's layout.
  static void keepOutsideEditTriggers(sqlite::Connection& db);
  // The rows the layout's shown index lacks, above id ?1, at most ?2 of them, by id.
  std::string unindexedRowsSQL();
  std::vector<std::int64_t> unindexedRows(std::int64_t from, std::int64_t limit);
  // Whether the stored index holds words of rows not kept apart.
  bool strayWords();
  // The id above which the repair looks for rows the shown index lacks.
  std::int64_t repairFrom();
  // Whether rows or words wait for the repair.
  bool repairOwed();
  // At open: writes the capture-order key afresh when it is missing or stale and nothing waits
  // for the repair (which writes it when it ends).
  void markOrderUnlessRepairOwed();
  // One step of the repair, inside the step's write transaction; false once it has ended.
  bool repairStep();
  std::int64_t repairRowsPerStep() const;
  // The rows the repair's progress counts at most.
  static constexpr std::int64_t mostRepairCounted = std::int64_t{1} << 22;
  Upkeep upkeepDue();
  bool converting();
  // Which conversion the file is in: of both indexes, of the stored one alone, or none.
  enum class Conversion { none, whole, stored };
  Conversion conversion();
  // The full-text indexes a write of `words` keeps, as the file now is (the new ones while it is
  // converted).
  std::vector<shownindex::FullText> wordTargets(Words words, Conversion kind);
  // Makes row `id`'s shown text again and keeps its words in the new (or current) indexes.
  void remakeShown(std::int64_t id, bool converting);
  // The step's work once the last row is made: the new indexes take the place of the old ones.
  void switchLayouts(double now);
  // Frees a batch of the retired indexes' pages; false when none were left.
  bool freeRetired();
  // Sizes the next batch of the table being freed by how long the last one held the lock.
  void fitFreeBatch(std::chrono::steady_clock::duration held);
  std::uint64_t spaceNeeded(Upkeep due, const shownindex::Progress& progress);
  // Adds AUTOINCREMENT to the key of a table an earlier release made without it, by editing the
  // table's CREATE text alone (the rows stay where they are), in one short write; false, having
  // changed nothing, when the text is not of the shape every release wrote.
  static bool addAutoincrementInPlace(sqlite::Connection& db);
  // The same by copying the whole table, for a shape the edit does not know.
  // `copying`: the file still has the layout whose indexes keep a copy of the text.
  static void rebuildWithAutoincrement(sqlite::Connection& db, bool copying);
  static ShownFields shownFields(const ScreenshotRecord& record);
  // A kept statement; throws StoreError when `sql` cannot be prepared.
  sqlite::CachedStatement statement(std::string_view sql);
  // Takes row `id`'s words out of `words` as the row holds them now; true when an index held
  // them.
  bool dropWords(std::int64_t id, Words words);
  void addWords(std::int64_t id, Words words);
  // Keeps the shown text of row `id` where it differs from the stored one; `fresh`: a row just
  // inserted, with its shown columns.
  void writeShown(std::int64_t id, const ShownFields& shown, bool fresh);
  // Keeps row `id` in "screenshots_stored_apart" when its stored words differ from its shown
  // ones, as the row and its shown text now are; call it with the row's stored words out of the
  // stored index, and add them after.
  void keepApart(std::int64_t id);
  // Begins bringing a file whose indexes read the rows but whose stored index holds every row (a
  // layout no release wrote) to one whose stored index holds only the rows kept apart, in one
  // short transaction: the new stored index is made in `upkeepStep`'s steps (`storedConversion`).
  // A file without rows is marked with `storedApartKey` at once.
  static void beginStoredConversion(sqlite::Connection& db);
  // Runs `change` on row `id` with its words out of both indexes, then makes its shown text
  // again and indexes it.
  void rewriteText(std::int64_t id, const std::function<void()>& change);
  // Keeps `captureOrderKey` for the row `id` just written with capture time `createdAt`;
  // `moved` says an update changed its capture time.
  void noteCaptureOrder(std::int64_t id, double createdAt, bool moved);
  // Writes `captureOrderKey` afresh from the capture-time index when it is missing or stale;
  // true when it wrote it.
  static bool markCaptureOrder(sqlite::Connection& db);
  std::optional<ScreenshotRecord> firstRecord(const std::string& sql,
                                              const std::function<void(sqlite::Statement&)>& bind);
  std::vector<ScreenshotRecord> records(const std::string& sql,
                                        const std::function<void(sqlite::Statement&)>& bind);
  std::int64_t countOf(const std::string& sql, const std::function<void(sqlite::Statement&)>& bind);
  std::vector<Facet> facets(const std::string& sql);

  std::unique_ptr<sqlite::Connection> db_;
  std::optional<std::string> movedAside_;
  shownindex::UpkeepOptions upkeep_;
  const std::string owner_ = shownindex::newOwnerToken();
  std::unique_ptr<shownindex::Rebuild> conversion_;
  std::unique_ptr<shownindex::Rebuild> shownRebuild_;
  // The retired table being freed, the rows of it freed in one step (its rows differ in size a
  // hundredfold from the other tables': a row's text, its length, a page of the index, so each
  // table learns its own batch), and the rows the last step freed.
  std::string freeing_;
  std::int64_t freeBatch_ = 0;
  bool mergeBegun_ = false;  // the owed merge's first step has run in this process
  // The rows the repair made again in this process, and all it had to (-1 before it counted).
  std::int64_t repaired_ = 0;
  std::int64_t repairTotal_ = -1;
  std::int64_t freed_ = 0;
  sqlite::RowidSet* listed_ = nullptr;  // owned by the connection
  // Declared after the connection: it merges on it until it is destroyed.
  std::unique_ptr<sqlite::FtsMerger> merger_;
};

}  // namespace kelvo
