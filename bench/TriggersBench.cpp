// Per-event costs of the trackpad and hot-corner paths, which run for every touch frame
// (about 90 a second) and every pointer move: each must stay far below a microsecond and
// allocate nothing (tests/alloc checks the allocations).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Triggers/GestureRecognizer.h"
#include "Triggers/HotCorners.h"

namespace {

using namespace kelvo;

// Three fingers land, swipe right over twenty frames and lift, again and again: every frame
// a session runs through the full step list (tip-tap tracking, base test, swipe test).
void BM_GestureRecognizerFeed(benchmark::State& state) {
  GestureRecognizer recognizer;
  std::vector<TouchFrame> frames;
  double t = 0;
  for (int f = 0; f < 22; ++f) {
    TouchFrame frame{t, {}};
    if (f < 21) {
      const double dx = 0.01 * f;
      frame.touches = {{1, 0.3 + dx, 0.5}, {2, 0.4 + dx, 0.52}, {3, 0.5 + dx, 0.49}};
    }
    frames.push_back(frame);
    t += 0.011;
  }
  std::size_t i = 0;
  double offset = 0;
  for (auto _ : state) {
    const TouchFrame& frame = frames[i];
    benchmark::DoNotOptimize(
        recognizer.feed(frame.time + offset, frame.touches.data(), frame.touches.size()));
    if (++i == frames.size()) {
      i = 0;
      offset += 1;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GestureRecognizerFeed);

// A pointer wandering over the shared edge of two displays and into the first one's corner,
// with edges on: the spot test with its probes, then the dwell tracker.
void BM_HotspotAndDwellUpdate(benchmark::State& state) {
  const std::vector<geometry::Rect> displays = {{0, 0, 1440, 900}, {1440, 0, 1920, 1080}};
  const HotspotGeometry geometry(true);
  DwellTracker tracker(0.3);
  std::vector<geometry::Point> path;
  for (int i = 0; i < 64; ++i) {
    path.push_back({1439.0 - (i % 16), 450.0 + 7 * std::sin(i)});  // the shared edge
    path.push_back({2.0 + i % 5, 897.0 - i % 3});                  // the top-left corner
  }
  std::size_t i = 0;
  double t = 0;
  for (auto _ : state) {
    const geometry::Point p = path[i];
    i = (i + 1) % path.size();
    t += 0.008;
    auto spot = geometry.hotspot(p, displays[0], displays);
    benchmark::DoNotOptimize(tracker.update(spot, t));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HotspotAndDwellUpdate);

}  // namespace
