// A window command asks `target` once per key press, and a window menu may ask every action
// for a preview frame: each must cost far below a frame's time.
#include <benchmark/benchmark.h>

#include "WindowLayout/WindowLayout.h"

namespace {

using kelvo::SnapRecord;
using kelvo::WindowAction;
using kelvo::WindowLayout;
using kelvo::geometry::Rect;

void BM_WindowLayoutTargetAllActions(benchmark::State& state) {
  const WindowLayout layout(8, true, 0.9, 50, {200, 150}, 4);
  const Rect screen(0, 25, 1440, 875);
  const Rect window(8, 33, 708, 859);
  const SnapRecord previous{WindowAction::leftHalf, 0, window};
  const auto actions = kelvo::WindowActionInfo::allCases();
  for (auto _ : state) {
    for (WindowAction action : actions) {
      benchmark::DoNotOptimize(layout.target(action, window, screen, previous));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(actions.size()));
}
BENCHMARK(BM_WindowLayoutTargetAllActions);

}  // namespace
