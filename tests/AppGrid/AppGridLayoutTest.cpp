/*
 * Checks how a list of apps and a book of groups turn into titled sections, how a search query
 * ranks the apps, and how a cursor moves through the result. The layout tests mostly build apps
 * with app(), fill an AppGridBook, call grid() and compare titles and names; the extra sections
 * stay off unless a test asks for them. The ordering is also compared with PyICU in a child
 * process. The navigation tests need no apps: they work on item counts per section and a column
 * count.
 */
#include "AppGrid/AppGridLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/Subprocess.h"

namespace kelvo {
namespace {

// Passed in explicitly so the expected order doesn't hang on the machine's locale. The PyICU
// script below names the same locale, and the two have to stay equal.
const std::string kLocale = "en_US";
using Names = std::vector<std::string>;
using Counts = std::vector<std::int64_t>;

// The name is also passed as the third argument, which the id is built from, so app("Mail") is
// "app:Mail" in groups, recents and the hidden list.
AppGridApp app(const std::string& name, std::vector<std::string> keywords = {}) {
  return AppGridApp(name, "/Applications/" + name + ".app", name, std::move(keywords));
}

Names namesOf(const std::vector<AppGridApp>& apps) {
  Names names;
  for (const AppGridApp& a : apps) names.push_back(a.name);
  return names;
}

Names titlesOf(const std::vector<AppGridSection>& sections) {
  Names titles;
  for (const AppGridSection& s : sections) titles.push_back(s.title);
  return titles;
}

// Boosts multiply a match's score, so 1.0 leaves the ranking as the match alone decides it.
double noBoost(const std::string&, std::string_view) {
  return 1.0;
}

// The defaults switch off both Recent and Running and set the limit to 0, so a plain call shows
// just groups and All Apps. Note that sections() takes recent and running before the query, while
// this helper puts the query first.
std::vector<AppGridSection> grid(const std::vector<AppGridApp>& apps, const AppGridBook& book,
                                 std::string_view query, AppGridOptions options = {false, false, 0},
                                 const Names& recent = {},
                                 const std::unordered_set<std::string>& running = {},
                                 const AppGridLayout::Boost& boost = noBoost) {
  return AppGridLayout::sections(apps, book, recent, running, query, options, boost, kLocale);
}

TEST(AppGridLayoutTest, BrowsingListsGroupsThenAllApps) {
  const std::vector<AppGridApp> apps = {app("Mail"), app("Safari")};
  AppGridBook book;
  std::string work = book.addGroup("Work", {});
  // Written straight into the group, so the layout itself has to cope with an id no app has and
  // with a repeated one. Four ids go in and three items come out.
  book.groups[0].appIDs = {"app:Safari", "app:Gone", "app:Mail", "app:Safari"};
  book.addGroup("Empty", {});
  // A query of nothing but whitespace counts as browsing, not as a search that finds nothing.
  for (const char* query : {"", "  ", " \n\t"}) {
    auto sections = grid(apps, book, query);
    EXPECT_EQ(titlesOf(sections), (Names{"Work", "Empty", "All Apps"})) << query;
    EXPECT_EQ(sections[0].kind, AppGridSection::Kind(AppGridSection::Group{work}));
    EXPECT_EQ(sections[0].id(), "group-" + work);
    // Uninstalled ids are skipped, repeated ones repeated.
    EXPECT_EQ(namesOf(sections[0].items), (Names{"Safari", "Mail", "Safari"}));
    EXPECT_EQ(sections[2].id(), "all");
  }
  // Without apps or groups the All Apps section is still there, so browsing yields a section even
  // when there is nothing to show. The ASSERT keeps bare[0] from being read if that breaks.
  auto bare = grid({}, AppGridBook{}, "");
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_EQ(bare[0].kind, AppGridSection::Kind(AppGridSection::All{}));
  EXPECT_TRUE(bare[0].items.empty());
}

TEST(AppGridLayoutTest, RecentAndRunning) {
  const std::vector<AppGridApp> apps = {app("Zed"), app("Mail"), app("Safari")};
  AppGridBook book;
  // Zed is hidden for all cases. In "both", the recents are Safari, Zed, Safari, Mail with a limit
  // of 2: Zed is passed over without using up a place, the second Safari does use one, and Mail no
  // longer fits. That gives Safari twice.
  book.hide("app:Zed");
  struct Case {
    const char* label;
    AppGridOptions options;
    Names recent;
    std::unordered_set<std::string> running;
    // All section titles in order. Recent and Running are left out when they have no items, unlike
    // groups, which keep an empty section.
    Names titles;
    // Items of the first section only, whichever one that is: Recent where it appears, otherwise
    // All Apps. A negative limit acts like 0, and the largest one must not overflow.
    Names firstItems;
  } cases[] = {
      {"both",
       {true, true, 2},
       {"app:Safari", "app:Zed", "app:Safari", "app:Mail"},
       {"app:Safari", "app:Mail"},
       {"Recent", "Running", "All Apps"},
       {"Safari", "Safari"}},
      {"limit 0", {true, true, 0}, {"app:Safari"}, {}, {"All Apps"}, {"Mail", "Safari"}},
      {"negative limit", {true, false, -5}, {"app:Safari"}, {}, {"All Apps"}, {"Mail", "Safari"}},
      {"huge limit",
       {true, false, std::numeric_limits<std::int64_t>::max()},
       {"app:Mail", "app:Mail"},
       {},
       {"Recent", "All Apps"},
       {"Mail", "Mail"}},
      {"only uninstalled or hidden",
       {true, true, 5},
       {"app:Gone", "app:Zed"},
       {"app:Gone", "app:Zed"},
       {"All Apps"},
       {"Mail", "Safari"}},
      {"options off",
       {false, false, 5},
       {"app:Mail"},
       {"app:Mail"},
       {"All Apps"},
       {"Mail", "Safari"}},
  };
  for (const Case& c : cases) {
    auto sections = grid(apps, book, "", c.options, c.recent, c.running);
    EXPECT_EQ(titlesOf(sections), c.titles) << c.label;
    EXPECT_EQ(namesOf(sections[0].items), c.firstItems) << c.label;
  }
  // Running follows the grid's order, not the order apps were started.
  auto sections = grid(apps, book, "", {false, true, 0}, {}, {"app:Safari", "app:Mail"});
  EXPECT_EQ(sections[0].id(), "running");
  EXPECT_EQ(namesOf(sections[0].items), (Names{"Mail", "Safari"}));
}

TEST(AppGridLayoutTest, HiddenAppsAreShownNowhere) {
  const std::vector<AppGridApp> apps = {app("Safari"), app("Mail")};
  AppGridBook book;
  book.addGroup("Web", {"app:Safari"});
  book.addGroup("Both", {"app:Safari", "app:Mail"});
  book.hide("app:Safari");
  // Safari is recent and running as well as hidden, and it is the only app in either list, so both
  // of those sections disappear.
  auto sections = grid(apps, book, "", {true, true, 5}, {"app:Safari"}, {"app:Safari"});
  EXPECT_EQ(titlesOf(sections), (Names{"Web", "Both", "All Apps"}));
  EXPECT_TRUE(sections[0].items.empty());  // a group of hidden apps keeps its section
  EXPECT_EQ(namesOf(sections[1].items), (Names{"Mail"}));
  EXPECT_EQ(namesOf(sections[2].items), (Names{"Mail"}));
  // Covers both ways into the results: "saf" matches the app's own name, while "web" and "both"
  // would bring it in through a group.
  for (const char* query : {"saf", "web", "both"}) {
    auto results = grid(apps, book, query);
    ASSERT_EQ(results.size(), 1u);
    for (const AppGridApp& shown : results[0].items) EXPECT_NE(shown.name, "Safari") << query;
  }
}

TEST(AppGridLayoutTest, TheFirstOfTwoAppsWithOneIdWins) {
  // The third argument decides the id, so these two collide although name and path differ. One
  // entry per id is kept, and it is the one that comes earlier in the list.
  const std::vector<AppGridApp> apps = {AppGridApp("First", "/a", "same"),
                                        AppGridApp("Second", "/b", "same")};
  auto sections = grid(apps, AppGridBook{}, "");
  EXPECT_EQ(namesOf(sections[0].items), (Names{"First"}));
}

TEST(AppGridLayoutTest, AlphabeticalOrderComparesDigitRunsByValue) {
  const std::vector<AppGridApp> apps = {app("Zoom"), app("app 10"), app("App 9")};
  // Compared character by character, "app 10" would come before "App 9" because 1 sorts before 9.
  // Case makes no difference here either.
  EXPECT_EQ(namesOf(grid(apps, AppGridBook{}, "")[0].items), (Names{"App 9", "app 10", "Zoom"}));
  // Equal names by id.
  AppGridApp b("Same", "/b", "b");
  AppGridApp a("SAME", "/a", "a");
  EXPECT_TRUE(AppGridLayout::alphabetical(a, b, kLocale));
  EXPECT_FALSE(AppGridLayout::alphabetical(b, a, kLocale));
  // An app must not sort before itself: std::sort and its relatives need a strict ordering, and a
  // comparison that returns true for equal elements is undefined behaviour there.
  EXPECT_FALSE(AppGridLayout::alphabetical(a, a, kLocale));
}

// The grid's order agrees with an ICU collator of python3-icu (numeric ordering, secondary
// strength, ties by id), run by Debian's own interpreter: the PATH's python3 may lack it.
TEST(AppGridLayoutTest, OrderAgreesWithPyICU) {
  // Picked to hit the awkward spots: accents, case, digit runs and leading zeros. "App 9" and "App
  // 09" have equal numbers, and "Zed" and "zed" differ only in case, so the id decides: "app:App
  // 09" and "app:Zed" come first in their pairs.
  const Names names = {"Zoom",   "app 10", "App 9",       "Xcode",     "iTerm",
                       "Äpfel",  "apfel",  "Ölberg",      "1Password", "10Duo",
                       "9Lives", "zed",    "Zed",         "App 09",    "Éclair",
                       "eclair", "ŌMI",    "Safari 2.10", "Safari 2.9"};
  std::vector<AppGridApp> apps;
  for (const std::string& name : names) apps.push_back(app(name));
  Names ours = namesOf(grid(apps, AppGridBook{}, "").back().items);

  test::RunOptions options;
  // One name per line, which is how the script splits its input and prints its answer, so a name
  // must not contain a line break.
  for (const std::string& name : names) options.input += name + "\n";
  // The sort key pairs the collation key with 'app:' + n, the id that app() gives, so ties fall
  // the same way on both sides.
  test::RunResult result = test::run(
      {"/usr/bin/python3", "-c",
       "import sys, icu\n"
       "c = icu.Collator.createInstance(icu.Locale('en_US'))\n"
       "c.setStrength(icu.Collator.SECONDARY)\n"
       "c.setAttribute(icu.UCollAttribute.NUMERIC_COLLATION, icu.UCollAttributeValue.ON)\n"
       "names = sys.stdin.read().splitlines()\n"
       "for n in sorted(names, key=lambda n: (c.getSortKey(n), 'app:' + n)):\n"
       "    print(n)\n"},
      options);
  // A failed import of icu makes Python exit with a non-zero status, so the test stops here with
  // its error text instead of comparing against an empty list.
  ASSERT_EQ(result.status, 0) << result.err;
  Names theirs;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) theirs.push_back(line);
  EXPECT_EQ(ours, theirs);

  // Looks in PyICU's list rather than ours, to show that the script really applied the collation
  // settings. In plain byte order "Xcode" would come before "iTerm" and "app 10" after "Zoom".
  auto position = [&](const std::string& name) {
    return std::find(theirs.begin(), theirs.end(), name) - theirs.begin();
  };
  EXPECT_LT(position("App 9"), position("app 10"));
  EXPECT_LT(position("app 10"), position("Zoom"));
  EXPECT_LT(position("iTerm"), position("Xcode"));
}

TEST(AppGridLayoutTest, SearchRanksNamesKeywordsAndGroups) {
  const std::vector<AppGridApp> apps = {app("Mail"), app("Workflow"), app("Notes"),
                                        app("Terminal", {"shell"}), app("Safari")};
  AppGridBook book;
  book.addGroup("Work", {"app:Mail", "app:Workflow", "app:Gone"});
  book.addGroup("Tools", {});

  std::map<std::string, double> boosts;
  std::vector<std::pair<std::string, std::string>> calls;
  // Captures by reference, so changes to boosts between searches take effect in the next one. Ids
  // without an entry get the neutral 1.0, and each call is recorded with the query as the layout
  // passes it.
  AppGridLayout::Boost boost = [&](const std::string& id, std::string_view query) {
    calls.emplace_back(id, std::string(query));
    auto found = boosts.find(id);
    return found == boosts.end() ? 1.0 : found->second;
  };
  // Clears the log first, so calls describes the latest search alone. Recent and Running are
  // switched on here, yet a search still has to return the single Results section.
  auto search = [&](std::string_view query) {
    calls.clear();
    auto sections = grid(apps, book, query, {true, true, 5}, {"app:Mail"}, {}, boost);
    EXPECT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].title, "Results");
    EXPECT_EQ(sections[0].id(), "results");
    return namesOf(sections[0].items);
  };

  // Workflow keeps its own 0.925; Mail gets the group's 0.7 and is never boosted.
  EXPECT_EQ(search("  WÖRK "), (Names{"Workflow", "Mail"}));
  // The boost receives the query trimmed, in lower case and without its accent. One call means
  // that Mail, found through the group alone, was not looked up.
  EXPECT_EQ(calls, (std::vector<std::pair<std::string, std::string>>{{"app:Workflow", "work"}}));
  // A boost of 0 leaves Workflow at the group's 0.7, tied with Mail: alphabetical.
  boosts["app:Workflow"] = 0;
  EXPECT_EQ(search("work"), (Names{"Mail", "Workflow"}));
  // NaN has to behave like 0. Left in a score, it would compare false with everything and break
  // the sort.
  boosts["app:Workflow"] = std::nan("");
  EXPECT_EQ(search("work"), (Names{"Mail", "Workflow"}));
  boosts.clear();

  // A keyword match (here 0.95 × 0.9...) passes the threshold; the boost multiplies.
  EXPECT_EQ(search("she"), (Names{"Terminal"}));
  // Safari matches at the start of its name, Terminal at the start of its keyword "shell", and
  // Notes only at the end of its name; they rank in that order.
  EXPECT_EQ(search("s"), (Names{"Safari", "Terminal", "Notes"}));
  boosts["app:Notes"] = 3;
  EXPECT_EQ(search("s"), (Names{"Notes", "Safari", "Terminal"}));
  boosts["app:Notes"] = 0;
  EXPECT_EQ(search("s"), (Names{"Safari", "Terminal", "Notes"}));  // a score of 0 stays listed
  boosts.clear();

  // No match at all, and a group whose name matches below 0.75 or that holds nothing.
  EXPECT_EQ(search("qqq"), Names{});
  EXPECT_EQ(search("tools"), Names{});
  // Mail would be listed too if the group counted as a match.
  EXPECT_EQ(search("ork"), (Names{"Workflow"}));  // 'Work' only as a substring: 0.6 + ...
}

// The expected counts follow floor((width + spacing) / (tile + spacing)), with a minimum of 1. The
// last tile needs no gap after it, so a width of 220 fits two tiles of 100 with 20 between them:
// 240 / 120 = 2. Tile sizes of zero or less, NaN, infinities and quotients that overflow a double
// all give 1 instead of being converted to an integer.
TEST(AppGridLayoutTest, ColumnsFitTilesInARow) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const double nan = std::nan("");
  struct Case {
    double width, tile, spacing;
    std::int64_t columns;
  } cases[] = {
      {500, 100, 20, 4},      {500, 0, 20, 1},
      {50, 100, 20, 1},       {220, 100, 20, 2},
      {240, 100, 20, 2},      {500, -5, 20, 1},
      {500, nan, 0, 1},       {inf, 100, 0, 1},
      {nan, 100, 0, 1},       {500, 100, -100, 1},
      {500, 100, inf, 1},     {1e300, 1e-300, 0, 1},
      {-1e300, 1e-300, 0, 1}, {1e18, 1, 0, 1000000000000000000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AppGridLayout::columns(c.width, c.tile, c.spacing), c.columns)
        << c.width << " " << c.tile << " " << c.spacing;
  }
}

TEST(AppGridNavTest, FirstAndNumberedSections) {
  // A cursor is a zero-based section and item. Sections with a count of zero or less are stepped
  // over.
  EXPECT_EQ(AppGridNav::first({0, 3}), (AppGridCursor{1, 0}));
  EXPECT_EQ(AppGridNav::first({0, -2}), std::nullopt);
  EXPECT_EQ(AppGridNav::first({}), std::nullopt);
  EXPECT_EQ(AppGridNav::section(1, {0, 3}), std::nullopt);
  // Section numbers start at 1 and count empty sections too, so 2 means index 1. Number 1 above
  // names an empty section and gives nothing.
  EXPECT_EQ(AppGridNav::section(2, {0, 3}), (AppGridCursor{1, 0}));
  EXPECT_EQ(AppGridNav::section(0, {0, 3}), std::nullopt);
  EXPECT_EQ(AppGridNav::section(3, {0, 3}), std::nullopt);
  EXPECT_EQ(AppGridNav::section(-1, {0, 3}), std::nullopt);
  // Taking 1 off the smallest value would overflow, so such a number has to be turned down before
  // it becomes an index.
  EXPECT_EQ(AppGridNav::section(std::numeric_limits<std::int64_t>::min(), {3}), std::nullopt);
}

TEST(AppGridNavTest, MovesAcrossSections) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    // Items per section. With {3, 0, 5} and 4 columns, section 0 is one row of three, section 1 is
    // empty and gets skipped, and section 2 has a row of four and a row holding just item 4.
    Counts counts;
    std::int64_t columns;
    // An item out of range is clamped into its section before the step. A section out of range
    // leads to the first item of the first non-empty section, with no step taken; if all are
    // empty, the cursor comes back unchanged.
    AppGridCursor from;
    // dx moves by items, dy by one row with the column kept. Going up from {2, 3} means column 3,
    // but section 0 has only three items, so the cursor lands on {0, 2}.
    std::int64_t dx, dy;
    AppGridCursor to;
  } cases[] = {
      {{3, 0, 5}, 4, {0, 2}, 1, 0, {2, 0}},
      {{3, 0, 5}, 4, {2, 0}, -1, 0, {0, 2}},
      {{3, 0, 5}, 4, {0, 1}, 0, 1, {2, 1}},
      {{3, 0, 5}, 4, {2, 4}, 0, -1, {2, 0}},
      {{3, 0, 5}, 4, {2, 1}, 0, -1, {0, 1}},
      {{3, 0, 5}, 4, {2, 3}, 0, -1, {0, 2}},
      {{3, 0, 5}, 4, {0, 2}, 5, 0, {2, 0}},  // the distance past the end is not carried
      {{3, 0, 5}, 4, {2, 1}, 1, 1, {2, 2}},  // dx wins over dy
      {{3, 0, 5}, 4, {2, 1}, 0, 7, {2, 4}},  // only the sign of dy counts; a short last row
      {{3, 0, 5}, 4, {2, 4}, 0, 1, {2, 4}},
      {{3, 0, 5}, 4, {0, 9}, 0, 0, {0, 2}},  // the item is clamped
      {{3, 0, 5}, 4, {0, -3}, 1, 0, {0, 1}},
      {{2}, 4, {0, 1}, 1, 0, {0, 1}},
      {{2}, 4, {0, 0}, 0, 1, {0, 0}},
      {{2}, 4, {0, 0}, -1, 0, {0, 0}},
      {{2}, 4, {0, 1}, 0, -1, {0, 1}},
      {{0, 4}, 4, {7, 0}, 1, 0, {1, 0}},
      {{0, 0}, 4, {7, 0}, 1, 0, {7, 0}},
      {{0, 4}, 4, {-1, 3}, 0, 1, {1, 0}},
      {{6, 2}, 0, {0, 4}, 0, 1, {0, 5}},  // columns below 2 count as 1
      {{6, 2}, -3, {0, 5}, 0, 1, {1, 0}},
      {{2, 5}, 1, {1, 0}, 0, -1, {0, 1}},
      // Huge steps and columns clamp instead of overflowing.
      {{3, 0, 5}, 4, {2, 4}, kMax, 0, {2, 4}},
      {{3, 0, 5}, 4, {2, 4}, kMin, 0, {0, 2}},
      {{3, 0, 5}, 4, {0, 1}, kMin, 0, {0, 1}},
      {{3, 0, 5}, kMax, {2, 3}, 0, 1, {2, 3}},
      {{3, 0, 5}, kMax, {2, 3}, 0, -1, {0, 2}},
      {{kMax, 2}, kMax - 1, {0, 5}, 0, 1, {0, kMax - 1}},
      {{kMax, 2}, 4, {0, kMax - 2}, 3, 0, {1, 0}},
      {{kMax}, kMax, {0, kMax}, 0, -1, {0, kMax - 1}},
      {{2, kMax}, kMax - 1, {1, 1}, 0, -1, {0, 1}},
      {{kMax, 3}, kMax - 1, {1, 2}, 0, -1, {0, kMax - 1}},
  };
  for (const Case& c : cases) {
    // For {kMax, 2} with kMax - 1 columns, going down from item 5 can't be computed as item plus
    // columns. The second row holds only item kMax - 1, and that is where the cursor must end up.
    AppGridCursor to = AppGridNav::move(c.from, c.dx, c.dy, c.counts, c.columns);
    EXPECT_EQ(to, c.to) << "from (" << c.from.section << ", " << c.from.item << ") by (" << c.dx
                        << ", " << c.dy << ") gave (" << to.section << ", " << to.item << ")";
  }
}

}  // namespace
}  // namespace kelvo
