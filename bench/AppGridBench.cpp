// The app grid recomputes its sections on every keystroke and every change of the installed
// apps, with nothing cached between calls: one sort of all apps, and while searching one fuzzy
// score per app, keyword and group. The goal is under 5 ms for 2,000 apps.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "AppGrid/AppGridLayout.h"

namespace {

// Inputs shared by every sections call. The book, the recent list and the running set refer to
// apps by id, so the apps must be filled first.
struct Fixture {
  std::vector<kelvo::AppGridApp> apps;
  kelvo::AppGridBook book;
  std::vector<std::string> recent;
  std::unordered_set<std::string> running;
};

// Builds the data on the first call and returns the same object afterwards. run() calls it before
// its loop, so the building stays out of the timing, and the fixed seed repeats the same picks on
// each run.
const Fixture& fixture() {
  static const Fixture made = [] {
    static const char* const words[] = {"Studio", "Code",  "Photo", "Music",  "Notes", "Mail",
                                        "Pro",    "Lite",  "Maps",  "Chrome", "Term",  "Draw",
                                        "Café",   "Книга", "Zoom",  "Works",  "Files", "Sync"};
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(words) - 1);
    Fixture f;
    for (int i = 0; i < 2000; ++i) {
      std::string name = std::string(words[pick(random)]) + " " + words[pick(random)] + " " +
                         std::to_string(i % 37);
      std::vector<std::string> keywords = {words[pick(random)], words[pick(random)]};
      f.apps.emplace_back(name, "/Applications/" + name + ".app",
                          "com.example.app" + std::to_string(i), keywords);
    }
    for (int g = 0; g < 12; ++g) {
      std::vector<std::string> members;
      // The largest position is 11 * 97 + 14 * 13 = 1249, so the modulo never wraps, and no
      // position lands in two groups.
      for (int m = 0; m < 15; ++m) members.push_back(f.apps[(g * 97 + m * 13) % 2000].id);
      f.book.addGroup(std::string(words[g]) + " group", members);
    }
    // Positions reach 39 * 41 = 1599 here, 133 for recent and 319 for running, all within the 2000
    // apps. App 0 is hidden, recent, running and grouped at once.
    for (int h = 0; h < 40; ++h) f.book.hide(f.apps[h * 41].id);
    for (int r = 0; r < 20; ++r) f.recent.push_back(f.apps[r * 7].id);
    for (int r = 0; r < 30; ++r) f.running.insert(f.apps[r * 11].id);
    return f;
  }();
  return made;
}

void run(benchmark::State& state, const char* query) {
  const Fixture& f = fixture();
  const kelvo::AppGridOptions options{true, true, 12};
  // The same factor for every app keeps the cost of a real boost out of the figures.
  auto boost = [](const std::string&, std::string_view) { return 1.0; };
  for (auto _ : state) {
    auto sections = kelvo::AppGridLayout::sections(f.apps, f.book, f.recent, f.running, query,
                                                   options, boost, "en_US");
    benchmark::DoNotOptimize(sections);
  }
}

void BM_AppGridSectionsBrowsing(benchmark::State& state) {
  run(state, "");
}
BENCHMARK(BM_AppGridSectionsBrowsing)->Unit(benchmark::kMillisecond);

void BM_AppGridSectionsSearching(benchmark::State& state) {
  run(state, "co");
}
BENCHMARK(BM_AppGridSectionsSearching)->Unit(benchmark::kMillisecond);

// A whole word plus the start of a second one, as in a name like "Photo Studio 5".
void BM_AppGridSectionsSearchingLonger(benchmark::State& state) {
  run(state, "photo stu");
}
BENCHMARK(BM_AppGridSectionsSearchingLonger)->Unit(benchmark::kMillisecond);

}  // namespace
