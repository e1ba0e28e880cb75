// KelvoDataReader: kelvo-mcp's read-only view of the data folder's two databases, the
// screenshot index "kelvo.sqlite" and the clipboard database "clipboard.sqlite".
//
// It never creates, migrates or writes a database: each file is opened read-only on the
// first query that finds it. The connection is kept for later queries; one that shares the file
// with the desktop program only while nothing was done to the file that it must not be held across
// (`sqlite::StoreReader::answered`), so that the desktop program's close is the file's last and
// removes its log. A missing
// database, or one without a table, yields no rows; one that cannot be read says why (see
// `Ending`). Reading creates, renames, truncates and unlinks no
// file in the data folder: a write-ahead-logged database with no -wal, -shm or -journal
// beside it (no writer has it open) is read as immutable, which makes none of them, and is
// reopened before a query once a writer shows up or the file changes. A symbolic link at a
// database's path is followed, before each query, to the file it leads to, beside which a
// writer keeps its side files; a link someone else could have made (see
// `files::followTrustedLinks`) is not, and reads as no database.
//
// The databases come from another program and may be hostile, so every query is bounded:
// it ends at its deadline (by default the query time after the call starts), the wait for
// its database included, with the rows read so far and how it ended, so that a busy or
// cut-short read never passes for "nothing found"; and the SQL it runs, views and
// triggers included, may call no function but match, like and count. Each query reads inside
// one read transaction, so that all its statements see one commit of the file while the
// desktop program writes; it ends before the query returns. All three queries
// may be called from any thread; each database has its own lock, held for the whole of
// each query on it, so a slow screenshot search never holds back the clipboard.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Platform/Sqlite/Sqlite.h"
#include "Platform/Sqlite/SqliteReader.h"
#include "Platform/Sqlite/SqliteTrouble.h"
#include "Stores/ScreenshotSearch.h"

namespace kelvo {

class KelvoDataReader {
 public:
  struct Shot {
    std::int64_t id = 0;
    std::string path;
    std::string title;     // the stored title, else the file name of `path`
    double createdAt = 0;  // seconds since 1970
    std::optional<std::string> app;
    std::optional<std::string> client;
    std::vector<std::string> tags;
    std::optional<std::string> summary;
    std::string text;  // the recognised text
    bool sensitive = false;
    bool operator==(const Shot&) const = default;
  };

  struct Clip {
    std::int64_t id = 0;
    std::string kind = "text";
    std::string title;
    std::string text;
    std::optional<std::string> sourceApp;
    double lastUsedAt = 0;  // seconds since 1970
    bool pinned = false;
    bool operator==(const Clip&) const = default;
  };

  struct SnippetRow {
    std::int64_t id = 0;
    std::string name;
    std::optional<std::string> keyword;
    std::string body;
    std::vector<std::string> fields;  // the user placeholders of `body`, in order
    bool operator==(const SnippetRow&) const = default;
  };

  // One statement as it will be prepared: the SQL text and its parameters, numbered from 1
  // in list order. Texts are bound as text, doubles as doubles.
  using Parameter = std::variant<std::string, double>;
  struct Statement {
    std::string sql;
    std::vector<Parameter> parameters;
    bool operator==(const Statement&) const = default;
  };

  // How a query ended. A missing database, or one without a single table, is `complete`
  // with no rows: there is nothing to find yet.
  enum class Ending {
    complete,
    busy,            // cut short: the database locked past the deadline, or the deadline reached
    failed,          // cut short by a failed step, or a file that is damaged or not a database
    unindexed,       // a search of the shown index, which the database lacks or made with other
                     // redaction rules: nothing was searched
    newer,           // a search of the shown index, made with a newer Kelvo's redaction rules
                     // than this reader's: nothing was searched
    unreadable,      // the file or a side file it needs cannot be opened, read or made now
                     // (permissions, a full disk, something else in its place): `cause` says why
    foreign,         // a database with tables, but not the store's: another program's file
    layout,          // the store's file in a layout this reader does not know (a newer desktop
                     // program's): nothing was read
    tooLong,         // a snippet query longer than a pattern may be: nothing was searched
    awaitingRepair,  // a screenshot search of the stored text while rows another program wrote
                     // await the desktop program's repair, which no index finds yet: the rows
                     // found, without those (with the shown index such a search is `unindexed`)
  };

  // What a text condition and the exact filters run on. `stored`: the stored texts, as the
  // desktop program keeps them. `shown`: the stores' shown index (see ShownIndex.h), the texts as
  // the read tools show them after redaction, so that no row whose only match is a hidden value
  // is ever read. A query with no text condition or filter reads no index and finds the same
  // rows either way.
  enum class Index { stored, shown };
  // The rows of a query, in order (a list, for callers that want only the rows), and how the
  // query ended.
  template <class Row>
  struct Rows : std::vector<Row> {
    Ending ending = Ending::complete;
    // With `unindexed` or `awaitingRepair`: the desktop program is updating the index right now (a
    // step of its upkeep came within `shownindex::ownerGoneAfter`), this many percent of it done.
    std::optional<int> updatingPercent;
    // With `updatingPercent`: the update rests because the disk or quota holding the data gave
    // its next step no room; the bytes it asks for (0: not known).
    std::optional<std::uint64_t> restsForRoom;
    // `unreadable`: what keeps the file from being read, naming it (see
    // `sqlite::accessCause`, `files::notTheUsers`); `foreign`, `layout`: the file's name. Empty
    // otherwise.
    std::string cause;
  };

  using Deadline = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::milliseconds defaultQueryTime{5000};
  // The page cache of each open database, at most.
  static constexpr int cacheKiB = 16384;

  // Nothing is opened or checked here. `queryTime` is how long a query may take when the
  // caller sets no deadline of its own.
  // `now` tells the time (seconds since 1970) when the reader asks whether an update is under
  // way; the system clock when absent. `room` tells the room the user may still take on the
  // file system holding a folder (`shownindex::userRoom` when absent).
  explicit KelvoDataReader(
      std::string dataDir, std::chrono::milliseconds queryTime = defaultQueryTime,
      std::function<double()> now = {},
      std::function<std::optional<std::uint64_t>(const std::string&)> room = {});
  ~KelvoDataReader();
  KelvoDataReader(const KelvoDataReader&) = delete;
  KelvoDataReader& operator=(const KelvoDataReader&) = delete;

  std::string screenshotsPath() const;
  std::string clipboardPath() const;
  std::chrono::milliseconds queryTime() const { return queryTime_; }

  // Each query gives the rows read before `deadline` (none when its database could not be
  // had by then, which ends it `busy`); without one, the deadline is the query time from now.
  //
  // With `keep`, a row that the query finds counts only when `keep` says so, and the rows that
  // do not count take no place in the result: the query reads on past its limit, in growing
  // rounds, until enough rows count or no more are found (or the deadline comes, which ends it
  // `busy` with the rows that counted so far). Each row is judged once per call.
  template <class Row>
  using Keep = std::function<bool(const Row&)>;

  // Screenshots, newest first; `from` inclusive, `to` exclusive (seconds since 1970); at
  // most `limit` clamped to 1...100 rows.
  Rows<Shot> searchScreenshots(const std::string& text, std::optional<double> from,
                               std::optional<double> to, const std::optional<std::string>& app,
                               const std::optional<std::string>& client, int limit,
                               std::optional<Deadline> deadline = std::nullopt,
                               const Keep<Shot>& keep = {}, Index index = Index::stored);
  // Clips by last use, newest first; at most `limit` clamped to 1...100.
  Rows<Clip> recentClips(int limit, const std::string& text,
                         std::optional<Deadline> deadline = std::nullopt,
                         const Keep<Clip>& keep = {}, Index index = Index::stored);
  // Snippets whose name, keyword or body contains `matching` (blanks and tabs trimmed);
  // most used first, at most 200. On the shown index the name, keyword and body are matched as
  // shown, where a placeholder is one character that no typed letter equals, and snippets of
  // equal use are ordered by their names as shown (by id in a list of every snippet on a store
  // whose shown names are missing or not current). A query whose pattern would be longer than
  // `mostSnippetPatternBytes` reads nothing and ends `tooLong`.
  Rows<SnippetRow> snippets(const std::string& matching,
                            std::optional<Deadline> deadline = std::nullopt,
                            const Keep<SnippetRow>& keep = {}, Index index = Index::stored);
  // The pattern `snippets` gives LIKE for `matching`; nothing when it lists every snippet.
  static std::optional<std::string> snippetPattern(const std::string& matching);
  // The longest pattern, in bytes, that SQLite's LIKE accepts (its default limit); a longer one
  // fails the statement.
  static constexpr std::size_t mostSnippetPatternBytes = 50'000;
  // Whether the pattern of `matching` would be longer than that.
  static bool snippetQueryTooLong(const std::string& matching);

  // The statements the three queries prepare; pure, exposed for tests. A screenshot search
  // with a text condition first lists its matches, whose number chooses the plan
  // (`screenshotsearch::runTextSearch`); `input` holds what the plan's statement takes.
  // `ftsTable`: the table searched (see `screenshots::storedText`), when not the index's own.
  static Statement screenshotStatement(
      const std::string& text, std::optional<double> from, std::optional<double> to,
      const std::optional<std::string>& app, const std::optional<std::string>& client, int limit,
      screenshotsearch::SearchPlan plan = screenshotsearch::SearchPlan::sortMatches,
      const screenshotsearch::PlanInput& input = {}, Index index = Index::stored,
      std::string_view ftsTable = {});
  // The statement that lists the matches of `text` (whose text condition it must set).
  static Statement matchListStatement(const std::string& text, Index index = Index::stored);
  static Statement clipStatement(int limit, const std::string& text, Index index = Index::stored);
  static Statement snippetStatement(const std::string& matching, Index index = Index::stored);

  // The most snippets a call gives.
  static constexpr int mostSnippets = 200;

 private:
  // The statements with their row count as given (the public ones clamp it first). `match`: the
  // typed text as index terms (`screenshotsearch::ftsQuery`), made once per call.
  static Statement screenshotRows(const std::optional<std::string>& match,
                                  std::optional<double> from, std::optional<double> to,
                                  const std::optional<std::string>& app,
                                  const std::optional<std::string>& client, int rows,
                                  screenshotsearch::SearchPlan plan,
                                  const screenshotsearch::PlanInput& input, Index index,
                                  std::string_view ftsTable);
  static Statement clipRows(int rows, const std::optional<std::string>& match, Index index);
  // `shownNames`: on the shown index, whether the store's shown names are current (else a list
  // of every snippet is ordered by id).
  static Statement snippetRows(const std::string& matching, int rows, Index index,
                               bool shownNames = true);

  // One database file, its connection (opened on first need) and the lock held for the
  // whole of every query on it.
  struct Database {
    Database(std::string file, std::string base);
    ~Database();
    const std::string path;
    const std::string baseTable;  // the table every store of this file has
    std::timed_mutex lock;
    sqlite::RowidSet* listed = nullptr;  // owned by the reader's connection
    sqlite::StoreReader reader;
  };

  Deadline deadlineOf(std::optional<Deadline> deadline) const;
  // Whether the disk or quota holding the data folder has room for no step of an update, asked
  // only when an answer needs it.
  std::function<bool()> roomShort() const;
  // Runs `body(connection, listed rowids, rows)` under the database's lock.
  template <class Row, class Body>
  Rows<Row> query(Database& db, Deadline deadline, Body body);

  const std::string dataDir_;
  const std::chrono::milliseconds queryTime_;
  const std::function<double()> now_;
  const std::function<std::optional<std::uint64_t>(const std::string&)> room_;
  Database shots_;
  Database clips_;
};

}  // namespace kelvo
