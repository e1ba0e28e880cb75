#include "Stores/ShownIndex.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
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
#include "support/FailingWrites.h"
#include "support/GivenClock.h"
#include "support/ShownIndexTables.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"
#include "support/ThreadPauses.h"

namespace kelvo {
namespace {

using test::TempDir;
using namespace std::chrono_literals;

// Makes the shown form of `passes` in `kv` again through the upkeep a store runs, in steps of at
// most `step`, each working step's progress told to `told`; `now` stamps the claim. Throws what
// a failed step throws.
void shownIndexTestUpkeep(sqlite::Connection& db, std::vector<shownindex::Pass> passes,
                          std::chrono::milliseconds step = shownindex::stepTime,
                          std::vector<shownindex::Progress>* told = nullptr,
                          double now = systemNow()) {
  shownindex::Upkeep upkeep(
      db, {"kv", std::move(passes), {}},
      {[](const std::string&) { return std::optional<std::uint64_t>(); }, step});
  shownindex::upkeepAll([&] {
    const auto made = upkeep.step(now);
    if (told != nullptr && made.state == shownindex::UpkeepStep::State::working) {
      told->push_back(made.progress);
    }
    return made;
  });
}

// A later store, whose claim the one before (gone now) may still hold.
double shownIndexTestLater() {
  return systemNow() + shownindex::ownerGoneAfter + 1;
}

// The rebuild makes every row once, in order, in several steps each told as it ends, records
// today's version, and is not run again once it is current.
TEST(ShownIndexRebuildTest, MakesEveryRowInStepsAndRecordsTheVersion) {
  TempDir dir;
  auto db = shownIndexTestTables(dir.file("t.sqlite"), 40);
  std::vector<std::int64_t> made;
  std::vector<shownindex::Progress> told;
  EXPECT_FALSE(shownindex::current(*db, "kv"));
  shownIndexTestUpkeep(*db, {shownIndexTestPass(*db, made, 5ms)}, 20ms, &told);
  std::vector<std::int64_t> expected;
  for (int i = 1; i <= 40; ++i) expected.push_back(i * 3);
  EXPECT_EQ(made, expected);
  // Each row takes 5 ms and a step at most 20 ms (with room for one more row): four at most.
  EXPECT_GE(told.size(), 10u);
  for (std::size_t i = 1; i < told.size(); ++i) EXPECT_GE(told[i].done, told[i - 1].done);
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back().done, 40);
  EXPECT_EQ(told.back().total, 40);
  EXPECT_TRUE(shownindex::current(*db, "kv"));
  EXPECT_EQ(sqlite::keyvalue::get(*db, "kv", shownindex::versionKey),
            std::to_string(Redactor::rulesVersion));

  EXPECT_FALSE(shownindex::upkeepRecord(*db, "kv").has_value());
  made.clear();
  shownIndexTestUpkeep(*db, {shownIndexTestPass(*db, made, 0ms)});
  EXPECT_TRUE(made.empty());
}

// A step's time runs from when it has the write lock: a step that waited longer than a step's
// time for another connection's commit still makes the rows its time allows, not the one row a
// step makes at least, and tells (as its rest) a hold without the wait, for a rebuild's step as
// for a transaction's. The steps go by a given clock, which the wait moves on by its length, and
// each reading by a millisecond: what the step holds does not hang on the machine's speed. The
// other connection commits once the step is seen pausing for the lock, so the step met the wait
// whatever the machine's speed.
TEST(ShownIndexRebuildTest, AStepsTimeRunsFromWhenItHasTheWriteLock) {
  constexpr auto kWait = 600ms;
  for (const bool rebuild : {true, false}) {
    TempDir dir;
    auto db = shownIndexTestTables(dir.file("t.sqlite"), 20);
    auto other = sqlite::Connection::openStore(dir.file("t.sqlite"));
    std::vector<std::int64_t> made;
    std::thread committer;
    std::atomic<bool> stepped{false};
    const pid_t stepping = test::threadID();
    test::GivenClock time(1ms);
    shownindex::UpkeepOptions options{{}, 200ms};
    options.clock = time.clock();
    options.afterLook = [&] {
      if (committer.joinable()) return;
      other->exec("BEGIN IMMEDIATE");
      committer = std::thread([&] {
        // Nothing before the step's wait for the lock sleeps: seen sleeping, it waits (or it
        // ended without waiting, which the checks below then catch). The wait takes kWait.
        while (!stepped && !test::sleepingNow(stepping)) std::this_thread::yield();
        time.advance(kWait);
        other->exec("COMMIT");
      });
    };
    auto written = [&](const shownindex::StepContext&) {
      sqlite::keyvalue::set(*db, "kv", "written", "1");
      return shownindex::Progress{};
    };
    auto stage = rebuild
                     ? shownindex::rebuildStage({[&] { return !shownindex::current(*db, "kv"); },
                                                 {shownIndexTestPass(*db, made, 0ms)}})
                     : shownindex::transactionStage(
                           {.due = [&] { return !sqlite::keyvalue::get(*db, "kv", "written"); },
                            .body = written});
    shownindex::Upkeep upkeep(*db, "kv", {stage}, options);
    const auto step = upkeep.step(systemNow());
    stepped = true;
    committer.join();
    EXPECT_EQ(step.state, shownindex::UpkeepStep::State::working) << rebuild;
    EXPECT_LT(step.rest, kWait) << rebuild;
    if (rebuild) {
      EXPECT_GT(made.size(), 1u);
    }
  }
}

// A rebuild cut short by a failed step keeps the steps before it, and the next one goes on
// after the last row made rather than from the start.
TEST(ShownIndexRebuildTest, GoesOnWhereAFailedRebuildStopped) {
  TempDir dir;
  auto db = shownIndexTestTables(dir.file("t.sqlite"), 30);
  std::vector<std::int64_t> made;
  shownindex::Pass failing{"things", [&](std::int64_t id) {
                             if (id > 45) throw StoreError("disk full");
                             made.push_back(id);
                           }};
  EXPECT_THROW(shownIndexTestUpkeep(*db, {failing}, 0ms), StoreError);
  EXPECT_FALSE(shownindex::current(*db, "kv"));
  made.clear();
  shownIndexTestUpkeep(*db, {shownIndexTestPass(*db, made, 0ms)}, shownindex::stepTime, nullptr,
                       shownIndexTestLater());
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(made.front(), 48);
  EXPECT_EQ(made.back(), 90);
  EXPECT_TRUE(shownindex::current(*db, "kv"));
}

// A rebuild puts the connection's checkpoint threshold back, whether it ends or fails: left
// without it, the write-ahead log would grow without end for the rest of the store's life.
TEST(ShownIndexRebuildTest, PutsTheCheckpointThresholdBack) {
  TempDir dir;
  auto db = shownIndexTestTables(dir.file("t.sqlite"), 30);
  db->exec("PRAGMA wal_autocheckpoint = 37");
  auto threshold = [&] {
    sqlite::Statement st(*db, "PRAGMA wal_autocheckpoint");
    return st.step() ? st.columnInt64(0) : -1;
  };
  shownindex::Pass failing{"things", [&](std::int64_t id) {
                             if (id > 45) throw StoreError("disk full");
                           }};
  EXPECT_THROW(shownIndexTestUpkeep(*db, {failing}, 0ms), StoreError);
  EXPECT_EQ(threshold(), 37);
  std::vector<std::int64_t> made;
  shownIndexTestUpkeep(*db, {shownIndexTestPass(*db, made, 0ms)}, 0ms, nullptr,
                       shownIndexTestLater());
  EXPECT_EQ(threshold(), 37);
}

// The write-ahead log is still copied back while a rebuild runs, between its steps: a rebuild
// of a large store that left it to the end would grow the log to the size of all it wrote.
TEST(ShownIndexRebuildTest, CopiesTheLogBackBetweenSteps) {
  TempDir dir;
  auto db = shownIndexTestTables(dir.file("t.sqlite"), 60);
  db->exec("PRAGMA wal_checkpoint(TRUNCATE); PRAGMA wal_autocheckpoint = 8");
  std::vector<std::int64_t> made;
  // One row a step, each step a commit of a few pages: some two hundred in all.
  shownIndexTestUpkeep(*db, {shownIndexTestPass(*db, made, 0ms)}, 0ms);
  ASSERT_EQ(made.size(), 60u);
  sqlite::Statement st(*db, "PRAGMA wal_checkpoint(PASSIVE)");
  ASSERT_TRUE(st.step());
  EXPECT_LT(st.columnInt64(1), 40);  // pages in the log since it was last begun again
}

// Runs `sql` on the file at `path`; for a full-text index, the number of rows of its
// vocabulary that hold `term`.
void onShownFile(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  sqlite3_close(db);
}

std::int64_t vocabularyRows(const std::string& path, const std::string& index,
                            const std::string& term) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return -1;
  std::int64_t rows = -1;
  const std::string create =
      "CREATE VIRTUAL TABLE temp.words USING fts5vocab(main, " + index + ", row)";
  sqlite3_stmt* st = nullptr;
  if (sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "SELECT count(*) FROM temp.words WHERE term = ?", -1, &st, nullptr) ==
          SQLITE_OK) {
    sqlite3_bind_text(st, 1, term.c_str(), static_cast<int>(term.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(st) == SQLITE_ROW) rows = sqlite3_column_int64(st, 0);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

// Text shown under older rules (the Wi-Fi rule hid "pass" and left the password) is made again
// when a store opens under today's: no shown index's vocabulary lists the password any more,
// and no search with redaction on finds it, while the words that show still find their rows.
TEST(ShownIndexRebuildTest, TextShownUnderOlderRulesIsMadeAgain) {
  TempDir dir;
  const std::string line = "wifi pass hunter22";
  const std::string shots = dir.file("kelvo.sqlite"), clips = dir.file("clipboard.sqlite"),
                    memory = dir.file("memory.sqlite");
  {
    ScreenshotStore store(shots);
    ScreenshotRecord record("/shots/router.png", "router.png", 1000, 1000);
    record.ocrText = line;
    store.insert(record);
    ClipStore clipStore(clips);
    clipStore.add({ClipContent{"public.utf8-plain-text", "a"}}, ClipKind::text, "router", line,
                  std::nullopt, std::nullopt, 0, 0, std::nullopt, 1000);
    Snippet snippet;
    snippet.name = "router";
    snippet.body = line;
    clipStore.save(snippet);
    MemoryStore memoryStore(memory);
    MemoryItem item;
    item.key = "clip:1";
    item.kind = MemoryKind::clip;
    item.sourceID = 1;
    item.title = "router";
    item.body = line;
    item.createdAt = 1000;
    memoryStore.upsert(item);
  }
  // What the older rules showed, recorded as made with them.
  const std::string older = "'wifi ' || char(57344) || ' hunter22'";
  onShownFile(shots, "UPDATE screenshots_shown_text SET ocr_text = " + older +
                         "; INSERT INTO screenshots_shown_fts(screenshots_shown_fts) "
                         "VALUES('rebuild'); UPDATE meta SET value = '1' WHERE key = "
                         "'shown_version'");
  onShownFile(clips, "UPDATE clips_shown_fts SET text = " + older +
                         "; UPDATE snippets SET shown_body = " + older +
                         "; UPDATE shown_state SET value = '1' WHERE key = 'shown_version'");
  onShownFile(memory, "UPDATE items SET shown_body = " + older +
                          "; UPDATE items_shown_fts SET body = " + older +
                          "; UPDATE state SET value = '1' WHERE key = 'shown_version'");
  const std::pair<std::string, std::string> indexes[] = {
      {shots, "screenshots_shown_fts"}, {clips, "clips_shown_fts"}, {memory, "items_shown_fts"}};
  for (const auto& [path, index] : indexes) {
    ASSERT_EQ(vocabularyRows(path, index, "hunter22"), 1) << index;
  }

  // Opened by the desktop program, each store makes its shown text again in the steps the
  // program drives.
  {
    ScreenshotStore reopened(shots);
    reopened.upkeepAll();
  }
  {
    ClipStore reopened(clips);
    reopened.upkeepAll();
  }
  auto memoryStore = std::make_shared<MemoryStore>(memory);
  memoryStore->upkeepAll();
  for (const auto& [path, index] : indexes) {
    EXPECT_EQ(vocabularyRows(path, index, "hunter22"), 0) << index;
    EXPECT_EQ(vocabularyRows(path, index, "wifi"), 1) << index;
  }

  KelvoDataReader reader(dir.path());
  using Index = KelvoDataReader::Index;
  for (const std::string query : {"hunter22", "wifi"}) {
    SCOPED_TRACE(query);
    const std::size_t expected = query == "wifi" ? 1 : 0;
    EXPECT_EQ(reader.searchScreenshots(query, {}, {}, {}, {}, 10, {}, {}, Index::shown).size(),
              expected);
    EXPECT_EQ(reader.recentClips(10, query, {}, {}, Index::shown).size(), expected);
    EXPECT_EQ(reader.snippets(query, {}, {}, Index::shown).size(), expected);
    MemoryEngine engine(memoryStore, nullptr, 1000);
    const MemoryEngine::Showing redacted{[](std::string_view text) {
      shown::Text out = shown::of(text, true);
      return MemoryEngine::Showing::Shown{std::move(out.text), std::move(out.hidden)};
    }};
    EXPECT_EQ(engine
                  .search(query, 2000, std::nullopt, std::nullopt, 8,
                          calendar::Calendar(calendar::TimeZone::utc(), 1, 1), nullptr, &redacted)
                  .size(),
              expected);
  }
}

// A screenshot index written before the shown index existed gets one through its store's upkeep
// steps: the tools then find what shows, and nothing that is hidden.
TEST(ShownIndexRebuildTest, OlderScreenshotIndexGetsItsShownIndexInSteps) {
  TempDir dir;
  const std::string path = dir.file("kelvo.sqlite");
  {
    ScreenshotStore store(path);
    for (int i = 0; i < 12; ++i) {
      ScreenshotRecord r("/s/" + std::to_string(i) + ".png", "x.png", i, i);
      r.ocrText = "visible words mail ada@example.org";
      r.app = i % 2 == 0 ? "ada@example.org" : "Safari";
      store.insert(r);
    }
  }
  {
    auto db = sqlite::Connection::openStore(path);
    db->exec(
        "DELETE FROM screenshots_shown_fts; UPDATE screenshots SET shown_app = NULL; "
        "DELETE FROM meta WHERE key = 'shown_version'");
  }
  KelvoDataReader reader(dir.path());
  using Index = KelvoDataReader::Index;
  EXPECT_EQ(reader.searchScreenshots("visible", {}, {}, {}, {}, 50, {}, {}, Index::shown).ending,
            KelvoDataReader::Ending::unindexed);
  std::vector<shownindex::Progress> told;
  {
    ScreenshotStore reopened(path);
    // Opening does not make it: the steps do.
    EXPECT_EQ(reader.searchScreenshots("visible", {}, {}, {}, {}, 50, {}, {}, Index::shown).ending,
              KelvoDataReader::Ending::unindexed);
    for (;;) {
      const auto step = reopened.upkeepStep();
      if (step.state == shownindex::UpkeepStep::State::idle) break;
      ASSERT_EQ(step.state, shownindex::UpkeepStep::State::working);
      told.push_back(step.progress);
    }
  }
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back().done, 12);
  EXPECT_EQ(told.back().total, 12);
  EXPECT_EQ(reader.searchScreenshots("visible", {}, {}, {}, {}, 50, {}, {}, Index::shown).size(),
            12u);
  EXPECT_TRUE(
      reader.searchScreenshots("ada example", {}, {}, {}, {}, 50, {}, {}, Index::shown).empty());
  EXPECT_EQ(
      reader.searchScreenshots("", {}, {}, std::string("SAFARI"), {}, 50, {}, {}, Index::shown)
          .size(),
      6u);
}

// Opens a `Store` at `path` whose own connection may not grow the file (SQLite then reports the
// disk full, as a real one does), the file system said to have room to spare: its next step
// must end `noSpace`, asking for room, and the steps go on to the end once the disk has room.
template <typename Store>
void expectAFullDiskEndsTheStep(const std::string& path) {
  sqlite::Connection* own = nullptr;
  std::uint64_t free = 1ULL << 40;
  Store store(
      path, {},
      {[&](const std::string&) { return std::optional<std::uint64_t>(free); }, shownindex::stepTime,
       [&](sqlite::Connection& db) {
         own = &db;
         db.exec("PRAGMA max_page_count = 1");
       }});
  ASSERT_NE(own, nullptr);
  const auto full = store.upkeepStep();
  EXPECT_EQ(full.state, shownindex::UpkeepStep::State::noSpace);
  EXPECT_GT(full.spaceNeeded.value_or(0), 0u);
  // The free space shown overstates the room: the steps rest until more shows.
  EXPECT_EQ(store.upkeepStep().state, shownindex::UpkeepStep::State::noSpace);
  own->exec("PRAGMA max_page_count = 1073741823");
  free += 1ULL << 30;
  EXPECT_EQ(store.upkeepAll().state, shownindex::UpkeepStep::State::idle);
}

// A step whose write meets a full disk ends `noSpace`, in each store whose shown index is made
// again in steps.
TEST(ShownIndexRebuildTest, AStepMeetingAFullDiskEndsForSpace) {
  TempDir dir;
  const std::string shots = dir.file("kelvo.sqlite"), clips = dir.file("clipboard.sqlite"),
                    memory = dir.file("memory.sqlite");
  {
    ScreenshotStore shotStore(shots);
    ClipStore clipStore(clips);
    MemoryStore memoryStore(memory);
    // Each row's words alone take more pages than a step may write in place.
    for (int i = 1; i <= 2; ++i) {
      std::string text;
      for (int w = 0; w < 4000; ++w) text += "word" + std::to_string(i * 100000 + w) + " ";
      ScreenshotRecord record("/shots/" + std::to_string(i) + ".png", "s.png", i, i);
      record.ocrText = text;
      shotStore.insert(record);
      clipStore.add({ClipContent{"public.utf8-plain-text", "a"}}, ClipKind::text, "clip", text,
                    std::nullopt, std::nullopt, 0, 0, std::nullopt, i);
      MemoryItem item;
      item.key = "clip:" + std::to_string(i);
      item.kind = MemoryKind::clip;
      item.sourceID = i;
      item.title = "clip";
      item.body = text;
      item.createdAt = i;
      memoryStore.upsert(item);
    }
  }
  // Out of date, and without free pages a write could take before the file grows.
  onShownFile(shots, "UPDATE meta SET value = '1' WHERE key = 'shown_version'; VACUUM");
  onShownFile(clips, "UPDATE shown_state SET value = '1' WHERE key = 'shown_version'; VACUUM");
  onShownFile(memory, "UPDATE state SET value = '1' WHERE key = 'shown_version'; VACUUM");
  {
    SCOPED_TRACE("screenshots");
    expectAFullDiskEndsTheStep<ScreenshotStore>(shots);
  }
  {
    SCOPED_TRACE("clips");
    expectAFullDiskEndsTheStep<ClipStore>(clips);
  }
  {
    SCOPED_TRACE("memory");
    expectAFullDiskEndsTheStep<MemoryStore>(memory);
  }
}

using test::FailingWrites;

// A step whose write the system refuses for want of room ends `noSpace` whether SQLite names it
// "database or disk is full" (a full disk) or "disk I/O error" (a full quota, which SQLite tells
// only through the system's error), and the steps go on to the end once there is room.
TEST(ShownIndexRebuildTest, AStepWhoseWriteFindsNoRoomEndsForSpace) {
  for (const int error : {ENOSPC, EDQUOT}) {
    SCOPED_TRACE(error);
    TempDir dir;
    auto db = shownIndexTestTables(dir.file("t.sqlite"), 3);
    std::vector<std::int64_t> made;
    shownindex::Upkeep upkeep(*db, {"kv", {shownIndexTestPass(*db, made, 0ms)}, {"things"}},
                              {[](const std::string&) { return std::optional<std::uint64_t>(); }});
    {
      FailingWrites full(error);
      EXPECT_EQ(upkeep.step(systemNow()).state, shownindex::UpkeepStep::State::noSpace);
    }
    EXPECT_FALSE(shownindex::current(*db, "kv"));
    EXPECT_EQ(shownindex::upkeepAll([&] { return upkeep.step(systemNow()); }).state,
              shownindex::UpkeepStep::State::idle);
    EXPECT_TRUE(shownindex::current(*db, "kv"));
  }
}

// Under a user's quota, which no free-space figure shows, a step's write meets EDQUOT: the steps
// then take the free space shown as overstating the room by what it showed. The little room the
// user then makes (a few files deleted) goes to the captures: the steps write nothing while no
// more room shows than their work needs (each asking for room), and captures from the desktop's
// capture path (another connection) all land. Once room shows for the work, the steps go on to
// the end.
TEST(ShownIndexRebuildTest, AQuotaAStepMeetsIsLeftToTheCaptures) {
  TempDir dir;
  const std::string path = dir.file("kelvo.sqlite");
  {
    ScreenshotStore store(path);
    for (int i = 1; i <= 40; ++i) {
      ScreenshotRecord record("/shots/" + std::to_string(i) + ".png", "s.png", i, i);
      for (int w = 0; w < 600; ++w) record.ocrText += "w" + std::to_string(i * 1000 + w) + " ";
      store.insert(record);
    }
  }
  onShownFile(path, "UPDATE meta SET value = '1' WHERE key = 'shown_version'; VACUUM");
  std::uint64_t free = 1ULL << 36;
  ScreenshotStore worker(path, {}, {[&](const std::string&) { return std::optional(free); }, 5ms});
  ScreenshotStore capturer(path);
  std::uintmax_t budget = FailingWrites::used(dir.path()) + 96 * 1024;
  std::optional<FailingWrites> quota;
  quota.emplace(EDQUOT, FailingWrites::quota(dir.path(), budget));
  shownindex::UpkeepStep step;
  for (int i = 0; i < 500; ++i) {
    step = worker.upkeepStep();
    if (step.state != shownindex::UpkeepStep::State::working) break;
  }
  ASSERT_EQ(step.state, shownindex::UpkeepStep::State::noSpace);
  // Room for the captures (each takes a few dozen pages of the log), not for the steps' work.
  budget += 4 << 20;
  free += 4 << 20;
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    const int refused = FailingWrites::refused();
    step = worker.upkeepStep();
    EXPECT_EQ(step.state, shownindex::UpkeepStep::State::noSpace);
    EXPECT_GT(step.spaceNeeded.value_or(0), 0u);
    EXPECT_EQ(FailingWrites::refused(), refused);
    ScreenshotRecord capture("/shots/capture" + std::to_string(i) + ".png", "c.png", 1e6 + i);
    capture.ocrText = "captured under the quota";
    EXPECT_NO_THROW(capturer.insert(capture));
  }
  quota.reset();
  free += 1ULL << 30;
  EXPECT_EQ(shownindex::upkeepAll([&] { return worker.upkeepStep(); }).state,
            shownindex::UpkeepStep::State::idle);
  EXPECT_TRUE(shownindex::current(*sqlite::Connection::openStore(path), "meta"));
}

}  // namespace
}  // namespace kelvo
