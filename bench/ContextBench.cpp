// Context store and privacy throughput: the filter on 80- and 2,000-character window titles
// (goal: at least 50,000 events/s at 80), appending in 50-event batches to a database file
// (goal: at least 50,000 events/s), a time-window query over 300,000 rows (goal: under
// 500 ms; the first read, which also grows the heap, is the "firstReadMs" counter), pruning
// 10,000 rows and removing one app's events from 300,000 rows (each under 1 s).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Context/ContextLog.h"
#include "Context/ContextPrivacy.h"
#include "Platform/RecordJson.h"

namespace {

using kelvo::ContextEvent;
using kelvo::ContextLog;

class BenchFolder {
 public:
  BenchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvo-bench-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~BenchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string file(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

ContextEvent windowEvent(int i, std::string title) {
  ContextEvent event;
  event.time = 1e9 + i;
  event.kind = ContextEvent::Kind::window;
  event.subject = i % 3 == 0 ? "com.microsoft.VSCode" : "com.apple.Safari";
  event.detail = std::move(title);
  event.path = "/Users/a/Shop/main.swift";
  return event;
}

std::string title(std::size_t length) {
  std::string text = "main.swift \u2014 Shop \u2014 Visual Studio Code write to ann@example.com ";
  while (text.size() < length) text += "lorem ipsum ";
  text.resize(length);
  return text;
}

void BM_FilterTitles(benchmark::State& state) {
  kelvo::ContextPrivacy privacy;
  ContextEvent event = windowEvent(0, title(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(privacy.filter(event));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FilterTitles)->Arg(80)->Arg(2000);

void BM_AppendBatches(benchmark::State& state) {
  BenchFolder folder;
  ContextLog log(folder.file("context.db"));
  std::vector<ContextEvent> batch;
  for (int i = 0; i < 50; ++i) batch.push_back(windowEvent(i, title(80)));
  for (auto _ : state) log.append(batch);
  state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_AppendBatches);

std::unique_ptr<ContextLog> filledLog(const BenchFolder& folder, int rows) {
  auto log = std::make_unique<ContextLog>(folder.file("context.db"));
  std::vector<ContextEvent> batch;
  for (int i = 0; i < rows; ++i) {
    batch.push_back(windowEvent(i, title(80)));
    if (i % 7 == 0) batch.back().subject = "window.left:com.example.app";
    if (batch.size() == 5000) {
      log->append(batch);
      batch.clear();
    }
  }
  log->append(batch);
  return log;
}

void BM_EventsOver300k(benchmark::State& state) {
  BenchFolder folder;
  auto log = filledLog(folder, 300000);
  state.counters["db_bytes"] =
      static_cast<double>(std::filesystem::file_size(folder.file("context.db")));
  // The first read also grows the process heap by the events' texts (some 50 MB, page by
  // page); later reads reuse that memory, as the engine's later passes do. The first read is
  // shown apart, the timed ones are the later reads.
  const auto first = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(log->events(0, kelvo::distantFuture).size());
  state.counters["firstReadMs"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - first).count();
  for (auto _ : state) benchmark::DoNotOptimize(log->events(0, kelvo::distantFuture).size());
}
BENCHMARK(BM_EventsOver300k)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Prune10k(benchmark::State& state) {
  BenchFolder folder;
  auto log = filledLog(folder, 0);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<ContextEvent> batch;
    for (int i = 0; i < 10000; ++i) batch.push_back(windowEvent(i, title(80)));
    log->append(batch);
    state.ResumeTiming();
    benchmark::DoNotOptimize(log->prune(2e9));
  }
}
BENCHMARK(BM_Prune10k)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DeleteMentioningOver300k(benchmark::State& state) {
  BenchFolder folder;
  auto log = filledLog(folder, 300000);
  for (auto _ : state) benchmark::DoNotOptimize(log->deleteEventsMentioning("com.example.app"));
}
BENCHMARK(BM_DeleteMentioningOver300k)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
