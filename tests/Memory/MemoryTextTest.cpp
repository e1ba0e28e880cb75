#include "Memory/MemoryText.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "Platform/Text.h"

namespace kelvo::MemoryText {
namespace {

TEST(MemoryText, FoldLowerCasesAndDropsDiacriticsOnly) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"Café", "cafe"},       {"RÉUNION", "reunion"},
      {"Cafe\u0301", "cafe"}, {"İstanbul", "istanbul"},
      {"ＡＢＣ", "ａｂｃ"},   {"Straße", "straße"},
      {"Ærø", "ærø"},         {"", ""},
      {"ﬁle", "ﬁle"},
  };
  for (const auto& c : cases) EXPECT_EQ(fold(c.in), c.out) << c.in;
}

TEST(MemoryText, FoldingByPiecesEqualsFoldingTheWhole) {
  // The pieces a text is folded in must not change the result: words whose case or
  // composition depends on their neighbours, mixed with ASCII.
  const char* const pieces[] = {"ΟΔΟΣ", "AΣ", "Σ", "e\u0301", "\u0301", "Ab", "İ", "ß",
                                "ǅ",    "x",  "1", "\xff",    "ﬀ",      "Ǆ",  "ÀÉ"};
  const char* const gaps[] = {" ", "\n", "\t", "\r\n", "", "  "};
  std::uint32_t seed = 1;
  auto next = [&](std::size_t n) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<std::size_t>(seed >> 16) % n;
  };
  for (int round = 0; round < 300; ++round) {
    std::string text;
    for (std::size_t n = 1 + next(8); n > 0; --n) {
      text += pieces[next(std::size(pieces))];
      text += gaps[next(std::size(gaps))];
    }
    EXPECT_EQ(fold(text), text::foldDiacritics(text::lowercased(text))) << text;
  }
}

TEST(MemoryText, Stem) {
  struct Case {
    const char* word;
    std::optional<std::string> stem;
  };
  const Case cases[] = {
      {"errors", "error"},      {"invoices", "invoic"},
      {"rate", std::nullopt},   {"rates", "rate"},
      {"meeting", "meetin"},    {"abc12", std::nullopt},
      {"e-mail", std::nullopt}, {"", std::nullopt},
      {"größe", "größ"},        {"日本語の文章", "日本語の文"},
  };
  for (const auto& c : cases) EXPECT_EQ(stem(c.word), c.stem) << c.word;
}

TEST(MemoryText, WordStartContainment) {
  struct Case {
    const char* text;
    const char* word;
    bool found;
  };
  const Case cases[] = {
      {"rates went up", "rate", true},
      {"we are invoicing", "invoic", true},
      {"the invoice", "voice", false},
      {"invoice voice", "voice", true},  // resumes after an occurrence that did not count
      {"invoicevoice voice", "voice", true},
      {"x-rate", "rate", true},
      {"9rate", "rate", false},
      {"prorate", "rate", false},
      {"(rate)", "rate", true},
      {"", "rate", false},
      {"rate", "", false},
      {"nai\u0308ve", "ve", false},
      {"日本語", "本", false},
      {"東京 本", "本", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(contains(c.text, c.word), c.found) << c.text << "|" << c.word;
}

std::string repeat(char c, std::size_t n) {
  return std::string(n, c);
}

TEST(MemoryText, SnippetAroundTheFirstTermFound) {
  // Term at character 120 of a 300-character body: from 70, 150 characters, cut both sides.
  const std::string body = repeat('a', 119) + " target " + repeat('b', 300 - 127);
  ASSERT_EQ(body.size(), 300u);
  const std::string s = snippet(body, std::nullopt, {"target"}, 150);
  EXPECT_EQ(s, "\u2026" + body.substr(70, 150) + "\u2026");

  const std::string early = repeat('a', 9) + " target " + repeat('b', 200);
  EXPECT_EQ(snippet(early, std::nullopt, {"target"}, 150), early.substr(0, 150) + "\u2026");

  // A term near the end: no trailing ellipsis.
  const std::string late = repeat('a', 200) + " target";
  EXPECT_EQ(snippet(late, std::nullopt, {"target"}, 150), "\u2026" + late.substr(151));

  // The first term in query order decides, not the earliest position.
  const std::string two = "alpha " + repeat('x', 100) + " omega " + repeat('y', 100);
  EXPECT_TRUE(snippet(two, std::nullopt, {"omega", "alpha"}, 150).starts_with("\u2026"));

  // A stem finds "invoice" for "invoices".
  const std::string stemmed = repeat('z', 100) + " invoice due";
  EXPECT_EQ(snippet(stemmed, std::nullopt, {"invoices"}, 30), "\u2026" + stemmed.substr(91));
}

TEST(MemoryText, SnippetCountsCharactersAndCollapsesWhitespace) {
  // Each flag is one character of 8 bytes; the offset found in the folded text is applied
  // to the original by characters.
  std::string flags;
  for (int i = 0; i < 60; ++i) flags += "\U0001F1EB\U0001F1F7";
  const std::string body = flags + " CAFÉ au lait with more words";
  const std::string s = snippet(body, std::nullopt, {"cafe"}, 20);
  EXPECT_EQ(s, "\u2026" + flags.substr(0, 5 * 8) + " CAFÉ au lait w\u2026");

  EXPECT_EQ(snippet("  one\n\n two\t three  ", std::nullopt, {}, 150), "one two three");
}

TEST(MemoryText, SnippetWithoutAMatchShowsThePassageElseTheBody) {
  const std::string passage = repeat('p', 400);
  EXPECT_EQ(snippet("body text", passage, {"nothing"}, 150), passage.substr(0, 150) + "\u2026");
  EXPECT_EQ(snippet("body  text", std::nullopt, {"nothing"}, 150), "body text");
  EXPECT_EQ(snippet("body", std::string("short\npassage"), {}, 150), "short passage");
  EXPECT_EQ(snippet("", std::nullopt, {"x"}, 150), "");
}

}  // namespace
}  // namespace kelvo::MemoryText
