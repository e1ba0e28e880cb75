// What the file's triggers cost another program's statements: a bulk edit of titles and a bulk
// delete of a tenth of 80,000 rows, run by a connection with SQLite's defaults (temporary files on
// disk) on a copy of a file the store made, with the triggers and on another copy without them.
// Counters: both times and their ratio (the goal is at most 3). `BM_ScreenshotCaptureBeside…`
// runs the same statements with the triggers beside the desktop's store capturing every 50 ms,
// and counts the captures that failed and the longest a capture waited (the goal: none failed).
//
// Run in a Release build: kelvo_bench --benchmark_filter='ScreenshotOutsideStatement|Beside'
// (KELVO_BENCH_TEMP_FILE=1 has the other program keep its statement journals in files, as
// SQLite's default build does; some builds keep them in memory.)
// (KELVO_BENCH_DIR keeps the file the store makes, a few minutes' work, for later runs.)
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Stores/ScreenshotSchema.h"
#include "Stores/ScreenshotStore.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string benchFolder() {
  if (const char* dir = std::getenv("KELVO_BENCH_DIR"); dir != nullptr && *dir != '\0') {
    std::filesystem::create_directories(dir);
    return dir;
  }
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp != nullptr ? tmp : "/tmp");
}

// A file of `count` screenshots with ~2.5 KB of recognised text each, a third with a URL (kept
// apart, so in both indexes), made by the store and brought to rest.
std::string outsideCorpus(int count) {
  const std::string path = benchFolder() + "/outside-corpus-" + std::to_string(count) + ".sqlite";
  if (std::filesystem::exists(path)) return path;
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> length(3, 10);
  std::uniform_int_distribution<int> letter('a', 'z');
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<std::string> words;
  for (int i = 0; i < 5000; ++i) {
    std::string w;
    for (int n = length(rng); n > 0; --n) w += static_cast<char>(letter(rng));
    words.push_back(w);
  }
  {
    kelvo::ScreenshotStore store(path);
    for (int i = 0; i < count; ++i) {
      const std::string n = std::to_string(i);
      kelvo::ScreenshotRecord r("/home/user/Pictures/Screenshot " + n + ".png",
                                "Screenshot " + n + ".png", 1.7e9 + i * 60.0, 1.7e9 + i * 60.0);
      r.app = i % 3 == 0 ? "Mail" : "Browser";
      if (i % 3 == 1) r.url = "https://example.org/page/" + n;
      std::string text = "ref" + n + " ";
      while (text.size() < 2500) {
        const double x = u(rng);
        text += words[static_cast<std::size_t>(x * x * static_cast<double>(words.size()))];
        text += u(rng) < 0.1 ? ".\n" : " ";
      }
      r.ocrText = text;
      r.title = "Screenshot " + n;
      store.insert(r);
    }
    while (store.upkeepStep().state != kelvo::shownindex::UpkeepStep::State::idle) {
    }
  }
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return path;
}

// A fresh copy of `corpus`, its path.
std::string freshCopy(const std::string& corpus) {
  const std::string copy = benchFolder() + "/outside-copy-" + std::to_string(::getpid());
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(copy + suffix);
  std::filesystem::copy_file(corpus, copy);
  return copy;
}

void removeCopy(const std::string& copy) {
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(copy + suffix);
}

// Another program's connection to `path`, with the busy wait any writer sets, keeping its
// temporary files as KELVO_BENCH_TEMP_FILE asks.
sqlite3* outsideConnection(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_busy_timeout(db, 5000);
  if (const char* file = std::getenv("KELVO_BENCH_TEMP_FILE"); file != nullptr && *file == '1') {
    sqlite3_exec(db, "PRAGMA temp_store = FILE", nullptr, nullptr, nullptr);
  }
  return db;
}

// The seconds `statement` takes another program's connection on a fresh copy of `corpus`, with
// the file's triggers or without them.
double outsideSeconds(const std::string& corpus, const std::string& statement, bool triggers) {
  const std::string copy = freshCopy(corpus);
  sqlite3* db = outsideConnection(copy);
  if (!triggers) {
    for (const auto& name : kelvo::screenshots::outsideWriteTriggerNames()) {
      sqlite3_exec(db, ("DROP TRIGGER IF EXISTS " + name).c_str(), nullptr, nullptr, nullptr);
    }
  }
  const auto start = Clock::now();
  char* error = nullptr;
  if (sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", statement.c_str(), error != nullptr ? error : "");
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  sqlite3_free(error);
  sqlite3_close(db);
  removeCopy(copy);
  return seconds;
}

std::string outsideStatement(std::int64_t which) {
  return which == 0 ? "UPDATE screenshots SET title = 'edited ' || id WHERE id % 10 = 3"
                    : "DELETE FROM screenshots WHERE id % 10 = 3";
}

void BM_ScreenshotOutsideStatement(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string statement = outsideStatement(state.range(1));
  const std::string& corpus = outsideCorpus(count);
  double with = 0;
  double without = 0;
  for (auto _ : state) {
    // The two take turns, so that a machine whose speed drifts weighs on both alike.
    without += outsideSeconds(corpus, statement, false);
    const double seconds = outsideSeconds(corpus, statement, true);
    with += seconds;
    state.SetIterationTime(seconds);
  }
  state.SetLabel(state.range(1) == 0 ? "title update, a tenth" : "delete, a tenth");
  state.counters["with_triggers_s"] = with / static_cast<double>(state.iterations());
  state.counters["without_triggers_s"] = without / static_cast<double>(state.iterations());
  state.counters["ratio"] = without > 0 ? with / without : 0;
}
BENCHMARK(BM_ScreenshotOutsideStatement)
    ->Args({80000, 0})
    ->Args({80000, 1})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The desktop's captures every 50 ms while another program's statement runs with the triggers:
// how many failed (the store's busy wait ran out) and the longest one took.
void BM_ScreenshotCaptureBesideOutsideStatement(benchmark::State& state) {
  const std::string statement = outsideStatement(state.range(1));
  const std::string& corpus = outsideCorpus(static_cast<int>(state.range(0)));
  std::int64_t captures = 0;
  std::int64_t failed = 0;
  double longest = 0;
  for (auto _ : state) {
    const std::string copy = freshCopy(corpus);
    {
      kelvo::ScreenshotStore desktop(copy);
      std::atomic<bool> done{false};
      std::thread other([&] {
        sqlite3* db = outsideConnection(copy);
        sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
        done = true;
      });
      const auto start = Clock::now();
      for (std::int64_t n = 0; !done; ++n) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(50 * n));
        kelvo::ScreenshotRecord r("/home/user/Pictures/Beside " + std::to_string(n) + ".png",
                                  "Beside.png", 1.9e9 + static_cast<double>(n), 1.9e9);
        r.ocrText = "captured beside another program";
        const auto before = Clock::now();
        try {
          desktop.insert(r);
        } catch (const std::exception&) {
          ++failed;
        }
        longest = std::max(longest, std::chrono::duration<double>(Clock::now() - before).count());
        ++captures;
      }
      other.join();
      state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    removeCopy(copy);
  }
  state.SetLabel(state.range(1) == 0 ? "title update, a tenth" : "delete, a tenth");
  state.counters["captures"] = static_cast<double>(captures);
  state.counters["failed"] = static_cast<double>(failed);
  state.counters["longest_wait_s"] = longest;
}
BENCHMARK(BM_ScreenshotCaptureBesideOutsideStatement)
    ->Args({80000, 0})
    ->Args({80000, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
