// Cost of matching scrolling-capture frames: every offset of a tall pair is tried, so this is
// the work of one scroll step, and of planning a long capture.
#include <benchmark/benchmark.h>

#include <random>

#include "Capture/ScrollStitch.h"

namespace {

using namespace kelvo;

// A page of textured rows `width` wide; frames are windows into it.
std::vector<std::uint8_t> page(int width, int rows) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * rows);
  for (auto& v : px) v = static_cast<std::uint8_t>(byte(rng));
  return px;
}

GrayFrame window(const std::vector<std::uint8_t>& px, int width, int first, int rows) {
  return GrayFrame{
      width, rows,
      std::vector<std::uint8_t>(px.begin() + static_cast<std::ptrdiff_t>(first) * width,
                                px.begin() + static_cast<std::ptrdiff_t>(first + rows) * width)};
}

void BM_MatchPairOf2000Rows(benchmark::State& state) {
  const int width = 400;
  const auto px = page(width, 2600);
  const GrayFrame a = window(px, width, 0, 2000), b = window(px, width, 550, 2000);
  for (auto _ : state) {
    auto m = ScrollStitch::match(a, b, std::nullopt, 0.6);
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_MatchPairOf2000Rows)->Unit(benchmark::kMillisecond);

void BM_PlanOf50Frames(benchmark::State& state) {
  const int width = 400, rows = 600, step = 200;
  const auto px = page(width, rows + 49 * step);
  std::vector<GrayFrame> frames;
  for (int i = 0; i < 50; ++i) frames.push_back(window(px, width, i * step, rows));
  for (auto _ : state) {
    auto p = ScrollStitch::plan(frames, {});
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_PlanOf50Frames)->Unit(benchmark::kMillisecond);

}  // namespace
