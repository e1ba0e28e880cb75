// A text search reads the newest matches first and stops early where ids follow capture time.
// It must answer exactly as the plain statement that sorts every match: the same rows, in the
// same order, ties included, in the store and in kelvo-mcp's reader on both indexes, also after
// imports of older screenshots, whose rows it must leave to the listed plans.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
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
using Index = KelvoDataReader::Index;

const std::string kNewestFirstMail = "ada.lovelace@example.org";

// Screenshot `n` of a folder: "invoice" in two of three, "invoiced" and "inventory" rarer,
// "acme" as client in one of four, "ref<n>" in each one, and an e-mail address (hidden in the
// shown index) in one of five.
ScreenshotRecord newestFirstShot(int n, double capturedAt) {
  const std::string name = "shot-" + std::to_string(n) + ".png";
  ScreenshotRecord r("/shots/" + name, name, capturedAt, capturedAt);
  r.ocrText = "ref" + std::to_string(n);
  if (n % 3 != 0) r.ocrText += " invoice";
  if (n % 7 == 0) r.ocrText += " invoiced";
  if (n % 11 == 0) r.ocrText += " Inventory";
  if (n % 5 == 0) r.ocrText += " mail " + kNewestFirstMail;
  r.app = n % 2 == 0 ? "Mail" : "Browser";
  if (n % 4 == 0) r.client = "Acme";
  return r;
}

// A store written as the desktop program writes it: 150 screenshots taken in order (two at
// each second, so capture times tie), then an import of 60 older ones (some tied with rows
// already there), then 150 more taken in order. The last import's id is `lastImported`.
struct NewestFirstFolder {
  NewestFirstFolder() {
    ScreenshotStore store(path);
    int n = 0;
    auto take = [&](double at) { return store.insert(newestFirstShot(++n, at)); };
    for (int i = 0; i < 150; ++i) take(1000 + i / 2);
    for (int i = 0; i < 60; ++i) lastImported = take(i % 3 == 0 ? 1000 + i : 500 + i);
    for (int i = 0; i < 150; ++i) take(2000 + i / 2);
  }
  test::TempDir dir;
  const std::string path = files::join(dir.path(), "kelvo.sqlite");
  std::int64_t lastImported = 0;
};

struct NewestFirstCase {
  const char* name;
  std::string text;
  std::optional<double> from, to;
  std::optional<std::string> app, client;
};

const std::vector<NewestFirstCase>& newestFirstCases() {
  static const std::vector<NewestFirstCase> cases = {
      {"common word", "invoice", {}, {}, {}, {}},
      {"prefix", "inv", {}, {}, {}, {}},
      {"prefix of one word", "invent", {}, {}, {}, {}},
      {"prefix of no word", "invz", {}, {}, {}, {}},
      {"two words", "invoice ref1", {}, {}, {}, {}},
      {"client and word", "invoice", {}, {}, {}, std::string("acme")},
      {"app and word", "invoiced", {}, {}, std::string("Browser"), {}},
      {"date range and word", "invoice", 1010.0, 1050.0, {}, {}},
      {"empty query", "", {}, {}, {}, {}},
      {"rare word", "ref77", {}, {}, {}, {}},
      {"imported only", "ref160", {}, {}, {}, {}},
      {"word beside hidden text", "mail", {}, {}, {}, {}},
      {"hidden text", "example", {}, {}, {}, {}},
      {"word split by a mark", "ref1-invoice", {}, {}, {}, {}},
  };
  return cases;
}

std::vector<std::int64_t> newestFirstIds(
    sqlite::Connection& db, const std::string& sql,
    const std::vector<std::variant<std::string, double>>& params) {
  sqlite::Statement st(db, sql);
  ScreenshotStore::Query{sql, params}.bind(st);
  std::vector<std::int64_t> ids;
  while (st.step()) ids.push_back(st.columnInt64(0));
  return ids;
}

// The plans one store search tries, and the rows of the last.
std::pair<std::vector<Plan>, std::vector<std::int64_t>> newestFirstTried(sqlite::Connection& db,
                                                                         const SearchFilter& f) {
  std::vector<Plan> plans;
  std::vector<std::int64_t> ids;
  sqlite::RowidSet unused;
  ScreenshotStore::runTextSearch(
      db, unused, ScreenshotStore::storedText, *ScreenshotStore::ftsQuery(f.text), f.limit,
      [&](Plan plan, ScreenshotStore::PlanInput& input) {
        plans.push_back(plan);
        auto q = ScreenshotStore::searchQuery(f, plan, input, ScreenshotStore::storedText);
        ids = newestFirstIds(db, q.sql, q.params);
        input.rows = ids.size();
        return ScreenshotStore::RunOutcome::complete;
      });
  return {plans, ids};
}

TEST(SearchNewestFirstTest, AnswersAsTheSortOfEveryMatch) {
  NewestFirstFolder folder;
  auto plain = sqlite::Connection::openStore(folder.path);
  EXPECT_EQ(ScreenshotStore::captureOrderFrom(*plain), folder.lastImported + 1);
  ScreenshotStore store(folder.path);
  KelvoDataReader reader(folder.dir.path());
  for (const auto& c : newestFirstCases()) {
    for (int limit : {1, 3, 10, 40, 100}) {
      SCOPED_TRACE(std::string(c.name) + ", limit " + std::to_string(limit));
      for (Index index : {Index::stored, Index::shown}) {
        SCOPED_TRACE(index == Index::shown ? "shown index" : "stored index");
        auto reference = KelvoDataReader::screenshotStatement(
            c.text, c.from, c.to, c.app, c.client, limit, Plan::sortMatches, {}, index,
            index == Index::stored ? ScreenshotStore::storedText : ScreenshotStore::shownFTS);
        std::vector<std::int64_t> answered;
        for (const auto& shot : reader.searchScreenshots(c.text, c.from, c.to, c.app, c.client,
                                                         limit, std::nullopt, {}, index)) {
          answered.push_back(shot.id);
        }
        EXPECT_EQ(answered, newestFirstIds(*plain, reference.sql, reference.parameters));
      }
      // The store: no upper date bound, the app compared exactly.
      SearchFilter filter;
      filter.text = c.text;
      filter.since = c.from;
      filter.app = c.app;
      filter.client = c.client;
      filter.limit = limit;
      auto reference =
          ScreenshotStore::searchQuery(filter, Plan::sortMatches, {}, ScreenshotStore::storedText);
      const auto expected = newestFirstIds(*plain, reference.sql, reference.params);
      std::vector<std::int64_t> searched;
      for (const auto& record : store.search(filter)) searched.push_back(record.id);
      EXPECT_EQ(searched, expected);
      filter.limit = -1;
      auto every =
          ScreenshotStore::searchQuery(filter, Plan::sortMatches, {}, ScreenshotStore::storedText);
      EXPECT_EQ(store.count(filter),
                static_cast<std::int64_t>(newestFirstIds(*plain, every.sql, every.params).size()));
    }
  }
}

// Which plan answers: the newest matches while the rows taken since the import hold enough;
// the listed plans for matches that reach below it; the newest matches again once the store
// sees its rows in order, and never after a capture time changed in place until newer rows come.
TEST(SearchNewestFirstTest, NewestMatchesAnswerWhereIdsFollowCaptureTime) {
  NewestFirstFolder folder;
  auto plain = sqlite::Connection::openStore(folder.path);
  // After the import: "invoice*" is in 107 of the 150 rows, "inventory" in 13 (and in 19
  // before), "ref160" only in one imported row; no word starts with "invz".
  enum class Answer { newest, listed, none };
  struct Case {
    std::string text;
    int limit;
    Answer answer;
  };
  const std::vector<Case> cases = {
      {"invoice", 10, Answer::newest},
      {"invoice", 60, Answer::newest},
      {"inv", 40, Answer::newest},
      {"inventory", 5, Answer::newest},
      {"invz", 10, Answer::none},
      // Every match from the import on is taken, and more lie below it.
      {"invoice", 120, Answer::listed},
      {"inventory", 20, Answer::listed},
      {"ref160", 10, Answer::listed},
      {"invoice", -1, Answer::listed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " limit " + std::to_string(c.limit));
    SearchFilter filter;
    filter.text = c.text;
    filter.limit = c.limit;
    auto [plans, ids] = newestFirstTried(*plain, filter);
    const auto newest = std::count(plans.begin(), plans.end(), Plan::newestMatches);
    switch (c.answer) {
      case Answer::newest:
        EXPECT_EQ(plans, std::vector<Plan>{Plan::newestMatches});
        break;
      case Answer::listed:
        EXPECT_FALSE(plans.empty());
        EXPECT_EQ(newest, 0);
        break;
      case Answer::none:
        EXPECT_TRUE(plans.empty());
        break;
    }
    auto reference =
        ScreenshotStore::searchQuery(filter, Plan::sortMatches, {}, ScreenshotStore::storedText);
    EXPECT_EQ(ids, newestFirstIds(*plain, reference.sql, reference.params));
  }

  // A capture time changed in place orders nothing taken before it.
  ScreenshotStore store(folder.path);
  auto moved = *store.record(folder.lastImported + 5);
  moved.createdAt = 10;
  store.update(moved);
  std::int64_t highest = 0;
  {
    sqlite::Statement top(*plain, "SELECT max(id) FROM screenshots");
    top.step();
    highest = top.columnInt64(0);
  }
  EXPECT_EQ(ScreenshotStore::captureOrderFrom(*plain), highest + 1);
  // A row written without the key makes it stale, until the store opens again.
  plain->exec(
      "INSERT INTO screenshots(path, original_name, created_at, indexed_at) "
      "VALUES('/shots/raw.png', 'raw.png', 1, 1)");
  EXPECT_EQ(ScreenshotStore::captureOrderFrom(*plain), std::nullopt);
  { ScreenshotStore reopened(folder.path); }
  EXPECT_EQ(ScreenshotStore::captureOrderFrom(*plain), highest + 2);
}

}  // namespace
}  // namespace kelvo
