/*
 * Checks how answer text is readied for display and pasting. A table pins which unfinished bold
 * and code markers get closed, and two calls on one text show the block reader doing that repair
 * when its streaming flag is set. With the flag off, its result is compared with the plain reader
 * over a folder of corpus files, so that test needs the source tree on disk.
 */
#include "Answer/AnswerMarkdown.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace kelvo {
namespace {

// Repair concerns the last line: "**a\nb" stays as it is, while in "a\r\n**b" the run is closed. A
// marker with nothing after it is dropped, a half-typed closer is completed, and stars inside code
// do not count.
TEST(AnswerMarkdown, ClosingOpenMarkers) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"Run `ls", "Run `ls`"},
      {"Run `", "Run "},
      {"This is **bold", "This is **bold**"},
      {"This is **bold*", "This is **bold**"},
      {"This is **", "This is "},
      {"**a** and **b", "**a** and **b**"},
      {"**a** done", "**a** done"},
      {"`**`", "`**`"},
      {"`a` **b `c`", "`a` **b `c`**"},
      {"***x", "***x**"},
      {"*it", "*it"},
      {"[link](https://e.com", "[link](https://e.com"},
      {"```python\nprint(\"**\")\nx = `", "```python\nprint(\"**\")\nx = `"},
      {"```\na\n```\nRun `ls", "```\na\n```\nRun `ls`"},
      {"**open\n", "**open\n"},
      {"**a\nb", "**a\nb"},
      {"a\r\n**b", "a\r\n**b**"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AnswerMarkdown::closingOpenMarkers(c.text), c.expected) << c.text;
  }
}

TEST(AnswerMarkdown, StreamedBlocksShowTheOpenRunStyled) {
  using namespace PolishMarkdown;
  EXPECT_EQ(AnswerMarkdown::blocks("Say **hi", true),
            (std::vector<Block>{block::Paragraph{{"Say **hi**"}}}));
  EXPECT_EQ(AnswerMarkdown::blocks("Say **hi", false),
            (std::vector<Block>{block::Paragraph{{"Say **hi"}}}));
}

// Without streaming the answer is read as it stands: the same blocks as the reader gives, over
// every seed of the Markdown fuzz corpus.
TEST(AnswerMarkdown, NotStreamingIsTheBlockReader) {
  const std::filesystem::path corpus =
      std::filesystem::path(KELVO_SOURCE_DIR) / "fuzz/corpus/PolishMarkdownFuzz";
  // Counted because an empty folder would otherwise pass without one comparison.
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    EXPECT_EQ(AnswerMarkdown::blocks(text, false), PolishMarkdown::blocks(text)) << entry.path();
    ++seen;
  }
  EXPECT_GT(seen, 10);
}

// With all three values absent the format is rich, the same as for an app that is not recognised.
TEST(AnswerMarkdown, PasteFormatFollowsTheReceivingApp) {
  using F = PolishPasteFormat;
  const std::vector<std::tuple<std::optional<std::string>, std::optional<std::string>,
                               std::optional<std::string>, F>>
      cases = {
          {"com.anthropic.claudefordesktop", "Claude", std::nullopt, F::markdown},
          {"com.apple.Terminal", "Terminal", "zsh", F::plain},
          {"com.example.unknown", "Unknown", "Notes", F::rich},
          {std::nullopt, std::nullopt, std::nullopt, F::rich},
      };
  for (const auto& [bundle, name, title, expected] : cases) {
    EXPECT_EQ(AnswerMarkdown::pasteFormat(bundle, name, title), expected) << bundle.value_or("-");
  }
}

}  // namespace
}  // namespace kelvo
