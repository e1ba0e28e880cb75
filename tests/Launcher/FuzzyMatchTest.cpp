#include "Launcher/FuzzyMatch.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Text.h"
#include "support/Subprocess.h"

namespace kelvo {
namespace {

struct ScoreCase {
  const char* query;
  const char* candidate;
  std::optional<double> expected;
};

TEST(FuzzyMatchTest, TiersScoreAsRanked) {
  const std::vector<ScoreCase> cases = {
      // Empty and blank texts.
      {"", "", 0.5},
      {" \n\t", "Safari", 0.5},
      {"a", "", std::nullopt},
      {"a", " \u3000", std::nullopt},
      // Equal after folding: case, diacritics, width, surrounding blanks.
      {"Café", "cafe", 1.0},
      {"cafe\u0301", "CAFÉ", 1.0},
      {"ｓａｆａｒｉ", "Safari", 1.0},
      {"\uFF76\uFF9E", "\u30AC", 1.0},
      {"  safari\n", "Safari", 1.0},
      // Begins with.
      {"saf", "Safari", 0.9 + 0.05 * 3 / 6},
      // Word prefix, separator words and camel words; |c| is the whole candidate's length.
      {"time", "FaceTime", 0.8 + 0.05 * 4 / 8},
      {"chr", "Google Chrome", 0.8 + 0.05 * 3 / 13},
      {"jerry", "Tom & Jerry", 0.8 + 0.05 * 5 / 11},
      {"phone", "iPhone Backup", 0.8 + 0.05 * 5 / 13},
      // Initials, of separator words and of camel words.
      {"vsc", "Visual Studio Code", 0.75},
      {"ft", "FaceTime", 0.75},
      // All words.
      {"studio code", "Visual Studio Code", 0.72},
      {"co vis", "Visual Studio Code", 0.72},
      // Substring.
      {"ari", "Safari", 0.6 + 0.05 * 3 / 6},
      {"ime", "FaceTime", 0.6 + 0.05 * 3 / 8},
      // Subsequence.
      {"gchr", "Google Chrome", 0.475},
      {"ab", "ba", std::nullopt},
      {"abc", "ab", std::nullopt},
      // A tab does not separate words; "&" and ":" do.
      {"jerry", "tom\tjerry", 0.6 + 0.05 * 5 / 9},
      {"b", "a:b", 0.8 + 0.05 * 1 / 3},
      // A run of capitals is one word.
      {"parser", "HTMLParser", 0.6 + 0.05 * 6 / 10},
  };
  for (const ScoreCase& c : cases) {
    SCOPED_TRACE(std::string(c.query) + " / " + c.candidate);
    std::optional<double> got = FuzzyMatch::score(c.query, c.candidate);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_NEAR(*got, *c.expected, 1e-12);
    }
  }
}

TEST(FuzzyMatchTest, ComparesUserPerceivedCharacters) {
  // A spacing mark is kept by the fold and belongs to the character before it, so the
  // consonant alone is not the beginning of the consonant with its vowel sign.
  EXPECT_EQ(FuzzyMatch::score("\u0915", "\u0915\u093F"), std::nullopt);
  EXPECT_NEAR(*FuzzyMatch::score("\u0915\u093F", "\u0915\u093F\u0915"), 0.9 + 0.05 * 1 / 2, 1e-12);
  // A flag is one character, so its length counts once.
  EXPECT_NEAR(*FuzzyMatch::score("a", "a\U0001F1EB\U0001F1F7"), 0.9 + 0.05 * 1 / 2, 1e-12);
}

TEST(FuzzyMatchTest, CamelWords) {
  using Words = std::vector<std::string>;
  EXPECT_EQ(FuzzyMatch::camelWords("FaceTime"), (Words{"face", "time"}));
  EXPECT_EQ(FuzzyMatch::camelWords("iPhone"), (Words{"i", "phone"}));
  EXPECT_EQ(FuzzyMatch::camelWords("HTMLParser"), Words{});
  EXPECT_EQ(FuzzyMatch::camelWords("Visual Studio-Code"), (Words{"visual", "studio", "code"}));
  EXPECT_EQ(FuzzyMatch::camelWords("ÉcoleNormale"), (Words{"ecole", "normale"}));
  EXPECT_EQ(FuzzyMatch::camelWords("single"), Words{});
  EXPECT_EQ(FuzzyMatch::camelWords(""), Words{});
}

TEST(FuzzyMatchTest, BestTakesTitleOrWeightedKeyword) {
  EXPECT_NEAR(*FuzzyMatch::best("code", "Zed", {"editor", "code"}), 0.95, 1e-12);
  // The title's 1.0 beats a keyword's 0.95.
  EXPECT_EQ(FuzzyMatch::best("zed", "Zed", {"zed"}), 1.0);
  // A keyword's exact 0.95 beats the title's prefix score.
  EXPECT_NEAR(*FuzzyMatch::best("saf", "Safari", {"saf"}), 0.95, 1e-12);
  EXPECT_EQ(FuzzyMatch::best("qqq", "Safari", {"browser"}), std::nullopt);
  EXPECT_EQ(FuzzyMatch::best("", "Safari", {}), 0.5);
}

// The fold of every assigned BMP code point agrees with an independent PyICU script run by
// Debian's own interpreter (the PATH's python3 may lack the ICU binding).
TEST(FuzzyMatchTest, NormalizeAgreesWithPyICUOnEveryBMPCharacter) {
  test::RunResult result = test::run(
      {"/usr/bin/python3", std::string(KELVO_SOURCE_DIR) + "/tests/Launcher/data/fold_oracle.py"});
  ASSERT_EQ(result.status, 0) << result.err;
  std::istringstream lines(result.out);
  std::string line;
  std::size_t checked = 0;
  std::size_t mismatches = 0;
  while (std::getline(lines, line)) {
    auto tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos);
    auto codePoint = static_cast<char32_t>(std::stoul(line.substr(0, tab), nullptr, 16));
    std::string expected;
    for (std::size_t i = tab + 1; i + 1 < line.size(); i += 2) {
      expected.push_back(static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16)));
    }
    std::string input;
    text::appendUTF8(input, codePoint);
    if (FuzzyMatch::normalize(input) != expected && ++mismatches <= 10) {
      ADD_FAILURE() << "U+" << line.substr(0, tab);
    }
    ++checked;
  }
  EXPECT_EQ(mismatches, 0u);
  EXPECT_GT(checked, 60000u);
}

}  // namespace
}  // namespace kelvo
