/*
 * Checks the ranking of menu entries against a typed request, the recognition of questions about
 * where a command is, and the display form of menu shortcuts. Scores are pinned one entry at a
 * time through scoreOf, then order and limits on whole lists, then the word matching beneath them
 * through hit. A Python script supplies the expected order of breadcrumbs for entries whose scores
 * are equal.
 */
#include "Assist/MenuSearch.h"

#include "Assist/OracleSupport.h"
#include "Platform/Text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace kelvo {
namespace {

using KindMenuSearch = UIEntry::Kind;

// The defaults give an enabled menu item without path or help, so a case spells out just what it
// varies.
UIEntry menuEntry(std::string title, std::vector<std::string> path = {},
                  std::optional<std::string> help = std::nullopt, bool enabled = true,
                  KindMenuSearch kind = KindMenuSearch::menuItem) {
  return {kind, std::move(title), std::move(path), std::move(help), std::nullopt, enabled,
          0,    std::nullopt};
}

// rank leaves out entries that do not match, and an empty result is read as 0 here. A score of 0
// in the table therefore covers an entry that was dropped.
double scoreOf(const std::string& request, const UIEntry& e) {
  const std::vector<RankedEntry> ranked = MenuSearch::rank(request, {e}, 5);
  return ranked.empty() ? 0 : ranked[0].score;
}

TEST(MenuSearch, Scores) {
  struct Case {
    std::string name;
    std::string request;
    UIEntry entry;
    double score;
  };
  // The expected sums show the parts of a score: the average of the term hits, 0.25 when every
  // term hits, and 0.2 when the request appears inside the title. For "export pdf" a title hit of
  // 1 and a path hit of 0.5 average 0.75, and 0.25 makes 1.0. "export csv" hits one term of two
  // and stays at 0.5. Being disabled or a control scales the whole sum.
  const std::vector<Case> cases = {
      {"path and title", "export pdf", menuEntry("PDF", {"File", "Export"}), 1.0},
      {"exact title with phrase", "save", menuEntry("Save As\u2026"), 1.45},
      {"disabled", "save", menuEntry("Save As\u2026", {}, std::nullopt, false), 1.45 * 0.85},
      {"control", "save",
       menuEntry("Save As\u2026", {}, std::nullopt, true, KindMenuSearch::control), 1.45 * 0.95},
      {"five title words", "alpha", menuEntry("Alpha beta gamma delta epsilon"),
       1.0 + 0.25 + 0.2 - 0.06},
      {"phrase inside a word", "port", menuEntry("Export", {"File"}), 0.2},
      {"synonym", "bigger", menuEntry("Zoom In", {"View"}), 0.75 + 0.25},
      {"prefix", "expo", menuEntry("Export"), 0.7 + 0.25 + 0.2},
      {"help", "font", menuEntry("Style", {}, "Change the font"), 0.6 + 0.25},
      {"half the terms", "export csv", menuEntry("Export"), 0.5},
      {"nothing", "print", menuEntry("Open"), 0},
  };
  // The scores are sums and products of doubles, so they are compared with a tolerance.
  for (const Case& c : cases) EXPECT_NEAR(scoreOf(c.request, c.entry), c.score, 1e-9) << c.name;
}

TEST(MenuSearch, RankOrderAndLimits) {
  const std::vector<UIEntry> entries = {
      menuEntry("Copy", {"File"}), menuEntry("Copy", {"Edit"}),
      menuEntry("", {"Edit"}, std::nullopt, true, KindMenuSearch::control),
      menuEntry("Copy Style", {"Format"})};
  // By the rules in Scores the three titles with "Copy" earn the same 1.45, which leaves the
  // breadcrumb to decide: Edit, then File, then Format.
  const std::vector<RankedEntry> ranked = MenuSearch::rank("copy", entries, 10);
  ASSERT_EQ(ranked.size(), 3u);
  EXPECT_EQ(ranked[0].entry.breadcrumb(), "Edit \u203A Copy");
  EXPECT_EQ(ranked[1].entry.breadcrumb(), "File \u203A Copy");
  EXPECT_EQ(ranked[2].entry.title, "Copy Style");
  EXPECT_TRUE(MenuSearch::rank("copy", entries, 0).empty());
  EXPECT_TRUE(MenuSearch::rank("copy", entries, -1).empty());
  EXPECT_EQ(MenuSearch::rank("copy", entries, 2).size(), 2u);
  // Every word of this request is a stopword, so no term is left to search for and the result is
  // empty rather than the full menu.
  EXPECT_TRUE(MenuSearch::rank("where is the option", entries, 10).empty());
  // Terms are lower-cased and split at the hyphen, after which "as" falls away as a stopword.
  EXPECT_EQ(MenuSearch::terms("Where is the Export-as PDF option?"),
            (std::vector<std::string>{"export", "pdf"}));
  EXPECT_EQ(MenuSearch::stopwords().size(), 49u);
  EXPECT_EQ(MenuSearch::synonyms().size(), 39u);
}

TEST(MenuSearch, Hit) {
  using W = std::vector<std::string>;
  EXPECT_EQ(MenuSearch::hit("pdf", {}, 1.0), 0);
  // The third argument is the weight that a full match earns; the weaker kinds of match earn a
  // share of it, 0.7 for a prefix and 0.75 for a synonym.
  EXPECT_EQ(MenuSearch::hit("pdf", W{"export", "pdf"}, 0.5), 0.5);
  EXPECT_EQ(MenuSearch::hit("ex", W{"export"}, 1.0), 0);  // too short for a prefix
  // The prefix rule works in both directions: here the menu word is the start of the request word.
  EXPECT_EQ(MenuSearch::hit("exports", W{"export"}, 1.0), 0.7);
  EXPECT_EQ(MenuSearch::hit("save", W{"export", "as"}, 1.0), 0.75);
  // A synonym may span several words. They must match whole, which is why "savings" in the next
  // check does not stand in for "save".
  EXPECT_EQ(MenuSearch::hit("export", W{"save", "as", "pdf"}, 1.0), 0.75);
  EXPECT_EQ(MenuSearch::hit("export", W{"savings", "as"}, 1.0), 0);
  // A prefix (0.7) wins over a synonym (0.75): the first rule that applies decides.
  EXPECT_EQ(MenuSearch::hit("copy", W{"duplicate", "copying"}, 1.0), 0.7);
}

TEST(MenuSearch, ShowMeQuestion) {
  using Q = MenuSearch::ShowMeQuestion;
  using K = MenuSearch::QuestionKind;
  // "show me" is cut off the returned text, while "where's" stays in it though both are leading.
  // Text that leaves nothing but stopwords, or nothing at all, is no question.
  const std::vector<std::pair<std::string, std::optional<Q>>> cases = {
      {"show me font settings", Q{"font settings", K::leading}},
      {"  Show Me   the font  ", Q{"the font", K::leading}},
      {"How do I export as PDF?", Q{"How do I export as PDF?", K::question}},
      {"where's the ruler", Q{"where's the ruler", K::leading}},
      {"wheres the ruler", Q{"wheres the ruler", K::leading}},
      {"export pdf", std::nullopt},
      {"where is the option", std::nullopt},
      {"show me", std::nullopt},
  };
  for (const auto& [text, question] : cases) {
    EXPECT_EQ(MenuSearch::showMeQuestion(text), question) << text;
  }
}

TEST(MenuShortcut, Format) {
  // In the modifier bits 1 is Shift, 2 Option, 4 Control, and 8 means no Command. Command is thus
  // shown unless bit 8 is set, also when the modifiers are absent.
  EXPECT_EQ(MenuShortcut::format("e", 2, std::nullopt), "\u2325\u2318E");
  EXPECT_EQ(MenuShortcut::format("e", 8, std::nullopt), "E");
  EXPECT_EQ(MenuShortcut::format("", std::nullopt, 36), std::nullopt);
  EXPECT_EQ(MenuShortcut::format(std::nullopt, std::nullopt, 27), "\u2318\u238B");
  EXPECT_EQ(MenuShortcut::format(std::nullopt, 1, 115), "\u21E7\u2318F5");
  EXPECT_EQ(MenuShortcut::format(" \t", 4 | 2 | 1, 9), "\u2303\u2325\u21E7\u2318Space");
  EXPECT_EQ(MenuShortcut::format("\x01", 0, std::nullopt), std::nullopt);
  EXPECT_EQ(MenuShortcut::format("\u00DF", 0x100 | 8, std::nullopt), "SS");  // low bits only
  // With -1 the four low bits are all set: Control, Option and Shift appear and Command does not.
  EXPECT_EQ(MenuShortcut::format(std::nullopt, -1, 2), "\u2303\u2325\u21E7\u21E5");
  EXPECT_EQ(MenuShortcut::glyphs().size(), 28u);
  EXPECT_EQ(MenuShortcut::glyphs().at(122), "F12");
}

TEST(MenuSearchOracle, BreadcrumbOrderAgreesWithPython) {
  const std::vector<nlohmann::json> rows =
      test::oracleLines({"python3", test::oracle("breadcrumbs.py")});
  // Guards the rows[0] reads below, since a failed script yields no rows.
  ASSERT_EQ(rows.size(), 1u);
  std::vector<UIEntry> entries;
  for (const nlohmann::json& path : rows[0]["paths"]) {
    entries.push_back(menuEntry("Export", path.get<std::vector<std::string>>()));
  }
  // The limit lies well above the number of paths so that nothing is cut off. The shared title
  // gives equal scores, so the breadcrumb alone sets the order.
  const std::vector<RankedEntry> ranked = MenuSearch::rank("export", entries, 10000);
  const std::vector<std::string> expected = rows[0]["sorted"];
  ASSERT_EQ(ranked.size(), expected.size());
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    EXPECT_EQ(ranked[i].score, 1.45);
    // Both sides are compared in composed form, because equal-looking breadcrumbs may differ in
    // their code points.
    EXPECT_EQ(text::nfc(ranked[i].entry.breadcrumb()), expected[i]) << i;
  }
}

}  // namespace
}  // namespace kelvo
