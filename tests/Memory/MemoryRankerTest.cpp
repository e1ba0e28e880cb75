/*
 * Checks which candidates the ranker keeps, how it scores them, which reasons it reports and in
 * what order hits come back. Small builders make items and queries, and the local rank() calls the
 * ranker with a fixed current time, so scores can be compared with exact formulas. Those formulas
 * repeat the weights: 0.40 for words, 0.42 for meaning, 0.35 for date, 0.08 for recency and 0.07
 * that stays in the divisor throughout. The weighted sum is divided by the weights that take part
 * in the query, so changing one weight moves expectations in several tests. The last test compares
 * the ranker's text folding with MemoryText::fold.
 */
#include "Memory/MemoryRanker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "Memory/MemoryText.h"

namespace kelvo {
namespace {

// Dates here are plain seconds, so ages are written as multiples of kDay and no calendar is
// involved.
constexpr Date kNowMemoryRanker = 1'750'000'000;
constexpr double kDay = 86'400;

// An item is created now unless told otherwise, which gives it full recency and keeps that part of
// the expected scores at a plain 0.08.
MemoryItem item(std::string key, std::string title, std::string body,
                Date created = kNowMemoryRanker, MemoryKind kind = MemoryKind::screenshot) {
  MemoryItem i;
  i.key = std::move(key);
  i.kind = kind;
  i.title = std::move(title);
  i.body = std::move(body);
  i.createdAt = created;
  return i;
}

MemoryQuery terms(std::vector<std::string> words) {
  MemoryQuery q;
  q.terms = std::move(words);
  return q;
}

// Leaves the terms empty, so that the window alone decides which items are kept; tests that want
// both add terms afterwards.
MemoryQuery window(Date start, Date end, const char* label) {
  MemoryQuery q;
  q.window = calendar::DateInterval{start, end};
  q.windowLabel = label;
  return q;
}

// Fixes the current time and a limit of 10. Tests that need another limit call MemoryRanker
// directly.
std::vector<MemoryHit> rank(const std::vector<MemoryCandidate>& candidates, const MemoryQuery& q,
                            std::optional<SimilarityStats> stats = std::nullopt,
                            std::optional<std::string> project = std::nullopt) {
  return MemoryRanker{}.rank(candidates, q, kNowMemoryRanker, project, stats, 10);
}

TEST(MemoryRanker, MeaningScoreMapping) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double similarity;
    std::optional<SimilarityStats> stats;
    double score;
  };
  // Without usable statistics the score rises in a straight line from 0 at 0.30 to 1 at 0.80, so
  // 0.55 gives 0.25 / 0.50 = 0.5. With them it uses the distance from the mean in standard
  // deviations, z, rising from 0 at z 1 to 1 at z 3.5: 0.5225 is 2.25 deviations above 0.5, and
  // 1.25 / 2.5 = 0.5. A tiny or NaN deviation falls back to the raw line, and a NaN similarity
  // scores 0.
  const Case cases[] = {
      {0.30, std::nullopt, 0},
      {0.80, std::nullopt, 1},
      {0.55, std::nullopt, 0.5},
      {0.10, std::nullopt, 0},
      {0.95, std::nullopt, 1},
      {0.55, SimilarityStats{0.5, 0.005}, 0.5},  // std too small: raw
      {0.55, SimilarityStats{0.5, nan}, 0.5},
      {0.535, SimilarityStats{0.5, 0.01}, 1},     // z 3.5
      {0.51, SimilarityStats{0.5, 0.01}, 0},      // z 1
      {0.5225, SimilarityStats{0.5, 0.01}, 0.5},  // z 2.25
      {nan, std::nullopt, 0},
  };
  const MemoryRanker ranker;
  for (const auto& c : cases) {
    EXPECT_NEAR(ranker.meaningScore(c.similarity, c.stats), c.score, 1e-9) << c.similarity;
  }
}

TEST(MemoryRanker, NothingInNothingOut) {
  EXPECT_TRUE(rank({}, terms({"x"})).empty());
  // With a limit of 0 even a matching item is not returned.
  EXPECT_TRUE(MemoryRanker{}
                  .rank({{item("a", "x", "x"), {}, {}}}, terms({"x"}), kNowMemoryRanker, {}, {}, 0)
                  .empty());
}

TEST(MemoryRanker, GateDropsCandidatesWithoutWordsOrMeaning) {
  const auto hits = rank({{item("a", "Invoice", "total due"), {}, {}},
                          {item("b", "Lunch", "menu"), {}, {}},
                          {item("c", "Menu", "dinner"), 0.79, "dinner"}},
                         terms({"invoice"}));
  ASSERT_EQ(hits.size(), 2u);
  // With similarities present the divisor is 0.97. "c" gets (0.42 * 0.98 + 0.08) / 0.97, about
  // 0.507, and "a" gets (0.40 + 0.08) / 0.97, about 0.495. "b" has neither a matching word nor a
  // similarity and is dropped.
  EXPECT_EQ(hits[0].id(), "c");  // meaning 0.98 passes the gate and outweighs the words
  EXPECT_EQ(hits[0].reasons, std::vector<MemoryReason>{MemoryReason::meaning()});
  EXPECT_EQ(hits[1].id(), "a");
}

TEST(MemoryRanker, WordsScoreWithStems) {
  // Created now: recency 1. No similarity anywhere, so meaning takes no part.
  struct Case {
    const char* term;
    const char* body;
    double wordsScore;
  };
  // A query word found at the start of a word in the text counts in full, so "error" matches
  // "errors" with 1.0, while a match by stem alone counts 0.7. The middle of a word does not
  // count: "voice" is not found in "invoice".
  const Case cases[] = {
      {"errors", "error 42 in build", 0.7},
      {"error", "errors in build", 1.0},
      {"invoices", "we are invoicing", 0.7},
      {"voice", "an invoice", 0},
  };
  for (const auto& c : cases) {
    const auto hits = rank({{item("a", "", c.body), {}, {}}}, terms({c.term, "build"}));
    // The score for words is the mean over both query terms, and the found flag adds 1 for
    // "build". The first row gives (0.7 + 1) / 2 = 0.85, the third (0.7 + 0) / 2 = 0.35.
    const double words =
        (c.wordsScore + (std::string(c.body).find("build") != std::string::npos)) / 2;
    // Below 0.30 an item without a similarity is dropped. The third row at 0.35 stays just above
    // that, and the fourth at 0 falls out.
    if (std::max(words, 0.0) < 0.30) {
      EXPECT_TRUE(hits.empty()) << c.term;
      continue;
    }
    ASSERT_EQ(hits.size(), 1u) << c.term;
    EXPECT_NEAR(hits[0].score, (words * 0.40 + 0.08) / (0.40 + 0.08 + 0.07), 1e-12) << c.term;
    // The reason holds the word as typed in the query, "errors", and not the "error" found in the
    // text. std::get throws if the first reason is of another sort.
    EXPECT_EQ(std::get<MemoryReason::Words>(hits[0].reasons[0].value).words[0], c.term);
  }
}

TEST(MemoryRanker, WordsMatchTitleAndAppAndRepeatedTermsCountEachTime) {
  MemoryItem inApp = item("a", "Untitled", "nothing here", kNowMemoryRanker - 30 * kDay);
  inApp.app = "Figma";
  const auto hits = rank({{inApp, {}, std::string("best passage")}}, terms({"figma", "figma"}));
  ASSERT_EQ(hits.size(), 1u);
  // The title and body hold no match, so this one comes from the app name and ignores case. The
  // repeated term is listed twice, and the snippet supplied with the candidate comes back
  // unchanged.
  EXPECT_EQ(hits[0].reasons, std::vector<MemoryReason>{MemoryReason::words({"figma", "figma"})});
  EXPECT_EQ(hits[0].snippet, "best passage");
}

TEST(MemoryRanker, MeaningCountsOnlyWhenSomeCandidateHasASimilarity) {
  const auto without = rank({{item("a", "Invoice", ""), {}, {}}}, terms({"invoice"}));
  // "b" scores 0 for meaning and is dropped, yet its similarity brings the 0.42 weight into the
  // divisor for all candidates. "a" falls from 0.48 / 0.55, about 0.87, to 0.48 / 0.97, about
  // 0.49, so scores from different searches are not comparable.
  const auto with =
      rank({{item("a", "Invoice", ""), {}, {}}, {item("b", "Other", "text"), 0.1, {}}},
           terms({"invoice"}));
  ASSERT_EQ(without.size(), 1u);
  ASSERT_EQ(with.size(), 1u);
  EXPECT_NEAR(without[0].score, (0.40 + 0.08) / 0.55, 1e-12);
  EXPECT_NEAR(with[0].score, (0.40 + 0.08) / (0.55 + 0.42), 1e-12);
  // Full words and high meaning: no meaning reason, since the words say it all.
  const auto both = rank({{item("a", "Invoice", ""), 0.9, {}}}, terms({"invoice"}));
  EXPECT_EQ(both[0].reasons, std::vector<MemoryReason>{MemoryReason::words({"invoice"})});
}

TEST(MemoryRanker, WindowOnlyQueries) {
  const Date start = kNowMemoryRanker - 5 * kDay, end = kNowMemoryRanker - 4 * kDay;
  struct Case {
    const char* key;
    Date created;
    std::optional<double> dateScore;  // absent: dropped
  };
  // Both edges count as inside. A day outside scores 0.25 for the date, and from two days outside
  // an item is dropped, since the query has no terms to keep it.
  const Case cases[] = {
      {"inside", start + 3600, 1.0},
      {"at-start", start, 1.0},
      {"at-end", end, 1.0},
      {"day-after", end + kDay, 0.25},
      {"day-before", start - kDay, 0.25},
      {"two-days-after", end + 2 * kDay, std::nullopt},
      {"three-days-before", start - 3 * kDay, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto hits =
        rank({{item(c.key, "t", "b", c.created), {}, {}}}, window(start, end, "Tuesday"));
    if (!c.dateScore) {
      EXPECT_TRUE(hits.empty()) << c.key;
      continue;
    }
    ASSERT_EQ(hits.size(), 1u) << c.key;
    const double days = (kNowMemoryRanker - c.created) / kDay;
    const double expected =
        (*c.dateScore * 0.35 + 0.08 * std::exp2(-days / 14)) / (0.35 + 0.08 + 0.07);
    EXPECT_NEAR(hits[0].score, expected, 1e-12) << c.key;
    const bool inside = *c.dateScore == 1.0;
    // Being near the window earns some score but no date reason, because the label would be untrue
    // for that item.
    EXPECT_EQ(hits[0].reasons, inside ? std::vector<MemoryReason>{MemoryReason::date("Tuesday")}
                                      : std::vector<MemoryReason>{})
        << c.key;
  }
}

TEST(MemoryRanker, FarFromTheWindowWithTermsCountsTheDateWeightOnly) {
  MemoryQuery q = window(kNowMemoryRanker - 10 * kDay, kNowMemoryRanker - 9 * kDay, "Last week");
  q.terms = {"invoice"};
  const auto hits = rank({{item("a", "Invoice", "", kNowMemoryRanker), {}, {}}}, q);
  ASSERT_EQ(hits.size(), 1u);
  // The word match keeps an item nine days past the window. Its date adds nothing to the sum, but
  // the 0.35 stays in the divisor, so the score is 0.48 / 0.90, about 0.53.
  EXPECT_NEAR(hits[0].score, (0.40 + 0.08) / (0.40 + 0.35 + 0.08 + 0.07), 1e-12);
}

TEST(MemoryRanker, KindBonusAndKindFilter) {
  MemoryQuery onlyKind;
  onlyKind.kind = MemoryKind::clip;
  const std::vector<MemoryCandidate> candidates = {
      {item("shot", "Invoice", "", kNowMemoryRanker, MemoryKind::screenshot), {}, {}},
      {item("clip", "Invoice", "", kNowMemoryRanker, MemoryKind::clip), {}, {}}};
  const auto filtered = rank(candidates, onlyKind);
  ASSERT_EQ(filtered.size(), 1u);
  EXPECT_EQ(filtered[0].id(), "clip");
  // A query with a kind alone acts as a filter, so the screenshot is gone. The 0.06 is added after
  // the division and is not scaled by it: 0.08 / 0.15 + 0.06, about 0.59.
  EXPECT_NEAR(filtered[0].score, 0.08 / 0.15 + 0.06, 1e-12);

  MemoryQuery withTerms = terms({"invoice"});
  withTerms.kind = MemoryKind::clip;
  const auto both = rank(candidates, withTerms);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].id(), "clip");
  // Once there are terms the kind is a preference and not a filter: the screenshot stays, 0.12
  // behind an otherwise identical clip.
  EXPECT_NEAR(both[0].score - both[1].score, 0.12, 1e-12);
}

TEST(MemoryRanker, ReasonsComeInOrder) {
  MemoryItem mine = item("a", "Invoice", "", kNowMemoryRanker - 3600);
  mine.project = "acme";
  MemoryQuery q = window(kNowMemoryRanker - kDay, kNowMemoryRanker, "Today");
  q.terms = {"invoice", "paid"};
  const auto hits = rank({{mine, 0.8, {}}}, q, std::nullopt, std::string("acme"));
  ASSERT_EQ(hits.size(), 1u);
  // "paid" is not in the item, so it is missing from the words reason. As the words match only in
  // part, the strong similarity still earns its own reason, unlike for a full match.
  EXPECT_EQ(hits[0].reasons,
            (std::vector<MemoryReason>{MemoryReason::words({"invoice"}), MemoryReason::meaning(),
                                       MemoryReason::date("Today"), MemoryReason::project()}));

  // Recent only when nothing else explains the hit and there is no window.
  MemoryQuery kindOnly;
  kindOnly.kind = MemoryKind::screenshot;
  const auto recent = rank({{item("r", "x", "y", kNowMemoryRanker - 3600), {}, {}},
                            {item("o", "x", "y", kNowMemoryRanker - 2 * kDay), {}, {}}},
                           kindOnly);
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0].reasons, std::vector<MemoryReason>{MemoryReason::recent()});
  EXPECT_TRUE(recent[1].reasons.empty());
}

TEST(MemoryRanker, OrderIsScoreThenNewerThenInput) {
  MemoryQuery q = terms({"same"});
  const Date future =
      kNowMemoryRanker + 10 * kDay;  // recency saturates at 1 for items in the future
  // The three future items have equal scores. "newer" leads them by one second, and "first" and
  // "second" tie on date too, so their input order has to survive the sort. "better" wins on score
  // through its similarity, although it is the oldest.
  const auto hits = rank({{item("first", "same", "", future), {}, {}},
                          {item("newer", "same", "", future + 1), {}, {}},
                          {item("second", "same", "", future), {}, {}},
                          {item("better", "same same", "", kNowMemoryRanker - kDay), 0.9, {}}},
                         q);
  std::vector<std::string> order;
  for (const auto& h : hits) order.push_back(h.id());
  EXPECT_EQ(order, (std::vector<std::string>{"better", "newer", "first", "second"}));

  // Stored dates that are not numbers must not upset the sort.
  std::vector<MemoryCandidate> many;
  for (int i = 0; i < 40; ++i) {
    many.push_back(
        {item("k" + std::to_string(i), "same", "",
              i % 3 ? kNowMemoryRanker - i * kDay : std::numeric_limits<double>::quiet_NaN()),
         {},
         {}});
  }
  // The limit of 100 lets all 40 items through, where the helper's 10 would cut the list. The
  // comparison below also fails if a score itself is NaN.
  const auto sorted = MemoryRanker{}.rank(many, q, kNowMemoryRanker, {}, {}, 100);
  ASSERT_EQ(sorted.size(), 40u);
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    EXPECT_GE(sorted[i - 1].score, sorted[i].score) << i;
  }
}

// The ranker folds its candidates' text its own quicker way; the words it finds must be
// those MemoryText::fold would give, byte for byte, whatever the text holds: contexts of case
// and of normalisation (final sigma, marks after a space or a Latin-1 letter), letters that
// fold to more than one, ill-formed bytes.
TEST(MemoryRanker, FoldsCandidatesExactlyAsMemoryTextDoes) {
  // The NUL piece is built by length, because as a plain literal it would end at once and be an
  // empty string. The ill-formed pieces include cut-off sequences and an encoded surrogate.
  const std::vector<std::string> pieces = {"Invoice",  "RÉUNION",
                                           "café",     "Straße",
                                           "ÆØÅ",      "ÿ",
                                           "\u00B5",   "\u00A0",
                                           "x\u00D7y", "e\u0301",
                                           "\u0301",   "\u0308a",
                                           "\u03A3",   "O\u03A3",
                                           "\u03A3.",  "A'\u03A3",
                                           "\u0130",   "İstanbul",
                                           "ǅ",        "ﬁ",
                                           "東京",     "\U0001F469\u200D\U0001F4BB",
                                           "\xC3",     "\xC3(",
                                           "\xE2\x82", "\xFF",
                                           "\xC2\xA0", "\xED\xA0\x80",
                                           "\x01",     std::string(1, '\0'),
                                           "",         "\t",
                                           "\n",       "Ǆ",
                                           "ΣΑΣ",      "ς",
                                           "Ⅻ",        "Å"};
  // foldedText() must match the fold of title, body and app joined by single spaces. An absent app
  // counts as empty, so the space before it remains.
  auto check = [](const std::string& title, const std::string& body,
                  const std::optional<std::string>& app) {
    MemoryItem i = item("k", title, body);
    i.app = app;
    EXPECT_EQ(MemoryRanker::foldedText(i),
              MemoryText::fold(title + " " + body + " " + app.value_or("")))
        << title << "|" << body;
  };
  for (const auto& a : pieces) {
    for (const auto& b : pieces) {
      check(a, b, std::nullopt);
      // Joining two pieces without a space makes letters meet across the seam: "x×y" followed by a
      // combining acute puts the accent on the y.
      check(a + " " + b, a + b, b);
    }
  }
  // Longer mixtures, drawn from the same pieces.
  std::uint32_t seed = 12345;
  // Unsigned arithmetic wraps by definition, and with the fixed seed each run draws the same
  // texts, so a failure can be repeated.
  auto next = [&] { return seed = seed * 1'103'515'245u + 12'345u; };
  for (int round = 0; round < 300; ++round) {
    std::string body;
    // Draws 0 to 11 pieces, so an empty body can occur too.
    for (int n = static_cast<int>(next() % 12); n > 0; --n) {
      body += pieces[next() % pieces.size()];
      if (next() % 3 == 0) body += ' ';
    }
    check("", body, "App");
  }
}

}  // namespace
}  // namespace kelvo
