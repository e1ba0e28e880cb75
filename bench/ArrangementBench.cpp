// The desktop program builds a signature and observes it whenever the window list settles, so
// both must stay far below a frame's time even for a crowded desk of 200 windows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Workspaces/ArrangementLearner.h"

namespace {

using kelvo::ArrangementLearner;
using kelvo::ArrangementSignature;
using kelvo::DisplayInfo;
using kelvo::WindowSnapshot;
using kelvo::geometry::Rect;

std::vector<DisplayInfo> desk() {
  DisplayInfo panel;
  panel.isBuiltin = true;
  panel.frame = Rect(0, 0, 1512, 982);
  panel.visibleFrame = Rect(0, 33, 1512, 949);
  DisplayInfo external;
  external.vendor = 4268;
  external.model = 41233;
  external.serial = 808464432;
  external.frame = Rect(1512, 0, 2560, 1440);
  external.visibleFrame = Rect(1512, 25, 2560, 1415);
  return {panel, external};
}

// 200 windows of 25 apps spread over both displays, in a fixed pseudo-random pattern.
std::vector<WindowSnapshot> windows(std::int64_t shift) {
  std::vector<WindowSnapshot> list;
  std::uint32_t state = 12345;
  for (int i = 0; i < 200; ++i) {
    state = state * 1664525u + 1013904223u;
    WindowSnapshot w;
    w.bundleID = "com.example.app" + std::to_string(i % 25);
    const bool onPanel = (state >> 8) % 3 == 0;
    const double x = static_cast<double>((state >> 12) % 1200) + static_cast<double>(shift);
    const double y = static_cast<double>((state >> 20) % 600);
    w.frame = onPanel ? Rect(x, 33 + y, 400, 300) : Rect(1512 + x, 25 + y, 800, 600);
    w.displayKey = onPanel ? "builtin" : "4268-41233-808464432";
    w.order = i;
    list.push_back(std::move(w));
  }
  return list;
}

void BM_ArrangementSignature200Windows(benchmark::State& state) {
  const auto displays = desk();
  const auto list = windows(0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ArrangementSignature(list, displays, 12));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(list.size()));
}
BENCHMARK(BM_ArrangementSignature200Windows);

// A learner already tracking its 40 signatures observes two arrangements of 200 windows in
// turn: each observation counts, moves its signature to the end and searches the order.
void BM_ArrangementObserve200Windows(benchmark::State& state) {
  const auto displays = desk();
  ArrangementLearner learner;
  const ArrangementLearner::SignatureSet known;
  for (int i = 0; i < 40; ++i) {
    learner.observe(ArrangementSignature(windows(1000 + i * 200), displays, 12), known);
  }
  const ArrangementSignature a(windows(0), displays, 12);
  const ArrangementSignature b(windows(120), displays, 12);
  bool flip = false;
  for (auto _ : state) {
    benchmark::DoNotOptimize(learner.observe(flip ? a : b, known));
    flip = !flip;
  }
}
BENCHMARK(BM_ArrangementObserve200Windows);

}  // namespace
