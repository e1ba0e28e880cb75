// The emoji picker builds its list from the Unicode data on first use (goal: under 50 ms) and
// searches it on every keystroke (goal: under 2 ms).
#include <benchmark/benchmark.h>

#include <set>

#include "Launcher/EmojiIndex.h"

namespace {

using Group = kelvo::EmojiEntry::Group;

void BM_EmojiSearch(benchmark::State& state) {
  static const char* const kQueries[] = {"thumbs up", "a", "flag", "arr", "face with"};
  const std::set<Group> groups = {Group::emoji, Group::flag, Group::symbol};
  const char* query = kQueries[state.range(0)];
  benchmark::DoNotOptimize(kelvo::EmojiIndex::all().size());
  for (auto _ : state) benchmark::DoNotOptimize(kelvo::EmojiIndex::search(query, 40, groups));
  state.SetLabel(query);
}
BENCHMARK(BM_EmojiSearch)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// The list is built once per process: run with --benchmark_filter=BM_EmojiFirstUse alone for
// the cold figure.
void BM_EmojiFirstUse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kelvo::EmojiIndex::all().size());
}
BENCHMARK(BM_EmojiFirstUse)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
