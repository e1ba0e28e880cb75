// Cost of planning one download when its name is much used: the planner asks about one free
// name after another, so a folder holding "base", "base-2" ... "base-999" costs a thousand
// questions before the target "base-1000". The disk is a set in memory, so the figure is the
// planner's own work (each question to a real disk adds a stat).
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_set>

#include "Files/FilingPlanner.h"
#include "Platform/Calendar.h"

namespace {

using namespace kelvo;

void BM_PlanAmong999TakenNames(benchmark::State& state) {
  const std::string folder = "/home/u/Documents/Invoices/Acme";
  std::unordered_set<std::string> taken;
  taken.insert(folder + "/base.pdf");
  for (int n = 2; n <= 999; ++n) taken.insert(folder + "/base-" + std::to_string(n) + ".pdf");
  const FilingRule rule = FilingRule::defaults().front();
  const FilingTokens tokens(std::string("Acme"), std::string("example"), 1714557600);
  const auto zone = calendar::TimeZone::named("Europe/Berlin").value();
  auto exists = [&](const std::string& path) { return taken.count(path) > 0; };
  for (auto _ : state) {
    auto plan = FilingPlanner::plan("/home/u/Downloads/Invoice.PDF", DownloadKind::invoice, rule,
                                    std::string("base"), tokens, "/home/u", zone, exists);
    if (!plan || plan->target != folder + "/base-1000.pdf") {
      state.SkipWithError("the target is not base-1000");
      break;
    }
    benchmark::DoNotOptimize(plan);
  }
}
BENCHMARK(BM_PlanAmong999TakenNames);

void BM_PlanToAFreeName(benchmark::State& state) {
  const FilingRule rule = FilingRule::defaults().front();
  const FilingTokens tokens(std::string("Acme"), std::string("example"), 1714557600);
  const auto zone = calendar::TimeZone::named("Europe/Berlin").value();
  auto exists = [](const std::string&) { return false; };
  for (auto _ : state) {
    benchmark::DoNotOptimize(FilingPlanner::plan("/home/u/Downloads/Invoice.PDF",
                                                 DownloadKind::invoice, rule, std::string("base"),
                                                 tokens, "/home/u", zone, exists));
  }
}
BENCHMARK(BM_PlanToAFreeName);

}  // namespace
