// A text search reads the newest matches first and stops early where ids follow capture time.
// It must answer exactly as the plain statement that sorts every match: the same rows, in the
// same order, ties included, in the store and in kelvo-mcp's reader on both indexes, also after
// imports of older screenshots, whose rows it must leave to the listed plans.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AI/KelvoDataReader.h"
#include "Platform/Files.h"
#include "Platform/Sqlite/Sqlite.h"
#include "Stores/ScreenshotSearch.h"
#include "Stores/ScreenshotStore.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using Plan = screenshotsearch::SearchPlan;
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
  screenshotsearch::Query{sql, params}.bind(st);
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
  screenshotsearch::runTextSearch(
      db, unused, screenshots::storedText, *screenshotsearch::ftsQuery(f.text), f.limit,
      [&](Plan plan, screenshotsearch::PlanInput& input) {
        plans.push_back(plan);
        auto q = screenshotsearch::searchQuery(f, plan, input, screenshots::storedText);
        ids = newestFirstIds(db, q.sql, q.params);
        input.rows = ids.size();
        return screenshotsearch::RunOutcome::complete;
      });
  return {plans, ids};
}

// The answers of kelvo-mcp's reader (both indexes) and of the store, for every case and limit,
// against the plain statement that sorts every match, read on `plain`. With `prefixOnly`, an
// answer need only begin with the sort's rows: another connection may add older rows meanwhile,
// which can only come after them. With `awaitingRepair`, rows another program wrote await the
// store's repair: the reader's answers say so, of the stored text with the rows of the sort, and
// of the shown index without searching it.
void expectAnswersAsTheSort(ScreenshotStore& store, KelvoDataReader& reader,
                            sqlite::Connection& plain, const std::vector<int>& limits,
                            bool prefixOnly = false, bool awaitingRepair = false) {
  auto expectAs = [&](const std::vector<std::int64_t>& answered,
                      const std::vector<std::int64_t>& sorted) {
    if (!prefixOnly) {
      EXPECT_EQ(answered, sorted);
    } else {
      ASSERT_GE(answered.size(), sorted.size());
      EXPECT_EQ(std::vector<std::int64_t>(answered.begin(),
                                          answered.begin() + static_cast<long>(sorted.size())),
                sorted);
    }
  };
  for (const auto& c : newestFirstCases()) {
    for (int limit : limits) {
      SCOPED_TRACE(std::string(c.name) + ", limit " + std::to_string(limit));
      for (Index index : {Index::stored, Index::shown}) {
        SCOPED_TRACE(index == Index::shown ? "shown index" : "stored index");
        auto reference = KelvoDataReader::screenshotStatement(
            c.text, c.from, c.to, c.app, c.client, limit, Plan::sortMatches, {}, index,
            index == Index::stored ? screenshots::storedText : screenshots::shownFTS);
        const auto sorted = newestFirstIds(plain, reference.sql, reference.parameters);
        std::vector<std::int64_t> answered;
        // A deadline no loaded machine reaches: an answer cut short would tell nothing here.
        const auto found = reader.searchScreenshots(
            c.text, c.from, c.to, c.app, c.client, limit,
            std::chrono::steady_clock::now() + std::chrono::minutes(2), {}, index);
        // Only what reads an index (words, or a filter on the shown columns) misses such rows.
        const bool filtered = (c.app && !c.app->empty()) || (c.client && !c.client->empty());
        const bool told = awaitingRepair && (screenshotsearch::ftsQuery(c.text).has_value() ||
                                             (index == Index::shown && filtered));
        if (told && index == Index::shown) {
          EXPECT_EQ(found.ending, KelvoDataReader::Ending::unindexed);
          EXPECT_TRUE(found.empty());
          continue;
        }
        EXPECT_EQ(found.ending, told ? KelvoDataReader::Ending::awaitingRepair
                                     : KelvoDataReader::Ending::complete);
        for (const auto& shot : found) answered.push_back(shot.id);
        expectAs(answered, sorted);
      }
      // The store: no upper date bound, the app compared exactly.
      SearchFilter filter;
      filter.text = c.text;
      filter.since = c.from;
      filter.app = c.app;
      filter.client = c.client;
      filter.limit = limit;
      auto reference =
          screenshotsearch::searchQuery(filter, Plan::sortMatches, {}, screenshots::storedText);
      const auto expected = newestFirstIds(plain, reference.sql, reference.params);
      std::vector<std::int64_t> searched;
      for (const auto& record : store.search(filter)) searched.push_back(record.id);
      expectAs(searched, expected);
      if (prefixOnly) continue;
      filter.limit = -1;
      auto every =
          screenshotsearch::searchQuery(filter, Plan::sortMatches, {}, screenshots::storedText);
      EXPECT_EQ(store.count(filter),
                static_cast<std::int64_t>(newestFirstIds(plain, every.sql, every.params).size()));
    }
  }
}

TEST(ScreenshotSearchNewestFirstTest, AnswersAsTheSortOfEveryMatch) {
  NewestFirstFolder folder;
  auto plain = sqlite::Connection::openStore(folder.path);
  EXPECT_EQ(screenshots::captureOrderFrom(*plain), folder.lastImported + 1);
  ScreenshotStore store(folder.path);
  KelvoDataReader reader(folder.dir.path());
  expectAnswersAsTheSort(store, reader, *plain, {1, 3, 10, 40, 100});
}

// A writer that does not keep the capture-order key (the previous release, a database tool)
// inserts rows the way the earlier layout did, words written straight into the stored index,
// and moves capture times, between batches of the desktop program's own writes. Answers stay
// those of the sort, before and after the store opens the file again.
TEST(ScreenshotSearchNewestFirstTest, AnswersAsTheSortWhatEverAnotherProgramWrote) {
  NewestFirstFolder folder;
  auto plain = sqlite::Connection::openStore(folder.path);
  KelvoDataReader reader(folder.dir.path());
  int n = 1000;
  for (int batch = 0; batch < 2; ++batch) {
    SCOPED_TRACE("batch " + std::to_string(batch));
    {
      ScreenshotStore store(folder.path);
      for (int i = 0; i < 5; ++i) store.insert(newestFirstShot(++n, 3000 + batch * 10 + i));
      expectAnswersAsTheSort(store, reader, *plain, {1, 40});
      // The other program, while the desktop program has the file open.
      for (int i = 0; i < 3; ++i) {
        const auto shot = newestFirstShot(++n, batch % 2 == 0 ? 4000.0 + batch : 700.0 - batch);
        sqlite::Statement row(*plain,
                              "INSERT INTO screenshots(path, original_name, created_at, "
                              "indexed_at, ocr_text) VALUES(?, ?, ?, ?, ?)");
        row.bindText(1, shot.path).bindText(2, shot.originalName).bindDouble(3, shot.createdAt);
        row.bindDouble(4, shot.indexedAt).bindText(5, shot.ocrText);
        row.step();
        sqlite::Statement words(
            *plain, "INSERT INTO screenshots_fts(rowid, name, ocr_text) VALUES(?, ?, ?)");
        words.bindInt64(1, plain->lastInsertRowid()).bindText(2, shot.originalName);
        words.bindText(3, shot.ocrText);
        words.step();
      }
      // The newest row of a few becomes old, an old one the newest.
      plain->exec("UPDATE screenshots SET created_at = 10 + id WHERE id % 17 = " +
                  std::to_string(batch) + ";UPDATE screenshots SET created_at = 5000 + " +
                  std::to_string(batch) + " WHERE id = " + std::to_string(7 + batch * 31) + ";");
      expectAnswersAsTheSort(store, reader, *plain, {1, 40}, false, true);
    }
    ScreenshotStore reopened(folder.path);
    EXPECT_EQ(reopened.upkeepAll().state, shownindex::UpkeepStep::State::idle);
    EXPECT_TRUE(screenshots::captureOrderFrom(*plain).has_value());
    expectAnswersAsTheSort(reopened, reader, *plain, {1, 40});
  }
}

// A capture time moved by the sqlite3 shell, while the desktop program has the file open: the
// moved row is the newest at once, in the store and in kelvo-mcp, and after the store opens the
// file again.
TEST(ScreenshotSearchNewestFirstTest, ACaptureTimeMovedByTheShellIsSeenAtOnce) {
  test::TempDir dir;
  const std::string path = files::join(dir.path(), "kelvo.sqlite");
  auto store = std::make_unique<ScreenshotStore>(path);
  const std::int64_t first = store->insert(newestFirstShot(1, 100));
  store->insert(newestFirstShot(2, 200));
  KelvoDataReader reader(dir.path());
  const auto moved = test::run(
      {"sqlite3", path,
       "UPDATE screenshots SET created_at = 300 WHERE id = " + std::to_string(first) + ";"});
  ASSERT_EQ(moved.status, 0) << moved.err;
  for (int open = 0; open < 2; ++open) {
    SCOPED_TRACE(open == 0 ? "before a reopen" : "after a reopen");
    for (Index index : {Index::stored, Index::shown}) {
      const auto found =
          reader.searchScreenshots("ref", {}, {}, {}, {}, 1, std::nullopt, {}, index);
      ASSERT_EQ(found.size(), 1u);
      EXPECT_EQ(found[0].id, first);
    }
    SearchFilter filter;
    filter.text = "ref";
    filter.limit = 1;
    const auto searched = store->search(filter);
    ASSERT_EQ(searched.size(), 1u);
    EXPECT_EQ(searched[0].id, first);
    store.reset();
    store = std::make_unique<ScreenshotStore>(path);
  }
}

// The desktop program imports older screenshots through its own connection while the reader and
// another store search: each answer reads one snapshot, and the imports, older than every row,
// can only add rows after those the sort gave before they began.
TEST(ScreenshotSearchNewestFirstTest, AnswersAsTheSortWhileOlderScreenshotsAreImported) {
  NewestFirstFolder folder;
  auto plain = sqlite::Connection::openStore(folder.path);
  ScreenshotStore store(folder.path);
  KelvoDataReader reader(folder.dir.path());
  std::atomic<bool> importing{true};
  std::thread importer([&] {
    ScreenshotStore desktop(folder.path);
    for (int n = 5000; importing; ++n) desktop.insert(newestFirstShot(n, 400.0 - n / 1000.0));
  });
  {
    // The references read the file as it was before the answers: it only gains older rows.
    sqlite::ReadTransaction before(*plain);
    expectAnswersAsTheSort(store, reader, *plain, {1, 40}, true);
  }
  importing = false;
  importer.join();
}

// Which plan answers: the newest matches while the rows taken since the import hold enough;
// the listed plans for matches that reach below it; the newest matches again once the store
// sees its rows in order, and never after a capture time changed in place until newer rows come.
TEST(ScreenshotSearchNewestFirstTest, NewestMatchesAnswerWhereIdsFollowCaptureTime) {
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
        screenshotsearch::searchQuery(filter, Plan::sortMatches, {}, screenshots::storedText);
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
  EXPECT_EQ(screenshots::captureOrderFrom(*plain), highest + 1);
  // A row written without the key makes it stale, until the upkeep steps of the store that
  // opens the file next have indexed that row.
  plain->exec(
      "INSERT INTO screenshots(path, original_name, created_at, indexed_at) "
      "VALUES('/shots/raw.png', 'raw.png', 1, 1)");
  EXPECT_EQ(screenshots::captureOrderFrom(*plain), std::nullopt);
  {
    ScreenshotStore reopened(folder.path);
    EXPECT_EQ(screenshots::captureOrderFrom(*plain), std::nullopt);
    EXPECT_EQ(reopened.upkeepAll().state, shownindex::UpkeepStep::State::idle);
  }
  EXPECT_EQ(screenshots::captureOrderFrom(*plain), highest + 2);
}

}  // namespace
}  // namespace kelvo
