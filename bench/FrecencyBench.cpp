// A launcher pick is recorded on the caller's thread, file write included; ranking asks
// `boost` for every result on each keystroke and must never wait on the disk, even while
// another thread writes a burst of picks.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "Launcher/Frecency.h"

namespace {

class Folder {
 public:
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvo-bench-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string file(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void fill(kelvo::FrecencyStore& store) {
  for (int i = 0; i < 200; ++i) store.record("app" + std::to_string(i), "q" + std::to_string(i));
}

void BM_FrecencyRecord(benchmark::State& state) {
  Folder folder;
  kelvo::FrecencyStore store(folder.file("frecency.json"));
  fill(store);
  int i = 0;
  for (auto _ : state) store.record("app" + std::to_string(i++ % 200), "saf");
}
BENCHMARK(BM_FrecencyRecord)->Unit(benchmark::kMicrosecond);

void BM_FrecencyBoostDuringWrites(benchmark::State& state) {
  Folder folder;
  kelvo::FrecencyStore store(folder.file("frecency.json"));
  fill(store);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) store.record("app" + std::to_string(i % 200), "burst");
  });
  int i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(store.boost("app" + std::to_string(i++ % 200), "q1"));
  stop = true;
  writer.join();
}
BENCHMARK(BM_FrecencyBoostDuringWrites)->Unit(benchmark::kMicrosecond);

}  // namespace
