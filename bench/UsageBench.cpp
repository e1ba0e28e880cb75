// Usage scanning at volume: the first scan of a Claude Code corpus (throughput, and the
// process's peak memory), a rescan when nothing changed (goal: one stat per file), and one
// line appended to a large log (goal: microseconds plus the listing of the folders).
//
// KELVO_USAGE_CORPUS names a folder whose "projects" folder holds the corpus (generated there
// when missing, KELVO_USAGE_CORPUS_MB megabytes, 1,024 by default); without it a 64 MB corpus
// is generated in a temporary folder. KELVO_USAGE_BIG_MB sizes the large log (64 by
// default). bench/usage-scan.sh runs these next to `cat` and the ccusage counter.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "AI/Usage/ClaudeCorpus.h"
#include "AI/Usage/LogFiles.h"
#include "AI/Usage/UsageScanner.h"

namespace {

using kelvo::AgentScanner;
using kelvo::UsageScanner;

const kelvo::calendar::Calendar utcMonday(kelvo::calendar::TimeZone::utc(), 2, 1);
const double now = 1'749'078'000;  // the last day of the generated corpus, 23:00 UTC

std::uint64_t envMegabytes(const char* name, std::uint64_t fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr) return fallback;
  char* end = nullptr;
  unsigned long long parsed = std::strtoull(value, &end, 10);
  return end != value && parsed > 0 ? parsed : fallback;
}

std::string scratchFolder(const char* name) {
  std::string pattern = (std::filesystem::temp_directory_path() / name).string() + "-XXXXXX";
  return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

struct Corpus {
  std::string folder;  // holds "projects"
  std::uint64_t bytes = 0;
  std::size_t files = 0;
};

const Corpus& corpus() {
  static const Corpus made = [] {
    Corpus c;
    const char* given = std::getenv("KELVO_USAGE_CORPUS");
    c.folder = given ? given : scratchFolder("kelvo-usage-bench");
    const std::string projects = c.folder + "/projects";
    if (!std::filesystem::exists(projects)) {
      kelvo::test::ClaudeCorpusOptions options;
      options.bytes = envMegabytes("KELVO_USAGE_CORPUS_MB", given ? 1024 : 64) << 20;
      options.fileBytes = 8 << 20;
      kelvo::test::writeClaudeCorpus(projects, options);
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(projects)) {
      if (entry.is_regular_file() && entry.path().extension() == ".jsonl") {
        c.bytes += entry.file_size();
        ++c.files;
      }
    }
    return c;
  }();
  return made;
}

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Processor time of the whole process, every thread, user and system.
double processSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The first scan of the whole corpus by a new scanner. The argument is the number of reading
// threads (0: the scanner's own choice); `cpu_s` is the processor time of one scan, all
// threads together.
void UsageScan_FirstScan(benchmark::State& state) {
  const Corpus& c = corpus();
  std::size_t entries = 0;
  double cpu = 0;
  for (auto _ : state) {
    auto scanner = UsageScanner::forFolders(c.folder + "/projects", c.folder + "/none");
    if (state.range(0) > 0)
      scanner.scanner()->readThreads = static_cast<std::size_t>(state.range(0));
    double before = processSeconds();
    entries = scanner.scanner()->scan(now, utcMonday, true).usage.size();
    cpu += processSeconds() - before;
    benchmark::DoNotOptimize(entries);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.bytes));
  state.counters["files"] = static_cast<double>(c.files);
  state.counters["corpus_MB"] = static_cast<double>(c.bytes) / (1 << 20);
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
  state.counters["threads"] =
      static_cast<double>(state.range(0) > 0 ? static_cast<std::size_t>(state.range(0))
                                             : kelvo::LogFiles::defaultThreads());
  state.counters["peak_RSS_MB"] = peakMegabytes();
}
BENCHMARK(UsageScan_FirstScan)
    ->Arg(1)
    ->Arg(4)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

void UsageScan_NoChangeRescan(benchmark::State& state) {
  const Corpus& c = corpus();
  auto scanner = UsageScanner::forFolders(c.folder + "/projects", c.folder + "/none");
  scanner.scanner()->scan(now, utcMonday, true);
  for (auto _ : state) {
    benchmark::DoNotOptimize(scanner.scanner()->scan(now, utcMonday, true).usage.size());
  }
  state.counters["files"] = static_cast<double>(c.files);
  state.counters["per_file"] =
      benchmark::Counter(static_cast<double>(c.files) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(UsageScan_NoChangeRescan)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The part of a rescan that looks at the files: an unchanged file costs one stat. (The full
// rescan above also lists the folders and hands back the list of the scan before.)
void UsageScan_NoChangeFileCheck(benchmark::State& state) {
  const Corpus& c = corpus();
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(c.folder + "/projects")) {
    if (entry.path().extension() == ".jsonl") paths.push_back(entry.path().string());
  }
  kelvo::LogFiles files;
  for (const auto& path : paths) files.read(path, kelvo::AgentVendor::claudeCode, now);
  for (auto _ : state) {
    for (const auto& path : paths) {
      benchmark::DoNotOptimize(files.read(path, kelvo::AgentVendor::claudeCode, now).offset);
    }
  }
  state.counters["files"] = static_cast<double>(paths.size());
  state.counters["per_file"] = benchmark::Counter(
      static_cast<double>(paths.size()) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(UsageScan_NoChangeFileCheck)->Unit(benchmark::kMicrosecond)->UseRealTime();

std::string appendedLine(int serial) {
  return R"({"type":"assistant","timestamp":"2025-06-04T22:00:00.000Z","requestId":"rb)" +
         std::to_string(serial) + R"(","message":{"id":"mb)" + std::to_string(serial) +
         R"(","model":"claude-sonnet-4-5-20250929","usage":{"input_tokens":3,"output_tokens":4}}})"
         "\n";
}

// One line appended to a large log: `fullScan` 0 reads the file's new bytes alone, 1 runs
// a whole scan (listing, reading, and handing back every record of the window).
void UsageScan_AppendOneLine(benchmark::State& state) {
  const std::string folder = scratchFolder("kelvo-usage-big");
  kelvo::test::ClaudeCorpusOptions options;
  options.bytes = envMegabytes("KELVO_USAGE_BIG_MB", 64) << 20;
  options.fileBytes = options.bytes + 1;  // one file
  auto made = kelvo::test::writeClaudeCorpus(folder + "/projects", options);
  const std::string& path = made.files.front();
  auto scanner = UsageScanner::forFolders(folder + "/projects", folder + "/none");
  kelvo::LogFiles files;
  if (state.range(0) == 1) {
    scanner.scanner()->scan(now, utcMonday, true);
  } else {
    files.read(path, kelvo::AgentVendor::claudeCode, now);
  }
  std::ofstream log(path, std::ios::app | std::ios::binary);
  int serial = 0;
  for (auto _ : state) {
    log << appendedLine(serial++);
    log.flush();
    if (state.range(0) == 1) {
      benchmark::DoNotOptimize(scanner.scanner()->scan(now, utcMonday, true).usage.size());
    } else {
      benchmark::DoNotOptimize(files.read(path, kelvo::AgentVendor::claudeCode, now).offset);
    }
  }
  state.counters["log_MB"] = static_cast<double>(made.bytes) / (1 << 20);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(UsageScan_AppendOneLine)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
