/*
 * Checks how voices are scored for a language, ranked, chosen and labelled. A score is empty for a
 * voice that must not be picked; eligible voices are ordered by score, then by name, and equal
 * ones keep their given order. The choice takes a requested identifier if that voice is eligible
 * and otherwise the head of the ranking. All inputs are built in memory, so no installed voice
 * affects the results.
 */
#include "Voice/VoicePick.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

using VoicePick::Candidate;

Candidate voice(std::string id, std::string name, std::string language, std::int64_t quality,
                bool novelty = false, bool personal = false) {
  return Candidate{std::move(id), std::move(name), std::move(language), quality, novelty, personal};
}

TEST(VoicePick, ScoresWeighQualityOverRegion) {
  struct Row {
    Candidate candidate;
    std::optional<std::int64_t> score;
  };
  // The sums fit 100 per quality step, 20 for the exact language tag, 5 for the same language
  // under another tag, and 10 off for super-compact: 200 + 20, 300 + 5, 100 + 5, 100 + 20 - 10.
  // "en_US" with an underscore is not an exact match for "en-US".
  const std::vector<Row> rows = {
      {voice("com.x.voice.enhanced.en-US.Ava", "Ava", "en-US", 2), 220},
      {voice("com.x.voice.premium.en-GB.Ben", "Ben", "en-GB", 3), 305},
      {voice("com.x.voice.compact.en_US.Cy", "Cy", "en_US", 1), 105},
      {voice("com.x.voice.super-compact.en-US.Di", "Di", "en-US", 1), 110},
      {voice("com.x.voice.compact.fr-FR.Eve", "Eve", "fr-FR", 3), std::nullopt},
      {voice("com.x.voice.compact.en-US.Fun", "Fun", "en-US", 3, true), std::nullopt},
      {voice("com.x.eloquence.en-US.Eddy", "Eddy", "en-US", 3), std::nullopt},
      {voice("com.apple.speech.synthesis.voice.Fred", "Fred", "en-US", 1), std::nullopt},
      {voice("com.x.personal.Me", "Me", "en-US", 3, false, true), std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(VoicePick::score(row.candidate, "en-US"), row.score) << row.candidate.identifier;
  }
  // Rows 6 and 7 leave the novelty flag unset, so they count as robotic by their strings alone.
  // The personal voice in row 8 has no score either, yet is not robotic.
  EXPECT_TRUE(rows[5].candidate.isRobotic());
  EXPECT_TRUE(rows[6].candidate.isRobotic());
  EXPECT_TRUE(rows[7].candidate.isRobotic());
  EXPECT_FALSE(rows[8].candidate.isRobotic());
  EXPECT_FALSE(rows[0].candidate.isRobotic());
}

// A huge quality cannot overflow the score: it stops at the bound.
TEST(VoicePick, HugeQualitySaturates) {
  const auto max = std::numeric_limits<std::int64_t>::max();
  const auto min = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(VoicePick::score(voice("a", "A", "en-US", max), "en-US"), max);
  // The smallest quality whose product with 100 no longer fits in 64 bits.
  EXPECT_EQ(VoicePick::score(voice("a", "A", "en-GB", max / 100 + 1), "en-US"), max);
  // The product stops at min, then 20 is added and 10 taken off. Subtracting first would stay at
  // min and end at min + 20.
  EXPECT_EQ(VoicePick::score(voice("a.super-compact.", "A", "en-US", min), "en-US"), min + 10);
  const auto order =
      VoicePick::ranked({voice("low", "A", "en-US", 3), voice("high", "B", "en-US", max)}, "en-US");
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0].identifier, "high");
}

TEST(VoicePick, RankingAndChoice) {
  const std::vector<Candidate> voices = {
      voice("z", "bay", "en-US", 2),         voice("y", "Zinc", "en-US", 2),
      voice("x", "Bay", "en-US", 2),         voice("w", "Bay", "en-US", 2),
      voice("nov", "Top", "en-US", 9, true), voice("per", "Mine", "en-US", 9, false, true),
      voice("fr", "Léa", "fr-FR", 9),
  };
  std::vector<std::string> ids;
  for (const Candidate& c : VoicePick::ranked(voices, "en-US")) ids.push_back(c.identifier);
  // Equal scores fall back to the name, where capitals sort before "bay". The two "Bay" voices
  // keep their given order, x before w, so the identifier does not break ties.
  EXPECT_EQ(ids, (std::vector<std::string>{"x", "w", "y", "z"}));

  EXPECT_EQ(VoicePick::best(voices, "en-US", std::nullopt)->identifier, "x");
  EXPECT_EQ(VoicePick::best(voices, "en-US", "y")->identifier, "y");
  // A requested voice that is excluded, of another language or absent falls back to the best one
  // instead of giving nothing.
  for (const char* ineligible : {"nov", "per", "fr", "missing"}) {
    EXPECT_EQ(VoicePick::best(voices, "en-US", std::string(ineligible))->identifier, "x")
        << ineligible;
  }
  EXPECT_EQ(VoicePick::best({}, "en-US", "x"), std::nullopt);
  EXPECT_EQ(VoicePick::best({voices[4], voices[5]}, "en-US", std::nullopt), std::nullopt);

  // Names compare after canonical normalisation, then by code point: "e" and a combining
  // accent equal "é" (given order kept), and both come after "Lf" ("f" is below "é").
  const auto accents =
      VoicePick::ranked({voice("decomposed", "Le\u0301a", "fr-FR", 2),
                         voice("f", "L\u00E9a", "fr-FR", 2), voice("g", "Lf", "fr-FR", 2)},
                        "fr-FR");
  EXPECT_EQ(accents[0].identifier, "g");
  EXPECT_EQ(accents[1].identifier, "decomposed");
  EXPECT_EQ(accents[2].identifier, "f");
}

TEST(VoicePick, Labels) {
  EXPECT_EQ(voice("a", "Bay", "en-US", 3).label(), "Bay (Premium)");
  // Quality above 3 keeps the Premium label.
  EXPECT_EQ(voice("a", "Bay", "en-US", 7).label(), "Bay (Premium)");
  EXPECT_EQ(voice("a", "Bay", "en-US", 2).label(), "Bay (Enhanced)");
  EXPECT_EQ(voice("a", "Bay", "en-US", 1).label(), "Bay");
  EXPECT_EQ(voice("a", "Bay (Premium)", "en-US", 1).label(), "Bay (Premium)");
}

}  // namespace
}  // namespace kelvo
