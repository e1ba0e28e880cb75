/*
 * Checks the path from a raw transcript to a normal form, and from such text to numbers and
 * calculator queries. Golden tables fix single rules by example, a long-input test covers megabyte
 * transcripts, and a generated test compares VoiceText::normalize with a separate Python script.
 * That last test needs python3 and the script in the source tree, and it draws its transcripts
 * from two fixed lists through one seeded generator.
 */
#include "Voice/VoiceText.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Platform/Text.h"
#include "Platform/TextFold.h"
#include "support/Subprocess.h"

namespace kelvo {
namespace {

TEST(VoiceText, NormalFormGoldenTable) {
  struct Row {
    const char* transcript;
    const char* normal;
  };
  // Lead-ins and tails are stripped only while something remains: "hey kelvo" keeps "kelvo" and
  // "please" stays as it is. A currency sign moves behind its amount as a word and the decimal
  // point is spoken, so "$5.50" gives "5 point 50 dollars". A comma vanishes only before a full
  // group of three digits; elsewhere it separates words, as in "12,34".
  const Row rows[] = {
      {"Hey Kelvo, open Slack please.", "open slack"},
      {"hey kelvo", "kelvo"},
      {"now", "now"},
      {"please", "please"},
      {"can you please open mail for me thanks", "open mail"},
      {"um, uh, open er mail", "open mail"},
      {"", ""},
      {"?!... \u2014 ,", ""},
      {"Set volume to 50%", "set volume to 50 percent"},
      {"Send $5.50", "send 5 point 50 dollars"},
      {"1,000,000 steps", "1000000 steps"},
      {"1,000,000,000 steps", "1000000000 steps"},  // once left "1000,000000"
      {"12,34 and 1,0000", "12 34 and 1 0000"},     // no group of three: no grouping comma
      {"Turn on Wi-Fi", "turn on wifi"},
      {"Don\u2019t disturb", "dnd"},
      {"Caf\u00E9", "cafe"},
      {"\uFF2F\uFF30\uFF25\uFF2E \uFF2D\uFF21\uFF29\uFF2C", "open mail"},  // full-width
      {"\u20AC 2.5 please", "2 point 5 euros"},
      {"\u00A35 and \u00A510", "5 pounds and 10 yen"},
      {"pay 5$", "pay 5"},  // a sign after the amount is not rewritten
      {"what's the time", "whats the time"},
      {"q r code", "qrcode"},
      {"turn on night shift", "turn on nightshift"},
      {"please please please open", "open"},
      {"open now now", "open"},
      {"i would like to go ahead and open mail right now thank you", "open mail"},
      {"thank you", "thank you"},  // "thank you" is all that is left
  };
  for (const Row& row : rows) {
    EXPECT_EQ(VoiceText::normalize(row.transcript), row.normal) << row.transcript;
  }
  EXPECT_EQ(VoiceText::joined("drop box"), "dropbox");
  EXPECT_EQ(VoiceText::joined(" a b  c "), "abc");
  // The sizes pin the word tables, so an entry added or removed fails here until the count is
  // updated along with the examples.
  EXPECT_EQ(VoiceText::spellings().size(), 20u);
  EXPECT_EQ(VoiceText::fillerWords().size(), 7u);
  EXPECT_EQ(VoiceText::leading().size(), 22u);
  EXPECT_EQ(VoiceText::trailing().size(), 7u);
}

TEST(VoiceText, LongTranscriptsStayLinear) {
  // A megabyte of lead-ins once cost a quadratic number of word moves; it now normalises in
  // one sweep (the benchmark keeps the time; this keeps the result).
  std::string leadIns;
  while (leadIns.size() < 1'000'000) leadIns += "please ";
  EXPECT_EQ(VoiceText::normalize(leadIns + "open mail"), "open mail");
  std::string digits;
  while (digits.size() < 1'000'000) digits += "1,000,";
  // The input runs the groups together, so some commas join digits and others only separate them;
  // either way none may survive. The exact result is not pinned, and the check for emptiness keeps
  // a normaliser that drops everything from passing.
  const std::string normal = VoiceText::normalize(digits);
  EXPECT_EQ(normal.find(','), std::string::npos);
  EXPECT_FALSE(normal.empty());
}

TEST(VoiceNumber, SpokenNumbers) {
  struct Row {
    const char* text;
    std::optional<std::int64_t> value;
  };
  // Tens take one unit from one to nine, so "seventy five" is 70 + 5 = 75, while "twenty zero" and
  // "twenty eleven" give nothing. "and" and "percent" are passed over but are no number by
  // themselves. Digits may carry a single sign and must fit 64 bits; words and digits do not mix.
  // Text that fails gives an empty optional, not 0, because "zero" and "none" are real zeros.
  const Row rows[] = {
      {"seventy five percent", 75},
      {"fourty two", 42},
      {"forty two", 42},
      {"a hundred", 100},
      {"one hundred", 100},
      {"hundred", 100},
      {"max", 100},
      {"maximum", 100},
      {"full", 100},
      {"half", 50},
      {"none", 0},
      {"zero", 0},
      {"15", 15},
      {"-5", -5},
      {"+7", 7},
      {"ten", 10},
      {"twenty", 20},
      {"and fifty percent", 50},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},  // beyond 64 bits: nothing
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"+-5", std::nullopt},
      {"5.5", std::nullopt},
      {"one hundred five", std::nullopt},
      {"five twenty", std::nullopt},
      {"twenty five hundred", std::nullopt},
      {"twenty zero", std::nullopt},
      {"twenty eleven", std::nullopt},
      {"twenty 5", std::nullopt},
      {"", std::nullopt},
      {"and percent", std::nullopt},
      {"loud", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(VoiceNumber::parse(row.text), row.value) << row.text;
}

TEST(VoiceMath, SpokenQuestionsBecomeCalculatorText) {
  struct Row {
    const char* spoken;
    const char* query;
  };
  // The input is already in normal form, hence "percent" and "2 point 5" instead of signs. In a
  // unit question the amount moves to the front: "how many grams are in 2 point 5 pounds" becomes
  // "2.5 pounds in grams", and "a mile" counts as 1. Text with no calculation in it comes back
  // unchanged.
  const Row rows[] = {
      {"what is 18 percent of 240", "18% of 240"},
      {"whats 2 point 5 times 4", "2.5 * 4"},
      {"3 x 4", "3 * 4"},
      {"5 squared", "5^2"},
      {"2 cubed", "2^3"},
      {"2 to the power of 8", "2 ^ 8"},
      {"square root of 16", "sqrt 16"},
      {"what time is it in tokyo", "time in tokyo"},
      {"the time in new york", "time in new york"},
      {"how many feet in a mile", "1 mile in feet"},
      {"how many grams are in 2 point 5 pounds", "2.5 pounds in grams"},
      {"calculate 10 divided by 4", "10 / 4"},
      {"8 minus 3 plus 1", "8 - 3 + 1"},
      {"open mail", "open mail"},
  };
  for (const Row& row : rows) EXPECT_EQ(VoiceMath::query(row.spoken), row.query) << row.spoken;
}

// Pieces of generated transcripts: words the rules know, marks, full-width forms, grouped and
// decimal digits, currency signs, fillers, lead-ins and tails, white space of every kind. All
// are assigned in Unicode 14, which is what the oracle's interpreter knows.
const std::vector<std::string>& pieces() {
  // Built once and returned by reference, since the generator reads it for each piece. Pieces are
  // picked by index modulo the size, so adding, removing or reordering entries changes the
  // transcripts that the same seed produces.
  static const std::vector<std::string> all = {
      "open",
      "mail",
      "set",
      "volume",
      "to",
      "wi",
      "fi",
      "why",
      "blue",
      "tooth",
      "q",
      "r",
      "code",
      "qr",
      "screen",
      "shot",
      "shots",
      "saver",
      "night",
      "shift",
      "keep",
      "alive",
      "do",
      "not",
      "disturb",
      "dont",
      "full",
      "mike",
      "mikes",
      "centre",
      "colour",
      "maximise",
      "scratch",
      "pad",
      "please",
      "now",
      "right",
      "thanks",
      "thank",
      "you",
      "thankyou",
      "for",
      "me",
      "hey",
      "kelvo",
      "ok",
      "okay",
      "so",
      "alright",
      "can",
      "could",
      "would",
      "will",
      "i",
      "want",
      "wanna",
      "like",
      "id",
      "lets",
      "go",
      "ahead",
      "and",
      "just",
      "quickly",
      "um",
      "uh",
      "uhm",
      "umm",
      "er",
      "erm",
      "hmm",
      "point",
      "Hey",
      "KELVO",
      "Please",
      "Caf\u00E9",
      "\u00C9COLE",
      "na\u00EFve",
      "Stra\u00DFe",
      "\u0130stanbul",
      "e\u0301",
      "\u0301",
      "a\u0903",
      "\u0915\u094D\u0937",
      "\uFF4F\uFF50\uFF45\uFF4E",
      "\uFF2D\uFF41\uFF49\uFF4C",
      "\uFF76\uFF9E",
      "\u0661\u0662\u0663",
      "\uFF11\uFF12",
      "\u00BD",
      "\u2167",
      "\u00B2",
      "1",
      "12",
      "1,000",
      "12,345,678",
      "1,000,000,000",
      "1,00",
      "1,0000",
      ",000",
      "3.14",
      "0.5",
      "1,000.50",
      ".5",
      "5.",
      "\uFF11\uFF0C\uFF10\uFF10\uFF10",
      "$",
      "\u20AC",
      "\u00A3",
      "\u00A5",
      "\uFF04",
      "\uFFE5",
      "\uFFE1",
      "%",
      "\uFF05",
      "'",
      "\u2019",
      "don't",
      "what\u2019s",
      "\u2018",
      ",",
      ".",
      "!",
      "?",
      "-",
      "\u2014",
      "\u2026",
      "(",
      ")",
      "\"",
      "\U0001F642",
      "\u200B",
      "\u00AD",
      "#",
      "@",
      "\u00A0",
      "\t",
      "\n",
      "\u3000",
      "\u2028",
      "\u0085",
      "\x0B",
      "\x1C",
      "\u2009",
      "\u03A3\u0399\u03A3",
      "\u0391\u03B8\u03AE\u03BD\u03B1",
      "\u4E2D\u6587",
      "\u1100\u1161\u11A8",
  };
  return all;
}

const std::vector<std::string>& separators() {
  // The single space is listed three times in ten, so it is drawn about 30% of the time. The empty
  // separator glues pieces together: "wi" and "fi" become "wifi", and "1" and ",000" become
  // "1,000".
  static const std::vector<std::string> all = {" ",  " ",      " ",  "",    "  ",
                                               ", ", "\u00A0", "\t", " - ", ". "};
  return all;
}

TEST(VoiceText, GeneratedTranscriptsAgreeWithAnIndependentVersion) {
  // Seeded, so that a failure reproduces; 20,000 transcripts are enough to meet every rule in
  // many surroundings, and the oracle runs once for all of them.
  std::mt19937 random(20261215);
  std::vector<std::string> transcripts;
  std::string input;
  for (int i = 0; i < 20'000; ++i) {
    // One to twelve pieces. The standard fixes the output of mt19937 but not that of its
    // distributions, so taking a plain remainder gives the same transcripts with every standard
    // library.
    const std::size_t count = 1 + random() % 12;
    std::string transcript;
    for (std::size_t k = 0; k < count; ++k) {
      // One draw per statement keeps the order of draws defined; two in one expression could be
      // evaluated in either order and break reproducibility.
      if (k > 0) transcript += separators()[random() % separators().size()];
      transcript += pieces()[random() % pieces().size()];
    }
    transcripts.push_back(transcript);
    // The fold itself is checked against ICU's Python binding elsewhere; the oracle starts
    // from the folded text.
    const std::string folded = text::lowercased(text::foldCaseDiacriticsAndWidth(transcript));
    // One JSON object per line. dump() escapes line feeds and other control characters inside the
    // text, so a transcript holding "\n" still takes up a single line.
    input += nlohmann::json({{"t", folded}}).dump() + "\n";
  }
  test::RunOptions options;
  options.input = input;
  const test::RunResult result = test::run(
      {"python3", std::string(KELVO_SOURCE_DIR) + "/tests/Voice/oracles/normalize.py"}, options);
  ASSERT_EQ(result.status, 0) << result.err;
  std::vector<std::string> expected;
  std::size_t start = 0;
  // Only text ended by a newline counts as a line. For "a\nb\n" the ends are 1 and 3, then start
  // is 4 and the search finds nothing. An unfinished last line is dropped, which the size check
  // below then reports.
  for (std::size_t end; (end = result.out.find('\n', start)) != std::string::npos;
       start = end + 1) {
    expected.push_back(nlohmann::json::parse(result.out.substr(start, end - start))["n"]);
  }
  // Results are matched by position alone, so the counts must agree before expected[i] is read.
  ASSERT_EQ(expected.size(), transcripts.size());
  std::size_t mismatches = 0;
  for (std::size_t i = 0; i < transcripts.size(); ++i) {
    // This side gets the raw transcript while the script got folded text, so normalize has to do
    // the same folding itself to agree.
    const std::string ours = VoiceText::normalize(transcripts[i]);
    // The increment runs only when the strings differ, and for each difference, so the total stays
    // right although just the first ten are printed.
    if (ours != expected[i] && ++mismatches <= 10) {
      ADD_FAILURE() << "transcript: " << nlohmann::json(transcripts[i]).dump()
                    << "\n ours: " << ours << "\n oracle: " << expected[i];
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

}  // namespace
}  // namespace kelvo
