#include "Memory/MemoryRanker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>

#include "Memory/MemoryText.h"
#include "Platform/Text.h"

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

// The fold of each code point below U+0100, asked of the Unicode library once. Such code
// points fold one by one: none has a lower case that depends on its neighbours (only the
// Greek capital sigma has), and what their canonical decompositions add is non-spacing marks,
// which folding drops, so nothing is left to compose with a neighbour.
struct LatinFolds {
  std::array<std::string, 256> text;
  std::array<char, 128> ascii{};  // each ASCII character folds to one byte
};

const LatinFolds& latinFolds() {
  static const LatinFolds folds = [] {
    LatinFolds f;
    for (char32_t c = 0; c < 256; ++c) {
      f.text[c] = MemoryText::fold(text::fromCodePoints(std::u32string(1, c)));
      if (c < 128) {
        // Folding leaves ASCII within ASCII, one byte for one; should a library ever not,
        // the character is folded by the library like any other.
        f.ascii[c] = f.text[c].size() == 1 ? f.text[c][0] : '\0';
      }
    }
    return f;
  }();
  return folds;
}

// Folds `text` as `MemoryText::fold` does. The text is cut at its spaces, which end every
// context of case mapping and normalisation and which folding keeps one for one: words of
// Latin-1 characters (well-formed UTF-8) fold by the table, and all other words together in
// one call of the library, joined by spaces and cut apart again.
std::string foldLatin(std::string_view text) {
  const LatinFolds& folds = latinFolds();
  // Latin-1 folds never grow (one byte stays one, two give at most two), so the table's part
  // is written in place into a buffer the size of the text.
  std::string out(text.size(), '\0');
  char* const base = out.data();
  char* at = base;
  std::string others;              // the other words, joined by spaces
  std::vector<std::size_t> holes;  // where each of them goes in `out`
  std::size_t wordIn = 0;          // where the current word starts in `text`
  char* wordOut = base;            // and in `out`
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == ' ') {
      *at++ = ' ';
      wordIn = ++i;
      wordOut = at;
      continue;
    }
    if (byte < 0x80 && folds.ascii[byte] != '\0') {
      *at++ = folds.ascii[byte];
      ++i;
      continue;
    }
    if ((byte == 0xC2 || byte == 0xC3) && i + 1 < text.size() &&
        (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
      const std::string& folded =
          folds.text[((byte & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu)];
      if (folded.size() <= 2) {
        std::memcpy(at, folded.data(), folded.size());
        at += folded.size();
        i += 2;
        continue;
      }
    }
    // Not Latin-1: the whole word goes to the library.
    std::size_t end = text.find(' ', i);
    if (end == std::string_view::npos) end = text.size();
    at = wordOut;
    if (!holes.empty()) others += ' ';
    others += text.substr(wordIn, end - wordIn);
    holes.push_back(static_cast<std::size_t>(at - base));
    i = end;
  }
  out.resize(static_cast<std::size_t>(at - base));
  if (holes.empty()) return out;

  const std::string folded = MemoryText::fold(others);
  std::vector<std::string_view> pieces;
  for (std::size_t from = 0;;) {
    const std::size_t space = folded.find(' ', from);
    pieces.push_back(std::string_view(folded).substr(
        from, space == std::string::npos ? std::string::npos : space - from));
    if (space == std::string::npos) break;
    from = space + 1;
  }
  // Folding keeps spaces one for one; were it ever not so, the whole text folds at once.
  if (pieces.size() != holes.size()) return MemoryText::fold(text);
  std::string merged;
  merged.reserve(out.size() + folded.size());
  std::size_t from = 0;
  for (std::size_t k = 0; k < holes.size(); ++k) {
    merged.append(out, from, holes[k] - from);
    merged += pieces[k];
    from = holes[k];
  }
  merged.append(out, from);
  return merged;
}

}  // namespace

std::string MemoryRanker::foldedText(const MemoryItem& item) {
  std::string text;
  text.reserve(item.title.size() + item.body.size() + 2 + (item.app ? item.app->size() : 0));
  text += item.title;
  text += ' ';
  text += item.body;
  text += ' ';
  if (item.app) text += *item.app;
  return foldLatin(text);
}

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
    const std::string haystack = termCount > 0 ? foldedText(item) : std::string();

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
