// Context learning over a month: building the learner input (sort and segments) and the
// learning pass, timed apart, over 30 days of the demo seed with window titles changing
// every few seconds around the clock (goals: both stages together under 0.5 s at 100,000
// events and under 1.5 s at 300,000; peak resident memory under 400 MB at 300,000, shown as
// the "peakMB" counter: run one size per process to read it), and both together as one pass
// over the events as generated and in the log's time order. Also folding one window event
// into a timeline state (goal: under 5 µs) and the clock text after its first call (goal:
// under 5 µs).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "Context/ContextLearners.h"
#include "Context/ContextSeed.h"
#include "Platform/ClockText.h"

namespace {

using kelvo::ContextEvent;
using kelvo::calendar::Calendar;
using kelvo::calendar::TimeZone;

const Calendar& berlin() {
  static const Calendar cal(TimeZone::named("Europe/Berlin").value(), "en_US");
  return cal;
}

constexpr kelvo::Date kNow = 1744624800;  // Monday 14 April 2025, 12:00 in Berlin

// The seed's 30 days, with window titles that change every `30 days / count` seconds in
// between, cycling through an editor on the project, a terminal and a browser.
std::vector<ContextEvent> history(std::size_t count) {
  auto events = kelvo::ContextSeed::demo(kNow, berlin(), 30, "/Users/ann");
  const std::size_t extra = count > events.size() ? count - events.size() : 0;
  const kelvo::Date start = kNow - 30 * 86400.0;
  const double step = 30 * 86400.0 / static_cast<double>(extra + 1);
  static const char* apps[] = {"com.apple.dt.Xcode", "com.apple.Terminal", "com.apple.Safari"};
  for (std::size_t i = 0; i < extra; ++i) {
    ContextEvent e;
    e.time = start + step * static_cast<double>(i + 1);
    e.kind = ContextEvent::Kind::window;
    const std::size_t app = (i / 40) % 3;
    e.subject = apps[app];
    if (app == 0) {
      e.detail = "Kelvo \u2014 File" + std::to_string(i % 97) + ".src";
      e.path = "/Users/ann/code/kelvo";
    } else if (app == 1) {
      e.detail = "kelvo \u2014 -zsh \u2014 120\u00d740";
    } else {
      e.detail = "Search results for question " + std::to_string(i % 53);
    }
    events.push_back(std::move(e));
  }
  return events;
}

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void BM_LearnerInput(benchmark::State& state) {
  const auto events = history(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();  // the engine hands over the events it read; copying is not the stage
    auto copy = events;
    state.ResumeTiming();
    kelvo::LearnerInput input(std::move(copy), berlin(), kNow);
    benchmark::DoNotOptimize(input.segments().data());
  }
  state.counters["peakMB"] = peakMegabytes();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LearnerInput)->Arg(100'000)->Arg(300'000)->Unit(benchmark::kMillisecond);

void BM_LearnAll(benchmark::State& state) {
  const kelvo::LearnerInput input(history(static_cast<std::size_t>(state.range(0))), berlin(),
                                  kNow);
  for (auto _ : state) benchmark::DoNotOptimize(kelvo::ContextLearning::learnAll(input));
  state.counters["peakMB"] = peakMegabytes();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LearnAll)->Arg(100'000)->Arg(300'000)->Unit(benchmark::kMillisecond);

// The whole pass as the engine runs it: input and learning, with the events either as
// generated (seed first, then the window titles) or in time order as the log reads them.
void BM_LearningPass(benchmark::State& state) {
  auto events = history(static_cast<std::size_t>(state.range(0)));
  if (state.range(1) == 1) {
    std::stable_sort(events.begin(), events.end(),
                     [](const ContextEvent& a, const ContextEvent& b) { return a.time < b.time; });
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = events;
    state.ResumeTiming();
    const kelvo::LearnerInput input(std::move(copy), berlin(), kNow);
    benchmark::DoNotOptimize(kelvo::ContextLearning::learnAll(input));
  }
  state.counters["peakMB"] = peakMegabytes();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LearningPass)
    ->ArgsProduct({{100'000, 300'000}, {0, 1}})
    ->ArgNames({"events", "logOrder"})
    ->Unit(benchmark::kMillisecond);

void BM_TimelineApplyWindow(benchmark::State& state) {
  kelvo::TimelineState timeline;
  ContextEvent e;
  e.time = kNow;
  e.kind = ContextEvent::Kind::window;
  e.subject = "com.apple.dt.Xcode";
  e.detail = "Kelvo \u2014 ContextEngine.src";
  e.path = "/Users/ann/code/kelvo";
  for (auto _ : state) {
    e.time += 1;
    kelvo::ContextTimeline::apply(e, timeline);
    benchmark::DoNotOptimize(timeline);
  }
}
BENCHMARK(BM_TimelineApplyWindow);

void BM_ClockText(benchmark::State& state) {
  benchmark::DoNotOptimize(kelvo::ClockText::string(545, berlin()));
  std::int64_t minute = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(kelvo::ClockText::string(minute++ % 1440, berlin()));
}
BENCHMARK(BM_ClockText);

}  // namespace
