// Click-by-keyboard costs between the key press that shows the hints and the first drawn
// frame: cleaning and placing the targets of a crowded window (goal: under 10 ms for 2,000),
// and ranking 2,000 titles for one typed query (goal: under 5 ms).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "KeyboardClick/HintLayout.h"
#include "KeyboardClick/HintSession.h"
#include "KeyboardClick/HintTargets.h"

namespace {

using namespace kelvo;

// A window of rows and toolbar buttons, with the duplicates an accessibility walk reports.
std::vector<HintCandidate> window(std::size_t count) {
  std::mt19937_64 random(count);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<HintCandidate> out;
  for (std::size_t i = 0; i < count; ++i) {
    const double x = std::floor(unit(random) * 2400);
    const double y = std::floor(unit(random) * 1400);
    const double w = 16 + std::floor(unit(random) * 140);
    out.push_back({"AXButton", std::nullopt, "Item " + std::to_string(i),
                   geometry::Rect(x, y, w, 18 + std::floor(unit(random) * 12)), HintKind::button,
                   static_cast<std::int64_t>(i)});
    if (i % 10 == 0) {  // a near-duplicate of the element just added
      HintCandidate copy = out.back();
      copy.frame = copy.frame.offsetBy(1, 1);
      out.push_back(copy);
      ++i;
    }
  }
  return out;
}

void BM_HintCleanAndPlace(benchmark::State& state) {
  const auto candidates = window(static_cast<std::size_t>(state.range(0)));
  const geometry::Rect screen(0, 0, 2560, 1440);
  for (auto _ : state) {
    auto cleaned = HintTargets::clean(candidates, 1 << 20);
    std::vector<geometry::Rect> frames;
    std::vector<geometry::Size> sizes;
    frames.reserve(cleaned.size());
    sizes.reserve(cleaned.size());
    for (const HintCandidate& c : cleaned) {
      frames.push_back(c.frame);
      sizes.push_back({22, 16});
    }
    benchmark::DoNotOptimize(HintLayout::place(frames, sizes, {}, screen));
  }
}
BENCHMARK(BM_HintCleanAndPlace)->Arg(500)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_HintRank2000(benchmark::State& state) {
  const char* words[] = {"Save", "Open",   "Caf\u00e9", "Export",  "Preferences", "Window",
                         "Help", "Search", "Delete",    "Archive", "Reply",       "Forward",
                         "Zoom", "Print",  "Share",     "Rename"};
  std::vector<std::string> titles;
  std::mt19937_64 random(2000);
  for (int i = 0; i < 2000; ++i) {
    titles.push_back(std::string(words[random() % 16]) + " " + words[random() % 16] + " \u2026 " +
                     std::to_string(i));
  }
  for (auto _ : state) benchmark::DoNotOptimize(HintSearch::rank("sav", titles));
}
BENCHMARK(BM_HintRank2000)->Unit(benchmark::kMillisecond);

}  // namespace
