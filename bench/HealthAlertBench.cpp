// The health readings' steady work: one sample added to a full metric history of a week of
// minutes (10,080 points; goal: constant per add, the oldest point leaving without moving the
// rest), and one run of the alert engine over processor, temperature and drain histories of
// 10,080 values each with every kind enabled (goal: well under a millisecond per snapshot).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <set>
#include <vector>

#include "Health/AlertEngine.h"
#include "Health/MetricHistory.h"

namespace {

constexpr std::int64_t kWeekOfMinutes = 10'080;
constexpr kelvo::Date kStart = 1'700'000'400;  // a whole minute

// At a tenth, one and ten weeks of minutes: the time per add must not grow with the capacity.
void MetricHistoryAddAtCapacity(benchmark::State& state) {
  const std::int64_t capacity = state.range(0);
  kelvo::MetricHistory history = *kelvo::MetricHistory::make(60, capacity);
  kelvo::Date at = kStart;
  for (std::int64_t i = 0; i < capacity; ++i, at += 60) history.add(40 + i % 17, at);
  for (auto _ : state) {
    // Two samples per bucket: one opens a point (and drops the oldest), one folds into it.
    history.add(55, at);
    history.add(45, at + 30);
    at += 60;
  }
  benchmark::DoNotOptimize(history.latest());
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(MetricHistoryAddAtCapacity)
    ->Name("MetricHistory.add/capacity")
    ->Arg(kWeekOfMinutes / 10)
    ->Arg(kWeekOfMinutes)
    ->Arg(kWeekOfMinutes * 10);

std::vector<double> week(double base, double spread) {
  std::vector<double> values;
  values.reserve(kWeekOfMinutes);
  for (std::int64_t i = 0; i < kWeekOfMinutes; ++i) {
    values.push_back(base + spread * static_cast<double>((i * 7919) % 101) / 100.0);
  }
  return values;
}

void AlertEngineFindingsWeekHistories(benchmark::State& state) {
  kelvo::AlertInputs inputs;
  inputs.cpu = 97;
  inputs.cpuHistory = week(5, 60);
  inputs.topCPU = kelvo::Culprit{"Compiler", 812, "/Applications/Compiler.app", 93, true};
  inputs.memoryPressure = 4;
  inputs.topMemory = kelvo::Culprit{"Browser", 77, std::nullopt, 3.5e9, true};
  inputs.diskFree = 4'000'000'000;
  inputs.diskTotal = 500'000'000'000;
  inputs.biggestCleanable = kelvo::CleanableGroup{"Developer caches", 12'000'000'000};
  inputs.batteryPercent = 12;
  inputs.onPower = false;
  inputs.drainNow = 40;
  inputs.drainHistory = week(4, 10);
  inputs.topEnergy = kelvo::Culprit{"Video", 99, std::nullopt, 12.34, true};
  inputs.temperature = 99;
  inputs.temperatureHistory = week(40, 30);
  const kelvo::AlertRules rules;
  const std::set<kelvo::HealthAlertKind> all(kelvo::allHealthAlertKinds.begin(),
                                             kelvo::allHealthAlertKinds.end());
  for (auto _ : state) {
    auto findings = kelvo::AlertEngine::findings(inputs, rules, all);
    benchmark::DoNotOptimize(findings);
    if (findings.size() != 6) state.SkipWithError("expected all six findings");
  }
}
BENCHMARK(AlertEngineFindingsWeekHistories)
    ->Name("AlertEngine.findings/history:10080")
    ->Unit(benchmark::kMicrosecond);

}  // namespace
