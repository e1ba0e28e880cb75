// Per-event costs of the input and trigger decisions, which run for every mouse event,
// wheel step, display frame and key press, and of the shortcut notes over a long list.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Input/InputFilters.h"
#include "Input/MouseBinding.h"
#include "Input/ShortcutConflicts.h"
#include "Input/SmoothScrolling.h"
#include "Triggers/TriggerVocabulary.h"

namespace {

using namespace kelvo;

void BM_TriggerScopeResolve100(benchmark::State& state) {
  std::vector<ScopedAction> bindings;
  for (int i = 0; i < 100; ++i) {
    std::optional<std::string> app;
    // Even entries keep an empty app and odd ones get an app id of their own, 50 of each, so the
    // front app's id equals that of entry 1 alone.
    if (i % 2) app = "com.app." + std::to_string(i);
    bindings.push_back({app, TriggerAction{TriggerAction::Kelvo{"action." + std::to_string(i)}}});
  }
  const std::optional<std::string> front = "com.app.1";  // found last, near the far end
  for (auto _ : state) benchmark::DoNotOptimize(TriggerScope::resolve(bindings, front));
}
BENCHMARK(BM_TriggerScopeResolve100);

void BM_MouseBindingsAction50(benchmark::State& state) {
  std::vector<MouseBinding> custom;
  for (int i = 0; i < 50; ++i) {
    // Buttons run from 10 to 59 and the modifiers cycle through 0 to 3, so no entry can equal a
    // trigger on button 3.
    custom.push_back({"6BA7B810-9DAD-11D1-80B4-00C04FD430C8",
                      {MouseTrigger::Button{10 + i, InputModifiers(i % 4)}},
                      MouseAction::back,
                      std::nullopt});
  }
  const MouseTrigger trigger{MouseTrigger::Button{3, {}}};  // misses every custom one
  for (auto _ : state) benchmark::DoNotOptimize(MouseBindings::action(trigger, custom, true));
}
BENCHMARK(BM_MouseBindingsAction50);

void BM_WheelPlanAndSmootherStep(benchmark::State& state) {
  // One smoother lives through all iterations, so each notch meets the state left by the steps
  // before it. The clock below advances by the same 0.016 that is passed to step.
  ScrollSmoother smoother({10, 1.2, 0.1, 0.05, 0.3, 3});
  double at = 0;
  for (auto _ : state) {
    at += 0.016;
    auto plan = WheelPlan::make(1, 0, false, {.reverse = true, .smooth = true});
    smoother.notch(plan->dy, plan->dx, at);
    benchmark::DoNotOptimize(smoother.step(0.016));
  }
}
BENCHMARK(BM_WheelPlanAndSmootherStep);

void BM_ChatterFilterDownUp(benchmark::State& state) {
  ChatterFilter<int> filter(0.03);
  double at = 0;
  for (auto _ : state) {
    // Presses are 0.05 apart and each release comes 0.01 after its press, leaving 0.04 until the
    // next press, more than the filter's 0.03. The button number changes once per whole unit of
    // time, about every 20 iterations.
    at += 0.05;
    benchmark::DoNotOptimize(filter.down(int(at) % 8, at));
    benchmark::DoNotOptimize(filter.up(int(at) % 8, at + 0.01));
  }
}
BENCHMARK(BM_ChatterFilterDownUp);

void BM_ShortcutIssues200(benchmark::State& state) {
  std::vector<ShortcutEntry> entries;
  for (std::uint32_t i = 0; i < 200; ++i) {
    // 200 entries share 60 key values: 0 to 19 occur four times, the others three. As 60 is a
    // multiple of 3, entries with the same key also share the last flag: 1, 61, 121 and 181 all
    // have it set.
    entries.push_back(
        {i, "Shortcut " + std::to_string(i), i % 60, ShortcutConflicts::cmd, "", i % 3 != 0});
  }
  for (auto _ : state) benchmark::DoNotOptimize(ShortcutConflicts::issues(entries));
}
BENCHMARK(BM_ShortcutIssues200);

}  // namespace
