// Cost of building the inbox's stacks from 10,000 entries, for both groupings: entries over
// the last 30 days (a 14-day fade drops about half), a third of them with one of 40 clients,
// a sixth with one of 20 projects, a few names and ids beyond ASCII. A second figure spreads
// the entries over 10,000 different days, nearly all long faded: the calendar is asked about
// the faded ones by search, so their number should barely show.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "Files/Inbox.h"

namespace {

using namespace kelvo;

constexpr Date now = 1715342400;  // 2024-05-10 12:00 UTC

std::vector<InboxEntry> entries(double spanDays) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> age(0, spanDays * 86400);
  std::vector<InboxEntry> out;
  out.reserve(10000);
  for (int i = 0; i < 10000; ++i) {
    std::optional<std::string> client;
    std::optional<std::string> project;
    if (i % 3 == 0) client = (i % 7 == 0 ? " Caf\u00e9 " : "Client ") + std::to_string(i % 40);
    if (i % 6 == 1) project = "Project " + std::to_string(i % 20);
    const std::string id = (i % 11 == 0 ? "\u00e9" : "e") + std::to_string(i);
    out.emplace_back(id, allInboxSources[static_cast<std::size_t>(i % 3)],
                     std::floor(now - age(random)), client, project);
  }
  return out;
}

void run(benchmark::State& state, double spanDays) {
  const auto input = entries(spanDays);
  const auto zone = calendar::TimeZone::named("Europe/Berlin").value();
  const InboxGrouping grouping = state.range(0) == 0 ? InboxGrouping::client : InboxGrouping::type;
  for (auto _ : state) {
    auto stacks = InboxBuilder::stacks(input, grouping, now, 14, 100, zone);
    benchmark::DoNotOptimize(stacks);
  }
  state.SetLabel(state.range(0) == 0 ? "client" : "type");
}

void BM_InboxStacks10000(benchmark::State& state) {
  run(state, 30);
}
BENCHMARK(BM_InboxStacks10000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_InboxStacks10000Days(benchmark::State& state) {
  run(state, 10000);
}
BENCHMARK(BM_InboxStacks10000Days)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
