// Memory search costs: folding and ranking the engine's largest candidate list (700 items of
// 6,000 characters), embedding passages with the hashing embedder, and the similarity scan
// of a search (dot products of one query vector with 40,000 stored passage vectors).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "Memory/MemoryChunker.h"
#include "Memory/MemoryEmbedder.h"
#include "Memory/MemoryRanker.h"

namespace {

using namespace kelvo;

constexpr Date kNow = 1'750'000'000;

const char* const kWords[] = {"invoice", "Réunion", "deploy",   "server", "latency",  "budget",
                              "meeting", "café",    "password", "report", "customer", "search",
                              "window",  "kitchen", "flight",   "Lisbon", "error",    "review"};

std::string text(std::mt19937& rng, std::size_t characters) {
  std::string out;
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
  for (std::size_t n = 0; out.size() < characters;) {
    out += kWords[pick(rng)];
    out += ++n % 12 == 0 ? ". " : " ";
  }
  out.resize(characters);
  return out;
}

void BM_FoldAndRank700(benchmark::State& state) {
  std::mt19937 rng(7);
  std::vector<MemoryCandidate> candidates;
  for (int i = 0; i < 700; ++i) {
    MemoryItem item;
    item.key = "clip:" + std::to_string(i);
    item.kind = MemoryKind::clip;
    item.title = text(rng, 40);
    item.body = text(rng, 6000);
    item.createdAt = kNow - i * 3600.0;
    candidates.push_back({std::move(item), 0.3 + (i % 50) / 100.0, std::nullopt});
  }
  const MemoryQuery query =
      MemoryQueryParser::parse("invoices from the lisbon meeting yesterday", kNow,
                               calendar::Calendar(calendar::TimeZone::utc(), 1, 1));
  const MemoryRanker ranker;
  for (auto _ : state) {
    auto hits = ranker.rank(candidates, query, kNow, std::nullopt, SimilarityStats{0.5, 0.1}, 50);
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * 700);
}
BENCHMARK(BM_FoldAndRank700)->Unit(benchmark::kMillisecond);

void BM_EmbedPassages(benchmark::State& state) {
  std::mt19937 rng(11);
  MemoryItem item;
  item.title = "Notes";
  item.body = text(rng, 6000);
  const auto passages = MemoryChunker::passages(item);
  HashingEmbedder embedder;
  std::size_t done = 0;
  for (auto _ : state) {
    for (const auto& p : passages) {
      auto v = embedder.embed(p);
      benchmark::DoNotOptimize(v);
    }
    done += passages.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(done));  // items/s = passages/s
}
BENCHMARK(BM_EmbedPassages)->Unit(benchmark::kMillisecond);

void BM_ChunkItem(benchmark::State& state) {
  std::mt19937 rng(13);
  MemoryItem item;
  item.title = "Notes";
  item.body = text(rng, 6000);
  for (auto _ : state) {
    auto passages = MemoryChunker::passages(item);
    benchmark::DoNotOptimize(passages);
  }
}
BENCHMARK(BM_ChunkItem)->Unit(benchmark::kMicrosecond);

void BM_DotProducts40k(benchmark::State& state) {
  const auto dimension = static_cast<std::size_t>(state.range(0));
  std::mt19937 rng(17);
  std::normal_distribution<float> normal;
  auto randomUnit = [&] {
    std::vector<float> v(dimension);
    for (auto& x : v) x = normal(rng);
    return *MemoryVector::normalized(v);
  };
  std::vector<std::vector<float>> stored;
  for (int i = 0; i < 40'000; ++i) stored.push_back(randomUnit());
  const auto query = randomUnit();
  for (auto _ : state) {
    float best = -2;
    for (const auto& v : stored) best = std::max(best, MemoryVector::dot(query, v));
    benchmark::DoNotOptimize(best);
  }
  state.SetItemsProcessed(state.iterations() * 40'000);
}
BENCHMARK(BM_DotProducts40k)->Arg(HashingEmbedder::defaultDimension)->Unit(benchmark::kMillisecond);

}  // namespace
