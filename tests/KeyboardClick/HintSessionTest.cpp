/*
 * Drives a hint session key by key and checks the returned outcome together with the state left
 * behind: mode, typed text, matches, selection and Shift flag. A session starts on its labels,
 * which typing narrows until one is complete; text that fits no label, or a space, turns it into a
 * title search. Calls within one test build on each other, so their order matters. The remaining
 * tests cover title ranking, the key table for scrolling and the split of a distance into whole
 * steps per frame.
 */
#include "KeyboardClick/HintSession.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using Outcome = HintSession::Outcome;
using HintMode = HintSession::Mode;
using Indexes = std::vector<std::size_t>;

TEST(HintSession, TypingLabels) {
  HintSession s({"A", "d", "ss", "sa"}, {"", "", "", ""});
  EXPECT_EQ(s.labels, (std::vector<std::string>{"a", "d", "ss", "sa"}));
  EXPECT_EQ(s.visible(), (Indexes{0, 1, 2, 3}));
  EXPECT_EQ(s.type("S", true), Outcome::updated());
  EXPECT_EQ(s.typed, "s");
  EXPECT_TRUE(s.shifted);
  EXPECT_EQ(s.visible(), (Indexes{2, 3}));
  EXPECT_EQ(s.selected(), std::nullopt);
  const HintSession before = s;
  // This key comes without Shift, yet the activation carries true: the flag was set by the earlier
  // "S" and is kept until the label is complete.
  EXPECT_EQ(s.type("a", false), Outcome::activate(3, true));
  EXPECT_EQ(s, before);  // an activation leaves the session as it was

  HintSession ab({"a", "b"}, {"x-ray", "other"});
  EXPECT_EQ(ab.type("x", false), Outcome::updated());
  EXPECT_EQ(ab.mode, HintMode::search);
  EXPECT_EQ(ab.typed, "x");
  EXPECT_EQ(ab.matches, (Indexes{0}));

  // Both labels begin with "s" but neither with "sz", so the search takes over the whole typed
  // text, not just the last key, and the Shift flag is dropped.
  HintSession sasd({"sa", "sd"}, {"", ""});
  sasd.type("s", true);
  EXPECT_EQ(sasd.type("z", false), Outcome::updated());
  EXPECT_EQ(sasd.mode, HintMode::search);
  EXPECT_EQ(sasd.typed, "sz");
  EXPECT_FALSE(sasd.shifted);

  HintSession tab({"a", "b"}, {"", ""});
  const HintSession untouched = tab;
  EXPECT_EQ(tab.type("\t", false), Outcome::rejected());
  EXPECT_EQ(tab.type("", false), Outcome::rejected());
  EXPECT_EQ(tab, untouched);
  EXPECT_EQ(tab.type("+", false), Outcome::updated());  // a symbol starts a search
  EXPECT_EQ(tab.mode, HintMode::search);

  // Lower-casing may give two characters: "İ" becomes "i̇".
  HintSession dotted({"i\u0307x"}, {""});
  EXPECT_EQ(dotted.type("\u0130", false), Outcome::updated());
  EXPECT_EQ(dotted.typed, "i\u0307");
  EXPECT_EQ(dotted.type("X", true), Outcome::activate(0, true));
}

TEST(HintSession, SearchDigitsSpaceConfirmAndMove) {
  HintSession s({"a", "b", "c", "d"}, {"Save", "Save All", "Saved", "Open"});
  EXPECT_EQ(s.space(), Outcome::updated());
  EXPECT_EQ(s.mode, HintMode::search);
  EXPECT_TRUE(s.matches.empty());
  EXPECT_EQ(s.type("2", false), Outcome::updated());  // with an empty query, 2 is the query
  EXPECT_EQ(s.typed, "2");
  EXPECT_EQ(s.backspace(), Outcome::updated());

  for (const char* c : {"s", "a", "v"}) s.type(c, false);
  EXPECT_EQ(s.typed, "sav");
  ASSERT_EQ(s.matches, (Indexes{0, 1, 2}));
  // A digit picks by one-based position in the matches, so 2 gives index 1. With three matches 5
  // has no target and is rejected without joining the query.
  EXPECT_EQ(s.type("2", true), Outcome::activate(1, true));
  EXPECT_EQ(s.type("5", false), Outcome::rejected());
  EXPECT_EQ(s.type("\u0662", false), Outcome::activate(1, false));  // an Arabic-Indic two
  EXPECT_EQ(s.typed, "sav");
  EXPECT_EQ(s.selected(), 0u);
  EXPECT_EQ(s.confirm(true), Outcome::activate(0, true));

  EXPECT_EQ(s.move(-1), Outcome::updated());
  EXPECT_EQ(s.selection, 2);
  EXPECT_EQ(s.move(4), Outcome::updated());
  EXPECT_EQ(s.selection, 0);
  struct Move {
    std::int64_t from, step, to;
  };
  // Adding the step before reducing it would overflow in the second row, where 2 meets the largest
  // int64. A negative step needs a non-negative remainder: from 0, -7 + 9 gives 2.
  const Move moves[] = {{0, std::numeric_limits<std::int64_t>::min(), 1},  // -2^63 = 1 mod 3
                        {2, std::numeric_limits<std::int64_t>::max(), 0},  // 2^63 - 1 = 1 mod 3
                        {1, -3, 1},
                        {1, 0, 1},
                        {0, -7, 2}};
  for (const Move& m : moves) {
    s.selection = m.from;
    EXPECT_EQ(s.move(m.step), Outcome::updated());
    EXPECT_EQ(s.selection, m.to) << m.from << " " << m.step;
  }
  s.selection = 0;

  EXPECT_EQ(s.space(), Outcome::updated());
  EXPECT_EQ(s.space(), Outcome::updated());
  EXPECT_EQ(s.typed, "sav ");  // one space, not re-ranked
  EXPECT_EQ(s.matches, (Indexes{0, 1, 2}));

  HintSession none({"a"}, {"x"});
  EXPECT_EQ(none.move(1), Outcome::rejected());  // label mode
  none.space();
  EXPECT_EQ(none.move(1), Outcome::rejected());  // no matches
  EXPECT_EQ(none.confirm(false), Outcome::rejected());

  // Confirming needs a single remaining label. After "s" two are left here and it is rejected; in
  // the next session only "sa" is left, and it activates with the Shift of the typed key although
  // confirm gets false.
  HintSession two({"sa", "sd"}, {"", ""});
  two.type("s", true);
  EXPECT_EQ(two.confirm(false), Outcome::rejected());
  HintSession one({"sa", "d"}, {"", ""});
  one.type("s", true);
  EXPECT_EQ(one.confirm(false), Outcome::activate(0, true));
  EXPECT_EQ(HintSession({"sa"}, {""}).confirm(false), Outcome::rejected());  // nothing typed
}

TEST(HintSession, Backspace) {
  HintSession s({"sa", "d"}, {"", ""});
  EXPECT_EQ(s.backspace(), Outcome::rejected());
  s.type("s", true);
  s.type("x", false);
  ASSERT_EQ(s.mode, HintMode::search);
  EXPECT_EQ(s.typed, "sx");
  // Without the "x" the text fits "sa" again, so the session goes back to its labels. The Shift
  // flag lost on entering the search does not come back.
  EXPECT_EQ(s.backspace(), Outcome::updated());
  EXPECT_EQ(s.mode, HintMode::labels);
  EXPECT_EQ(s.typed, "s");
  EXPECT_FALSE(s.shifted);
  EXPECT_EQ(s.backspace(), Outcome::updated());
  EXPECT_EQ(s.typed, "");

  HintSession q({"a"}, {"Caf\u00e9 Noir", "Cafe"});
  q.space();
  for (const char* c : {"c", "a", "f", "e\u0301"}) q.type(c, false);
  EXPECT_EQ(q.typed, "cafe\u0301");
  EXPECT_EQ(q.backspace(), Outcome::updated());  // the whole "é" goes
  EXPECT_EQ(q.typed, "caf");
  EXPECT_EQ(q.matches, (Indexes{0, 1}));
  // Emptying the query keeps the search open with no matches; it takes one more backspace to leave
  // it.
  for (int i = 0; i < 3; ++i) q.backspace();
  EXPECT_EQ(q.typed, "");
  EXPECT_EQ(q.mode, HintMode::search);
  EXPECT_TRUE(q.matches.empty());
  EXPECT_EQ(q.backspace(), Outcome::updated());  // an empty query returns to the labels
  EXPECT_EQ(q.mode, HintMode::labels);
}

TEST(HintSearch, Rank) {
  struct Case {
    std::string query;
    std::vector<std::string> titles;
    Indexes expected;
  };
  // Expected lists hold title indexes, best first, with ties in input order. For "sav" the word
  // starts in "File Save" and "Save" (1, 2) come before the matches inside a word, "Unsaved" and
  // "Autosave" (0, 3).
  const std::vector<Case> cases = {
      {"sav", {"Unsaved", "File Save", "Save", "Autosave"}, {1, 2, 0, 3}},
      {"save as", {"Save As\u2026", "Save all"}, {0}},
      {"Cafe", {"Caf\u00e9"}, {0}},
      {"\uff53\uff41\uff56\uff45", {"Save"}, {0}},  // full-width letters
      {"   ", {"Save", " "}, {}},
      {"", {"Save"}, {}},
      {"  save  ", {"Save"}, {0}},
      {"save", {"", "save"}, {1}},
      {"caf", {"le caf\u00e9", "cafe", "xcafx"}, {0, 1, 2}},  // a word prefix ties a title prefix
      {"2", {"Item 2b", "A2"}, {0, 1}},
      {"...", {"Open\u2026"}, {0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HintSearch::rank(c.query, c.titles), c.expected) << c.query;
  }
  EXPECT_EQ(HintSearch::words("File\u2014Save as: x2 \u00e9t\u00e9!"),
            (std::vector<std::string>{"File", "Save", "as", "x2", "\u00e9t\u00e9"}));
  EXPECT_TRUE(HintSearch::words(" - ").empty());
}

TEST(ScrollKeys, StepTable) {
  using Step = ScrollKeys::Step;
  struct Case {
    std::string key;
    bool shift;
    double page;
    std::optional<Step> expected;
  };
  // The first number is the vertical step, the second the horizontal one. The d, u and space rows
  // fit half a page but at least 192: 300 gives 192 instead of 150, 1000 gives 500. The f and b
  // rows fit nine tenths. Shift reverses space and g but not d, and an upper-case G is not taken
  // as g with Shift.
  const std::vector<Case> cases = {
      {"j", false, 300, Step{64, 0, false}},    {"\u2193", true, 300, Step{64, 0, false}},
      {"k", false, 300, Step{-64, 0, false}},   {"\u2190", false, 300, Step{0, -64, false}},
      {"l", false, 300, Step{0, 64, false}},    {"d", false, 300, Step{192, 0, false}},
      {"d", true, 300, Step{192, 0, false}},    {" ", true, 300, Step{-192, 0, false}},
      {" ", false, 300, Step{192, 0, false}},   {"f", false, 300, Step{270, 0, false}},
      {"f", false, 1000, Step{900, 0, false}},  {"u", false, 1000, Step{-500, 0, false}},
      {"b", false, 1000, Step{-900, 0, false}}, {"G", false, 300, std::nullopt},
      {"g", true, 300, Step{1000000, 0, true}}, {"g", false, 300, Step{-1000000, 0, true}},
      {"x", false, 300, std::nullopt},          {"jj", false, 300, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScrollKeys::step(c.key, c.shift, c.page), c.expected) << c.key << " " << c.page;
  }
}

TEST(ScrollKeys, Glide) {
  using Steps = std::vector<std::int64_t>;
  // These numbers fit a cubic ease-out whose running positions are rounded: 100 * (1 - 0.75^3) =
  // 57.8 gives 58, the next position 87.5 gives 88, and each step is the difference, here 30.
  EXPECT_EQ(ScrollKeys::glide(100, 4), (Steps{58, 30, 10, 2}));
  EXPECT_EQ(ScrollKeys::glide(-100, 4), (Steps{-58, -30, -10, -2}));
  EXPECT_EQ(ScrollKeys::glide(3, 5), (Steps{1, 1, 1, 0, 0}));
  EXPECT_EQ(ScrollKeys::glide(2.5, 1), (Steps{3}));
  // Halves round away from zero, and zero frames still give the whole distance as one step.
  EXPECT_EQ(ScrollKeys::glide(-2.5, 0), (Steps{-3}));
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(ScrollKeys::glide(std::nan(""), 4).empty());
  EXPECT_TRUE(ScrollKeys::glide(inf, 4).empty());
  EXPECT_TRUE(ScrollKeys::glide(-inf, 1).empty());
  const auto max = std::numeric_limits<std::int64_t>::max();
  const auto min = std::numeric_limits<std::int64_t>::min();
  // A finite distance beyond the int64 range is pinned to its limit, unlike NaN and infinity,
  // which give no steps.
  EXPECT_EQ(ScrollKeys::glide(1e300, 1), (Steps{max}));
  EXPECT_EQ(ScrollKeys::glide(-1e300, 1), (Steps{min}));
  const auto pinned = ScrollKeys::glide(-1e300, 3);
  EXPECT_EQ(std::accumulate(pinned.begin(), pinned.end(), std::int64_t{0}), min);

  std::mt19937_64 random(115);
  std::uniform_real_distribution<double> unit(-1, 1);
  for (int i = 0; i < 2000; ++i) {
    // Sizes reach from 10 to 10^9 and frames run from 1 to 40. Rounding each step alone would
    // drift from the total: 3 over 5 frames is 0.6 each, which rounds to 1 and adds up to 5.
    const double distance = unit(random) * std::pow(10.0, 1 + i % 9);
    const std::int64_t frames = 1 + i % 40;
    const auto steps = ScrollKeys::glide(distance, frames);
    ASSERT_EQ(steps.size(), static_cast<std::size_t>(frames));
    EXPECT_EQ(std::accumulate(steps.begin(), steps.end(), std::int64_t{0}),
              static_cast<std::int64_t>(std::round(distance)))
        << distance << " over " << frames;
  }
}

}  // namespace
}  // namespace kelvo
