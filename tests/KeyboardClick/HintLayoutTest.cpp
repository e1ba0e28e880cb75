/*
 * Checks where hint chips go beside the elements they label. An anchor is chosen from the
 * element's kind and size, candidates turns it into eight positions in order of preference, and
 * place walks the elements in order and takes the cheapest position given the chips already set.
 * Earlier elements therefore influence later ones, and the order of the input matters. A slow,
 * direct version of the same placement serves as the reference for a comparison on random frames.
 */
#include "KeyboardClick/HintLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace kelvo {
namespace {

using geometry::Point;
using geometry::Rect;
using geometry::Size;
using HintLayout::Anchor;

TEST(HintLayout, AnchorTable) {
  struct Case {
    HintKind kind;
    Rect frame;
    Size chip;
    Anchor expected;
  };
  // The limits are tested on both sides: a link 30 high gets its chip outside on the left, one 31
  // high has it straddle the edge. The first button is wide enough to straddle, since 40 is more
  // than 20 + 14.
  const std::vector<Case> cases = {
      {HintKind::button, {0, 0, 40, 20}, {20, 14}, Anchor::straddle},
      {HintKind::button, {0, 0, 40, 20}, {27, 14}, Anchor::center},    // 40 <= 27 + 14
      {HintKind::button, {0, 0, 40, 10.5}, {20, 14}, Anchor::center},  // 10.5 <= 0.75 * 14
      {HintKind::link, {0, 0, 200, 30}, {20, 14}, Anchor::outsideLeft},
      {HintKind::link, {0, 0, 200, 31}, {20, 14}, Anchor::straddle},
      {HintKind::toggle, {0, 0, 200, 20}, {20, 14}, Anchor::outsideLeft},
      {HintKind::menuItem, {0, 0, 200, 40}, {20, 14}, Anchor::straddle},
      {HintKind::row, {0, 0, 600, 24}, {20, 14}, Anchor::insideLeft},
      {HintKind::slider, {0, 0, 100, 24}, {20, 14}, Anchor::straddle},
      {HintKind::field, {0, 0, 100, 24}, {20, 14}, Anchor::straddle},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HintLayout::anchor(c.kind, c.frame, c.chip), c.expected) << toString(c.kind);
  }
}

TEST(HintLayout, CandidatesAndSingleElement) {
  const Rect frame(100, 200, 80, 24);
  const auto options = HintLayout::candidates(frame, {20, 14}, Anchor::straddle);
  // The chosen anchor comes first, followed by a fixed list that itself starts with straddle,
  // hence the repeated first point. Straddling centres the chip on the left edge: x = 100 - 20 / 2
  // = 90, y = 200 + 12 - 7 = 205.
  const std::vector<Point> expected = {{90, 205}, {90, 205}, {77, 205},  {106, 205},
                                       {98, 190}, {98, 220}, {145, 205}, {170, 205}};
  for (std::size_t k = 0; k < 8; ++k) {
    EXPECT_EQ(options[k].origin, expected[k]) << k;
    EXPECT_EQ(options[k].size, (Size{20, 14}));
  }
  EXPECT_EQ(HintLayout::candidates(frame, {20, 14}, Anchor::center)[0].origin, (Point{130, 205}));
  EXPECT_EQ(HintLayout::candidates(frame, {20, 14}, Anchor::insideLeft)[0].origin,
            (Point{106, 205}));

  const std::vector<Rect> one = {frame};
  const std::vector<Size> sizes = {{20, 14}};
  // With no neighbours and no earlier chips, only the rank of a candidate costs anything, so the
  // first one wins. A null rectangle means that there are no bounds to keep to.
  EXPECT_EQ(HintLayout::place(one, sizes, {}, Rect::null()), (std::vector<Rect>{options[0]}));
}

TEST(HintLayout, CostPrefersTheFreeCandidateAndKeepsToTheBounds) {
  // Element 0's chip lands on its centre at (78, 0, 20, 14). Element 1's first (centre)
  // candidate, (59, 10, 20, 14), meets that chip grown by 1 point in a 2 x 5 patch: cost
  // 6 x 10 = 60. Its second (straddle) candidate touches nothing: cost 8, and it wins.
  const std::vector<Rect> targets = {{80, 0, 16, 14}, {49, 14, 40, 6}};
  const std::vector<Size> sizes = {{20, 14}, {20, 14}};
  const std::vector<Anchor> anchors = {Anchor::center, Anchor::center};
  const auto options1 = HintLayout::candidates(targets[1], sizes[1], Anchor::center);
  // A negative inset grows the rectangle on every side, here to (77, -1, 22, 16). The first
  // candidate spans x 59 to 79 and y 10 to 24, which gives the 2 x 5 overlap.
  const Rect grownChip0 = Rect(78, 0, 20, 14).insetBy(-1, -1);
  EXPECT_EQ(options1[0], Rect(59, 10, 20, 14));
  EXPECT_EQ(options1[0].intersection(grownChip0).area(), 10);
  EXPECT_EQ(options1[1].intersection(grownChip0).area(), 0);
  const auto placed = HintLayout::place(targets, sizes, anchors, Rect::null());
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[0], Rect(78, 0, 20, 14));
  EXPECT_EQ(placed[1], options1[1]);
  // Merely touching the chip still costs: the grown chip overlaps by a 1-point strip (cost
  // 6 x 5 = 30), so the free straddle candidate (cost 8) wins again.
  const std::vector<Rect> touching = {{80, 0, 16, 14}, {48, 14, 40, 6}};
  const auto options2 = HintLayout::candidates(touching[1], sizes[1], Anchor::center);
  EXPECT_EQ(options2[0].maxX(), 78);
  EXPECT_EQ(HintLayout::place(touching, sizes, anchors, Rect::null())[1], options2[1]);

  const Rect screen(0, 0, 1440, 900);
  const std::vector<Rect> edge = {{2, 400, 100, 20}, {1430, 100, 60, 20}, {700, 880, 40, 30}};
  const std::vector<Size> small = {{20, 14}, {20, 14}, {1500, 14}};
  const auto kept = HintLayout::place(edge, small, {}, screen);
  EXPECT_EQ(kept[0].origin.x, 0);    // straddle at x -8, moved right
  EXPECT_EQ(kept[1].maxX(), 1440);   // would end past 1440, moved left
  // Centred at 700 + 20 - 1500 / 2 = -30. A chip that does not fit the bounds is not moved at all.
  EXPECT_EQ(kept[2].origin.x, -30);  // wider than the screen: left at its centre
}

TEST(HintLayout, MismatchedListsNeverIndexOutOfBounds) {
  const std::vector<Rect> targets = {{0, 0, 100, 20}, {0, 100, 10, 20}};
  const std::vector<Size> oneSize = {{20, 14}};
  // Too few sizes give no chips at all, not chips for the first elements only.
  EXPECT_TRUE(HintLayout::place(targets, oneSize, {}, Rect::null()).empty());
  // One size more than there are targets: the surplus is ignored and each target still gets its
  // chip.
  const std::vector<Size> sizes = {{20, 14}, {20, 14}, {5, 5}};
  const std::vector<Anchor> oneAnchor = {Anchor::insideLeft};
  const auto withWrongAnchors = HintLayout::place(targets, sizes, oneAnchor, Rect::null());
  EXPECT_EQ(withWrongAnchors, HintLayout::place(targets, sizes, {}, Rect::null()));
  ASSERT_EQ(withWrongAnchors.size(), 2u);
  // A list of anchors with the wrong length is dropped as a whole. Element 0 straddles at 0 - 20 /
  // 2 = -10; insideLeft would have put the chip to the right of the edge.
  EXPECT_EQ(withWrongAnchors[0].origin.x, -10);  // the default straddle, not insideLeft
}

TEST(HintLayout, Arrival) {
  const std::vector<Rect> frames = {{-5, -5, 10, 10}, {45, -5, 10, 10}, {-5, 95, 10, 10}};
  // Distances run from the point to the centres of the frames, (0, 0), (50, 0) and (0, 100), and
  // are divided by the largest one: 0, 50 / 100 and 100 / 100.
  EXPECT_EQ(HintLayout::arrival(frames, {0, 0}), (std::vector<double>{0, 0.5, 1}));
  const std::vector<Rect> same = {{-5, -5, 10, 10}, {-1, -1, 2, 2}};
  // Both centres lie on the point, so the largest distance is zero and must not be used as a
  // divisor.
  EXPECT_EQ(HintLayout::arrival(same, {0, 0}), (std::vector<double>{0, 0}));
  EXPECT_TRUE(HintLayout::arrival({}, {0, 0}).empty());
}

// The plain form of the placement: every candidate against every neighbour and every chip.
// Arguments keep the order of the grid form, since an intersection with NaN is not symmetric.
std::vector<Rect> plainPlace(const std::vector<Rect>& targets, const std::vector<Size>& sizes,
                             const Rect& bounds) {
  std::vector<Rect> placed;
  std::vector<Rect> grown;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const Rect& frame = targets[i];
    const Size chip = sizes[i];
    // The rule for a missing anchor list: centre the chip when the frame is at most 14 points
    // wider than it, otherwise straddle the edge.
    const Anchor a = frame.width() <= chip.width + 14 ? Anchor::center : Anchor::straddle;
    auto options = HintLayout::candidates(frame, chip, a);
    // Moving into the bounds needs a chip that fits both ways; otherwise the lower limit would lie
    // beyond the upper one.
    if (!bounds.isNull() && chip.width <= bounds.width() && chip.height <= bounds.height()) {
      for (Rect& o : options) {
        o.origin.x = std::min(std::max(o.origin.x, bounds.minX()), bounds.maxX() - chip.width);
        o.origin.y = std::min(std::max(o.origin.y, bounds.minY()), bounds.maxY() - chip.height);
      }
    }
    // Only targets that meet the frame grown by two chip widths and heights on each side count as
    // neighbours; overlaps with targets farther away cost nothing.
    const Rect reach = frame.insetBy(-2 * chip.width, -2 * chip.height);
    std::vector<std::size_t> neighbours;
    for (std::size_t j = 0; j < targets.size(); ++j) {
      if (j != i && !targets[j].intersection(reach).isNull()) neighbours.push_back(j);
    }
    std::size_t best = 0;
    double bestCost = 0;
    for (std::size_t k = 0; k < 8; ++k) {
      double onNeighbours = 0;
      for (std::size_t j : neighbours) onNeighbours += options[k].intersection(targets[j]).area();
      double onChips = 0;
      for (const Rect& g : grown) onChips += options[k].intersection(g).area();
      // Rank costs 8 per step, overlap with a neighbour its area, and overlap with a chip six
      // times its area. Candidate 3 with 10 square points on neighbours and 5 on chips costs 24 +
      // 10 + 30 = 64.
      const double cost = 8.0 * static_cast<double>(k) + onNeighbours + 6 * onChips;
      // The first candidate is taken without a comparison. If its cost is NaN, no later cost
      // compares as less and it stays; on a tie the earlier candidate is kept.
      if (k == 0 || cost < bestCost) {
        best = k;
        bestCost = cost;
      }
    }
    placed.push_back(options[best]);
    // Grown by one point so that a later chip pays even for touching this one.
    grown.push_back(placed.back().insetBy(-1, -1));
  }
  return placed;
}

// Counts two NaN values as the same, which == would not, because frames with NaN origins can pass
// it on to their chips. Zeros of either sign also compare as equal.
bool sameBits(const Rect& a, const Rect& b) {
  auto same = [](double x, double y) { return (std::isnan(x) && std::isnan(y)) || x == y; };
  return same(a.origin.x, b.origin.x) && same(a.origin.y, b.origin.y) &&
         same(a.size.width, b.size.width) && same(a.size.height, b.size.height);
}

TEST(HintLayout, PlaceEqualsThePlainForm) {
  std::mt19937_64 random(114);
  std::uniform_real_distribution<double> unit(0, 1);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // 250 frames per round: enough to fill many grid cells, few enough for the plain form.
  for (int round = 0; round < 10; ++round) {
    std::vector<Rect> targets;
    std::vector<Size> sizes;
    const double span = round % 3 == 0 ? 300 : 1600;  // crowded and spread-out windows
    for (int i = 0; i < 250; ++i) {
      Rect frame(unit(random) * span, unit(random) * span * 0.6, 4 + unit(random) * 120,
                 4 + unit(random) * 30);
      // The four remainders never fall on the same index below 250, so each odd frame has just one
      // extreme value, and each kind turns up three or four times per round.
      if (i % 97 == 5) frame.size.width = 5000;  // a row across many cells
      if (i % 89 == 7) frame.origin.x = nan;     // a NaN frame from the tree
      if (i % 83 == 9) frame.origin.y = inf;
      if (i % 79 == 11) frame.origin.x = 1e300;
      targets.push_back(frame);
      sizes.push_back({std::floor(12 + unit(random) * 20), 14});
    }
    // Bounds apply in odd rounds, and the narrow span in rounds 0, 3, 6 and 9, so the ten rounds
    // cover each pairing of the two settings.
    const Rect bounds = round % 2 ? Rect(0, 0, 1440, 900) : Rect::null();
    const auto got = HintLayout::place(targets, sizes, {}, bounds);
    const auto expected = plainPlace(targets, sizes, bounds);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      // Stops at the first difference, since a chip placed elsewhere changes the costs of those
      // after it and later differences may only follow from that.
      ASSERT_TRUE(sameBits(got[i], expected[i])) << "round " << round << ", chip " << i;
    }
  }
}

}  // namespace
}  // namespace kelvo
