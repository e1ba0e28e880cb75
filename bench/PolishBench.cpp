// The reply validator and polish targeting.
//
// The validator runs between the model's reply and the paste, on every polish: a typical reply
// should take under 5 ms, and the worst the length rules let through (a 12,000-character draft
// against a rewrite 2.2 times as long whose long words are all near misses, so each needs the
// edit-distance search) under 50 ms. Targeting counts characters only up to one past the
// limit, so deciding on a huge selection costs about as much as on one at the limit.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "Platform/Text.h"
#include "Polish/PolishTargeting.h"
#include "Polish/PolishValidator.h"

namespace {

using namespace kelvo;

struct Pair {
  std::string draft;
  std::string reply;
};

// Pseudo-random lower-case words of 5 to 11 letters; the reply holds each draft word twice
// with its first letter changed and one letter doubled: no exact match, no shared first four
// letters, and an edit distance of 2, within the typo rule.
Pair nearMisses() {
  std::uint32_t seed = 12345;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  std::vector<std::string> words;
  std::string draft;
  while (true) {
    std::string word;
    const std::uint32_t length = 5 + next(7);
    for (std::uint32_t i = 0; i < length; ++i) word.push_back(static_cast<char>('a' + next(26)));
    if (draft.size() + word.size() + 1 > 12000) break;
    if (!draft.empty()) draft.push_back(' ');
    draft += word;
    words.push_back(word);
  }
  while (draft.size() < 12000) draft.push_back('.');
  const std::size_t charLimit = static_cast<std::size_t>(12000 * 2.2) + 200;
  const std::size_t wordLimit = words.size() * 2 + 20;
  std::string reply;
  std::size_t count = 0;
  for (int round = 0; round < 2; ++round) {
    for (const std::string& word : words) {
      std::string miss = word;
      miss[0] = static_cast<char>('a' + (miss[0] - 'a' + 1 + round) % 26);
      miss.insert(miss.begin() + 3, miss[3]);
      if (reply.size() + miss.size() + 1 > charLimit || count + 1 > wordLimit) break;
      if (!reply.empty()) reply.push_back(' ');
      reply += miss;
      ++count;
    }
  }
  return {draft, reply};
}

PolishValidator::Options rewrite() {
  PolishValidator::Options options;
  options.rewrite = true;
  return options;
}

void BM_ValidateLongNearMisses(benchmark::State& state) {
  static const Pair pair = nearMisses();
  const auto verdict = PolishValidator::validate(pair.draft, pair.reply, rewrite());
  if (!std::holds_alternative<PolishVerdictCase::Accept>(verdict)) {
    std::cerr << "the near-miss reply must pass every rule, so that all of them run\n";
    std::abort();
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(PolishValidator::validate(pair.draft, pair.reply, rewrite()));
  }
  state.counters["draft chars"] = static_cast<double>(text::graphemeCount(pair.draft));
  state.counters["reply chars"] = static_cast<double>(text::graphemeCount(pair.reply));
}
BENCHMARK(BM_ValidateLongNearMisses)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_ValidateTypicalReply(benchmark::State& state) {
  const std::string draft =
      "hey can you send me the udpated deck for the acme call tmrw? i think slide 4 still has "
      "the old numbers, and we said we'd use https://acme.example/q3 for the link. also "
      "definately loop in [EMAIL_1] so she can check the pricing before 10";
  const std::string reply =
      "Hey, can you send me the updated deck for the Acme call tomorrow? I think slide 4 still "
      "has the old numbers, and we said we'd use https://acme.example/q3 for the link. Also, "
      "definitely loop in [EMAIL_1] so she can check the pricing before 10.";
  PolishValidator::Options options;
  options.guided = true;
  options.kind = PolishAppKind::chat;
  options.forbidDashes = true;
  const auto verdict = PolishValidator::validate(draft, reply, options);
  if (!std::holds_alternative<PolishVerdictCase::Accept>(verdict)) {
    std::cerr << "the typical reply must pass every rule\n";
    std::abort();
  }
  for (auto _ : state) benchmark::DoNotOptimize(PolishValidator::validate(draft, reply, options));
}
BENCHMARK(BM_ValidateTypicalReply)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

// Deciding on a selection of `range(0)` characters: flat above the 12,000-character limit.
void BM_DecideSelection(benchmark::State& state) {
  std::string selection;
  for (std::int64_t i = 0; i < state.range(0); ++i) selection += "e\u0301";
  PolishFieldProbe probe;
  probe.role = "AXTextArea";
  probe.selectedText = selection;
  for (auto _ : state) benchmark::DoNotOptimize(PolishTargeting::decide(probe, false));
}
BENCHMARK(BM_DecideSelection)
    ->Arg(12000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

}  // namespace
