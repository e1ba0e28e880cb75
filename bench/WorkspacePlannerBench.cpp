// Applying a workspace plans every window move at once, on the desktop program's thread, right
// after a display change or a click: a heavy desk (200 windows of 25 apps on three displays)
// must plan in well under a frame's time.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Workspaces/WorkspacePlanner.h"

namespace {

using kelvo::DisplayInfo;
using kelvo::LiveWindowInfo;
using kelvo::WindowSnapshot;
using kelvo::Workspace;
using kelvo::geometry::Rect;

DisplayInfo display(std::uint32_t id, std::uint32_t model, std::uint32_t serial, Rect frame,
                    bool builtin) {
  DisplayInfo info;
  info.id = id;
  info.name = builtin ? "Built-in Retina Display" : "Studio Display";
  info.vendor = builtin ? 1552 : 1552 + model;
  info.model = model;
  info.serial = serial;
  info.isBuiltin = builtin;
  info.isMain = builtin;
  info.frame = frame;
  info.visibleFrame = Rect(frame.minX(), frame.minY() + 25, frame.width(), frame.height() - 25);
  return info;
}

struct Desk {
  Workspace workspace;
  std::vector<DisplayInfo> current;
  std::vector<LiveWindowInfo> live;
};

// The saved desk: the panel and two monitors. Now the right monitor is another unit of its
// model with a larger visible area (windows there are scaled), and a third of the titles
// changed: some only grew a suffix (similar titles), the rest match by window order.
Desk makeDesk(int windowCount) {
  Desk desk;
  const std::vector<DisplayInfo> saved{display(1, 41005, 0, Rect(0, 0, 1512, 982), true),
                                       display(2, 100, 11, Rect(1512, -200, 2560, 1440), false),
                                       display(3, 200, 21, Rect(-1920, 0, 1920, 1080), false)};
  desk.current = {saved[0], saved[2], display(4, 100, 12, Rect(1512, -400, 3008, 1692), false)};
  desk.workspace.name = "Desk";
  desk.workspace.displays = saved;
  for (int i = 0; i < windowCount; ++i) {
    const DisplayInfo& on = saved[static_cast<std::size_t>(i % 3)];
    const std::string app = "com.example.app" + std::to_string(i % 25);
    const std::string title =
        "Document " + std::to_string(i) + " \u2014 Project " + std::to_string(i % 7);
    const Rect frame(on.visibleFrame.minX() + (i * 37) % 600,
                     on.visibleFrame.minY() + (i * 23) % 400, 800, 600);
    desk.workspace.windows.push_back({app, "App", title, frame, on.key(), i});
    std::string now = title;
    if (i % 3 == 1) now += " \u2014 Edited";
    if (i % 3 == 2) now = "Untitled " + std::to_string(i);
    desk.live.push_back({app, now, (i * 7) % windowCount});
  }
  return desk;
}

void BM_WorkspacePlannerWindowMoves(benchmark::State& state) {
  const Desk desk = makeDesk(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        kelvo::WorkspacePlanner::windowMoves(desk.workspace, desk.current, desk.live));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WorkspacePlannerWindowMoves)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);

void BM_WorkspacePlannerDisplayChanges(benchmark::State& state) {
  const Desk desk = makeDesk(0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        kelvo::WorkspacePlanner::displayChanges(desk.workspace.displays, desk.current));
  }
}
BENCHMARK(BM_WorkspacePlannerDisplayChanges);

}  // namespace
