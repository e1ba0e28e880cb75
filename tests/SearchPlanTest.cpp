// The plans of a screenshot text search — sorting the matches, sorting the listed matches by
// time alone, and walking the capture-time index newest first — give the same rows in the
// same order, in the store and in kelvo-mcp's read-only reader, on random filters over one
// generated folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "AI/KelvoDataReader.h"
#include "Platform/Files.h"
#include "Platform/Sqlite.h"
#include "ScreenshotStore.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using Plan = ScreenshotStore::SearchPlan;

const std::vector<std::string> apps = {"Safari", "Notes", "Mail"};
const std::vector<std::string> clients = {"Acme", "acme", "Beta"};
// "alpha" is in most rows, "beta" in about half, the rest ever rarer.
const std::vector<std::string> words = {"alpha", "beta",  "gamma", "delta", "epsilon",
                                        "zeta",  "theta", "kappa", "lambda"};
constexpr int rowCount = 3000;

// The store's own schema and index, filled in one transaction; capture times repeat so
// that ties must come out in the same order too.
void generate(const std::string& path) {
  { ScreenshotStore schema(path); }
  auto db = sqlite::Connection::openStore(path);
  std::mt19937 random(1234);
  std::uniform_real_distribution<double> unit(0, 1);
  db->exec("BEGIN");
  sqlite::Statement row(*db,
                        "INSERT INTO screenshots(id, path, original_name, created_at, indexed_at, "
                        "app, client, ocr_text, tags) VALUES(?,?,?,?,?,?,?,?,'')");
  sqlite::Statement fts(*db, "INSERT INTO screenshots_fts(rowid, name, ocr_text) VALUES(?,?,?)");
  for (int i = 1; i <= rowCount; ++i) {
    std::string text = "ref" + std::to_string(i);
    for (size_t w = 0; w < words.size(); ++w) {
      if (unit(random) < 0.8 / static_cast<double>(w + 1)) text += " " + words[w];
    }
    std::string name = "shot-" + std::to_string(i) + ".png";
    double at = 1.7e9 + static_cast<double>(random() % (rowCount / 3));
    row.reset();
    row.bindInt64(1, i).bindText(2, "/p/" + name).bindText(3, name).bindDouble(4, at);
    row.bindDouble(5, at).bindText(6, apps[random() % apps.size()]);
    if (random() % 4 == 0) {
      row.bindNull(7);
    } else {
      row.bindText(7, clients[random() % clients.size()]);
    }
    row.bindText(8, text);
    row.step();
    fts.reset();
    fts.bindInt64(1, i).bindText(2, name).bindText(3, text);
    fts.step();
  }
  db->exec("COMMIT");
}

struct Filter {
  std::string text;
  std::optional<double> from, to;
  std::optional<std::string> app, client;
  int limit = 10;
};

std::string describe(const Filter& f) {
  return "text '" + f.text + "' from " + (f.from ? std::to_string(*f.from) : "-") + " to " +
         (f.to ? std::to_string(*f.to) : "-") + " app " + f.app.value_or("-") + " client " +
         f.client.value_or("-") + " limit " + std::to_string(f.limit);
}

Filter randomFilter(std::mt19937& random) {
  auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  Filter f;
  switch (random() % 6) {
    case 0:
      break;
    case 1:
      f.text = pick(words);
      break;
    case 2:
      f.text = pick(words).substr(0, 1 + random() % 3);
      break;  // a prefix
    case 3:
      f.text = pick(words) + " " + pick(words);
      break;
    case 4:
      f.text = "ref" + std::to_string(1 + random() % rowCount);
      break;
    default:
      f.text = pick(words) + " ref1";
      break;
  }
  if (random() % 3 == 0) f.from = 1.7e9 + static_cast<double>(random() % (rowCount / 3));
  if (random() % 3 == 0) f.to = 1.7e9 + static_cast<double>(random() % (rowCount / 3));
  if (random() % 3 == 0) f.app = random() % 5 == 0 ? "safari" : pick(apps);
  if (random() % 3 == 0) f.client = pick(clients);
  const int limits[] = {1, 5, 10, 50, 100, 600, -1};
  f.limit = limits[random() % 7];
  return f;
}

std::vector<std::int64_t> idsOf(sqlite::Connection& db, const std::string& sql,
                                const std::vector<std::variant<std::string, double>>& params) {
  sqlite::Statement st(db, sql);
  int index = 1;
  for (const auto& p : params) {
    if (const auto* text = std::get_if<std::string>(&p)) {
      st.bindText(index++, *text);
    } else {
      st.bindDouble(index++, std::get<double>(p));
    }
  }
  std::vector<std::int64_t> ids;
  while (st.step()) ids.push_back(st.columnInt64(0));
  return ids;
}

std::vector<std::int64_t> matchesOf(sqlite::Connection& db, const std::string& text) {
  auto list = KelvoDataReader::matchListStatement(text);
  return idsOf(db, list.sql, list.parameters);
}

using Params = std::vector<std::variant<std::string, double>>;

// The rows of every plan of one search, the first (sorting the matches) being the reference.
// `statement(plan, listedJSON)` gives the SQL and parameters of each.
void expectSameRowsFromEveryPlan(
    sqlite::Connection& db, sqlite::RowidSet& listed, const std::string& text,
    const std::function<std::pair<std::string, Params>(Plan, const std::string&)>& statement,
    std::vector<std::int64_t>& expected) {
  auto [sortSQL, sortParams] = statement(Plan::sortMatches, {});
  expected = idsOf(db, sortSQL, sortParams);
  if (!ScreenshotStore::ftsQuery(text)) return;
  auto matches = matchesOf(db, text);
  const auto json = ScreenshotStore::listedJSON(matches);
  auto [listSQL, listParams] = statement(Plan::sortListed, json);
  EXPECT_EQ(idsOf(db, listSQL, listParams), expected) << "sorting the listed matches by time";
  auto [fewSQL, fewParams] = statement(Plan::sortFewListed, json);
  EXPECT_EQ(idsOf(db, fewSQL, fewParams), expected) << "sorting the listed matches";
  auto [walkSQL, walkParams] = statement(Plan::walkListed, {});
  listed.rowids = matches;
  EXPECT_EQ(idsOf(db, walkSQL, walkParams), expected) << "walking the capture-time index";
  listed.rowids.clear();
}

TEST(SearchPlanTest, EveryPlanGivesTheSameRowsInTheSameOrder) {
  test::TempDir dir;
  const std::string path = files::join(dir.path(), "kelvo.sqlite");
  generate(path);
  auto db = sqlite::Connection::openStore(path);
  auto& listed = db->defineRowidSet(ScreenshotStore::listedFunction);
  ScreenshotStore store(path);
  KelvoDataReader reader(dir.path());

  // The common word is listed often enough to walk, a rare one is not.
  EXPECT_GE(matchesOf(*db, "alpha").size(), std::size_t{ScreenshotStore::commonMatchCount});
  EXPECT_LT(matchesOf(*db, "ref12").size(), std::size_t{ScreenshotStore::commonMatchCount});

  std::mt19937 random(99);
  int nonEmpty = 0;
  for (int n = 0; n < 400; ++n) {
    const Filter f = randomFilter(random);
    SCOPED_TRACE(describe(f));

    // The reader: its statements, and what it answers.
    std::vector<std::int64_t> expected;
    expectSameRowsFromEveryPlan(
        *db, listed, f.text,
        [&](Plan plan, const std::string& json) {
          auto st = KelvoDataReader::screenshotStatement(f.text, f.from, f.to, f.app, f.client,
                                                         f.limit, plan, json);
          return std::pair{st.sql, st.parameters};
        },
        expected);
    std::vector<std::int64_t> answered;
    for (const auto& shot :
         reader.searchScreenshots(f.text, f.from, f.to, f.app, f.client, f.limit)) {
      answered.push_back(shot.id);
    }
    EXPECT_EQ(answered, expected);
    nonEmpty += expected.empty() ? 0 : 1;

    // The store, whose filter has no upper date bound and compares the app exactly.
    SearchFilter filter;
    filter.text = f.text;
    filter.since = f.from;
    filter.app = f.app;
    filter.client = f.client;
    filter.limit = f.limit;
    std::vector<std::int64_t> storeExpected;
    expectSameRowsFromEveryPlan(
        *db, listed, f.text,
        [&](Plan plan, const std::string& json) {
          auto q = ScreenshotStore::searchQuery(filter, plan, json);
          return std::pair{q.sql, q.params};
        },
        storeExpected);
    std::vector<std::int64_t> searched;
    for (const auto& record : store.search(filter)) searched.push_back(record.id);
    EXPECT_EQ(searched, storeExpected);
  }
  EXPECT_GT(nonEmpty, 100) << "the filters should mostly find something";
}

// The plans a search tries, in order, and the rows of the one that answered.
struct Tried {
  std::vector<Plan> plans;
  std::vector<std::int64_t> ids;
  ScreenshotStore::RunOutcome outcome{};
};

Tried searchTried(sqlite::Connection& db, sqlite::RowidSet& listed, const std::string& text,
                  int limit, int entriesPerMatch) {
  Tried tried;
  SearchFilter filter;
  filter.text = text;
  filter.limit = limit;
  tried.outcome = ScreenshotStore::runTextSearch(
      db, listed, "screenshots_fts", *ScreenshotStore::ftsQuery(text), limit,
      [&](Plan plan, const std::string& json) {
        tried.plans.push_back(plan);
        tried.ids.clear();
        auto q = ScreenshotStore::searchQuery(filter, plan, json);
        auto st = sqlite::Statement::tryPrepare(db, q.sql);
        if (!st) return ScreenshotStore::RunOutcome::unprepared;
        q.bind(*st);
        for (;;) {
          switch (st->tryStep()) {
            case sqlite::Statement::Step::row:
              tried.ids.push_back(st->columnInt64(0));
              break;
            case sqlite::Statement::Step::done:
              return ScreenshotStore::RunOutcome::complete;
            case sqlite::Statement::Step::error:
              return ScreenshotStore::RunOutcome::failed;
          }
        }
      },
      entriesPerMatch);
  return tried;
}

// Which plans run: a common word walks; a walk that spends its budget, or a rare word, sorts
// the listed matches; a word found nowhere runs nothing.
TEST(SearchPlanTest, PlansTriedFollowTheMatches) {
  test::TempDir dir;
  const std::string path = files::join(dir.path(), "kelvo.sqlite");
  generate(path);
  auto db = sqlite::Connection::openStore(path);
  auto& listed = db->defineRowidSet(ScreenshotStore::listedFunction);
  SearchFilter reference;
  reference.text = "alpha";
  reference.limit = 10;
  auto q = ScreenshotStore::searchQuery(reference);
  const auto expected = idsOf(*db, q.sql, q.params);
  ASSERT_EQ(expected.size(), 10u);

  // "ref123" is in 11 rows (123, 1230 to 1239), "ref12" in 111.
  struct Case {
    std::string text;
    int limit;
    int entriesPerMatch;
    std::vector<Plan> plans;
  };
  const int usual = ScreenshotStore::walkEntriesPerMatch;
  const std::vector<Case> cases = {
      {"alpha", 10, usual, {Plan::walkListed}},
      {"alpha", 10, 0, {Plan::walkListed, Plan::sortListed}},
      {"alpha", -1, 0, {Plan::walkListed, Plan::sortFewListed}},
      {"ref123", 10, usual, {Plan::sortFewListed}},
      {"ref123", 5, usual, {Plan::sortListed}},
      {"ref12", 10, usual, {Plan::sortListed}},
      {"ref12", -1, usual, {Plan::sortFewListed}},
      {"nowhere", 10, usual, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " limit " + std::to_string(c.limit) + " budget " +
                 std::to_string(c.entriesPerMatch));
    auto tried = searchTried(*db, listed, c.text, c.limit, c.entriesPerMatch);
    EXPECT_EQ(tried.outcome, ScreenshotStore::RunOutcome::complete);
    EXPECT_EQ(tried.plans, c.plans);
    if (c.text == "alpha" && c.limit == 10) {
      EXPECT_EQ(tried.ids, expected);
    }
    EXPECT_TRUE(listed.rowids.empty()) << "the set is emptied after the walk";
    EXPECT_FALSE(listed.budget);
  }
}

// The set's function is for our own statements only: a view of the file cannot call it.
TEST(SearchPlanTest, ListedFunctionIsDirectOnly) {
  test::TempDir dir;
  const std::string path = files::join(dir.path(), "kelvo.sqlite");
  generate(path);
  sqlite::Connection::openStore(path)->exec(
      std::string("CREATE VIEW listed_view AS SELECT id FROM screenshots WHERE ") +
      ScreenshotStore::listedFunction + "(id)");
  auto db = sqlite::Connection::openStore(path);
  auto& listed = db->defineRowidSet(ScreenshotStore::listedFunction);
  listed.rowids = {1, 2, 3};
  EXPECT_EQ(idsOf(*db,
                  std::string("SELECT id FROM screenshots WHERE ") +
                      ScreenshotStore::listedFunction + "(id) ORDER BY id",
                  {}),
            (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_FALSE(sqlite::Statement::tryPrepare(*db, "SELECT id FROM listed_view"));
}

// A file without the capture-time index cannot walk it: the sorting plan answers.
TEST(SearchPlanTest, FileWithoutTheIndexIsStillSearched) {
  test::TempDir dir;
  const std::string path = files::join(dir.path(), "kelvo.sqlite");
  generate(path);
  sqlite::Connection::openStore(path)->exec("DROP INDEX idx_created");
  KelvoDataReader reader(dir.path());
  EXPECT_EQ(reader.searchScreenshots("alpha", {}, {}, {}, {}, 7).size(), 7u);
  ScreenshotStore store(path);
  SearchFilter filter;
  filter.text = "alpha";
  filter.limit = 7;
  EXPECT_EQ(store.search(filter).size(), 7u);
}

}  // namespace
}  // namespace kelvo
