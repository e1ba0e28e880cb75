// Measuring and scanning a generated home folder: 200k files, 50 projects with nested
// node_modules, hidden folders and links, a size cache of 20k entries. The goals: a cold walk
// within 1.5x `du -s`, about one stat per entry, warm scans without walks of unchanged
// folders, cancellation within 100 ms.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

#include "Health/ProjectActivity.h"
#include "Health/SizeCache.h"
#include "Health/StorageScanner.h"
#include "Platform/Files.h"

namespace kelvo {
namespace {

constexpr Date kNow = 1'800'000'000;

void put(const std::string& path, std::size_t bytes) {
  std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

// Built once per run, removed at exit. 50 projects x (3,000 package files + 200 sources),
// 20,000 cache files, 20,000 hidden files: about 200,000 files.
struct GeneratedHome {
  std::string root;
  std::size_t files = 0;
  GeneratedHome() {
    char pattern[] = "/tmp/kelvo-storage-bench-XXXXXX";
    root = ::mkdtemp(pattern);
    for (int p = 0; p < 50; ++p) {
      // Projects at levels 3 (most) and 5 (every fifth), so depth 4 and 6 find different sets.
      std::string project = root + "/code/group" + std::to_string(p % 5) +
                            (p % 5 == 0 ? "/deeper/more" : "") + "/proj" + std::to_string(p);
      for (int s = 0; s < 4; ++s) {
        std::string src = project + "/src" + std::to_string(s);
        files::makeDirectories(src);
        for (int f = 0; f < 50; ++f) put(src + "/f" + std::to_string(f) + ".js", 700);
      }
      for (int k = 0; k < 30; ++k) {
        std::string pkg = project + "/node_modules/pkg" + std::to_string(k);
        files::makeDirectories(pkg + "/node_modules/inner/lib");
        for (int f = 0; f < 70; ++f) put(pkg + "/f" + std::to_string(f) + ".js", 1500);
        for (int f = 0; f < 30; ++f)
          put(pkg + "/node_modules/inner/lib/g" + std::to_string(f), 300);
      }
      std::filesystem::create_directory_symlink(root + "/code", project + "/node_modules/loop");
      files += 200 + 30 * 100;
    }
    for (int c = 0; c < 200; ++c) {
      std::string cache = root + "/Library/Caches/org.app" + std::to_string(c);
      files::makeDirectories(cache);
      for (int f = 0; f < 100; ++f) put(cache + "/c" + std::to_string(f), 4000);
    }
    for (int h = 0; h < 200; ++h) {
      std::string hidden = root + "/.cache/tool" + std::to_string(h);
      files::makeDirectories(hidden);
      for (int f = 0; f < 100; ++f) put(hidden + "/h" + std::to_string(f), 2000);
    }
    files += 40'000;
    std::filesystem::create_directory_symlink(root + "/Library", root + "/lib-link");
  }
  // KELVO_BENCH_KEEP_HOME=1 keeps the tree, for comparing with du and find by hand.
  ~GeneratedHome() {
    if (const char* keep = std::getenv("KELVO_BENCH_KEEP_HOME"); keep && *keep == '1') {
      std::fprintf(stderr, "generated home kept at %s\n", root.c_str());
      return;
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

GeneratedHome& home() {
  static GeneratedHome generated;
  return generated;
}

std::shared_ptr<SizeCache> cacheOf(std::size_t entries) {
  auto cache = std::make_shared<SizeCache>(3600);
  for (std::size_t i = 0; i < entries; ++i) {
    cache->store(
        "/Users/someone/Projects/p" + std::to_string(i % 997) + "/folder" + std::to_string(i),
        static_cast<std::int64_t>(i), kNow - 5, kNow - 10);
  }
  return cache;
}

StorageScanner scanner(std::shared_ptr<SizeCache> cache) {
  StorageScanner out(home().root, std::move(cache), SizeMode::allocated, 30, kNow, 1, 4, nullptr);
  out.clock = [] { return kNow; };
  return out;
}

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM").
double statusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field + ":")) return std::stod(line.substr(field.size() + 1));
  }
  return 0;
}

// The peak resident size is reset before the timed runs (writing 5 to clear_refs), so what
// is reported is the growth the runs themselves caused over the process's own baseline.
struct PeakRss {
  double baseline = 0;
  PeakRss() {
    std::ofstream("/proc/self/clear_refs") << "5";
    baseline = statusKiB("VmRSS");
  }
  void report(benchmark::State& state) const {
    state.counters["peakRSS_growth_MiB"] = (statusKiB("VmHWM") - baseline) / 1024.0;
  }
};

// The whole home measured without a cache (the page cache is warm after the first run).
void BM_MeasureHome(benchmark::State& state) {
  const std::string root = home().root;
  DirectorySize::Environment environment{files::posixFileSystem(), [] { return kNow; }};
  PeakRss peak;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        DirectorySize::measure(root, SizeMode::allocated, nullptr, environment));
  }
  state.counters["files/s"] = benchmark::Counter(static_cast<double>(home().files),
                                                 benchmark::Counter::kIsIterationInvariantRate);
  peak.report(state);
}
BENCHMARK(BM_MeasureHome)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScanAllCold(benchmark::State& state) {
  home();
  PeakRss peak;
  for (auto _ : state) {
    auto scan = scanner(cacheOf(20'000));
    benchmark::DoNotOptimize(scan.scanAll(storage::allCases(), nullptr, {}));
  }
  peak.report(state);
}
BENCHMARK(BM_ScanAllCold)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same scan with the cache the first one filled: unchanged folders are not walked.
void BM_ScanAllWarm(benchmark::State& state) {
  auto cache = cacheOf(20'000);
  scanner(cache).scanAll(storage::allCases(), nullptr, {});
  for (auto _ : state) {
    benchmark::DoNotOptimize(scanner(cache).scanAll(storage::allCases(), nullptr, {}));
  }
}
BENCHMARK(BM_ScanAllWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

// From the stop request to the scan thread's end, with the walk under way.
void BM_CancellationLatency(benchmark::State& state) {
  home();
  double worstMs = 0;
  for (auto _ : state) {
    auto scan = scanner(cacheOf(0));
    std::stop_source stop;
    std::chrono::steady_clock::time_point ended;
    std::jthread worker([&] {
      try {
        scan.scanAll({StorageCategory::nodeModules, StorageCategory::appCaches}, nullptr,
                     stop.get_token());
      } catch (const Cancelled&) {
      }
      ended = std::chrono::steady_clock::now();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto asked = std::chrono::steady_clock::now();
    stop.request_stop();
    worker.join();
    double ms = std::chrono::duration<double, std::milli>(ended - asked).count();
    state.SetIterationTime(ms / 1000.0);
    worstMs = std::max(worstMs, ms);
  }
  state.counters["worst_ms"] = worstMs;
}
BENCHMARK(BM_CancellationLatency)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_NodeModulesSearch(benchmark::State& state) {
  home();
  std::size_t found = 0;
  for (auto _ : state) {
    auto scan = scanner(cacheOf(0));
    scan.nodeModulesDepth = static_cast<int>(state.range(0));
    found = scan.nodeModules({}).items.size();
  }
  state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_NodeModulesSearch)->Arg(4)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Forget(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto cache = cacheOf(100'000);
    state.ResumeTiming();
    for (int i = 0; i < 1000; ++i) {
      cache->forget("/Users/someone/Projects/p" + std::to_string(i % 997) + "/folder" +
                    std::to_string(i * 37));
    }
  }
}
BENCHMARK(BM_Forget)->Unit(benchmark::kMillisecond);

void BM_SaveLoad(benchmark::State& state) {
  auto cache = cacheOf(100'000);
  char pattern[] = "/tmp/kelvo-size-cache-bench-XXXXXX";
  const std::string folder = ::mkdtemp(pattern);
  const std::string file = folder + "/sizes.json";
  const bool save = state.range(0) == 0;
  if (!save) cache->save(file);
  for (auto _ : state) {
    if (save) {
      cache->save(file);
    } else {
      SizeCache loaded(3600);
      loaded.load(file);
      benchmark::DoNotOptimize(loaded.count());
    }
  }
  cache->save(file);
  state.counters["file_MiB"] =
      static_cast<double>(files::stat(file).value_or(files::FileStat{}).size) / (1 << 20);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SaveLoad)->ArgName("load")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvo
