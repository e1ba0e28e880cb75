#include "Finder/PaletteCursor.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelvo {
namespace {

using Move = PaletteCursor::Move;
using Rows = std::vector<std::int64_t>;

TEST(PaletteCursor, MovesByArrowKeys) {
  struct Case {
    Rows rows;
    PaletteCursor from;
    Move move;
    PaletteCursor to;
  };
  const Case cases[] = {
      {{5, 0, 3}, {0, 4}, Move::down, {2, 2}},  // skips the empty row, 4 × 2 ÷ 4
      {{5, 0, 3}, {2, 2}, Move::up, {0, 4}},
      {{5, 3}, {0, 2}, Move::down, {1, 1}},  // 2 × 2 ÷ 4
      {{5, 3}, {0, 1}, Move::down, {1, 1}},  // a half goes up
      {{1, 4}, {0, 0}, Move::down, {1, 0}},  // the row left has one item
      {{4, 1}, {0, 3}, Move::down, {1, 0}},  // the row entered has one item
      {{3, 3}, {0, 2}, Move::right, {1, 0}},
      {{3, 3}, {1, 0}, Move::left, {0, 2}},
      {{3, 3}, {1, 2}, Move::right, {1, 2}},
      {{3, 3}, {0, 0}, Move::left, {0, 0}},
      {{3, 3}, {0, 1}, Move::up, {0, 1}},
      {{3, 3}, {1, 1}, Move::down, {1, 1}},
      {{3, 0, 3}, {2, 0}, Move::left, {0, 2}},
      {{3, 0, 3}, {0, 2}, Move::right, {2, 0}},
      {{0, 0}, {1, 1}, Move::down, {0, 0}},
      {{}, {3, 3}, Move::right, {0, 0}},
      {{0, 0}, {0, 0}, Move::up, {0, 0}},
      {{2, 0, 0}, {5, 9}, Move::left, {0, 0}},   // clamped to (0, 1) first
      {{3, -2, 3}, {0, 1}, Move::down, {2, 1}},  // a negative count reads as empty
      {{3, 3}, {-4, -9}, Move::right, {0, 1}},
  };
  for (const auto& c : cases) {
    PaletteCursor cursor = c.from;
    cursor.move(c.move, c.rows);
    EXPECT_EQ(cursor, c.to) << "from " << c.from.row << "," << c.from.column << " move "
                            << static_cast<int>(c.move);
  }
}

TEST(PaletteCursor, ClampsOntoAnExistingItem) {
  const std::tuple<Rows, PaletteCursor, PaletteCursor> cases[] = {
      {{2, 0, 0}, {5, 9}, {0, 1}},
      {{0, 2}, {0, 0}, {1, 0}},
      {{0, 0}, {1, 1}, {0, 0}},
      {{}, {-1, 4}, {0, 0}},
      {{3, 0, 4}, {1, 7}, {2, 3}},
      {{3, 4}, {-2, -2}, {0, 0}},
      {{3, 4},
       {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()},
       {1, 0}},
  };
  for (const auto& [rows, from, to] : cases) {
    PaletteCursor cursor = from;
    cursor.clamp(rows);
    EXPECT_EQ(cursor, to) << from.row << "," << from.column;
  }
}

TEST(PaletteCursor, IndexCountsTheItemsBefore) {
  EXPECT_EQ((PaletteCursor{2, 1}.index({5, 0, 3})), 6);
  EXPECT_EQ((PaletteCursor{0, 2}.index({5, 0, 3})), 2);
  EXPECT_EQ((PaletteCursor{9, 0}.index({5, 0, 3})), 8);  // beyond the rows: all of them
  EXPECT_EQ((PaletteCursor{0, 0}.index({})), 0);
}

// The caller should clamp first, but a negative row or huge counts must not read out of range
// or overflow: a negative row counts as row 0, sums saturate.
TEST(PaletteCursor, IndexOfANegativeRowOrHugeRowsStaysInRange) {
  EXPECT_EQ((PaletteCursor{-1, 2}.index({5, 0, 3})), 2);
  EXPECT_EQ((PaletteCursor{std::numeric_limits<std::int64_t>::min(), 0}.index({5})), 0);
  const auto max = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ((PaletteCursor{2, 1}.index({max, max})), max);
  EXPECT_EQ((PaletteCursor{1, max}.index({max})), max);
}

}  // namespace
}  // namespace kelvo
