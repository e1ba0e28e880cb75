// The app-rule test every feature runs before it looks at a document: whether an app, or a
// document inside an excluded folder, is left alone, over 1,000 rules of which 100 are
// folder rules (goal: under 50 µs a call).
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "Context/ContextApps.h"

namespace {

kelvo::AppRules thousandRules() {
  kelvo::AppRules rules;
  rules.registerScope({"context", "Learning", true, {{"com.default.app", "default"}}});
  for (int i = 0; i < 1000; ++i) {
    std::optional<std::string> scope;
    if (i % 3 == 1) scope = "context";
    if (i % 3 == 2) scope = "shots";
    if (i % 10 == 0) {
      // Some folders written loosely, as a user may type them.
      std::string folder = "/Users/a/Clients/client-" + std::to_string(i);
      rules.exclude(i % 20 == 0 ? folder + "/" : folder, scope, std::nullopt, i);
    } else {
      rules.exclude("com.vendor" + std::to_string(i) + ".App", scope, std::nullopt, i);
    }
  }
  return rules;
}

void BM_AppRulesIsExcludedWithPath(benchmark::State& state) {
  const kelvo::AppRules rules = thousandRules();
  // An app without a rule and a document outside every folder: every rule is looked at.
  const std::optional<std::string> app = "com.not.listed";
  const std::optional<std::string> path = "/Users/a/Documents/Reports/2026/q3/summary.pdf";
  const std::optional<std::string> scope = "context";
  for (auto _ : state) {
    benchmark::DoNotOptimize(rules.isExcluded(app, path, scope));
  }
}
BENCHMARK(BM_AppRulesIsExcludedWithPath)->Unit(benchmark::kMicrosecond);

void BM_AppRulesIsExcludedLoosePath(benchmark::State& state) {
  const kelvo::AppRules rules = thousandRules();
  const std::optional<std::string> app = "com.not.listed";
  const std::optional<std::string> path = "/Users/a//Clients/./other/../client-990x/file.txt";
  const std::optional<std::string> scope = "shots";
  for (auto _ : state) {
    benchmark::DoNotOptimize(rules.isExcluded(app, path, scope));
  }
}
BENCHMARK(BM_AppRulesIsExcludedLoosePath)->Unit(benchmark::kMicrosecond);

}  // namespace
