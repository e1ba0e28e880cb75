// Clipboard store throughput: recording a copy that carries a 10 MB image, trimming a
// history of 10,000 clips, and deleting from a history of 100,000 clips (one delete on the
// caller's thread under 20 ms; 1,000 deletes and their merge under 10 s), all against a
// database file as the desktop program uses it. With KELVO_BENCH_DIR set, the generated
// history is kept in that folder and reused by later runs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Stores/ClipStore.h"
#include "support/MergeReports.h"

namespace {

class BenchFolder {
 public:
  BenchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvo-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~BenchFolder() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void BM_ClipStoreAddImage10MB(benchmark::State& state) {
  BenchFolder folder;
  kelvo::ClipStore store(folder.file("clipboard.sqlite"));
  std::string image(10 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<char>((i * 2654435761u) >> 13);
  std::int64_t n = 0;
  for (auto _ : state) {
    // A distinct image each time, so every call records a new clip.
    std::string stamp = std::to_string(n++);
    image.replace(0, stamp.size(), stamp);
    auto result = store.add({{"public.png", image}, {"public.utf8-plain-text", ""}},
                            kelvo::ClipKind::image, "Image", "", "Preview", "com.preview", 3000,
                            2000, std::nullopt, static_cast<double>(n));
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.size()));
}
BENCHMARK(BM_ClipStoreAddImage10MB)->Unit(benchmark::kMillisecond);

// Copying the same 10 MB image again: the fingerprint finds the clip, nothing is written.
void BM_ClipStoreAddRepeat10MB(benchmark::State& state) {
  BenchFolder folder;
  kelvo::ClipStore store(folder.file("clipboard.sqlite"));
  std::vector<kelvo::ClipContent> contents{{"public.png", std::string(10 * 1024 * 1024, 'i')}};
  store.add(contents, kelvo::ClipKind::image, "Image", "", std::nullopt, std::nullopt, 1, 1,
            std::nullopt, 0);
  double at = 1;
  for (auto _ : state) {
    auto result = store.add(contents, kelvo::ClipKind::image, "Image", "", std::nullopt,
                            std::nullopt, 1, 1, std::nullopt, at++);
    if (result.isNew) state.SkipWithError("a repeat made a new clip");
  }
  state.SetBytesProcessed(state.iterations() * 10 * 1024 * 1024);
}
BENCHMARK(BM_ClipStoreAddRepeat10MB)->Unit(benchmark::kMillisecond);

void BM_ClipStoreTrim10k(benchmark::State& state) {
  BenchFolder folder;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string path = folder.file("clipboard-" + std::to_string(round++) + ".sqlite");
    auto store = std::make_unique<kelvo::ClipStore>(path);
    for (int i = 0; i < 10000; ++i) {
      std::string text = "clip number " + std::to_string(i) + " with some words to index";
      store->add({{"public.utf8-plain-text", text}}, kelvo::ClipKind::text, text, text, "Notes",
                 "com.notes", 0, 0, "/thumbs/" + std::to_string(i) + ".png", i);
    }
    state.ResumeTiming();
    auto paths = store->trim(0, std::nullopt, 20000);
    state.PauseTiming();
    if (paths.size() != 10000) state.SkipWithError("trim did not delete every clip");
    store.reset();
    std::filesystem::remove(path);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ClipStoreTrim10k)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- deletes ----------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

// Where generated histories live: KELVO_BENCH_DIR when set (kept), else a folder of this run.
const std::string& corpusFolder() {
  static BenchFolder own;
  static const std::string path = [] {
    const char* dir = std::getenv("KELVO_BENCH_DIR");
    if (dir == nullptr || *dir == '\0') return own.file("");
    std::filesystem::create_directories(dir);
    return std::string(dir) + "/";
  }();
  return path;
}

// A history of `count` text clips of about 300 bytes of words each, built once.
const std::string& clipCorpus(int count) {
  static std::string path;
  if (!path.empty()) return path;
  std::string file = corpusFolder() + "clips-" + std::to_string(count) + ".sqlite";
  if (!std::filesystem::exists(file)) {
    std::string building = file + ".building";
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(building + suffix);
    {
      kelvo::ClipStore store(building);
      std::mt19937 rng(7);
      std::uniform_real_distribution<double> u(0, 1);
      std::vector<std::string> words;
      for (int i = 0; i < 5000; ++i)
        words.push_back(std::string("w").append(std::to_string(i * 7919 % 100000)));
      for (int i = 0; i < count; ++i) {
        std::string text = "clip" + std::to_string(i);
        while (text.size() < 300) {
          double x = u(rng);
          text += " " + words[static_cast<std::size_t>(x * x * static_cast<double>(words.size()))];
        }
        store.add({{"public.utf8-plain-text", text}}, kelvo::ClipKind::text, text.substr(0, 40),
                  text, i % 3 == 0 ? "Mail" : "Browser", std::nullopt, 0, 0, std::nullopt, i);
      }
    }
    std::filesystem::rename(building, file);
  }
  path = file;
  return path;
}

std::string workingCopy(int count) {
  std::string copy = corpusFolder() + "clips-deletes.sqlite";
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(copy + suffix);
  std::filesystem::copy_file(clipCorpus(count), copy);
  // The copy's pages go to disk now, not during the measured commits and checkpoints.
  ::sync();
  return copy;
}

// One delete on the caller's thread; the merge it owes runs when the store closes, untimed.
void BM_ClipStoreDelete(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  std::string path = workingCopy(count);
  double slowest = 0;
  {
    kelvo::sqlite::FtsMergeOptions atClose;
    atClose.settle = std::chrono::hours(1);
    kelvo::ClipStore store(path, atClose);
    std::int64_t next = count;  // ids run from 1 to count; newest first
    for (auto _ : state) {
      auto start = Clock::now();
      auto paths = store.deleteClips({next--});
      slowest = std::max(slowest, std::chrono::duration<double>(Clock::now() - start).count());
      benchmark::DoNotOptimize(paths);
    }
  }
  state.counters["slowest_ms"] = slowest * 1e3;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClipStoreDelete)->Arg(100000)->Iterations(200)->Unit(benchmark::kMillisecond);

// 1,000 deletes one by one and the one merge that follows once they settle; timed: the
// deletes plus the merge, not the idle settle delay. After the deletes another thread marks a
// clip used every 5 ms; its slowest wait is what a write meets during the merge, next to the
// slowest merge step.
void BM_ClipStoreDeleteBurst(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    std::string path = workingCopy(count);
    kelvo::test::MergeReports watch;
    kelvo::ClipStore store(path,
                           {.settle = std::chrono::milliseconds(200), .report = watch.sink()});
    auto start = Clock::now();
    for (std::int64_t id = count; id > count - 1000; --id) store.deleteClips({id});
    double deletes = std::chrono::duration<double>(Clock::now() - start).count();
    std::atomic<bool> stop{false};
    double slowestWrite = 0;
    std::thread writer([&] {
      double at = 1e6;
      while (!stop.load()) {
        auto begin = Clock::now();
        store.touch(1, at++);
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
    state.counters["write_slowest_ms"] = slowestWrite * 1e3;
    state.counters["step_slowest_ms"] =
        std::chrono::duration<double, std::milli>(report.slowestStep).count();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ClipStoreDeleteBurst)
    ->Arg(100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
