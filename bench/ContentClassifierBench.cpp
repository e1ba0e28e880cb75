// Cost of classifying a large copied text: every rule runs over the whole text, so this is
// the price of copying a log or a document.
#include <benchmark/benchmark.h>

#include <string>

#include "Clipboard/ContentClassifier.h"

namespace {

using namespace kelvo;

std::string logText(std::size_t bytes) {
  const std::string lines[] = {
      "2025-01-02 10:11:12 INFO request served in 12 ms for user 4411 at /api/items?page=2\n",
      "    at com.example.service.Handler.handle(Handler.java:214)\n",
      "Total paid $1,234.56 by Visa; order number 778812\n",
      "The quick brown fox jumps over the lazy dog near the river bank today.\n",
  };
  std::string out;
  for (std::size_t i = 0; out.size() < bytes; ++i) out += lines[i % 4];
  out.resize(bytes);
  return out;
}

void BM_Classify(benchmark::State& state) {
  const std::string text = logText(static_cast<std::size_t>(state.range(0)));
  const language::Recognizer english = [](std::string_view) {
    return std::optional<language::Guess>(language::Guess{"en", 0.99});
  };
  for (auto _ : state) {
    auto a = ContentClassifier::classify(text, {"en"}, english);
    benchmark::DoNotOptimize(a);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Classify)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// A text built to defeat the patterns: many unclosed stack frames on one line, then a long
// run of blank lines.
void BM_ClassifyHostile1MB(benchmark::State& state) {
  std::string text;
  while (text.size() < (512u << 10)) text += "at a.b(";
  while (text.size() < (1u << 20)) text += "\n ";
  for (auto _ : state) {
    auto a = ContentClassifier::errorScore(text);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_ClassifyHostile1MB)->Unit(benchmark::kMillisecond);

}  // namespace
