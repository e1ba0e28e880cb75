// Scores memory search on a small labelled set (tests/Memory/data/retrieval.json: 300
// everyday captures and 40 loose questions, each with its right answer), through the query
// parser and the ranker, with and without the hashing embedder. Candidates are gathered the
// way the engine gathers them: items matching a word, plus the 200 most similar items, with
// similarity statistics over all scored items. An embedder is worth keeping only where it
// does not lower recall@8.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <nlohmann/json.hpp>
#include <numeric>

#include "Memory/MemoryChunker.h"
#include "Memory/MemoryEmbedder.h"
#include "Memory/MemoryRanker.h"
#include "Memory/MemoryText.h"

namespace kelvo {
namespace {

constexpr Date kNow = 1'750'000'000;  // a Sunday afternoon in June 2025, UTC

struct Question {
  std::string text;
  std::vector<std::string> answers;
};

struct RetrievalSet {
  std::vector<MemoryItem> items;
  std::vector<Question> questions;
};

RetrievalSet load() {
  std::ifstream in(std::string(KELVO_SOURCE_DIR) + "/tests/Memory/data/retrieval.json");
  const auto json = nlohmann::json::parse(in);
  RetrievalSet set;
  for (const auto& i : json.at("items")) {
    MemoryItem item;
    item.key = i.at("key");
    item.kind = memoryKindFromString(i.at("kind").get<std::string>()).value();
    item.title = i.at("title");
    item.body = i.at("body");
    item.app = i.at("app").get<std::string>();
    item.createdAt = kNow - i.at("daysAgo").get<double>() * 86'400 - 3'600;
    set.items.push_back(std::move(item));
  }
  for (const auto& q : json.at("questions")) {
    set.questions.push_back({q.at("question"), q.at("answers")});
  }
  return set;
}

struct Score {
  double recallAt8 = 0;
  double mrr = 0;
};

// Passage vectors of every item, embedded once per embedder.
using Index = std::vector<std::vector<std::pair<std::string, std::vector<float>>>>;

Index index(const RetrievalSet& set, MemoryEmbedder& embedder) {
  Index out;
  for (const auto& item : set.items) {
    auto& passages = out.emplace_back();
    for (auto& passage : MemoryChunker::passages(item)) {
      if (auto v = embedder.embed(passage)) passages.emplace_back(std::move(passage), *v);
    }
  }
  return out;
}

bool matchesAWord(const MemoryItem& item, const MemoryQuery& q) {
  const std::string haystack = MemoryText::fold(item.title + " " + item.body);
  return std::any_of(q.terms.begin(), q.terms.end(), [&](const std::string& term) {
    auto stem = MemoryText::stem(term);
    return MemoryText::contains(haystack, term) || (stem && MemoryText::contains(haystack, *stem));
  });
}

Score evaluate(const RetrievalSet& set, MemoryEmbedder* embedder) {
  const calendar::Calendar cal{calendar::TimeZone::utc(), 1, 1};
  Index passages;
  if (embedder) passages = index(set, *embedder);
  Score score;
  for (const auto& question : set.questions) {
    const MemoryQuery q = MemoryQueryParser::parse(question.text, kNow, cal);
    std::vector<std::optional<std::pair<double, std::string>>> best(set.items.size());
    std::vector<double> scored;
    if (embedder) {
      if (auto qv = embedder->embed(q.semanticText)) {
        for (std::size_t i = 0; i < set.items.size(); ++i) {
          for (const auto& [text, v] : passages[i]) {
            const double s = MemoryVector::dot(*qv, v);
            if (!best[i] || s > best[i]->first) best[i] = std::make_pair(s, text);
          }
          if (best[i]) scored.push_back(best[i]->first);
        }
      }
    }
    std::vector<std::size_t> bySimilarity;
    for (std::size_t i = 0; i < set.items.size(); ++i) {
      if (best[i]) bySimilarity.push_back(i);
    }
    std::stable_sort(bySimilarity.begin(), bySimilarity.end(),
                     [&](auto a, auto b) { return best[a]->first > best[b]->first; });
    if (bySimilarity.size() > 200) bySimilarity.resize(200);
    std::vector<bool> taken(set.items.size(), false);
    for (std::size_t i = 0; i < set.items.size(); ++i) taken[i] = matchesAWord(set.items[i], q);
    for (auto i : bySimilarity) taken[i] = true;

    std::vector<MemoryCandidate> candidates;
    for (std::size_t i = 0; i < set.items.size(); ++i) {
      if (!taken[i]) continue;
      MemoryCandidate c{set.items[i], std::nullopt, std::nullopt};
      if (embedder) {
        c.similarity = best[i] ? best[i]->first : 0.0;
        if (best[i]) c.bestPassage = best[i]->second;
      }
      candidates.push_back(std::move(c));
    }
    std::optional<SimilarityStats> stats;
    if (scored.size() >= 20) {
      const double mean = std::accumulate(scored.begin(), scored.end(), 0.0) / scored.size();
      double var = 0;
      for (double s : scored) var += (s - mean) * (s - mean);
      stats = SimilarityStats{mean, std::sqrt(var / scored.size())};
    }
    const auto hits = MemoryRanker{}.rank(candidates, q, kNow, std::nullopt, stats, 50);
    for (std::size_t r = 0; r < hits.size(); ++r) {
      if (std::find(question.answers.begin(), question.answers.end(), hits[r].id()) !=
          question.answers.end()) {
        if (r < 8) score.recallAt8 += 1;
        score.mrr += 1.0 / static_cast<double>(r + 1);
        break;
      }
    }
  }
  score.recallAt8 /= static_cast<double>(set.questions.size());
  score.mrr /= static_cast<double>(set.questions.size());
  return score;
}

void report(const char* name, const Score& s) {
  std::cout << std::fixed << std::setprecision(3) << "| " << std::left << std::setw(24) << name
            << " | " << s.recallAt8 << " | " << s.mrr << " |\n";
}

TEST(MemoryRetrieval, HashingEmbedderDoesNotLowerRecall) {
  const RetrievalSet set = load();
  ASSERT_EQ(set.items.size(), 300u);
  ASSERT_EQ(set.questions.size(), 40u);
  const Score words = evaluate(set, nullptr);
  HashingEmbedder hashing;
  const Score hashed = evaluate(set, &hashing);
  std::cout << "| embedder | recall@8 | MRR |\n";
  report("none (words and dates)", words);
  report(hashing.modelID().c_str(), hashed);
  EXPECT_GE(hashed.recallAt8, words.recallAt8);
  EXPECT_GE(hashed.mrr, words.mrr);
}

}  // namespace
}  // namespace kelvo
