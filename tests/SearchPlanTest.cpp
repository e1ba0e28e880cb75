// The two plans of a screenshot text search — sorting the matches, and walking the
// capture-time index newest first — give the same rows in the same order, in the store and
// in kelvo-mcp's read-only reader, on random filters over one generated folder.
#include <gtest/gtest.h>

#include <cstdint>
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

TEST(SearchPlanTest, BothPlansGiveTheSameRowsInTheSameOrder) {
  test::TempDir dir;
  const std::string path = files::join(dir.path(), "kelvo.sqlite");
  generate(path);
  auto db = sqlite::Connection::openStore(path);
  ScreenshotStore store(path);
  KelvoDataReader reader(dir.path());

  // The common word does choose the walk, and a rare one the sort.
  auto count = KelvoDataReader::matchCountStatement("alpha");
  ASSERT_TRUE(count);
  EXPECT_EQ(ScreenshotStore::planFor(idsOf(*db, count->sql, count->parameters).at(0)),
            Plan::walkNewestFirst);
  count = KelvoDataReader::matchCountStatement("ref12");
  EXPECT_EQ(ScreenshotStore::planFor(idsOf(*db, count->sql, count->parameters).at(0)),
            Plan::sortMatches);

  std::mt19937 random(99);
  int nonEmpty = 0;
  for (int n = 0; n < 400; ++n) {
    const Filter f = randomFilter(random);
    SCOPED_TRACE(describe(f));

    // The reader: its two statements, and what it answers.
    auto sorted = KelvoDataReader::screenshotStatement(f.text, f.from, f.to, f.app, f.client,
                                                       f.limit, Plan::sortMatches);
    auto walked = KelvoDataReader::screenshotStatement(f.text, f.from, f.to, f.app, f.client,
                                                       f.limit, Plan::walkNewestFirst);
    auto expected = idsOf(*db, sorted.sql, sorted.parameters);
    EXPECT_EQ(idsOf(*db, walked.sql, walked.parameters), expected);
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
    auto storeSorted = ScreenshotStore::searchQuery(filter, Plan::sortMatches);
    auto storeWalked = ScreenshotStore::searchQuery(filter, Plan::walkNewestFirst);
    auto storeExpected = idsOf(*db, storeSorted.sql, storeSorted.params);
    EXPECT_EQ(idsOf(*db, storeWalked.sql, storeWalked.params), storeExpected);
    std::vector<std::int64_t> searched;
    for (const auto& record : store.search(filter)) searched.push_back(record.id);
    EXPECT_EQ(searched, storeExpected);
  }
  EXPECT_GT(nonEmpty, 100) << "the filters should mostly find something";
}

// A file without the capture-time index cannot walk it: the sorting plan answers.
TEST(SearchPlanTest, FileWithoutTheIndexIsStillSearched) {
  test::TempDir dir;
  const std::string path = files::join(dir.path(), "kelvo.sqlite");
  generate(path);
  sqlite::Connection::openStore(path)->exec("DROP INDEX idx_created");
  KelvoDataReader reader(dir.path());
  EXPECT_EQ(reader.searchScreenshots("alpha", {}, {}, {}, {}, 7).size(), 7u);
}

}  // namespace
}  // namespace kelvo
