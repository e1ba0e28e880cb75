/*
 * Checks the home screen's widget list and the packer that lays it out on a grid. A list holds at
 * most one widget per kind, can be edited and reordered, and is decoded tolerantly from stored
 * JSON. Its sizes become spans, pack turns the spans into placements, and neighbor uses those
 * placements to move between widgets by direction. Results are tied together by index: placement n
 * belongs to span n, which belongs to widget n. A slow cell-by-cell packer serves as a second
 * opinion on the real one.
 */
#include "HomeWidgets.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace kelvo {
namespace {

using K = HomeWidgetKind;
using S = HomeWidgetSize;
using WidgetPacker::Direction;

TEST(HomeWidget, MakeAndTables) {
  // make replaces a size the kind doesn't offer: controls has no small and becomes medium,
  // screenshots goes from small to extraLarge, and cpu has no large and becomes small. With no
  // size given, cpu gets small.
  EXPECT_EQ(HomeWidget::make(K::controls, S::small), (HomeWidget{K::controls, S::medium}));
  EXPECT_EQ(HomeWidget::make(K::cpu, std::nullopt), (HomeWidget{K::cpu, S::small}));
  EXPECT_EQ(HomeWidget::make(K::screenshots, S::small),
            (HomeWidget{K::screenshots, S::extraLarge}));
  EXPECT_EQ(HomeWidget::make(K::cpu, S::large), (HomeWidget{K::cpu, S::small}));
  EXPECT_EQ(homewidgets::title(K::meeting), "Next meeting");
  EXPECT_EQ(homewidgets::title(K::wifi), "Wi-Fi");
  EXPECT_EQ(homewidgets::title(S::extraLarge), "Extra Large");
  EXPECT_EQ(homewidgets::span(S::large), (WidgetSpan{2, 2}));
  EXPECT_EQ(homewidgets::kindFromString("cpu"), K::cpu);
  EXPECT_FALSE(homewidgets::kindFromString("radio"));
  EXPECT_EQ(homewidgets::sizeFromString("extraLarge"), S::extraLarge);
  EXPECT_EQ(HomeWidget::make(K::cpu, std::nullopt).id(), "cpu");
  // Decoding a single widget keeps the size as written, even small for controls, which make would
  // change. Both members are required.
  EXPECT_EQ(homeWidgetFromJSON(R"({"kind":"controls","size":"small"})"),
            (HomeWidget{K::controls, S::small}));
  EXPECT_FALSE(homeWidgetFromJSON(R"({"kind":"controls"})"));
}

TEST(HomeWidgetList, EditsAndNormalising) {
  // Of two widgets of the same kind the first stays, with its size.
  EXPECT_EQ(
      HomeWidgetList({{K::cpu, S::medium}, {K::cpu, S::small}, {K::wifi, S::medium}}).widgets(),
      (std::vector<HomeWidget>{{K::cpu, S::medium}, {K::wifi, S::medium}}));
  EXPECT_TRUE(HomeWidgetList::standard().missing().empty());
  EXPECT_EQ(HomeWidgetList().missing(), homewidgets::allKinds());
  HomeWidgetList list({{K::cpu, S::small}});
  // cpu is already in the list, so this adds nothing; the count of 2 further down relies on it.
  list.add(K::cpu);
  list.add(K::meeting);
  EXPECT_EQ(list.widgets().back(), (HomeWidget{K::meeting, S::medium}));
  list.add(K::controls);
  // controls can't be small, so its size stays medium.
  list.resize(K::controls, S::small);
  EXPECT_EQ(list.widgets().back().size, S::medium);
  list.resize(K::cpu, S::medium);
  EXPECT_EQ(list.widgets().front().size, S::medium);
  list.remove(K::meeting);
  EXPECT_EQ(list.widgets().size(), 2u);

  auto kinds = [](const HomeWidgetList& l) {
    std::vector<K> out;
    for (const auto& w : l.widgets()) out.push_back(w.kind);
    return out;
  };
  const HomeWidgetList abc({{K::cpu, S::small}, {K::wifi, S::small}, {K::battery, S::small}});
  HomeWidgetList m = abc;
  // The moved widget takes the target's place: going forward it lands after the target, going back
  // it lands before it.
  m.move(K::cpu, K::battery);
  EXPECT_EQ(kinds(m), (std::vector<K>{K::wifi, K::battery, K::cpu}));
  m = abc;
  m.move(K::battery, K::cpu);
  EXPECT_EQ(kinds(m), (std::vector<K>{K::battery, K::cpu, K::wifi}));
  m = abc;
  // A move onto itself, or to a kind that isn't in the list, changes nothing.
  m.move(K::cpu, K::cpu);
  m.move(K::cpu, K::meeting);
  EXPECT_EQ(m, abc);
}

TEST(HomeWidgetList, TolerantDecoding) {
  const HomeWidgetList& standard = HomeWidgetList::standard();
  // The second member is empty where the standard list is expected. That happens when there is no
  // stored value, when it isn't a JSON array, or when an element isn't an object. Milder trouble
  // is repaired item by item: an unknown kind is dropped and a bad size becomes the default. A
  // valid empty array stays empty, so a user's cleared list doesn't fill up again.
  const std::pair<std::optional<std::string>, std::optional<std::vector<HomeWidget>>> cases[] = {
      {std::nullopt, std::nullopt},
      {"not json", std::nullopt},
      {R"({"kind":"cpu"})", std::nullopt},
      {R"([1,{"kind":"cpu"}])", std::nullopt},
      {"[]", std::vector<HomeWidget>{}},
      {R"([{"kind":"cpu","size":"huge"}])", std::vector<HomeWidget>{{K::cpu, S::small}}},
      {R"([{"kind":"radio"},{"kind":"wifi","size":3}])",
       std::vector<HomeWidget>{{K::wifi, S::small}}},
      {R"([{"kind":"cpu","size":"medium"},{"kind":"cpu"}])",
       std::vector<HomeWidget>{{K::cpu, S::medium}}},
  };
  for (const auto& [bytes, expected] : cases) {
    auto decoded =
        HomeWidgetList::decode(bytes ? std::optional<std::string_view>(*bytes) : std::nullopt);
    if (expected) {
      EXPECT_EQ(decoded.widgets(), *expected) << bytes.value_or("(none)");
    } else {
      EXPECT_EQ(decoded, standard) << bytes.value_or("(none)");
    }
  }
  auto encoded = standard.encoded();
  ASSERT_TRUE(encoded);
  EXPECT_EQ(HomeWidgetList::decode(*encoded), standard);
}

// Keeps the list's order, which lets a placement index stand for the widget at the same index.
std::vector<WidgetSpan> spansOf(const HomeWidgetList& list) {
  std::vector<WidgetSpan> spans;
  for (const auto& w : list.widgets()) spans.push_back(homewidgets::span(w.size));
  return spans;
}

TEST(WidgetPacker, StandardGridAndNeighbours) {
  // Placements read column, row, width, height. Each span takes the first free spot, scanning row
  // by row from the left: after the 4x2 and the 2x2, the four single cells fill columns 2 and 3 of
  // rows 2 and 3.
  const auto placements = WidgetPacker::pack(spansOf(HomeWidgetList::standard()), 4);
  EXPECT_EQ(placements, (std::vector<WidgetPlacement>{{0, 0, 4, 2},
                                                      {0, 2, 2, 2},
                                                      {2, 2, 1, 1},
                                                      {3, 2, 1, 1},
                                                      {2, 3, 1, 1},
                                                      {3, 3, 1, 1},
                                                      {0, 4, 2, 1},
                                                      {2, 4, 2, 1},
                                                      {0, 5, 1, 1},
                                                      {1, 5, 2, 1}}));
  EXPECT_EQ(WidgetPacker::rowCount(placements), 6);
  EXPECT_EQ(WidgetPacker::neighbor(0, Direction::down, placements), 2u);
  // The scores fit the distance between centres along the direction plus twice the distance across
  // it. Item 0 has its centre at (2, 1) and item 2 at (2.5, 2.5), giving 1.5 + 2 * 0.5 = 2.5. Item
  // 1 at (1, 3) gives 2 + 2 * 1 = 4, so item 2 wins.
  EXPECT_EQ(WidgetPacker::score(placements[0], placements[2], Direction::down), 2.5);
  EXPECT_EQ(WidgetPacker::score(placements[0], placements[1], Direction::down), 4);
  EXPECT_EQ(WidgetPacker::neighbor(2, Direction::right, placements), 3u);
  EXPECT_EQ(WidgetPacker::neighbor(9, Direction::right, placements), 5u);
  // Items that share no row get 100 on top: 1.5 + 2 * 2 + 100. Item 7 would come to 103, but it
  // starts at column 2, inside item 9's columns 1 and 2, so it isn't a neighbour to the right.
  EXPECT_EQ(WidgetPacker::score(placements[9], placements[5], Direction::right), 105.5);
  EXPECT_FALSE(WidgetPacker::neighbor(0, Direction::left, placements));
  EXPECT_FALSE(WidgetPacker::neighbor(0, Direction::right, placements));
  EXPECT_FALSE(WidgetPacker::neighbor(0, Direction::up, placements));
  // There are ten placements, so -1 and 10 lie just outside the valid indexes and give no
  // neighbour.
  EXPECT_FALSE(WidgetPacker::neighbor(-1, Direction::up, placements));
  EXPECT_FALSE(WidgetPacker::neighbor(10, Direction::up, placements));
  EXPECT_EQ(WidgetPacker::rowCount({}), 0);

  const std::vector<WidgetPlacement> abc{{1, 0, 1, 1}, {0, 1, 1, 1}, {2, 1, 1, 1}};
  EXPECT_EQ(WidgetPacker::score(abc[0], abc[1], Direction::down), 103);
  EXPECT_EQ(WidgetPacker::score(abc[0], abc[2], Direction::down), 103);
  // Both candidates score 103; the tie goes to the lower index.
  EXPECT_EQ(WidgetPacker::neighbor(0, Direction::down, abc), 1u);
}

TEST(WidgetPacker, ClampsAndFillsGaps) {
  // A span wider than the grid shrinks to its width, and zero rows become one. Below, a grid of
  // zero columns is treated as one column.
  EXPECT_EQ(WidgetPacker::pack({{5, 0}}, 3), (std::vector<WidgetPlacement>{{0, 0, 3, 1}}));
  EXPECT_EQ(WidgetPacker::pack({{2, 1}, {1, 1}}, 0),
            (std::vector<WidgetPlacement>{{0, 0, 1, 1}, {0, 1, 1, 1}}));
  EXPECT_EQ(WidgetPacker::pack({{2, 1}, {1, 1}, {2, 1}}, 3),
            (std::vector<WidgetPlacement>{{0, 0, 2, 1}, {2, 0, 1, 1}, {0, 1, 2, 1}}));
}

// The plain cell-grid first fit, as a reference for small grids.
std::vector<WidgetPlacement> packOnCells(const std::vector<WidgetSpan>& spans,
                                         std::int64_t columns) {
  const std::int64_t width = std::max<std::int64_t>(columns, 1);
  std::vector<std::vector<bool>> grid;
  std::vector<WidgetPlacement> out;
  for (const auto& span : spans) {
    const std::int64_t w = std::clamp<std::int64_t>(span.columns, 1, width);
    const std::int64_t h = std::max<std::int64_t>(span.rows, 1);
    // The loop needs no upper bound: w is at most width, and rows past the end of the grid are
    // free, so the search succeeds at row grid.size() at the latest.
    for (std::int64_t r = 0;; ++r) {
      bool placed = false;
      for (std::int64_t c = 0; c <= width - w && !placed; ++c) {
        bool free = true;
        for (std::int64_t y = r; y < r + h && free; ++y) {
          for (std::int64_t x = c; x < c + w && free; ++x) {
            if (y < std::int64_t(grid.size()) && grid[y][x]) free = false;
          }
        }
        if (!free) continue;
        while (std::int64_t(grid.size()) < r + h) grid.emplace_back(width, false);
        // The grid has been extended to r + h rows by now, so these writes stay in range.
        for (std::int64_t y = r; y < r + h; ++y) {
          for (std::int64_t x = c; x < c + w; ++x) grid[y][x] = true;
        }
        out.push_back({c, r, w, h});
        placed = true;
      }
      if (placed) break;
    }
  }
  return out;
}

TEST(WidgetPacker, SamePlacementsAsTheCellGrid) {
  // A fixed seed gives the same 300 rounds on each run, so the round number in a failure is enough
  // to reproduce it.
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::vector<WidgetSpan> spans(random() % 12);
    for (auto& span : spans) {
      // Columns run from -1 to 4 and rows from -1 to 2, so clamping is covered as well. The cast
      // comes before the subtraction because random() is unsigned and 0 - 1 would wrap around.
      span = {std::int64_t(random() % 6) - 1, std::int64_t(random() % 4) - 1};
    }
    const std::int64_t columns = std::int64_t(random() % 6) - 1;
    EXPECT_EQ(WidgetPacker::pack(spans, columns), packOnCells(spans, columns)) << round;
  }
}

// A span this tall would need billions of grid cells; blocks make it cost nothing.
TEST(WidgetPacker, HugeSpanPacksAtOnce) {
  const std::int64_t tall = std::numeric_limits<std::int32_t>::max();
  const auto placements = WidgetPacker::pack({{1, tall}, {1, 1}, {2, 1}}, 2);
  EXPECT_EQ(placements,
            (std::vector<WidgetPlacement>{{0, 0, 1, tall}, {1, 0, 1, 1}, {0, tall, 2, 1}}));
  // The two-column span has to go below the tall one, at row 2147483647. The row count is one more
  // than 32 bits can hold with a sign, hence the 64-bit type.
  EXPECT_EQ(WidgetPacker::rowCount(placements), tall + 1);
  const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
  // The second block starts where the first ends, at the largest 64-bit value. Its own end can't
  // be represented, so only the row is compared.
  EXPECT_EQ(WidgetPacker::pack({{1, huge}, {1, huge}}, 1)[1].row, huge);
}

}  // namespace
}  // namespace kelvo
