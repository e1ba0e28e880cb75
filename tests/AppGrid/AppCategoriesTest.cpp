/*
 * Checks how an app's category string becomes a group title, and how ungrouped apps are gathered
 * into suggested groups. A small builder makes the entries, and the suggestions are compared by
 * title, then by their app ids. The later cases fill a book first, because a suggestion depends on
 * what the book already groups, hides or names.
 */
#include "AppGrid/AppCategories.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using Names = std::vector<std::string>;

// The remainder is the part after the common category prefix, and nullopt makes an app without a
// category. The bundle id "id." + name gives the app the id "app:id.Name", which the books below
// must spell in full to match.
AppCategories::Entry entry(const std::string& name, std::optional<std::string> remainder) {
  std::optional<std::string> category;
  if (remainder) category = "public.app-category." + *remainder;
  return {AppGridApp(name, "/Applications/" + name + ".app", "id." + name), category};
}

Names namesOf(const std::vector<AppGroup>& groups) {
  Names names;
  for (const AppGroup& group : groups) names.push_back(group.name);
  return names;
}

// The prefix matches in any letter case, but nothing is trimmed, so a trailing space gives no
// title. Games match as the whole word or by the ending "-games": "action-games" counts, "gamesx"
// does not.
TEST(AppCategoriesTest, TitlesOfCategories) {
  struct Case {
    const char* category;
    std::optional<std::string> title;
  } cases[] = {
      {"PUBLIC.APP-CATEGORY.DEVELOPER-TOOLS", "Developer"},
      {"public.app-category.action-games", "Games"},
      {"public.app-category.games", "Games"},
      {"public.app-category.-games", "Games"},
      {"public.app-category.kids", std::nullopt},
      {"developer-tools", std::nullopt},
      {"public.app-category.", std::nullopt},
      {"public.app-category.developer-tools ", std::nullopt},
      {"public.app-category.graphics-design", "Design"},
      {"public.app-category.photography", "Design"},
      {"public.app-category.finance", "Productivity"},
      {"public.app-category.social-networking", "Social"},
      {"public.app-category.entertainment", "Music & Video"},
      {"public.app-category.utilities", "Utilities"},
      {"public.app-category.books", "Learning"},
      {"public.app-category.healthcare-fitness", "Lifestyle"},
      {"public.app-category.medical", "Lifestyle"},
      {"public.app-category.gamesx", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(AppCategories::title(c.category), c.title) << c.category;
}

// Groups come largest first and ties go by title: three utilities lead, then Design and Games with
// two each. A minimum of zero or less still yields no empty groups.
TEST(AppCategoriesTest, SuggestsGroupsForUngroupedApps) {
  const std::string locale = "en_US";
  struct Case {
    const char* label;
    std::vector<AppCategories::Entry> apps;
    std::int64_t minimum;
    Names titles;
  } cases[] = {
      {"minimum 3",
       {entry("A", "developer-tools"), entry("B", "developer-tools"), entry("C", "developer-tools"),
        entry("D", "productivity"), entry("E", "business")},
       3,
       {"Developer"}},
      {"by size, then title",
       {entry("G1", "games"), entry("D1", "photography"), entry("U1", "utilities"),
        entry("G2", "sports-games"), entry("D2", "graphics-design"), entry("U2", "utilities"),
        entry("U3", "utilities")},
       2,
       {"Utilities", "Design", "Games"}},
      {"a repeat counts once", {entry("A", "utilities"), entry("A", "utilities")}, 2, {}},
      {"minimum 1",
       {entry("A", "utilities"), entry("B", "kids"), entry("C", std::nullopt)},
       1,
       {"Utilities"}},
      {"minimum 0", {entry("A", "utilities"), entry("B", "news")}, 0, {"Lifestyle", "Utilities"}},
      {"negative minimum", {entry("A", "news")}, -4, {"Lifestyle"}},
      {"no input", {}, 0, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(namesOf(AppCategories::suggest(c.apps, AppGridBook{}, c.minimum, locale)), c.titles)
        << c.label;
  }

  // Grouped and hidden apps, and titles the user already made in any case, are left out.
  AppGridBook book;
  // Lower-case "games" already takes the title Games, so Chess below is not suggested at all.
  book.addGroup("games", {});
  book.addGroup("Mine", {"app:id.Grouped"});
  book.hide("app:id.Hidden");
  const std::vector<AppCategories::Entry> apps = {
      entry("Chess", "games"),           entry("Grouped", "utilities"),
      entry("Hidden", "utilities"),      entry("Xcode", "developer-tools"),
      entry("iTerm", "developer-tools"), entry("Finder", "utilities")};
  std::vector<AppGroup> groups = AppCategories::suggest(apps, book, 1, locale);
  ASSERT_EQ(namesOf(groups), (Names{"Developer", "Utilities"}));
  // Sorted by name without regard to case: Xcode comes first in the input, and a plain byte order
  // would also put "X" before "i".
  EXPECT_EQ(groups[0].appIDs, (Names{"app:id.iTerm", "app:id.Xcode"}));
  EXPECT_EQ(groups[1].appIDs, (Names{"app:id.Finder"}));
  // Equal only if the id parses and is already in canonical form.
  EXPECT_EQ(canonicalGroupID(groups[0].id), groups[0].id);
  EXPECT_NE(groups[0].id, groups[1].id);
  // Suggesting leaves the book alone: it still holds just the two groups added above.
  EXPECT_EQ(book.groups.size(), 2u);

  // A book whose groups hold every app proposes nothing.
  AppGridBook full;
  full.addGroup("All", {"app:id.Chess", "app:id.Xcode"});
  EXPECT_TRUE(AppCategories::suggest({entry("Chess", "games"), entry("Xcode", "developer-tools")},
                                     full, 0, locale)
                  .empty());
}

}  // namespace
}  // namespace kelvo
