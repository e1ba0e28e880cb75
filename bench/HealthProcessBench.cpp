// The system monitor's process and port readers: the process list of a busy machine, the walk
// below a process with thousands of descendants, and the listening-socket list.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Health/ProcessTable.h"
#include "Platform/Process.h"

namespace {

// 5,000 rows as the process-status tool prints them, paths with inner spaces among them.
std::string processList(int rows) {
  std::string text;
  for (int i = 0; i < rows; ++i) {
    text += "  " + std::to_string(1000 + i) + "     " + std::to_string(1000 + i / 4) +
            "   501   3.5  20480 /Applications/Some App.app/Contents/MacOS/Some App " +
            std::to_string(i) + "\n";
  }
  return text;
}

void BM_ProcessTableParse(benchmark::State& state) {
  const std::string text = processList(5000);
  for (auto _ : state) {
    auto rows = kelvo::process::parsePsTable(text);
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_ProcessTableParse)->Unit(benchmark::kMillisecond);

// 5,000 descendants below pid 10, four children per parent; the walk stops at its limit.
void BM_ProcessTableTree(benchmark::State& state) {
  std::vector<kelvo::process::ProcessEntry> entries;
  for (int i = 0; i < 5000; ++i) {
    entries.push_back({100 + i, i < 4 ? 10 : 100 + (i - 4) / 4, 501, 0, 0, "x"});
  }
  for (auto _ : state) {
    auto pids = kelvo::ProcessTable::tree(10, entries);
    benchmark::DoNotOptimize(pids);
  }
}
BENCHMARK(BM_ProcessTableTree)->Unit(benchmark::kMillisecond);

}  // namespace
