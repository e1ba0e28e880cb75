// Memory search costs: folding and ranking the engine's largest candidate list (700 items of
// 6,000 characters), embedding passages and a ten-word question, the similarity scan of a
// search (dot products of one query vector with 40,000 stored passage vectors), and end to end
// over a memory file: search_memory warm and cold at 10,000 and 40,000 items, and sync of
// 20,000 records.
//
// Benchmarks that embed take the embedder as their last argument: 0 the hashing embedder,
// 1 the program's default (`MemoryEmbedder::make`: the sentence encoder where its weight file
// is, else the hashing embedder again). Each names the model it ran in its label. The
// search_memory tool always runs with the default, as kelvo-mcp does.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "AI/BridgeConfig.h"
#include "Memory/MemoryBridge.h"
#include "Memory/MemoryChunker.h"
#include "Memory/MemoryEmbedder.h"
#include "Memory/MemoryEngine.h"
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

// The argument is the number of hits kept (each gets its snippet): 50, and the memory tool's
// default of 8.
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
    auto hits = ranker.rank(candidates, query, kNow, std::nullopt, SimilarityStats{0.5, 0.1},
                            static_cast<std::size_t>(state.range(0)));
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * 700);
}
BENCHMARK(BM_FoldAndRank700)->Arg(50)->Arg(8)->Unit(benchmark::kMillisecond);

// The embedder a benchmark's argument names, made once per process.
std::shared_ptr<MemoryEmbedder> embedderOf(std::int64_t which) {
  static const std::shared_ptr<MemoryEmbedder> hashing = std::make_shared<HashingEmbedder>();
  static const std::shared_ptr<MemoryEmbedder> chosen = MemoryEmbedder::make(std::nullopt);
  return which == 0 ? hashing : chosen;
}

void BM_EmbedPassages(benchmark::State& state) {
  std::mt19937 rng(11);
  MemoryItem item;
  item.title = "Notes";
  item.body = text(rng, 6000);
  const auto passages = MemoryChunker::passages(item);
  const auto embedder = embedderOf(state.range(0));
  state.SetLabel(embedder->modelID());
  std::size_t done = 0;
  for (auto _ : state) {
    for (const auto& p : passages) {
      auto v = embedder->embed(p);
      benchmark::DoNotOptimize(v);
    }
    done += passages.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(done));  // items/s = passages/s
}
BENCHMARK(BM_EmbedPassages)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The question of a search, as the parser leaves it: ten words.
void BM_EmbedQuery(benchmark::State& state) {
  const auto embedder = embedderOf(state.range(0));
  state.SetLabel(embedder->modelID());
  const std::string question = "invoice plumber kitchen leak total lisbon flight friday gate 12";
  for (auto _ : state) {
    auto v = embedder->embed(question);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_EmbedQuery)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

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

// ---- The memory file: sync, and search_memory over 10,000 and 40,000 items ----
//
// Items carry OCR-like bodies (about 900 characters of words drawn with a Zipf-like skew from
// a 4,000-word vocabulary led by function words, with the words above from rank 100 on, so
// each of them is in about one item of seven; and numbers), spread over a year. Passage vectors
// are embedded once for a pool of 3,000 passages and shared out, which keeps the set-up short
// while the search scans as many vectors as a real memory holds (the tool's cap: 40,000).

class MemoryFolder {
 public:
  MemoryFolder(std::size_t items, MemoryEmbedder& embedder) {
    char pattern[] = "/tmp/kelvo-memory-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    folder_ = pattern;
    fill(items, embedder);
  }
  ~MemoryFolder() { std::filesystem::remove_all(folder_); }
  std::string path() const { return folder_ + "/memory.sqlite"; }

  static std::vector<ScreenshotRecord> records(std::size_t count, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<ScreenshotRecord> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      ScreenshotRecord r;
      r.id = static_cast<std::int64_t>(i + 1);
      r.path = "/home/me/Shots/Shot " + std::to_string(i + 1) + ".png";
      r.createdAt = kNow - static_cast<double>(i) * (365.0 * 86'400 / static_cast<double>(count));
      r.app = kApps[i % std::size(kApps)];
      r.ocrText = ocr(rng, 900);
      if (i % 5 == 0) r.windowTitle = ocr(rng, 40);
      out.push_back(std::move(r));
    }
    return out;
  }

 private:
  static constexpr const char* kApps[] = {"Safari", "Mail", "Terminal", "Slack", "Preview"};

  static const std::vector<std::string>& vocabulary() {
    static const std::vector<std::string> words = [] {
      // As in real text, the commonest words are function words (which a question drops);
      // the words questions ask for follow from rank 100 on.
      std::vector<std::string> out = {"the",  "and",  "of",   "to",   "a",   "in",  "is",  "for",
                                      "on",   "with", "that", "this", "it",  "at",  "by",  "from",
                                      "as",   "be",   "are",  "or",   "an",  "was", "you", "your",
                                      "we",   "not",  "have", "has",  "all", "new", "can", "will",
                                      "more", "if",   "no",   "but",  "our", "up",  "out", "about"};
      static const char* const syllables[] = {"ka",  "lo",  "mer", "ti",  "san", "vo",
                                              "dre", "po",  "qua", "zen", "ri",  "mol",
                                              "ex",  "ton", "bi",  "ful"};
      std::mt19937 rng(3);
      std::uniform_int_distribution<int> pick(0, 15), length(2, 4);
      auto made = [&] {
        std::string word;
        for (int n = length(rng); n > 0; --n) word += syllables[pick(rng)];
        return word;
      };
      while (out.size() < 100) out.push_back(made());
      out.insert(out.end(), std::begin(kWords), std::end(kWords));
      while (out.size() < 4000) out.push_back(made());
      return out;
    }();
    return words;
  }

  static std::string ocr(std::mt19937& rng, std::size_t characters) {
    const auto& words = vocabulary();
    // Rank r is drawn with weight about 1/r.
    std::uniform_real_distribution<double> unit(0, 1);
    std::string out;
    while (out.size() < characters) {
      const auto rank =
          static_cast<std::size_t>(std::pow(static_cast<double>(words.size()), unit(rng))) - 1;
      out += words[std::min(rank, words.size() - 1)];
      out += unit(rng) < 0.08 ? " " + std::to_string(rng() % 10'000) + "\n" : " ";
    }
    return out;
  }

  void fill(std::size_t items, MemoryEmbedder& embedder) {
    auto store = std::make_shared<MemoryStore>(path());
    MemoryEngine engine(store, nullptr, 0);
    engine.sync(records(items, 5), {}, {}, {});
    std::vector<std::vector<float>> pool;
    std::mt19937 rng(9);
    while (pool.size() < 3000) {
      if (auto v = embedder.embed(ocr(rng, 320))) pool.push_back(std::move(*v));
    }
    std::size_t next = 0;
    store->batch([&] {
      for (const auto& [id, item] : store->needingEmbedding(embedder.modelID(), 1 << 30)) {
        std::vector<MemoryStore::Passage> passages;
        for (auto& text : MemoryChunker::passages(item)) {
          passages.push_back({std::move(text), pool[next++ % pool.size()]});
        }
        store->setChunks(id, passages, embedder.modelID());
      }
    });
  }

  std::string folder_;
};

const char* const kQuestions[] = {
    "invoice from last week",
    "that error on tuesday",
    "lisbon flight",
    "password for the server",
    "deploy latency report",
    "screenshots from yesterday",
    "customer review meeting",
    "budget kitchen",
    "café réunion",
    "search window",
    "kalomer tisan",
    "the report the customer sent",
    "error 404",
    "flight to lisbon in march",
    "meeting notes",
    "voxen dremol",
    "clips from today",
    "server latency budget review",
};

// A memory of `items` items embedded by `embedder`'s model, made once per process.
MemoryFolder& folder(std::size_t items, MemoryEmbedder& embedder) {
  static std::map<std::pair<std::size_t, std::string>, std::unique_ptr<MemoryFolder>> folders;
  auto& slot = folders[{items, embedder.modelID()}];
  if (!slot) slot = std::make_unique<MemoryFolder>(items, embedder);
  return *slot;
}

MCPTool memoryTool(const std::string& path) {
  auto reader =
      std::make_shared<KelvoBridge::MemoryReader>(path, [] { return MemorySwitch::Reading{}; });
  return KelvoBridge::searchMemory(
      reader, [] { return BridgeConfig{}; }, [] { return kNow; });
}

void reportPercentiles(benchmark::State& state, std::vector<double> ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) {
    return ms[std::min(ms.size() - 1,
                       static_cast<std::size_t>(q * static_cast<double>(ms.size())))];
  };
  state.counters["p50_ms"] = at(0.50);
  state.counters["p95_ms"] = at(0.95);
  state.counters["max_ms"] = ms.back();
}

// Times `tool`'s answers to the questions in turn, after one to warm it up.
void answerQuestions(benchmark::State& state, MCPTool tool) {
  tool.handler(JSONValue::object({{"query", "warm up"}}));
  std::vector<double> ms;
  std::size_t i = 0;
  for (auto _ : state) {
    const auto args = JSONValue::object({{"query", kQuestions[i++ % std::size(kQuestions)]}});
    const auto start = std::chrono::steady_clock::now();
    auto result = tool.handler(args);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
    benchmark::DoNotOptimize(result);
  }
  reportPercentiles(state, std::move(ms));
}

// A warm kelvo-mcp: one tool, its engine and vectors loaded, answering a mix of questions
// (each embedded on the way, as the tool does).
void BM_SearchMemoryTool(benchmark::State& state) {
  const auto items = static_cast<std::size_t>(state.range(0));
  state.SetLabel(embedderOf(1)->modelID());
  answerQuestions(state, memoryTool(folder(items, *embedderOf(1)).path()));
}
BENCHMARK(BM_SearchMemoryTool)
    ->Arg(10'000)
    ->Arg(40'000)
    ->Iterations(180)
    ->Unit(benchmark::kMillisecond);

// The same while the desktop program has the file open: kelvo-mcp's reader then shares the file
// with it and opens the file again for each answer (a connection kept would hold the file's log
// past the desktop program's close).
void BM_SearchMemoryToolBesideDesktop(benchmark::State& state) {
  const auto items = static_cast<std::size_t>(state.range(0));
  state.SetLabel(embedderOf(1)->modelID());
  const std::string path = folder(items, *embedderOf(1)).path();
  MemoryStore desktop(path);
  answerQuestions(state, memoryTool(path));
}
BENCHMARK(BM_SearchMemoryToolBesideDesktop)
    ->Arg(10'000)
    ->Arg(40'000)
    ->Iterations(180)
    ->Unit(benchmark::kMillisecond);

// What ending the reader's connection with each answer costs while the desktop program has the
// file open: the engine's search (the sentence encoder's model), with the store told the answer
// ended (second argument 1: the connection is opened again for the next search, its vectors kept
// while the file holds the same commit) or not (0: the connection kept, as before).
void BM_SearchMemoryReopenBesideDesktop(benchmark::State& state) {
  const auto items = static_cast<std::size_t>(state.range(0));
  const bool reopen = state.range(1) != 0;
  const auto embedder = embedderOf(1);
  state.SetLabel(reopen ? "reopened each answer" : "connection kept");
  const std::string path = folder(items, *embedder).path();
  MemoryStore desktop(path);
  auto store = std::shared_ptr<MemoryStore>(MemoryStore::openReadOnly(path));
  MemoryEngine engine(store, embedder, 40'000);
  const calendar::Calendar utc(calendar::TimeZone::utc(), 1, 1);
  engine.search("warm up", kNow, std::nullopt, std::nullopt, 8, utc);
  std::vector<double> ms;
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string question = kQuestions[i++ % std::size(kQuestions)];
    const auto start = std::chrono::steady_clock::now();
    auto hits = engine.search(question, kNow, std::nullopt, std::nullopt, 8, utc);
    if (reopen) store->answered();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
    benchmark::DoNotOptimize(hits);
  }
  reportPercentiles(state, std::move(ms));
}
BENCHMARK(BM_SearchMemoryReopenBesideDesktop)
    ->Args({40'000, 0})
    ->Args({40'000, 1})
    ->Iterations(180)
    ->Unit(benchmark::kMillisecond);

// The engine's search alone with either embedder, warm: the question's embedding, the scan
// of the stored vectors, the candidates read and ranked.
void BM_SearchMemoryEngine(benchmark::State& state) {
  const auto items = static_cast<std::size_t>(state.range(0));
  const auto embedder = embedderOf(state.range(1));
  state.SetLabel(embedder->modelID());
  MemoryEngine engine(MemoryStore::openReadOnly(folder(items, *embedder).path()), embedder, 40'000);
  const calendar::Calendar utc(calendar::TimeZone::utc(), 1, 1);
  engine.search("warm up", kNow, std::nullopt, std::nullopt, 8, utc);
  std::vector<double> ms;
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string question = kQuestions[i++ % std::size(kQuestions)];
    const auto start = std::chrono::steady_clock::now();
    auto hits = engine.search(question, kNow, std::nullopt, std::nullopt, 8, utc);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
    benchmark::DoNotOptimize(hits);
  }
  reportPercentiles(state, std::move(ms));
}
BENCHMARK(BM_SearchMemoryEngine)
    ->Args({40'000, 0})
    ->Args({40'000, 1})
    ->Iterations(180)
    ->Unit(benchmark::kMillisecond);

// A fresh kelvo-mcp's first search: opening the file, making the embedder, loading the
// vectors, searching.
void BM_SearchMemoryCold(benchmark::State& state) {
  const auto items = static_cast<std::size_t>(state.range(0));
  state.SetLabel(embedderOf(1)->modelID());
  const std::string path = folder(items, *embedderOf(1)).path();
  std::vector<double> ms;
  for (auto _ : state) {
    MCPTool tool = memoryTool(path);
    const auto start = std::chrono::steady_clock::now();
    auto result = tool.handler(JSONValue::object({{"query", "invoice from last week"}}));
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
    benchmark::DoNotOptimize(result);
  }
  reportPercentiles(state, std::move(ms));
}
BENCHMARK(BM_SearchMemoryCold)
    ->Arg(10'000)
    ->Arg(40'000)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

// The desktop program's sync of 20,000 screenshot records: into an empty memory, and again
// with nothing changed.
void BM_Sync20k(benchmark::State& state) {
  const bool again = state.range(0) != 0;
  const auto records = MemoryFolder::records(20'000, 21);
  for (auto _ : state) {
    state.PauseTiming();
    char pattern[] = "/tmp/kelvo-memory-sync-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    const std::string dir = pattern;
    {
      MemoryEngine engine(std::make_shared<MemoryStore>(dir + "/memory.sqlite"), nullptr, 0);
      if (again) engine.sync(records, {}, {}, {});
      state.ResumeTiming();
      benchmark::DoNotOptimize(engine.sync(records, {}, {}, {}));
      state.PauseTiming();
    }
    std::filesystem::remove_all(dir);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 20'000);
}
BENCHMARK(BM_Sync20k)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
