/*
 * Checks how a click on a Dock icon turns into a decision, how app paths are normalised and where
 * a preview panel sits beside its Dock item. Most tests walk a local table and stream the row's
 * input or index into the assertion, since one assertion line serves the whole loop. The normalize
 * test instead reads its rows from a CSV fixture under KELVO_SOURCE_DIR, a macro the build has to
 * define. The layout tests pass in the screen, gap and margin as plain numbers.
 */
#include "Switcher/DockClick.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>

namespace kelvo {
namespace {

using geometry::Point;
using geometry::Rect;
using geometry::Size;

TEST(DockClick, ActionNeedsTheFrontAppsOwnIcon) {
  const std::string bundleURL = "file:///Applications/Safe%20Notes.app/";
  const std::string bundlePath = "/Applications/Safe Notes.app";
  struct Case {
    // Either a file URL or a plain path; the matching rows differ in scheme, escapes or a trailing
    // slash. With nullopt on either side no action is expected.
    std::optional<std::string> clicked;
    std::optional<std::string> frontmost;
    DockClickAction setting;
    bool visible;
    std::optional<DockClickAction> expected;
  } cases[] = {
      {bundleURL, bundlePath, DockClickAction::hide, true, DockClickAction::hide},
      {bundleURL, bundlePath, DockClickAction::minimize, true, DockClickAction::minimize},
      {bundleURL, bundlePath, DockClickAction::hide, false, std::nullopt},
      {bundleURL, bundlePath, DockClickAction::off, true, std::nullopt},
      {std::nullopt, bundlePath, DockClickAction::hide, true, std::nullopt},
      {bundleURL, std::nullopt, DockClickAction::hide, true, std::nullopt},
      {"/Applications/Other.app", bundlePath, DockClickAction::hide, true, std::nullopt},
      // An escaped space matches the decoded path; a text that is not valid percent-encoding
      // is compared as written.
      {"/Applications/Safe%20Notes.app/", bundlePath, DockClickAction::hide, true,
       DockClickAction::hide},
      {"/Apps/100%", "/Apps/100%/", DockClickAction::hide, true, DockClickAction::hide},
      {"/Apps/100%", "/Apps/100", DockClickAction::hide, true, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DockClick::action(c.clicked, c.frontmost, c.setting, c.visible), c.expected)
        << c.clicked.value_or("-") << " | " << c.frontmost.value_or("-");
  }
}

TEST(DockClick, DecidesTheFirstRowThatApplies) {
  using D = DockClickDecision;
  using A = DockClickAction;
  struct Case {
    A setting;
    // Cycling needs at least two windows. With the flag on and the setting off, a count of 2 gives
    // cycle and a count of 1 gives pass; with minimize, a count of 1 falls through to the setting.
    bool cycle;
    // Filled by position, so swapping two bool fields of DockClickContext would still compile and
    // change what the rows mean. Restore is expected at a window count of exactly 0: the rows with
    // 2 and -1 pass although minimised windows exist.
    DockClickContext context;
    D expected;
  } cases[] = {
      // A held modifier lets every click through, even for an app with only minimised windows.
      {A::hide, true, {true, 0, false, true, true}, D::pass},
      {A::hide, true, {true, 3, false, false, true}, D::pass},
      // Minimised windows come back whether or not the app is in front, whatever the setting.
      {A::off, false, {false, 0, false, true, false}, D::restore},
      {A::off, false, {true, 0, false, true, false}, D::restore},
      {A::off, false, {false, 2, false, true, false}, D::pass},
      {A::hide, true, {true, 2, true, false, false}, D::pass},
      {A::off, true, {true, 2, false, false, false}, D::cycle},
      {A::off, true, {true, 1, false, false, false}, D::pass},
      {A::minimize, true, {true, 1, false, false, false}, D::minimize},
      {A::hide, false, {true, 2, false, false, false}, D::hide},
      {A::hide, false, {true, 0, false, false, false}, D::pass},
      {A::minimize, true, {true, -1, false, true, false}, D::pass},
  };
  int row = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(DockClick::decide(c.setting, c.cycle, c.context), c.expected) << "row " << row;
    ++row;
  }
}

TEST(DockClick, RawValuesAndTitles) {
  // A new action is covered here only once it is in allDockClickActions.
  for (DockClickAction value : allDockClickActions) {
    EXPECT_EQ(dockClickActionFromString(toString(value)), value);
  }
  EXPECT_EQ(title(DockClickAction::off), "Do nothing (macOS default)");
  EXPECT_EQ(title(DockClickAction::minimize), "Minimize its windows");
  EXPECT_EQ(title(DockClickAction::hide), "Hide the app");
  // Matching is case-sensitive: the capital letter alone makes this unknown.
  EXPECT_EQ(dockClickActionFromString("Hide"), std::nullopt);
  EXPECT_EQ(dockOrientationFromString("right"), DockOrientation::right);
  EXPECT_EQ(dockOrientationFromString("top"), std::nullopt);
}

// Turns two hex digits into one byte, so "2F41" gives "/A". An odd last digit is ignored, and
// std::stoi throws on a pair that does not start with a hex digit.
std::string fromHex(const std::string& hex) {
  std::string out;
  // Written as i + 1 < size() because size() - 1 would wrap round for an empty string.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// The answers of tests/Switcher/dock_click_oracle.py, which decodes with Python's own
// unquote and strict UTF-8 codec.
TEST(DockClick, NormalizeAgreesWithPython) {
  std::ifstream file(std::string(KELVO_SOURCE_DIR) + "/tests/Switcher/dock_click_normalize.csv");
  ASSERT_TRUE(file) << "fixture missing";
  std::string line;
  std::getline(file, line);
  // Pins the column order, which the loop below relies on when it splits by position.
  ASSERT_EQ(line, "input,normalized");
  int rows = 0;
  while (std::getline(file, line)) {
    // Hex digits never include a comma, so the first one is always the separator, even when the
    // decoded text holds commas or line breaks.
    std::size_t comma = line.find(',');
    ASSERT_NE(comma, std::string::npos) << line;
    std::string input = fromHex(line.substr(0, comma));
    std::string expected = fromHex(line.substr(comma + 1));
    EXPECT_EQ(DockClick::normalize(input), expected) << input;
    ++rows;
  }
  // Without this floor a fixture cut down to its header would pass with nothing compared.
  EXPECT_GT(rows, 1000);
}

TEST(DockPreviewLayout, PlacesThePanelBesideTheItem) {
  const Rect screen(0, 0, 1440, 900);
  const Size panel{300, 200};
  struct Case {
    Rect item;
    Size panel;
    DockOrientation orientation;
    Point expected;
  } cases[] = {
      // Centred over the item, 8 points above it.
      {{700, 0, 60, 60}, panel, DockOrientation::bottom, {580, 68}},
      // Kept 10 points from the left and the right edges.
      {{0, 0, 60, 60}, panel, DockOrientation::bottom, {10, 68}},
      {{1400, 0, 40, 60}, panel, DockOrientation::bottom, {1130, 68}},
      {{0, 400, 60, 60}, panel, DockOrientation::left, {68, 330}},
      // Left of an item on a right Dock.
      {{1380, 400, 60, 60}, panel, DockOrientation::right, {1072, 330}},
      {{1380, 850, 60, 50}, panel, DockOrientation::right, {1072, 690}},
      // Too wide for the screen less both margins: the maximum edge wins.
      {{700, 0, 60, 60}, {1500, 200}, DockOrientation::bottom, {1440 - 10 - 1500, 68}},
  };
  for (const auto& c : cases) {
    // The last arguments are the gap of 8 and the edge margin of 10. For the first row x is 700 +
    // 30 - 150 = 580 and y is 0 + 60 + 8 = 68. In the second right-Dock row the centred y of 850 +
    // 25 - 100 = 775 is held at 900 - 200 - 10 = 690.
    EXPECT_EQ(DockPreviewLayout::origin(c.item, c.panel, c.orientation, screen, 8, 10), c.expected)
        << toString(c.orientation) << " " << c.item.minX();
  }
}

TEST(DockPreviewLayout, FlipIsItsOwnInverse) {
  Rect item(100, 860, 50, 40);
  // Only y changes, to height - y - item height: 900 - 860 - 40 = 0, and the second flip gives 900
  // - 0 - 40 = 860 again.
  Rect flipped = DockPreviewLayout::flip(item, 900);
  EXPECT_EQ(flipped, Rect(100, 0, 50, 40));
  EXPECT_EQ(DockPreviewLayout::flip(flipped, 900), item);

  // Exact on whole coordinates below 2^20, where every sum is exact in a double.
  std::mt19937_64 random(36);
  std::uniform_int_distribution<int> coordinate(-(1 << 20) + 1, (1 << 20) - 1);
  // Starts at 0, so empty rects and a zero primary height are drawn too.
  std::uniform_int_distribution<int> length(0, (1 << 20) - 1);
  for (int i = 0; i < 4000; ++i) {
    // The seed is fixed, but the four draws have no specified evaluation order, so a failing index
    // may stand for another rect under another compiler.
    Rect rect(coordinate(random), coordinate(random), length(random), length(random));
    double primaryHeight = length(random);
    Rect twice =
        DockPreviewLayout::flip(DockPreviewLayout::flip(rect, primaryHeight), primaryHeight);
    ASSERT_EQ(twice.origin, rect.origin) << i;
    ASSERT_EQ(twice.size, rect.size) << i;
  }
}

}  // namespace
}  // namespace kelvo
