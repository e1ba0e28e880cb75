// Leftover candidates over a large Library, and the path-safety check per item on disk.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "Health/CleanupSafety.h"
#include "Health/LeftoverDetector.h"
#include "Platform/Files.h"

namespace kelvo {
namespace {

// 5,000 entries against 500 installed identifiers: the goal is under 50 ms a run.
void BM_LeftoverCandidates(benchmark::State& state) {
  files::MemoryFileSystem fs;
  const std::string lib = "/Users/u/Library";
  std::set<std::string> installed;
  for (int i = 0; i < 500; ++i) installed.insert("com.vendor" + std::to_string(i) + ".App");
  for (int i = 0; i < 5000; ++i) {
    // The index runs from 0 to 8, so folders() must hold at least nine names; each folder gets 555
    // or 556 of the entries.
    const auto& folder = LeftoverDetector::folders()[static_cast<std::size_t>(i) % 9];
    // The trailing number keeps every path distinct while five entries share each maker: 0 and
    // 1000 give com.maker0.Tool0 and com.maker0.Tool1000. No name equals an installed com.vendor
    // identifier.
    fs.addFolder(
        lib + "/" + folder + "/com.maker" + std::to_string(i % 1000) + ".Tool" + std::to_string(i),
        0);
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(LeftoverDetector::candidates(lib, installed, 2e9, 7, fs));
  }
}
BENCHMARK(BM_LeftoverCandidates)->Unit(benchmark::kMillisecond);

void BM_CheckOnDisk(benchmark::State& state) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/kelvo-cleanup-bench-XXXXXX";
  const std::string home = ::mkdtemp(pattern);
  const std::string caches = home + "/Library/Caches";
  files::makeDirectories(caches);
  // The temporary stream closes at the end of this statement, so the file is written before timing
  // starts.
  std::ofstream(caches + "/item") << "x";
  files::PosixFileSystem fs;
  NoQuarantineSource quarantine;
  CleanupScope scope{"Caches", {"~/Library/Caches"}, CleanupScope::Any{}, {}};
  for (auto _ : state) {
    benchmark::DoNotOptimize(CleanupSafety::check(caches + "/item", scope, home, fs, quarantine));
  }
  // The library may call this function several times while choosing an iteration count, and each
  // call makes its own folder.
  std::filesystem::remove_all(home);
}
BENCHMARK(BM_CheckOnDisk)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvo
