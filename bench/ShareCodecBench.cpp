// Opening a dropped share file or a pasted import link, and making a link, each in one call on
// the caller's thread: the goal is under 50 ms each for the largest document the limits allow
// (50 items, snippet bodies of 20,000 characters, packs of 200 snippets).
#include <benchmark/benchmark.h>

#include <string>

#include "Sharing/ShareCodec.h"
#include "Sharing/ShareSamples.h"

namespace {

const kelvo::ShareDocument& linkDocument() {
  static const kelvo::ShareDocument document = kelvo::test::maximalShareDocument();
  return document;
}

const kelvo::ShareDocument& fileDocument() {
  static const kelvo::ShareDocument document = kelvo::test::maximalShareDocument(true);
  return document;
}

void BM_ShareDecodeFile(benchmark::State& state) {
  const std::string file = kelvo::ShareCodec::fileData(fileDocument());
  for (auto _ : state) {
    kelvo::ShareDocument document = kelvo::ShareCodec::decodeFile(file);
    benchmark::DoNotOptimize(document);
  }
  state.counters["bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_ShareDecodeFile)->Unit(benchmark::kMillisecond);

void BM_ShareDecodeLink(benchmark::State& state) {
  const std::string link = *kelvo::ShareCodec::makeLink(linkDocument(), 1 << 20).url();
  for (auto _ : state) {
    kelvo::ShareDocument document = kelvo::ShareCodec::decodeLink(link);
    benchmark::DoNotOptimize(document);
  }
  state.counters["characters"] = static_cast<double>(link.size());
}
BENCHMARK(BM_ShareDecodeLink)->Unit(benchmark::kMillisecond);

void BM_ShareMakeLink(benchmark::State& state) {
  for (auto _ : state) {
    kelvo::ShareLinkResult link = kelvo::ShareCodec::makeLink(linkDocument(), 1 << 20);
    benchmark::DoNotOptimize(link);
  }
}
BENCHMARK(BM_ShareMakeLink)->Unit(benchmark::kMillisecond);

}  // namespace
