/*
 * Checks the geometry of the inbox: a grid of cells filled from one side of an area, the rectangle
 * that opens beside a pile, and the tilt of items within a pile. The functions are called with
 * plain numbers and return plain values, so each table row stands alone. Several rows feed in
 * infinities, NaN or huge sizes, where turning a floating-point quotient into an integer would
 * otherwise be undefined.
 */
#include "Files/InboxLayout.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using geometry::Rect;
using geometry::Size;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

TEST(InboxSide, Names) {
  EXPECT_EQ(allInboxSides[0], InboxSide::left);
  EXPECT_EQ(allInboxSides[1], InboxSide::right);
  EXPECT_EQ(toString(InboxSide::left), "left");
  EXPECT_EQ(toString(InboxSide::right), "right");
  EXPECT_EQ(title(InboxSide::left), "Left");
  EXPECT_EQ(title(InboxSide::right), "Right");
  EXPECT_EQ(inboxSideFromString("right"), InboxSide::right);
  // "Left" is the title, not the stored name; the lookup accepts the lower-case form.
  EXPECT_EQ(inboxSideFromString("Left"), std::nullopt);
}

// Cells run down a column first, and further columns move away from the given side.
TEST(InboxLayout, Cells) {
  struct Case {
    const char* name;
    // An upper limit: fewer cells come back when the area or maxColumns holds less.
    std::int64_t count;
    Rect area;
    Size cell;
    double spacing;
    InboxSide side;
    std::int64_t maxColumns;
    std::vector<Rect> expected;
  };
  const Rect square(0, 0, 100, 100);
  // In the 100 by 100 square, two cells of 40 with a gap of 10 take 90 and a third would need 140,
  // so a count of 5 gives four cells. From the right, the first column starts at 100 - 40 = 60 and
  // the next at 60 - 50 = 10. A spacing of -40 makes the step 40 - 40 = 0, a division by zero;
  // 1e300 / 1e-10 exceeds the range of double and becomes infinite.
  const Case cases[] = {
      {"two rows of two from the left",
       5,
       square,
       {40, 40},
       10,
       InboxSide::left,
       5,
       {Rect(0, 0, 40, 40), Rect(0, 50, 40, 40), Rect(50, 0, 40, 40), Rect(50, 50, 40, 40)}},
      {"from the right",
       5,
       square,
       {40, 40},
       10,
       InboxSide::right,
       5,
       {Rect(60, 0, 40, 40), Rect(60, 50, 40, 40), Rect(10, 0, 40, 40), Rect(10, 50, 40, 40)}},
      {"fewer than fit",
       3,
       Rect(10, 20, 100, 100),
       {40, 40},
       10,
       InboxSide::left,
       5,
       {Rect(10, 20, 40, 40), Rect(10, 70, 40, 40), Rect(60, 20, 40, 40)}},
      {"one cell as large as the area", 3, square, {100, 100}, 10, InboxSide::right, 5, {square}},
      {"one column",
       9,
       square,
       {40, 40},
       10,
       InboxSide::right,
       1,
       {Rect(60, 0, 40, 40), Rect(60, 50, 40, 40)}},
      {"no count", 0, square, {40, 40}, 10, InboxSide::left, 5, {}},
      {"empty cell", 3, square, {0, 40}, 10, InboxSide::left, 5, {}},
      {"cell wider than the area", 3, square, {101, 40}, 10, InboxSide::left, 5, {}},
      {"cell taller than the area", 3, square, {40, 101}, 10, InboxSide::left, 5, {}},
      {"no columns", 3, square, {40, 40}, 10, InboxSide::left, 0, {}},
      // What callers never pass gives no cells rather than undefined arithmetic.
      {"negative columns", 3, square, {40, 40}, 10, InboxSide::left, -2, {}},
      {"infinite spacing", 3, square, {40, 40}, inf, InboxSide::left, 5, {}},
      {"spacing not a number", 3, square, {40, 40}, nan, InboxSide::left, 5, {}},
      {"a step of zero", 3, square, {40, 40}, -40, InboxSide::left, 5, {}},
      {"a quotient past 64 bits", 3, Rect(0, 0, 1e30, 1e30), {1, 1}, 0, InboxSide::left, 5, {}},
      {"an infinite quotient",
       3,
       Rect(0, 0, 1e300, 1e300),
       {1e-10, 1e-10},
       0,
       InboxSide::left,
       5,
       {}},
      {"a cell not a number", 3, square, {nan, 40}, 10, InboxSide::left, 5, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InboxLayout::cells(c.count, c.area, c.cell, c.spacing, c.side, c.maxColumns),
              c.expected)
        << c.name;
  }

  // Rows times columns far past 64 bits: counted without overflow, the count decides.
  const auto many =
      InboxLayout::cells(3, Rect(0, 0, 1e15, 1e15), {1, 1}, 0, InboxSide::left, int64Max);
  // 1e15 rows fit in 64 bits, so this area is accepted, unlike the 1e30 one above; the three cells
  // all lie in the first column.
  EXPECT_EQ(many, (std::vector<Rect>{Rect(0, 0, 1, 1), Rect(0, 1, 1, 1), Rect(0, 2, 1, 1)}));
}

// The fan opens towards the middle, away from the pile's side, with its top level with the pile's,
// and is then shrunk and shifted to fit the bounds.
TEST(InboxLayout, Fan) {
  struct Case {
    const char* name;
    Rect from;
    Size size;
    InboxSide side;
    Rect expected;
  };
  const Rect bounds(0, 0, 1000, 800);
  // With the gap of 12 passed below, a pile at x 900 on the right gives 900 - 12 - 300 = 588, and
  // one at 20 on the left gives 20 + 80 + 12 = 112. Where that leaves the bounds the fan is moved
  // back, even over the pile: 100 - 12 - 300 = -212 becomes 0, and 992 becomes 1000 - 300 = 700.
  // Size is limited before position, so a height of 900 becomes 800 starting at 0.
  const Case cases[] = {
      {"opens left of a pile on the right",
       Rect(900, 100, 80, 300),
       {300, 200},
       InboxSide::right,
       Rect(588, 100, 300, 200)},
      {"opens right of a pile on the left",
       Rect(20, 100, 80, 300),
       {300, 200},
       InboxSide::left,
       Rect(112, 100, 300, 200)},
      {"near maxY it ends at the bounds' maxY",
       Rect(20, 700, 80, 80),
       {300, 200},
       InboxSide::left,
       Rect(112, 600, 300, 200)},
      {"taller than the bounds: as tall, from minY",
       Rect(20, 300, 80, 80),
       {300, 900},
       InboxSide::left,
       Rect(112, 0, 300, 800)},
      {"pushed back inside at minX",
       Rect(100, 100, 80, 80),
       {300, 200},
       InboxSide::right,
       Rect(0, 100, 300, 200)},
      {"pushed back inside at maxX",
       Rect(900, 100, 80, 80),
       {300, 200},
       InboxSide::left,
       Rect(700, 100, 300, 200)},
      {"wider than the bounds",
       Rect(900, 100, 80, 80),
       {1200, 200},
       InboxSide::right,
       Rect(0, 100, 1000, 200)},
      {"pile above the bounds",
       Rect(20, -50, 80, 80),
       {300, 200},
       InboxSide::left,
       Rect(112, 0, 300, 200)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InboxLayout::fan(c.from, c.size, bounds, c.side, 12), c.expected) << c.name;
  }
}

TEST(InboxLayout, PileAngles) {
  // The angles do not repeat: from index 3 on they stay at -3. Index 10 shows this, since a cycle
  // of four would give 5 there. Negative indexes lie flat like index 0.
  const std::pair<std::int64_t, double> cases[] = {
      {0, 0},   {1, -6},        {2, 5},  {3, -3},
      {10, -3}, {int64Max, -3}, {-1, 0}, {std::numeric_limits<std::int64_t>::min(), 0}};
  for (const auto& [index, angle] : cases) {
    EXPECT_EQ(InboxLayout::pileAngle(index), angle) << index;
  }
}

}  // namespace
}  // namespace kelvo
