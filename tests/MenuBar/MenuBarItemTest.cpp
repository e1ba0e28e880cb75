/*
 * Checks the menu bar item and arrangement types: how ids and display names are derived, how moves
 * edit the three ordered lists, and how values survive JSON. The JSON test goes both ways, reading
 * the text back through the parser and through a python3 child process, so a change made to writer
 * and reader alike would still be noticed.
 */
#include "MenuBar/MenuBarItem.h"

#include <gtest/gtest.h>

#include "support/Subprocess.h"

namespace kelvo {
namespace {

TEST(MenuBarItem, MakeIDImmovableAndPlaced) {
  // The name is preferred and joined with ":"; the index is used with "#" only when the name is
  // missing or empty. A negative index is written as it is.
  EXPECT_EQ(MenuBarItem::makeID("com.apple.dock", "tray", 2), "com.apple.dock:tray");
  EXPECT_EQ(MenuBarItem::makeID("com.apple.dock", std::nullopt, 2), "com.apple.dock#2");
  EXPECT_EQ(MenuBarItem::makeID("com.apple.dock", "", 2), "com.apple.dock#2");
  EXPECT_EQ(MenuBarItem::makeID("com.apple.dock", std::nullopt, -1), "com.apple.dock#-1");
  EXPECT_TRUE(MenuBarItem::isImmovable("com.apple.menuextra.clock"));
  EXPECT_TRUE(MenuBarItem::isImmovable("com.apple.menuextra.controlcenter"));
  // The match is exact, including case.
  EXPECT_FALSE(MenuBarItem::isImmovable("com.apple.menuextra.Clock"));
  EXPECT_FALSE(MenuBarItem::isImmovable(std::nullopt));
  MenuBarItem item;
  item.frame = {0, 0, 0, 22};
  EXPECT_FALSE(item.isPlaced());
  item.frame = {0, 0, 20, 0};
  EXPECT_FALSE(item.isPlaced());
  // A negative width still counts as placed, so code that handles placed items cannot take the
  // width to be positive.
  item.frame = {0, 0, -20, 22};
  EXPECT_TRUE(item.isPlaced());
}

TEST(MenuBarItem, DisplayName) {
  // The label is trimmed first, then cut at commas, and the first piece that is not empty wins. "
  // , x" becomes ", x", whose first piece is empty, leaving " x" with its space. "," has no usable
  // piece and stays whole; a blank or missing label gives the app name.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {"  Wi-Fi, connected \n", "Wi-Fi"},
      {" , x", " x"},
      {",", ","},
      {"   ", "App"},
      {std::nullopt, "App"},
      {"Battery", "Battery"},
  };
  for (const auto& [label, expected] : cases) {
    MenuBarItem item;
    item.appName = "App";
    item.label = label;
    EXPECT_EQ(item.displayName(), expected) << label.value_or("(none)");
  }
}

TEST(MenuBarArrangement, SectionMoveAndAll) {
  MenuBarArrangement a{{"a"}, {"b", "c"}, {"d"}};
  // all() lists the always-hidden items first, then hidden, then shown.
  EXPECT_EQ(a.all(), (std::vector<std::string>{"d", "b", "c", "a"}));
  EXPECT_FALSE(a.section("z"));
  // With an id in two lists, section() reports hidden. A move takes the id out of both before
  // inserting it, so the duplicate is gone afterwards.
  MenuBarArrangement twice{{}, {"x"}, {"x"}};
  EXPECT_EQ(twice.section("x"), MenuBarSection::hidden);
  twice.move("x", MenuBarSection::alwaysHidden, std::nullopt);
  EXPECT_EQ(twice, (MenuBarArrangement{{}, {}, {"x"}}));

  MenuBarArrangement m{{"a", "b", "c", "d"}, {}, {}};
  // The position counts after removal: taking out a leaves b, c, d, and index 2 puts it between c
  // and d. Positions out of range are clamped, so -5 means the front and 99 the end.
  m.move("a", MenuBarSection::shown, 2);
  EXPECT_EQ(m.shown, (std::vector<std::string>{"b", "c", "a", "d"}));
  m.move("d", MenuBarSection::shown, -5);
  EXPECT_EQ(m.shown.front(), "d");
  m.move("b", MenuBarSection::shown, 99);
  EXPECT_EQ(m.shown.back(), "b");
  // An id that is in no list is simply added, and without a position it goes to the end.
  m.move("new", MenuBarSection::hidden, std::nullopt);
  EXPECT_EQ(m.hidden, (std::vector<std::string>{"new"}));
  // The index operator returns a reference to the list, so assigning through it changes the
  // arrangement itself.
  m[MenuBarSection::alwaysHidden] = {"q"};
  EXPECT_EQ(m.alwaysHidden, (std::vector<std::string>{"q"}));
}

TEST(MenuBarSection, RawValuesAndTitles) {
  EXPECT_EQ(menubar::sectionFromString("alwaysHidden"), MenuBarSection::alwaysHidden);
  EXPECT_FALSE(menubar::sectionFromString("AlwaysHidden"));
  EXPECT_EQ(menubar::title(MenuBarSection::alwaysHidden), "Always hidden");
  EXPECT_EQ(menubar::allSections().size(), 3u);
}

// The stored frame is read by python3 as [[x, y], [w, h]]; one run for the table.
TEST(MenuBarItem, JsonForms) {
  // One item has its optional fields set and the other lacks both, so each form is written and
  // read. The negative origin and width must survive unchanged.
  MenuBarItem full{"com.x:a", "com.x", "X", "Label", {1.5, -2, -20, 22}, 42, 7u, true, false};
  MenuBarItem bare{"com.y#0", "com.y",      "Y",   std::nullopt, {0, 0, 0, 0},
                   -1,        std::nullopt, false, true};
  std::string lines;
  for (const auto& item : {full, bare}) {
    const std::string text = toJSON(item);
    EXPECT_EQ(menuBarItemFromJSON(text), item) << text;
    // The python script parses line by line, so the JSON of an item has to stay on one line.
    lines += text + "\n";
  }
  test::RunOptions options;
  options.input = lines;
  auto result =
      test::run({"/usr/bin/python3", "-c",
                 "import json,sys\n"
                 "for l in sys.stdin:\n"
                 "  d=json.loads(l); (x,y),(w,h)=d['frame']\n"
                 "  print(x,y,w,h,d['pid'],d.get('windowID'),d.get('label'),d['isMovable'])"},
                options);
  ASSERT_EQ(result.status, 0) << result.err;
  // Python would print a JSON -2.0 as -2.0, so this also pins whole numbers to be written without
  // a fraction. pid and isMovable are read by direct index and must be present, while an absent
  // windowID or label prints None.
  EXPECT_EQ(result.out, "1.5 -2 -20 22 42 7 Label False\n0 0 0 0 -1 None None True\n");
  // isMovable is required: this text is refused and the next one, which adds it, is accepted.
  // Neither has a label or windowID, so those may be left out.
  EXPECT_FALSE(menuBarItemFromJSON(
      R"({"id":"a","bundleID":"b","appName":"c","frame":[[0,0],[1,1]],"pid":1,"isSystem":true})"));
  EXPECT_TRUE(menuBarItemFromJSON(
      R"({"id":"a","bundleID":"b","appName":"c","frame":[[0,0],[1,1]],"pid":1,"isSystem":true,)"
      R"("isMovable":false})"));
  // 3000000000 is above 2147483647, the largest 32-bit signed value, and is refused, not wrapped
  // to a negative pid.
  EXPECT_FALSE(menuBarItemFromJSON(
      R"({"id":"a","bundleID":"b","appName":"c","frame":[[0,0],[1,1]],"pid":3000000000,)"
      R"("isSystem":true,"isMovable":false})"));
  MenuBarArrangement arrangement{{"a"}, {}, {"b", "c"}};
  EXPECT_EQ(menuBarArrangementFromJSON(toJSON(arrangement)), arrangement);
  // All three lists must be present, even when empty.
  EXPECT_FALSE(menuBarArrangementFromJSON(R"({"shown":[],"hidden":[]})"));
}

}  // namespace
}  // namespace kelvo
