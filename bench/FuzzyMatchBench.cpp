// The launcher ranks every candidate for each keystroke: `best` over 5,000 app names with three
// keywords each should stay under 10 ms (bench/fuzzy-baseline.sh times fzf --filter on the
// same names), and the fold is measured apart for ASCII, accented and full-width text.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Launcher/FuzzyMatch.h"

namespace {

struct App {
  std::string title;
  std::vector<std::string> keywords;
};

// Deterministic names shaped like installed apps: one to three words, some camel-cased, some
// accented, with keywords.
std::vector<App> apps(int count) {
  static const char* const kWords[] = {
      "Visual", "Studio", "Code",    "Face",  "Time",   "Google", "Chrome", "Safari",
      "Xcode",  "Notes",  "Preview", "Music", "Photos", "Café",   "Mail",   "Terminal",
      "Zoom",   "Slack",  "Final",   "Cut",   "Logic",  "Pro",    "Über",   "Calendar"};
  constexpr int kCount = sizeof(kWords) / sizeof(kWords[0]);
  std::vector<App> out;
  unsigned state = 12345;
  auto next = [&] {
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state >> 16) % kCount);
  };
  for (int i = 0; i < count; ++i) {
    App app;
    int words = 1 + i % 3;
    for (int w = 0; w < words; ++w) {
      if (w > 0) app.title += i % 5 == 0 ? "" : " ";
      app.title += kWords[next()];
    }
    app.title += " " + std::to_string(i);
    for (int k = 0; k < 3; ++k) app.keywords.push_back(kWords[next()]);
    out.push_back(std::move(app));
  }
  return out;
}

void BM_BestOver5000Apps(benchmark::State& state) {
  const std::vector<App> list = apps(5000);
  // bench/fuzzy-baseline.sh hands the same lines, title and keywords, to fzf.
  if (const char* path = std::getenv("KELVO_BENCH_NAMES")) {
    std::ofstream names(path);
    for (const App& app : list) {
      names << app.title;
      for (const std::string& keyword : app.keywords) names << ' ' << keyword;
      names << '\n';
    }
  }
  static const char* const kQueries[] = {"s", "saf", "vsc", "studio code", "gchr", "cafe"};
  const char* query = kQueries[state.range(0)];
  for (auto _ : state) {
    int matched = 0;
    for (const App& app : list) {
      if (kelvo::FuzzyMatch::best(query, app.title, app.keywords)) ++matched;
    }
    benchmark::DoNotOptimize(matched);
  }
  state.SetLabel(query);
}
BENCHMARK(BM_BestOver5000Apps)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void BM_Normalize(benchmark::State& state) {
  static const char* const kTexts[] = {"Visual Studio Code", "Café Über Straße",
                                       "Ｃａｆé Über Straße"};
  static const char* const kLabels[] = {"ascii", "accented", "full-width"};
  const char* text = kTexts[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(kelvo::FuzzyMatch::normalize(text));
  state.SetLabel(kLabels[state.range(0)]);
}
BENCHMARK(BM_Normalize)->DenseRange(0, 2);

}  // namespace
