// The context engine on a database file:
// - recording realistic events while another thread flushes every 50 (goals: at least 50,000
//   events/s, p99 of one `record` under 200 µs, a flush holding the engine's lock under 50 µs;
//   the counters "p99us" and "flushLockMaxUs"/"flushLockP99Us", the time from the flush
//   getting the engine's lock to its batch being ready, which bounds the hold from above,
//   and "flushLockCpuP99Us", the flushing thread's processor time over the same stretch,
//   which leaves out the time a loaded machine took the thread off its core);
// - `relearn` over 100,000 and 300,000 logged events (goals: under 1 s and 3 s, peak resident
//   memory under 400 MB, the "peakMB" counter: run one size per process to read it);
// - `forgetApp` and `forgetEverything` over 300,000 rows (goal: under 2 s each);
// - `snapshot` with 200 facts (goal: under 20 µs).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Context/ContextEngine.h"
#include "Context/ContextLearners.h"
#include "Context/ContextSeed.h"

namespace {

using kelvo::ContextEngine;
using kelvo::ContextEvent;
using kelvo::ContextLog;
using kelvo::Date;
using kelvo::calendar::Calendar;
using kelvo::calendar::TimeZone;
using Kind = ContextEvent::Kind;
using Clock = std::chrono::steady_clock;

const Calendar& berlin() {
  static const Calendar cal(TimeZone::named("Europe/Berlin").value(), "en_US");
  return cal;
}

constexpr Date kNow = 1744624800;  // Monday 14 April 2025, 12:00 in Berlin

// A folder under $TMPDIR removed with its contents at the end.
struct Scratch {
  std::string path;
  Scratch() {
    std::string pattern = std::filesystem::temp_directory_path() / "kelvo-engine-bench-XXXXXX";
    path = ::mkdtemp(pattern.data());
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

ContextEngine::Clock fixedClock() {
  return [] { return kNow; };
}

// One of a few kinds of events a working day produces, with titles as apps show them.
ContextEvent realistic(std::size_t i, Date at) {
  ContextEvent e;
  e.time = at;
  switch (i % 6) {
    case 0:
      e.kind = Kind::window;
      e.subject = "com.apple.dt.Xcode";
      e.detail = "Kelvo \u2014 ContextEngine" + std::to_string(i % 31) + ".src \u2014 Edited";
      e.path = "/Users/ann/code/kelvo";
      break;
    case 1:
      e.kind = Kind::window;
      e.subject = "com.apple.Terminal";
      e.detail = "kelvo \u2014 ninja -C build/dev -j4 kelvo_tests \u2014 120\u00d740";
      break;
    case 2:
      e.kind = Kind::window;
      e.subject = "com.apple.Safari";
      e.detail = "Pull request #" + std::to_string(i % 500) + " \u00b7 review comments";
      break;
    case 3:
      e.kind = Kind::appActivated;
      e.subject = "com.tinyspeck.slackmacgap";
      e.detail = "Slack";
      break;
    case 4:
      e.kind = Kind::calendar;
      e.subject = "standup";
      e.detail = "Standup with ann@example.com, dial-in +1 415 555 0100";
      break;
    default:
      e.kind = Kind::copy;
      e.subject = "com.apple.Safari";
      break;
  }
  return e;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
  return values[at];
}

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double processSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void BM_RecordWhileFlushing(benchmark::State& state) {
  Scratch dir;
  auto log = std::make_shared<ContextLog>(dir.path + "/context.db");
  ContextEngine engine(log, berlin(), fixedClock());
  std::atomic<bool> stop{false};
  std::vector<double> holds;
  Clock::time_point flushStart;
  double flushStartCpu = 0;
  std::vector<double> cpuHolds;  // the flushing thread's own processor time over the hold
  std::size_t flushes = 0;
  engine.setSeam([&](ContextEngine::SeamPoint point) {
    if (point == ContextEngine::SeamPoint::flushLocked) {
      flushStart = Clock::now();
      flushStartCpu = threadSeconds();
    } else if (point == ContextEngine::SeamPoint::flushTaken) {
      ++flushes;
      cpuHolds.push_back((threadSeconds() - flushStartCpu) * 1e6);
      holds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - flushStart).count());
    }
  });
  std::thread flusher([&] {
    while (!stop) {
      if (engine.needsFlush()) {
        engine.flush();
      } else {
        std::this_thread::yield();
      }
    }
  });
  std::vector<double> latencies;
  latencies.reserve(1 << 20);
  std::size_t i = 0;
  const double cpuStart = processSeconds();
  for (auto _ : state) {
    ContextEvent e = realistic(i, kNow + static_cast<Date>(i) * 0.01);
    const auto start = Clock::now();
    auto kept = engine.record(std::move(e));
    latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    benchmark::DoNotOptimize(kept);
    ++i;
  }
  const double cpu = processSeconds() - cpuStart;
  stop = true;
  flusher.join();
  engine.flush();
  state.SetItemsProcessed(state.iterations());
  state.counters["eventsPerFlush"] = static_cast<double>(state.iterations()) /
                                     static_cast<double>(std::max<std::size_t>(1, flushes));
  state.counters["p99us"] = percentile(latencies, 0.99);
  state.counters["flushLockMaxUs"] =
      holds.empty() ? 0 : *std::max_element(holds.begin(), holds.end());
  state.counters["flushLockP99Us"] = percentile(holds, 0.99);
  state.counters["flushLockCpuP99Us"] = percentile(cpuHolds, 0.99);
  state.counters["flushLockP50Us"] = percentile(holds, 0.5);
  state.counters["processCpuUsPerEvent"] =
      cpu * 1e6 / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
}
BENCHMARK(BM_RecordWhileFlushing)
    ->Iterations(1'000'000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// The seed's 30 days, with window titles that change every `30 days / count` seconds in
// between (as the learners' own benchmark builds them).
std::vector<ContextEvent> history(std::size_t count) {
  auto events = kelvo::ContextSeed::demo(kNow, berlin(), 30, "/Users/ann");
  const std::size_t extra = count > events.size() ? count - events.size() : 0;
  const Date start = kNow - 30 * 86400.0;
  const double step = 30 * 86400.0 / static_cast<double>(extra + 1);
  static const char* apps[] = {"com.apple.dt.Xcode", "com.apple.Terminal", "com.apple.Safari"};
  for (std::size_t i = 0; i < extra; ++i) {
    ContextEvent e;
    e.time = start + step * static_cast<double>(i + 1);
    e.kind = Kind::window;
    const std::size_t app = (i / 40) % 3;
    e.subject = apps[app];
    if (app == 0) {
      e.detail = "Kelvo \u2014 File" + std::to_string(i % 97) + ".src";
      e.path = "/Users/ann/code/kelvo";
    } else if (app == 1) {
      e.detail = "kelvo \u2014 -zsh \u2014 120\u00d740";
    }
    events.push_back(std::move(e));
  }
  return events;
}

void BM_Relearn(benchmark::State& state) {
  Scratch dir;
  auto log = std::make_shared<ContextLog>(dir.path + "/context.db");
  log->append(history(static_cast<std::size_t>(state.range(0))));
  ContextEngine engine(log, berlin(), fixedClock());
  const double cpuStart = processSeconds();
  for (auto _ : state) {
    auto facts = engine.relearn(kNow);
    benchmark::DoNotOptimize(facts.data());
  }
  state.counters["processCpuMsPerPass"] =
      (processSeconds() - cpuStart) * 1e3 / static_cast<double>(state.iterations());
  state.counters["peakMB"] = peakMegabytes();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Relearn)
    ->Arg(100'000)
    ->Arg(300'000)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A database of 300,000 events (a third of them the app's) with the facts learned from them;
// every iteration works on a fresh copy.
const std::string& forgettingTemplate() {
  static Scratch dir;
  static const std::string path = [] {
    std::string file = dir.path + "/template.db";
    auto log = std::make_shared<ContextLog>(file);
    log->append(history(300'000));
    ContextEngine engine(log, berlin(), fixedClock());
    engine.relearn(kNow);
    return file;
  }();
  return path;
}

template <class Forget>
void forgetting(benchmark::State& state, Forget forget) {
  const std::string& source = forgettingTemplate();
  Scratch dir;
  double cpu = 0;
  std::size_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string file = dir.path + "/copy" + std::to_string(round++) + ".db";
    std::filesystem::copy_file(source, file);
    auto engine =
        std::make_unique<ContextEngine>(std::make_shared<ContextLog>(file), berlin(), fixedClock());
    const double cpuStart = processSeconds();
    state.ResumeTiming();
    benchmark::DoNotOptimize(forget(*engine));
    state.PauseTiming();
    cpu += processSeconds() - cpuStart;
    engine.reset();
    state.ResumeTiming();
  }
  state.counters["processCpuMs"] = cpu * 1e3 / static_cast<double>(state.iterations());
}

void BM_ForgetApp(benchmark::State& state) {
  forgetting(state, [](ContextEngine& engine) { return engine.forgetApp("com.apple.Terminal"); });
}
BENCHMARK(BM_ForgetApp)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ForgetEverything(benchmark::State& state) {
  forgetting(state, [](ContextEngine& engine) { return engine.forgetEverything(); });
}
BENCHMARK(BM_ForgetEverything)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Snapshot(benchmark::State& state) {
  const kelvo::LearnerInput input(kelvo::ContextSeed::demo(kNow, berlin(), 28, "/Users/ann"),
                                  berlin(), kNow);
  auto facts = kelvo::ContextLearning::learnAll(input);
  for (std::size_t i = 0; facts.size() < 200; ++i) {
    facts.push_back(kelvo::LearnedFact::make("habit:action:step" + std::to_string(i) + ">next",
                                             kelvo::FactKind::habit, "Step", "Often", 5, 0.6,
                                             kNow - 86400, kNow, {{"steps", "a>b"}}));
  }
  kelvo::TimelineState timeline;
  timeline.displays = kelvo::ContextSeed::desk();
  timeline.network = std::string("wifi:Home-WiFi");
  timeline.networkName = std::string("Home-WiFi");
  timeline.onBattery = false;
  timeline.frontApp = std::string("com.apple.dt.Xcode");
  timeline.frontAppName = std::string("Xcode");
  timeline.frontSince = kNow - 3000;
  timeline.project = kelvo::ProjectRef{"kelvo", "Kelvo", "/Users/ann/code/kelvo"};
  timeline.projectSeen = kNow - 60;
  for (auto _ : state) {
    auto snap = ContextEngine::snapshot(timeline, facts, kNow, berlin());
    benchmark::DoNotOptimize(snap);
  }
  state.counters["facts"] = static_cast<double>(facts.size());
}
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMicrosecond);

}  // namespace
