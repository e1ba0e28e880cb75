#include "Stores/Upkeep.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "AI/KelvoDataReader.h"
#include "AI/ShownText.h"
#include "Memory/MemoryEngine.h"
#include "Platform/Clock.h"
#include "Platform/Files.h"
#include "Platform/Sqlite/SqliteKeyValue.h"
#include "Redactor.h"
#include "Stores/ClipStore.h"
#include "Stores/ScreenshotStore.h"
#include "Stores/ShownIndex.h"
#include "support/FailingWrites.h"
#include "support/ShownIndexTables.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using test::TempDir;
using namespace std::chrono_literals;

// The rows a step makes as its pace allows (rows taking no time), up to `most`.
int rowsPaced(const shownindex::StepPace& pace, int most) {
  auto rows = pace.begin(std::chrono::steady_clock::now());
  while (rows.count < most && (rows.count == 0 || rows.anotherFits())) rows.made(0ns);
  return rows.count;
}

// Each branch of the rule a row: a commit that crossed the step's time has the next step make
// fewer rows; one that kept within it does not.
TEST(ShownIndexStepPaceTest, ACommitPastItsTimeHasTheNextStepMakeFewerRows) {
  struct Row {
    std::chrono::steady_clock::duration commit;
    bool fewer;
  };
  for (const Row& row : {Row{1ms, false}, Row{2min, true}}) {
    shownindex::StepPace pace(1min);
    const int before = rowsPaced(pace, 500);
    auto rows = pace.begin(std::chrono::steady_clock::now());
    while (rows.count < before) rows.made(0ns);
    pace.committed(rows, row.commit);
    const int after = rowsPaced(pace, 500);
    EXPECT_EQ(after < before, row.fewer) << "commit " << row.commit.count();
    EXPECT_GE(after, 1);  // a step makes a row at least
  }
}

// After a step that found no room, the next makes a quarter of the rows it tried (one at least),
// and each committed step after it a quarter more.
TEST(ShownIndexStepPaceTest, AStepAfterOneThatFoundNoRoomMakesAQuarterOfItsRows) {
  struct Row {
    int tried;
    int next;       // the rows of the next step
    int afterThat;  // the rows of the step after it
  };
  for (const Row& row : {Row{100, 25, 31}, Row{7, 1, 2}, Row{1, 1, 2}}) {
    shownindex::StepPace pace(1min);
    pace.metFull(row.tried);
    const int next = rowsPaced(pace, 500);
    EXPECT_EQ(next, row.next) << "tried " << row.tried;
    auto rows = pace.begin(std::chrono::steady_clock::now());
    while (rows.count < next) rows.made(0ns);
    pace.committed(rows, 1ms);
    EXPECT_EQ(rowsPaced(pace, 500), row.afterThat) << "tried " << row.tried;
    // A statement writing several rows at once fits only where all of them do.
    auto batch = pace.begin(std::chrono::steady_clock::now());
    EXPECT_FALSE(batch.anotherFits(row.afterThat + 1));
    EXPECT_TRUE(batch.anotherFits(row.afterThat));
  }
}

// Room is kept for the slowest row of the step and of the step before it (a row that brings a
// share of the index's merge work takes many times the others): a step with a row slower than its
// time left makes no further row, nor does the step after it; the step after that one forgets it.
TEST(ShownIndexStepPaceTest, ASlowRowKeepsRoomForItsLikeInItsStepAndTheNext) {
  using std::chrono::steady_clock;
  struct Row {
    const char* name;
    steady_clock::duration twoStepsBefore;
    steady_clock::duration stepBefore;
    steady_clock::duration first;  // the step's first row
    int rows;                      // the step's rows, up to 500
  };
  const Row cases[] = {
      {"no slow row", 0ns, 0ns, 0ns, 500},
      {"a slow row in the step", 0ns, 0ns, 40s, 1},
      {"a slow row in the step before", 0ns, 40s, 0ns, 1},
      {"a slow row two steps before", 40s, 0ns, 0ns, 500},
      {"a slow row within the time left", 0ns, 0ns, 10s, 500},
  };
  for (const Row& row : cases) {
    SCOPED_TRACE(row.name);
    // The first steps' rows take half of the minute: 30 s.
    shownindex::StepPace pace(1min);
    for (auto took : {row.twoStepsBefore, row.stepBefore}) {
      auto rows = pace.begin(steady_clock::now());
      rows.made(took);
      pace.committed(rows, 1ms);
    }
    auto rows = pace.begin(steady_clock::now());
    rows.made(row.first);
    while (rows.count < 500 && rows.anotherFits()) rows.made(0ns);
    EXPECT_EQ(rows.count, row.rows);
  }
}

// Sixty words of a document of its own, so that every insert adds a segment's worth of terms.
std::string mergeWords(int i) {
  std::string out;
  for (int k = 0; k < 60; ++k) out += " w" + std::to_string(i) + "y" + std::to_string(k);
  return out;
}

// A store at `path` whose full-text table "docs" holds `rows` documents on small pages, less
// those `deleting` removes, with a merge owed for them in "kv".
std::unique_ptr<sqlite::Connection> owedMergeStore(const std::string& path, int rows,
                                                   const std::string& deleting) {
  auto db = sqlite::Connection::openStore(path);
  db->exec(
      "CREATE TABLE kv(key TEXT PRIMARY KEY, value TEXT);"
      "CREATE VIRTUAL TABLE docs USING fts5(body);"
      "INSERT INTO docs(docs, rank) VALUES('pgsz', 512);");
  for (int i = 0; i < rows; ++i) {
    sqlite::Statement st(*db, "INSERT INTO docs(rowid, body) VALUES(?, ?)");
    st.bindInt64(1, i + 1).bindText(2, mergeWords(i));
    st.step();
  }
  db->exec(deleting);
  sqlite::markMergeOwed(*db, {"kv"});
  return db;
}

// A merge that ends while another connection reads in the log cannot empty the log: the step
// leaves the mark, and the steps after the reader has let go empty the log and take it away.
TEST(ShownIndexOwedMergeTest, TheMarkStaysWhileAReaderHoldsTheLog) {
  TempDir dir;
  const std::string path = dir.file("t.sqlite");
  auto db = owedMergeStore(path, 60, "DELETE FROM docs WHERE rowid <= 30");
  shownindex::Upkeep upkeep(*db, "kv", {shownindex::mergeStage(*db, {{"kv"}, {"docs"}})},
                            {{}, 0ms});
  auto reader = sqlite::Connection::openReadOnly(path, sqlite::Origin::own);
  ASSERT_NE(reader, nullptr);
  reader->exec("BEGIN");
  {
    sqlite::Statement read(*reader, "SELECT count(*) FROM docs");
    ASSERT_TRUE(read.step());
  }
  // Well past the merge's own steps: its end, the pages given back, the log tried.
  for (int i = 0; i < 40; ++i) upkeep.step(systemNow());
  EXPECT_TRUE(sqlite::mergeOwed(*db, {"kv"})) << "the log still holds the deleted words";
  reader->exec("COMMIT");
  auto step = upkeep.step(systemNow());
  for (int i = 0; i < 40 && step.state != shownindex::UpkeepStep::State::idle; ++i) {
    step = upkeep.step(systemNow());
  }
  EXPECT_EQ(step.state, shownindex::UpkeepStep::State::idle);
  EXPECT_FALSE(sqlite::mergeOwed(*db, {"kv"}));
}

// A merge owed for deletes is carried on from step to step, not begun again: begun again at
// each step, FTS5 would merge every segment a write between steps adds, and never end. Stepped
// while another connection inserts and deletes rows between its steps, it ends, each step telling
// the time it held the lock, and the index stays whole.
TEST(ShownIndexOwedMergeTest, AMergeSteppedBetweenAnotherConnectionsWritesEnds) {
  TempDir dir;
  const std::string path = dir.file("t.sqlite");
  auto db = owedMergeStore(path, 120, "DELETE FROM docs WHERE rowid <= 80");
  auto words = mergeWords;
  shownindex::Upkeep upkeep(*db, "kv", {shownindex::mergeStage(*db, {{"kv"}, {"docs"}})},
                            {{}, 0ms});
  auto other = sqlite::Connection::openStore(path);
  shownindex::UpkeepStep step;
  for (int i = 0; i < 300; ++i) {
    step = upkeep.step(systemNow());
    if (step.state != shownindex::UpkeepStep::State::working) break;
    EXPECT_GT(step.progress.longestStep, 0ns);
    sqlite::Statement add(*other, "INSERT INTO docs(rowid, body) VALUES(?, ?)");
    add.bindInt64(1, 1000 + i).bindText(2, words(1000 + i));
    add.step();
    sqlite::Statement drop(*other, "DELETE FROM docs WHERE rowid = ?");
    drop.bindInt64(1, 999 + i);
    drop.step();
  }
  EXPECT_EQ(step.state, shownindex::UpkeepStep::State::idle);
  EXPECT_NO_THROW(db->exec("INSERT INTO docs(docs, rank) VALUES('integrity-check', 1)"));
}

// A merge stage that started its merge again at each step would gather, each time, the segment
// another connection wrote since the last step with the merge's own part-made output: under
// steady writes it never ends (here it runs on past hundreds of steps), where steps carrying
// one merge on end it within a few. So the steps are bounded well below where a restarting
// merge could end, and the other connection writes between every two of them.
TEST(ShownIndexOwedMergeTest, AMergeSteppedBetweenAnotherConnectionsWritesIsCarriedOn) {
  TempDir dir;
  const std::string path = dir.file("t.sqlite");
  auto db = owedMergeStore(path, 600, "DELETE FROM docs WHERE rowid % 4 = 0");
  auto words = mergeWords;
  shownindex::Upkeep upkeep(*db, "kv", {shownindex::mergeStage(*db, {{"kv"}, {"docs"}})},
                            {{}, 0ms});
  auto other = sqlite::Connection::openStore(path);
  shownindex::UpkeepStep step;
  int steps = 0;
  for (; steps < 100; ++steps) {
    step = upkeep.step(systemNow());
    if (step.state != shownindex::UpkeepStep::State::working) break;
    sqlite::Statement add(*other, "INSERT INTO docs(rowid, body) VALUES(?, ?)");
    add.bindInt64(1, 10000 + steps).bindText(2, words(10000 + steps));
    add.step();
  }
  EXPECT_EQ(step.state, shownindex::UpkeepStep::State::idle) << "after " << steps << " steps";
  EXPECT_NO_THROW(db->exec("INSERT INTO docs(docs, rank) VALUES('integrity-check', 1)"));
}

// The claim looks again, inside the step's transaction, whether the stage it is to step is still
// the first one due: a write another connection commits after the step's look (here the mark of
// an owed merge, due before the rebuild) is taken by it, and the step writes nothing of the
// rebuild but leaves the merge to the next step.
TEST(ShownIndexOwedMergeTest, AWriteBetweenAStepsLookAndItsTransactionIsTakenByTheClaim) {
  TempDir dir;
  auto db = shownIndexTestTables(dir.file("t.sqlite"), 4);
  db->exec("CREATE VIRTUAL TABLE docs USING fts5(body); INSERT INTO docs VALUES('a b c');");
  std::vector<std::int64_t> made;
  auto other = sqlite::Connection::openStore(dir.file("t.sqlite"));
  bool marked = false;
  shownindex::UpkeepOptions options{{}, 0ms};
  options.afterLook = [&] {
    if (marked) return;
    marked = true;
    sqlite::markMergeOwed(*other, {"kv"});
  };
  shownindex::Upkeep upkeep(
      *db, "kv",
      {shownindex::mergeStage(*db, {{"kv"}, {"docs"}}),
       shownindex::rebuildStage({[&] { return !shownindex::current(*db, "kv"); },
                                 {shownIndexTestPass(*db, made, 0ms)}})},
      options);
  EXPECT_EQ(upkeep.step(systemNow()).state, shownindex::UpkeepStep::State::working);
  EXPECT_TRUE(made.empty());
  EXPECT_TRUE(sqlite::mergeOwed(*db, {"kv"}));
  EXPECT_EQ(shownindex::upkeepAll([&] { return upkeep.step(systemNow()); }).state,
            shownindex::UpkeepStep::State::idle);
  EXPECT_FALSE(sqlite::mergeOwed(*db, {"kv"}));
  EXPECT_EQ(made.size(), 4u);
}

// Where a rebuild stands is kept under its pass's key as "<rules version> <last id made>" and
// read back through the rebuild's own accessors, whatever rules made it; a value cut short or
// damaged tells nothing rather than half a number.
TEST(ShownIndexRebuildTest, ItsCursorReadsBackThroughTheRebuildsOwnAccessors) {
  TempDir dir;
  auto db = shownIndexTestTables(dir.file("t.sqlite"), 3);
  std::vector<std::int64_t> made;
  shownindex::Pass pass = shownIndexTestPass(*db, made, 0ms);
  pass.name = "named";
  // A step of no time makes one row.
  shownindex::Upkeep upkeep(
      *db, "kv",
      {shownindex::rebuildStage({[&] { return !shownindex::current(*db, "kv"); }, {pass}})},
      {{}, 0ms});
  ASSERT_EQ(upkeep.step(systemNow()).state, shownindex::UpkeepStep::State::working);
  ASSERT_EQ(made, std::vector<std::int64_t>{3});
  const auto cursor = sqlite::keyvalue::get(*db, "kv", shownindex::Rebuild::cursorKey("named"));
  ASSERT_TRUE(cursor);
  EXPECT_EQ(*cursor, std::to_string(Redactor::rulesVersion) + " 3");
  EXPECT_FALSE(sqlite::keyvalue::get(*db, "kv", shownindex::Rebuild::cursorKey("things")));

  const struct {
    const char* cursor;
    std::optional<std::int64_t> made;
  } cases[] = {{"7 41", 41},           {"999 -2", -2},          {"41", std::nullopt},
               {"7 ", std::nullopt},   {"7 41x", std::nullopt}, {"", std::nullopt},
               {"7 4 1", std::nullopt}};
  for (const auto& c : cases) {
    EXPECT_EQ(shownindex::Rebuild::madeUpTo(c.cursor), c.made) << '"' << c.cursor << '"';
  }
}

// What a store's look reads is its stages' view: a stage is picked by one, and a transaction
// stage's `before` is given that one; its body, and a rebuild's rows, go by the one the claim read
// inside the step's transaction, which holds a write another connection committed after the pick.
std::string shownIndexTestView(const shownindex::View& view) {
  return view.as<std::string>();
}

std::unique_ptr<shownindex::Upkeep> shownIndexTestViewUpkeep(
    sqlite::Connection& db, sqlite::Connection& other, std::vector<shownindex::Stage> stages) {
  sqlite::keyvalue::set(db, "kv", "view", "picked");
  shownindex::UpkeepOptions options{{}, 0ms};
  options.afterLook = [&other] {
    if (sqlite::keyvalue::get(other, "kv", "view") == "picked") {
      sqlite::keyvalue::set(other, "kv", "view", "claimed");
    }
  };
  return std::make_unique<shownindex::Upkeep>(db, "kv", std::move(stages), options, [&db] {
    return shownindex::View::of(sqlite::keyvalue::get(db, "kv", "view").value_or(""));
  });
}

TEST(ShownIndexUpkeepViewTest, ATransactionStagesBodyGoesByTheViewItsClaimRead) {
  TempDir dir;
  auto db = shownIndexTestTables(dir.file("t.sqlite"), 0);
  auto other = sqlite::Connection::openStore(dir.file("t.sqlite"));
  std::vector<std::string> due;
  std::vector<std::string> before;
  std::vector<std::string> body;
  auto upkeep = shownIndexTestViewUpkeep(
      *db, *other,
      {shownindex::transactionStage(
          {.due =
               [&](const shownindex::View& view) {
                 due.push_back(shownIndexTestView(view));
                 return shownIndexTestView(view) != "done";
               },
           .before =
               [&](const shownindex::View& view) { before.push_back(shownIndexTestView(view)); },
           .body =
               [&](const shownindex::StepContext& context, const shownindex::View& view) {
                 body.push_back(shownIndexTestView(view));
                 sqlite::keyvalue::set(context.db, "kv", "view", "done");
                 context.end();
                 return shownindex::Progress{};
               }})});
  EXPECT_EQ(upkeep->step(systemNow()).state, shownindex::UpkeepStep::State::working);
  EXPECT_EQ(due, (std::vector<std::string>{"picked", "claimed"}));
  EXPECT_EQ(before, std::vector<std::string>{"picked"});
  EXPECT_EQ(body, std::vector<std::string>{"claimed"});
  EXPECT_EQ(upkeep->step(systemNow()).state, shownindex::UpkeepStep::State::idle);
}

TEST(ShownIndexUpkeepViewTest, ARebuildsRowsGoByTheViewItsClaimRead) {
  TempDir dir;
  auto db = shownIndexTestTables(dir.file("t.sqlite"), 3);
  auto other = sqlite::Connection::openStore(dir.file("t.sqlite"));
  std::vector<std::string> rows;
  auto upkeep = shownIndexTestViewUpkeep(
      *db, *other,
      {shownindex::rebuildStage(
          {.due = [&] { return !shownindex::current(*db, "kv"); },
           .passes = {{.table = "things", .write = [&](std::int64_t, const shownindex::View& view) {
                         rows.push_back(shownIndexTestView(view));
                       }}}})});
  EXPECT_EQ(shownindex::upkeepAll([&] { return upkeep->step(systemNow()); }).state,
            shownindex::UpkeepStep::State::idle);
  EXPECT_EQ(rows, (std::vector<std::string>{"claimed", "claimed", "claimed"}));
}

// A process killed after a delete and before its merge (the merge waits for deletes to settle)
// leaves the deleted words in the index's segments and in the frames of the log. The mark it left
// in the file has the next upkeep steps run that merge, in any store, and empty the log: the
// words are gone from both files by the time the steps say `idle`, while the store stays open;
// and a new file, made to give free pages back in steps, gives back those the deletes and the
// merge freed.
TEST(ShownIndexOwedMergeTest, WordsAKilledProcessDeletedLeaveTheFileAtTheNextSteps) {
  const sqlite::FtsMergeOptions unsettled{.settle = 1h, .retry = 1h, .report = {}};
  const shownindex::UpkeepOptions steps{{}, 0ms};
  // Enough deletes, each its own commit, that the frames of the last ones (the word's row goes
  // last) lie past all that the next process's steps write into the log once it begins it again.
  constexpr int kItems = 130;
  constexpr int kDeleted = 120;
  auto text = [](int i) {
    std::string out = i == 0 ? "zqxkilledword" : "kept";
    for (int k = 0; k < 20; ++k) out += " w" + std::to_string(i) + "y" + std::to_string(k);
    return out;
  };
  struct Case {
    const char* file;
    std::function<void(const std::string& path)> write;  // `kItems` items, item 0 the word's
    // The first `kDeleted` items, the word's last, one at a time, in a child that then leaves at
    // once, its store open, as if killed.
    std::function<void(const std::string& path)> remove;
    // Every step, then `whileOpen`, then closed.
    std::function<void(const std::string& path, const std::function<void()>& whileOpen)> upkeep;
  };
  const Case cases[] = {
      {"kelvo.sqlite",
       [&](const std::string& path) {
         ScreenshotStore store(path);
         for (int i = 0; i < kItems; ++i) {
           ScreenshotRecord r("/shots/s" + std::to_string(i) + ".png", "s.png", 1000 + i, 1000);
           r.ocrText = text(i);
           store.insert(r);
         }
       },
       [&](const std::string& path) {
         ScreenshotStore store(path, unsettled);
         for (int id = kDeleted; id >= 1; --id) store.remove(id);
         ::_exit(0);
       },
       [&](const std::string& path, const std::function<void()>& whileOpen) {
         ScreenshotStore store(path, unsettled, steps);
         EXPECT_EQ(store.upkeepAll().state, shownindex::UpkeepStep::State::idle);
         whileOpen();
       }},
      {"clipboard.sqlite",
       [&](const std::string& path) {
         ClipStore store(path);
         for (int i = 0; i < kItems; ++i) {
           store.add({ClipContent{"public.utf8-plain-text", std::to_string(i)}}, ClipKind::text,
                     "clip", text(i), std::nullopt, std::nullopt, 0, 0, std::nullopt, 1000 + i);
         }
       },
       [&](const std::string& path) {
         ClipStore store(path, unsettled);
         for (std::int64_t id = kDeleted; id >= 1; --id) store.deleteClips({id});
         ::_exit(0);
       },
       [&](const std::string& path, const std::function<void()>& whileOpen) {
         ClipStore store(path, unsettled, steps);
         EXPECT_EQ(store.upkeepAll().state, shownindex::UpkeepStep::State::idle);
         whileOpen();
       }},
      {"memory.sqlite",
       [&](const std::string& path) {
         MemoryStore store(path);
         for (int i = 0; i < kItems; ++i) {
           MemoryItem item;
           item.key = "clip:" + std::to_string(i);
           item.kind = MemoryKind::clip;
           item.sourceID = i;
           item.title = "item";
           item.body = text(i);
           item.createdAt = 1000 + i;
           store.upsert(item);
         }
       },
       [&](const std::string& path) {
         MemoryStore store(path, unsettled);
         for (int i = kDeleted - 1; i >= 0; --i) store.remove("clip:" + std::to_string(i));
         ::_exit(0);
       },
       [&](const std::string& path, const std::function<void()>& whileOpen) {
         MemoryStore store(path, unsettled, steps);
         EXPECT_EQ(store.upkeepAll().state, shownindex::UpkeepStep::State::idle);
         whileOpen();
       }},
  };
  auto bytesOf = [](const std::string& path) {
    return files::readFile(path, 1 << 26).value_or("") +
           files::readFile(path + "-wal", 1 << 26).value_or("");
  };
  auto pragma = [](const std::string& path, const char* name) {
    auto db = sqlite::Connection::openStore(path);
    db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    sqlite::Statement st(*db, std::string("PRAGMA ") + name);
    return st.step() ? st.columnInt64(0) : -1;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    const std::string path = dir.file(c.file);
    c.write(path);
    ASSERT_EQ(test::inForkedChild([&] {
                c.remove(path);
                return 0;
              }),
              0);
    ASSERT_NE(bytesOf(path).find("zqxkilledword"), std::string::npos);
    const std::int64_t pages = pragma(path, "page_count");
    c.upkeep(path, [&] {
      // The merge's own steps wrote the word into the log too (the segments they made on the way
      // carry the deletes' markers): the log was emptied once the merge ended, and holds only
      // the few pages written since.
      const auto log = files::readFile(path + "-wal", 1 << 26).value_or("");
      EXPECT_LE(log.size(), 32u + 4u * (8192u + 24u));
      EXPECT_EQ(bytesOf(path).find("zqxkilledword"), std::string::npos) << "while open";
    });
    EXPECT_EQ(bytesOf(path).find("zqxkilledword"), std::string::npos);
    EXPECT_EQ(pragma(path, "freelist_count"), 0);
    EXPECT_LT(pragma(path, "page_count"), pages);
  }
}

// The record as an owner writes it and as readers read it: a rest for room follows the owner's
// token; what else may follow it tells nothing.
TEST(ShownIndexUpkeepRecordTest, ARestForRoomFollowsTheOwnersToken) {
  using shownindex::UpkeepRecord;
  const double at = 2000000000.5;
  const struct {
    const char* text;
    std::optional<UpkeepRecord> read;
  } cases[] = {
      {"3 10 2000000000.5 123-456", UpkeepRecord{3, 10, at, "123-456", std::nullopt}},
      {"3 10 2000000000.5 123-456 room 5000000", UpkeepRecord{3, 10, at, "123-456", 5000000}},
      {"3 10 2000000000.5 123-456 room 0", UpkeepRecord{3, 10, at, "123-456", 0}},
      {"3 10 2000000000.5 123-456 room", UpkeepRecord{3, 10, at, "123-456", std::nullopt}},
      {"3 10 2000000000.5 123-456 room 5x", UpkeepRecord{3, 10, at, "123-456", std::nullopt}},
      {"3 10 2000000000.5 123-456 later 5", UpkeepRecord{3, 10, at, "123-456", std::nullopt}},
      {"3 10 x 123-456 room 5", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(shownindex::parseUpkeepRecord(c.text), c.read);
  }
  // Written by the owner that rests, and gone again with its next step's claim.
  TempDir dir;
  auto db = shownIndexTestTables(dir.file("t.sqlite"), 0);
  db->writeSavepoint([&] {
    ASSERT_TRUE(shownindex::claimUpkeep(*db, "kv", "1-2", at));
    shownindex::noteUpkeep(*db, "kv", "1-2", at, 3, 10);
    shownindex::noteRestForRoom(*db, "kv", "1-2", at + 1, 7000000);
  });
  EXPECT_EQ(shownindex::upkeepRecord(*db, "kv"), (UpkeepRecord{3, 10, at + 1, "1-2", 7000000}));
  db->writeSavepoint([&] { ASSERT_TRUE(shownindex::claimUpkeep(*db, "kv", "1-2", at + 2)); });
  EXPECT_EQ(shownindex::upkeepRecord(*db, "kv"),
            (UpkeepRecord{3, 10, at + 2, "1-2", std::nullopt}));
}

using test::goneProcess;

// An owner that rests for room is told as updating however old its last step, for as long as its
// process runs; one that does not rest is told only within `ownerGoneAfter`.
TEST(ShownIndexUpkeepRecordTest, AnOwnerRestingForRoomIsUpdatingWhileItsProcessRuns) {
  using shownindex::UpdateUnderWay;
  using shownindex::UpkeepRecord;
  const double now = 2e9;
  const double late = now - shownindex::ownerGoneAfter - 60;
  const struct {
    const char* name;
    std::optional<UpkeepRecord> record;
    bool runs;
    std::optional<UpdateUnderWay> told;
  } cases[] = {
      {"no record", std::nullopt, true, std::nullopt},
      {"a recent step", UpkeepRecord{3, 10, now - 1, "o", std::nullopt}, false,
       UpdateUnderWay{30, std::nullopt}},
      {"an old step", UpkeepRecord{3, 10, late, "o", std::nullopt}, true, std::nullopt},
      {"an old step resting for room, the owner running", UpkeepRecord{3, 10, late, "o", 7000000},
       true, UpdateUnderWay{30, 7000000}},
      {"an old step resting for room, the owner gone", UpkeepRecord{3, 10, late, "o", 7000000},
       false, std::nullopt},
      {"a recent step resting for room, the need unknown", UpkeepRecord{3, 10, now - 1, "o", 0},
       false, UpdateUnderWay{30, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shownindex::updateUnderWay(c.record, now, [&](std::string_view) { return c.runs; }),
              c.told);
  }
  EXPECT_TRUE(shownindex::ownerRuns(shownindex::newOwnerToken()));
  EXPECT_FALSE(shownindex::ownerRuns(std::to_string(goneProcess()) + "-1"));
  EXPECT_FALSE(shownindex::ownerRuns("0-1"));
  EXPECT_FALSE(shownindex::ownerRuns("owner"));
  EXPECT_FALSE(shownindex::ownerRuns(""));
}

// An owner on a disk or quota with no room at all cannot write that it rests, nor anything: its
// record stays as its last step left it, or there is none when its first step could not write
// one. A record older than the mark whose owner runs, or any record or none while a live process
// of the user holds the store's file open, is read as resting for room (the figure not known)
// when no step has room; never when no one is there, and a note or a recent step tells what it
// tells.
TEST(ShownIndexUpkeepRecordTest, AnOwnerThatCannotNoteItsRestIsRestingWhenNoStepHasRoom) {
  using shownindex::UpdateUnderWay;
  using shownindex::UpkeepRecord;
  const double now = 2e9;
  const double late = now - shownindex::ownerGoneAfter - 60;
  const struct {
    const char* name;
    std::optional<UpkeepRecord> record;
    bool runs;
    bool roomShort;
    bool held;  // a live process of the user holds the store's file open
    std::optional<UpdateUnderWay> told;
  } cases[] = {
      {"an old step, the owner running, no room", UpkeepRecord{3, 10, late, "o", std::nullopt},
       true, true, false, UpdateUnderWay{30, 0}},
      {"an old step, the owner running, room", UpkeepRecord{3, 10, late, "o", std::nullopt}, true,
       false, true, std::nullopt},
      {"an old step, the owner gone, no room", UpkeepRecord{3, 10, late, "o", std::nullopt}, false,
       true, false, std::nullopt},
      {"an old step, the owner gone, the file held, no room",
       UpkeepRecord{3, 10, late, "o", std::nullopt}, false, true, true, UpdateUnderWay{30, 0}},
      {"a recent step, no room", UpkeepRecord{3, 10, now - 1, "o", std::nullopt}, true, true, true,
       UpdateUnderWay{30, std::nullopt}},
      {"an old step that noted its need, no room", UpkeepRecord{3, 10, late, "o", 7000000}, true,
       true, false, UpdateUnderWay{30, 7000000}},
      {"no record, no room", std::nullopt, true, true, false, std::nullopt},
      {"no record, the file held, no room", std::nullopt, true, true, true, UpdateUnderWay{0, 0}},
      {"no record, the file held, room", std::nullopt, true, false, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shownindex::updateUnderWay(
                  c.record, now, [&](std::string_view) { return c.runs; },
                  [&] { return c.roomShort; }, [&] { return c.held; }),
              c.told);
  }
  const std::uint64_t least = 64 * 4096 + shownindex::UpkeepOptions{}.reserve;
  EXPECT_TRUE(shownindex::belowAnyStep(0));
  EXPECT_TRUE(shownindex::belowAnyStep(least - 1));
  EXPECT_FALSE(shownindex::belowAnyStep(least));
  EXPECT_FALSE(shownindex::belowAnyStep(std::nullopt)) << "room not known is not short";
  TempDir dir;
  EXPECT_TRUE(shownindex::userRoom(dir.path()).has_value());
}

// Before a step of work that grows the file, the step claims its room and a reserve in the file
// and its log, where the file system hands it over as it would for the step's own pages. A claim
// the file system refuses (a disk so full that no file may grow, then a quota) ends the step
// before it writes a row: it rests with what the work asks for, its record saying so (written
// into room earlier claims kept), and the log copied back. Once there is room the work goes on,
// and the record no longer says it rests.
TEST(ShownIndexUpkeepRoomTest, AStepClaimsItsRoomFirstAndRestsWhenRefused) {
  for (const int error : {ENOSPC, EDQUOT}) {
    SCOPED_TRACE(error);
    TempDir dir;
    const std::string path = dir.file("t.sqlite");
    auto db = shownIndexTestTables(path, 40);
    std::vector<std::int64_t> made;
    std::uint64_t free = 1ULL << 40;  // a quota no free-space figure shows
    shownindex::UpkeepOptions options{[&](const std::string&) { return std::optional(free); }, 0ms};
    options.reserve = 64 << 10;
    shownindex::Upkeep upkeep(*db, {"kv", {shownIndexTestPass(*db, made, 0ms)}, {"things"}},
                              std::move(options));
    const double now = 2e9;
    ASSERT_EQ(upkeep.step(now).state, shownindex::UpkeepStep::State::working);
    const std::size_t madeBefore = made.size();
    // The claim took the room: the log holds a reserve beyond what the step wrote.
    EXPECT_GE(std::filesystem::file_size(path + "-wal"), 64u << 10);
    // The log copied back, as the next step's look finds it.
    sqlite3_wal_checkpoint_v2(db->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    std::uintmax_t budget = test::FailingWrites::used(dir.path());
    if (error == EDQUOT) budget += 16 << 10;  // less than a step's claim
    std::optional<test::FailingWrites> full;
    full.emplace(error, test::FailingWrites::quota(dir.path(), budget));
    const auto step = upkeep.step(now + 1);
    EXPECT_EQ(step.state, shownindex::UpkeepStep::State::noSpace);
    EXPECT_GT(step.spaceNeeded.value_or(0), 0u);
    EXPECT_EQ(step.rest, shownindex::noSpaceRest);
    EXPECT_GT(test::FailingWrites::refused(), 0);
    EXPECT_EQ(made.size(), madeBefore);
    const auto record = shownindex::upkeepRecord(*sqlite::Connection::openStore(path), "kv");
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->restsForRoom, step.spaceNeeded);
    EXPECT_EQ(record->lastStep, now + 1);
    full.reset();
    EXPECT_EQ(upkeep.step(now + 2).state, shownindex::UpkeepStep::State::noSpace)
        << "the free space shown has not grown";
    free += 1ULL << 30;
    EXPECT_EQ(upkeep.step(now + 3).state, shownindex::UpkeepStep::State::working);
    EXPECT_GT(made.size(), madeBefore);
    EXPECT_EQ(shownindex::upkeepRecord(*db, "kv").value().restsForRoom, std::nullopt);
  }
}

// The reserve a step claims stays the file's between steps: the step's work copied back (which
// cuts the file to its pages), and then the disk filled by another program, a capture from the
// store's other connection still lands, its pages copied back into the room the file kept, as
// long as the captures take less than the reserve.
TEST(ShownIndexUpkeepRoomTest, ACaptureBetweenStepsIsCopiedBackIntoTheKeptReserve) {
  TempDir dir;
  const std::string path = dir.file("t.sqlite");
  auto db = shownIndexTestTables(path, 40);
  auto capturing = sqlite::Connection::openStore(path);
  std::vector<std::int64_t> made;
  std::vector<std::int64_t> capturedMade;
  const auto options = [] {
    shownindex::UpkeepOptions options{
        [](const std::string&) { return std::optional<std::uint64_t>(1ULL << 40); }, 0ms};
    options.reserve = 128 << 10;
    return options;
  };
  shownindex::Upkeep upkeep(*db, {"kv", {shownIndexTestPass(*db, made, 0ms)}, {"things"}},
                            options());
  // The capture's own store keeps the reserve as the store that steps does.
  shownindex::Upkeep captures(
      *capturing, {"kv", {shownIndexTestPass(*capturing, capturedMade, 0ms)}, {"things"}},
      options());
  ASSERT_EQ(upkeep.step(2e9).state, shownindex::UpkeepStep::State::working);
  for (sqlite::Connection* copier : {db.get(), capturing.get()}) {
    int log = -1;
    int copied = -1;
    ASSERT_EQ(
        sqlite3_wal_checkpoint_v2(copier->handle(), nullptr, SQLITE_CHECKPOINT_FULL, &log, &copied),
        SQLITE_OK);
    EXPECT_EQ(copied, log);
  }
  const std::uintmax_t none = 0;  // no file may grow
  test::FailingWrites full(ENOSPC, test::FailingWrites::quota(dir.path(), none));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    sqlite::Statement capture(*capturing, "INSERT INTO things(text) VALUES(?)");
    capture.bindText(1, std::string(24 << 10, static_cast<char>('a' + i)));
    EXPECT_NO_THROW(capture.step());
    int log = -1;
    int copied = -1;
    EXPECT_EQ(sqlite3_wal_checkpoint_v2(capturing->handle(), nullptr, SQLITE_CHECKPOINT_FULL, &log,
                                        &copied),
              SQLITE_OK)
        << "the capture's pages copied back";
    EXPECT_EQ(copied, log);
  }
  EXPECT_EQ(test::FailingWrites::refused(), 0);
  sqlite::Statement landed(*db, "SELECT count(*) FROM things WHERE length(text) > 20000");
  ASSERT_TRUE(landed.step());
  EXPECT_EQ(landed.columnInt64(0), 3);
}

}  // namespace
}  // namespace kelvo
