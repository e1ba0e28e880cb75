// Sentence encoder costs on one core (run under `taskset -c 2`): embedding a 320-character
// passage (the chunker's target, the desktop program's background work), a 10-word query (on
// every search_memory call), and the memory the model takes: the mapped weights plus the
// scratch of one 1,000-character embedding, as the growth of the resident set; and loading the
// model (mapping and checking its file).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "Memory/SentenceEncoder.h"

namespace {

using namespace kelvo;

SentenceEncoderEmbedder& encoder() {
  static SentenceEncoderEmbedder::Loaded loaded = SentenceEncoderEmbedder::loadInstalled();
  if (!loaded.encoder) {
    std::fprintf(stderr, "%s\n", loaded.reason.c_str());
    std::abort();
  }
  return *loaded.encoder;
}

// 320 characters, the chunker's passage length.
const std::string kPassage =
    "Invoice 2024-117 from Rivera Pipe & Drain. Replaced the kitchen sink trap and the "
    "shut-off valve under the bathroom basin; tested for leaks. Labour 2 hours at $85.00 per "
    "hour, parts $42.50, call-out fee $0.00. Total $212.50, due by 15 March. Pay by bank "
    "transfer to account 0042 1187 or by card on our website. Thanks :)";

void BM_SentenceEncoderPassage(benchmark::State& state) {
  encoder();
  for (auto _ : state) benchmark::DoNotOptimize(encoder().embed(kPassage));
  state.SetItemsProcessed(state.iterations());
  state.counters["characters"] = double(kPassage.size());  // ASCII: bytes are characters
  state.counters["pieces"] = double(encoder().tokenize(kPassage).size());
}
BENCHMARK(BM_SentenceEncoderPassage)->Unit(benchmark::kMillisecond);

void BM_SentenceEncoderQuery(benchmark::State& state) {
  encoder();
  const std::string query = "how much did the plumber charge me for the sink";
  for (auto _ : state) benchmark::DoNotOptimize(encoder().embed(query));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SentenceEncoderQuery)->Unit(benchmark::kMillisecond);

// Mapping the weight file and checking its checksum: what the first search of a process pays
// before its first embedding.
void BM_SentenceEncoderLoad(benchmark::State& state) {
  for (auto _ : state) {
    const auto loaded = SentenceEncoderEmbedder::loadInstalled();
    if (!loaded.encoder) {
      state.SkipWithError(loaded.reason.c_str());
      return;
    }
    benchmark::DoNotOptimize(loaded.encoder.get());
  }
}
BENCHMARK(BM_SentenceEncoderLoad)->Unit(benchmark::kMillisecond);

double residentMegabytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Loads a second encoder (the first may already be resident) and embeds one long text: the
// growth of the resident set is what one process pays for the model.
void BM_SentenceEncoderMemory(benchmark::State& state) {
  std::string longText;
  while (longText.size() < 1000) longText += kPassage + " ";
  double grown = 0;
  for (auto _ : state) {
    const double before = residentMegabytes();
    const auto loaded = SentenceEncoderEmbedder::loadInstalled();
    if (!loaded.encoder) {
      state.SkipWithError(loaded.reason.c_str());
      return;
    }
    benchmark::DoNotOptimize(loaded.encoder->embed(longText));
    grown = residentMegabytes() - before;
  }
  state.counters["rss_delta_mb"] = grown;
}
BENCHMARK(BM_SentenceEncoderMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
