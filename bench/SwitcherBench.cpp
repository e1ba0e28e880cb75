// The window switcher orders its windows and filters them again on every keystroke: `order`
// then `filter` with a one-letter query over 200 and 500 windows should stay under 5 ms at
// the 99th percentile. The cache of thumbnails and icons is measured at a typical 64 entries
// and at 1,000, where its list-kept use order shows.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "Switcher/LRUCache.h"
#include "Switcher/SwitcherOrdering.h"

namespace {

using Clock = std::chrono::steady_clock;

double microsecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Processor time of this thread: on a loaded machine the wall clock also counts the time
// other processes held the core.
double threadMicroseconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// Deterministic windows shaped like a busy desk: 40 apps (accented, numbered, mixed case),
// several windows each, some minimised, hidden or on other Spaces; a quarter on screen.
struct Desk {
  std::vector<kelvo::SwitcherWindow> windows;
  std::vector<std::uint32_t> zOrder;
  std::vector<std::uint32_t> mru;
};

Desk desk(int count) {
  static const char* const kApps[] = {"Safari",        "Mail",
                                      "Notes",         "Xcode",
                                      "Terminal",      "Finder",
                                      "Music",         "Photos",
                                      "Café Bar",      "Über",
                                      "Zoom",          "Slack",
                                      "Google Chrome", "FaceTime",
                                      "Calendar",      "Preview",
                                      "Pages",         "Numbers",
                                      "Keynote",       "App 9",
                                      "app 10",        "Visual Studio Code",
                                      "Zed",           "iTerm2",
                                      "Figma",         "Notion",
                                      "Linear",        "Things 3",
                                      "Ångström",      "résumé",
                                      "Messages",      "Maps",
                                      "Books",         "Podcasts",
                                      "News",          "Stocks",
                                      "Weather",       "Reminders",
                                      "Contacts",      "Mail 2"};
  constexpr int kAppCount = sizeof(kApps) / sizeof(kApps[0]);
  static const char* const kTitles[] = {
      "Inbox", "Untitled",      "main.cpp — kelvo", "Downloads", "Quarterly report.pdf",
      "",      "Meeting notes", "Sprint board"};
  Desk d;
  unsigned state = 4242;
  auto next = [&](unsigned mod) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % mod;
  };
  for (int i = 0; i < count; ++i) {
    kelvo::SwitcherWindow w;
    w.id = static_cast<std::uint32_t>(1000 + i * 7);
    const int app = static_cast<int>(next(kAppCount));
    w.pid = 500 + app;
    w.appName = kApps[app];
    w.title = std::string(kTitles[next(8)]) + " " + std::to_string(i);
    w.isMinimized = next(8) == 0;
    w.isAppHidden = next(12) == 0;
    w.isOnOtherSpace = next(3) == 0;
    d.windows.push_back(w);
    if (!w.isMinimized && !w.isAppHidden && !w.isOnOtherSpace && next(2) == 0) {
      d.zOrder.push_back(w.id);
    }
    if (next(3) == 0) d.mru.push_back(w.id);
  }
  std::reverse(d.mru.begin(), d.mru.end());
  return d;
}

void orderThenFilter(benchmark::State& state) {
  const Desk d = desk(static_cast<int>(state.range(0)));
  const kelvo::SwitcherOptions options;
  static const char* const kLetters[] = {"s", "m", "a", "x", "ü", "9"};
  std::vector<double> micros, cpuMicros;
  std::size_t kept = 0;
  for (auto _ : state) {
    for (const char* letter : kLetters) {
      auto t = Clock::now();
      double cpu = threadMicroseconds();
      auto ordered = kelvo::SwitcherOrdering::order(d.windows, d.zOrder, d.mru, options, "en");
      auto filtered = kelvo::SwitcherOrdering::filter(ordered, letter);
      kept += filtered.size();
      benchmark::DoNotOptimize(filtered);
      cpuMicros.push_back(threadMicroseconds() - cpu);
      micros.push_back(microsecondsSince(t));
    }
  }
  auto at = [](std::vector<double>& v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
  };
  state.counters["p50_us"] = at(micros, 0.50);
  state.counters["p99_us"] = at(micros, 0.99);
  state.counters["max_us"] = micros.back();
  state.counters["cpu_p50_us"] = at(cpuMicros, 0.50);
  state.counters["cpu_p99_us"] = at(cpuMicros, 0.99);
  state.counters["cpu_max_us"] = cpuMicros.back();
  state.counters["kept"] = static_cast<double>(kept) / static_cast<double>(micros.size());
  state.SetItemsProcessed(static_cast<std::int64_t>(micros.size()));
}
BENCHMARK(orderThenFilter)
    ->Name("BM_SwitcherOrderThenFilter")
    ->Arg(200)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond);

// A full cache: a get of a stored key at a random place in the use order (it moves to the
// end), and a set of a new key (a scan of the whole order, then the oldest is evicted).
void cacheGet(benchmark::State& state) {
  const auto size = state.range(0);
  kelvo::LRUCache<std::uint32_t, std::uint64_t> cache(size, size * 100);
  for (std::int64_t i = 0; i < size; ++i) cache.set(static_cast<std::uint32_t>(i), i, 100);
  std::vector<std::uint32_t> keys(4096);
  unsigned seed = 77;
  for (auto& key : keys) {
    seed = seed * 1103515245u + 12345u;
    key = (seed >> 8) % static_cast<std::uint32_t>(size);
  }
  std::size_t at = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cache.get(keys[at]));
    at = (at + 1) % keys.size();
  }
}
BENCHMARK(cacheGet)->Name("BM_LRUCacheGet")->Arg(64)->Arg(1000);

void cacheSet(benchmark::State& state) {
  const auto size = state.range(0);
  kelvo::LRUCache<std::uint32_t, std::uint64_t> cache(size, size * 100);
  for (std::int64_t i = 0; i < size; ++i) cache.set(static_cast<std::uint32_t>(i), i, 100);
  auto key = static_cast<std::uint32_t>(size);
  for (auto _ : state) {
    cache.set(key, key, 100);
    ++key;
  }
  benchmark::DoNotOptimize(cache.count());
}
BENCHMARK(cacheSet)->Name("BM_LRUCacheSet")->Arg(64)->Arg(1000);

}  // namespace
