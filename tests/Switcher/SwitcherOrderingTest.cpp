#include "Switcher/SwitcherOrdering.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Platform/Collation.h"
#include "support/Subprocess.h"

namespace kelvo {
namespace {

SwitcherWindow window(std::uint32_t id, std::string appName, std::int32_t pid = 0,
                      std::string title = "") {
  SwitcherWindow w;
  w.id = id;
  w.pid = pid == 0 ? static_cast<std::int32_t>(id) : pid;
  w.appName = std::move(appName);
  w.title = std::move(title);
  return w;
}

std::vector<std::uint32_t> ids(const std::vector<SwitcherWindow>& windows) {
  std::vector<std::uint32_t> out;
  for (const auto& w : windows) out.push_back(w.id);
  return out;
}

using U = std::vector<std::uint32_t>;

TEST(SwitcherOrdering, OnScreenWindowsKeepTheirSlotsAroundRecentOnes) {
  // A, B and C are on screen front to back; D is minimised and off the window server's list.
  SwitcherWindow d = window(4, "Mail");
  d.isMinimized = true;
  const std::vector<SwitcherWindow> windows = {window(1, "Mail"), window(2, "Mail"),
                                               window(3, "Mail"), d};
  // Promotion makes the recent list [A, C, D]; the first sort gives A, C, D, B; the refill
  // puts A, B, C into the three on-screen slots.
  EXPECT_EQ(ids(SwitcherOrdering::order(windows, {1, 2, 3}, {3, 4}, {}, "en")), (U{1, 2, 4, 3}));
  // The caller's recent list is only read.
  const std::vector<std::uint32_t> mru = {3, 4};
  (void)SwitcherOrdering::order(windows, {1, 2, 3}, mru, {}, "en");
  EXPECT_EQ(mru, (U{3, 4}));

  EXPECT_TRUE(SwitcherOrdering::order({}, {1}, {1}, {}, "en").empty());
  // Ids of no candidate are ignored; an id listed twice counts at its first place.
  EXPECT_EQ(ids(SwitcherOrdering::order(windows, {9, 2, 1, 2, 3}, {8, 4, 4}, {}, "en")),
            (U{2, 4, 1, 3}));
}

TEST(SwitcherOrdering, WithoutPositionsRankThenNameThenID) {
  SwitcherWindow minimised = window(1, "App");
  minimised.isMinimized = true;
  SwitcherWindow hidden = window(2, "Mail");
  hidden.isAppHidden = true;
  SwitcherWindow hiddenMinimised = window(3, "Mail");
  hiddenMinimised.isAppHidden = true;
  hiddenMinimised.isMinimized = true;
  const std::vector<SwitcherWindow> windows = {
      window(5, "Zoom"), minimised,           hidden,
      hiddenMinimised,   window(7, "app 10"), window(8, "App 9"),
      window(4, "Zoom"), window(9, "Notes"),  window(6, "notes")};
  // Normal windows by name (digit runs by value, case ignored), the same name by id; "Notes"
  // and "notes" are equal to the collator and keep their input order.
  EXPECT_EQ(ids(SwitcherOrdering::order(windows, {}, {}, {}, "en")),
            (U{8, 7, 9, 6, 4, 5, 1, 2, 3}));
  // An empty locale is the root order.
  EXPECT_EQ(ids(SwitcherOrdering::order(windows, {}, {}, {}, "")), (U{8, 7, 9, 6, 4, 5, 1, 2, 3}));
  // A window on screen ranks first whatever its flags.
  EXPECT_EQ(ids(SwitcherOrdering::order(windows, {3}, {}, {}, "en")),
            (U{3, 8, 7, 9, 6, 4, 5, 1, 2}));
}

TEST(SwitcherOrdering, OptionsLeaveWindowsOut) {
  SwitcherWindow minimised = window(1, "A");
  minimised.isMinimized = true;
  SwitcherWindow hidden = window(2, "B");
  hidden.isAppHidden = true;
  SwitcherWindow elsewhere = window(3, "C");
  elsewhere.isOnOtherSpace = true;
  elsewhere.isFullscreen = true;
  const std::vector<SwitcherWindow> windows = {minimised, hidden, elsewhere, window(4, "D")};
  struct Case {
    SwitcherOptions options;
    U expected;
  } cases[] = {
      // The hidden app's window is on screen, so it is first.
      {{}, {2, 3, 4, 1}},
      {{false, true, true}, {2, 3, 4}},
      {{true, false, true}, {2, 4, 1}},
      // On screen, yet left out: its app is hidden.
      {{true, true, false}, {3, 4, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ids(SwitcherOrdering::order(windows, {2}, {}, c.options, "en")), c.expected)
        << c.options.includeMinimized << c.options.includeOtherSpaces
        << c.options.includeHiddenApps;
  }
}

// Node's collator is newer ICU than Debian's; the names keep to Latin letters, accents and
// digits, where both agree. One run of node answers the whole table.
TEST(SwitcherOrdering, AppNameOrderAgreesWithNodesCollator) {
  const std::vector<std::string> names = {
      "Zoom",     "App 9",    "app 10", "App 10", "app 9",    "Äpp",      "Ápp",       "apple",
      "Apple",    "Apples",   "Café",   "Cafe",   "cafe",     "CAFÉ",     "résumé",    "Resume",
      "resume",   "Über",     "Uber",   "über",   "Ubuntu",   "Notes",    "notes 2",   "Notes 11",
      "Notes 1",  "Notes 02", "File1",  "File10", "File2",    "file 1.5", "file 1.10", "Xcode",
      "xcode 15", "Xcode 9",  "Zed",    "zebra",  "Ångström", "Angstrom", "angstrom",  "Ñandu",
      "Nandu",    "naïve",    "naive",  "Mail",   "mail",     "Mail 100", "Mail 20",   "Émile",
      "Emile",    "élan",     "Élan",   "elan",   "200 Apps", "3 Apps",   "Chrome",    "Chrome 2"};
  test::RunOptions input;
  input.input = nlohmann::json(names).dump();
  const test::RunResult result = test::run(
      {"node", std::string(KELVO_SOURCE_DIR) + "/tests/Switcher/collator_oracle.mjs"}, input);
  ASSERT_EQ(result.status, 0) << result.err;
  const nlohmann::json answer = nlohmann::json::parse(result.out);

  for (std::size_t i = 0; i < names.size(); ++i) {
    for (std::size_t j = 0; j < names.size(); ++j) {
      const int ours = collation::localizedStandard(names[i], names[j], "en");
      const int sign = (ours > 0) - (ours < 0);
      EXPECT_EQ(sign, answer["signs"][i][j].get<int>()) << names[i] << " vs " << names[j];
    }
  }

  // Ids rise in input order, so exact ties by id and collator ties kept in input order are
  // both what a stable sort of the names gives.
  std::vector<SwitcherWindow> windows;
  for (std::size_t i = 0; i < names.size(); ++i) {
    windows.push_back(window(static_cast<std::uint32_t>(i + 1), names[i]));
  }
  std::vector<std::string> ordered;
  for (const auto& w : SwitcherOrdering::order(windows, {}, {}, {}, "en")) {
    ordered.push_back(w.appName);
  }
  EXPECT_EQ(ordered, answer["sorted"].get<std::vector<std::string>>());
}

TEST(SwitcherOrdering, FilterScoresAppNamesAboveWeightedTitles) {
  const std::vector<SwitcherWindow> windows = {
      window(1, "Safari", 0, "Apple"),
      window(2, "FaceTime", 0, "Call"),
      window(3, "Notes", 0, "Visual Studio Code"),
      window(4, "Google Chrome", 0, "Inbox"),
      // Only the title matches: 0.95 × 0.925 falls below the long app name's 0.906.
      window(5, "Notes", 0, "Safari"),
      window(6, "Safari Technology Preview"),
      window(7, "Safari", 0, "Downloads"),
  };
  struct Case {
    const char* query;
    U expected;
  } cases[] = {
      {"saf", {1, 7, 6, 5}},  // 0.925 twice (input order), 0.906, 0.879
      {"  saf\t", {1, 7, 6, 5}},
      {"time", {2}},          // a camel-case word of the app name
      {"vsc", {3}},           // the title's initials
      {"studio code", {3}},   // every word of the query begins a word of the title
      {"gchr", {4}},          // letters in order
      {"notes safari", {5}},  // the app name and title joined
      {"zzz", {}},
      {" \t ", {1, 2, 3, 4, 5, 6, 7}},
      {"", {1, 2, 3, 4, 5, 6, 7}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ids(SwitcherOrdering::filter(windows, c.query)), c.expected) << c.query;
  }
}

TEST(SwitcherOrdering, SelectionSteppingWraps) {
  EXPECT_EQ(SwitcherOrdering::initialSelection(0), 0);
  EXPECT_EQ(SwitcherOrdering::initialSelection(1), 0);
  EXPECT_EQ(SwitcherOrdering::initialSelection(2), 1);
  EXPECT_EQ(SwitcherOrdering::initialSelection(9), 1);
  EXPECT_EQ(SwitcherOrdering::initialSelection(-4), 0);

  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::int64_t index, delta, count;
  } cases[] = {
      {0, -1, 5},
      {3, 1, 0},
      {3, 1, -2},
      {4, 1, 5},
      {2, -7, 5},
      {7, 0, 5},
      {-6, 0, 5},
      {1, 1, 1},
      {max, 1, 3},
      {max, max, max},
      {min, min, max},
      {min, -1, 7},
      // Sums past the type's range: the index and step are reduced first.
      {max - 1, max, max},
      {max, min, 2},
      {min, max, max - 5},
  };
  for (const auto& c : cases) {
    std::int64_t expected = 0;
    if (c.count > 0) {
      const __int128 n = c.count;
      expected = static_cast<std::int64_t>(((__int128{c.index} + c.delta) % n + n) % n);
    }
    EXPECT_EQ(SwitcherOrdering::step(c.index, c.delta, c.count), expected)
        << c.index << " " << c.delta << " " << c.count;
  }
  EXPECT_EQ(SwitcherOrdering::step(0, -1, 5), 4);
  EXPECT_EQ(SwitcherOrdering::step(3, 1, 0), 0);
}

TEST(SwitcherOrdering, ScopeAndNextWindowOfTheSameApp) {
  const std::vector<SwitcherWindow> windows = {window(1, "A", 10), window(2, "B", 20),
                                               window(3, "A", 10), window(4, "C", 30),
                                               window(5, "A", 10)};
  EXPECT_EQ(ids(SwitcherOrdering::scoped(windows, 10)), (U{1, 3, 5}));
  EXPECT_TRUE(SwitcherOrdering::scoped(windows, 99).empty());
  const std::pair<std::int64_t, std::int64_t> cases[] = {
      {0, 2}, {2, 4}, {4, 0}, {1, 1}, {3, 3}, {-1, -1}, {5, 5},
  };
  for (const auto& [from, expected] : cases) {
    EXPECT_EQ(SwitcherOrdering::nextInSameApp(windows, from), expected) << from;
  }
  EXPECT_EQ(SwitcherOrdering::nextInSameApp({}, 0), 0);
}

TEST(SwitcherOrdering, BoostSortsTheTailByScore) {
  const std::vector<SwitcherWindow> windows = {window(1, "A"), window(2, "B"), window(3, "C"),
                                               window(4, "D"), window(5, "E")};
  auto scores = [](std::vector<double> byID) {
    return [byID](const SwitcherWindow& w) { return byID[w.id - 1]; };
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The first two keep their place; a negative or NaN score sorts like 0.
  EXPECT_EQ(ids(SwitcherOrdering::boost(windows, 2, scores({9, 9, -3, 0.5, 0}))),
            (U{1, 2, 4, 3, 5}));
  EXPECT_EQ(ids(SwitcherOrdering::boost(windows, 2, scores({0, 0, nan, 0, 2}))),
            (U{1, 2, 5, 3, 4}));
  // A negative count keeps no window in front.
  EXPECT_EQ(ids(SwitcherOrdering::boost(windows, -1, scores({1, 2, 3, 4, 5}))), (U{5, 4, 3, 2, 1}));

  int calls = 0;
  auto counted = [&](const SwitcherWindow&) {
    ++calls;
    return 1.0;
  };
  EXPECT_EQ(ids(SwitcherOrdering::boost(windows, 5, counted)), (U{1, 2, 3, 4, 5}));
  EXPECT_EQ(ids(SwitcherOrdering::boost(windows, 99, counted)), (U{1, 2, 3, 4, 5}));
  EXPECT_EQ(calls, 0);
  (void)SwitcherOrdering::boost(windows, 1, counted);
  EXPECT_EQ(calls, 4);
}

TEST(SwitcherOrdering, FairCapGivesEveryAppAPlaceFirst) {
  const std::vector<SwitcherWindow> windows = {window(1, "A", 10), window(2, "A", 10),
                                               window(3, "A", 10), window(4, "B", 20),
                                               window(5, "C", 30)};
  const std::pair<std::int64_t, U> cases[] = {
      {3, {1, 4, 5}},       {4, {1, 2, 4, 5}},    {0, {}},  {-2, {}},
      {5, {1, 2, 3, 4, 5}}, {9, {1, 2, 3, 4, 5}}, {1, {1}},
  };
  for (const auto& [limit, expected] : cases) {
    EXPECT_EQ(ids(SwitcherOrdering::fairCap(windows, limit)), expected) << limit;
  }
  // A window listed twice takes two places, so the limit still holds.
  EXPECT_EQ(
      ids(SwitcherOrdering::fairCap(
          {window(1, "A", 10), window(1, "A", 10), window(2, "B", 20), window(3, "C", 30)}, 2)),
      (U{1, 2}));
}

}  // namespace
}  // namespace kelvo
