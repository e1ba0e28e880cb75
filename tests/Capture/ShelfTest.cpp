/*
 * Checks the shelf of recent screenshots from layout to labels. The layout turns an item count
 * into rows, heights and a panel frame; the selection holds ids, one focused id and a set of
 * marks, and maps them to the same arrangement of one large first item above a grid. Badges and
 * the caption line are derived from plain values. The selection tests depend on call order,
 * because focus, marks and items change each other.
 */
#include "Capture/Shelf.h"

#include <gtest/gtest.h>

#include "Stores/ScreenshotStore.h"

namespace kelvo {
namespace {

using Move = ShelfSelection::Move;

TEST(ShelfLayout, DefaultGeometry) {
  const ShelfLayout layout;
  EXPECT_EQ(layout.heroThumb(), (geometry::Size{528, 330}));
  EXPECT_EQ(layout.cellWidth(), 256);
  EXPECT_EQ(layout.cellThumb(), (geometry::Size{256, 160}));
  // One item takes 422, which is the 330 of the large picture plus 92. Each grid row then adds
  // 236: 160 of picture and 76 around it. Three items need the same height as two because the row
  // is merely filled. No items, or a negative count, gives a fixed 200.
  struct Case {
    std::int64_t count;
    std::int64_t rows;
    double content;
  } cases[] = {{-1, 0, 200}, {0, 0, 200}, {1, 0, 422}, {2, 1, 658},
               {3, 1, 658},  {4, 2, 894}, {5, 2, 894}};
  for (const auto& c : cases) {
    EXPECT_EQ(layout.gridRows(c.count), c.rows) << c.count;
    EXPECT_EQ(layout.contentHeight(c.count), c.content) << c.count;
  }
  // Four items need 894, more than the panel may take, so it stops at three quarters of 900. An
  // empty shelf gets its 200 of content plus 128.
  EXPECT_EQ(layout.panelHeightFor(4, 900), 675);
  EXPECT_EQ(layout.panelHeightFor(0, 900), 328);
  // x is 1440 - 560 - 16, so the panel keeps 16 from the right edge and from the minimum y.
  EXPECT_EQ(layout.frame(500, geometry::Rect(0, 0, 1440, 900)), geometry::Rect(864, 16, 560, 500));
}

TEST(ShelfLayout, DegenerateValuesStayFinite) {
  ShelfLayout one;
  one.columns = 1;
  ShelfLayout zero;
  // Zero columns must behave as one; dividing by the raw value would fail.
  zero.columns = 0;
  for (std::int64_t n : {0, 1, 2, 7}) {
    EXPECT_EQ(zero.gridRows(n), one.gridRows(n));
    EXPECT_EQ(zero.contentHeight(n), one.contentHeight(n));
  }
  EXPECT_EQ(zero.cellWidth(), 528);
  ShelfLayout flat;
  flat.thumbAspect = 0;
  EXPECT_EQ(flat.heroThumb().height, 0);
  EXPECT_EQ(flat.contentHeight(1), 32 + 60);
}

TEST(ShelfSelection, PositionsAndIndexes) {
  // The large item fills row 0 alone and the rest wrap by two. Index 4 is the fourth of the rest,
  // so it sits in row 2, column 1. Going back, a column outside the row is clamped, but a row that
  // does not exist gives nothing.
  const ShelfSelection hero({1, 2, 3, 4, 5}, 2, true);
  EXPECT_EQ(hero.position(0), (ShelfSelection::Position{0, 0}));
  EXPECT_EQ(hero.position(2), (ShelfSelection::Position{1, 1}));
  EXPECT_EQ(hero.position(4), (ShelfSelection::Position{2, 1}));
  EXPECT_EQ(hero.index(0, 5), 0u);
  EXPECT_EQ(hero.index(1, 9), 2u);
  EXPECT_EQ(hero.index(2, -3), 3u);
  EXPECT_EQ(hero.index(3, 0), std::nullopt);
  EXPECT_EQ(hero.index(-1, 0), std::nullopt);
  // Multiplying this row by the column count would overflow, so it has to be rejected beforehand.
  EXPECT_EQ(hero.index(INT64_MAX, 0), std::nullopt);
  EXPECT_EQ(ShelfSelection({}, 2, true).index(0, 0), std::nullopt);
  const ShelfSelection plain({1, 2, 3, 4, 5, 6, 7}, 3, false);
  EXPECT_EQ(plain.position(4), (ShelfSelection::Position{1, 1}));
  EXPECT_EQ(plain.index(2, 2), 6u);  // a short last row catches the column
  EXPECT_EQ(ShelfSelection({1}, 0, false).columns, 1);
}

TEST(ShelfSelection, KeyboardMoves) {
  // Hero layout, 2 columns: a (0,0); b (1,0) c (1,1); d (2,0) e (2,1). Ids 1..5 stand for a..e.
  struct Case {
    bool heroFirst;
    int columns;
    int count;
    std::int64_t from;
    Move move;
    std::int64_t to;
  } cases[] = {
      {true, 2, 5, 1, Move::down, 2},  {true, 2, 5, 3, Move::up, 1},
      {true, 2, 5, 3, Move::down, 5},  {true, 2, 5, 5, Move::down, 5},
      {true, 2, 5, 4, Move::up, 2},    {true, 2, 5, 5, Move::right, 5},
      {true, 2, 5, 1, Move::left, 1},  {true, 2, 5, 1, Move::up, 1},
      {false, 3, 7, 5, Move::down, 7}, {false, 3, 7, 5, Move::up, 2},
      {false, 3, 7, 7, Move::down, 7},
  };
  for (const auto& c : cases) {
    std::vector<std::int64_t> ids;
    for (int i = 1; i <= c.count; ++i) ids.push_back(i);
    ShelfSelection s(ids, c.columns, c.heroFirst);
    s.focus(c.from);
    // This puts marks in place for the move to clear. Toggling also shifts the focus, so it is set
    // again before the move.
    s.toggle(c.from == 1 ? 2 : 1);
    s.focus(c.from);
    s.selectAll();
    s.move(c.move);
    EXPECT_EQ(s.focused(), c.to) << c.from << " " << static_cast<int>(c.move);
    EXPECT_TRUE(s.marked().empty());  // every move clears the marks
  }
  ShelfSelection empty({}, 2, true);
  empty.move(Move::down);
  EXPECT_EQ(empty.focused(), std::nullopt);
}

TEST(ShelfSelection, MarksAndItems) {
  ShelfSelection s({10, 20, 30, 40}, 2, true);
  s.focus(20);
  // With no marks yet, toggling a second item also marks the focused one, so both end up selected.
  s.toggle(40);
  EXPECT_EQ(s.marked(), (std::vector<std::int64_t>{20, 40}));
  EXPECT_EQ(s.focused(), 40);
  EXPECT_TRUE(s.isMultiple());
  // Removing a mark still moves the focus there. The targets stay with the remaining mark; only
  // without marks do they fall back to the focused item.
  s.toggle(20);
  EXPECT_EQ(s.marked(), (std::vector<std::int64_t>{40}));
  EXPECT_EQ(s.focused(), 20);
  EXPECT_EQ(s.targets(), (std::vector<std::int64_t>{40}));
  s.toggle(99);  // not on the shelf
  EXPECT_EQ(s.focused(), 20);
  s.focus(99);
  EXPECT_EQ(s.focused(), 20);
  s.clearMarks();
  EXPECT_EQ(s.targets(), (std::vector<std::int64_t>{20}));

  ShelfSelection t({1, 2, 3, 4}, 2, true);
  t.focus(3);
  t.selectAll();
  t.setItems({1, 2});  // the focused shot at position 2 went away
  // Index 2 no longer exists in the shorter list, so the focus goes to the last item. Marks on
  // removed items are dropped with them.
  EXPECT_EQ(t.focused(), 2);
  EXPECT_EQ(t.marked(), (std::vector<std::int64_t>{1, 2}));
  t.setItems({});
  EXPECT_EQ(t.focused(), std::nullopt);
  EXPECT_TRUE(t.marked().empty());
  EXPECT_TRUE(t.targets().empty());
  t.setItems({5, 6});
  EXPECT_EQ(t.focused(), 5);
  ShelfSelection u({}, 2, true);
  u.setItems({7});
  u.selectAll();
  EXPECT_EQ(u.focused(), 7);
}

TEST(ShotBadges, TextAndQR) {
  // Length alone does not decide: the number and "Helloworldxyz" have 13 characters but no space,
  // and fail. "Hello world" has a space but only 11 characters.
  struct Case {
    const char* text;
    bool hasText;
  } cases[] = {{"Total: 12.50 USD", true},   {"1234567890123", false}, {"Hello world", false},
               {"  Hello world!  \n", true}, {"Helloworldxyz", false}, {"ab 12 cd", false}};
  for (const auto& c : cases) EXPECT_EQ(ShotBadges::of(c.text, {}).hasText, c.hasText) << c.text;
  // The tag matches in any case but only as a whole, so "qr code" does not count.
  EXPECT_TRUE(ShotBadges::of("", {"x", "QR"}).hasQR);
  EXPECT_FALSE(ShotBadges::of("", {"qr code"}).hasQR);
  ScreenshotRecord record;
  record.ocrText = "Total: 12.50 USD";
  record.tags = {"qr"};
  EXPECT_EQ(ShotBadges::of(record), (ShotBadges{true, true}));
}

TEST(ShotMeta, Line) {
  EXPECT_EQ(ShotMeta::line("5m ago", "Preview", 1440, 900),
            "5m ago \u00B7 Preview \u00B7 1440\u00D7900");
  EXPECT_EQ(ShotMeta::line("5m ago", " \t", 1440, 900), "5m ago \u00B7 1440\u00D7900");
  // The size is shown only if both sides are positive, and a missing or blank part is left out
  // together with its separator.
  EXPECT_EQ(ShotMeta::line("5m ago", "Preview", 0, 900), "5m ago \u00B7 Preview");
  EXPECT_EQ(ShotMeta::line("now", std::nullopt, 10, -1), "now");
}

}  // namespace
}  // namespace kelvo
