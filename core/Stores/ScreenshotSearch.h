// The screenshot index's search planner: the full-text query typed text makes, and the plans a
// search with a text condition runs, shared by the store and `kelvo-mcp`'s read-only reader so
// that both search the file alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Platform/Sqlite/Sqlite.h"
#include "Stores/ScreenshotFormat.h"

namespace kelvo::screenshotsearch {

// What a screenshot search plan's statement takes besides the filter, and what its run tells
// back (see `runTextSearch`).
struct PlanInput {
  std::string listedJSON;  // the rowids the listed sorts and `newestMatches` sort
  // Set by the run: the rows its statement gave, or its limit when the caller stopped once it
  // had enough.
  std::size_t rows = 0;
  // Filled by the run of `newestMatches`: the id and capture time of each row its statement
  // gave, in order. Rows out of the order the capture-order key promises (a capture time another
  // program changed) send the search to the listed plans.
  std::vector<std::pair<std::int64_t, double>> captured;
};

// A SQL text and its parameters, bound in order at indexes 1, 2, 3 …
struct Query {
  std::string sql;
  std::vector<std::variant<std::string, double>> params;
  void bind(sqlite::Statement& statement) const;
  bool operator==(const Query&) const = default;
};

// The full-text query for typed text: each white-space separated word becomes its runs
// of letters, marks and digits, quoted as one phrase with a prefix star; words (and
// runs) without a letter or digit are dropped; terms are joined with " AND ". Repeated
// terms count once, and only the first terms that `FtsTermList` bounds are kept. Nothing
// when no term remains, and the caller then adds no text condition.
std::optional<std::string> ftsQuery(std::string_view text);

// "id IN (SELECT rowid FROM <ftsTable> WHERE <ftsTable> MATCH ?)"; for `storedText` the
// query is taken twice (see `matchCount`).
std::string matchClause(std::string_view ftsTable);
// How many times `matchClause` takes the full-text query.
int matchCount(std::string_view ftsTable);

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
inline constexpr std::size_t mostListedMatches = std::size_t{1} << 22;
// Listed matches up to this many times the limit are few.
inline constexpr int fewMatchesPerRow = 2;
// Listed matches from this many try the walk.
inline constexpr int commonMatchCount = 1000;
// The walk gives up after this many index entries per listed match. A sorted match costs a
// lookup in the table, whose rows (with their recognised text) fill about a page each: at
// 100k screenshots 1-5 us, depending on whether its page is cached; an entry walked costs
// 0.04-0.09 us, so one sorted match costs 20 to 60 entries walked. When the matches are all
// old, a walk past every newer entry still costs less than the sort, and this budget lets it
// finish; a walk that gives up costs the sort after it about 0.5 to 1.6 times over.
inline constexpr int walkEntriesPerMatch = 32;
// `newestMatches` takes the limit's number of matches first, and four times as many again
// while the filters drop too many; past this many matches taken, the listed plans answer.
// Each match taken costs a lookup of its row (1-5 us), so this bounds the plan near the cost
// of a listed sort of as many matches.
inline constexpr std::size_t mostNewestMatches = std::size_t{1} << 14;
// A prefix of the query is read as its words in the index, one by one (each reads newest
// first and stops early), when it has at most this many; with more, the index merges every
// word's list before the first match comes back, which the plans cannot avoid.
inline constexpr int mostPrefixWords = 16;
// The SQL function that tells listed rowids (see `sqlite::Connection::defineRowidSet`).
inline constexpr const char* listedFunction = "kelvo_listed";
// `match` (an `ftsQuery`) with each prefix of ASCII letters and digits that has at most
// `mostPrefixWords` words in `ftsTable` written as those words, joined by OR; other terms as
// they are. Nothing when a prefix has no word at all, so that nothing matches. Read through a
// vocabulary table in the connection's temporary schema.
std::optional<std::string> expandPrefixes(sqlite::Connection& db, std::string_view ftsTable,
                                          const std::string& match);
// "SELECT rowid FROM <ftsTable> WHERE <ftsTable> MATCH ?1": the matches, in rowid order for a
// single table (`storedText` gives two lists, one after the other).
std::string matchListSQL(std::string_view ftsTable);
// The rowids of the matches in `ftsTable` of the full-text query in parameter `parameter`
// ("?" or "?1"), each table's SELECT with `condition` (" AND …") added.
std::string matchRowidsSQL(std::string_view ftsTable, std::string_view parameter,
                           std::string_view condition = {});
// The listed rowids as the JSON array the two listed sorts take.
std::string listedJSON(const std::vector<std::int64_t>& rowids);
// The text condition of `plan`, whose parameters are `textParameters`; `ftsTable` is the index
// the query runs on.
std::string textCondition(SearchPlan plan, std::string_view ftsTable = "screenshots_fts");
// The parameters of `textCondition`: the full-text query `match` for `sortMatches`,
// `listedJSON` for the listed sorts and `newestMatches`, none for `walkListed`.
std::vector<std::variant<std::string, double>> textParameters(
    SearchPlan plan, const std::string& match, const PlanInput& input,
    std::string_view ftsTable = "screenshots_fts");
// "<head> <where> ORDER BY created_at DESC LIMIT <limit>" as `plan` runs it, where `head` is
// "SELECT <columns> FROM screenshots".
std::string selectSQL(std::string_view head, SearchPlan plan, const std::string& where, int limit);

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
RunOutcome runTextSearch(sqlite::Connection& db, sqlite::RowidSet& listed,
                         std::string_view ftsTable, const std::string& match, int limit,
                         const std::function<RunOutcome(SearchPlan plan, PlanInput& input)>& run,
                         int entriesPerMatch = walkEntriesPerMatch);

// "WHERE …" for a filter (empty text when it sets no condition), with its parameters; the
// text condition as `plan` states it (see `textCondition`).
// `ftsTable`: the index searched, "screenshots_fts" alone unless told (the store searches
// `storedText`).
Query whereClause(const SearchFilter& filter, SearchPlan plan = SearchPlan::sortMatches,
                  const PlanInput& input = {}, std::string_view ftsTable = "screenshots_fts");
Query searchQuery(const SearchFilter& filter, SearchPlan plan = SearchPlan::sortMatches,
                  const PlanInput& input = {}, std::string_view ftsTable = "screenshots_fts");
Query countQuery(const SearchFilter& filter, std::string_view ftsTable = "screenshots_fts");

}  // namespace kelvo::screenshotsearch
