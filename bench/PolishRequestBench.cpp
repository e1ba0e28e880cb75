// Speed goals of the polish request, in a Release build:
// - a guide of 60,000 words built (comments removed, capped, redacted): within 150 ms;
// - the guide store's load() of an unchanged file (one stat and a cache look-up): within 20 µs;
// - a rewrite's build with a voice guide and a formatting guide of 60,000 words each: within
//   200 ms.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdlib>
#include <string>

#include "Platform/Files.h"
#include "Polish/PolishGuideStore.h"
#include "Polish/PolishPrompt.h"

namespace {

using namespace kelvo;

// A guide of `words` words the way people write them: headings, short paragraphs, list items,
// a comment now and then and a few addresses and numbers.
std::string longGuide(int words, const std::string& seed) {
  static const char* const kWords[] = {"write",   "short", "warm",  "notes",  "with", "clear",
                                       "steps",   "and",   "no",    "filler", "keep", "names",
                                       "exactly", "as",    "typed", "please"};
  std::string out = "# Guide " + seed + "\n\n<!-- written for the benchmark -->\n";
  for (int i = 0; i < words; ++i) {
    if (i % 600 == 0) out += "\n## Part " + std::to_string(i / 600) + "\n\n";
    if (i % 1000 == 500) {
      out += seed + std::to_string(i) + "@example.com ";
      continue;
    }
    if (i % 1000 == 700) {
      out += "(555)-" + std::to_string(100 + i % 900) + "-4567 ";
      continue;
    }
    if (i % 60 == 0 && i % 600 != 0) out += "\n- ";
    out += kWords[(i * 7 + seed.size()) % 16];
    out += (i % 12 == 11) ? ".\n" : " ";
  }
  return out;
}

void BM_GuideBuild60000Words(benchmark::State& state) {
  const std::string raw = longGuide(60000, "voice");
  for (auto _ : state) benchmark::DoNotOptimize(PolishGuide(raw, 0));
  state.counters["bytes"] = static_cast<double>(raw.size());
}
BENCHMARK(BM_GuideBuild60000Words)->Unit(benchmark::kMillisecond);

void BM_GuideStoreLoadUnchanged(benchmark::State& state) {
  char folder[] = "/tmp/kelvo-guide-bench-XXXXXX";
  if (::mkdtemp(folder) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string path = std::string(folder) + "/guide.md";
  files::writeFileAtomically(path, longGuide(60000, "voice"));
  PolishGuideStore store(path, "");
  if (!store.load()) state.SkipWithError("guide did not load");
  for (auto _ : state) benchmark::DoNotOptimize(store.load());
  files::removeFile(path);
  ::rmdir(folder);
}
BENCHMARK(BM_GuideStoreLoadUnchanged)->Unit(benchmark::kMicrosecond);

void BM_RewriteBuildTwoLongGuides(benchmark::State& state) {
  PolishContext context(
      PolishAppInfo{"com.tinyspeck.slackmacgap", "Slack", PolishTone::casual, true}, std::nullopt,
      "Slack, #launch channel", "Ben: is it out?\nAnna: soon", std::nullopt, std::nullopt,
      {"Zentrix", "Quillo"}, {"No em dashes."}, {}, PolishGuide(longGuide(60000, "voice"), 0),
      {"Ben"}, std::nullopt, std::nullopt, PolishVariant::rewrite,
      PolishGuide(longGuide(60000, "format"), 0));
  std::string draft;
  for (int i = 0; i < 200; ++i) draft += "ship the zentrix release to ben@example.com today ";
  for (auto _ : state) benchmark::DoNotOptimize(PolishPrompt::build(draft, context));
}
BENCHMARK(BM_RewriteBuildTwoLongGuides)->Unit(benchmark::kMillisecond);

}  // namespace
