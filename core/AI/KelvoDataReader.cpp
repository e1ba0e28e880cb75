#include "AI/KelvoDataReader.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "Platform/Clock.h"
#include "Platform/Files.h"
#include "Platform/Sqlite/Sqlite.h"
#include "Platform/Text.h"
#include "Snippets.h"
#include "Stores/ClipStore.h"
#include "Stores/ScreenshotSearch.h"
#include "Stores/ShownIndex.h"

namespace kelvo {
namespace {

int clampLimit(int limit, int most) {
  return std::clamp(limit, 1, most);
}

// The desktop program's databases are outside input: their texts leave as valid UTF-8.
std::string textAt(const sqlite::Statement& st, int column) {
  std::string raw = st.columnText(column);
  if (text::isValidUTF8(raw)) return raw;  // moved out, not copied
  return text::repairUTF8(raw);
}

std::optional<std::string> optionalTextAt(const sqlite::Statement& st, int column) {
  if (st.isNull(column)) return std::nullopt;
  return textAt(st, column);
}

using Outcome = screenshotsearch::RunOutcome;

// Why a search that needs the shown index did not run: the index is not current, or it was
// made with a newer Kelvo's rules (which no update this side brings back).
enum class Staleness { current, stale, newer };

// What a search that needs the shown index answers before it runs: nothing when `needed` is
// false or the index is current; `complete` with `stale` set when it is not current in a file
// of the store (`baseTable`); `complete` with `found` set when the file is no such store, or
// cannot be read (`found` then tells); `failed` when a lock held elsewhere or the deadline cut
// the read of its version short, which tells neither (the connection then says "busy").
// `updating` is set, when it is stale, to the update under way by the record
// (`shownindex::updateUnderWay` at `now`, `roomShort` telling whether the file's disk or quota
// has room for no step): how far it got, and whether it rests for room.
std::optional<Outcome> unlessShownCurrent(sqlite::Connection& db, bool needed,
                                          const std::string& table, std::string_view baseTable,
                                          Staleness& stale, std::optional<sqlite::Diagnosis>& found,
                                          std::optional<shownindex::UpdateUnderWay>& updating,
                                          double now, const std::function<bool()>& roomShort) {
  if (!needed) return std::nullopt;
  const auto current = shownindex::toldCurrent(db, table);
  if (!current) return Outcome::failed;
  if (*current) return std::nullopt;
  // Only a file of the store that opened and lacks today's index is out of date; a damaged or
  // unreadable file, or another program's, is not.
  sqlite::Diagnosis trouble = sqlite::diagnose(db, baseTable);
  if (trouble.trouble != sqlite::Trouble::none) {
    found = std::move(trouble);
    return Outcome::complete;
  }
  if (shownindex::madeByNewer(db, table)) {
    stale = Staleness::newer;
    return Outcome::complete;
  }
  stale = Staleness::stale;
  updating =
      shownindex::updateUnderWay(shownindex::upkeepRecord(db, table), now, shownindex::ownerRuns,
                                 roomShort, [&db] { return shownindex::heldByUsersProcess(db); });
  return Outcome::complete;
}

// What the rows tell of an update under way: none, or how far it got and whether it rests for
// room.
template <class Rows>
void tellUpdating(Rows& rows, const std::optional<shownindex::UpdateUnderWay>& updating) {
  rows.updatingPercent.reset();
  rows.restsForRoom.reset();
  if (!updating) return;
  rows.updatingPercent = updating->percent;
  rows.restsForRoom = updating->restsForRoom;
}

// The ending of rows whose search found the shown index not current (see `unlessShownCurrent`).
template <class Rows>
void endAsStale(Rows& rows, Staleness stale,
                const std::optional<shownindex::UpdateUnderWay>& updating) {
  using Ending = KelvoDataReader::Ending;
  if (stale == Staleness::newer) {
    rows.ending = Ending::newer;
  } else if (stale == Staleness::stale) {
    rows.ending = Ending::unindexed;
    tellUpdating(rows, updating);
  }
}

// The rows' ending and cause as `trouble` tells them of the file at `path`. Where the file
// showed nothing wrong, a failed step ends them `failed` (`stepFailed`), and a statement that
// cannot be prepared on a file with the store's table, in a layout this reader does not know,
// ends them `layout`.
template <class Rows>
void endAsFound(Rows& rows, const sqlite::Diagnosis& trouble, const std::string& path,
                bool stepFailed) {
  using Ending = KelvoDataReader::Ending;
  switch (trouble.trouble) {
    case sqlite::Trouble::empty:
      rows.ending = Ending::complete;  // nothing there yet
      break;
    case sqlite::Trouble::busy:
      rows.ending = Ending::busy;
      break;
    case sqlite::Trouble::damaged:
      rows.ending = Ending::failed;
      break;
    case sqlite::Trouble::unreadable:
      rows.ending = Ending::unreadable;
      rows.cause = trouble.cause;
      break;
    case sqlite::Trouble::foreign:
      rows.ending = Ending::foreign;
      rows.cause = files::lastPathComponent(path);
      break;
    case sqlite::Trouble::none:
      if (stepFailed) {
        rows.ending = Ending::failed;
      } else {
        rows.ending = Ending::layout;
        rows.cause = files::lastPathComponent(path);
      }
      break;
  }
}

// Binds the parameters and calls `row` for every row the statement yields, until it returns
// false; a failed prepare gives no rows, a failed step ends the rows.
template <typename Row>
Outcome run(sqlite::Connection& db, const KelvoDataReader::Statement& statement, Row&& row) {
  try {
    auto cached = db.tryPrepareCached(statement.sql);
    if (!cached) return Outcome::unprepared;
    sqlite::Statement* st = &**cached;
    int index = 1;
    for (const auto& p : statement.parameters) {
      if (const auto* text = std::get_if<std::string>(&p)) {
        st->bindText(index, *text);
      } else {
        st->bindDouble(index, std::get<double>(p));
      }
      ++index;
    }
    auto step = st->tryStep();
    for (; step == sqlite::Statement::Step::row; step = st->tryStep()) {
      if (!row(*st)) return Outcome::complete;
    }
    return step == sqlite::Statement::Step::done ? Outcome::complete : Outcome::failed;
  } catch (const StoreError&) {
    return Outcome::failed;  // a bind that fails leaves the rows read so far (none)
  }
}

// The functions our own statements call. A view or trigger calling anything else (a
// recursive printf, zeroblob of a gigabyte …) fails to prepare and gives no rows.
const std::vector<std::string>& allowedFunctions() {
  static const std::vector<std::string> names = {"match", "like", "count",
                                                 screenshotsearch::listedFunction};
  return names;
}

// The most rows one round of a query with `keep` reads.
constexpr int kMostFetched = 1 << 24;

// The rows of one round of a query, judged by `keep` as they come.
template <class Row>
struct Collector {
  Collector(std::vector<Row>& out, std::size_t wanted, const std::function<bool(const Row&)>& judge,
            KelvoDataReader::Deadline end)
      : rows(out), want(wanted), keep(judge), deadline(end) {}

  std::vector<Row>& rows;
  std::size_t want;
  const std::function<bool(const Row&)>& keep;
  KelvoDataReader::Deadline deadline;
  std::unordered_map<std::int64_t, bool> verdicts;  // by row id, for the whole call
  int seen = 0;
  bool late = false;
  bool further = false;  // a round after the first

  // A plan starts its rows afresh.
  void restart() {
    rows.clear();
    seen = 0;
  }
  // Takes the next row; false once no more are wanted.
  bool take(Row&& row) {
    if (!keep) {
      rows.push_back(std::move(row));
      return true;
    }
    ++seen;
    // Judging rows costs time of its own (the redactor). The first round's rows are judged as
    // they come, as they would be shown anyway (the statement itself stops at the deadline);
    // further rounds also keep to the deadline between rows.
    if (further && std::chrono::steady_clock::now() >= deadline) {
      late = true;
      return false;
    }
    auto [it, fresh] = verdicts.try_emplace(row.id, false);
    if (fresh) it->second = keep(row);
    if (it->second) rows.push_back(std::move(row));
    return rows.size() < want;
  }
};

// Runs `round(fetch)` (a statement reading at most `fetch` rows into the collector) until
// enough rows count: each further round reads four times as many.
template <class Row, class Round>
Outcome inRounds(Collector<Row>& collector, int fetch, Round round) {
  for (;;) {
    collector.restart();
    const Outcome outcome = round(fetch);
    // Cut short by the deadline: the query ends busy with the rows that counted so far.
    if (collector.late) return Outcome::failed;
    if (outcome != Outcome::complete || !collector.keep) return outcome;
    if (collector.rows.size() >= collector.want || collector.seen < fetch ||
        fetch >= kMostFetched) {
      return outcome;
    }
    fetch = std::min(kMostFetched / 4, fetch) * 4;
    collector.further = true;
  }
}

}  // namespace

KelvoDataReader::Database::Database(std::string file, std::string base)
    : path(file),
      baseTable(std::move(base)),
      reader(std::move(file), [this](sqlite::Connection& c) {
        // An immutable connection lives as long as the reader, and every search reads the same
        // pages first: the capture-time index and the full-text index's structure. SQLite's default
        // cache of 2 MiB cannot hold both at 100k screenshots, so each search would read them
        // afresh. The cache grows only as pages are read.
        try {
          c.exec("PRAGMA cache_size = -" + std::to_string(cacheKiB));
        } catch (const StoreError&) {
          // Searches still work with the default cache, only slower.
        }
        c.allowOnlyFunctions(allowedFunctions());
        listed = &c.defineRowidSet(screenshotsearch::listedFunction);
      }) {}

KelvoDataReader::Database::~Database() = default;

KelvoDataReader::KelvoDataReader(
    std::string dataDir, std::chrono::milliseconds queryTime, std::function<double()> now,
    std::function<std::optional<std::uint64_t>(const std::string&)> room)
    : dataDir_(std::move(dataDir)),
      queryTime_(queryTime),
      now_(now ? std::move(now) : std::function<double()>(&systemNow)),
      room_(room ? std::move(room)
                 : std::function<std::optional<std::uint64_t>(const std::string&)>(
                       &shownindex::userRoom)),
      shots_(files::join(dataDir_, "kelvo.sqlite"), "screenshots"),
      clips_(files::join(dataDir_, "clipboard.sqlite"), "clips") {}

KelvoDataReader::~KelvoDataReader() = default;

std::function<bool()> KelvoDataReader::roomShort() const {
  return [this] { return shownindex::belowAnyStep(room_(dataDir_)); };
}

std::string KelvoDataReader::screenshotsPath() const {
  return shots_.path;
}

std::string KelvoDataReader::clipboardPath() const {
  return clips_.path;
}

KelvoDataReader::Deadline KelvoDataReader::deadlineOf(std::optional<Deadline> deadline) const {
  return deadline ? *deadline : std::chrono::steady_clock::now() + queryTime_;
}

template <class Row, class Body>
KelvoDataReader::Rows<Row> KelvoDataReader::query(Database& db, Deadline deadline, Body body) {
  Rows<Row> rows;
  std::unique_lock guard(db.lock, std::defer_lock);
  if (!guard.try_lock_until(deadline)) {
    rows.ending = Ending::busy;  // another call held the database up to our deadline
    return rows;
  }
  // A connection that shares the file with the desktop program is looked over as the answer ends.
  struct Answered {
    sqlite::StoreReader& reader;
    ~Answered() { reader.answered(); }
  } answered{db.reader};
  for (int attempt = 1;; ++attempt) {
    sqlite::Diagnosis unopened;
    // Setting up a new connection reads the schema, which waits for a file locked elsewhere:
    // that wait is the query's too.
    auto* connection = db.reader.connect(deadline, unopened);
    if (!connection) {
      endAsFound(rows, unopened, db.path, false);  // no database: nothing to find yet
      return rows;
    }
    rows.clear();
    rows.cause.clear();
    bool retry = false;
    {
      // One answer, one snapshot: the checks of the version and the layout, the key, the prefix
      // expansion and every round of the plan read the file as one commit left it, whatever
      // the desktop program writes meanwhile. It ends here, on every way out, before a retry
      // drops the connection; what went wrong is named inside it, while the connection's last
      // failure is still the body's.
      sqlite::ReadTransaction snapshot(*connection);
      // A BEGIN or first read that fails tells its reason as any failed statement does.
      const Outcome outcome =
          snapshot.began() ? body(*connection, *db.listed, rows) : Outcome::failed;
      if (outcome == Outcome::complete) {
        rows.ending = Ending::complete;
      } else if (attempt == 1 && db.reader.immutable() && connection->lastFailureWasCorruption()) {
        // A writer may have changed the file between the check and the read, which an
        // immutable connection sees as damage: one more try on a fresh connection.
        retry = true;
      } else if (connection->lastFailureWasBusyOrInterrupted() ||
                 std::chrono::steady_clock::now() >= deadline) {
        // A lock held elsewhere or the deadline can stop a statement before its first row
        // (even its preparing, which reads the schema) or in the middle: either is "busy",
        // never "nothing found".
        rows.ending = Ending::busy;
      } else {
        // Any other failure is named by what it found: a damaged file, one that cannot be
        // read now, another program's database, or one without a table (nothing yet).
        endAsFound(rows, sqlite::diagnose(*connection, db.baseTable), db.path,
                   outcome == Outcome::failed);
      }
    }
    if (!retry) return rows;
    db.reader.close();
  }
}

KelvoDataReader::Statement KelvoDataReader::matchListStatement(const std::string& text,
                                                               Index index) {
  return Statement{screenshotsearch::matchListSQL(index == Index::shown ? screenshots::shownFTS
                                                                        : "screenshots_fts"),
                   {screenshotsearch::ftsQuery(text).value_or(std::string())}};
}

KelvoDataReader::Statement KelvoDataReader::screenshotStatement(
    const std::string& text, std::optional<double> from, std::optional<double> to,
    const std::optional<std::string>& app, const std::optional<std::string>& client, int limit,
    screenshotsearch::SearchPlan plan, const screenshotsearch::PlanInput& input, Index index,
    std::string_view ftsTable) {
  if (ftsTable.empty()) {
    ftsTable = index == Index::shown ? screenshots::shownFTS : "screenshots_fts";
  }
  return screenshotRows(screenshotsearch::ftsQuery(text), from, to, app, client,
                        clampLimit(limit, 100), plan, input, index, ftsTable);
}

KelvoDataReader::Statement KelvoDataReader::screenshotRows(
    const std::optional<std::string>& match, std::optional<double> from, std::optional<double> to,
    const std::optional<std::string>& app, const std::optional<std::string>& client, int rows,
    screenshotsearch::SearchPlan plan, const screenshotsearch::PlanInput& input, Index index,
    std::string_view ftsTable) {
  const bool shown = index == Index::shown;
  Statement out;
  std::vector<std::string> conditions;
  if (match) {
    conditions.push_back(screenshotsearch::textCondition(plan, ftsTable));
    for (auto& parameter : screenshotsearch::textParameters(plan, *match, input, ftsTable)) {
      out.parameters.push_back(std::move(parameter));
    }
  }
  if (from) {
    conditions.push_back("created_at >= ?");
    out.parameters.emplace_back(*from);
  }
  if (to) {
    conditions.push_back("created_at < ?");
    out.parameters.emplace_back(*to);
  }
  if (app && !app->empty()) {
    conditions.push_back(shown ? "shown_app = ? COLLATE NOCASE" : "app = ? COLLATE NOCASE");
    out.parameters.emplace_back(*app);
  }
  if (client && !client->empty()) {
    conditions.push_back(shown ? "shown_client = ? COLLATE NOCASE" : "client = ? COLLATE NOCASE");
    out.parameters.emplace_back(*client);
  }
  std::string where;
  for (const auto& c : conditions) where += (where.empty() ? "WHERE " : " AND ") + c;
  out.sql = screenshotsearch::selectSQL(
      "SELECT id, path, original_name, created_at, app, client, tags, summary, ocr_text, "
      "sensitive, title\nFROM screenshots",
      plan, where, rows);
  return out;
}

KelvoDataReader::Statement KelvoDataReader::clipStatement(int limit, const std::string& text,
                                                          Index index) {
  return clipRows(clampLimit(limit, 100), screenshotsearch::ftsQuery(text), index);
}

KelvoDataReader::Statement KelvoDataReader::clipRows(int rows,
                                                     const std::optional<std::string>& match,
                                                     Index index) {
  Statement out;
  std::string where;
  if (match) {
    where = "WHERE " + screenshotsearch::matchClause(index == Index::shown ? ClipStore::shownFTS
                                                                           : "clips_fts");
    out.parameters.emplace_back(*match);
  }
  out.sql = "SELECT id, kind, title, plain, source_app, last_used_at, pinned FROM clips " + where +
            " ORDER BY last_used_at DESC LIMIT " + std::to_string(rows);
  return out;
}

std::optional<std::string> KelvoDataReader::snippetPattern(const std::string& matching) {
  std::string query(text::trimWhitespace(matching));  // blanks and tabs, not line breaks
  if (query.empty()) return std::nullopt;
  return "%" + query + "%";
}

bool KelvoDataReader::snippetQueryTooLong(const std::string& matching) {
  // Measured on the trimmed text, as the pattern is made of it, without building the pattern.
  return text::trimWhitespace(matching).size() + 2 > mostSnippetPatternBytes;
}

KelvoDataReader::Statement KelvoDataReader::snippetStatement(const std::string& matching,
                                                             Index index) {
  return snippetRows(matching, mostSnippets, index);
}

KelvoDataReader::Statement KelvoDataReader::snippetRows(const std::string& matching, int rows,
                                                        Index index, bool shownNames) {
  Statement out;
  const bool shown = index == Index::shown;
  out.sql = "SELECT id, name, keyword, body FROM snippets";
  if (auto pattern = snippetPattern(matching)) {
    out.sql += shown ? " WHERE shown_name LIKE ?1 OR shown_keyword LIKE ?1 OR shown_body LIKE ?1"
                     : " WHERE name LIKE ?1 OR keyword LIKE ?1 OR body LIKE ?1";
    out.parameters.emplace_back(std::move(*pattern));
  }
  // Shown, snippets of equal use come in the order of their names as shown (then of their ids):
  // the order of the stored names would tell how hidden values compare, and which of them the
  // limit keeps. Without current shown names, in the order of their ids.
  if (!shown) {
    out.sql += " ORDER BY use_count DESC, name COLLATE NOCASE LIMIT ";
  } else if (shownNames) {
    out.sql += " ORDER BY use_count DESC, shown_name COLLATE NOCASE, id LIMIT ";
  } else {
    out.sql += " ORDER BY use_count DESC, id LIMIT ";
  }
  out.sql += std::to_string(rows);
  return out;
}

KelvoDataReader::Rows<KelvoDataReader::Shot> KelvoDataReader::searchScreenshots(
    const std::string& text, std::optional<double> from, std::optional<double> to,
    const std::optional<std::string>& app, const std::optional<std::string>& client, int limit,
    std::optional<Deadline> deadline, const Keep<Shot>& keep, Index index) {
  const Deadline end = deadlineOf(deadline);
  auto map = [](sqlite::Statement& st) {
    Shot s;
    s.id = st.columnInt64(0);
    s.path = textAt(st, 1);
    s.createdAt = st.columnDouble(3);
    s.app = optionalTextAt(st, 4);
    s.client = optionalTextAt(st, 5);
    s.tags = screenshots::splitTags(textAt(st, 6));
    s.summary = optionalTextAt(st, 7);
    s.text = textAt(st, 8);
    s.sensitive = st.columnInt64(9) != 0;
    s.title = textAt(st, 10);
    if (s.title.empty()) s.title = files::lastPathComponent(s.path);
    return s;
  };
  const int want = clampLimit(limit, 100);
  auto match = screenshotsearch::ftsQuery(text);
  const bool filtered = (app && !app->empty()) || (client && !client->empty());
  const bool needsShown = index == Index::shown && (match || filtered);
  Staleness stale = Staleness::current;
  bool repairing = false;
  std::optional<sqlite::Diagnosis> found;  // what the version check found instead
  std::optional<shownindex::UpdateUnderWay> updating;
  auto body = [&](sqlite::Connection& db, sqlite::RowidSet& listed, std::vector<Shot>& rows) {
    if (auto early =
            unlessShownCurrent(db, needsShown, screenshots::shownVersionTable, shots_.baseTable,
                               stale, found, updating, now_(), roomShort()))
      return *early;
    const auto ftsTable = index == Index::shown
                              ? std::optional<std::string_view>(screenshots::shownFTS)
                              : screenshots::storedSource(db);
    if (!ftsTable) return Outcome::failed;  // cut short: the connection tells why
    // Rows another program wrote await the desktop program's repair: no index finds them yet,
    // nor does a filter on the shown columns. The answer says so, as while the shown index is
    // made again: with redaction on nothing is searched; without, the rows found are partial.
    if (match || needsShown) {
      const auto awaiting = screenshots::rowsAwaitRepair(db);
      if (!awaiting) return Outcome::failed;
      if (*awaiting) {
        updating =
            shownindex::updateUnderWay(shownindex::upkeepRecord(db, screenshots::shownVersionTable),
                                       now_(), shownindex::ownerRuns, roomShort(),
                                       [&db] { return shownindex::heldByUsersProcess(db); });
        if (index == Index::shown) {
          stale = Staleness::stale;
          return Outcome::complete;
        }
        repairing = true;
      }
    }
    Collector<Shot> collector{rows, static_cast<std::size_t>(want), keep, end};
    return inRounds(collector, want, [&](int fetch) {
      auto runPlan = [&](screenshotsearch::SearchPlan plan, screenshotsearch::PlanInput& input) {
        collector.restart();
        std::size_t given = 0;
        bool enough = false;
        const Outcome outcome = run(
            db, screenshotRows(match, from, to, app, client, fetch, plan, input, index, *ftsTable),
            [&](sqlite::Statement& st) {
              ++given;
              Shot shot = map(st);
              if (plan == screenshotsearch::SearchPlan::newestMatches) {
                input.captured.emplace_back(shot.id, shot.createdAt);
              }
              enough = !collector.take(std::move(shot));
              return !enough;
            });
        input.rows = enough ? static_cast<std::size_t>(fetch) : given;
        return outcome;
      };
      if (!match) {
        screenshotsearch::PlanInput all;
        return runPlan(screenshotsearch::SearchPlan::sortMatches, all);
      }
      return screenshotsearch::runTextSearch(db, listed, *ftsTable, *match, fetch, runPlan);
    });
  };
  auto rows = query<Shot>(shots_, end, body);
  endAsStale(rows, stale, updating);
  if (stale == Staleness::current && repairing && rows.ending == Ending::complete) {
    rows.ending = Ending::awaitingRepair;
    tellUpdating(rows, updating);
  }
  if (found) endAsFound(rows, *found, shots_.path, false);
  return rows;
}

KelvoDataReader::Rows<KelvoDataReader::Clip> KelvoDataReader::recentClips(
    int limit, const std::string& text, std::optional<Deadline> deadline, const Keep<Clip>& keep,
    Index index) {
  const Deadline end = deadlineOf(deadline);
  auto map = [](sqlite::Statement& st) {
    Clip c;
    c.id = st.columnInt64(0);
    if (!st.isNull(1)) c.kind = textAt(st, 1);
    c.title = textAt(st, 2);
    c.text = textAt(st, 3);
    c.sourceApp = optionalTextAt(st, 4);
    c.lastUsedAt = st.columnDouble(5);
    c.pinned = st.columnInt64(6) != 0;
    return c;
  };
  const int want = clampLimit(limit, 100);
  const auto match = screenshotsearch::ftsQuery(text);
  const bool needsShown = index == Index::shown && match.has_value();
  Staleness stale = Staleness::current;
  std::optional<sqlite::Diagnosis> found;  // what the version check found instead
  std::optional<shownindex::UpdateUnderWay> updating;
  auto body = [&](sqlite::Connection& db, sqlite::RowidSet&, std::vector<Clip>& rows) {
    if (auto early =
            unlessShownCurrent(db, needsShown, ClipStore::shownVersionTable, clips_.baseTable,
                               stale, found, updating, now_(), roomShort()))
      return *early;
    Collector<Clip> collector{rows, static_cast<std::size_t>(want), keep, end};
    return inRounds(collector, want, [&](int fetch) {
      return run(db, clipRows(fetch, match, index),
                 [&](sqlite::Statement& st) { return collector.take(map(st)); });
    });
  };
  auto rows = query<Clip>(clips_, end, body);
  endAsStale(rows, stale, updating);
  if (found) endAsFound(rows, *found, clips_.path, false);
  return rows;
}

KelvoDataReader::Rows<KelvoDataReader::SnippetRow> KelvoDataReader::snippets(
    const std::string& matching, std::optional<Deadline> deadline, const Keep<SnippetRow>& keep,
    Index index) {
  const Deadline end = deadlineOf(deadline);
  auto map = [](sqlite::Statement& st) {
    SnippetRow r;
    r.id = st.columnInt64(0);
    r.name = textAt(st, 1);
    r.keyword = optionalTextAt(st, 2);
    r.body = textAt(st, 3);
    r.fields = SnippetTemplate::fields(r.body);
    return r;
  };
  if (snippetQueryTooLong(matching)) {
    Rows<SnippetRow> none;
    none.ending = Ending::tooLong;  // SQLite refuses the pattern: nothing is read
    return none;
  }
  const bool needsShown = index == Index::shown && snippetPattern(matching).has_value();
  Staleness stale = Staleness::current;
  std::optional<sqlite::Diagnosis> found;  // what the version check found instead
  std::optional<shownindex::UpdateUnderWay> updating;
  auto body = [&](sqlite::Connection& db, sqlite::RowidSet&, std::vector<SnippetRow>& rows) {
    if (auto early =
            unlessShownCurrent(db, needsShown, ClipStore::shownVersionTable, clips_.baseTable,
                               stale, found, updating, now_(), roomShort()))
      return *early;
    // A store that a desktop program of before the shown names keeps current has none: a query
    // cannot be matched as shown, and a list is ordered by id rather than by names as shown.
    const bool shownNames = index == Index::shown && db.hasColumn("snippets", "shown_name") &&
                            (needsShown || shownindex::current(db, ClipStore::shownVersionTable));
    if (needsShown && !shownNames) {
      if (db.lastFailureWasBusyOrInterrupted()) return Outcome::failed;
      stale = Staleness::stale;
      return Outcome::complete;
    }
    Collector<SnippetRow> collector{rows, static_cast<std::size_t>(mostSnippets), keep, end};
    return inRounds(collector, mostSnippets, [&](int fetch) {
      return run(db, snippetRows(matching, fetch, index, shownNames),
                 [&](sqlite::Statement& st) { return collector.take(map(st)); });
    });
  };
  auto rows = query<SnippetRow>(clips_, end, body);
  endAsStale(rows, stale, updating);
  if (found) endAsFound(rows, *found, clips_.path, false);
  return rows;
}

}  // namespace kelvo
