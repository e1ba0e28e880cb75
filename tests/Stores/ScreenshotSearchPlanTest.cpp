// The plans of a screenshot text search — sorting the matches, sorting the listed matches by
// time alone, and walking the capture-time index newest first — give the same rows in the
// same order, in the store and in kelvo-mcp's read-only reader, on random filters over
// generated folders: one whose matches are scattered in time, one whose matches are all among
// the oldest rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "AI/KelvoDataReader.h"
#include "Platform/Files.h"
#include "Platform/Sqlite/Sqlite.h"
#include "Stores/ScreenshotSearch.h"
#include "Stores/ScreenshotStore.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using Plan = screenshotsearch::SearchPlan;

const std::vector<std::string> apps = {"Safari", "Notes", "Mail"};
const std::vector<std::string> clients = {"Acme", "acme", "Beta"};
// "alpha" is in most rows, "beta" in about half, the rest ever rarer.
const std::vector<std::string> words = {"alpha", "beta",  "gamma", "delta", "epsilon",
                                        "zeta",  "theta", "kappa", "lambda"};

// Where the matches sit in time. `scattered`: capture times are random and repeat, unrelated
// to ids. `oldest`: capture time grows with the id, two rows share each time, and the words
// are only in the oldest third, so a walk newest first passes every newer row before its
// first match.
enum class MatchLayout { scattered, oldest };

struct Folder {
  MatchLayout layout;
  int rows;
  int timeSpan;  // capture times are 1.7e9 + [0, timeSpan)
};

const Folder scatteredFolder{MatchLayout::scattered, 3000, 1000};
const Folder oldestFolder{MatchLayout::oldest, 6000, 3000};

// The store's own schema and index, filled in one transaction.
void generate(const std::string& path, const Folder& folder) {
  { ScreenshotStore schema(path); }
  auto db = sqlite::Connection::openStore(path);
  std::mt19937 random(1234);
  std::uniform_real_distribution<double> unit(0, 1);
  db->exec("BEGIN");
  sqlite::Statement row(*db,
                        "INSERT INTO screenshots(id, path, original_name, created_at, indexed_at, "
                        "app, client, ocr_text, tags) VALUES(?,?,?,?,?,?,?,?,'')");
  for (int i = 1; i <= folder.rows; ++i) {
    std::string text = "ref" + std::to_string(i);
    const bool old = i <= folder.rows / 3;
    for (size_t w = 0; w < words.size(); ++w) {
      const bool drawn = unit(random) < 0.8 / static_cast<double>(w + 1);
      if (drawn && (folder.layout == MatchLayout::scattered || old)) text += " " + words[w];
    }
    std::string name = "shot-" + std::to_string(i) + ".png";
    const int offset = folder.layout == MatchLayout::scattered
                           ? static_cast<int>(random() % static_cast<unsigned>(folder.timeSpan))
                           : i / 2;
    double at = 1.7e9 + offset;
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
  }
  // Every row kept apart, so that the stored index alone holds the stored words of each, made
  // from its view as the store makes them; the shown index holds every row too.
  db->exec(
      "INSERT INTO screenshots_stored_apart(id) SELECT id FROM screenshots;"
      "INSERT INTO screenshots_fts(screenshots_fts) VALUES('rebuild');"
      "INSERT INTO screenshots_shown_fts(screenshots_shown_fts) VALUES('rebuild');"
      "COMMIT");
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

Filter randomFilter(std::mt19937& random, const Folder& folder) {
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
      f.text = "ref" + std::to_string(1 + random() % static_cast<unsigned>(folder.rows));
      break;
    default:
      f.text = pick(words) + " ref1";
      break;
  }
  const auto span = static_cast<unsigned>(folder.timeSpan);
  if (random() % 3 == 0) f.from = 1.7e9 + static_cast<double>(random() % span);
  if (random() % 3 == 0) f.to = 1.7e9 + static_cast<double>(random() % span);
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

screenshotsearch::PlanInput searchPlanListed(const std::string& json) {
  screenshotsearch::PlanInput input;
  input.listedJSON = json;
  return input;
}

// The rows of every plan of one search, the first (sorting the matches) being the reference.
// `statement(plan, listedJSON)` gives the SQL and parameters of each.
void expectSameRowsFromEveryPlan(
    sqlite::Connection& db, sqlite::RowidSet& listed, const std::string& text,
    const std::function<std::pair<std::string, Params>(Plan, const std::string&)>& statement,
    std::vector<std::int64_t>& expected) {
  auto [sortSQL, sortParams] = statement(Plan::sortMatches, {});
  expected = idsOf(db, sortSQL, sortParams);
  if (!screenshotsearch::ftsQuery(text)) return;
  auto matches = matchesOf(db, text);
  const auto json = screenshotsearch::listedJSON(matches);
  auto [listSQL, listParams] = statement(Plan::sortListed, json);
  EXPECT_EQ(idsOf(db, listSQL, listParams), expected) << "sorting the listed matches by time";
  auto [fewSQL, fewParams] = statement(Plan::sortFewListed, json);
  EXPECT_EQ(idsOf(db, fewSQL, fewParams), expected) << "sorting the listed matches";
  auto [walkSQL, walkParams] = statement(Plan::walkListed, {});
  listed.rowids = matches;
  EXPECT_EQ(idsOf(db, walkSQL, walkParams), expected) << "walking the capture-time index";
  listed.rowids.clear();
}

// A generated folder with a connection of its own that defines the listed set.
struct Generated {
  explicit Generated(const Folder& shape) : folder(shape) {
    generate(path, shape);
    db = sqlite::Connection::openStore(path);
    listed = &db->defineRowidSet(screenshotsearch::listedFunction);
  }
  const Folder folder;
  test::TempDir dir;
  const std::string path = files::join(dir.path(), "kelvo.sqlite");
  std::unique_ptr<sqlite::Connection> db;
  sqlite::RowidSet* listed = nullptr;
};

TEST(ScreenshotSearchPlanTest, EveryPlanGivesTheSameRowsInTheSameOrder) {
  for (const Folder& folder : {scatteredFolder, oldestFolder}) {
    SCOPED_TRACE(folder.layout == MatchLayout::scattered ? "scattered matches" : "oldest matches");
    Generated g(folder);
    auto& db = *g.db;
    ScreenshotStore store(g.path);
    KelvoDataReader reader(g.dir.path());

    // The common word is listed often enough to walk, a rare one is not.
    EXPECT_GE(matchesOf(db, "alpha").size(), std::size_t{screenshotsearch::commonMatchCount});
    EXPECT_LT(matchesOf(db, "ref12").size(), std::size_t{screenshotsearch::commonMatchCount});

    std::mt19937 random(99);
    int nonEmpty = 0;
    for (int n = 0; n < 300; ++n) {
      const Filter f = randomFilter(random, folder);
      SCOPED_TRACE(describe(f));

      // The reader: its statements, and what it answers.
      std::vector<std::int64_t> expected;
      expectSameRowsFromEveryPlan(
          db, *g.listed, f.text,
          [&](Plan plan, const std::string& json) {
            auto st = KelvoDataReader::screenshotStatement(f.text, f.from, f.to, f.app, f.client,
                                                           f.limit, plan, searchPlanListed(json));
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
          db, *g.listed, f.text,
          [&](Plan plan, const std::string& json) {
            auto q = screenshotsearch::searchQuery(filter, plan, searchPlanListed(json));
            return std::pair{q.sql, q.params};
          },
          storeExpected);
      std::vector<std::int64_t> searched;
      for (const auto& record : store.search(filter)) searched.push_back(record.id);
      EXPECT_EQ(searched, storeExpected);
    }
    EXPECT_GT(nonEmpty, 75) << "the filters should mostly find something";
  }
}

// The plans a search tries, in order, and the rows of the one that answered.
struct Tried {
  std::vector<Plan> plans;
  std::vector<std::int64_t> ids;
  screenshotsearch::RunOutcome outcome{};
};

Tried searchTried(sqlite::Connection& db, sqlite::RowidSet& listed, const std::string& text,
                  int limit, int entriesPerMatch) {
  Tried tried;
  SearchFilter filter;
  filter.text = text;
  filter.limit = limit;
  tried.outcome = screenshotsearch::runTextSearch(
      db, listed, "screenshots_fts", *screenshotsearch::ftsQuery(text), limit,
      [&](Plan plan, screenshotsearch::PlanInput& input) {
        tried.plans.push_back(plan);
        tried.ids.clear();
        auto q = screenshotsearch::searchQuery(filter, plan, input);
        auto st = sqlite::Statement::tryPrepare(db, q.sql);
        if (!st) return screenshotsearch::RunOutcome::unprepared;
        q.bind(*st);
        for (;;) {
          switch (st->tryStep()) {
            case sqlite::Statement::Step::row:
              tried.ids.push_back(st->columnInt64(0));
              break;
            case sqlite::Statement::Step::done:
              input.rows = tried.ids.size();
              return screenshotsearch::RunOutcome::complete;
            case sqlite::Statement::Step::error:
              return screenshotsearch::RunOutcome::failed;
          }
        }
      },
      entriesPerMatch);
  return tried;
}

// Which plans run, and that each answers as the plain statement does: a common word walks; a
// walk that spends its budget, or a rare word, sorts the listed matches; a word found nowhere
// runs nothing. When the matches are all old, the walk passes every newer row, which the usual
// budget allows.
TEST(ScreenshotSearchPlanTest, PlansTriedFollowTheMatches) {
  Generated scattered(scatteredFolder);
  Generated oldest(oldestFolder);

  // "ref123" is in 11 rows (123, 1230 to 1239), "ref12" in 111.
  struct Case {
    Generated& folder;
    std::string text;
    int limit;
    int entriesPerMatch;
    std::vector<Plan> plans;
  };
  const int usual = screenshotsearch::walkEntriesPerMatch;
  const std::vector<Case> cases = {
      {scattered, "alpha", 10, usual, {Plan::walkListed}},
      {scattered, "alpha", 10, 0, {Plan::walkListed, Plan::sortListed}},
      {scattered, "alpha", -1, 0, {Plan::walkListed, Plan::sortFewListed}},
      {scattered, "ref123", 10, usual, {Plan::sortFewListed}},
      {scattered, "ref123", 5, usual, {Plan::sortListed}},
      {scattered, "ref12", 10, usual, {Plan::sortListed}},
      {scattered, "ref12", -1, usual, {Plan::sortFewListed}},
      {scattered, "nowhere", 10, usual, {}},
      // "alpha" is in about 1,600 of the oldest 2,000 rows, below 4,000 newer ones.
      {oldest, "alpha", 10, usual, {Plan::walkListed}},
      {oldest, "alpha", 100, usual, {Plan::walkListed}},
      {oldest, "alpha", 10, 2, {Plan::walkListed, Plan::sortListed}},
      {oldest, "alpha", -1, usual, {Plan::walkListed}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(
        std::string(c.folder.folder.layout == MatchLayout::scattered ? "scattered " : "oldest ") +
        c.text + " limit " + std::to_string(c.limit) + " budget " +
        std::to_string(c.entriesPerMatch));
    SearchFilter reference;
    reference.text = c.text;
    reference.limit = c.limit;
    auto q = screenshotsearch::searchQuery(reference);
    const auto expected = idsOf(*c.folder.db, q.sql, q.params);
    auto tried = searchTried(*c.folder.db, *c.folder.listed, c.text, c.limit, c.entriesPerMatch);
    EXPECT_EQ(tried.outcome, screenshotsearch::RunOutcome::complete);
    EXPECT_EQ(tried.plans, c.plans);
    EXPECT_EQ(tried.ids, expected);
    EXPECT_TRUE(c.folder.listed->rowids.empty()) << "the set is emptied after the walk";
    EXPECT_FALSE(c.folder.listed->budget);
  }
}

// The set's function is for our own statements only: a view of the file cannot call it.
TEST(ScreenshotSearchPlanTest, ListedFunctionIsDirectOnly) {
  test::TempDir dir;
  const std::string path = files::join(dir.path(), "kelvo.sqlite");
  generate(path, scatteredFolder);
  sqlite::Connection::openStore(path)->exec(
      std::string("CREATE VIEW listed_view AS SELECT id FROM screenshots WHERE ") +
      screenshotsearch::listedFunction + "(id)");
  auto db = sqlite::Connection::openStore(path);
  auto& listed = db->defineRowidSet(screenshotsearch::listedFunction);
  listed.rowids = {1, 2, 3};
  EXPECT_EQ(idsOf(*db,
                  std::string("SELECT id FROM screenshots WHERE ") +
                      screenshotsearch::listedFunction + "(id) ORDER BY id",
                  {}),
            (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_FALSE(sqlite::Statement::tryPrepare(*db, "SELECT id FROM listed_view"));
}

// A file without the capture-time index cannot walk it: the sorting plan answers.
TEST(ScreenshotSearchPlanTest, FileWithoutTheIndexIsStillSearched) {
  test::TempDir dir;
  const std::string path = files::join(dir.path(), "kelvo.sqlite");
  generate(path, scatteredFolder);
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
