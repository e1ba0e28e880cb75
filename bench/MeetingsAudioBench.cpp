// Meetings and the mixer: the limiter's per-frame cost at look-aheads of 256 and 4,800 frames
// with a worst-case falling signal (goal: under 20 ns per frame), and matching 2 KB of text
// against 200 clients of 10 keywords each (goal: under 5 ms).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "Audio/MixerCore.h"
#include "ClientMatcher.h"

namespace {

// Peaks that grow every frame, so that the gain falls every frame and the sliding minimum's
// deque only grows until the window drops its front: the most work per frame. The signal is
// made before timing and replayed in a loop.
void BM_LimiterProcessFalling(benchmark::State& state) {
  const auto lookahead = static_cast<kelvo::FrameNumber>(state.range(0));
  kelvo::LookaheadLimiter limiter(lookahead, 48000, 0.05);
  std::vector<float> signal(1 << 16);
  for (std::size_t i = 0; i < signal.size(); ++i) {
    const float level = 0.5f + 3.5f * static_cast<float>(i % 9600) / 9600.0f;
    signal[i] = i % 2 ? level : -level;
  }
  std::size_t i = 0;
  float sum = 0;
  for (auto _ : state) {
    auto [left, right] = limiter.process(signal[i], 0.25f);
    sum += left + right;
    i = (i + 1) & (signal.size() - 1);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LimiterProcessFalling)->Arg(256)->Arg(4800);

void BM_ClientMatcherMatch(benchmark::State& state) {
  std::mt19937 random(20205);
  auto word = [&](int length) {
    std::string text;
    for (int i = 0; i < length; ++i) text += static_cast<char>('a' + random() % 26);
    return text;
  };
  std::vector<kelvo::Client> clients;
  for (int c = 0; c < 200; ++c) {
    kelvo::Client client{kelvo::uuid::Uuid::random(), "Client " + word(6), {}};
    for (int k = 0; k < 9; ++k) {
      // Short keywords take the whole-word path, longer ones the squashed search.
      client.keywords.push_back(k % 3 == 0 ? word(3) : word(5) + "." + word(3));
    }
    clients.push_back(std::move(client));
  }
  std::string text;
  while (text.size() < 2048) text += word(1 + static_cast<int>(random() % 9)) + " ";
  text.resize(2048);
  text += " " + clients[150].keywords[1];
  const std::vector<std::string> texts = {text};
  for (auto _ : state) {
    auto best = kelvo::ClientMatcher::match(clients, texts);
    benchmark::DoNotOptimize(best);
  }
}
BENCHMARK(BM_ClientMatcherMatch)->Unit(benchmark::kMillisecond);

}  // namespace
