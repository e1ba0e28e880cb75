#include "Memory/MemoryRanker.h"

#include <algorithm>
#include <cmath>

#include "Memory/MemoryText.h"

namespace kelvo {
namespace {

constexpr double kTwoDays = 172'800;
constexpr double kDay = 86'400;
constexpr std::size_t kSnippetLength = 150;

bool useRawSimilarity(const std::optional<SimilarityStats>& stats) {
  // A std that is not a number fails the comparison and also means raw.
  return !(stats && stats->std > 0.005);
}

double clamp01(double value) {
  if (std::isnan(value)) return 0;
  return std::clamp(value, 0.0, 1.0);
}

// A value that sorts: a stored date or score that is not a number goes last rather than
// breaking the ordering the sort relies on.
double orderable(double value) {
  return std::isnan(value) ? -HUGE_VAL : value;
}

}  // namespace

double MemoryRanker::meaningScore(double s, const std::optional<SimilarityStats>& stats) const {
  if (useRawSimilarity(stats)) {
    return clamp01((s - similarityFloor) / (similarityHigh - similarityFloor));
  }
  const double z = (s - stats->mean) / stats->std;
  return clamp01((z - zFloor) / (zHigh - zFloor));
}

std::vector<MemoryHit> MemoryRanker::rank(const std::vector<MemoryCandidate>& candidates,
                                          const MemoryQuery& query, Date now,
                                          const std::optional<std::string>& currentProject,
                                          const std::optional<SimilarityStats>& similarityStats,
                                          std::size_t limit) const {
  const std::size_t termCount = query.terms.size();
  const bool anySimilarity = std::any_of(candidates.begin(), candidates.end(),
                                         [](const auto& c) { return c.similarity.has_value(); });
  // Stems of the terms, worked out once rather than per candidate.
  std::vector<std::optional<std::string>> stems;
  stems.reserve(termCount);
  for (const auto& term : query.terms) stems.push_back(MemoryText::stem(term));

  // Snippets are cut only for the hits that are kept: the order never depends on them.
  struct Ranked {
    MemoryHit hit;
    const MemoryCandidate* candidate;
    std::vector<std::string> matched;
  };
  std::vector<Ranked> ranked;
  for (std::size_t index = 0; index < candidates.size(); ++index) {
    const MemoryCandidate& candidate = candidates[index];
    const MemoryItem& item = candidate.item;
    const std::string haystack =
        termCount > 0 ? MemoryText::fold(item.title + " " + item.body + " " + item.app.value_or(""))
                      : std::string();

    std::vector<std::string> matched;
    double hits = 0;
    for (std::size_t t = 0; t < termCount; ++t) {
      const std::string& term = query.terms[t];
      if (MemoryText::contains(haystack, term)) {
        matched.push_back(term);
        hits += 1.0;
      } else if (stems[t] && MemoryText::contains(haystack, *stems[t])) {
        matched.push_back(term);
        hits += 0.7;
      }
    }
    const double wordsScore = termCount > 0 ? hits / static_cast<double>(termCount) : 0;
    const double meaningValue =
        candidate.similarity ? meaningScore(*candidate.similarity, similarityStats) : 0;

    if (termCount > 0 && std::max(wordsScore, meaningValue) < minRelevance) continue;

    std::vector<MemoryReason> reasons;
    if (!matched.empty()) reasons.push_back(MemoryReason::words(matched));
    if (meaningValue >= 0.35 && wordsScore < 1) reasons.push_back(MemoryReason::meaning());

    double sum = 0;
    double total = 0;
    if (termCount > 0) {
      sum += wordsScore * words;
      total += words;
      if (anySimilarity) {
        sum += meaningValue * meaning;
        total += meaning;
      }
    }

    if (query.window) {
      const auto& window = *query.window;
      const Date created = item.createdAt;
      if (window.start <= created && created <= window.end) {
        sum += date;
        total += date;
        if (query.windowLabel) reasons.push_back(MemoryReason::date(*query.windowLabel));
      } else {
        const double distance =
            created < window.start ? window.start - created : created - window.end;
        const double closeness = 1 - distance / kTwoDays;
        if (closeness >= 0) {
          const double dateScore = 0.5 * closeness;
          if (dateScore == 0 && termCount == 0) continue;
          sum += dateScore * date;
          total += date;
        } else {
          if (termCount == 0) continue;
          total += date;
        }
      }
    }

    const double days = std::max(0.0, (now - item.createdAt) / kDay);
    sum += recency * std::exp2(-days / recencyHalfLifeDays);
    total += recency;

    total += project;
    if (currentProject && item.project && *currentProject == *item.project) {
      sum += project;
      reasons.push_back(MemoryReason::project());
    }

    if (!query.window && days < 1 && reasons.empty()) reasons.push_back(MemoryReason::recent());

    double score = total > 0 ? sum / total : 0;
    if (query.kind) {
      if (item.kind == *query.kind) {
        score += kindBonus;
      } else if (termCount == 0) {
        continue;
      } else {
        score -= kindBonus;
      }
    }

    ranked.push_back({MemoryHit{item, score, {}, std::move(reasons)}, &candidate, matched});
  }

  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    const double scoreA = orderable(a.hit.score), scoreB = orderable(b.hit.score);
    if (scoreA != scoreB) return scoreA > scoreB;
    return orderable(a.hit.item.createdAt) > orderable(b.hit.item.createdAt);
  });
  std::vector<MemoryHit> out;
  out.reserve(std::min(limit, ranked.size()));
  for (std::size_t i = 0; i < ranked.size() && i < limit; ++i) {
    Ranked& r = ranked[i];
    r.hit.snippet =
        MemoryText::snippet(r.hit.item.body, r.candidate->bestPassage, r.matched, kSnippetLength);
    out.push_back(std::move(r.hit));
  }
  return out;
}

}  // namespace kelvo
