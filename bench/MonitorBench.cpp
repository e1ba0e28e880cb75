// The system monitor's hot paths: recording a feature's run (goal: O(1) amortised, no pause
// above 1 ms outside pruning, with 8 threads adding 500,000 entries), one pruning pass at
// 1.25 × keep, the time a report holds the lock (seen as the longest wait of a concurrent
// adder), and reading nettop's output of 2,000 processes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "Health/FeatureMeter.h"
#include "Health/MonitorParsers.h"

namespace {

using kelvo::FeatureMeter;
using Steady = std::chrono::steady_clock;

constexpr int totalEntries = 500000;

const char* const features[] = {"capture",  "polish",   "search", "clipboard", "context", "voice",
                                "launcher", "snippets", "files",  "monitor",   "spaces",  "hud"};

double percentile(std::vector<double>& values, double p) {
  if (values.empty()) return 0;
  const auto k = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
  return values[k];
}

// 500,000 entries from 8 threads (or 1), dated over one hour: within `keep`, so no call prunes and
// every latency is an append.
void FeatureMeterAdd(benchmark::State& state) {
  const int threadCount = static_cast<int>(state.range(0));
  std::vector<double> nanos;
  // With one thread, also the processor time of the slowest add: the meter's own work, without
  // the waits for the processor that wall time includes on a busy machine. (The clock read is a
  // system call; with eight threads it would change the contention being measured.)
  const bool alone = threadCount == 1;
  double longestCpu = 0;
  for (auto _ : state) {
    FeatureMeter meter([] { return 0.0; });
    std::vector<std::vector<double>> perThread(threadCount);
    std::vector<double> cpuMax(threadCount, 0);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
      threads.emplace_back([&, t] {
        auto& mine = perThread[static_cast<std::size_t>(t)];
        double& cpu = cpuMax[static_cast<std::size_t>(t)];
        mine.reserve(totalEntries / threadCount);
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < totalEntries / threadCount; ++i) {
          const double at = 3600.0 * i / (totalEntries / threadCount);
          const double cpuStart = alone ? FeatureMeter::threadCPUTime() : 0;
          const auto start = Steady::now();
          meter.add(features[(i + t) % 12], 0.001, at);
          mine.push_back(std::chrono::duration<double, std::nano>(Steady::now() - start).count());
          if (alone) cpu = std::max(cpu, FeatureMeter::threadCPUTime() - cpuStart);
        }
      });
    }
    const auto start = Steady::now();
    go = true;
    for (auto& thread : threads) thread.join();
    state.SetIterationTime(std::chrono::duration<double>(Steady::now() - start).count());
    for (auto& mine : perThread) nanos.insert(nanos.end(), mine.begin(), mine.end());
    for (double c : cpuMax) longestCpu = std::max(longestCpu, c);
  }
  state.counters["p50_ns"] = percentile(nanos, 0.5);
  state.counters["p99_ns"] = percentile(nanos, 0.99);
  state.counters["max_us"] = percentile(nanos, 1.0) / 1000;
  if (alone) state.counters["cpu_max_us"] = longestCpu * 1e6;
  state.counters["entries"] = totalEntries;
}
// With one thread the latencies show the meter alone; with eight, the lock's contention too.
BENCHMARK(FeatureMeterAdd)
    ->Arg(8)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// 500,000 entries spread evenly over 1.25 × keep; the next add prunes the oldest fifth.
void FeatureMeterPrune(benchmark::State& state) {
  for (auto _ : state) {
    FeatureMeter meter([] { return 0.0; });
    const double span = 1.25 * meter.keep();
    for (int i = 0; i < totalEntries; ++i) {
      meter.add(features[i % 12], 0.001, span * i / totalEntries);
    }
    const auto start = Steady::now();
    meter.add("capture", 0.001, span + 0.01);
    state.SetIterationTime(std::chrono::duration<double>(Steady::now() - start).count());
  }
}
BENCHMARK(FeatureMeterPrune)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A report over 500,000 entries while another thread keeps adding: the adder's longest wait
// is the time the report holds the lock to copy its window.
void FeatureMeterReport(benchmark::State& state) {
  FeatureMeter meter([] { return 0.0; });
  for (int i = 0; i < totalEntries; ++i) {
    meter.add(features[i % 12], 0.001, 3000.0 * i / totalEntries);
  }
  double longestWait = 0;
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::atomic<bool> started{false};
    double wait = 0;
    std::thread adder([&] {
      started = true;
      while (!stop.load()) {
        const auto start = Steady::now();
        meter.add("adder", 0, 3000);
        wait = std::max(wait, std::chrono::duration<double>(Steady::now() - start).count());
      }
    });
    while (!started.load()) std::this_thread::yield();
    const auto start = Steady::now();
    auto costs = meter.report(3600, 3000);
    state.SetIterationTime(std::chrono::duration<double>(Steady::now() - start).count());
    benchmark::DoNotOptimize(costs);
    stop = true;
    adder.join();
    longestWait = std::max(longestWait, wait);
  }
  state.counters["lock_wait_max_ms"] = longestWait * 1000;
}
BENCHMARK(FeatureMeterReport)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void NettopParse(benchmark::State& state) {
  std::string text = "time,bytes_in,bytes_out,\n";
  for (int i = 0; i < 2000; ++i) {
    text += "com.example.Helper " + std::to_string(i) + "." + std::to_string(10000 + i) + "," +
            std::to_string(1234567ull * static_cast<unsigned>(i)) + "," +
            std::to_string(7654321ull * static_cast<unsigned>(i)) + ",\n";
  }
  for (auto _ : state) {
    auto rows = kelvo::NettopParser::parse(text);
    benchmark::DoNotOptimize(rows);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["lines"] = 2000;
}
BENCHMARK(NettopParse)->Unit(benchmark::kMicrosecond);

}  // namespace
