// The transform picker's sections with suggestions (every candidate run through the engine)
// on clipboard texts of 400,000 characters, the most the gate admits: prose, CSV, JSON, 10,000
// tracking links, and the inputs that made patterns quadratic. Goal: under 1 s each.
// Beside them, the tracking-link test as a scan and as the ICU pattern it replaced.
#include <benchmark/benchmark.h>

#include <string>

#include "Platform/Regex.h"
#include "Transforms/TransformCatalog.h"

namespace {

using namespace kelvo;

constexpr std::size_t kLength = 400000;

std::string repeated(const std::string& piece, std::size_t length = kLength) {
  std::string text;
  text.reserve(length + piece.size());
  while (text.size() + piece.size() <= length) text += piece;
  return text;
}

std::string input(int which) {
  switch (which) {
    case 0:
      return repeated("The quick brown fox jumps over the lazy dog, and then it rests. ");
    case 1: {
      std::string csv = "name,age,city\n";
      for (int row = 0; csv.size() < kLength - 40; ++row) {
        csv += "person" + std::to_string(row) + "," + std::to_string(row % 90) + ",Springfield\n";
      }
      return csv;
    }
    case 2: {
      std::string json = "[";
      for (int row = 0; json.size() < kLength - 60; ++row) {
        if (row > 0) json += ",";
        json += R"({"id":)" + std::to_string(row) + R"(,"name":"item","tags":["a","b"]})";
      }
      return json + "]";
    }
    case 3: {
      std::string links;
      for (int n = 0; n < 10000; ++n) {
        links += "https://example.com/p" + std::to_string(n) + "?utm_source=news&id=1\n";
      }
      return links;
    }
    case 4:
      return repeated("http://?");
    case 5:
      return std::string(kLength - 1, ' ') + "a";
    case 6:
      return repeated("~~a ");
    case 7:
      return std::string(kLength, '[');
    case 8:
      return repeated("**a ");
    default:
      return repeated("![a](");
  }
}

const char* const kNames[] = {"prose",  "csv",    "json",         "tracking-links", "http-question",
                              "spaces", "strike", "open-bracket", "bold",           "image"};

void BM_SectionsWithSuggestions(benchmark::State& state) {
  const std::string text = input(static_cast<int>(state.range(0)));
  state.SetLabel(kNames[state.range(0)]);
  for (auto _ : state) {
    auto sections = TransformCatalog::sections(text, {}, "", true, "en_US");
    benchmark::DoNotOptimize(sections);
  }
}
BENCHMARK(BM_SectionsWithSuggestions)->DenseRange(0, 9)->Unit(benchmark::kMillisecond);

// 20,000 characters of "http://?" repeated: the input the pattern took a third of a second on.
void BM_TrackingLinkScan(benchmark::State& state) {
  const std::string text = repeated("http://?", 20000);
  for (auto _ : state) benchmark::DoNotOptimize(TransformSuggester::containsTrackingLink(text));
}
BENCHMARK(BM_TrackingLinkScan)->Unit(benchmark::kMillisecond);

void BM_TrackingLinkPattern(benchmark::State& state) {
  static const Regex pattern("https?://\\S*[?&](utm_|fbclid|gclid)");
  const std::string text = repeated("http://?", 20000);
  for (auto _ : state) benchmark::DoNotOptimize(pattern.find(text, 1 << 30));
}
BENCHMARK(BM_TrackingLinkPattern)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
