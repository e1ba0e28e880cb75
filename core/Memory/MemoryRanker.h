// Scores the candidate items of a memory search, drops the irrelevant ones, says why each
// remaining one matched, cuts a short excerpt, orders the hits and keeps the best.
//
// The score is a weighted average of signals in 0...1 (words, meaning, date, recency,
// project) plus or minus a bonus for the asked-for kind. `MemoryRanker` is a plain value of
// adjustable weights; `rank` is pure and safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "Memory/MemoryModel.h"
#include "Memory/MemoryQuery.h"

namespace kelvo {

// One item offered for ranking. `similarity` is the item's best cosine similarity to the
// query's meaning: absent when the search has no embedder, 0 for an item none of whose
// passages was scored. `bestPassage` is the passage that gave it.
struct MemoryCandidate {
  MemoryItem item;
  std::optional<double> similarity;
  std::optional<std::string> bestPassage;
  bool operator==(const MemoryCandidate&) const = default;
};

// The mean and population standard deviation of the best similarities of all items scored
// in one search.
struct SimilarityStats {
  double mean = 0;
  double std = 0;
  bool operator==(const SimilarityStats&) const = default;
};

struct MemoryRanker {
  double meaning = 0.42;
  double words = 0.40;
  double date = 0.35;
  double recency = 0.08;
  double project = 0.07;
  double kindBonus = 0.06;
  double similarityFloor = 0.30;  // raw similarity that maps to meaning score 0
  double similarityHigh = 0.80;   // raw similarity that maps to meaning score 1
  double zFloor = 1.0;            // standard score that maps to meaning score 0
  double zHigh = 3.5;             // standard score that maps to meaning score 1
  double minRelevance = 0.30;     // least best signal a candidate needs when there are terms
  double recencyHalfLifeDays = 14;

  // At most `limit` hits, best first; equal scores put the newer item first, then keep the
  // candidates' order.
  std::vector<MemoryHit> rank(const std::vector<MemoryCandidate>& candidates,
                              const MemoryQuery& query, Date now,
                              const std::optional<std::string>& currentProject,
                              const std::optional<SimilarityStats>& similarityStats,
                              std::size_t limit) const;

  // The meaning score of one similarity: raw (floor to high) or, with usable statistics, by
  // standard score; clamped to 0...1.
  double meaningScore(double similarity, const std::optional<SimilarityStats>& stats) const;

  // The text a candidate's words are matched in: exactly `MemoryText::fold` of its title,
  // a space, its body, a space and its app. Most captures are Latin-1 text, whose letters
  // fold one by one; only the words holding other characters go through the Unicode library,
  // so a search's few hundred bodies of 6,000 characters fold in a few milliseconds.
  static std::string foldedText(const MemoryItem& item);

  bool operator==(const MemoryRanker&) const = default;
};

}  // namespace kelvo
