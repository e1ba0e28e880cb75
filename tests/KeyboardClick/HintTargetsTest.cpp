/*
 * Checks the way from an accessibility element to a labelled hint target: its role gives a kind,
 * clipping gives the visible part, cleaning removes small and repeated frames and puts the rest in
 * reading order, and a generator makes the labels. The helpers build candidates that differ only
 * in frame and tag, then compare results by tag. Cleaning is also compared with a simple quadratic
 * form on random frames, and the labels are tested for length, uniqueness and prefixes over a long
 * range of counts.
 */
#include "KeyboardClick/HintTargets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using geometry::Rect;

HintCandidate at(const Rect& frame, std::int64_t tag) {
  return {"AXButton", std::nullopt, "", frame, HintKind::button, tag};
}

// Comparing tags shows which candidates survived and in what order, and also works for frames
// holding NaN, a value that does not equal itself.
std::vector<std::int64_t> tags(const std::vector<HintCandidate>& list) {
  std::vector<std::int64_t> out;
  for (const auto& c : list) out.push_back(c.tag);
  return out;
}

TEST(HintRoles, RoleTable) {
  struct Case {
    std::string role;
    std::optional<std::string> subrole;
    std::optional<HintKind> expected;
  };
  // The subrole takes precedence: "AXButton" is a button alone, a tab with "AXTabButton" and
  // nothing with "AXCloseButton". A secure text field is refused whether the role or the subrole
  // names it.
  const std::vector<Case> cases = {
      {"AXButton", "AXTabButton", HintKind::tab},
      {"AXButton", "AXCloseButton", std::nullopt},
      {"AXButton", std::nullopt, HintKind::button},
      {"AXDockItem", std::nullopt, HintKind::button},
      {"AXRadioButton", std::nullopt, HintKind::toggle},
      {"AXRadioButton", "AXTabButton", HintKind::tab},
      {"AXSecureTextField", std::nullopt, std::nullopt},
      {"AXTextField", "AXSecureTextField", std::nullopt},
      {"AXTextField", std::nullopt, HintKind::field},
      {"AXSearchField", std::nullopt, HintKind::field},
      {"AXStaticText", std::nullopt, std::nullopt},
      {"AXLink", std::nullopt, HintKind::link},
      {"AXSwitch", std::nullopt, HintKind::toggle},
      {"AXTab", std::nullopt, HintKind::tab},
      {"AXRow", std::nullopt, HintKind::row},
      {"AXMenuBarItem", std::nullopt, HintKind::menuItem},
      {"AXSlider", std::nullopt, HintKind::slider},
      {"AXGroup", std::nullopt, std::nullopt},
      {"axbutton", std::nullopt, std::nullopt},  // compared exactly
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HintRoles::kind(c.role, c.subrole), c.expected) << c.role;
  }
  EXPECT_EQ(HintRoles::skipped().size(), 7u);
  EXPECT_TRUE(HintRoles::skipped().count("AXMatte"));
  EXPECT_TRUE(HintRoles::clipping().count("AXWebArea"));
  EXPECT_TRUE(HintRoles::windowButtons().count("AXFullScreenButton"));
  EXPECT_TRUE(HintRoles::allowedInsideRow(HintKind::toggle));
  EXPECT_FALSE(HintRoles::allowedInsideRow(HintKind::field));
  EXPECT_FALSE(HintRoles::isLeaf(HintKind::row));
  EXPECT_TRUE(HintRoles::isLeaf(HintKind::slider));
  EXPECT_TRUE(focusesInsteadOfPressing(HintKind::field));
  EXPECT_TRUE(prefersRealClick(HintKind::slider));
  EXPECT_FALSE(prefersRealClick(HintKind::button));
  EXPECT_EQ(hintKindFromString("menuItem"), HintKind::menuItem);
  EXPECT_EQ(hintKindFromString("MenuItem"), std::nullopt);
}

TEST(HintTargets, VisiblePart) {
  const Rect element(0, 0, 10, 10);
  // The least visible side is 4: a clip starting at 6.5 leaves 3.5 and is refused, one starting at
  // 6 leaves exactly 4 and passes.
  EXPECT_EQ(HintTargets::visiblePart(element, Rect(6.5, -50, 100, 100)), std::nullopt);  // 3.5
  EXPECT_EQ(HintTargets::visiblePart(element, Rect(6, -50, 100, 100)), Rect(6, 0, 4, 10));
  EXPECT_EQ(HintTargets::visiblePart(Rect(0, 0, 0, 10), Rect(-5, -5, 50, 50)), std::nullopt);
  EXPECT_EQ(HintTargets::visiblePart(element, Rect(20, 20, 5, 5)), std::nullopt);
  EXPECT_EQ(HintTargets::visiblePart(element, Rect(10, 0, 5, 5)), std::nullopt);  // touching
}

TEST(HintTargets, CleanDropsSmallAndNearDuplicateFramesAndKeepsTheLimit) {
  const auto first = at({100, 100, 50, 20}, 1);
  EXPECT_EQ(tags(HintTargets::clean({first, at({101.5, 99, 52, 22}, 2)}, 10)),
            (std::vector<std::int64_t>{1}));
  EXPECT_EQ(tags(HintTargets::clean({first, at({103, 100, 50, 20}, 2)}, 10)),
            (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(tags(HintTargets::clean({first, at({300, 100, 3.9, 20}, 2)}, 10)),
            (std::vector<std::int64_t>{1}));
  const std::vector<HintCandidate> three = {first, at({0, 0, 10, 10}, 2), at({0, 50, 10, 10}, 3)};
  EXPECT_EQ(tags(HintTargets::clean(three, 0)), std::vector<std::int64_t>{});
  EXPECT_EQ(tags(HintTargets::clean(three, -5)), std::vector<std::int64_t>{});  // counts as 0
  EXPECT_EQ(tags(HintTargets::clean(three, std::numeric_limits<std::int64_t>::min())),
            std::vector<std::int64_t>{});
  // The limit cuts after ordering: tag 1 came first in the input but has the largest y, so a limit
  // of 2 drops it.
  EXPECT_EQ(tags(HintTargets::clean(three, 2)), (std::vector<std::int64_t>{2, 3}));
  EXPECT_EQ(tags(HintTargets::clean(three, 100)), (std::vector<std::int64_t>{2, 3, 1}));
}

TEST(HintTargets, ReadingOrderFormsRowsFromTheirFirstElement) {
  // midY 100, 110, 113, 125: the third is 13 below the first, the fourth 12 below the third.
  const std::vector<HintCandidate> rows = {at({50, 90, 10, 20}, 1), at({10, 100, 10, 20}, 2),
                                           at({40, 103, 10, 20}, 3), at({5, 115, 10, 20}, 4)};
  // A row is measured from its first element, not from the previous one: 113 is only 3 below 110
  // but starts a new row, and 125 joins it. Within each row minX decides, giving 2, 1 and then 4,
  // 3.
  EXPECT_EQ(tags(HintTargets::readingOrder(rows)), (std::vector<std::int64_t>{2, 1, 4, 3}));
  // The same midY and minX keep input order.
  EXPECT_EQ(tags(HintTargets::readingOrder({at({5, 5, 10, 10}, 7), at({5, 5, 20, 10}, 3)})),
            (std::vector<std::int64_t>{7, 3}));
  // A NaN frame from the accessibility tree sorts last, alone in its row, and leaves the
  // others in order.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A less-than comparison with NaN is false both ways, which breaks the ordering a sort relies
  // on, so such frames need handling of their own. Tags 9 and 8 keep input order here, although 8
  // has a usable x of 5.
  const std::vector<HintCandidate> withNaN = {at({nan, nan, 10, 10}, 9), at({50, 90, 10, 20}, 1),
                                              at({10, 100, 10, 20}, 2), at({5, nan, 5, 5}, 8),
                                              at({5, 115, 10, 20}, 4)};
  EXPECT_EQ(tags(HintTargets::readingOrder(withNaN)), (std::vector<std::int64_t>{2, 1, 4, 9, 8}));
  EXPECT_EQ(tags(HintTargets::readingOrder({at({nan, 5, 10, 10}, 1), at({3, 5, 10, 10}, 2)})),
            (std::vector<std::int64_t>{2, 1}));
}

// The plain form of the cleaning: every candidate against every kept one.
std::vector<HintCandidate> plainClean(const std::vector<HintCandidate>& candidates,
                                      std::int64_t limit) {
  // Each candidate is compared with kept ones only, so near-duplicates do not chain: with x at 0,
  // 2 and 4 and equal sizes the second goes, and the third stays because it is 4 from the first.
  std::vector<HintCandidate> kept;
  for (const auto& c : candidates) {
    if (c.frame.width() < 4 || c.frame.height() < 4) continue;
    bool duplicate = false;
    for (const auto& k : kept) {
      // The bounds are inclusive. A difference with a NaN is NaN and fails the comparison, as does
      // infinity minus infinity, so a frame with such an origin is never a duplicate.
      duplicate = duplicate || (std::fabs(c.frame.minX() - k.frame.minX()) <= 2 &&
                                std::fabs(c.frame.minY() - k.frame.minY()) <= 2 &&
                                std::fabs(c.frame.width() - k.frame.width()) <= 3 &&
                                std::fabs(c.frame.height() - k.frame.height()) <= 3);
    }
    if (!duplicate) kept.push_back(c);
  }
  auto ordered = HintTargets::readingOrder(kept);
  // The clamp comes before the cast, since a negative limit turned into size_t would be huge and
  // keep everything.
  const auto keep = static_cast<std::size_t>(limit < 0 ? 0 : limit);
  if (ordered.size() > keep) ordered.resize(keep);
  return ordered;
}

TEST(HintTargets, CleanEqualsThePlainFormOnCrowdedRandomFrames) {
  std::mt19937_64 random(113);
  std::uniform_real_distribution<double> unit(0, 1);
  const double specials[] = {std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             1e12 - 1,
                             1e12 + 1,
                             -4.0,
                             8.0,
                             15.99};
  for (int round = 0; round < 40; ++round) {
    std::vector<HintCandidate> candidates;
    const double spanX = round % 2 ? 60 : 800;  // a crowded field makes many near-duplicates
    for (int i = 0; i < 300; ++i) {
      // Half steps for the origin make differences of exactly 2 possible, which tests the
      // inclusive edge. Sizes are whole numbers from 3 to 14, so some fall under the least size of
      // 4.
      Rect frame(std::floor(unit(random) * spanX * 2) / 2, std::floor(unit(random) * 400 * 2) / 2,
                 3 + std::floor(unit(random) * 12), 3 + std::floor(unit(random) * 12));
      if (unit(random) < 0.03) frame.origin.x = specials[i % 7];
      if (unit(random) < 0.03) frame.origin.y = specials[(i + 3) % 7];
      candidates.push_back(at(frame, i));
    }
    // Limits run from -50 to 340: negative ones, real cuts, and more than the 300 candidates.
    const std::int64_t limit = round * 10 - 50;
    EXPECT_EQ(tags(HintTargets::clean(candidates, limit)), tags(plainClean(candidates, limit)))
        << "round " << round;
  }
}

TEST(HintLabels, MakeAndPrefixCheck) {
  // The letter "a" is given up as a label and extended to "aa" and "ab", so no label starts
  // another; the short "b" leads the list.
  EXPECT_EQ(HintLabels::make(3, "ab"), (std::vector<std::string>{"b", "aa", "ab"}));
  EXPECT_EQ(HintLabels::make(2, "ab"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(HintLabels::make(1, "ab"), (std::vector<std::string>{""}));
  EXPECT_EQ(HintLabels::make(0, "ab"), std::vector<std::string>{});
  EXPECT_EQ(HintLabels::make(-3, "ab"), std::vector<std::string>{});
  // Repeats by case and non-letters are dropped, which leaves one letter here, too few to tell
  // five targets apart.
  EXPECT_EQ(HintLabels::make(5, "aA1"), std::vector<std::string>{});
  EXPECT_EQ(HintLabels::make(3, "Ab-b"), (std::vector<std::string>{"b", "aa", "ab"}));
  // The home row has 14 letters. For 15 targets "s" is extended into two labels, so 13 single
  // letters plus "ss" and "sa" make 15; for 14 targets it stays whole and leads.
  const auto fifteen = HintLabels::make(15, HintLabels::homeRow);
  ASSERT_EQ(fifteen.size(), 15u);
  EXPECT_EQ(fifteen.front(), "a");
  EXPECT_EQ(fifteen[12], "h");
  EXPECT_EQ(fifteen[13], "ss");
  EXPECT_EQ(fifteen[14], "sa");
  EXPECT_EQ(HintLabels::make(14, HintLabels::homeRow).front(), "s");

  EXPECT_FALSE(HintLabels::isPrefixFree({"a", "ab"}));
  EXPECT_TRUE(HintLabels::isPrefixFree({"b", "aa", "ab"}));
  EXPECT_FALSE(HintLabels::isPrefixFree({"a", "a"}));
  EXPECT_TRUE(HintLabels::isPrefixFree({}));
  EXPECT_TRUE(HintLabels::isPrefixFree({"x"}));
}

// Every count up to 2,000 (the most elements a window shows) with both alphabets: exactly
// `count` distinct labels, no label the start of another, none longer than ceil(log_k count).
// Labels are checked as numbers in base k + 1 (letter i is the digit i + 1), so that a table
// of flags, not a hash set, tells which labels and prefixes exist: 4 million labels stay quick.
TEST(HintLabels, EveryCountGivesShortPrefixFreeLabels) {
  for (std::string_view alphabet : {HintLabels::homeRow, HintLabels::allLetters}) {
    const std::size_t k = alphabet.size();
    const std::size_t base = k + 1;
    // Each entry holds the last count that used that code, so the table need not be cleared
    // between counts. Zero means unused, as counts start at 1.
    std::vector<std::uint32_t> seenIn(base * base * base * base, 0);
    std::vector<std::size_t> codes;
    for (std::int64_t count = 1; count <= 2000; ++count) {
      const auto labels = HintLabels::make(count, alphabet);
      ASSERT_EQ(labels.size(), static_cast<std::size_t>(count));
      // Exact for these counts: k^n is never within rounding of a count up to 2,000.
      const auto longest = static_cast<std::size_t>(std::ceil(
          std::log(static_cast<double>(count)) / std::log(static_cast<double>(k)) - 1e-9));
      const auto stamp = static_cast<std::uint32_t>(count);
      codes.clear();
      // Plain checks inside the loops, one assertion per count: 4 million gtest assertions
      // would cost seconds under the sanitizers.
      std::string fault;
      for (const std::string& label : labels) {
        // The fault is set before the table is read, so the code of a label that is too long never
        // serves as an index.
        if (label.size() > longest || label.size() > 3) fault = "too long: " + label;
        std::size_t code = 0;
        for (char c : label) code = code * base + alphabet.find(c) + 1;
        if (fault.empty() && seenIn[code] == stamp) fault = "twice: " + label;
        if (!fault.empty()) break;
        seenIn[code] = stamp;
        codes.push_back(code);
      }
      for (std::size_t i = 0; fault.empty() && i < codes.size(); ++i) {
        // The proper prefixes of a label are its code with the last digits dropped.
        for (std::size_t prefix = codes[i] / base, n = 1; n <= labels[i].size();
             prefix /= base, ++n) {
          // The last division gives code 0, which stands for the empty label; that label may exist
          // only when it is the sole one.
          if (seenIn[prefix] == stamp) fault = "a prefix of " + labels[i];
        }
      }
      ASSERT_EQ(fault, "") << "count " << count << ", alphabet " << alphabet;
    }
  }
}

}  // namespace
}  // namespace kelvo
