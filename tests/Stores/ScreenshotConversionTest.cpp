// The screenshot store brings a file of the earlier layout (each full-text index keeping its own
// copy of the text) over to today's in steps its owner drives: every state between two steps
// answers every search as the earlier file did, a step cut short leaves a state that does too,
// captures land in between, one process does the work, and a disk too full for it leaves the
// store capturing in the layout it has.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AI/KelvoBridgeTools.h"
#include "AI/KelvoDataReader.h"
#include "AI/ShownText.h"
#include "Platform/Clock.h"
#include "Platform/Files.h"
#include "Platform/Sqlite/FtsMerge.h"
#include "Platform/Sqlite/Sqlite.h"
#include "Platform/Sqlite/SqliteFile.h"
#include "Platform/Sqlite/SqliteKeyValue.h"
#include "Platform/Sqlite/SqliteSchema.h"
#include "Platform/Sqlite/SqliteTrouble.h"
#include "Platform/Text.h"
#include "Redactor.h"
#include "Stores/ClipStore.h"
#include "Stores/ScreenshotSchema.h"
#include "Stores/ScreenshotStore.h"
#include "support/EarlierScreenshots.h"
#include "support/FailingWrites.h"
#include "support/FtsLevels.h"
#include "support/GivenClock.h"
#include "support/MergeReports.h"
#include "support/SteppingProcess.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using namespace std::chrono_literals;
using State = shownindex::UpkeepStep::State;
using Index = KelvoDataReader::Index;
using Ending = KelvoDataReader::Ending;

ScreenshotRecord upkeepShot(int i) {
  const std::string n = std::to_string(i);
  ScreenshotRecord r("/shots/Shot " + n + ".png", "Shot " + n + ".png", 1.7e9 + i, 1.7e9 + i);
  r.ocrText = "plain words " + n;
  r.title = "Title " + n;
  switch (i % 5) {
    case 0:
      r.ocrText += " invoice mail ada@example.org";
      break;
    case 1:
      r.url = "https://docs.example.org/" + n;
      break;
    case 2:
      r.caption = "caption " + n;
      break;
    case 3:
      r.tags = {"acme", "nick"};
      r.client = "Acme";
      r.title.reset();
      break;
    default:
      r.app = "Mail";
      r.ocrText += " invoice";
      break;
  }
  return r;
}

std::vector<ScreenshotRecord> upkeepShots(int count) {
  std::vector<ScreenshotRecord> out;
  for (int i = 1; i <= count; ++i) out.push_back(upkeepShot(i));
  return out;
}

// A file as the release before today's wrote it: both full-text indexes keep their own copy of
// the text, the shown one made with the rules `shownVersion` names.
// `autoincrement`: false for the rare file whose table an earlier release made without it;
// `shownIndex`: false for the release before the shown index (no shown columns, no shown index,
// no rules version).
void writeEarlierLayout(const std::string& path, const std::vector<ScreenshotRecord>& records,
                        const std::string& shownVersion, std::size_t padding = 0,
                        bool autoincrement = true, bool shownIndex = true) {
  auto db = sqlite::Connection::openStore(path);
  db->exec(test::earlierScreenshotLayout(shownIndex, autoincrement));
  if (shownIndex) {
    sqlite::Statement version(*db, "INSERT INTO meta VALUES('shown_version', ?)");
    version.bindText(1, shownVersion);
    version.step();
  }
  auto shownOf = [](const std::optional<std::string>& text) -> std::optional<std::string> {
    return text ? std::optional<std::string>(shown::indexed(*text)) : std::nullopt;
  };
  db->writeSavepoint([&] {
    for (const auto& r : records) {
      const std::string text = r.ocrText + std::string(padding, ' ') +
                               (padding > 0 ? std::string(padding / 8, 'x') : std::string());
      sqlite::Statement row(*db, std::string("INSERT INTO screenshots(path, original_name, "
                                             "created_at, indexed_at, app, url, ocr_text, title, "
                                             "tags, client, caption") +
                                     (shownIndex ? ", shown_app, shown_client) VALUES(?,?,?,?,?,?,"
                                                   "?,?,?,?,?,?,?)"
                                                 : ") VALUES(?,?,?,?,?,?,?,?,?,?,?)"));
      row.bindText(1, r.path).bindText(2, r.originalName).bindDouble(3, r.createdAt);
      row.bindDouble(4, r.indexedAt).bindOptionalText(5, r.app).bindOptionalText(6, r.url);
      row.bindText(7, text).bindOptionalText(8, r.title).bindText(9, text::joined(r.tags, ","));
      row.bindOptionalText(10, r.client).bindOptionalText(11, r.caption);
      if (shownIndex) {
        row.bindOptionalText(12, shownOf(r.app)).bindOptionalText(13, shownOf(r.client));
      }
      row.step();
      const std::int64_t id = db->lastInsertRowid();
      const std::string tags = text::joined(r.tags, " ");
      sqlite::Statement stored(*db,
                               "INSERT INTO screenshots_fts(rowid, name, title, tags, client, "
                               "summary, app, url, ocr_text) VALUES(?,?,?,?,?,?,?,?,?)");
      stored.bindInt64(1, id).bindText(2, r.fileName()).bindOptionalText(3, r.title);
      stored.bindText(4, tags).bindOptionalText(5, r.client).bindText(6, r.caption.value_or(""));
      stored.bindOptionalText(7, r.app).bindOptionalText(8, r.url).bindText(9, text);
      stored.step();
      if (!shownIndex) continue;
      const std::string name = shown::indexed(r.fileName());
      sqlite::Statement shown(*db,
                              "INSERT INTO screenshots_shown_fts(rowid, name, title, tags, "
                              "client, summary, app, ocr_text) VALUES(?,?,?,?,?,?,?,?)");
      shown.bindInt64(1, id).bindText(2, name);
      shown.bindText(3, r.title ? shown::indexed(*r.title) : name);
      shown.bindText(4, shown::indexed(tags)).bindOptionalText(5, shownOf(r.client));
      shown.bindNull(6).bindOptionalText(7, shownOf(r.app)).bindText(8, shown::indexed(text));
      shown.step();
    }
  });
}

// A query time no search of these small folders reaches, however loaded the machine.
constexpr std::chrono::milliseconds kNoQueryTimeLimit = std::chrono::hours(1);
// How long a read waits for a lock held elsewhere before it is refused as busy.
constexpr std::chrono::milliseconds kReadWait{2000};

std::string currentRules() {
  return std::to_string(Redactor::rulesVersion);
}

// What the read tools' searches answer: for each query and index, the ids found, or how the
// search ended when it found none for a reason.
struct Answers {
  std::vector<std::vector<std::int64_t>> found;
  std::vector<Ending> endings;
  bool operator==(const Answers&) const = default;
};

const std::vector<std::string> kUpkeepQueries = {"invoice", "ada",  "example", "mail",  "docs",
                                                 "caption", "acme", "shot",    "plain", "title"};

Answers answersOf(KelvoDataReader& reader, std::optional<Index> only = std::nullopt) {
  Answers out;
  for (Index index : {Index::stored, Index::shown}) {
    if (only && *only != index) continue;
    for (const auto& query : kUpkeepQueries) {
      auto rows = reader.searchScreenshots(query, {}, {}, {}, {}, 100, {}, {}, index);
      std::vector<std::int64_t> ids;
      for (const auto& row : rows) ids.push_back(row.id);
      out.found.push_back(ids);
      out.endings.push_back(rows.ending);
    }
    auto filtered =
        reader.searchScreenshots("", {}, {}, std::string("mail"), {}, 100, {}, {}, index);
    out.found.push_back({});
    for (const auto& row : filtered) out.found.back().push_back(row.id);
    out.endings.push_back(filtered.ending);
  }
  return out;
}

// The indexes are whole, and the stored text found through them is what one index of every row's
// stored text finds.
void expectWhole(const std::string& path) {
  auto db = sqlite::Connection::openStore(path);
  for (const char* table : {"screenshots_fts", "screenshots_shown_fts"}) {
    EXPECT_NO_THROW(db->exec(std::string("INSERT INTO ") + table + "(" + table +
                             ", rank) VALUES('integrity-check', 1)"))
        << table;
  }
  EXPECT_EQ(screenshots::storedSource(*db), screenshots::storedText);
  sqlite::Statement left(*db, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'kelvo_%'");
  left.step();
  EXPECT_EQ(left.columnInt64(0), 0);
}

struct UpkeepFolder {
  test::TempDir dir;
  const std::string path = files::join(dir.path(), "kelvo.sqlite");
};

const shownindex::UpkeepOptions kRowAStep{{}, 0ms};

// A file whose indexes read the rows but whose stored index holds every row (a layout no release
// wrote): today's file with its stored index made again from a view of every row, without the
// list of rows kept apart; the shown index made with the rules `shownVersion` names.
void writeStoredIndexOfEveryRow(const std::string& path,
                                const std::vector<ScreenshotRecord>& records,
                                const std::string& shownVersion) {
  {
    ScreenshotStore store(path);
    for (const auto& r : records) store.insert(r);
  }
  auto db = sqlite::Connection::openStore(path);
  db->exec(test::storedIndexOfEveryRow);
  sqlite::Statement version(*db, "UPDATE meta SET value = ? WHERE key = 'shown_version'");
  version.bindText(1, shownVersion);
  version.step();
}

// The rare layouts of earlier files that the store brings over in steps, beside the common one.
enum class Layout { copying, copyingWithoutAutoincrement, storedOfEveryRow };

const char* nameOf(Layout layout) {
  switch (layout) {
    case Layout::copying:
      return "indexes keeping a copy of the text";
    case Layout::copyingWithoutAutoincrement:
      return "the same, the table made without AUTOINCREMENT";
    case Layout::storedOfEveryRow:
      return "a stored index of every row, reading the rows";
  }
  return "";
}

void writeLayout(Layout layout, const std::string& path, const std::vector<ScreenshotRecord>& rows,
                 const std::string& shownVersion) {
  if (layout == Layout::storedOfEveryRow) {
    writeStoredIndexOfEveryRow(path, rows, shownVersion);
  } else {
    writeEarlierLayout(path, rows, shownVersion, 0, layout == Layout::copying);
  }
}

// Each shape `upkeepShot` makes, one of them twice: every state between steps has rows of
// either kind brought over and not yet, and each step asks every query of both indexes.
constexpr int kEveryStateRows = 6;

void everyStateBetweenSteps(Layout layout, bool shownCurrent, const Answers& expected,
                            KelvoDataReader& referenceReader) {
  UpkeepFolder folder;
  writeLayout(layout, folder.path, upkeepShots(kEveryStateRows),
              shownCurrent ? currentRules() : "0");
  // The reader asks a second after each step, however long its searches take.
  double stepAt = 0;
  KelvoDataReader reader(folder.dir.path(), kNoQueryTimeLimit, [&stepAt] { return stepAt + 1; });
  ScreenshotStore store(folder.path, {}, kRowAStep);
  int steps = 0;
  for (;;) {
    stepAt = systemNow();
    const auto step = store.upkeepStep(stepAt);
    if (step.state == State::idle) break;
    ASSERT_EQ(step.state, State::working);
    ++steps;
    ASSERT_LT(steps, 200);
    if (store.flag(shownindex::versionKey) == currentRules()) {
      EXPECT_EQ(answersOf(reader), expected) << "after step " << steps;
      continue;
    }
    EXPECT_EQ(answersOf(reader, Index::stored), answersOf(referenceReader, Index::stored))
        << "after step " << steps;
    const auto shown = reader.searchScreenshots("plain", {}, {}, {}, {}, 10, {}, {}, Index::shown);
    EXPECT_EQ(shown.ending, Ending::unindexed);
    ASSERT_TRUE(shown.updatingPercent.has_value());
    EXPECT_GE(*shown.updatingPercent, 0);
    EXPECT_LT(*shown.updatingPercent, 100);
  }
  // A row a step, the switch and the freeing of the earlier indexes.
  EXPECT_GT(steps, kEveryStateRows);
  EXPECT_EQ(answersOf(reader), expected);
  expectWhole(folder.path);
}

// Before any step, after every step and once done, the tools find what they found in the earlier
// file (with the shown text made with today's rules, or, when it was not, "updating" until the
// shown index is made), in both settings; in each layout the store brings over in steps.
TEST(ScreenshotConversionTest, EveryStateBetweenStepsAnswersAsTheEarlierFile) {
  for (const Layout layout :
       {Layout::copying, Layout::copyingWithoutAutoincrement, Layout::storedOfEveryRow}) {
    SCOPED_TRACE(nameOf(layout));
    UpkeepFolder reference;
    writeLayout(layout, reference.path, upkeepShots(kEveryStateRows), currentRules());
    KelvoDataReader referenceReader(reference.dir.path());
    const Answers expected = answersOf(referenceReader);
    for (const bool shownCurrent : {true, false}) {
      SCOPED_TRACE(shownCurrent ? "shown index current" : "shown index of other rules");
      everyStateBetweenSteps(layout, shownCurrent, expected, referenceReader);
    }
  }
}

// A step cut short (the process killed) leaves the state the step before it made: the tools
// answer from it, and the next open's steps carry on from there to the same end; in each layout
// the store brings over in steps.
void conversionStoppedAfterAnyStep(Layout layout) {
  UpkeepFolder pristine;
  writeLayout(layout, pristine.path, upkeepShots(4), currentRules());
  // What is compared is which rows are found, not how soon: no search is cut short.
  KelvoDataReader pristineReader(pristine.dir.path(), kNoQueryTimeLimit);
  const Answers expected = answersOf(pristineReader);
  // Every step works until the conversion is idle. A step that cannot (a full disk answers each
  // step with a rest for room) ends the count with what it met, and so does a count past what
  // four rows can take: the count is the test's, and it ends.
  constexpr int kMostSteps = 200;
  int allSteps = 0;
  {
    UpkeepFolder counting;
    ASSERT_TRUE(files::copyFile(pristine.path, counting.path));
    ScreenshotStore store(counting.path, {}, kRowAStep);
    for (;;) {
      const auto step = store.upkeepStep();
      if (step.state == State::idle) break;
      ASSERT_EQ(step.state, State::working)
          << "step " << allSteps + 1
          << " did no work; room it asks for: " << step.spaceNeeded.value_or(0) << " bytes";
      ASSERT_LT(++allSteps, kMostSteps)
          << "the conversion of four rows is not done after " << kMostSteps << " steps";
    }
  }
  ASSERT_GT(allSteps, 4);
  for (int stopAfter = 0; stopAfter <= allSteps; ++stopAfter) {
    SCOPED_TRACE("stopped after step " + std::to_string(stopAfter));
    UpkeepFolder folder;
    ASSERT_TRUE(files::copyFile(pristine.path, folder.path));
    {
      ScreenshotStore store(folder.path, {}, kRowAStep);
      for (int i = 0; i < stopAfter; ++i) store.upkeepStep();
    }
    KelvoDataReader reader(folder.dir.path(), kNoQueryTimeLimit);
    EXPECT_EQ(answersOf(reader), expected);
    ScreenshotStore reopened(folder.path, {}, kRowAStep);
    // The claim of the store that stopped is not its own, yet it may take it: that store is gone
    // for good, and its token is no one's now. (Its steps came moments ago, so the tools still
    // say a step is near; the next step of this store carries on.)
    const auto next = reopened.upkeepStep(systemNow() + shownindex::ownerGoneAfter + 1);
    EXPECT_NE(next.state, State::elsewhere);
    EXPECT_EQ(answersOf(reader), expected);
    EXPECT_EQ(reopened.upkeepAll().state, State::idle);
    EXPECT_EQ(answersOf(reader), expected);
    expectWhole(folder.path);
  }
}

TEST(ScreenshotConversionTest, AConversionStoppedAfterAnyStepAnswersAndCarriesOn) {
  for (const Layout layout :
       {Layout::copying, Layout::copyingWithoutAutoincrement, Layout::storedOfEveryRow}) {
    SCOPED_TRACE(nameOf(layout));
    conversionStoppedAfterAnyStep(layout);
  }
}

std::int64_t upkeepScalar(sqlite::Connection& db, const std::string& sql) {
  sqlite::Statement st(db, sql);
  EXPECT_TRUE(st.step()) << sql;
  return st.columnInt64(0);
}

// A table an earlier release made without AUTOINCREMENT gains it at open without a copy of its
// rows: the table keeps its pages and the indexes theirs (the earlier ones answer until the
// steps' switch). A connection open beside sees the change, no id is handed out twice (not even
// one whose row is gone and whose words alone are left), and the file stays whole.
TEST(ScreenshotConversionTest, ATableWithoutAutoincrementGainsItInPlace) {
  constexpr int kRows = 3000;
  UpkeepFolder folder;
  writeEarlierLayout(folder.path, upkeepShots(kRows), currentRules(), 0, false);
  auto beside = sqlite::Connection::openStore(folder.path);
  // A program deleted the highest row and left its words behind.
  beside->exec("DELETE FROM screenshots WHERE id = " + std::to_string(kRows));
  const std::string root = "SELECT rootpage FROM sqlite_master WHERE name = 'screenshots'";
  const std::string shownRows = "SELECT count(*) FROM screenshots_shown_fts";
  const std::int64_t rootBefore = upkeepScalar(*beside, root);
  const std::int64_t shownBefore = upkeepScalar(*beside, shownRows);
  ASSERT_EQ(shownBefore, kRows);

  ScreenshotStore store(folder.path, {}, kRowAStep);
  EXPECT_TRUE(store.flag(screenshots::convertingKey).has_value());
  EXPECT_EQ(upkeepScalar(*beside, root), rootBefore);
  EXPECT_EQ(upkeepScalar(*beside, shownRows), shownBefore);
  EXPECT_EQ(upkeepScalar(*beside, "SELECT count(*) FROM screenshots"), kRows - 1);
  EXPECT_TRUE(sqlite::usesAutoincrement(beside.get(), "screenshots"));
  EXPECT_EQ(upkeepScalar(*beside, "SELECT seq FROM sqlite_sequence WHERE name = 'screenshots'"),
            kRows);
  {
    sqlite::Statement check(*beside, "PRAGMA integrity_check");
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.columnText(0), "ok");
  }
  const std::string insertBeside =
      "INSERT INTO screenshots(path, original_name, created_at, indexed_at) VALUES('/beside/' || "
      "(SELECT count(*) FROM screenshots), 'b.png', 2e9, 2e9)";
  beside->exec(insertBeside);
  EXPECT_EQ(beside->lastInsertRowid(), kRows + 1);
  beside->exec("DELETE FROM screenshots WHERE id = " + std::to_string(kRows + 1));
  beside->exec(insertBeside);
  EXPECT_EQ(beside->lastInsertRowid(), kRows + 2);
  EXPECT_EQ(store.insert(upkeepShot(kRows + 10)), kRows + 3);
}

// The same for a table without AUTOINCREMENT beside indexes that read the rows (made so by a
// database tool): the words a deleted highest row left in either index keep its id from ever
// being handed out again.
TEST(ScreenshotConversionTest,
     ATableWithoutAutoincrementBesideIndexesReadingTheRowsGainsItInPlace) {
  UpkeepFolder folder;
  {
    ScreenshotStore store(folder.path);
    for (int i = 1; i <= 40; ++i) store.insert(upkeepShot(i));
  }
  std::int64_t rootBefore = 0;
  {
    auto tool = sqlite::Connection::openStore(folder.path);
    tool->exec(
        "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, 'PRIMARY KEY "
        "AUTOINCREMENT', 'PRIMARY KEY') WHERE name = 'screenshots'; PRAGMA writable_schema = "
        "OFF; DELETE FROM sqlite_sequence; DELETE FROM screenshots WHERE id > 37;");
    rootBefore =
        upkeepScalar(*tool, "SELECT rootpage FROM sqlite_master WHERE name = 'screenshots'");
  }
  ASSERT_FALSE(
      sqlite::usesAutoincrement(sqlite::Connection::openStore(folder.path).get(), "screenshots"));
  ScreenshotStore store(folder.path);
  auto beside = sqlite::Connection::openStore(folder.path);
  EXPECT_TRUE(sqlite::usesAutoincrement(beside.get(), "screenshots"));
  EXPECT_EQ(upkeepScalar(*beside, "SELECT rootpage FROM sqlite_master WHERE name = 'screenshots'"),
            rootBefore);
  EXPECT_EQ(upkeepScalar(*beside, "SELECT seq FROM sqlite_sequence WHERE name = 'screenshots'"),
            40);
  EXPECT_EQ(store.insert(upkeepShot(100)), 41);
  {
    sqlite::Statement check(*beside, "PRAGMA integrity_check");
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.columnText(0), "ok");
  }
}

// A file whose stored index holds every row opens at once: the open only marks it for the steps
// (its stored index keeps every row, and nothing new is made yet). A worker killed between its
// steps leaves the tools answering as the file did, and another store carries on to the end.
TEST(ScreenshotConversionTest, AStoredIndexOfEveryRowIsBroughtOverInStepsAfterAShortOpen) {
  constexpr int kRows = 2000;
  UpkeepFolder pristine;
  writeStoredIndexOfEveryRow(pristine.path, upkeepShots(kRows), currentRules());
  // The readers get all the time a loaded machine may take: what is compared is which rows are
  // found, and a search cut short at the default query time would end differently on one side.
  KelvoDataReader pristineReader(pristine.dir.path(), kNoQueryTimeLimit);
  const Answers expected = answersOf(pristineReader);
  UpkeepFolder folder;
  ASSERT_TRUE(files::copyFile(pristine.path, folder.path));
  {
    ScreenshotStore store(folder.path);
    EXPECT_EQ(store.flag(screenshots::convertingKey), screenshots::storedConversion);
    auto beside = sqlite::Connection::openStore(folder.path);
    EXPECT_EQ(upkeepScalar(*beside, "SELECT count(*) FROM screenshots_fts_docsize"), kRows);
    EXPECT_EQ(upkeepScalar(*beside, "SELECT count(*) FROM kelvo_next_fts_docsize"), 0);
    EXPECT_EQ(upkeepScalar(*beside, "SELECT count(*) FROM screenshots_stored_apart"), 0);
  }
  KelvoDataReader reader(folder.dir.path(), kNoQueryTimeLimit);
  EXPECT_EQ(answersOf(reader), expected);

  // A few rows a step, resting between steps, until a kill once some rows are brought over (the
  // first steps may carry on merges alone, as many as a loaded machine makes them).
  test::ForkedWorker worker([&](const std::function<void()>& ready) {
    ScreenshotStore store(folder.path, {}, shownindex::UpkeepOptions{{}, 5ms});
    for (;;) {
      const auto step = store.upkeepStep();
      if (step.state != State::working) return 4;
      if (step.progress.done > 0) break;
      std::this_thread::sleep_for(30ms);
    }
    ready();
    for (;;) std::this_thread::sleep_for(1s);
  });
  ASSERT_TRUE(worker.ready());
  EXPECT_TRUE(worker.kill());
  EXPECT_EQ(answersOf(reader), expected);
  const auto record = shownindex::upkeepRecord(*sqlite::Connection::openStore(folder.path), "meta");
  ASSERT_TRUE(record.has_value());
  EXPECT_GT(record->done, 0);
  EXPECT_LT(record->done, kRows);

  ScreenshotStore store(folder.path);
  const auto taken = store.upkeepStep(systemNow() + shownindex::ownerGoneAfter + 1);
  EXPECT_EQ(taken.state, State::working);
  EXPECT_GE(taken.progress.done, record->done);
  EXPECT_EQ(answersOf(reader), expected);
  EXPECT_EQ(store.upkeepAll().state, State::idle);
  EXPECT_EQ(answersOf(reader), expected);
  expectWhole(folder.path);
}

// A conversion's steps carry on the merge of the indexes they fill themselves, a share at a time
// within their time, rather than leaving it to the commits, which FTS5 would have merge a level
// whole once it holds 16 segments (hundreds of milliseconds at a hundred thousand rows): after
// every step each level of those indexes holds few segments and their merge at commit is off,
// and after the switch the indexes, under their new names, merge at commit as before. A row a
// step: each step adds a segment to each index it writes.
TEST(ScreenshotConversionTest, AConversionsStepsMergeTheIndexesTheyFillThemselves) {
  for (const Layout layout : {Layout::copying, Layout::storedOfEveryRow}) {
    SCOPED_TRACE(nameOf(layout));
    UpkeepFolder folder;
    writeLayout(layout, folder.path, upkeepShots(40), currentRules());
    ScreenshotStore store(folder.path, {}, kRowAStep);
    auto beside = sqlite::Connection::openStore(folder.path);
    const std::vector<std::string> filled =
        layout == Layout::storedOfEveryRow
            ? std::vector<std::string>{screenshots::kNextFTS}
            : std::vector<std::string>{screenshots::kNextFTS, screenshots::kNextShownFTS};
    int steps = 0;
    int mostSegments = 0;
    while (store.flag(screenshots::convertingKey)) {
      ASSERT_EQ(store.upkeepStep().state, State::working);
      ASSERT_LT(++steps, 400);
      if (!store.flag(screenshots::convertingKey)) break;
      for (const auto& table : filled) {
        SCOPED_TRACE(table + " after step " + std::to_string(steps));
        EXPECT_FALSE(sqlite::mergesAtCommit(*beside, table));
        const auto levels = test::ftsSegmentsByLevel(*beside, table);
        ASSERT_FALSE(levels.empty());
        for (const int segments : levels) {
          EXPECT_LE(segments, 4);
          mostSegments = std::max(mostSegments, segments);
        }
      }
    }
    // The merge had work to do: segments gathered between its shares.
    EXPECT_GE(mostSegments, 3);
    for (const auto& table : filled) {
      EXPECT_EQ(
          upkeepScalar(*beside, "SELECT count(*) FROM sqlite_master WHERE name = '" + table + "'"),
          0);
    }
    for (const char* table : {"screenshots_fts", "screenshots_shown_fts"}) {
      EXPECT_TRUE(sqlite::mergesAtCommit(*beside, table)) << table;
    }
    EXPECT_EQ(store.upkeepAll().state, State::idle);
    expectWhole(folder.path);
  }
}

// Writes between the steps of a stored index's conversion, to rows the steps have reached and to
// rows they have not: the words a row no longer holds find it nowhere, and its new words, those
// of a new row and a caption find it as they should, before the switch and after.
TEST(ScreenshotConversionTest, WritesBetweenTheStepsOfAStoredIndexConversionAreFound) {
  UpkeepFolder folder;
  writeStoredIndexOfEveryRow(folder.path, upkeepShots(12), currentRules());
  KelvoDataReader reader(folder.dir.path());
  ScreenshotStore store(folder.path, {}, kRowAStep);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(store.upkeepStep().state, State::working);
  for (const std::int64_t id : {2, 9}) {
    auto changed = *store.record(id);
    changed.ocrText = "zebra mail ada@example.org";
    store.update(changed);
  }
  store.remove(3);
  store.remove(10);
  store.setCaption(1, "okapi");
  ScreenshotRecord fresh("/shots/fresh.png", "fresh.png", 1.8e9, 1.8e9);
  fresh.ocrText = "quagga";
  const std::int64_t freshID = store.insert(fresh);

  auto found = [&](const std::string& word, Index index) {
    std::vector<std::int64_t> ids;
    const auto rows = reader.searchScreenshots(word, {}, {}, {}, {}, 100, {}, {}, index);
    EXPECT_EQ(rows.ending, Ending::complete) << word;
    for (const auto& row : rows) ids.push_back(row.id);
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  auto expectFound = [&](const std::string& when) {
    SCOPED_TRACE(when);
    for (Index index : {Index::stored, Index::shown}) {
      EXPECT_EQ(found("zebra", index), (std::vector<std::int64_t>{2, 9}));
      EXPECT_EQ(found("plain", index), (std::vector<std::int64_t>{1, 4, 5, 6, 7, 8, 11, 12}));
      EXPECT_EQ(found("quagga", index), std::vector<std::int64_t>{freshID});
    }
    EXPECT_EQ(found("ada", Index::stored), (std::vector<std::int64_t>{2, 5, 9}));
    EXPECT_EQ(found("okapi", Index::stored), std::vector<std::int64_t>{1});
    EXPECT_TRUE(found("okapi", Index::shown).empty());
  };
  expectFound("before the switch");
  ASSERT_EQ(store.upkeepStep().state, State::working);
  expectFound("a step later");
  EXPECT_EQ(store.upkeepAll().state, State::idle);
  expectFound("once brought over");
  expectWhole(folder.path);
}

// Captures from another connection (the desktop's capture path) made between the steps of a
// conversion another store makes (of both indexes, or of the stored one alone) land, each at once,
// and are found afterwards in both settings. The steps and captures take turns on one thread: a
// step that kept the write lock past its end would make the next capture fail, whatever the
// machine's speed (how long a step holds it is the pace's rule, tested on given times).
void capturesFromAnotherConnectionLand(Layout layout) {
  UpkeepFolder folder;
  if (layout == Layout::storedOfEveryRow) {
    writeStoredIndexOfEveryRow(folder.path, upkeepShots(300), currentRules());
  } else {
    writeEarlierLayout(folder.path, upkeepShots(300), currentRules(), 2000);
  }
  ScreenshotStore capturing(folder.path);
  ScreenshotStore converting(folder.path);
  std::vector<std::int64_t> captured;
  for (int i = 0; i < 40; ++i) {
    const auto step = converting.upkeepStep();
    if (step.state != State::working) {
      EXPECT_EQ(step.state, State::idle);
      break;
    }
    ScreenshotRecord r("/shots/captured " + std::to_string(i) + ".png", "c.png", 1.8e9 + i);
    r.ocrText = "freshly captured zebra";
    captured.push_back(capturing.insert(r));
  }
  EXPECT_EQ(converting.upkeepAll().state, State::idle);
  EXPECT_GT(captured.size(), 1u) << "the conversion ended before captures could go between steps";
  ASSERT_FALSE(captured.empty());
  KelvoDataReader reader(folder.dir.path());
  for (Index index : {Index::stored, Index::shown}) {
    const auto found = reader.searchScreenshots("zebra", {}, {}, {}, {}, 100, {}, {}, index);
    EXPECT_EQ(found.ending, Ending::complete);
    EXPECT_EQ(found.size(), captured.size());
  }
  EXPECT_EQ(capturing
                .search([] {
                  SearchFilter f;
                  f.text = "zebra";
                  return f;
                }())
                .size(),
            captured.size());
  expectWhole(folder.path);
}

TEST(ScreenshotConversionTest, CapturesFromAnotherConnectionLandDuringAConversion) {
  for (const Layout layout : {Layout::copying, Layout::storedOfEveryRow}) {
    SCOPED_TRACE(nameOf(layout));
    capturesFromAnotherConnectionLand(layout);
  }
}

// Two processes open one folder of the earlier layout: one does the work, the other's calls are
// told it is done elsewhere (it repeats nothing and nothing refuses it); once the worker is
// killed, the other takes the claim over after `ownerGoneAfter` and goes on where it stopped.
TEST(ScreenshotConversionTest, OneProcessWorksAndAnotherTakesOverWhenItIsGone) {
  UpkeepFolder folder;
  writeEarlierLayout(folder.path, upkeepShots(40), currentRules());

  // The worker steps a row at a time, then stops between two steps with its claim held, as a
  // process busy elsewhere does, until a kill.
  test::ForkedWorker worker([&](const std::function<void()>& ready) {
    ScreenshotStore store(folder.path, {}, kRowAStep);
    for (int i = 0; i < 4; ++i) {
      if (store.upkeepStep().state != State::working) return 4;
    }
    ready();
    for (;;) ::pause();
  });
  ASSERT_TRUE(worker.ready());

  ScreenshotStore other(folder.path, {}, kRowAStep);
  const auto record = shownindex::upkeepRecord(*sqlite::Connection::openStore(folder.path), "meta");
  ASSERT_TRUE(record.has_value());
  const std::int64_t doneByWorker = record->done;
  EXPECT_GT(doneByWorker, 3);
  // Opening neither waits for the work nor is refused; the steps are the worker's until
  // `ownerGoneAfter` has passed since its last, told on given times rather than waited for.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(other.upkeepStep(record->lastStep + i).state, State::elsewhere) << i;
    other.insert(upkeepShot(100 + i));
  }

  EXPECT_TRUE(worker.kill());
  const auto taken = other.upkeepStep(record->lastStep + shownindex::ownerGoneAfter + 1);
  EXPECT_EQ(taken.state, State::working);
  EXPECT_GE(taken.progress.done, doneByWorker);
  EXPECT_EQ(other.upkeepAll().state, State::idle);

  // The rows captured beside the work are found with the others.
  KelvoDataReader reader(folder.dir.path());
  auto found = reader.searchScreenshots("plain", {}, {}, {}, {}, 100);
  EXPECT_EQ(found.size(), 45u);
  expectWhole(folder.path);
}

// A clipboard file as an earlier version wrote it, in the rollback journal's mode: no
// AUTOINCREMENT, no projects, no shown index.
void writeEarlierClips(const std::string& path) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  EXPECT_EQ(
      sqlite3_exec(
          raw,
          "CREATE TABLE clips(id INTEGER PRIMARY KEY, hash TEXT NOT NULL UNIQUE, kind TEXT NOT "
          "NULL, title TEXT NOT NULL, plain TEXT NOT NULL DEFAULT '', source_app TEXT, bundle_id "
          "TEXT, created_at REAL NOT NULL, last_used_at REAL NOT NULL, copy_count INTEGER NOT NULL "
          "DEFAULT 1, pinned INTEGER NOT NULL DEFAULT 0, byte_size INTEGER NOT NULL DEFAULT 0, "
          "width INTEGER NOT NULL DEFAULT 0, height INTEGER NOT NULL DEFAULT 0, thumb_path TEXT);"
          "CREATE TABLE clip_contents(clip_id INTEGER NOT NULL REFERENCES clips(id) ON DELETE "
          "CASCADE, type TEXT NOT NULL, data BLOB NOT NULL, PRIMARY KEY(clip_id, type));"
          "CREATE VIRTUAL TABLE clips_fts USING fts5(title, plain, source_app, tokenize = "
          "'unicode61 remove_diacritics 2');"
          "CREATE TABLE snippets(id INTEGER PRIMARY KEY, name TEXT NOT NULL, keyword TEXT UNIQUE, "
          "body TEXT NOT NULL, use_count INTEGER NOT NULL DEFAULT 0, updated_at REAL NOT NULL);"
          "INSERT INTO clips VALUES(1,'h1','text','First','first words','Mail',NULL,10,11,1,0,5,"
          "0,0,NULL);"
          "INSERT INTO clip_contents VALUES(1,'public.utf8-plain-text','first words');"
          "INSERT INTO clips_fts(rowid, title, plain, source_app) VALUES(1,'First','first "
          "words','Mail');",
          nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(raw);
}

// Two processes (two copies of the desktop program) open one folder of the earlier layout at the
// same instant, its screenshot file in write-ahead or in rollback mode, beside a clipboard file an
// earlier version wrote: neither open is refused, one process works on the conversion while the
// other is told the work goes on elsewhere, and no row is made twice.
TEST(ScreenshotConversionTest, TwoProcessesOpeningOneEarlierFolderAtOnceAreBothServed) {
  UpkeepFolder pristine;
  writeEarlierLayout(pristine.path, upkeepShots(6), currentRules());
  KelvoDataReader pristineReader(pristine.dir.path());
  const Answers expected = answersOf(pristineReader);
  // Each round a new race; a fault that struck one opener in three was caught within these.
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    UpkeepFolder folder;
    ASSERT_TRUE(files::copyFile(pristine.path, folder.path));
    if (round % 2 == 1) {
      sqlite3* raw = nullptr;
      ASSERT_EQ(sqlite3_open(folder.path.c_str(), &raw), SQLITE_OK);
      EXPECT_EQ(sqlite3_exec(raw, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr),
                SQLITE_OK);
      sqlite3_close(raw);
    }
    const std::string clipPath = files::join(folder.dir.path(), "clipboard.sqlite");
    writeEarlierClips(clipPath);
    // Both children wait on one pipe; closing it lets them go at once.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t children[2];
    for (int i = 0; i < 2; ++i) {
      children[i] = ::fork();
      ASSERT_GE(children[i], 0);
      if (children[i] != 0) continue;
      ::close(go[1]);
      char byte = 0;
      if (::read(go[0], &byte, 1) != 0) ::_exit(2);
      const auto start = std::chrono::steady_clock::now();
      try {
        ScreenshotStore shots(folder.path, {}, kRowAStep);
        ClipStore clips(clipPath);
        const auto step = shots.upkeepStep();
        ::_exit(step.state == State::working ? 10 : step.state == State::elsewhere ? 11 : 12);
      } catch (const std::exception& e) {
        static_cast<void>(
            files::writeFileAtomically(folder.path + ".why" + std::to_string(i), e.what()));
        // Refused as busy only after the whole wait: the other opener held its lock longer,
        // as a loaded machine can make it; a refusal without waiting is the fault.
        const auto* store = dynamic_cast<const StoreError*>(&e);
        ::_exit(store != nullptr && sqlite::failureOf(*store) == sqlite::Failure::busy &&
                        std::chrono::steady_clock::now() - start >= kReadWait
                    ? 13
                    : 1);
      }
    }
    ::close(go[0]);
    ::close(go[1]);
    std::vector<int> outcomes;
    for (int i = 0; i < 2; ++i) {
      int status = 0;
      ASSERT_EQ(::waitpid(children[i], &status, 0), children[i]);
      ASSERT_TRUE(WIFEXITED(status));
      outcomes.push_back(WEXITSTATUS(status));
      EXPECT_NE(outcomes.back(), 1)
          << files::readFile(folder.path + ".why" + std::to_string(i), 4096).value_or("");
    }
    std::sort(outcomes.begin(), outcomes.end());
    // One works; the other is told the work goes on elsewhere, or refused after the whole wait.
    EXPECT_TRUE(outcomes == (std::vector<int>{10, 11}) || outcomes == (std::vector<int>{10, 13}))
        << testing::PrintToString(outcomes);
    // One step of a row each time: a second worker would have made a second row.
    const auto record =
        shownindex::upkeepRecord(*sqlite::Connection::openStore(folder.path), "meta");
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->done, 1);
    ClipStore clips(clipPath);
    EXPECT_EQ(clips.count(std::nullopt, false), 1);
    // The conversion goes on to its end, in each mode once.
    if (round < 6) continue;
    ScreenshotStore store(folder.path, {}, kRowAStep);
    EXPECT_EQ(store.upkeepStep(systemNow() + shownindex::ownerGoneAfter + 1).state, State::working);
    EXPECT_EQ(store.upkeepAll().state, State::idle);
    KelvoDataReader reader(folder.dir.path());
    EXPECT_EQ(answersOf(reader), expected);
    expectWhole(folder.path);
  }
}

// While a conversion's steps come, kelvo-mcp says the index is being updated and how far it got;
// when none came for a while, it asks for Kelvo to be opened.
TEST(ScreenshotConversionTest, TheToolsTellAnUpdateUnderWayFromOneNobodyDoes) {
  UpkeepFolder folder;
  writeEarlierLayout(folder.path, upkeepShots(10), "0");
  double now = 2e9;
  KelvoDataReader reader(folder.dir.path(), KelvoDataReader::defaultQueryTime, [&] { return now; });
  BridgeConfig config;
  config.redact = true;
  auto tool = KelvoBridge::searchScreenshots(
      std::shared_ptr<KelvoDataReader>(&reader, [](KelvoDataReader*) {}), [&] { return config; });
  const JSONValue args = JSONValue::object({{"query", "plain"}});
  ScreenshotStore store(folder.path, {}, kRowAStep);
  // Half the rows made (a step makes a row or a share of the new indexes' merge).
  for (int steps = 0;; ++steps) {
    ASSERT_LT(steps, 20);
    const auto step = store.upkeepStep(now);
    ASSERT_EQ(step.state, State::working);
    if (step.progress.done >= 5) break;
  }
  EXPECT_EQ(tool.handler(args), MCPToolResult::error(KelvoBridge::updatingSentence(50)));
  EXPECT_EQ(KelvoBridge::updatingSentence(50),
            "Kelvo is updating its search index (50% done). Try again in a moment.");
  now += shownindex::ownerGoneAfter + 1;
  EXPECT_EQ(tool.handler(args), MCPToolResult::error(std::string(KelvoBridge::unindexedSentence)));
  // With redaction off the stored text answers throughout.
  config.redact = false;
  EXPECT_FALSE(tool.handler(args).isError) << tool.handler(args).text;
}

// An update that rests because the disk or quota holding the data gives its next step no room is
// told by its cause, with what it asks for, however long ago its last step came, while its
// owner's process runs: on a disk so full that no file may grow, and under a quota with less room
// than the work needs. Never "open Kelvo" (it is open); only once the owner is gone.
TEST(ScreenshotConversionTest, TheToolsTellAnUpdateRestingForRoomByItsCause) {
  for (const int error : {ENOSPC, EDQUOT}) {
    SCOPED_TRACE(error);
    UpkeepFolder folder;
    writeEarlierLayout(folder.path, upkeepShots(10), "0");
    double now = 2e9;
    KelvoDataReader reader(folder.dir.path(), KelvoDataReader::defaultQueryTime,
                           [&] { return now; });
    BridgeConfig config;
    config.redact = true;
    auto tool = KelvoBridge::searchScreenshots(
        std::shared_ptr<KelvoDataReader>(&reader, [](KelvoDataReader*) {}), [&] { return config; });
    const JSONValue args = JSONValue::object({{"query", "plain"}});
    std::uint64_t free = 1ULL << 40;
    shownindex::UpkeepOptions options{[&](const std::string&) { return std::optional(free); }, 0ms};
    options.reserve = 64 << 10;
    ScreenshotStore store(folder.path, {}, options);
    ASSERT_EQ(store.upkeepStep(now).state, State::working);
    // The log copied back, as the next step's look finds it; then no file may grow, or a few
    // pages at most.
    sqlite3_wal_checkpoint_v2(sqlite::Connection::openStore(folder.path)->handle(), nullptr,
                              SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    std::uintmax_t budget = test::FailingWrites::used(folder.dir.path());
    if (error == EDQUOT) budget += 16 << 10;
    std::optional<test::FailingWrites> full;
    full.emplace(error, test::FailingWrites::quota(folder.dir.path(), budget));
    now += 1;
    const auto step = store.upkeepStep(now);
    ASSERT_EQ(step.state, State::noSpace);
    ASSERT_GT(step.spaceNeeded.value_or(0), 0u);
    const auto told = MCPToolResult::error(KelvoBridge::roomSentence(*step.spaceNeeded));
    for (const double later : {0.0, shownindex::ownerGoneAfter + 1, 600.0}) {
      SCOPED_TRACE(later);
      now += later;
      const auto answer = tool.handler(args);
      EXPECT_EQ(answer, told);
      EXPECT_EQ(answer.text.find("Open Kelvo"), std::string::npos);
    }
    full.reset();
    // The owner gone (its process ended), the update rests no more.
    auto db = sqlite::Connection::openStore(folder.path);
    auto record = shownindex::upkeepRecord(*db, screenshots::shownVersionTable).value();
    record.owner = std::to_string(test::goneProcess()) + "-1";
    sqlite::keyvalue::set(*db, screenshots::shownVersionTable, shownindex::upkeepKey,
                          std::to_string(record.done) + " " + std::to_string(record.total) + " " +
                              std::to_string(record.lastStep) + " " + record.owner + " room " +
                              std::to_string(*record.restsForRoom));
    EXPECT_EQ(tool.handler(args),
              MCPToolResult::error(std::string(KelvoBridge::unindexedSentence)));
  }
}

// Kelvo open on a disk or quota with no byte left, its log removed at the last close: its steps
// cannot write even that they rest (a write of the log's first page is refused), so its record
// stays as its last step left it. Past the mark, the tools tell the update resting for room while
// the owner runs and the file system shows no room for a step; with room shown, or the owner
// gone, "Open Kelvo" as before.
TEST(ScreenshotConversionTest, TheToolsTellARestForRoomThatCouldNotBeNoted) {
  UpkeepFolder folder;
  writeEarlierLayout(folder.path, upkeepShots(10), "0");
  double now = 2e9;
  std::uint64_t room = 0;
  KelvoDataReader reader(
      folder.dir.path(), KelvoDataReader::defaultQueryTime, [&] { return now; },
      [&](const std::string& path) {
        EXPECT_EQ(path, folder.dir.path());
        return std::optional(room);
      });
  BridgeConfig config;
  config.redact = true;
  auto tool = KelvoBridge::searchScreenshots(
      std::shared_ptr<KelvoDataReader>(&reader, [](KelvoDataReader*) {}), [&] { return config; });
  const JSONValue args = JSONValue::object({{"query", "plain"}});
  std::uint64_t free = 1ULL << 40;
  shownindex::UpkeepOptions options{[&](const std::string&) { return std::optional(free); }, 0ms};
  {
    ScreenshotStore store(folder.path, {}, options);
    ASSERT_EQ(store.upkeepStep(now).state, State::working);
  }
  ASSERT_FALSE(std::filesystem::exists(folder.path + "-wal"));
  // The desktop opened again; its log holds nothing yet.
  auto store = std::make_unique<ScreenshotStore>(folder.path, sqlite::FtsMergeOptions{}, options);
  sqlite::Connection::openStore(folder.path)->exec("PRAGMA wal_checkpoint(TRUNCATE)");
  ASSERT_EQ(std::filesystem::file_size(folder.path + "-wal"), 0u);
  const std::uintmax_t budget = test::FailingWrites::used(folder.dir.path());
  std::optional<test::FailingWrites> full;
  full.emplace(EDQUOT, test::FailingWrites::quota(folder.dir.path(), budget));
  const double lastStep = now;
  now += shownindex::ownerGoneAfter + 1;
  EXPECT_EQ(store->upkeepStep(now).state, State::noSpace);
  EXPECT_EQ(
      shownindex::upkeepRecord(*sqlite::Connection::openReadOnly(folder.path, sqlite::Origin::own),
                               screenshots::shownVersionTable)
          .value()
          .lastStep,
      lastStep)
      << "nothing could be written";
  const auto resting = MCPToolResult::error(KelvoBridge::roomSentence(0));
  for (const double later : {0.0, 600.0}) {
    SCOPED_TRACE(later);
    now += later;
    const auto answer = tool.handler(args);
    EXPECT_EQ(answer, resting);
    EXPECT_EQ(answer.text.find("Open Kelvo"), std::string::npos);
  }
  const auto unindexed = MCPToolResult::error(std::string(KelvoBridge::unindexedSentence));
  room = 1ULL << 30;
  EXPECT_EQ(tool.handler(args), unindexed) << "room shown: a step could run";
  room = 0;
  full.reset();
  store.reset();
  // The owner gone (its process ended).
  auto db = sqlite::Connection::openStore(folder.path);
  auto record = shownindex::upkeepRecord(*db, screenshots::shownVersionTable).value();
  sqlite::keyvalue::set(*db, screenshots::shownVersionTable, shownindex::upkeepKey,
                        std::to_string(record.done) + " " + std::to_string(record.total) + " " +
                            std::to_string(record.lastStep) + " " +
                            std::to_string(test::goneProcess()) + "-1");
  EXPECT_EQ(tool.handler(args), unindexed);
}

// The sentence of an update resting for room: the figure rounded up to a tenth of a megabyte,
// left out when it is not known.
TEST(ScreenshotConversionTest, TheRoomSentenceGivesTheFigureRoundedUp) {
  const std::string start =
      "Kelvo is updating its search index and needs more room on the disk holding its data";
  const std::string end = ". Free some space, then try again.";
  EXPECT_EQ(KelvoBridge::roomSentence(0), start + end);
  EXPECT_EQ(KelvoBridge::roomSentence(1), start + " (about 100 KB more)" + end);
  EXPECT_EQ(KelvoBridge::roomSentence(12'300'001), start + " (about 12.4 MB more)" + end);
  EXPECT_EQ(KelvoBridge::roomSentence(2'000'000'000), start + " (about 2 GB more)" + end);
  EXPECT_EQ(KelvoBridge::unindexedAnswer(40, 0), start + end);
  EXPECT_EQ(KelvoBridge::unindexedAnswer(40, std::nullopt), KelvoBridge::updatingSentence(40));
  EXPECT_EQ(KelvoBridge::unindexedAnswer(std::nullopt, std::nullopt),
            KelvoBridge::unindexedSentence);
}

// The two files whose index work asks for room: a store the library made whose shown index was
// made by older rules than today's (as after an update that raises them), and a file of the
// release before today's, its shown index made by older rules still, which converts.
enum class Due { shownStale, conversion };

const char* nameOf(Due due) {
  return due == Due::shownStale ? "the shown index stale" : "a conversion due";
}

void writeDue(Due due, const std::string& path, const std::vector<ScreenshotRecord>& rows) {
  if (due == Due::conversion) {
    writeEarlierLayout(path, rows, "0");
    return;
  }
  {
    ScreenshotStore store(path);
    for (const auto& r : rows) store.insert(r);
  }
  auto db = sqlite::Connection::openStore(path);
  db->exec("UPDATE meta SET value = '1' WHERE key = 'shown_version'");
}

// Kelvo open, its index work resting for room from its very first step (no record of any step
// before it): the tools name the room at every look, and again after the rest's step, never
// "Open Kelvo" nor "update it"; with a figure where the store could note what it lacks, without
// one where the disk refused even that. Both files whose work asks for room. Once no process has
// the store open, "Open Kelvo", with room or without.
TEST(ScreenshotConversionTest, KelvoOpenAndRestingForRoomFromItsFirstStepIsToldByTheRoom) {
  constexpr std::uint64_t kRoom = 300 << 10;
  for (const Due due : {Due::shownStale, Due::conversion}) {
    for (const bool noted : {true, false}) {
      SCOPED_TRACE(std::string(nameOf(due)) + (noted ? ", the rest noted" : ", nothing written"));
      UpkeepFolder folder;
      writeDue(due, folder.path, upkeepShots(40));
      const double start = 2e9;
      double now = start;
      std::uint64_t room = kRoom;
      KelvoDataReader reader(
          folder.dir.path(), KelvoDataReader::defaultQueryTime, [&] { return now; },
          [&](const std::string&) { return std::optional(room); });
      BridgeConfig config;
      config.redact = true;
      auto tool = KelvoBridge::searchScreenshots(
          std::shared_ptr<KelvoDataReader>(&reader, [](KelvoDataReader*) {}),
          [&] { return config; });
      const JSONValue args = JSONValue::object({{"query", "kubernetes"}});
      test::SteppingProcess kelvo(
          folder.path, test::openedWithRoom<ScreenshotStore>(folder.path, kRoom), !noted);
      ASSERT_TRUE(kelvo.ready());
      auto expectRoomTold = [&](const test::SteppingProcess::Told& step, double after) {
        ASSERT_EQ(step.state, State::noSpace);
        ASSERT_GT(step.need, kRoom);
        const auto told =
            MCPToolResult::error(KelvoBridge::roomSentence(noted ? step.need - kRoom : 0));
        for (const double at : {1.0, 7.0, 14.0}) {
          SCOPED_TRACE(after + at);
          now = start + after + at;
          const auto answer = tool.handler(args);
          EXPECT_TRUE(answer.isError);
          EXPECT_EQ(answer.text, told.text);
          EXPECT_EQ(answer.text.find("Open Kelvo"), std::string::npos);
          EXPECT_EQ(answer.text.find("update it"), std::string::npos);
        }
      };
      expectRoomTold(kelvo.step(start), 0);
      // After the rest, a step that still lacks room tells the same.
      expectRoomTold(kelvo.step(start + 60), 60);
      const auto unindexed = MCPToolResult::error(std::string(KelvoBridge::unindexedSentence));
      kelvo.end();
      EXPECT_EQ(tool.handler(args).text, unindexed.text)
          << "no process has the store open, room short";
      room = 1ULL << 40;
      EXPECT_EQ(tool.handler(args).text, unindexed.text)
          << "no process has the store open, room ample";
    }
  }
}

// The room the first step asks for is the room the work takes: the disk or quota holding the
// data with that much room takes the work to its end without a rest, the steps claiming room for
// their writes, a reserve and the log as they go; with less, the first step rests before any of
// the work is written, telling readers what more it lacks, and once that much more is freed the
// work runs to its end. Both files whose work asks for room, on a quota no free-space figure
// overstates (what is free is the budget less what the files take). Steps make as many rows as a
// given clock lets them, the same on any machine.
TEST(ScreenshotConversionTest, TheRoomAskedIsTheRoomTheWorkTakes) {
  std::vector<ScreenshotRecord> rows;
  for (int i = 1; i <= 300; ++i) {
    ScreenshotRecord r = upkeepShot(i);
    for (int w = 0; w < 60; ++w) r.ocrText += " w" + std::to_string(i * 1000 + w);
    rows.push_back(std::move(r));
  }
  for (const Due due : {Due::shownStale, Due::conversion}) {
    SCOPED_TRACE(nameOf(due));
    std::optional<std::uint64_t> asked;  // the first step's need, the same for every folder
    // The room at the start: too little for the first step, half of what it asks, all of it.
    for (const int row : {0, 1, 2}) {
      SCOPED_TRACE(row);
      UpkeepFolder folder;
      writeDue(due, folder.path, rows);
      const std::string dir = folder.dir.path();
      std::uintmax_t budget = std::numeric_limits<std::uintmax_t>::max();
      auto free = [&] {
        const std::uintmax_t used = test::FailingWrites::used(dir);
        return std::optional<std::uint64_t>(budget > used ? budget - used : 0);
      };
      test::FailingWrites quota(EDQUOT, test::FailingWrites::quota(dir, budget));
      test::GivenClock clock(2ms);
      shownindex::UpkeepOptions options{[&](const std::string&) { return free(); }};
      options.clock = clock.clock();
      ScreenshotStore store(folder.path, {}, options);
      // The room at the first step, what the open wrote aside.
      const std::uintmax_t before = test::FailingWrites::used(dir);
      budget = before + (row == 0 ? 300 << 10 : row == 1 ? asked.value() / 2 : asked.value());
      double now = 2e9;
      const std::uint64_t freeAtStart = free().value();
      const auto converting = store.flag(screenshots::convertingKey);
      auto step = store.upkeepStep(now);
      if (row < 2) {
        ASSERT_EQ(step.state, State::noSpace);
        ASSERT_TRUE(step.spaceNeeded.has_value());
        if (!asked) asked = step.spaceNeeded;
        EXPECT_EQ(step.spaceNeeded, asked) << "the same work asks the same room";
        EXPECT_EQ(step.progress.done, 0);
        // Nothing of the work written: the file as it was but for the record.
        const auto record = shownindex::upkeepRecord(
            *sqlite::Connection::openReadOnly(folder.path, sqlite::Origin::own),
            screenshots::shownVersionTable);
        ASSERT_TRUE(record.has_value());
        ASSERT_TRUE(record->restsForRoom.has_value());
        EXPECT_EQ(record->done, 0);
        const std::uint64_t more = *record->restsForRoom;
        EXPECT_EQ(more, *asked - freeAtStart) << "what is lacking beside what was free";
        EXPECT_EQ(store.flag(screenshots::convertingKey), converting);
        budget += more;
        step = store.upkeepStep(now += 1);
      }
      for (int steps = 0; step.state != State::idle; ++steps) {
        ASSERT_LT(steps, 5000) << "the work ends";
        ASSERT_NE(step.state, State::noSpace)
            << "rested with " << free().value() << " free, asking " << step.spaceNeeded.value_or(0)
            << " of " << *asked;
        step = store.upkeepStep(now += 1);
      }
      EXPECT_EQ(quota.refused(), 0) << "the files took no more than was asked";
    }
  }
}

// Words of screenshots deleted while the file converts leave the file, though the store that
// deleted them closed before the switch: those the new indexes already held go with the merge the
// switch owes them, the earlier indexes' copies with their freeing. The merge stays owed in the
// file until it ends, so a process killed just after the switch leaves it to the next one.
TEST(ScreenshotConversionTest, WordsDeletedDuringAConversionLeaveTheFile) {
  for (const bool killedAfterTheSwitch : {false, true}) {
    SCOPED_TRACE(killedAfterTheSwitch ? "killed after the switch" : "carried on to the end");
    UpkeepFolder folder;
    auto records = upkeepShots(30);
    records[0].ocrText += " zqxmadeword";     // made again before its delete
    records[29].ocrText += " zqxunmadeword";  // deleted before it is made again
    writeEarlierLayout(folder.path, records, currentRules());
    test::MergeReports reports;
    auto store = std::make_unique<ScreenshotStore>(
        folder.path, sqlite::FtsMergeOptions{.settle = 1h, .retry = 1h, .report = reports.sink()},
        kRowAStep);
    for (int i = 0; i < 29; ++i) ASSERT_EQ(store->upkeepStep().state, State::working);
    ASSERT_TRUE(store->flag(screenshots::convertingKey).has_value());
    {
      ScreenshotStore deleting(folder.path);
      deleting.remove(1);
      deleting.remove(30);
    }
    if (killedAfterTheSwitch) {
      store.reset();
      const std::string path = folder.path;
      test::ForkedWorker worker([&](const std::function<void()>& ready) {
        ScreenshotStore converting(path, {}, kRowAStep);
        while (converting.flag(screenshots::convertingKey)) converting.upkeepStep();
        ready();
        for (;;) ::pause();
        return 0;
      });
      ASSERT_TRUE(worker.ready());
      ASSERT_TRUE(worker.kill());
      store = std::make_unique<ScreenshotStore>(
          folder.path, sqlite::FtsMergeOptions{.settle = 1h, .retry = 1h, .report = reports.sink()},
          kRowAStep);
    }
    EXPECT_EQ(store->upkeepAll().state, State::idle);
    store.reset();
    for (const auto& report : reports.all()) EXPECT_TRUE(report.ok) << report.error;
    expectWhole(folder.path);
    auto db = sqlite::Connection::openStore(folder.path);
    db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    for (const std::string& file : {folder.path, folder.path + "-wal"}) {
      const std::string bytes = files::readFile(file, 1 << 26).value_or("");
      for (const char* word : {"zqxmadeword", "zqxunmadeword"}) {
        EXPECT_EQ(bytes.find(word), std::string::npos) << word << " in " << file;
      }
    }
  }
}

// With too little free space for the new indexes, the store still opens and captures in the
// layout it has, and says how much room the conversion needs; once there is room, it converts.
TEST(ScreenshotConversionTest, TooLittleSpaceLeavesTheStoreCapturingInItsLayout) {
  UpkeepFolder folder;
  writeEarlierLayout(folder.path, upkeepShots(20), currentRules());
  std::uint64_t free = 1024;
  shownindex::UpkeepOptions options{[&](const std::string&) { return std::optional(free); }, 0ms};
  ScreenshotStore store(folder.path, {}, options);
  const auto step = store.upkeepStep();
  EXPECT_EQ(step.state, State::noSpace);
  ASSERT_TRUE(step.spaceNeeded.has_value());
  EXPECT_GT(*step.spaceNeeded, free);
  ScreenshotRecord r("/shots/tight.png", "tight.png", 1.9e9);
  r.ocrText = "captured while tight";
  const std::int64_t id = store.insert(r);
  KelvoDataReader reader(folder.dir.path());
  for (Index index : {Index::stored, Index::shown}) {
    const auto found = reader.searchScreenshots("tight", {}, {}, {}, {}, 10, {}, {}, index);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, id);
  }
  free = std::uint64_t{1} << 40;
  EXPECT_EQ(store.upkeepAll().state, State::idle);
  EXPECT_EQ(reader.searchScreenshots("tight", {}, {}, {}, {}, 10, {}, {}, Index::shown).size(), 1u);
  expectWhole(folder.path);
}

// Under a quota below what the conversion asks for (a quota no free-space figure shows), a
// capture from the desktop's capture path (another connection) lands after every step, at the
// wall the steps reach, and after the store is opened again (the desktop started anew, knowing
// nothing of the wall): each step claims its room and a reserve in the file and its log before it
// writes, so the steps rest, with what the work asks for, before they take the room captures
// need, and the log is copied back. Once the quota grows the conversion ends.
TEST(ScreenshotConversionTest, UnderAQuotaBelowItsNeedEveryCaptureLandsAndTheConversionRests) {
  UpkeepFolder folder;
  std::vector<ScreenshotRecord> rows;
  for (int i = 1; i <= 120; ++i) {
    ScreenshotRecord r = upkeepShot(i);
    for (int w = 0; w < 400; ++w) r.ocrText += " w" + std::to_string(i * 1000 + w);
    rows.push_back(std::move(r));
  }
  writeEarlierLayout(folder.path, rows, currentRules());
  std::uint64_t free = 1ULL << 40;
  shownindex::UpkeepOptions options{[&](const std::string&) { return std::optional(free); }, 0ms};
  options.reserve = 128 << 10;
  auto worker = std::make_unique<ScreenshotStore>(folder.path, sqlite::FtsMergeOptions{}, options);
  ScreenshotStore capturer(folder.path);
  std::uintmax_t budget = test::FailingWrites::used(folder.dir.path()) + (3 << 19);
  std::optional<test::FailingWrites> quota;
  quota.emplace(EDQUOT, test::FailingWrites::quota(folder.dir.path(), budget));
  int captures = 0;
  auto capture = [&] {
    ScreenshotRecord c("/shots/capture" + std::to_string(captures) + ".png", "c.png",
                       1.9e9 + captures);
    c.ocrText = "captured under the quota";
    ++captures;
    EXPECT_NO_THROW(capturer.insert(c)) << "capture " << captures;
  };
  double now = 2e9;  // each step a second after the last
  shownindex::UpkeepStep step;
  int steps = 0;
  for (;; ++steps) {
    ASSERT_LT(steps, 400);
    step = worker->upkeepStep(now += 1);
    capture();
    if (step.state != State::working) break;
  }
  EXPECT_GT(steps, 0) << "the budget gives the first steps room";
  EXPECT_EQ(step.state, State::noSpace);
  EXPECT_GT(step.spaceNeeded.value_or(0), 0u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(worker->upkeepStep(now += 1).state, State::noSpace);
    capture();
  }
  // The desktop started again, once its earlier claim is no one's.
  worker.reset();
  worker = std::make_unique<ScreenshotStore>(folder.path, sqlite::FtsMergeOptions{}, options);
  now += shownindex::ownerGoneAfter;
  for (int i = 0; i < 10; ++i) {
    step = worker->upkeepStep(now += 1);
    EXPECT_EQ(step.state, State::noSpace);
    EXPECT_GT(step.spaceNeeded.value_or(0), 0u);
    capture();
  }
  KelvoDataReader reader(folder.dir.path());
  EXPECT_EQ(reader.searchScreenshots("captured", {}, {}, {}, {}, 100, {}, {}, Index::stored).size(),
            static_cast<std::size_t>(captures));
  budget += 64 << 20;
  free += 1ULL << 30;
  for (int i = 0; step.state != State::idle; ++i) {
    ASSERT_LT(i, 2000);
    step = worker->upkeepStep(now += 1);
    ASSERT_NE(step.state, State::noSpace);
  }
  quota.reset();
  worker.reset();
  for (Index index : {Index::stored, Index::shown}) {
    EXPECT_EQ(reader.searchScreenshots("captured", {}, {}, {}, {}, 100, {}, {}, index).size(),
              static_cast<std::size_t>(captures));
  }
  expectWhole(folder.path);
}

// Rows whose text another program changes while the desktop program has the file open, in
// today's layout and half-way through bringing each earlier one over: through the sqlite3 shell,
// and as an earlier release's writer does, which also deletes the row's entry from the stored
// index by its rowid and writes its own. The words a row no longer holds find it nowhere at once;
// the next upkeep steps make the changed rows' words found, and the store's own rewrite after
// that leaves both indexes whole.
TEST(ScreenshotConversionTest, RowsAnotherProgramChangesAreFoundByTheirNewWordsOnly) {
  enum class Writer { shell, earlierRelease };
  struct Edit {
    std::int64_t id;  // (id % 5) tells its kind: see `upkeepShot`
    Writer writer;
  };
  const std::vector<Edit> edits = {
      {1, Writer::shell},            // with a URL: kept apart
      {2, Writer::shell},            // with a caption: kept apart
      {4, Writer::shell},            // plain
      {5, Writer::shell},            // with a hidden address: a shown copy, kept apart
      {6, Writer::earlierRelease},   // with a URL
      {9, Writer::earlierRelease},   // plain
      {10, Writer::earlierRelease},  // with a hidden address
  };
  constexpr int kRows = 12;
  // Each row's own words, which no other row's word begins with.
  auto word = [](const char* stem, std::int64_t id) {
    return std::string(stem) + static_cast<char>('a' + id - 1);
  };
  std::vector<ScreenshotRecord> rows = upkeepShots(kRows);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].ocrText += " " + word("orig", i + 1);
  // What the earlier release writes into its stored index for a row.
  const std::string earlierEntry =
      "INSERT INTO screenshots_fts(rowid, name, title, tags, client, summary, app, url, "
      "ocr_text) SELECT id, substr(path, length(rtrim(path, replace(path, '/', ''))) + 1), "
      "title, replace(tags, ',', ' '), client, CASE WHEN summary IS NULL THEN coalesce(caption, "
      "'') WHEN caption IS NULL THEN summary ELSE summary || char(10) || caption END, app, url, "
      "ocr_text FROM screenshots WHERE id = ";
  std::string editSQL;
  for (const Edit& edit : edits) {
    const std::string id = std::to_string(edit.id);
    editSQL += "UPDATE screenshots SET ocr_text = '" + word("edit", edit.id) +
               " words' WHERE id = " + id + ";";
    if (edit.writer == Writer::earlierRelease) {
      editSQL += "DELETE FROM screenshots_fts WHERE rowid = " + id + ";" + earlierEntry + id + ";";
    }
  }

  const std::vector<std::optional<Layout>> layouts = {std::nullopt, Layout::copying,
                                                      Layout::storedOfEveryRow};
  std::vector<std::unique_ptr<UpkeepFolder>> folders;
  std::vector<std::unique_ptr<ScreenshotStore>> stores;
  std::vector<std::string> shell = {"sqlite3", "-bail"};
  for (const auto& layout : layouts) {
    folders.push_back(std::make_unique<UpkeepFolder>());
    const std::string& path = folders.back()->path;
    if (layout) {
      writeLayout(*layout, path, rows, currentRules());
      // Half-way: the conversion has made the first rows.
      stores.push_back(
          std::make_unique<ScreenshotStore>(path, sqlite::FtsMergeOptions{}, kRowAStep));
      for (int i = 0; i < kRows / 2; ++i) {
        ASSERT_EQ(stores.back()->upkeepStep().state, State::working);
      }
      ASSERT_TRUE(stores.back()->flag(screenshots::convertingKey).has_value());
    } else {
      stores.push_back(std::make_unique<ScreenshotStore>(path));
      for (const auto& r : rows) stores.back()->insert(r);
    }
    if (shell.size() > 2) shell.push_back(".open '" + path + "'");
    if (shell.size() == 2) shell.push_back(path);
    shell.push_back(editSQL);
  }
  const auto edited = test::run(shell);
  ASSERT_EQ(edited.status, 0) << edited.err;

  for (std::size_t l = 0; l < layouts.size(); ++l) {
    SCOPED_TRACE(layouts[l] ? nameOf(*layouts[l]) : "today's layout");
    const std::string& path = folders[l]->path;
    ScreenshotStore& store = *stores[l];
    KelvoDataReader reader(folders[l]->dir.path());
    // Until the repair has ended the answers say that rows await it, in today's layout as
    // half-way through a conversion: the stored text's rows are partial, and the shown index is
    // not searched.
    bool awaiting = false;
    auto found = [&](const std::string& text, Index index) {
      std::vector<std::int64_t> ids;
      const auto answer = reader.searchScreenshots(text, {}, {}, {}, {}, 100, {}, {}, index);
      EXPECT_EQ(answer.ending, awaiting ? Ending::awaitingRepair : Ending::complete) << text;
      for (const auto& row : answer) ids.push_back(row.id);
      return ids;
    };
    // `stem`'s word of each row changed finds it (or nothing, when `foundByIt` is false); every
    // row not touched is found by its own word.
    auto expectFound = [&](const char* stem, bool foundByIt, const std::string& when) {
      SCOPED_TRACE(when);
      for (Index index : {Index::stored, Index::shown}) {
        if (awaiting && index == Index::shown) {
          const auto answer =
              reader.searchScreenshots(word(stem, 1), {}, {}, {}, {}, 100, {}, {}, index);
          EXPECT_EQ(answer.ending, Ending::unindexed);
          EXPECT_TRUE(answer.empty());
          continue;
        }
        for (const Edit& edit : edits) {
          const auto expected =
              foundByIt ? std::vector<std::int64_t>{edit.id} : std::vector<std::int64_t>{};
          EXPECT_EQ(found(word(stem, edit.id), index), expected)
              << word(stem, edit.id) << (index == Index::stored ? " stored" : " shown");
        }
        for (std::int64_t id : {3, 7, 8, 11, 12}) {
          EXPECT_EQ(found(word("orig", id), index), std::vector<std::int64_t>{id});
        }
      }
    };
    awaiting = true;
    expectFound("orig", false, "before the next step");
    awaiting = false;
    auto plain = sqlite::Connection::openStore(path);
    int steps = 0;
    while (!screenshots::captureOrderFrom(*plain)) {
      ASSERT_EQ(store.upkeepStep().state, State::working);
      ASSERT_LT(++steps, 2 * kRows);
    }
    expectFound("orig", false, "once repaired");
    expectFound("edit", true, "once repaired");
    ASSERT_EQ(store.upkeepAll().state, State::idle);
    expectFound("edit", true, "once brought over");
    expectWhole(path);
    for (const Edit& edit : edits) {
      auto row = *store.record(edit.id);
      row.ocrText = word("final", edit.id) + " words";
      store.update(row);
    }
    expectFound("edit", false, "after the store's own rewrite");
    expectFound("final", true, "after the store's own rewrite");
    expectWhole(path);
  }
}

// Ten rows of the store's, then `count` rows ("outsider words") the sqlite3 shell adds after them.
void writeOutsideRows(const std::string& path, std::int64_t count) {
  {
    ScreenshotStore store(path);
    for (const auto& r : upkeepShots(10)) store.insert(r);
  }
  const auto written = test::run(
      {"sqlite3", path,
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
           std::to_string(count) +
           ") INSERT INTO screenshots(path, original_name, created_at, indexed_at, ocr_text) "
           "SELECT '/shots/outside' || i || '.png', 'outside' || i || '.png', 1.8e9 + i, 1.8e9 "
           "+ i, 'outsider words' FROM n;"});
  ASSERT_EQ(written.status, 0) << written.err;
}

// Rows another program wrote without the store (here the sqlite3 shell) wait for the upkeep
// steps, not the open: each step repairs as many of them as its time allows at
// `repairRowTime` a row, the searches between find those repaired so far and no other, and the
// capture-order key is written afresh once all are.
TEST(ScreenshotConversionTest, TheRepairOfOutsideWritesIsSplitOverSteps) {
  constexpr std::int64_t kOutside = 50;
  constexpr auto kStep = 10ms;
  constexpr std::int64_t kPerStep = kStep / ScreenshotStore::repairRowTime;
  static_assert(kOutside > 2 * kPerStep);
  UpkeepFolder folder;
  ASSERT_NO_FATAL_FAILURE(writeOutsideRows(folder.path, kOutside));
  ScreenshotStore store(folder.path, {}, {{}, kStep});
  auto plain = sqlite::Connection::openStore(folder.path);
  EXPECT_FALSE(screenshots::captureOrderFrom(*plain).has_value());
  KelvoDataReader reader(folder.dir.path());
  // Until the last row is repaired the answers say that rows await it: the stored text's rows
  // found so far are partial, and the shown index is not searched.
  auto expectFound = [&](std::int64_t count) {
    const bool awaiting = count < kOutside;
    const auto stored =
        reader.searchScreenshots("outsider", {}, {}, {}, {}, 100, {}, {}, Index::stored);
    EXPECT_EQ(stored.ending, awaiting ? Ending::awaitingRepair : Ending::complete);
    EXPECT_EQ(static_cast<std::int64_t>(stored.size()), count);
    const auto shown =
        reader.searchScreenshots("outsider", {}, {}, {}, {}, 100, {}, {}, Index::shown);
    EXPECT_EQ(shown.ending, awaiting ? Ending::unindexed : Ending::complete);
    EXPECT_EQ(static_cast<std::int64_t>(shown.size()), awaiting ? 0 : count);
  };
  expectFound(0);
  std::int64_t repaired = 0;
  int steps = 0;
  for (;;) {
    const auto step = store.upkeepStep();
    if (step.state == State::idle) break;
    ASSERT_EQ(step.state, State::working);
    ASSERT_LT(++steps, 2 * kOutside);
    EXPECT_EQ(step.progress.total, kOutside);
    EXPECT_LE(step.progress.done - repaired, kPerStep) << "step " << steps;
    EXPECT_GE(step.progress.done, repaired);
    repaired = step.progress.done;
    expectFound(repaired);
  }
  EXPECT_EQ(repaired, kOutside);
  EXPECT_GT(steps, kOutside / kPerStep);
  EXPECT_TRUE(screenshots::captureOrderFrom(*plain).has_value());
  expectWhole(folder.path);
}

// A folder of the release before the shown index is judged to need what its conversion makes:
// beyond what a file of one row needs and makes (the log; a page each table holds), at least the
// pages the new shown index, the shown text and the new stored index of the rows kept apart hold
// at the switch, and at most a quarter more. Browsed rows mostly carry URLs (every browser
// screenshot has one), which keeps them apart, and a few a value the redactor hides, which gives
// them shown text; the other shapes take each share to its ends. Its open makes an empty shown
// index, which tells nothing of the words to come.
TEST(ScreenshotConversionTest, APreviousReleasesFolderIsJudgedToNeedWhatItsConversionMakes) {
  struct Shape {
    const char* name;
    int urlOfEight;   // rows of every eight that carry a URL
    int hiddenOfTen;  // rows of every ten whose text holds a value the redactor hides
  };
  auto shaped = [](const Shape& shape, int count) {
    std::vector<ScreenshotRecord> records;
    for (int i = 1; i <= count; ++i) {
      const std::string n = std::to_string(i);
      records.emplace_back("/shots/Shot " + n + ".png", "Shot " + n + ".png", 1.7e9 + i, 1.7e9);
      auto& r = records.back();
      for (int k = 0; k < 40; ++k) r.ocrText += " w" + n + "x" + std::to_string(k);
      if (i % 8 < shape.urlOfEight) {
        r.url = "https://docs.example.org/page/" + n + "?tab=" + std::to_string(i % 7);
      }
      if (i % 10 < shape.hiddenOfTen) r.ocrText += " mail ada" + n + "@example.org";
    }
    return records;
  };
  shownindex::UpkeepOptions noRoom{
      [](const std::string&) { return std::optional<std::uint64_t>(0); }, 0ms};
  auto needOf = [&](const std::string& path) {
    ScreenshotStore store(path, {}, noRoom);
    const auto step = store.upkeepStep();
    EXPECT_EQ(step.state, State::noSpace);
    return step.spaceNeeded.value_or(0);
  };
  // What the conversion of the folder at `path` made, in the pages of the tables it leaves: a row
  // a step, whose indexes hold the most segments, and as many whatever the machine's speed.
  auto madeOf = [](const std::string& path) -> std::uint64_t {
    ScreenshotStore store(path, {}, kRowAStep);
    auto db = sqlite::Connection::openStore(path);
    for (int i = 0; i < 10000 && !sqlite::hasTable(*db, "kelvo_retired_fts"); ++i) {
      EXPECT_EQ(store.upkeepStep().state, State::working);
    }
    const auto made =
        sqlite::pageBytes(*db, {"screenshots_fts_data", "screenshots_fts_idx",
                                "screenshots_fts_docsize", "screenshots_shown_fts_data",
                                "screenshots_shown_fts_idx", "screenshots_shown_fts_docsize",
                                "screenshots_shown_text", "screenshots_stored_apart"});
    EXPECT_TRUE(made.has_value());
    return made.value_or(0);
  };
  for (const Shape& shape :
       {Shape{"browsed", 5, 1}, Shape{"every row apart", 8, 0}, Shape{"no row apart", 0, 0},
        Shape{"every row hiding a value", 0, 10}}) {
    SCOPED_TRACE(shape.name);
    UpkeepFolder one;
    UpkeepFolder many;
    writeEarlierLayout(one.path, shaped(shape, 1), "", 0, true, false);
    writeEarlierLayout(many.path, shaped(shape, 400), "", 0, true, false);
    const std::uint64_t base = needOf(one.path);
    const std::uint64_t need = needOf(many.path) - std::min(needOf(many.path), base);
    const std::uint64_t baseMade = madeOf(one.path);
    const std::uint64_t whole = madeOf(many.path);
    const std::uint64_t made = whole - std::min(whole, baseMade);
    EXPECT_EQ(upkeepScalar(*sqlite::Connection::openStore(many.path),
                           "SELECT count(*) FROM screenshots_shown_text") > 0,
              shape.hiddenOfTen > 0);
    EXPECT_GE(need, made) << "need " << need;
    EXPECT_LE(need, made + made / 4) << "made " << made;
  }
}

// The rows left in the retired indexes' tables, and the tables themselves.
std::int64_t retiredLeft(sqlite::Connection& db) {
  std::int64_t left = 0;
  for (const char* retired : {"kelvo_retired_fts", "kelvo_retired_shown_fts"}) {
    for (const char* part : {"", "_content", "_docsize", "_data", "_idx"}) {
      const std::string table = std::string(retired) + part;
      if (!sqlite::hasTable(db, table)) continue;
      ++left;
      if (*part != '\0') left += upkeepScalar(db, "SELECT count(*) FROM " + table);
    }
  }
  return left;
}

// On a disk too full for the log to grow past a few pages (the database file itself has room
// inside), the freeing goes on in the room it has: each step frees rows or, its write having
// found no room, asks for room (never for none) and writes less the next time, the log begun
// again; the freeing ends once the room allows.
TEST(ScreenshotConversionTest, FreeingGoesOnWhenTheLogFindsLittleRoom) {
  UpkeepFolder folder;
  writeEarlierLayout(folder.path, upkeepShots(150), currentRules(), 300);
  ScreenshotStore store(folder.path, {}, kRowAStep);
  auto db = sqlite::Connection::openStore(folder.path);
  for (int i = 0; i < 1000 && retiredLeft(*db) == 0; ++i) {
    ASSERT_EQ(store.upkeepStep().state, State::working);
  }
  std::int64_t left = retiredLeft(*db);
  ASSERT_GT(left, 0);
  // Whether a step freed rows after one whose write found no room.
  bool full = false;
  bool movedAfterFull = false;
  {
    test::FailingWrites disk(ENOSPC, test::FailingWrites::logBeyond(40 * 1024));
    for (int i = 0; i < 40 && left > 0; ++i) {
      SCOPED_TRACE(i);
      const auto step = store.upkeepStep();
      const std::int64_t now = retiredLeft(*db);
      if (step.state == State::noSpace) {
        full = true;
        EXPECT_GT(step.spaceNeeded.value_or(0), 0u);
        EXPECT_EQ(now, left);
      } else {
        ASSERT_EQ(step.state, State::working);
        EXPECT_LT(now, left);
        movedAfterFull = movedAfterFull || full;
      }
      left = now;
    }
  }
  EXPECT_TRUE(full);
  EXPECT_TRUE(movedAfterFull);
  EXPECT_EQ(store.upkeepAll().state, State::idle);
  EXPECT_EQ(retiredLeft(*db), 0);
  expectWhole(folder.path);
}

// A store's steps timed by a clock the test gives, each reading of it `tick` after the last,
// whose commits of the store's own connection take `slow` more by that clock while `armed`: a
// step whose commit crosses its time, as FTS5's merge work or a slow disk makes one. How many rows
// a step makes then is the same on a fast machine and on a loaded one.
struct SlowCommits {
  explicit SlowCommits(std::chrono::milliseconds slow) : slow(slow) {}
  std::chrono::milliseconds slow;
  test::GivenClock time;
  std::atomic<bool> armed = false;
  // The options of a store whose steps hold the lock for at most `step` by `time`.
  shownindex::UpkeepOptions options(std::chrono::milliseconds step) {
    return {.freeSpace = {},
            .step = step,
            .onOpen =
                [this](sqlite::Connection& db) {
                  sqlite3_commit_hook(
                      db.handle(),
                      [](void* self) {
                        auto& commits = *static_cast<SlowCommits*>(self);
                        if (commits.armed) commits.time.advance(commits.slow);
                        return 0;
                      },
                      this);
                },
            .clock = time.clock()};
  }
};

// Converts the earlier file through `store` until its retired indexes are to be freed.
void stepUntilRetired(ScreenshotStore& store, sqlite::Connection& db) {
  for (int i = 0; i < 10000 && retiredLeft(db) == 0; ++i) {
    ASSERT_EQ(store.upkeepStep().state, State::working);
  }
  ASSERT_GT(retiredLeft(db), 0);
}

// The rows the retired indexes' tables hold beyond what opening them reads.
std::int64_t retiredRows(sqlite::Connection& db) {
  std::int64_t rows = 0;
  for (const char* retired : {"kelvo_retired_fts", "kelvo_retired_shown_fts"}) {
    const std::string name = retired;
    if (!sqlite::hasTable(db, name)) continue;
    for (const std::string& part : {name + "_content", name + "_docsize", name + "_idx"}) {
      rows += upkeepScalar(db, "SELECT count(*) FROM " + part);
    }
    rows += upkeepScalar(db, "SELECT count(*) FROM " + name + "_data WHERE id > 10");
  }
  return rows;
}

// The rows the next step of `store` that frees rows frees (a step dropping an emptied index
// frees none).
std::int64_t rowsFreedByAStep(ScreenshotStore& store, sqlite::Connection& db) {
  for (int i = 0; i < 4; ++i) {
    const std::int64_t before = retiredRows(db);
    EXPECT_EQ(store.upkeepStep().state, State::working);
    if (const std::int64_t freed = before - retiredRows(db); freed > 0) return freed;
  }
  return 0;
}

// The freeing's steps are paced by their commits: a step whose commit crossed the step's time
// has the next free one batch only, where its time holds several. (The pace's own rule, that a
// commit within its time leaves the next step as large, is tested with given times.) The steps
// go by a given clock, a batch taking 10 ms of a step's 100: the first step frees a few batches
// and leaves rows to the next on any machine.
TEST(ScreenshotConversionTest, AFreeingCommitPastItsTimeHasTheNextStepFreeFewerRows) {
  constexpr auto kStep = 100ms;
  UpkeepFolder folder;
  writeEarlierLayout(folder.path, upkeepShots(3000), currentRules(), 300);
  SlowCommits commits{3 * kStep};
  ScreenshotStore store(folder.path, {}, commits.options(kStep));
  auto db = sqlite::Connection::openStore(folder.path);
  // The conversion's steps, with the time standing, make every row they may.
  ASSERT_NO_FATAL_FAILURE(stepUntilRetired(store, *db));
  commits.time.tick(5ms);
  commits.armed = true;
  const std::int64_t first = rowsFreedByAStep(store, *db);
  commits.armed = false;
  ASSERT_GT(first, screenshots::kFreeBatch);
  const std::int64_t next = rowsFreedByAStep(store, *db);
  EXPECT_GT(next, 0) << "first " << first;
  EXPECT_LE(next, screenshots::kFreeBatch) << "first " << first;
  commits.time.tick(0ms);
  EXPECT_EQ(store.upkeepAll().state, State::idle);
  expectWhole(folder.path);
}

// The repair's steps are paced by their commits: a step whose commit crossed the step's time
// has the next repair one row only, where its time holds several. (The pace's own rule, that a
// commit within its time leaves the next step as large, is tested with given times.) The steps
// go by a given clock, a row taking 10 ms of a step's 500: the first step repairs a few dozen
// and leaves rows to the next on any machine.
TEST(ScreenshotConversionTest, ARepairCommitPastItsTimeHasTheNextStepRepairFewerRows) {
  constexpr auto kStep = 500ms;
  constexpr std::int64_t kOutside = 1500;
  // A step repairs at most as many rows as its time holds at `repairRowTime` a row: the steps
  // with the time standing at the end finish in two.
  static_assert(kStep / ScreenshotStore::repairRowTime < kOutside);
  UpkeepFolder folder;
  ASSERT_NO_FATAL_FAILURE(writeOutsideRows(folder.path, kOutside));
  SlowCommits commits{kStep};
  commits.time.tick(5ms);
  ScreenshotStore store(folder.path, {}, commits.options(kStep));
  commits.armed = true;
  // A step that makes the indexes again from their views, which repairs no row, may come first.
  shownindex::UpkeepStep first;
  for (int i = 0; i < 3 && first.progress.done == 0; ++i) {
    first = store.upkeepStep();
    ASSERT_EQ(first.state, State::working);
  }
  commits.armed = false;
  ASSERT_GT(first.progress.done, 1);
  const auto next = store.upkeepStep();
  ASSERT_EQ(next.state, State::working);
  ASSERT_LT(next.progress.done, next.progress.total);
  EXPECT_EQ(next.progress.done - first.progress.done, 1) << "first " << first.progress.done;
  commits.time.tick(0ms);
  EXPECT_EQ(store.upkeepAll().state, State::idle);
  expectWhole(folder.path);
}

// The repair and freeing take the time a step may hold the lock from the upkeep, as its other
// stages do: at a minute one step repairs every one of a row more than the usual step time holds
// (a minute leaves rows taking a tenth of a second each, as a loaded machine makes them, room),
// and at no time a freeing step frees one batch.
TEST(ScreenshotConversionTest, TheRepairAndFreeingStepForTheTimeTheUpkeepGives) {
  {
    SCOPED_TRACE("the repair, a minute a step");
    constexpr std::int64_t kOutside = shownindex::stepTime / ScreenshotStore::repairRowTime + 1;
    UpkeepFolder folder;
    ASSERT_NO_FATAL_FAILURE(writeOutsideRows(folder.path, kOutside));
    ScreenshotStore store(folder.path, {}, {{}, 1min});
    shownindex::UpkeepStep step;
    // A step that makes the indexes again from their views may come first.
    for (int i = 0; i < 3 && step.progress.done == 0; ++i) step = store.upkeepStep();
    EXPECT_EQ(step.progress.done, kOutside);
  }
  {
    SCOPED_TRACE("freeing, no time a step");
    UpkeepFolder folder;
    writeEarlierLayout(folder.path, upkeepShots(150), currentRules(), 300);
    ScreenshotStore store(folder.path, {}, kRowAStep);
    auto db = sqlite::Connection::openStore(folder.path);
    ASSERT_NO_FATAL_FAILURE(stepUntilRetired(store, *db));
    const std::int64_t freed = rowsFreedByAStep(store, *db);
    EXPECT_GT(freed, 0);
    EXPECT_LE(freed, screenshots::kFreeBatch);
  }
}

// The statements the store's connection runs whose text holds `part`, counted while `watching`.
struct StatementsSeen {
  std::string part;
  bool watching = false;
  int seen = 0;
  // Options of a store with no time a step that counts them.
  shownindex::UpkeepOptions options() {
    return {{}, 0ms, [this](sqlite::Connection& db) {
              sqlite3_trace_v2(
                  db.handle(), SQLITE_TRACE_STMT,
                  [](unsigned, void* self, void*, void* sql) {
                    auto& statements = *static_cast<StatementsSeen*>(self);
                    const std::string text = static_cast<const char*>(sql);
                    if (statements.watching && text.find(statements.part) != std::string::npos) {
                      ++statements.seen;
                    }
                    return 0;
                  },
                  this);
            }};
  }
};

// Freeing counts what it must free by reading the retired indexes whole, a second and more at a
// hundred thousand rows: on a connection of its own, so the store's connection, whose lock the
// store's other users (a capture) wait for, reads none of it.
TEST(ScreenshotConversionTest, FreeingCountsWhatItMustFreeBesideTheStoresConnection) {
  StatementsSeen seen{"count(*) FROM kelvo_retired"};
  UpkeepFolder folder;
  writeEarlierLayout(folder.path, upkeepShots(150), currentRules(), 300);
  ScreenshotStore store(folder.path, {}, seen.options());
  auto db = sqlite::Connection::openStore(folder.path);
  ASSERT_NO_FATAL_FAILURE(stepUntilRetired(store, *db));
  seen.watching = true;
  const auto first = store.upkeepStep();
  seen.watching = false;
  EXPECT_EQ(first.state, State::working);
  EXPECT_EQ(seen.seen, 0);
  // The count was made all the same: the step freed a share of what freeing must reach.
  EXPECT_GT(first.progress.done, 0);
  EXPECT_GT(first.progress.total, first.progress.done);
}

// Freeing shows what it must reach: its rows to delete and its indexes to drop, counted when it
// begins. Between steps the figure left is what the file has left, the done never falls, and the
// last step ends it at its total; a store opened afresh half-way (the first one killed) goes on
// from the same figure.
TEST(ScreenshotConversionTest, FreeingsProgressRisesToWhatItMustFree) {
  UpkeepFolder folder;
  writeEarlierLayout(folder.path, upkeepShots(150), currentRules(), 300);
  auto db = sqlite::Connection::openStore(folder.path);
  std::optional<ScreenshotStore> store(std::in_place, folder.path, sqlite::FtsMergeOptions{},
                                       kRowAStep);
  ASSERT_NO_FATAL_FAILURE(stepUntilRetired(*store, *db));
  const auto indexesLeft = [&] {
    return static_cast<std::int64_t>(sqlite::hasTable(*db, "kelvo_retired_fts")) +
           static_cast<std::int64_t>(sqlite::hasTable(*db, "kelvo_retired_shown_fts"));
  };
  const std::int64_t must = retiredRows(*db) + indexesLeft();
  shownindex::Progress last;
  double at = systemNow();
  int steps = 0;
  while (indexesLeft() > 0) {
    SCOPED_TRACE(steps);
    ASSERT_LT(++steps, 200);
    if (steps == 4) {
      // The claim of the store gone is taken over once it is stale.
      store.reset();
      store.emplace(folder.path, sqlite::FtsMergeOptions{}, kRowAStep);
      at += shownindex::ownerGoneAfter + 1;
    }
    const auto step = store->upkeepStep(at);
    ASSERT_EQ(step.state, State::working);
    EXPECT_EQ(step.progress.total, must);
    EXPECT_GE(step.progress.done, last.done);
    EXPECT_EQ(step.progress.total - step.progress.done, retiredRows(*db) + indexesLeft());
    last = step.progress;
  }
  EXPECT_EQ(last.done, must);
  EXPECT_EQ(store->upkeepAll().state, State::idle);
  expectWhole(folder.path);
}

// Under a log held to a few pages for the whole freeing, every row of both retired indexes is
// freed in the room there is: each step frees rows or, its write finding no room, asks for a
// figure that is not 0. What then remains is the indexes' drops, which cannot be split and need
// more than such a log holds: each step ends asking for room (never working on without moving),
// and the freeing ends once the room allows.
TEST(ScreenshotConversionTest, FreeingUnderALogHeldToAFewPagesFreesEveryRowAndAsksRoomForTheDrops) {
  UpkeepFolder folder;
  writeEarlierLayout(folder.path, upkeepShots(150), currentRules(), 300);
  ScreenshotStore store(folder.path, {}, kRowAStep);
  auto db = sqlite::Connection::openStore(folder.path);
  ASSERT_NO_FATAL_FAILURE(stepUntilRetired(store, *db));
  const auto indexesLeft = [&] {
    return static_cast<std::int64_t>(sqlite::hasTable(*db, "kelvo_retired_fts")) +
           static_cast<std::int64_t>(sqlite::hasTable(*db, "kelvo_retired_shown_fts"));
  };
  {
    test::FailingWrites disk(ENOSPC, test::FailingWrites::logBeyond(40 * 1024));
    std::int64_t left = retiredLeft(*db);
    int asked = 0;
    bool freedAStep = false;
    for (int i = 0; i < 300 && left > 0 && asked < 10; ++i) {
      SCOPED_TRACE(i);
      const auto step = store.upkeepStep();
      const std::int64_t now = retiredLeft(*db);
      if (step.state == State::noSpace) {
        EXPECT_GT(step.spaceNeeded.value_or(0), 0u);
        // The record tells the freeing's figure once a step of it committed.
        if (freedAStep) {
          EXPECT_GT(step.progress.total, step.progress.done);
        }
        EXPECT_EQ(now, left);
        // Once the rows are gone, only the drops ask.
        if (retiredRows(*db) == 0) ++asked;
      } else {
        ASSERT_EQ(step.state, State::working);
        EXPECT_LT(now, left);
        freedAStep = true;
      }
      left = now;
    }
    EXPECT_EQ(retiredRows(*db), 0);
    EXPECT_GT(indexesLeft(), 0);
  }
  EXPECT_EQ(store.upkeepAll().state, State::idle);
  EXPECT_EQ(indexesLeft(), 0);
  expectWhole(folder.path);
}

// While another connection keeps a read open (a backup, a database browser), the log cannot be
// copied back and begun again: once it has grown to the checkpoint threshold the steps rest
// rather than write on into it, and carry on once the reader has gone.
TEST(ScreenshotConversionTest, StepsRestWhileAReaderKeepsTheLogFromBeingBegunAgain) {
  UpkeepFolder folder;
  writeEarlierLayout(folder.path, upkeepShots(12), currentRules());
  ScreenshotStore store(folder.path, {}, kRowAStep);
  ASSERT_EQ(store.upkeepStep().state, State::working);
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open_v2(folder.path.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM screenshots;", nullptr, nullptr, nullptr),
      SQLITE_OK);
  {
    // Another writer brings the log to the threshold (1,000 pages) while the reader reads.
    auto writer = sqlite::Connection::openStore(folder.path);
    writer->exec(
        "CREATE TABLE pad(b); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
        "WHERE i < 1100) INSERT INTO pad SELECT randomblob(7000) FROM n;");
  }
  const auto logBefore = std::filesystem::file_size(folder.path + "-wal");
  for (int i = 0; i < 3; ++i) {
    const auto step = store.upkeepStep();
    EXPECT_EQ(step.state, State::working);
    EXPECT_GT(step.rest, 0ms);
    EXPECT_EQ(std::filesystem::file_size(folder.path + "-wal"), logBefore) << "step " << i;
  }
  sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(reader);
  EXPECT_EQ(store.upkeepAll().state, State::idle);
  expectWhole(folder.path);
}

// Ids and paths another program (here the sqlite3 shell) uses again for a row of its own, with the
// store closed: every way it can remove or replace a row under SQLite, for a row kept apart (with
// a URL) and a plain one. After the next open's steps the words of the row that went find
// nothing, the new row's find it under its id, and after the store's own rewrite of it both
// indexes pass their checks against the rows.
TEST(ScreenshotConversionTest, ARowAnotherProgramPutsInPlaceOfOneIsFoundByItsOwnWordsOnly) {
  struct Way {
    const char* name;
    // {T}: the id taken; {N}: the row after it, renumbered by some ways; {COLS} and {NEW}: a new
    // row's columns and values.
    const char* sql;
  };
  const std::string columns = "path, original_name, created_at, indexed_at, ocr_text";
  const std::string newRow =
      "'/shots/new{T}.png', 'new{T}.png', 1.7e9 + {T}, 1.7e9 + {T}, 'zqxnewword'";
  const Way ways[] = {
      {"INSERT OR REPLACE with its id",
       "INSERT OR REPLACE INTO screenshots(id, {COLS}) VALUES({T}, {NEW});"},
      {"INSERT OR REPLACE with its path",
       "INSERT OR REPLACE INTO screenshots({COLS}) VALUES('/shots/Shot {T}.png', 'new.png', "
       "1.9e9, 1.9e9, 'zqxnewword');"},
      {"DELETE, then INSERT with its id",
       "DELETE FROM screenshots WHERE id = {T}; INSERT INTO screenshots(id, {COLS}) VALUES({T}, "
       "{NEW});"},
      {"DELETE, then UPDATE of the next row's id",
       "DELETE FROM screenshots WHERE id = {T}; UPDATE screenshots SET id = {T}, ocr_text = "
       "'zqxnewword' WHERE id = {N};"},
      {"UPDATE OR REPLACE of the next row's id",
       "UPDATE OR REPLACE screenshots SET id = {T}, ocr_text = 'zqxnewword' WHERE id = {N};"},
  };
  auto word = [](const char* stem, std::int64_t id) {
    return std::string(stem) + static_cast<char>('a' + id - 1);
  };
  for (const std::int64_t taken : {1, 4}) {  // with a URL (kept apart), plain
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(way.name) + ", row " + std::to_string(taken));
      UpkeepFolder folder;
      {
        ScreenshotStore store(folder.path);
        auto rows = upkeepShots(6);
        for (std::size_t i = 0; i < rows.size(); ++i) rows[i].ocrText += " " + word("orig", i + 1);
        for (const auto& r : rows) store.insert(r);
      }
      std::string sql = way.sql;
      auto put = [&](const std::string& from, const std::string& to) {
        for (auto at = sql.find(from); at != std::string::npos; at = sql.find(from, at + to.size()))
          sql.replace(at, from.size(), to);
      };
      put("{NEW}", newRow);
      put("{COLS}", columns);
      put("{T}", std::to_string(taken));
      put("{N}", std::to_string(taken + 1));
      const auto written = test::run({"sqlite3", "-bail", folder.path, sql});
      ASSERT_EQ(written.status, 0) << written.err;
      ScreenshotStore store(folder.path);
      ASSERT_EQ(store.upkeepAll().state, State::idle);
      KelvoDataReader reader(folder.dir.path());
      auto found = [&](const std::string& text, Index index) {
        std::vector<std::int64_t> ids;
        const auto answer = reader.searchScreenshots(text, {}, {}, {}, {}, 100, {}, {}, index);
        EXPECT_EQ(answer.ending, Ending::complete) << text;
        for (const auto& row : answer) ids.push_back(row.id);
        return ids;
      };
      // The row that has the new words now: the one the way put there, under its id.
      std::int64_t now = 0;
      for (const auto& r : store.allRecords()) {
        if (r.ocrText == "zqxnewword") now = r.id;
      }
      ASSERT_NE(now, 0);
      for (Index index : {Index::stored, Index::shown}) {
        EXPECT_EQ(found(word("orig", taken), index), std::vector<std::int64_t>{});
        EXPECT_EQ(found("zqxnewword", index), std::vector<std::int64_t>{now});
        if (std::string(way.name).find("next row") != std::string::npos) {
          EXPECT_EQ(found(word("orig", taken + 1), index), std::vector<std::int64_t>{});
        }
      }
      auto row = *store.record(now);
      row.ocrText = "zqxfinalword";
      store.update(row);
      for (Index index : {Index::stored, Index::shown}) {
        EXPECT_EQ(found("zqxnewword", index), std::vector<std::int64_t>{});
        EXPECT_EQ(found("zqxfinalword", index), std::vector<std::int64_t>{now});
      }
      expectWhole(folder.path);
    }
  }
}

// Words an index holds for a row that another program removed before the file had its delete
// trigger cannot be known: the next open's steps make the indexes again, and so they do for a row
// that took such a row's id since.
TEST(ScreenshotConversionTest, WordsOfARowRemovedBeforeTheTriggersLeaveWithTheRepair) {
  const char* removed =
      "DROP TRIGGER screenshots_row_deleted; DELETE FROM screenshots WHERE id = 4;";
  const std::string cases[] = {
      removed,
      std::string(removed) +
          " INSERT INTO screenshots(id, path, original_name, created_at, indexed_at, ocr_text) "
          "VALUES(4, '/shots/new.png', 'new.png', 1.9e9, 1.9e9, 'zqxnewword');",
  };
  for (const auto& sql : cases) {
    SCOPED_TRACE(sql);
    UpkeepFolder folder;
    {
      ScreenshotStore store(folder.path);
      auto rows = upkeepShots(6);
      rows[3].ocrText += " zqxoldword";
      for (const auto& r : rows) store.insert(r);
    }
    const auto written = test::run({"sqlite3", "-bail", folder.path, sql});
    ASSERT_EQ(written.status, 0) << written.err;
    {
      ScreenshotStore store(folder.path);
      ASSERT_EQ(store.upkeepAll().state, State::idle);
    }
    KelvoDataReader reader(folder.dir.path());
    const bool reused = sql != removed;
    for (Index index : {Index::stored, Index::shown}) {
      EXPECT_TRUE(
          reader.searchScreenshots("zqxoldword", {}, {}, {}, {}, 10, {}, {}, index).empty());
      EXPECT_EQ(reader.searchScreenshots("zqxnewword", {}, {}, {}, {}, 10, {}, {}, index).size(),
                reused ? 1u : 0u);
    }
    expectWhole(folder.path);
  }
}

// Whether the indexes hold words of rows that are gone reads both indexes whole, longer than a step
// may hold the write lock at a hundred thousand rows: the repair looks beside the store's
// connection, whose statements (here traced) read none of it, and the words still leave.
TEST(ScreenshotConversionTest, TheRepairLooksForWordsOfNoRowBesideTheStoresConnection) {
  StatementsSeen seen{"_docsize d WHERE NOT EXISTS"};
  UpkeepFolder folder;
  {
    ScreenshotStore store(folder.path);
    auto rows = upkeepShots(6);
    rows[3].ocrText += " zqxoldword";
    for (const auto& r : rows) store.insert(r);
  }
  const auto written =
      test::run({"sqlite3", "-bail", folder.path,
                 "DROP TRIGGER screenshots_row_deleted; DELETE FROM screenshots WHERE id = 4;"});
  ASSERT_EQ(written.status, 0) << written.err;
  ScreenshotStore store(folder.path, {}, seen.options());
  seen.watching = true;
  ASSERT_EQ(store.upkeepAll().state, State::idle);
  seen.watching = false;
  EXPECT_EQ(seen.seen, 0);
  KelvoDataReader reader(folder.dir.path());
  for (Index index : {Index::stored, Index::shown}) {
    const auto old = reader.searchScreenshots("zqxoldword", {}, {}, {}, {}, 10, {}, {}, index);
    EXPECT_EQ(old.ending, Ending::complete);
    EXPECT_TRUE(old.empty());
  }
  expectWhole(folder.path);
}

// Edits another program makes to each column the indexes or the filters follow, one row each:
// the old words find nothing and the new ones find the row once the steps have run, and a row
// whose client or app changed is listed under neither value by a filtered list without words
// until its repair, then under the new one.
TEST(ScreenshotConversionTest, EveryColumnAnotherProgramEditsIsFollowed) {
  struct Edit {
    std::int64_t id;
    const char* set;  // the shell's change
    const char* old;  // a word or filter value the row had
    const char* now;  // one it has after
    bool filter;      // client or app: checked with a filter without words
    const char* column;
  };
  const Edit edits[] = {
      {2, "caption = 'zqxnewcaption'", "zqxoldcaption", "zqxnewcaption", false, "caption"},
      {1, "url = 'https://zqxnewurl.example.org/'", "zqxoldurl", "zqxnewurl", false, "url"},
      {3, "client = 'Initech'", "Acme", "Initech", true, "client"},
      {4, "app = 'Zqxwriter'", "Mail", "Zqxwriter", true, "app"},
  };
  UpkeepFolder folder;
  {
    ScreenshotStore store(folder.path);
    auto rows = upkeepShots(6);
    rows[0].url = "https://zqxoldurl.example.org/";
    rows[1].caption = "zqxoldcaption";
    for (const auto& r : rows) store.insert(r);
  }
  std::string sql;
  for (const Edit& edit : edits) {
    sql += std::string("UPDATE screenshots SET ") + edit.set +
           " WHERE id = " + std::to_string(edit.id) + ";";
  }
  ScreenshotStore store(folder.path);
  const auto written = test::run({"sqlite3", "-bail", folder.path, sql});
  ASSERT_EQ(written.status, 0) << written.err;
  KelvoDataReader reader(folder.dir.path());
  auto plain = sqlite::Connection::openStore(folder.path);
  // What a list filtered by `value` gives, from the statement the reader prepares, read straight:
  // the rows the shown filter columns hold under it.
  auto listed = [&](const Edit& edit, const std::string& value) {
    const bool client = std::string(edit.column) == "client";
    const auto statement = KelvoDataReader::screenshotStatement(
        "", {}, {}, client ? std::nullopt : std::optional(value),
        client ? std::optional(value) : std::nullopt, 100, {}, {}, Index::shown);
    sqlite::Statement st(*plain, statement.sql);
    for (std::size_t i = 0; i < statement.parameters.size(); ++i) {
      st.bindText(static_cast<int>(i + 1), std::get<std::string>(statement.parameters[i]));
    }
    std::vector<std::int64_t> ids;
    while (st.step()) ids.push_back(st.columnInt64(0));
    return std::count(ids.begin(), ids.end(), edit.id);
  };
  auto found = [&](const Edit& edit, const std::string& value, Index index) {
    std::vector<std::int64_t> ids;
    const bool client = std::string(edit.column) == "client";
    const auto answer = edit.filter
                            ? reader.searchScreenshots(
                                  "", {}, {}, client ? std::nullopt : std::optional(value),
                                  client ? std::optional(value) : std::nullopt, 100, {}, {}, index)
                            : reader.searchScreenshots(value, {}, {}, {}, {}, 100, {}, {}, index);
    EXPECT_EQ(answer.ending, Ending::complete) << value;
    for (const auto& row : answer) ids.push_back(row.id);
    return std::count(ids.begin(), ids.end(), edit.id);
  };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.column);
    if (!edit.filter) continue;
    EXPECT_EQ(listed(edit, edit.old), 0) << "before the repair";
    EXPECT_EQ(listed(edit, edit.now), 0) << "before the repair";
  }
  ASSERT_EQ(store.upkeepAll().state, State::idle);
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.column);
    for (Index index : {Index::stored, Index::shown}) {
      // The caption and the URL are searched only in the stored text.
      const bool searched = edit.filter || index == Index::stored;
      EXPECT_EQ(found(edit, edit.old, index), 0);
      EXPECT_EQ(found(edit, edit.now, index), searched ? 1 : 0);
    }
    if (edit.filter) {
      EXPECT_EQ(listed(edit, edit.now), 1);
    }
  }
  expectWhole(folder.path);
}

// A row another program edits below where the repair stands (a row it already repaired) while the
// repair runs: the edit sends the repair back, and the row is found by its new words at the end.
// Meanwhile the answers say that rows await the repair: with the shown index nothing is searched
// ("updating"), with the stored text the rows found are partial.
TEST(ScreenshotConversionTest, AnEditBelowWhereTheRepairStandsIsRepairedToo) {
  constexpr std::int64_t kOutside = 50;
  UpkeepFolder folder;
  ASSERT_NO_FATAL_FAILURE(writeOutsideRows(folder.path, kOutside));
  ScreenshotStore store(folder.path, {}, {{}, 10ms});
  // The reader asks a second after the step, however long the shell takes to start.
  const double stepAt = systemNow();
  ASSERT_EQ(store.upkeepStep(stepAt).state, State::working);
  ASSERT_TRUE(store.flag("outside_repair").has_value());
  const std::int64_t below = 11;  // the first row the shell wrote, repaired by the first step
  const auto edited = test::run(
      {"sqlite3", folder.path, "UPDATE screenshots SET ocr_text = 'zqxbelow' WHERE id = 11"});
  ASSERT_EQ(edited.status, 0) << edited.err;
  KelvoDataReader reader(folder.dir.path(), kNoQueryTimeLimit, [stepAt] { return stepAt + 1; });
  const auto shown =
      reader.searchScreenshots("outsider", {}, {}, {}, {}, 100, {}, {}, Index::shown);
  EXPECT_EQ(shown.ending, Ending::unindexed);
  EXPECT_TRUE(shown.updatingPercent.has_value());
  EXPECT_TRUE(shown.empty());
  const auto stored =
      reader.searchScreenshots("outsider", {}, {}, {}, {}, 100, {}, {}, Index::stored);
  EXPECT_EQ(stored.ending, Ending::awaitingRepair);
  EXPECT_TRUE(stored.updatingPercent.has_value());
  EXPECT_LT(stored.size(), static_cast<std::size_t>(kOutside - 1));
  ASSERT_EQ(store.upkeepAll().state, State::idle);
  for (Index index : {Index::stored, Index::shown}) {
    const auto now = reader.searchScreenshots("zqxbelow", {}, {}, {}, {}, 100, {}, {}, index);
    EXPECT_EQ(now.ending, Ending::complete);
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].id, below);
    const auto others = reader.searchScreenshots("outsider", {}, {}, {}, {}, 100, {}, {}, index);
    EXPECT_EQ(others.ending, Ending::complete);
    EXPECT_EQ(others.size(), static_cast<std::size_t>(kOutside - 1));
  }
  expectWhole(folder.path);
}

// A row another program removes while the desktop program has the file open: its words leave
// both indexes at once, and the file and its log once the next steps have run the merge the
// removal owes.
TEST(ScreenshotConversionTest, ARowAnotherProgramRemovesLeavesTheFileAtTheNextSteps) {
  UpkeepFolder folder;
  ScreenshotStore store(folder.path, {}, kRowAStep);
  auto rows = upkeepShots(6);
  rows[0].ocrText += " zqxremovedword";  // with a URL: kept apart, in both indexes
  for (const auto& r : rows) store.insert(r);
  const auto removed =
      test::run({"sqlite3", "-bail", folder.path, "DELETE FROM screenshots WHERE id = 1;"});
  ASSERT_EQ(removed.status, 0) << removed.err;
  ASSERT_EQ(store.upkeepAll().state, State::idle);
  for (const std::string& file : {folder.path, folder.path + "-wal"}) {
    const std::string bytes = files::readFile(file, 1 << 26).value_or("");
    EXPECT_EQ(bytes.find("zqxremovedword"), std::string::npos) << file;
  }
  expectWhole(folder.path);
}

// Writes `sql` through a connection of another program's: SQLite's defaults, the file's
// triggers on, none of the store's rules.
void writeBeside(const std::string& path, const std::string& sql) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  sqlite3_busy_timeout(raw, 10'000);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(raw);
}

// During either conversion (of both indexes, and of the stored one alone) a title another
// program edits and a row it adds are found by their words, or the answer says that rows may be
// missing: partial with the stored text, "updating" with the shown index (nothing searched);
// never complete and short, from the write on, between every two steps, until the store is idle.
TEST(ScreenshotConversionTest, DuringAConversionRowsAnotherProgramWritesAreFoundOrFlagged) {
  for (const Layout layout : {Layout::copying, Layout::storedOfEveryRow}) {
    SCOPED_TRACE(nameOf(layout));
    UpkeepFolder folder;
    writeLayout(layout, folder.path, upkeepShots(3), currentRules());
    double now = 2e9;
    ScreenshotStore store(folder.path, {}, kRowAStep);
    ASSERT_EQ(store.upkeepStep(now).state, State::working);
    ASSERT_TRUE(store.flag(screenshots::convertingKey).has_value());
    ASSERT_NO_FATAL_FAILURE(writeBeside(
        folder.path,
        "UPDATE screenshots SET title = 'zqxedited' WHERE id = 2; INSERT INTO screenshots(path, "
        "original_name, created_at, indexed_at, ocr_text) VALUES('/shots/beside.png', "
        "'beside.png', 1.6e9, 1.6e9, 'plain zqxadded');"));
    KelvoDataReader reader(folder.dir.path(), KelvoDataReader::defaultQueryTime,
                           [&] { return now; });
    struct Query {
      const char* text;
      std::vector<std::int64_t> ids;  // newest first
    };
    const std::vector<Query> queries = {
        {"zqxedited", {2}}, {"zqxadded", {4}}, {"plain", {3, 2, 1, 4}}, {"title", {1}}};
    // Whether any answer said that rows may be missing.
    auto expectRightOrFlagged = [&](const std::string& when) {
      SCOPED_TRACE(when);
      bool flagged = false;
      for (Index index : {Index::stored, Index::shown}) {
        for (const Query& query : queries) {
          SCOPED_TRACE(std::string(query.text) + (index == Index::shown ? " shown" : " stored"));
          const auto answer =
              reader.searchScreenshots(query.text, {}, {}, {}, {}, 100, {}, {}, index);
          std::vector<std::int64_t> ids;
          for (const auto& row : answer) ids.push_back(row.id);
          if (answer.ending == Ending::complete) {
            EXPECT_EQ(ids, query.ids);
            continue;
          }
          flagged = true;
          if (index == Index::stored) {
            EXPECT_EQ(answer.ending, Ending::awaitingRepair);
            for (std::int64_t id : ids) {
              EXPECT_NE(std::find(query.ids.begin(), query.ids.end(), id), query.ids.end()) << id;
            }
          } else {
            EXPECT_EQ(answer.ending, Ending::unindexed);
            EXPECT_TRUE(answer.empty());
          }
        }
      }
      return flagged;
    };
    EXPECT_TRUE(expectRightOrFlagged("right after the write"));
    // The tools: partial rows with redaction off, the update under way with it on.
    BridgeConfig config;
    auto tool = KelvoBridge::searchScreenshots(
        std::shared_ptr<KelvoDataReader>(&reader, [](KelvoDataReader*) {}), [&] { return config; });
    const JSONValue plain = JSONValue::object({{"query", "plain"}});
    config.redact = false;
    const MCPToolResult partial = tool.handler(plain);
    ASSERT_FALSE(partial.isError) << partial.text;
    ASSERT_TRUE(partial.structured.has_value());
    const JSONValue* partialMark = (*partial.structured)["partial"];
    ASSERT_TRUE(partialMark) << partial.text;
    EXPECT_EQ(*partialMark, JSONValue(true));
    config.redact = true;
    const MCPToolResult updating = tool.handler(plain);
    EXPECT_TRUE(updating.isError);
    EXPECT_TRUE(updating.text.starts_with("Kelvo is updating its search index")) << updating.text;
    for (int steps = 1;; ++steps) {
      ASSERT_LT(steps, 100);
      now += 0.1;
      const auto step = store.upkeepStep(now);
      if (step.state == State::idle) break;
      ASSERT_EQ(step.state, State::working);
      expectRightOrFlagged("after step " + std::to_string(steps));
    }
    EXPECT_FALSE(expectRightOrFlagged("once idle"));
    expectWhole(folder.path);
  }
}

// The one statement that tells the rows awaiting the repair answers the store's repair and the
// readers alike, in every layout, for each way a row can be missing from an index a search reads.
// Each case takes the capture-order key away (as every trigger does), so that both ask.
TEST(ScreenshotConversionTest, StoreAndReadersAgreeOnWhichRowsAwaitTheRepair) {
  enum class In { today, whole, stored };
  struct Case {
    const char* name;
    In in;
    bool shownCurrent;
    std::string change;  // through another program's connection
    bool awaiting;
  };
  const std::string forget = "DELETE FROM meta WHERE key = 'capture_order';";
  const std::vector<Case> cases = {
      {"today's layout, every row indexed", In::today, true, "", false},
      {"today's layout, a row the shown index lacks", In::today, true,
       "DELETE FROM screenshots_shown_fts WHERE rowid = 3;", true},
      {"today's layout, words an index holds for a row whose id another took", In::today, true,
       "INSERT INTO meta(key, value) VALUES('outside_remake', '1');", true},
      {"whole conversion, every row indexed", In::whole, true, "", false},
      {"whole conversion, a row the earlier stored index lacks", In::whole, true,
       "DELETE FROM screenshots_fts WHERE rowid = 3;", true},
      {"whole conversion, a row the earlier shown index lacks", In::whole, true,
       "DELETE FROM screenshots_shown_fts WHERE rowid = 3;", true},
      {"whole conversion, a row the earlier shown index of other rules lacks", In::whole, false,
       "DELETE FROM screenshots_shown_fts WHERE rowid = 3;", false},
      {"whole conversion, a row passed that the new shown index lacks", In::whole, true,
       "DELETE FROM kelvo_next_shown_fts WHERE rowid = 1;", true},
      {"stored conversion, every row indexed", In::stored, true, "", false},
      {"stored conversion, a row the shown index lacks", In::stored, true,
       "DELETE FROM screenshots_shown_fts WHERE rowid = 3;", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpkeepFolder folder;
    const auto rows = upkeepShots(4);
    const std::string rules = c.shownCurrent ? currentRules() : "0";
    if (c.in == In::today) {
      ScreenshotStore store(folder.path);
      for (const auto& r : rows) store.insert(r);
    } else {
      writeLayout(c.in == In::whole ? Layout::copying : Layout::storedOfEveryRow, folder.path, rows,
                  rules);
      // The conversion stands at its second row: the first two are made, the others not yet.
      ScreenshotStore store(folder.path, {}, kRowAStep);
      for (int i = 0; i < 2; ++i) ASSERT_EQ(store.upkeepStep().state, State::working);
      ASSERT_EQ(store.flag("shown_rebuild_convert_screenshots"), currentRules() + " 2");
    }
    ASSERT_NO_FATAL_FAILURE(writeBeside(folder.path, forget + c.change));
    {
      // As kelvo-mcp reads the file: no SQL function but those its searches call.
      auto read = sqlite::Connection::openReadOnly(folder.path, sqlite::Origin::outside);
      ASSERT_TRUE(read);
      read->allowOnlyFunctions({"match", "like", "count"});
      EXPECT_EQ(screenshots::rowsAwaitRepair(*read), std::optional<bool>(c.awaiting));
      KelvoDataReader reader(folder.dir.path());
      EXPECT_EQ(
          reader.searchScreenshots("plain", {}, {}, {}, {}, 100, {}, {}, Index::stored).ending,
          c.awaiting ? Ending::awaitingRepair : Ending::complete);
    }
    // A store opening the file writes the key afresh unless its repair is owed.
    ScreenshotStore opened(folder.path);
    auto plain = sqlite::Connection::openStore(folder.path);
    EXPECT_EQ(screenshots::captureOrderFrom(*plain).has_value(), !c.awaiting);
  }
}

// A store that stops mid-repair (its process gone) leaves the share where it stood: the next
// owner goes on from there, and neither its steps nor the tools ever show less.
TEST(ScreenshotConversionTest, TheRepairsShareGoesOnFromWhereItStoodAfterARestart) {
  constexpr std::int64_t kOutside = 50;
  UpkeepFolder folder;
  ASSERT_NO_FATAL_FAILURE(writeOutsideRows(folder.path, kOutside));
  double now = 2e9;
  KelvoDataReader reader(folder.dir.path(), KelvoDataReader::defaultQueryTime, [&] { return now; });
  auto shownPercent = [&] {
    return reader.searchScreenshots("outsider", {}, {}, {}, {}, 100, {}, {}, Index::shown)
        .updatingPercent;
  };
  shownindex::Progress stood;
  {
    ScreenshotStore first(folder.path, {}, {{}, 10ms});
    stood = first.upkeepStep(now).progress;
  }
  ASSERT_GT(stood.done, 0);
  ASSERT_LT(stood.done, kOutside);
  ASSERT_EQ(stood.total, kOutside);
  const std::optional<int> before = shownPercent();
  ASSERT_TRUE(before.has_value());
  // The next owner takes the claim over once the first one's last step is old enough.
  now += shownindex::ownerGoneAfter + 1;
  ScreenshotStore next(folder.path, {}, {{}, 10ms});
  int percent = *before;
  for (int steps = 0;; ++steps) {
    ASSERT_LT(steps, 2 * kOutside);
    now += 0.1;
    const auto step = next.upkeepStep(now);
    if (step.state == State::idle) break;
    ASSERT_EQ(step.state, State::working);
    EXPECT_EQ(step.progress.total, kOutside);
    EXPECT_GE(step.progress.done, stood.done);
    stood = step.progress;
    if (const auto shown = shownPercent()) {
      EXPECT_GE(*shown, percent);
      percent = *shown;
    }
  }
  EXPECT_EQ(stood.done, kOutside);
}

}  // namespace
}  // namespace kelvo
