// Every example of the CommonMark corpus through the reader and all writers, judged from
// outside by node tools pinned in tests/mcp-client: parse5 must read each HTML fragment
// without a parse error, every href must be http(s) or mailto, and where an example uses only
// what both dialects share, markdown-it's rendering must match ours but for a fixed set of
// examples (pinned below, so that a change in either direction is noticed).
#include "Polish/PolishMarkdown.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "Answer/AnswerMarkdown.h"
#include "Platform/Text.h"
#include "support/Subprocess.h"

namespace kelvo {
namespace {

namespace md = PolishMarkdown;

std::string oracleScript() {
  return std::string(KELVO_SOURCE_DIR) + "/tests/Polish/markdown-oracle.mjs";
}

nlohmann::json runOracle(const std::vector<std::string>& args, const std::string& input) {
  std::vector<std::string> argv = {"node", oracleScript()};
  argv.insert(argv.end(), args.begin(), args.end());
  test::RunOptions options;
  options.input = input;
  const test::RunResult result = test::run(argv, options);
  EXPECT_EQ(result.status, 0) << result.err;
  return nlohmann::json::parse(result.out.empty() ? "null" : result.out);
}

TEST(PolishMarkdownOracle, CommonMarkCorpus) {
  const nlohmann::json examples = runOracle({"examples"}, "");
  ASSERT_TRUE(examples.is_array()) << "node or the pinned npm tools are missing";
  ASSERT_GT(examples.size(), 600u);
  nlohmann::json results = nlohmann::json::array();
  for (const auto& example : examples) {
    const std::string markdown = example["markdown"].get<std::string>();
    // Every reader and writer runs on every example (the sanitizer build checks them too).
    const auto blocks = md::blocks(markdown);
    const std::string html = md::html(markdown);
    const std::string plain = md::plain(markdown);
    const std::string visible = md::visibleText(markdown);
    const auto runs = md::runs(markdown);
    for (const auto& run : runs) (void)run.bold();
    EXPECT_TRUE(text::isValidUTF8(html) && text::isValidUTF8(plain) && text::isValidUTF8(visible))
        << example["number"];
    EXPECT_EQ(html.empty(), blocks.empty()) << example["number"];
    EXPECT_EQ(AnswerMarkdown::blocks(markdown, false), blocks) << example["number"];
    (void)AnswerMarkdown::blocks(markdown, true);
    results.push_back({{"number", example["number"]}, {"markdown", markdown}, {"html", html}});
  }
  const nlohmann::json verdict = runOracle({"check"}, results.dump());
  ASSERT_TRUE(verdict.is_object());
  // Kept for whoever reads the differences side by side.
  std::ofstream(std::string(KELVO_BINARY_DIR) + "/markdown-oracle-verdict.json") << verdict.dump(1);
  EXPECT_EQ(verdict["parseErrors"], nlohmann::json::array()) << verdict["parseErrors"].dump(1);
  EXPECT_EQ(verdict["badHrefs"], nlohmann::json::array()) << verdict["badHrefs"].dump(1);
  EXPECT_GT(verdict["compared"].get<int>(), 100);

  // Where the dialects part ways on purpose. The small dialect leaves literal what CommonMark
  // reads: backslash escapes, entities, setext headings, indented code, reference links,
  // images, relative and angle-bracket links, raw HTML, hard breaks, underscore emphasis and
  // the delimiter-run rules of emphasis, multi-backtick code spans, "#\t" headings and empty
  // ones, loose list paragraphs and nested blocks inside items. It reads lazily what CommonMark
  // does not: indented lines continue items (also after blank lines), "+" bullets join a "-"
  // list, items less than two columns apart share a level, a rule or heading indented four
  // columns still counts, fences close at any indent, and an unclosed fence keeps the final
  // empty line.
  const std::set<int> expectedDiffering = {
      4,   10,  12,  14,  15,  16,  17,  20,  22,  23,  24,  25,  26,  27,  32,  33,  34,  37,  38,
      39,  40,  41,  49,  65,  66,  70,  76,  79,  87,  106, 108, 121, 127, 131, 132, 133, 137, 138,
      139, 145, 168, 187, 192, 193, 194, 195, 196, 198, 200, 201, 202, 203, 204, 205, 206, 207, 208,
      210, 216, 217, 226, 255, 256, 258, 262, 265, 267, 276, 277, 279, 280, 281, 282, 283, 284, 291,
      295, 297, 301, 302, 304, 306, 310, 311, 312, 314, 315, 316, 317, 318, 324, 329, 330, 331, 335,
      336, 337, 339, 340, 344, 346, 347, 349, 352, 354, 355, 356, 357, 364, 368, 369, 370, 373, 376,
      377, 379, 380, 382, 389, 390, 391, 392, 393, 394, 395, 399, 402, 403, 404, 405, 406, 407, 408,
      409, 410, 411, 413, 414, 415, 416, 417, 418, 419, 421, 422, 423, 424, 425, 426, 427, 428, 429,
      430, 431, 432, 433, 437, 439, 440, 442, 443, 444, 445, 447, 449, 450, 452, 453, 454, 455, 456,
      457, 458, 459, 461, 462, 463, 464, 465, 466, 467, 468, 470, 471, 472, 473, 474, 475, 476, 477,
      478, 479, 480, 481, 482, 483, 484, 485, 486, 487, 489, 491, 492, 493, 494, 495, 496, 498, 499,
      500, 501, 502, 503, 504, 505, 506, 507, 509, 510, 512, 514, 515, 516, 517, 518, 519, 520, 521,
      522, 524, 526, 527, 528, 529, 530, 531, 532, 533, 534, 535, 536, 537, 538, 539, 540, 541, 542,
      543, 544, 545, 549, 550, 553, 554, 555, 556, 557, 558, 559, 560, 561, 562, 563, 564, 565, 566,
      567, 568, 569, 570, 571, 572, 573, 574, 575, 576, 577, 578, 579, 580, 581, 582, 583, 584, 585,
      586, 587, 588, 589, 591, 592, 593, 594, 595, 596, 597, 598, 599, 600, 601, 602, 603, 604, 605,
      606, 608, 611, 612, 613, 614, 615, 616, 617, 623, 625, 626, 627, 628, 629, 630, 631, 632, 633,
      634, 635, 636, 637, 638, 639, 640, 641, 642, 643,
  };
  std::set<int> differing;
  for (const auto& d : verdict["differing"]) {
    differing.insert(d["number"].get<int>());
    if (!expectedDiffering.count(d["number"].get<int>())) {
      ADD_FAILURE() << "example " << d["number"] << "\n"
                    << d["markdown"].get<std::string>() << "\nours:   " << d["ours"].dump()
                    << "\ntheirs: " << d["theirs"].dump();
    }
  }
  for (int number : expectedDiffering) {
    EXPECT_TRUE(differing.count(number)) << "example " << number << " now agrees";
  }
}

}  // namespace
}  // namespace kelvo
