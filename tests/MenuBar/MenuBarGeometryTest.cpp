/*
 * Checks the arithmetic that places menu bar items: which section an x position falls in, where to
 * drop an item to move it, how frames become an ordered arrangement, and which items the notch
 * covers. Most tests share one set of divider frames and feed literal rectangles to static
 * functions, so no real menu bar is involved. The last test covers profiles, which turn a saved
 * section per item into the moves needed from a current arrangement.
 */
#include "MenuBar/MenuBarGeometry.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelvo {
namespace {

using geometry::Point;
using geometry::Rect;

// The hidden divider spans 300 to 320 and the always-hidden one 100 to 120. The third, 330 to 350,
// serves the drop points as the end of the shown section when no item frame can.
const MenuBarDividers kDividers{{300, 0, 20, 24}, {100, 0, 20, 24}, {330, 0, 20, 24}};

TEST(MenuBarGeometry, SectionOfAPositionAndOrder) {
  // The boundary lies one point inside a divider's right edge: 320 - 1 = 319 is already shown,
  // 318.9 still hidden. The other divider does the same at 119.
  EXPECT_EQ(MenuBarGeometry::section({319, 0, 1, 24}, kDividers), MenuBarSection::shown);
  EXPECT_EQ(MenuBarGeometry::section({318.9, 0, 1, 24}, kDividers), MenuBarSection::hidden);
  EXPECT_EQ(MenuBarGeometry::section({119, 0, 1, 24}, kDividers), MenuBarSection::hidden);
  EXPECT_EQ(MenuBarGeometry::section({118.9, 0, 1, 24}, kDividers), MenuBarSection::alwaysHidden);
  EXPECT_TRUE(kDividers.inOrder());
  MenuBarDividers touching = kDividers;
  // Dividers may overlap by up to one point: a left edge of 119 against a right edge of 120 is
  // still in order, 118.5 is not.
  touching.hidden = {119, 0, 20, 24};
  EXPECT_TRUE(touching.inOrder());
  touching.hidden = {118.5, 0, 20, 24};
  EXPECT_FALSE(touching.inOrder());
}

TEST(MenuBarGeometry, DropPoints) {
  const MenuBarArrangement arrangement{{"A", "B"}, {}, {}};
  const std::map<std::string, Rect> frames{{"A", {400, 0, 30, 24}}, {"B", {440, 0, 30, 24}}};
  struct Case {
    std::string moving;
    MenuBarSection to;
    std::optional<std::int64_t> position;
    std::optional<Point> expected;
  };
  // Points lie 3 inside an edge, at half the height of 24. Position 1 aims at the left edge of B,
  // 440 + 3 = 443; the end of the list aims at its right edge, 470 - 3 = 467. The empty hidden
  // sections use the left edge of their divider, 300 + 3 and 100 + 3. In the last row A itself is
  // left out of the count, so position 1 is already the end, after B.
  const Case cases[] = {
      {"X", MenuBarSection::shown, 1, Point{443, 12}},
      {"X", MenuBarSection::shown, 0, Point{403, 12}},
      {"X", MenuBarSection::shown, std::nullopt, Point{467, 12}},
      {"X", MenuBarSection::shown, 2, Point{467, 12}},
      {"X", MenuBarSection::hidden, std::nullopt, Point{303, 12}},
      {"X", MenuBarSection::alwaysHidden, std::nullopt, Point{103, 12}},
      {"A", MenuBarSection::shown, 1, Point{467, 12}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MenuBarGeometry::dropPoint(c.moving, c.to, c.position, arrangement, frames, kDividers,
                                         std::nullopt, 0),
              c.expected)
        << c.moving << " " << menubar::toString(c.to) << " " << c.position.value_or(-1);
  }
  // Position 0 needs the frame of A. When that frame is missing, or has zero width as in the next
  // check, there is no point instead of a guess.
  EXPECT_FALSE(MenuBarGeometry::dropPoint("X", MenuBarSection::shown, 0, arrangement,
                                          {{"B", {440, 0, 30, 24}}}, kDividers, std::nullopt, 0));
  EXPECT_FALSE(MenuBarGeometry::dropPoint("X", MenuBarSection::shown, 0, arrangement,
                                          {{"A", {400, 0, 0, 24}}}, kDividers, std::nullopt, 0));
  // B, the last item, has no frame, so appending falls back to the third divider: 330 + 20 - 3 =
  // 347.
  EXPECT_EQ(MenuBarGeometry::dropPoint("X", MenuBarSection::shown, std::nullopt, arrangement,
                                       {{"A", {400, 0, 30, 24}}}, kDividers, std::nullopt, 0),
            (Point{347, 12}));
  // The point would be x = 303, which is inside the notch range 290 to 310 here and left of the
  // limit 350 in the next check; both refuse it.
  EXPECT_FALSE(MenuBarGeometry::dropPoint("X", MenuBarSection::hidden, std::nullopt, arrangement,
                                          frames, kDividers, NotchRange{290, 310}, 0));
  EXPECT_FALSE(MenuBarGeometry::dropPoint("X", MenuBarSection::hidden, std::nullopt, arrangement,
                                          frames, kDividers, std::nullopt, 350));
}

TEST(MenuBarGeometry, ArrangeFromFrames) {
  auto item = [](std::string id, Rect frame) {
    MenuBarItem result;
    result.id = std::move(id);
    result.frame = frame;
    return result;
  };
  // Covers ties and unplaced items: a and b share a left edge, so the id decides, while u and k
  // have empty frames and only k has a known section.
  const std::vector<MenuBarItem> items{item("b", {400, 0, 20, 24}), item("a", {400, 0, 20, 24}),
                                       item("u", {0, 0, 0, 0}),     item("k", {0, 0, 0, 0}),
                                       item("h", {200, 0, 20, 24}), item("z", {50, 0, 10, 24})};
  const std::map<std::string, MenuBarSection> known{{"k", MenuBarSection::alwaysHidden}};
  // Without dividers everything but k counts as shown, sorted by left edge: u at 0, z at 50, h at
  // 200, then a and b at 400.
  EXPECT_EQ(MenuBarGeometry::arrange(items, std::nullopt, known),
            (MenuBarArrangement{{"u", "z", "h", "a", "b"}, {}, {"k"}}));
  // With dividers the frames decide for placed items: z at 50 is always hidden and h at 200
  // hidden. The unplaced u, with no known section, goes to hidden.
  EXPECT_EQ(MenuBarGeometry::arrange(items, kDividers, known),
            (MenuBarArrangement{{"a", "b"}, {"u", "h"}, {"k", "z"}}));
}

// A NaN edge must not break the sort's ordering: it goes last.
TEST(MenuBarGeometry, ArrangeWithNaNEdgesKeepsAStrictOrder) {
  // NaN compares false with everything, so a plain < on the edges would not be a valid ordering
  // for std::sort, whose behaviour is then undefined.
  std::vector<MenuBarItem> items;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int i = 0; i < 40; ++i) {
    MenuBarItem item;
    item.id = "i" + std::to_string(100 + i);
    // Every fourth item gets NaN, 10 of 40. The other edges fall as i grows, so the sort has real
    // work to do.
    item.frame = {i % 4 == 0 ? nan : double(40 - i), 0, 0, 0};
    items.push_back(item);
  }
  auto shown = MenuBarGeometry::arrange(items, std::nullopt, {}).shown;
  ASSERT_EQ(shown.size(), 40u);
  // The ten NaN items must fill the last ten places. Their ids all have three digits, so the
  // tie-break by id puts i100 first among them.
  for (std::size_t i = 30; i < 40; ++i) {
    EXPECT_EQ((std::stoi(shown[i].substr(1)) - 100) % 4, 0) << shown[i];
  }
  EXPECT_EQ(shown[30], "i100");
}

TEST(MenuBarGeometry, NotchRangeAndCoveredItems) {
  EXPECT_FALSE(MenuBarGeometry::notchRange(std::nullopt, 10.0));
  EXPECT_FALSE(MenuBarGeometry::notchRange(10.0, std::nullopt));
  // A range of zero width counts as no notch, just like a missing edge.
  EXPECT_FALSE(MenuBarGeometry::notchRange(10.0, 10.0));
  EXPECT_EQ(MenuBarGeometry::notchRange(500.0, 700.0), (NotchRange{500, 700}));
  auto item = [](std::string id, Rect frame) {
    MenuBarItem result;
    result.id = std::move(id);
    result.frame = frame;
    return result;
  };
  // Against a notch from 500 to 700, a sticks out on the right but overlaps, and c only touches
  // the edge. b, wholly to the left, is reported as well, while d has no size and is skipped. The
  // result keeps the input order, not the order on screen.
  const std::vector<MenuBarItem> items{item("a", {690, 0, 20, 24}), item("b", {100, 0, 20, 24}),
                                       item("c", {700, 0, 20, 24}), item("d", {600, 0, 0, 0})};
  auto covered = MenuBarGeometry::coveredByNotch(items, NotchRange{500, 700}, 0);
  ASSERT_EQ(covered.size(), 2u);
  EXPECT_EQ(covered[0].id, "a");
  EXPECT_EQ(covered[1].id, "b");
  EXPECT_TRUE(MenuBarGeometry::coveredByNotch(items, std::nullopt, 0).empty());
}

TEST(MenuBarProfile, FromArrangementMovesAndJson) {
  // An id listed in two sections ends up with the always-hidden one.
  EXPECT_EQ(MenuBarProfile(MenuBarArrangement{{"x"}, {}, {"x"}}).sections.at("x"),
            MenuBarSection::alwaysHidden);
  const MenuBarArrangement current{{"a", "b"}, {"c"}, {}};
  const MenuBarProfile profile({{"a", MenuBarSection::hidden},
                                {"b", MenuBarSection::shown},
                                {"c", MenuBarSection::alwaysHidden},
                                {"gone", MenuBarSection::shown}});
  // Only differences become moves: b is already in place and "gone" is not in the current
  // arrangement. The hidden item c comes before the shown item a, although the profile's map has a
  // first.
  EXPECT_EQ(profile.moves(current), (std::vector<MenuBarMove>{{"c", MenuBarSection::alwaysHidden},
                                                              {"a", MenuBarSection::hidden}}));
  EXPECT_TRUE(MenuBarProfile(current).moves(current).empty());
  EXPECT_EQ(menuBarProfileFromJSON(toJSON(profile)), profile);
  // One unknown section name rejects the whole profile, as does a missing "sections" key.
  EXPECT_FALSE(menuBarProfileFromJSON(R"({"sections":{"a":"visible"}})"));
  EXPECT_FALSE(menuBarProfileFromJSON(R"({})"));
}

}  // namespace
}  // namespace kelvo
