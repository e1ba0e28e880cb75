/*
 * Checks that HUDText::fit tidies white space and cuts text to a limit counted in characters as a
 * reader sees them. One test compares hand-picked cuts with their exact results; the other fits
 * generated text and lets a separate program count what came out. That second count runs in a Node
 * process, so the test needs a node command with Intl.Segmenter.
 */
#include "HUDText.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/Subprocess.h"

namespace kelvo {
namespace {

TEST(HUDText, CutCases) {
  std::string sentence;
  while (sentence.size() < 200) sentence += "lorem ipsum dolor ";
  sentence.resize(200);
  const std::string fitted = HUDText::fit(sentence);
  EXPECT_TRUE(fitted.ends_with("\u2026"));
  // Index 118 is the last place for a space that leaves room for the ellipsis within 120
  // characters. Here the space is at 113, and the ellipsis takes three bytes in UTF-8, so 116 - 3
  // gives 113.
  EXPECT_EQ(sentence.rfind(' ', 118), fitted.size() - 3);  // cut at the last space
  const std::string word(200, 'w');
  EXPECT_EQ(HUDText::fit(word), std::string(119, 'w') + "\u2026");
  std::string hyphen = std::string(110, 'a') + " word - " + std::string(30, 'b');
  EXPECT_EQ(HUDText::fit(hyphen), std::string(110, 'a') + " word\u2026");
  const std::string exact(120, 'x');
  EXPECT_EQ(HUDText::fit(exact), exact);
  EXPECT_EQ(HUDText::fit("  Hello \n\t world  "), "Hello world");
  EXPECT_EQ(HUDText::fit("éa", 1), "é");
  EXPECT_EQ(HUDText::fit("abc", 0), "");
  EXPECT_EQ(HUDText::fit("abc", -5), "");
  EXPECT_EQ(HUDText::fit("abc def", 2), "a\u2026");
  EXPECT_EQ(HUDText::fit("ab: \u2022 cd efgh", 7), "ab\u2026");
}

// Lengths checked by Node's Intl.Segmenter, one run for the whole table.
TEST(HUDText, NeverLongerThanItsLimit) {
  const std::string pieces[] = {
      "a",      "é",      "e\u0301\u0301", "👩‍👩‍👧", "🇩🇪", "漢字", " ", "\n", "-",
      "\u2022", "\u00A0", "\u3000"};
  std::vector<std::pair<std::string, int>> table;
  unsigned seed = 1;
  for (int round = 0; round < 60; ++round) {
    std::string text;
    // Texts grow from 5 to 241 pieces, and the limits run from 0 to 29 twice.
    const int length = 5 + round * 4;
    for (int i = 0; i < length; ++i) {
      seed = seed * 1103515245u + 12345u;
      text += pieces[(seed >> 16) % std::size(pieces)];
    }
    table.push_back({HUDText::fit(text, round % 30), round % 30});
  }
  std::string input;
  for (const auto& [fitted, limit] : table) {
    // Hex keeps a space or line break inside the text from splitting the line; an empty text with
    // limit 0 becomes " 0" and still counts as a line.
    for (unsigned char byte : fitted) {
      char buffer[3];
      std::snprintf(buffer, sizeof buffer, "%02x", byte);
      input += buffer;
    }
    input += " " + std::to_string(limit) + "\n";
  }
  const std::string script = R"(
const seg = new Intl.Segmenter('und', {granularity: 'grapheme'});
for (const line of require('fs').readFileSync(0, 'utf8').split('\n').filter(l => l.length)) {
  const [hex, limit] = line.split(' ');
  const n = [...seg.segment(Buffer.from(hex, 'hex').toString('utf8'))].length;
  console.log(n <= Number(limit) ? 'ok' : 'long ' + n + ' > ' + limit);
}
)";
  test::RunOptions options;
  options.input = input;
  auto result = test::run({"node", "-e", script}, options);
  ASSERT_EQ(result.status, 0) << result.err;
  std::string expected;
  for (std::size_t i = 0; i < table.size(); ++i) expected += "ok\n";
  EXPECT_EQ(result.out, expected);
}

}  // namespace
}  // namespace kelvo
