/*
 * Checks the starting templates for new files, the adding and removing of tags across a selection,
 * and the choice of an app from a preference list. Existing names, tags and installed ids go in as
 * plain values, so nothing here depends on the disk or on what the machine has installed. Expected
 * results sit in tables and are compared whole, so order and spelling count as much as content.
 */
#include "Finder/FinderTools.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace kelvo {
namespace {

TEST(FileTemplates, ListsFourKindsWithTheirStartingText) {
  const std::vector<FileTemplate> expected = {
      {"txt", "Text", "untitled", "", "doc.plaintext"},
      {"md", "Markdown", "Untitled", "# Untitled\n\n", "text.alignleft"},
      {"swift", "Swift", "Untitled", "import Foundation\n\n", "swift"},
      {"json", "JSON", "untitled", "{\n  \n}\n", "curlybraces"},
  };
  EXPECT_EQ(FileTemplates::all(), expected);
  EXPECT_EQ(FileTemplates::all()[3].ext(), "json");
}

TEST(FileTemplates, FindsByLowerCasedIdOnly) {
  // The query is lower-cased before it is compared with the ids, so "MD" finds md. It is not
  // trimmed and titles are not searched: "txt " with its space and "markdown" both find nothing.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"MD", "md"},       {"md", "md"},           {"Json", "json"}, {"markdown", std::nullopt},
      {"", std::nullopt}, {"txt ", std::nullopt},
  };
  for (const auto& [id, found] : cases) {
    auto t = FileTemplates::templateWithID(id);
    EXPECT_EQ(t ? std::optional(t->id) : std::nullopt, found) << id;
  }
}

TEST(FileTemplates, NamesTheNewFileFreeOfClashesWithoutRegardToCase) {
  // Templates are taken by position, so a new order of the list breaks this test as well as the
  // first one.
  const auto& txt = FileTemplates::all()[0];
  const auto& json = FileTemplates::all()[3];
  const auto& md = FileTemplates::all()[1];
  EXPECT_EQ(FileTemplates::fileName(txt, {}), "untitled.txt");
  EXPECT_EQ(FileTemplates::fileName(txt, {"untitled.txt"}), "untitled 2.txt");
  EXPECT_EQ(FileTemplates::fileName(txt, {"untitled.txt", "untitled 2.txt"}), "untitled 3.txt");
  // Numbering starts at 2 and goes up to the first free name. "UNTITLED 2.JSON" blocks 2 despite
  // its case, which leaves 3.
  EXPECT_EQ(FileTemplates::fileName(json, {"untitled.json", "UNTITLED 2.JSON"}), "untitled 3.json");
  EXPECT_EQ(FileTemplates::fileName(md, {"untitled.md"}), "Untitled 2.md");
}

using Tags = SelectionTags;

TEST(ClientTags, CoverageCountsFilesCarryingTheTagInAnyCase) {
  // An empty selection gives none, not all. Matching goes beyond lower-casing: "STRASSE" equals
  // "straße" only under full case folding, and "e" plus a combining accent equals "É" only once
  // both are normalized.
  const std::tuple<Tags, std::string, TagCoverage> cases[] = {
      {{}, "Acme", TagCoverage::none},
      {{{"acme"}, {"acme"}, {"Acme"}}, "ACME", TagCoverage::all},
      {{{"acme", "x"}, {"y"}}, "Acme", TagCoverage::some},
      {{{"x"}, {}}, "Acme", TagCoverage::none},
      {{{"STRASSE"}}, "straße", TagCoverage::all},
      {{{"Cafe\u0301"}}, "CAFÉ", TagCoverage::all},
  };
  for (const auto& [tags, tag, expected] : cases) {
    EXPECT_EQ(ClientTags::coverage(tags, tag), expected) << tag;
  }
}

TEST(ClientTags, ToggleRemovesEveryFormOrAddsTheGivenForm) {
  // The flag is true when the tag was added and false when it was removed. Removal needs every
  // file to carry the tag; with one file lacking it, only that file gains it, so "acme" in the
  // first file stays as it is and gets no second form.
  const std::tuple<Tags, std::string, TagToggle> cases[] = {
      {{{"acme", "x"}, {"y", "acme"}, {"Acme"}}, "ACME", {false, {{"x"}, {"y"}, {}}}},
      {{{"b", "acme", "ACME"}}, "Acme", {false, {{"b"}}}},
      {{{"acme"}, {"x"}}, "Acme", {true, {{"acme"}, {"x", "Acme"}}}},
      {{{}, {}}, "Acme", {true, {{"Acme"}, {"Acme"}}}},
      {{}, "Acme", {true, {}}},
  };
  for (const auto& [tags, tag, expected] : cases) {
    EXPECT_EQ(ClientTags::toggle(tags, tag), expected) << tag;
  }
}

TEST(ClientTags, AddAppendsEachMissingTagOnce) {
  // "A" is appended, "a" then matches the "A" just added, and "B" matches the "b" already there.
  EXPECT_EQ(ClientTags::add({{"b"}}, {"A", "a", "B"}), (Tags{{"b", "A"}}));
  EXPECT_EQ(ClientTags::add({{"x"}, {}}, {"Acme"}), (Tags{{"x", "Acme"}, {"Acme"}}));
  EXPECT_EQ(ClientTags::add({}, {"Acme"}), Tags{});
  EXPECT_EQ(ClientTags::add({{"ACME", "z"}}, {"acme", "y"}), (Tags{{"ACME", "z", "y"}}));
}

TEST(OpenHereApps, KnowsTerminalsAndEditorsInOrderOfPreference) {
  const std::vector<KnownApp> terminals = {
      {"Ghostty", "com.mitchellh.ghostty"}, {"iTerm", "com.googlecode.iterm2"},
      {"Warp", "dev.warp.Warp-Stable"},     {"WezTerm", "com.github.wez.wezterm"},
      {"Terminal", "com.apple.Terminal"},
  };
  EXPECT_EQ(OpenHereApps::terminals(), terminals);
  ASSERT_EQ(OpenHereApps::editors().size(), 7U);
  EXPECT_EQ(OpenHereApps::editors().front(), (KnownApp{"Cursor", "com.todesktop.230313mzl4w4u92"}));
  EXPECT_EQ(OpenHereApps::editors().back(), (KnownApp{"Xcode", "com.apple.dt.Xcode"}));
  EXPECT_EQ(OpenHereApps::editors()[1].id(), "com.microsoft.VSCode");
  // The name decides before the id: "A" sorts first although its id "z" is the larger one.
  EXPECT_LT((KnownApp{"A", "z"}), (KnownApp{"B", "a"}));
  // The two calls must return the same container, because iterators from two separate copies would
  // not form a valid range.
  const std::unordered_set<KnownApp> set(OpenHereApps::terminals().begin(),
                                         OpenHereApps::terminals().end());
  EXPECT_EQ(set.size(), 5U);
  EXPECT_TRUE(set.contains(KnownApp{"Warp", "dev.warp.Warp-Stable"}));
  EXPECT_FALSE(set.contains(KnownApp{"warp", "dev.warp.Warp-Stable"}));
}

TEST(OpenHereApps, PicksThePreferredInstalledAppElseTheFirstInstalled) {
  const auto& editors = OpenHereApps::editors();
  struct Case {
    std::optional<std::string> preferred;
    std::set<std::string> installed;
    std::optional<std::string> picked;
  };
  // The order of the known list settles the fallback, not the order of the installed set: Nova
  // wins over Xcode although "com.apple" sorts before "com.panic".
  const Case cases[] = {
      {"dev.zed.Zed", {"com.microsoft.VSCode", "dev.zed.Zed"}, "dev.zed.Zed"},
      // Installed but not a known editor: the first installed known one.
      {"org.example.Other",
       {"org.example.Other", "com.apple.dt.Xcode", "com.panic.Nova"},
       "com.panic.Nova"},
      // Known but not installed: the same.
      {"dev.zed.Zed", {"com.apple.dt.Xcode"}, "com.apple.dt.Xcode"},
      {std::nullopt, {"com.sublimetext.4", "com.microsoft.VSCode"}, "com.microsoft.VSCode"},
      {"dev.zed.Zed", {}, std::nullopt},
      // Bundle ids compare exactly.
      {"DEV.ZED.ZED", {"DEV.ZED.ZED"}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto app = OpenHereApps::pick(c.preferred, c.installed, editors);
    EXPECT_EQ(app ? std::optional(app->bundleID) : std::nullopt, c.picked)
        << c.preferred.value_or("(none)");
  }
}

}  // namespace
}  // namespace kelvo
