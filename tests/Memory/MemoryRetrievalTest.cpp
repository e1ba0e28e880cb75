// Scores memory search on a small labelled set (tests/Memory/data/retrieval.json: everyday
// captures, each question with its right answer), through the query parser and the ranker,
// with and without an embedder. Candidates are gathered the way the engine gathers them:
// items matching a word, plus the 200 most similar items, with similarity statistics over all
// scored items.
//
// Questions are of two kinds. "loose" ones share words with their answers; "paraphrase" ones
// share none (no word longer than three letters, counting the ranker's own stems and word
// starts), so only an embedder that carries meaning finds them. An embedder is worth keeping
// only where it does not lower recall@8 on the loose questions; the sentence encoder must
// also find the paraphrases.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <numeric>

#include "AI/BridgeConfig.h"
#include "Memory/MemoryBridge.h"
#include "Memory/MemoryChunker.h"
#include "Memory/MemoryEmbedder.h"
#include "Memory/MemoryQuery.h"
#include "Memory/MemoryRanker.h"
#include "Memory/MemoryText.h"
#include "Platform/Files.h"
#include "Platform/Text.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

constexpr Date kNowMemoryRetrieval = 1'750'000'000;  // a Sunday afternoon in June 2025, UTC

// The sentence encoder's recall@8 on the paraphrases, as measured (21 of 34, 0.618), less a
// margin of two questions.
constexpr double kEncoderParaphraseRecallFloor = 0.55;

struct Question {
  std::string text;
  std::vector<std::string> answers;
  std::string kind;  // "loose" or "paraphrase"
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
    item.createdAt = kNowMemoryRetrieval - i.at("daysAgo").get<double>() * 86'400 - 3'600;
    set.items.push_back(std::move(item));
  }
  for (const auto& q : json.at("questions")) {
    set.questions.push_back({q.at("question"), q.at("answers"), q.at("kind")});
  }
  return set;
}

struct Score {
  double recallAt8 = 0;
  double mrr = 0;
  std::size_t questions = 0;
};
using Scores = std::map<std::string, Score>;  // by kind of question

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

Scores evaluate(const RetrievalSet& set, MemoryEmbedder* embedder) {
  const calendar::Calendar cal{calendar::TimeZone::utc(), 1, 1};
  Index passages;
  if (embedder) passages = index(set, *embedder);
  Scores scores;
  for (const auto& question : set.questions) {
    Score& score = scores[question.kind];
    score.questions += 1;
    const MemoryQuery q = MemoryQueryParser::parse(question.text, kNowMemoryRetrieval, cal);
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
    const auto hits =
        MemoryRanker{}.rank(candidates, q, kNowMemoryRetrieval, std::nullopt, stats, 50);
    for (std::size_t r = 0; r < hits.size(); ++r) {
      if (std::find(question.answers.begin(), question.answers.end(), hits[r].id()) !=
          question.answers.end()) {
        if (r < 8) score.recallAt8 += 1;
        score.mrr += 1.0 / static_cast<double>(r + 1);
        break;
      }
    }
  }
  for (auto& [kind, score] : scores) {
    score.recallAt8 /= static_cast<double>(score.questions);
    score.mrr /= static_cast<double>(score.questions);
  }
  return scores;
}

void report(const std::string& name, const Scores& scores) {
  for (const auto& [kind, s] : scores) {
    std::cout << std::fixed << std::setprecision(3) << "| " << std::left << std::setw(24) << name
              << " | " << std::setw(10) << kind << " | " << s.questions << " | " << s.recallAt8
              << " | " << s.mrr << " |\n";
  }
}

void reportHeader() {
  std::cout << "| embedder | questions | count | recall@8 | MRR |\n";
}

TEST(MemoryRetrieval, HashingEmbedderDoesNotLowerRecall) {
  const RetrievalSet set = load();
  ASSERT_EQ(set.items.size(), 334u);
  const Scores words = evaluate(set, nullptr);
  ASSERT_EQ(words.at("loose").questions, 40u);
  ASSERT_GE(words.at("paraphrase").questions, 30u);
  HashingEmbedder hashing;
  const Scores hashed = evaluate(set, &hashing);
  reportHeader();
  report("none (words and dates)", words);
  report(hashing.modelID(), hashed);
  EXPECT_GE(hashed.at("loose").recallAt8, words.at("loose").recallAt8);
  EXPECT_GE(hashed.at("loose").mrr, words.at("loose").mrr);
}

// A paraphrase is worth its name only when words cannot find it: no word of more than three
// letters of the question (a search term) is found in its answer by the ranker's own rules
// (word starts, stems), nor any such word of the answer in the question.
TEST(MemoryRetrieval, ParaphrasesShareNoContentWordWithTheirAnswers) {
  const RetrievalSet set = load();
  const calendar::Calendar cal{calendar::TimeZone::utc(), 1, 1};
  auto found = [](const std::string& haystack, const std::string& word) {
    const auto stem = MemoryText::stem(word);
    return MemoryText::contains(haystack, word) || (stem && MemoryText::contains(haystack, *stem));
  };
  auto contentWords = [](const std::string& text) {
    std::vector<std::string> out;
    for (auto& word : MemoryQueryParser::tokens(text)) {
      if (text::graphemeCount(word) > 3 && !MemoryQueryParser::isStopword(word)) {
        out.push_back(std::move(word));
      }
    }
    return out;
  };
  std::size_t paraphrases = 0;
  for (const auto& question : set.questions) {
    if (question.kind != "paraphrase") continue;
    ++paraphrases;
    const MemoryQuery query = MemoryQueryParser::parse(question.text, kNowMemoryRetrieval, cal);
    EXPECT_FALSE(query.window) << question.text << ": a date would find it without meaning";
    EXPECT_FALSE(query.kind) << question.text << ": a kind would find it without meaning";
    const std::string folded = MemoryText::fold(question.text);
    for (const auto& answer : question.answers) {
      const auto item = std::find_if(set.items.begin(), set.items.end(),
                                     [&](const MemoryItem& i) { return i.key == answer; });
      ASSERT_NE(item, set.items.end()) << answer;
      const std::string text = item->title + " " + item->body + " " + item->app.value_or("");
      const std::string haystack = MemoryText::fold(text);
      for (const auto& term : query.terms) {
        if (text::graphemeCount(term) <= 3) continue;
        EXPECT_FALSE(found(haystack, term)) << question.text << " / " << answer << ": " << term;
      }
      for (const auto& word : contentWords(text)) {
        EXPECT_FALSE(found(folded, word)) << question.text << " / " << answer << ": " << word;
      }
    }
  }
  EXPECT_GE(paraphrases, 30u);
}

// Runs wherever the encoder's weight file is (CI builds it); skipped where it is absent.
TEST(MemoryRetrieval, SentenceEncoderFindsParaphrases) {
  EncoderLoad encoder = loadSentenceEncoder();
  if (!encoder.embedder) {
    GTEST_SKIP() << "no sentence encoder: "
                 << (encoder.reason.empty() ? "this build has none" : encoder.reason);
  }
  const RetrievalSet set = load();
  HashingEmbedder hashing;
  const Scores hashed = evaluate(set, &hashing);
  const Scores encoded = evaluate(set, encoder.embedder.get());
  reportHeader();
  report(hashing.modelID(), hashed);
  report(encoder.embedder->modelID(), encoded);
  EXPECT_GE(encoded.at("paraphrase").recallAt8, kEncoderParaphraseRecallFloor);
  EXPECT_GT(encoded.at("paraphrase").recallAt8, hashed.at("paraphrase").recallAt8);
}

// The same set as kelvo-mcp's search_memory answers it, from a memory file the engine filled
// with the embedder the tool itself makes: with redaction on (the shown index and the vectors of
// the shown passages) and off (the stored text) the recall agrees, since the vectors are the same
// and little meaning sits in what is hidden.
TEST(MemoryRetrievalThroughToolTest, RedactionOnAndOffFindAlike) {
  const RetrievalSet set = load();
  test::TempDir dir;
  const std::string path = dir.file("memory.sqlite");
  std::map<std::int64_t, std::string> keyOf;
  {
    MemoryEngine engine(std::make_shared<MemoryStore>(path), MemoryEmbedder::make(std::nullopt),
                        40'000);
    std::int64_t next = 0;
    for (MemoryItem item : set.items) {
      item.sourceID = ++next;
      keyOf[item.sourceID] = item.key;
      item.key = std::string(toString(item.kind)) + ":" + std::to_string(item.sourceID);
      ASSERT_TRUE(engine.addNow(item));
    }
  }
  auto scores = [&](bool redact) {
    auto reader =
        std::make_shared<KelvoBridge::MemoryReader>(path, [] { return MemorySwitch::Reading{}; });
    BridgeConfig config;
    config.redact = redact;
    MCPTool tool = KelvoBridge::searchMemory(
        reader, [config] { return config; }, [] { return kNowMemoryRetrieval; });
    Scores out;
    for (const auto& question : set.questions) {
      Score& score = out[question.kind];
      score.questions += 1;
      const MCPToolResult result =
          tool.handler(JSONValue::object({{"query", question.text}, {"limit", 8}}));
      if (!result.structured) continue;
      const JSONValue* results = (*result.structured)["results"];
      if (results == nullptr || results->arrayValue() == nullptr) continue;
      std::size_t rank = 0;
      for (const auto& hit : *results->arrayValue()) {
        ++rank;
        const JSONValue* id = hit["id"];
        const auto found = id ? keyOf.find(id->intValue().value_or(0)) : keyOf.end();
        if (found == keyOf.end()) continue;
        if (std::find(question.answers.begin(), question.answers.end(), found->second) !=
            question.answers.end()) {
          score.recallAt8 += 1;
          score.mrr += 1.0 / static_cast<double>(rank);
          break;
        }
      }
    }
    for (auto& [kind, score] : out) {
      score.recallAt8 /= static_cast<double>(score.questions);
      score.mrr /= static_cast<double>(score.questions);
    }
    return out;
  };
  const Scores on = scores(true);
  const Scores off = scores(false);
  reportHeader();
  report("search_memory, redact on", on);
  report("search_memory, redact off", off);
  for (const char* kind : {"loose", "paraphrase"}) {
    SCOPED_TRACE(kind);
    EXPECT_NEAR(on.at(kind).recallAt8, off.at(kind).recallAt8, 0.02);
  }
}

}  // namespace
}  // namespace kelvo
