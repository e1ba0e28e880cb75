// The voice router's texts are built and read while the user waits for a spoken request to act.
// Goals: `tools` with 300 catalogue entries and `body` well under a millisecond; `speakable` on
// 100 kB of Markdown under 20 ms; `readySentences` asked again at every 50-byte step of a 20 kB
// streamed answer costs little more in all than reading the answer once (figures in the
// closing note).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Voice/VoiceAnswerText.h"
#include "Voice/VoiceRouter.h"

namespace {

using namespace kelvo;

std::vector<VoiceRouterAPI::CatalogEntry> catalogue(int n) {
  std::vector<VoiceRouterAPI::CatalogEntry> entries;
  for (int i = n; i-- > 0;) {
    entries.push_back({"tool.action" + std::to_string(i), "Action number " + std::to_string(i)});
  }
  return entries;
}

void BM_VoiceToolsWith300Actions(benchmark::State& state) {
  const auto entries = catalogue(300);
  for (auto _ : state) benchmark::DoNotOptimize(VoiceRouterAPI::tools(entries));
}
BENCHMARK(BM_VoiceToolsWith300Actions)->Unit(benchmark::kMicrosecond);

void BM_VoiceRouterBody(benchmark::State& state) {
  const auto entries = catalogue(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        VoiceRouterAPI::body("open Slack and snap it left, then mail sam@example.com the notes",
                             "Slack", entries, false));
  }
}
BENCHMARK(BM_VoiceRouterBody)->Arg(0)->Arg(300)->Unit(benchmark::kMicrosecond);

// Markdown of the kind a model answers with: headings, lists, links, emphasis, code fences.
std::string markdown(std::size_t bytes) {
  const std::string block =
      "## Getting started\n\n"
      "Here is **what** you can do. See [the guide](https://example.com/guide) for more!\n"
      "- First, open the *settings* and pick a `profile`.\n"
      "- Then choose a layout: left | right | center.\n"
      "1. Restart the app.\n"
      "2) Check version 3.14 is shown?\n"
      "> A quoted note about _this_ step\n"
      "```\nlet x = 1; // code stays\n```\n\n";
  std::string text;
  while (text.size() < bytes) text += block;
  text.resize(bytes);
  return text;
}

void BM_VoiceSpeakable100KB(benchmark::State& state) {
  const std::string text = markdown(100 * 1024);
  for (auto _ : state) benchmark::DoNotOptimize(VoiceAnswerText::speakable(text, 1 << 30));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_VoiceSpeakable100KB)->Unit(benchmark::kMillisecond);

// A 20 kB answer arriving 50 bytes at a time, the first two finished sentences asked for after
// every step (the way a reader starts speaking early); one iteration is the whole answer.
void BM_VoiceReadySentencesStreamed20KB(benchmark::State& state) {
  const std::string text = markdown(20 * 1024);
  for (auto _ : state) {
    for (std::size_t end = 50; end <= text.size(); end += 50) {
      benchmark::DoNotOptimize(
          VoiceAnswerText::readySentences(std::string_view(text).substr(0, end), 2));
    }
  }
}
BENCHMARK(BM_VoiceReadySentencesStreamed20KB)->Unit(benchmark::kMillisecond);

// The same steps asking for every sentence so far: the cost the lazy reading saves.
void BM_VoiceReadySentencesStreamed20KBAll(benchmark::State& state) {
  const std::string text = markdown(20 * 1024);
  for (auto _ : state) {
    for (std::size_t end = 50; end <= text.size(); end += 50) {
      benchmark::DoNotOptimize(
          VoiceAnswerText::readySentences(std::string_view(text).substr(0, end), 1 << 30));
    }
  }
}
BENCHMARK(BM_VoiceReadySentencesStreamed20KBAll)->Unit(benchmark::kMillisecond);

}  // namespace
