// Throughput of the screenshot index at 10k and 100k screenshots with ~2.5 KB of recognised
// text each, and search latency next to the same SELECT run by the sqlite3 shell on the
// same file (counter "ratio" = store / shell; the goal is at most 1.3). The read-only
// reader of kelvo-mcp is timed on the same corpora for the shapes users type, next to the
// sorting plan alone (stepped, and stepped with every column read) and to the shell running
// that plan's SELECT. The reader also checks the data folder for writers at each call. Deletes: one
// delete on the caller's thread under 20 ms at 100k; 1,000 deletes and their merge under 10 s.
// A title change is timed like one delete.
//
// Run in a Release build: kelvo_bench --benchmark_filter=Screenshot
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AI/KelvoDataReader.h"
#include "Platform/Sqlite/Sqlite.h"
#include "Redactor.h"
#include "Stores/ScreenshotCaptureOrder.h"
#include "Stores/ScreenshotFormat.h"
#include "Stores/ScreenshotSchema.h"
#include "Stores/ScreenshotSearch.h"
#include "Stores/ScreenshotStore.h"
#include "support/EarlierScreenshots.h"
#include "support/MergeReports.h"

namespace {

using kelvo::ScreenshotRecord;
using kelvo::ScreenshotStore;
using kelvo::SearchFilter;
namespace screenshots = kelvo::screenshots;
namespace screenshotsearch = kelvo::screenshotsearch;
using Clock = std::chrono::steady_clock;

// A scratch folder for the corpora, removed when the program ends. With KELVO_BENCH_DIR
// set, the corpora are kept in that folder and reused by later runs of the searches.
struct Scratch {
  std::string path;
  bool keep = false;
  Scratch() {
    if (const char* dir = std::getenv("KELVO_BENCH_DIR"); dir != nullptr && *dir != '\0') {
      path = dir;
      keep = true;
      std::filesystem::create_directories(path);
      return;
    }
    std::string base = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp";
    std::string pattern = base + "/kelvo-bench-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    path = ::mkdtemp(buffer.data()) != nullptr ? buffer.data() : base;
  }
  ~Scratch() {
    if (keep) return;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

// Words with a skewed frequency, like recognised screen text; "invoice" is common,
// "ref<N>" is unique to one screenshot.
class TextMaker {
 public:
  TextMaker() : rng_(42) {
    std::uniform_int_distribution<int> length(3, 10);
    std::uniform_int_distribution<int> letter('a', 'z');
    for (int i = 0; i < 5000; ++i) {
      std::string w;
      for (int n = length(rng_); n > 0; --n) w += static_cast<char>(letter(rng_));
      words_.push_back(w);
    }
  }

  std::string text(int index) {
    std::string out = "ref" + std::to_string(index) + " ";
    std::uniform_real_distribution<double> u(0, 1);
    if (u(rng_) < 0.3) out += "Invoice ";
    while (out.size() < 2500) {
      // Squaring the uniform draw favours the first words of the vocabulary.
      double x = u(rng_);
      out += words_[static_cast<size_t>(x * x * static_cast<double>(words_.size()))];
      out += u(rng_) < 0.1 ? ".\n" : " ";
    }
    return out;
  }

 private:
  std::mt19937 rng_;
  std::vector<std::string> words_;
};

ScreenshotRecord makeRecord(TextMaker& maker, int i) {
  ScreenshotRecord r("/home/user/Pictures/Screenshot " + std::to_string(i) + ".png",
                     "Screenshot " + std::to_string(i) + ".png", 1.7e9 + i * 60.0,
                     1.7e9 + i * 60.0);
  r.inode = static_cast<std::uint64_t>(1000 + i);
  r.app = i % 3 == 0 ? "Mail" : "Browser";
  r.bundleID = i % 3 == 0 ? "com.example.mail" : "com.example.browser";
  r.windowTitle = "Window " + std::to_string(i % 50);
  r.ocrText = maker.text(i);
  r.title = "Screenshot " + std::to_string(i);
  r.client = i % 5 == 0 ? std::optional<std::string>("Acme") : std::nullopt;
  r.fileSize = 500000;
  r.width = 2880;
  r.height = 1800;
  return r;
}

std::map<int, std::string>& corpora() {
  static std::map<int, std::string> paths;
  return paths;
}

std::string buildCorpus(int count, benchmark::State* state) {
  std::string path = scratch().path + "/corpus-" + std::to_string(count) + ".sqlite";
  std::filesystem::remove(path);
  std::filesystem::remove(path + "-wal");
  std::filesystem::remove(path + "-shm");
  TextMaker maker;
  if (state == nullptr) {
    // Untimed: the records are made as they go in, so a million of them never sit in memory.
    ScreenshotStore store(path);
    for (int i = 0; i < count; ++i) store.insert(makeRecord(maker, i));
    corpora()[count] = path;
    return path;
  }
  std::vector<ScreenshotRecord> records;
  records.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) records.push_back(makeRecord(maker, i));
  ScreenshotStore store(path);
  if (state != nullptr) state->ResumeTiming();
  for (const auto& r : records) store.insert(r);
  if (state != nullptr) state->PauseTiming();
  corpora()[count] = path;
  return path;
}

const std::string& corpus(int count) {
  auto it = corpora().find(count);
  if (it == corpora().end()) {
    std::string kept = scratch().path + "/corpus-" + std::to_string(count) + ".sqlite";
    if (scratch().keep && std::filesystem::exists(kept)) {
      corpora()[count] = kept;
    } else {
      buildCorpus(count, nullptr);
    }
  }
  return corpora()[count];
}

void BM_ScreenshotInsert(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    buildCorpus(count, &state);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["bytes_on_disk"] =
      static_cast<double>(std::filesystem::file_size(corpora()[count]));
  state.counters["bytes_per_screenshot"] =
      static_cast<double>(std::filesystem::file_size(corpora()[count])) / count;
}
BENCHMARK(BM_ScreenshotInsert)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond);

// The layout from before the shown index, whose full-text index kept a copy of the text.
const std::string copyingLayout = kelvo::test::earlierScreenshotLayout(false);

// The insert as it was before the shown index, for a side-by-side figure: per record one write
// holding the row and its stored full-text row (the caption looked up first), as the store's
// insert wrote them, without the shown form.
void BM_ScreenshotInsertStoredOnly(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  TextMaker maker;
  std::vector<ScreenshotRecord> records;
  for (int i = 0; i < count; ++i) records.push_back(makeRecord(maker, i));
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = scratch().path + "/stored-only.sqlite";
    std::filesystem::remove(path);
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-shm");
    auto db = kelvo::sqlite::Connection::openStore(path);
    db->exec(copyingLayout);
    state.ResumeTiming();
    for (const auto& r : records) {
      db->writeSavepoint([&] {
        kelvo::sqlite::Statement row(
            *db,
            "INSERT INTO screenshots(path, inode, original_name, created_at, indexed_at, app, "
            "bundle_id, window_title, url, ocr_text, title, tags, client, summary, sensitive, "
            "file_size, width, height, thumb_path, name_source, ai_status, caption, project_id) "
            "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        row.bindText(1, r.path).bindInt64(2, static_cast<std::int64_t>(r.inode));
        row.bindText(3, r.originalName).bindDouble(4, r.createdAt).bindDouble(5, r.indexedAt);
        row.bindOptionalText(6, r.app).bindOptionalText(7, r.bundleID);
        row.bindOptionalText(8, r.windowTitle).bindOptionalText(9, r.url);
        row.bindText(10, r.ocrText).bindOptionalText(11, r.title).bindText(12, "");
        row.bindOptionalText(13, r.client).bindOptionalText(14, r.summary).bindInt64(15, 0);
        row.bindInt64(16, r.fileSize).bindInt64(17, r.width).bindInt64(18, r.height);
        row.bindOptionalText(19, r.thumbPath).bindText(20, "original").bindText(21, "processing");
        row.bindNull(22).bindNull(23);
        row.step();
        const std::int64_t id = db->lastInsertRowid();
        kelvo::sqlite::Statement caption(*db, "SELECT caption FROM screenshots WHERE id=?");
        caption.bindInt64(1, id);
        caption.step();
        kelvo::sqlite::Statement del(*db, "DELETE FROM screenshots_fts WHERE rowid=?");
        del.bindInt64(1, id);
        del.step();
        kelvo::sqlite::Statement fts(
            *db,
            "INSERT INTO screenshots_fts(rowid, name, title, tags, "
            "client, summary, app, url, ocr_text) VALUES(?,?,?,?,?,?,?,?,?)");
        fts.bindInt64(1, id).bindText(2, r.fileName()).bindOptionalText(3, r.title);
        fts.bindText(4, "").bindOptionalText(5, r.client).bindText(6, "");
        fts.bindOptionalText(7, r.app).bindOptionalText(8, r.url).bindText(9, r.ocrText);
        fts.step();
      });
    }
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ScreenshotInsertStoredOnly)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond);

// A file whose full-text indexes each kept a copy of the text (as the shown index left them: the
// shown text beside the stored one, made with today's rules), as the release before wrote it.
void writeCopyingFile(const std::string& path, int count) {
  TextMaker maker;
  std::filesystem::remove(path);
  std::filesystem::remove(path + "-wal");
  std::filesystem::remove(path + "-shm");
  auto db = kelvo::sqlite::Connection::openStore(path);
  db->exec(copyingLayout +
           "ALTER TABLE screenshots ADD COLUMN shown_app TEXT;"
           "ALTER TABLE screenshots ADD COLUMN shown_client TEXT;"
           "CREATE VIRTUAL TABLE screenshots_shown_fts USING fts5(name, title, tags, client, "
           "summary, app, ocr_text, tokenize = 'unicode61 remove_diacritics 2');"
           "INSERT INTO meta VALUES('shown_version', '" +
           std::to_string(kelvo::Redactor::rulesVersion) + "');");
  db->writeSavepoint([&] {
    kelvo::sqlite::Statement row(
        *db,
        "INSERT INTO screenshots(path, inode, original_name, created_at, indexed_at, app, "
        "bundle_id, window_title, ocr_text, title, client, file_size, width, height, "
        "shown_app, shown_client) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    for (int i = 0; i < count; ++i) {
      const ScreenshotRecord r = makeRecord(maker, i);
      row.reset();
      row.bindText(1, r.path).bindInt64(2, static_cast<std::int64_t>(r.inode));
      row.bindText(3, r.originalName).bindDouble(4, r.createdAt).bindDouble(5, r.indexedAt);
      row.bindOptionalText(6, r.app).bindOptionalText(7, r.bundleID);
      row.bindOptionalText(8, r.windowTitle).bindText(9, r.ocrText);
      row.bindOptionalText(10, r.title).bindOptionalText(11, r.client);
      row.bindInt64(12, r.fileSize).bindInt64(13, r.width).bindInt64(14, r.height);
      row.bindOptionalText(15, r.app).bindOptionalText(16, r.client);
      row.step();
    }
    // The bench's texts hide nothing: the shown text is the stored one.
    const std::string name = "substr(path, length(rtrim(path, replace(path, '/', ''))) + 1)";
    db->exec(
        "INSERT INTO screenshots_fts(rowid, name, title, tags, client, summary, app, "
        "url, ocr_text) SELECT id, " +
        name +
        ", title, '', client, '', app, url, ocr_text FROM screenshots;"
        "INSERT INTO screenshots_shown_fts(rowid, name, title, tags, client, summary, "
        "app, ocr_text) SELECT id, " +
        name + ", title, '', client, summary, app, ocr_text FROM screenshots;");
  });
  db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

// The upkeep stages of the screenshot store, in the order it declares them, and the one whose
// markers (the table atop ScreenshotConversion.cpp) make it due next: read on a connection of
// the bench's own between steps, so that each step's time is told to the stage that took it.
// A capture-order key older than the rows is not looked at: a capture keeps it current.
constexpr std::array<const char*, 6> kStages = {"repair",  "converting", "freeing",
                                                "merging", "rebuilding", "other"};

std::size_t dueStage(kelvo::sqlite::Connection& db) {
  std::map<std::string, std::string> meta;
  {
    kelvo::sqlite::Statement keys(db, "SELECT key, value FROM meta");
    while (keys.step()) meta[keys.columnText(0)] = keys.columnText(1);
  }
  bool retired = false;
  {
    kelvo::sqlite::Statement tables(
        db, "SELECT EXISTS (SELECT 1 FROM sqlite_master WHERE name IN (?, ?))");
    tables.bindText(1, screenshots::kRetiredFTS).bindText(2, screenshots::kRetiredShownFTS);
    retired = tables.step() && tables.columnInt64(0) != 0;
  }
  const auto shown = meta.find(kelvo::shownindex::versionKey);
  if (!meta.contains(screenshots::captureOrderKey) || meta.contains(screenshots::kRepairKey)) {
    return 0;
  }
  if (meta.contains(screenshots::convertingKey)) return 1;
  if (retired) return 2;
  if (meta.contains(screenshots::kMergeAfterSwitchKey) ||
      meta.contains(kelvo::sqlite::deletesMergeKey)) {
    return 3;
  }
  if (shown == meta.end() || shown->second != std::to_string(kelvo::Redactor::rulesVersion)) {
    return 4;
  }
  return 5;
}

// How long each write transaction of one connection held the write lock, timed from the
// connection's own statements as they end: from the statement that took the lock (its end when it
// is a BEGIN, which may have waited for the lock; else its start) to the end of the one that let it
// go. It sees every transaction of the connection, those the upkeep times itself and those it runs
// after its step's (the switch of layouts), alike in every build.
class WriteHolds {
 public:
  void watch(kelvo::sqlite::Connection& db) {
    sqlite3_trace_v2(db.handle(), SQLITE_TRACE_PROFILE, &WriteHolds::statementEnded, this);
  }
  // The holds of the transactions that ended since the last call, in the order they ended.
  std::vector<Clock::duration> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(holds_, {});
  }

 private:
  static int statementEnded(unsigned, void* self, void* statement, void* took) {
    auto& watched = *static_cast<WriteHolds*>(self);
    auto* st = static_cast<sqlite3_stmt*>(statement);
    const bool writing = sqlite3_txn_state(sqlite3_db_handle(st), "main") == SQLITE_TXN_WRITE;
    const auto now = Clock::now();
    std::lock_guard lock(watched.mutex_);
    if (writing && !watched.since_) {
      const char* sql = sqlite3_sql(st);
      const bool begin = sql != nullptr && ::strncasecmp(sql, "BEGIN", 5) == 0;
      watched.since_ =
          begin ? now : now - std::chrono::nanoseconds(*static_cast<sqlite3_int64*>(took));
    } else if (!writing && watched.since_) {
      watched.holds_.push_back(now - *watched.since_);
      watched.since_.reset();
    }
    return 0;
  }
  std::mutex mutex_;
  std::optional<Clock::time_point> since_;
  std::vector<Clock::duration> holds_;
};

// Another program's edit of the titles of every hundredth row, through a plain connection of its
// own (the file's triggers take the rows' words out and make the repair due).
void editTitlesElsewhere(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("the other program could not open the file");
  }
  sqlite3_busy_timeout(db, 10000);
  char* error = nullptr;
  const int rc =
      sqlite3_exec(db, "UPDATE screenshots SET title = title || ' (edited)' WHERE id % 100 = 0",
                   nullptr, nullptr, &error);
  const std::string told = error != nullptr ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error("the other program's edit failed: " + told);
}

bool converting(kelvo::sqlite::Connection& db) {
  kelvo::sqlite::Statement key(db, "SELECT EXISTS (SELECT 1 FROM meta WHERE key = ?)");
  key.bindText(1, screenshots::convertingKey);
  return key.step() && key.columnInt64(0) != 0;
}

// The conversion of such a file to indexes that read the rows, driven step by step as the desktop
// program drives it (each step, then a rest as long as the step told), while a capture is
// inserted through a second store every 50 ms. With the second argument 1, another program edits
// the titles of every hundredth row half-way through the conversion and again once all upkeep has
// ended, and each repair that follows is stepped too (the captures stand aside while it edits, so
// that their waits are the upkeep's). Counters: wall time (the benchmark's own), the longest a
// step held the write lock, the largest the write-ahead log grew, the longest a capture waited,
// the steps, the longest call of the step (its reads and checkpoint included), the longest write
// transaction of the store's connection of any kind, the switch of layouts' (a transaction of its
// own after the last converting step's, inside its call), and the file's bytes per screenshot
// before and after (the freed pages stay in the file until it is vacuumed). Per stage (by the
// markers the file had before the step): its steps, the longest one held the lock, how many held
// it over 150 ms, and its longest call. Per repair (at the open of the previous release's file,
// during the conversion, after it): its first step's hold and call.
void BM_ScreenshotStepConversion(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const bool edited = state.range(1) != 0;
  const std::string path = scratch().path + "/copying.sqlite";
  constexpr auto kLong = std::chrono::milliseconds(150);
  double before = 0;
  Clock::duration longestStep{};
  Clock::duration longestCall{};
  Clock::duration longestCapture{};
  Clock::duration longestWrite{};
  std::optional<Clock::duration> switchHold;
  std::uintmax_t largestLog = 0;
  std::int64_t steps = 0;
  struct StageTimes {
    Clock::duration held{};
    Clock::duration call{};
    std::int64_t steps = 0;
    std::int64_t overLong = 0;
  };
  std::array<StageTimes, kStages.size()> stages{};
  // The first step of each repair, by the edits before it (none: the file as it was opened).
  struct FirstStep {
    Clock::duration held{};
    Clock::duration call{};
  };
  constexpr std::array<const char*, 3> kRepairs = {"opening", "during", "after"};
  std::array<std::optional<FirstStep>, kRepairs.size()> firstRepairSteps{};
  for (auto _ : state) {
    state.PauseTiming();
    writeCopyingFile(path, count);
    before = static_cast<double>(std::filesystem::file_size(path));
    state.ResumeTiming();
    WriteHolds holds;
    kelvo::shownindex::UpkeepOptions upkeep;
    upkeep.onOpen = [&](kelvo::sqlite::Connection& db) { holds.watch(db); };
    ScreenshotStore store(path, {}, upkeep);
    holds.take();  // the open's own
    auto markers = kelvo::sqlite::Connection::openReadOnly(path, kelvo::sqlite::Origin::own);
    if (!markers) {
      state.SkipWithError("the converted file could not be opened to read its markers");
      return;
    }
    std::atomic<bool> done{false};
    std::mutex captureTurn;  // held by a capture, and by the other program while it edits
    std::thread capture([&] {
      ScreenshotStore capturing(path);
      TextMaker maker;
      for (int i = 0; !done; ++i) {
        ScreenshotRecord r = makeRecord(maker, count + i);
        {
          std::lock_guard turn(captureTurn);
          const auto start = Clock::now();
          capturing.insert(r);
          longestCapture = std::max(longestCapture, Clock::now() - start);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
    std::size_t edits = 0;
    auto editElsewhere = [&] {
      std::lock_guard turn(captureTurn);
      editTitlesElsewhere(path);
      ++edits;
    };
    std::size_t previous = kStages.size();
    try {
      for (;;) {
        const std::size_t due = dueStage(*markers);
        auto& stage = stages[due];
        const auto start = Clock::now();
        const auto step = store.upkeepStep();
        const auto call = Clock::now() - start;
        const auto written = holds.take();
        for (const auto& hold : written) longestWrite = std::max(longestWrite, hold);
        if (step.state == kelvo::shownindex::UpkeepStep::State::idle) {
          if (!edited || edits == 2) break;
          editElsewhere();
          previous = kStages.size();
          continue;
        }
        ++steps;
        const auto held = std::chrono::duration_cast<Clock::duration>(step.rest);
        longestCall = std::max(longestCall, call);
        longestStep = std::max({longestStep, held, step.progress.longestStep});
        if (step.state == kelvo::shownindex::UpkeepStep::State::working) {
          ++stage.steps;
          if (held > kLong) ++stage.overLong;
          stage.held = std::max({stage.held, held, step.progress.longestStep});
          stage.call = std::max(stage.call, call);
          if (due == 0 && previous != 0 && !firstRepairSteps[edits]) {
            firstRepairSteps[edits] = FirstStep{held, call};
          }
          // The step that ended the conversion switched the layouts after its own transaction.
          if (due == 1 && !converting(*markers) && written.size() > 1) {
            switchHold = std::max(switchHold.value_or(Clock::duration{}), written.back());
          }
          if (due == 1 && edited && edits == 0 && step.progress.done * 2 >= step.progress.total) {
            editElsewhere();
          }
        }
        previous = due;
        std::error_code ec;
        largestLog = std::max(largestLog, std::filesystem::file_size(path + "-wal", ec));
        std::this_thread::sleep_for(step.rest);
      }
    } catch (const std::exception& e) {
      done = true;
      capture.join();
      state.SkipWithError(e.what());
      return;
    }
    done = true;
    capture.join();
  }
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  state.counters["longest_step_ms"] = ms(longestStep);
  state.counters["longest_call_ms"] = ms(longestCall);
  state.counters["longest_capture_ms"] = ms(longestCapture);
  state.counters["longest_write_ms"] = ms(longestWrite);
  if (switchHold) state.counters["switch_ms"] = ms(*switchHold);
  state.counters["largest_wal_MB"] = static_cast<double>(largestLog) / 1e6;
  state.counters["steps"] = static_cast<double>(steps);
  state.counters["bytes_per_screenshot_before"] = before / count;
  state.counters["bytes_per_screenshot_after"] =
      static_cast<double>(std::filesystem::file_size(path)) / count;
  for (std::size_t i = 0; i < kStages.size(); ++i) {
    if (stages[i].steps == 0) continue;
    const std::string name = kStages[i];
    state.counters[name + "_steps"] = static_cast<double>(stages[i].steps);
    state.counters[name + "_longest_ms"] = ms(stages[i].held);
    state.counters[name + "_over_150ms"] = static_cast<double>(stages[i].overLong);
    state.counters[name + "_longest_call_ms"] = ms(stages[i].call);
  }
  for (std::size_t i = 0; i < kRepairs.size(); ++i) {
    if (!firstRepairSteps[i]) continue;
    const std::string name = std::string("repair_") + kRepairs[i];
    state.counters[name + "_first_ms"] = ms(firstRepairSteps[i]->held);
    state.counters[name + "_first_call_ms"] = ms(firstRepairSteps[i]->call);
  }
}
BENCHMARK(BM_ScreenshotStepConversion)
    ->Args({20000, 0})
    ->Args({20000, 1})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The room the conversion of a previous release's file asks before its first step, against what
// it then takes: the file's growth and the largest its write-ahead log grew (what the files take
// at the end and at their peak, claimed room included), driven to its end with just the room
// asked shown free (the files' bytes since the start taken from it), counting the steps that
// rested for room. Counters in megabytes (10^6 bytes) and the ratio of asked to taken.
void BM_ScreenshotRoomAsked(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string path = scratch().path + "/asked.sqlite";
  auto bytes = [](const std::string& file) -> std::uintmax_t {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    return ec ? 0 : size;
  };
  auto taken = [&] { return bytes(path) + bytes(path + "-wal") + bytes(path + "-shm"); };
  std::uint64_t asked = 0;
  std::uintmax_t growth = 0;
  std::uintmax_t largestLog = 0;
  std::uintmax_t peak = 0;
  std::int64_t rests = 0;
  for (auto _ : state) {
    state.PauseTiming();
    writeCopyingFile(path, count);
    state.ResumeTiming();
    // What the files take once the store has opened them (its open writes a little).
    std::uintmax_t start = std::numeric_limits<std::uintmax_t>::max();
    std::uint64_t free = 0;
    kelvo::shownindex::UpkeepOptions upkeep{[&](const std::string&) {
      const std::uintmax_t now = taken();
      return std::optional<std::uint64_t>(free + start > now ? free + start - now : 0);
    }};
    ScreenshotStore store(path, {}, upkeep);
    start = taken();
    const std::uintmax_t startFile = bytes(path);
    const auto first = store.upkeepStep();
    if (first.state != kelvo::shownindex::UpkeepStep::State::noSpace || !first.spaceNeeded) {
      state.SkipWithError("the first step with no room did not rest for room");
      return;
    }
    asked = *first.spaceNeeded;
    free = asked;
    for (;;) {
      const auto step = store.upkeepStep();
      peak = std::max(peak, taken() - std::min(taken(), start));
      largestLog = std::max(largestLog, bytes(path + "-wal"));
      if (step.state == kelvo::shownindex::UpkeepStep::State::idle) break;
      if (step.state == kelvo::shownindex::UpkeepStep::State::noSpace) ++rests;
      if (rests > 3) break;
    }
    growth = bytes(path) - std::min(bytes(path), startFile);
  }
  const double made = static_cast<double>(growth + largestLog);
  state.counters["asked_MB"] = static_cast<double>(asked) / 1e6;
  state.counters["growth_MB"] = static_cast<double>(growth) / 1e6;
  state.counters["largest_wal_MB"] = static_cast<double>(largestLog) / 1e6;
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["asked_to_made"] = made > 0 ? static_cast<double>(asked) / made : 0;
  state.counters["rests"] = static_cast<double>(rests);
}
BENCHMARK(BM_ScreenshotRoomAsked)->Arg(5000)->Arg(50000)->Iterations(1)->Unit(benchmark::kSecond);

struct SearchCase {
  const char* name;
  SearchFilter filter;
};

const std::vector<SearchCase>& searchCases() {
  static const std::vector<SearchCase> cases = [] {
    std::vector<SearchCase> out;
    out.push_back({"newest 600", SearchFilter{}});
    SearchFilter common;
    common.text = "invoice";
    out.push_back({"common word", common});
    SearchFilter rare;
    rare.text = "ref4242";
    out.push_back({"rare prefix", rare});
    SearchFilter two;
    two.text = "Invoice ref1";
    two.limit = 50;
    out.push_back({"two words, limit 50", two});
    SearchFilter client;
    client.client = "acme";
    client.text = "invoice";
    client.limit = 100;
    out.push_back({"client and word, limit 100", client});
    return out;
  }();
  return cases;
}

// The store's SELECT with its parameters written as literals, for the shell.
std::string literalSQL(const screenshotsearch::Query& query) {
  std::string out;
  size_t next = 0;
  for (char c : query.sql) {
    if (c != '?' || next >= query.params.size()) {
      out += c;
      continue;
    }
    const auto& param = query.params[next++];
    if (const auto* text = std::get_if<std::string>(&param)) {
      out += '\'';
      for (char t : *text) out += t == '\'' ? std::string("''") : std::string(1, t);
      out += '\'';
    } else {
      out += std::to_string(std::get<double>(param));
    }
  }
  return out;
}

// Wall time of one shell run of `script` (output discarded), in seconds.
double runShellSeconds(const std::string& db, const std::string& script) {
  std::string scriptPath = scratch().path + "/script.sql";
  std::ofstream(scriptPath) << script;
  auto start = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    int in = ::open(scriptPath.c_str(), O_RDONLY);
    int out = ::open("/dev/null", O_WRONLY);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::execlp("sqlite3", "sqlite3", "-batch", db.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The shell's time for one run of `sql`: (best time of `reps` runs - best time of none)
// / reps over seven rounds, so process start-up and opening the file cancel out.
double shellSecondsPerQuery(const std::string& db, const std::string& sql, int reps) {
  std::string many;
  for (int i = 0; i < reps; ++i) many += sql + ";\n";
  double empty = 1e9;
  double full = 1e9;
  for (int round = 0; round < 7; ++round) {
    empty = std::min(empty, runShellSeconds(db, "SELECT 1;\n"));
    full = std::min(full, runShellSeconds(db, "SELECT 1;\n" + many));
  }
  return (full - empty) / reps;
}

void BM_ScreenshotSearch(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  const SearchCase& c = searchCases()[static_cast<size_t>(state.range(1))];
  state.SetLabel(c.name);
  const std::string& path = corpus(count);
  ScreenshotStore store(path);
  size_t rows = 0;
  for (auto _ : state) {
    auto found = store.search(c.filter);
    rows = found.size();
    benchmark::DoNotOptimize(found);
  }
  // Both sides are timed the same way: the mean of `reps` runs, best of seven rounds.
  auto once = Clock::now();
  benchmark::DoNotOptimize(store.search(c.filter));
  double single = std::chrono::duration<double>(Clock::now() - once).count();
  int reps = std::clamp(static_cast<int>(1.0 / std::max(single, 1e-5)), 5, 2000);
  double storeSeconds = 1e9;
  for (int round = 0; round < 7; ++round) {
    auto start = Clock::now();
    for (int i = 0; i < reps; ++i) benchmark::DoNotOptimize(store.search(c.filter));
    storeSeconds =
        std::min(storeSeconds, std::chrono::duration<double>(Clock::now() - start).count() / reps);
  }
  double shell = shellSecondsPerQuery(
      path,
      literalSQL(screenshotsearch::searchQuery(c.filter, screenshotsearch::SearchPlan::sortMatches,
                                               {}, screenshots::storedText)),
      reps);
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["store_ms"] = storeSeconds * 1e3;
  state.counters["shell_ms"] = shell * 1e3;
  state.counters["ratio"] = shell > 0 ? storeSeconds / shell : 0;
}
BENCHMARK(BM_ScreenshotSearch)
    ->ArgsProduct({{10000, 100000}, {0, 1, 2, 3, 4}})
    ->Unit(benchmark::kMillisecond);

struct ReaderCase {
  const char* name;
  std::string text;
  std::optional<double> from, to;
  std::optional<std::string> client;
};

// The search shapes of "search_screenshots", at the tool's default limit of 10.
const std::vector<ReaderCase>& readerCases() {
  static const std::vector<ReaderCase> cases = {
      {"common word", "invoice", {}, {}, {}},
      {"prefix", "inv", {}, {}, {}},
      {"two words", "invoice ref1", {}, {}, {}},
      {"client and word", "invoice", {}, {}, std::string("acme")},
      {"rare word", "ref4242", {}, {}, {}},
      {"empty query", "", {}, {}, {}},
      {"date range", "", 1.7e9 + 2000 * 60.0, 1.7e9 + 3000 * 60.0, {}},
  };
  return cases;
}

// A data folder whose "kelvo.sqlite" is the corpus of `count` screenshots: a second name of the
// same file where the file system allows one, else a copy. Not a symbolic link, which the reader
// rightly refuses to open its own data through.
std::string readerFolder(int count) {
  std::string folder = scratch().path + "/reader-" + std::to_string(count);
  std::filesystem::create_directories(folder);
  std::string file = folder + "/kelvo.sqlite";
  std::error_code ignored;
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::filesystem::remove(file + suffix, ignored);
  }
  std::error_code linked;
  std::filesystem::create_hard_link(corpus(count), file, linked);
  if (linked) std::filesystem::copy_file(corpus(count), file);
  return folder;
}

// Best of seven rounds of the mean of `reps` runs, in seconds.
template <class Run>
double bestSeconds(int reps, Run&& run) {
  double best = 1e9;
  for (int round = 0; round < 7; ++round) {
    auto start = Clock::now();
    for (int i = 0; i < reps; ++i) run();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count() / reps);
  }
  return best;
}

void BM_ReaderSearch(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  const ReaderCase& c = readerCases()[static_cast<size_t>(state.range(1))];
  state.SetLabel(c.name);
  std::string folder = readerFolder(count);
  kelvo::KelvoDataReader reader(folder);
  const int limit = 10;
  auto search = [&] { return reader.searchScreenshots(c.text, c.from, c.to, {}, c.client, limit); };
  size_t rows = 0;
  for (auto _ : state) {
    auto found = search();
    rows = found.size();
    benchmark::DoNotOptimize(found);
  }
  // The plan of today's statement alone, on a connection of its own.
  auto old = kelvo::KelvoDataReader::screenshotStatement(
      c.text, c.from, c.to, {}, c.client, limit, screenshotsearch::SearchPlan::sortMatches, {},
      kelvo::KelvoDataReader::Index::stored, screenshots::storedText);
  auto db = kelvo::sqlite::Connection::openReadOnly(
      folder + "/kelvo.sqlite", kelvo::sqlite::Origin::own, kelvo::sqlite::Sharing::immutable);
  if (!db) {
    state.SkipWithError("the reader's folder holds no file the plan alone can open");
    return;
  }
  // Stepping alone, or also reading every column as text, as a reader of the rows must.
  auto runOldReading = [&](bool readColumns) {
    kelvo::sqlite::Statement st(*db, old.sql);
    screenshotsearch::Query q{old.sql, {}};
    for (const auto& p : old.parameters) q.params.push_back(p);
    q.bind(st);
    size_t n = 0;
    while (st.step()) {
      ++n;
      if (!readColumns) continue;
      for (int column = 0; column < st.columnCount(); ++column) {
        n += st.columnText(column).size();
      }
    }
    benchmark::DoNotOptimize(n);
  };
  auto runOld = [&] { runOldReading(false); };
  auto once = Clock::now();
  runOld();
  double single = std::chrono::duration<double>(Clock::now() - once).count();
  int reps = std::clamp(static_cast<int>(0.5 / std::max(single, 1e-5)), 5, 2000);
  double readerSeconds = bestSeconds(reps, [&] { benchmark::DoNotOptimize(search()); });
  double oldSeconds = bestSeconds(reps, runOld);
  double oldReadingSeconds = bestSeconds(reps, [&] { runOldReading(true); });
  screenshotsearch::Query literal{old.sql, {}};
  for (const auto& p : old.parameters) literal.params.push_back(p);
  double shell = shellSecondsPerQuery(corpus(count), literalSQL(literal), reps);
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["reader_ms"] = readerSeconds * 1e3;
  state.counters["old_plan_ms"] = oldSeconds * 1e3;
  state.counters["old_plan_read_ms"] = oldReadingSeconds * 1e3;
  state.counters["shell_ms"] = shell * 1e3;
  state.counters["vs_shell"] = shell > 0 ? readerSeconds / shell : 0;
  state.counters["vs_old_plan"] = oldSeconds > 0 ? readerSeconds / oldSeconds : 0;
  state.counters["vs_old_read"] = oldReadingSeconds > 0 ? readerSeconds / oldReadingSeconds : 0;
}
BENCHMARK(BM_ReaderSearch)
    ->ArgsProduct({{10000, 100000}, {0, 1, 2, 3, 4, 5, 6}})
    ->Unit(benchmark::kMillisecond);

// ---- a million screenshots ----------------------------------------------------------------
// The reader's search shapes at 1,000,000 screenshots, through the store (limit 100, the
// stored index; the date range is its "since" alone) and through the reader (limit 10) on the
// stored index and on the shown one, as kelvo-mcp searches with redaction off and on. The
// corpus is made once per process (several minutes; KELVO_BENCH_DIR keeps it for later runs).
// Goal: each under 20 ms.
void BM_MillionSearch(benchmark::State& state) {
  constexpr int kCount = 1000000;
  const ReaderCase& c = readerCases()[static_cast<size_t>(state.range(0))];
  const int mode = static_cast<int>(state.range(1));
  static const char* const kModes[] = {"store", "reader, stored index", "reader, shown index"};
  state.SetLabel(std::string(c.name) + ", " + kModes[mode]);
  std::string folder = readerFolder(kCount);
  std::function<std::size_t()> search;
  std::unique_ptr<ScreenshotStore> store;
  std::unique_ptr<kelvo::KelvoDataReader> reader;
  if (mode == 0) {
    store = std::make_unique<ScreenshotStore>(corpus(kCount));
    SearchFilter filter;
    filter.text = c.text;
    filter.since = c.from;
    filter.client = c.client;
    filter.limit = 100;
    search = [&store, filter] { return store->search(filter).size(); };
  } else {
    // The desktop program has opened its data since it was written, as it does at every start.
    { ScreenshotStore opened(corpus(kCount)); }
    reader = std::make_unique<kelvo::KelvoDataReader>(folder);
    const auto index =
        mode == 1 ? kelvo::KelvoDataReader::Index::stored : kelvo::KelvoDataReader::Index::shown;
    search = [&reader, &c, index] {
      return reader
          ->searchScreenshots(c.text, c.from, c.to, {}, c.client, 10, std::nullopt, {}, index)
          .size();
    };
  }
  std::size_t rows = search();  // the first call reads the pages every search reads
  for (auto _ : state) {
    rows = search();
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_MillionSearch)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

// ---- deletes ----------------------------------------------------------------------------
// Deletes change the file, so they run on a copy of the corpus; the corpus stays as built.

std::string workingCopy(int count) {
  std::string copy = scratch().path + "/deletes-" + std::to_string(count) + ".sqlite";
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(copy + suffix);
  std::filesystem::copy_file(corpus(count), copy);
  // The copy's pages go to disk now, not during the measured commits and checkpoints.
  ::sync();
  return copy;
}

// One delete on the caller's thread: the row and its full-text row, committed. The merge it
// owes runs later on the store's own thread (here: when the store closes, untimed).
void BM_ScreenshotRemove(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  std::string path = workingCopy(count);
  double slowest = 0;
  {
    kelvo::sqlite::FtsMergeOptions atClose;
    atClose.settle = std::chrono::hours(1);
    ScreenshotStore store(path, atClose);
    SearchFilter newest;
    newest.limit = 1000;
    auto victims = store.search(newest);
    size_t next = 0;
    for (auto _ : state) {
      auto start = Clock::now();
      store.remove(victims[next++ % victims.size()].id);
      slowest = std::max(slowest, std::chrono::duration<double>(Clock::now() - start).count());
    }
  }
  state.counters["slowest_ms"] = slowest * 1e3;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScreenshotRemove)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

// One title change on the caller's thread: the row and the words both indexes hold for it,
// committed. Each change gives a title of its own, so no write is skipped as unchanged.
void BM_ScreenshotSetTitle(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string path = workingCopy(count);
  double slowest = 0;
  {
    ScreenshotStore store(path);
    SearchFilter newest;
    newest.limit = 1000;
    const auto targets = store.search(newest);
    size_t next = 0;
    for (auto _ : state) {
      const std::string title = "Renamed quarterly report " + std::to_string(next);
      const auto start = Clock::now();
      store.setTitle(targets[next++ % targets.size()].id, title);
      slowest = std::max(slowest, std::chrono::duration<double>(Clock::now() - start).count());
    }
  }
  state.counters["slowest_ms"] = slowest * 1e3;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScreenshotSetTitle)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

// A burst of 1,000 deletes and the one merge that follows once it settles. The timed work is
// the deletes plus the merge (the idle settle delay is not counted). After the deletes another
// thread renames a screenshot every 5 ms; its slowest wait is what a write meets during the
// merge, next to the slowest merge step.
void BM_ScreenshotRemoveBurst(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  constexpr int kDeletes = 1000;
  for (auto _ : state) {
    state.PauseTiming();
    std::string path = workingCopy(count);
    kelvo::test::MergeReports watch;
    auto settle = std::chrono::milliseconds(200);
    ScreenshotStore store(path, {.settle = settle, .report = watch.sink()});
    SearchFilter newest;
    newest.limit = kDeletes + 1;
    auto victims = store.search(newest);
    std::int64_t renamed = victims.back().id;
    victims.pop_back();

    auto start = Clock::now();
    for (const auto& victim : victims) store.remove(victim.id);
    double deletes = std::chrono::duration<double>(Clock::now() - start).count();
    std::atomic<bool> stop{false};
    double slowestWrite = 0;
    std::thread writer([&] {
      int n = 0;
      while (!stop.load()) {
        auto begin = Clock::now();
        store.setTitle(renamed, "Renamed " + std::to_string(n++));
        slowestWrite =
            std::max(slowestWrite, std::chrono::duration<double>(Clock::now() - begin).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });

    auto report = watch.waitForCount(1).front();
    stop = true;
    writer.join();
    if (!report.ok) state.SkipWithError(report.error.c_str());
    double merge = std::chrono::duration<double>(report.elapsed).count();
    state.SetIterationTime(deletes + merge);
    state.counters["deletes_s"] = deletes;
    state.counters["merge_s"] = merge;
    state.counters["total_s"] = deletes + merge;
    state.counters["merge_steps"] = static_cast<double>(report.steps);
    state.counters["step_mean_ms"] = merge * 1e3 / static_cast<double>(report.steps);
    state.counters["write_slowest_ms"] = slowestWrite * 1e3;
    state.counters["step_slowest_ms"] =
        std::chrono::duration<double, std::milli>(report.slowestStep).count();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ScreenshotRemoveBurst)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The repair of rows another program changed: a twentieth of the corpus's texts edited by a
// database tool (the file's triggers take their words out of the indexes), then the store opened
// and its upkeep steps driven as the desktop program drives them, while another process captures
// every 50 ms. Counters: the open, the steps, the longest a step of rows held the write lock and
// how long the last one did, and the longest a capture waited.
void BM_ScreenshotRepairOutsideEdits(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  double openMs = 0;
  double longestCaptureMs = 0;
  Clock::duration longestStep{};
  Clock::duration lastStep{};
  std::int64_t steps = 0;
  std::int64_t repaired = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = workingCopy(count);
    {
      auto db = kelvo::sqlite::Connection::openStore(path);
      db->exec("UPDATE screenshots SET ocr_text = ocr_text || ' edited' WHERE id % 20 = 0");
      db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    // The capturing process, forked before this one has any thread: it captures until its
    // input closes, then writes the longest wait (ms) to its output.
    int toChild[2];
    int fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) {
      state.SkipWithError("pipe");
      return;
    }
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(toChild[1]);
      ::close(fromChild[0]);
      ::fcntl(toChild[0], F_SETFL, O_NONBLOCK);
      double longest = 0;
      {
        ScreenshotStore capturing(path);
        TextMaker maker;
        for (int i = 0;; ++i) {
          char byte = 0;
          if (::read(toChild[0], &byte, 1) == 0) break;
          const auto start = Clock::now();
          capturing.insert(makeRecord(maker, count + i));
          longest = std::max(
              longest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
      }
      const std::string told = std::to_string(longest);
      const auto wrote = ::write(fromChild[1], told.data(), told.size());
      ::_exit(wrote == static_cast<ssize_t>(told.size()) ? 0 : 1);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    state.ResumeTiming();
    const auto opening = Clock::now();
    ScreenshotStore store(path);
    openMs = std::chrono::duration<double, std::milli>(Clock::now() - opening).count();
    for (;;) {
      const auto step = store.upkeepStep();
      if (step.state == kelvo::shownindex::UpkeepStep::State::idle) break;
      ++steps;
      repaired = std::max(repaired, step.progress.done);
      // The last step only writes the capture-order key afresh, which reads the capture-time
      // index whole.
      const auto held = std::chrono::duration_cast<Clock::duration>(step.rest);
      if (step.progress.done < step.progress.total) {
        longestStep = std::max(longestStep, held);
      } else {
        lastStep = held;
      }
      std::this_thread::sleep_for(step.rest);
    }
    state.PauseTiming();
    ::close(toChild[1]);
    std::string told;
    char buffer[64];
    for (ssize_t n; (n = ::read(fromChild[0], buffer, sizeof buffer)) > 0;) {
      told.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fromChild[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    longestCaptureMs = told.empty() ? -1 : std::stod(told);
    state.ResumeTiming();
  }
  state.counters["open_ms"] = openMs;
  state.counters["steps"] = static_cast<double>(steps);
  state.counters["rows_repaired"] = static_cast<double>(repaired);
  state.counters["longest_step_ms"] =
      std::chrono::duration<double, std::milli>(longestStep).count();
  state.counters["last_step_ms"] = std::chrono::duration<double, std::milli>(lastStep).count();
  state.counters["longest_capture_ms"] = longestCaptureMs;
}
BENCHMARK(BM_ScreenshotRepairOutsideEdits)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
