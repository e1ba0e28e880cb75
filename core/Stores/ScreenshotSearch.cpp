#include "Stores/ScreenshotSearch.h"

#include <algorithm>
#include <limits>

#include "Platform/Sqlite/FtsTerms.h"
#include "Platform/Text.h"
#include "Stores/ScreenshotSchema.h"

namespace kelvo::screenshotsearch {

using namespace screenshots;
using sqlite::Statement;

namespace {

bool isLetterOrDigit(char32_t c) {
  return text::isLetter(c) || text::isNumber(c);
}

bool searchesStoredText(std::string_view ftsTable) {
  return ftsTable == storedText || ftsTable == storedTextNothingAside ||
         ftsTable == storedTextShownAside;
}

}  // namespace

std::optional<std::string> ftsQuery(std::string_view typed) {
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

std::string matchRowidsSQL(std::string_view ftsTable, std::string_view parameter,
                           std::string_view condition) {
  auto one = [&](std::string_view table, std::string_view more) {
    const std::string name(table);
    return "SELECT rowid FROM " + name + " WHERE " + name + " MATCH " + std::string(parameter) +
           std::string(condition) + std::string(more);
  };
  if (!searchesStoredText(ftsTable)) return one(ftsTable, "");
  // The indexes still hold the words a row had before another program changed it, until the
  // repair takes them out with the values kept aside: the row is not found by them meanwhile
  // (the answer says that rows await the repair).
  std::string shown = " AND rowid NOT IN (SELECT id FROM screenshots_stored_apart)";
  std::string stored;
  if (ftsTable != storedTextNothingAside)
    shown += std::string(" AND rowid NOT IN (SELECT id FROM ") + kShownAside + ")";
  if (ftsTable == storedText)
    stored = std::string(" AND rowid NOT IN (SELECT id FROM ") + kStoredAside + ")";
  return one(shownFTS, shown) + " UNION ALL " + one("screenshots_fts", stored);
}

std::string matchClause(std::string_view ftsTable) {
  return "id IN (" + matchRowidsSQL(ftsTable, "?") + ")";
}

int matchCount(std::string_view ftsTable) {
  return searchesStoredText(ftsTable) ? 2 : 1;
}

Query whereClause(const SearchFilter& filter, SearchPlan plan, const PlanInput& input,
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

std::string matchListSQL(std::string_view ftsTable) {
  return matchRowidsSQL(ftsTable, "?1");
}

std::string listedJSON(const std::vector<std::int64_t>& rowids) {
  std::string out = "[";
  for (std::size_t i = 0; i < rowids.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(rowids[i]);
  }
  return out + "]";
}

std::string textCondition(SearchPlan plan, std::string_view ftsTable) {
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

std::vector<std::variant<std::string, double>> textParameters(SearchPlan plan,
                                                              const std::string& match,
                                                              const PlanInput& input,
                                                              std::string_view ftsTable) {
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

std::string selectSQL(std::string_view head, SearchPlan plan, const std::string& where, int limit) {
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

// The matches of a read newest first (highest id first), taken in rounds of a growing target.
class NewestMatches {
 public:
  NewestMatches(Statement& matches, Statement& captured) : matches_(matches), captured_(captured) {}
  enum class Took {
    target,  // the target and every match captured at the same time as the last one taken
    every,   // every match there is
    listed,  // the listed plans must answer: the key's promise is broken, or too many were taken
    failed,  // a read failed
  };
  // Takes matches until `target` are taken and every match captured at the same time as the
  // last one taken. Every match not taken is then captured before every one taken: the ids from
  // the key's on follow capture time, those below were captured no later than any of them.
  Took take(std::size_t target) {
    std::optional<double> edge;  // the capture time of the last one taken past the target
    for (;;) {
      std::int64_t id = 0;
      if (held_) {
        id = *std::exchange(held_, std::nullopt);
      } else {
        const auto step = matches_.tryStep();
        if (step == Statement::Step::error) return Took::failed;
        if (step == Statement::Step::done) return Took::every;
        id = matches_.columnInt64(0);
      }
      if (taken_.size() >= target) {
        const auto at = capturedAt(id);
        // A lower id captured later than one taken: the key's promise is broken.
        if (edge && at && *at > *edge) return Took::listed;
        if (edge && at && *at != *edge) {
          held_ = id;
          return Took::target;
        }
        if (at) edge = at;
      }
      // Rows captured at one time alone can pass the bound too.
      if (taken_.size() == mostNewestMatches) return Took::listed;
      taken_.push_back(id);
      if (taken_.size() == target) edge = capturedAt(id);
    }
  }
  // The ids taken, highest first. Handing them over spares the statement a second read of the
  // index, which for a prefix of many words merges all their lists again.
  const std::vector<std::int64_t>& taken() const { return taken_; }

 private:
  std::optional<double> capturedAt(std::int64_t id) {
    captured_.reset();
    captured_.bindInt64(1, id);
    if (captured_.tryStep() != Statement::Step::row) return std::nullopt;
    return captured_.columnDouble(0);
  }

  Statement& matches_;
  Statement& captured_;
  std::vector<std::int64_t> taken_;
  std::optional<std::int64_t> held_;  // read past the last one taken, not yet taken
};

// Whether any match of `read` lies below the id `orderedFrom` (captured in any order); nothing
// when the read failed, and true when it could not be prepared (the listed plans then answer).
std::optional<bool> anyMatchBelow(sqlite::Connection& db, std::string_view ftsTable,
                                  const std::string& read, std::int64_t orderedFrom) {
  auto below = db.tryPrepareCached(matchRowidsSQL(ftsTable, "?1", " AND rowid < ?2") + " LIMIT 1");
  if (!below) return true;
  try {
    (*below)->bindText(1, read).bindInt64(2, orderedFrom);
  } catch (const StoreError&) {
    return std::nullopt;
  }
  const auto step = (*below)->tryStep();
  if (step == Statement::Step::error) return std::nullopt;
  return step == Statement::Step::row;
}

// The newest matches first, as `runTextSearch` describes; nothing when the listed plans must
// answer instead.
std::optional<RunOutcome> runNewestMatches(
    sqlite::Connection& db, std::string_view ftsTable, const std::string& match, int limit,
    const std::function<RunOutcome(SearchPlan, PlanInput&)>& run) {
  using Outcome = RunOutcome;
  if (limit < 0) return std::nullopt;
  const auto orderedFrom = captureOrderFrom(db);
  if (!orderedFrom) return std::nullopt;
  const auto read = expandPrefixes(db, ftsTable, match);
  if (!read) return Outcome::complete;  // a prefix without a word: nothing matches
  // With two tables, their lists are merged, each read newest first.
  auto matches =
      db.tryPrepareCached(matchRowidsSQL(ftsTable, "?1", " AND rowid >= ?2") + " ORDER BY 1 DESC");
  auto captured = db.tryPrepareCached("SELECT created_at FROM screenshots WHERE id = ?");
  if (!matches || !captured) return std::nullopt;
  try {
    (*matches)->bindText(1, *read).bindInt64(2, *orderedFrom);
  } catch (const StoreError&) {
    return Outcome::failed;
  }
  NewestMatches newest(**matches, **captured);
  PlanInput input;
  // A few more than the limit at first, and at most `mostNewestMatches`.
  for (std::size_t target = static_cast<std::size_t>(std::max(limit, 1));;
       target = std::min(target * 4, mostNewestMatches + 1)) {
    if (target > mostNewestMatches) return std::nullopt;
    const auto took = newest.take(target);
    if (took == NewestMatches::Took::failed) return Outcome::failed;
    if (took == NewestMatches::Took::listed) return std::nullopt;
    const bool everyMatch = took == NewestMatches::Took::every;
    if (everyMatch && *orderedFrom > 1) {
      // Matches below the id the key gives were captured in any order: the lists answer.
      const auto below = anyMatchBelow(db, ftsTable, *read, *orderedFrom);
      if (!below) return Outcome::failed;
      if (*below) return std::nullopt;
    }
    if (newest.taken().empty()) return Outcome::complete;
    input.listedJSON = listedJSON(newest.taken());
    input.rows = 0;
    input.captured.clear();
    const Outcome outcome = run(SearchPlan::newestMatches, input);
    if (outcome == Outcome::unprepared) return std::nullopt;
    if (!followsCaptureOrder(input.captured)) return std::nullopt;
    if (outcome != Outcome::complete || everyMatch ||
        input.rows >= static_cast<std::size_t>(limit)) {
      return outcome;
    }
  }
}

// The words of a prefix as the indexes' vocabularies hold them.
struct Vocabularies {
  std::vector<sqlite::CachedStatement> firstFrom;  // the first word in a range, one per index
  bool failed = false;                             // a read failed: the match stays as it is

  // Opened on `db` for `tables`; nothing when an index's vocabulary cannot be read.
  static std::optional<Vocabularies> open(sqlite::Connection& db,
                                          const std::vector<std::string>& tables) {
    Vocabularies out;
    for (const auto& table : tables) {
      const std::string words = "temp.kelvo_words_" + table;
      try {
        db.exec("CREATE VIRTUAL TABLE IF NOT EXISTS " + words + " USING fts5vocab(main, " + table +
                ", instance)");
      } catch (const StoreError&) {
        return std::nullopt;
      }
      auto first = db.tryPrepareCached("SELECT term FROM " + words +
                                       " WHERE term >= ? AND term < ? LIMIT 1");
      if (!first) return std::nullopt;
      out.firstFrom.push_back(std::move(*first));
    }
    return out;
  }

  // The words of `prefix` (up to `past`) in every index, in byte order; nothing when there are
  // more than `mostPrefixWords` or one is not ASCII letters and digits, or when a read fails
  // (`failed`; binding throws StoreError).
  std::optional<std::vector<std::string>> wordsOf(const std::string& prefix,
                                                  const std::string& past) {
    std::vector<std::string> found;
    for (auto& vocabulary : firstFrom) {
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
  }
};

}  // namespace

std::optional<std::string> expandPrefixes(sqlite::Connection& db, std::string_view ftsTable,
                                          const std::string& match) {
  auto guard = db.lock();
  // The stored text of a file with rows kept apart is in two indexes: a prefix stands for the
  // words of both.
  auto vocabularies = Vocabularies::open(
      db, searchesStoredText(ftsTable) ? std::vector<std::string>{shownFTS, "screenshots_fts"}
                                       : std::vector<std::string>{std::string(ftsTable)});
  if (!vocabularies) return match;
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
      found = vocabularies->wordsOf(prefix, past);
    } catch (const StoreError&) {
      return match;
    }
    if (vocabularies->failed) return match;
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

RunOutcome runTextSearch(sqlite::Connection& db, sqlite::RowidSet& listed,
                         std::string_view ftsTable, const std::string& match, int limit,
                         const std::function<RunOutcome(SearchPlan, PlanInput&)>& run,
                         int entriesPerMatch) {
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

Query searchQuery(const SearchFilter& filter, SearchPlan plan, const PlanInput& input,
                  std::string_view ftsTable) {
  Query query = whereClause(filter, plan, input, ftsTable);
  query.sql = selectSQL(std::string("SELECT ") + kRecordColumns + " FROM screenshots", plan,
                        query.sql, filter.limit);
  return query;
}

Query countQuery(const SearchFilter& filter, std::string_view ftsTable) {
  Query query = whereClause(filter, SearchPlan::sortMatches, {}, ftsTable);
  query.sql = "SELECT COUNT(*) FROM screenshots " + query.sql;
  return query;
}

void Query::bind(Statement& statement) const {
  int index = 1;
  for (const auto& param : params) {
    if (const auto* text = std::get_if<std::string>(&param)) {
      statement.bindText(index++, *text);
    } else {
      statement.bindDouble(index++, std::get<double>(param));
    }
  }
}

}  // namespace kelvo::screenshotsearch
