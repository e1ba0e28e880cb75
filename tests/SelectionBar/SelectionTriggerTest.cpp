/*
 * Checks the decisions around showing the bar: whether a gesture may have selected text, whether
 * the chosen mode allows it, whether the result is stale or comes from a game, and where the bar
 * goes. Gestures are a variant of mouse, keyboard and hotkey, and the rules treat the three
 * differently. For placement, usable first turns a reported selection into an anchor or rejects
 * it, and place then computes the frame from a selection, a pointer and the visible area. In these
 * coordinates y grows upwards.
 */
#include "SelectionBar/SelectionTrigger.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelvo {
namespace {

using geometry::Point;
using geometry::Rect;
using geometry::Size;
using Mouse = SelectionGestures::Mouse;
using SelectionGestures::Hotkey;
using SelectionGestures::Keyboard;

// Ordered comparisons with NaN are false, so a range check can let it through or stop it depending
// on how it is phrased. The rows with this value pin down the outcome.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(SelectionTrigger, CandidatesModesAndDelays) {
  // A mouse gesture holds the distance moved, the click count and whether shift was down, and one
  // of the three is enough: 4 units of movement, a second click, or shift. The delay is defined
  // for non-candidates too. It is 0.2 for a double click, 0.3 for the keyboard, 0 for the hotkey
  // and 0.05 for the rest.
  struct Case {
    SelectionGesture gesture;
    bool candidate;
    double delay;
  } cases[] = {
      {Mouse{0, 1, false}, false, 0.05},                                       // a plain click
      {Mouse{3.9, 1, false}, false, 0.05},  {Mouse{4, 1, false}, true, 0.05},  // a drag
      {Mouse{0, 2, false}, true, 0.2},                                         // a double click
      {Mouse{0, 3, false}, true, 0.05},                                        // a triple click
      {Mouse{0, 1, true}, true, 0.05},                                         // a shift-click
      {Mouse{kNaN, 1, false}, false, 0.05}, {Keyboard{}, true, 0.3},          {Hotkey{}, true, 0},
  };
  for (const Case& c : cases) {
    // The index names the kind of gesture, not the row, so the several mouse rows print alike on
    // failure.
    EXPECT_EQ(SelectionTrigger::isCandidate(c.gesture), c.candidate) << c.gesture.index();
    EXPECT_EQ(SelectionTrigger::settleDelay(c.gesture), c.delay) << c.gesture.index();
  }

  using M = SelectionTriggerMode;
  using Mod = SelectionModifier;
  // Moves 10 units, well past the limit of 4, so the answers below depend on mode and held keys
  // alone. In modifier mode the configured key must be among those held; the hotkey is exempt from
  // this. In hotkey mode the held keys do not help other gestures.
  const SelectionGesture drag = Mouse{10, 1, false};
  EXPECT_TRUE(SelectionTrigger::allows(drag, M::automatic, Mod::option, {}));
  EXPECT_FALSE(SelectionTrigger::allows(drag, M::modifier, Mod::option, {Mod::command}));
  EXPECT_TRUE(SelectionTrigger::allows(drag, M::modifier, Mod::option, {Mod::option}));
  EXPECT_TRUE(SelectionTrigger::allows(Hotkey{}, M::modifier, Mod::option, {Mod::command}));
  EXPECT_FALSE(SelectionTrigger::allows(Keyboard{}, M::hotkey, Mod::option, {Mod::option}));
  EXPECT_TRUE(SelectionTrigger::allows(Hotkey{}, M::hotkey, Mod::option, {}));

  // Both conditions are needed: a listed key code and the flag. The flag does not make up for a
  // code off the list, such as 0.
  EXPECT_TRUE(SelectionTrigger::isSelectionKey(125, true));
  EXPECT_FALSE(SelectionTrigger::isSelectionKey(125, false));
  EXPECT_FALSE(SelectionTrigger::isSelectionKey(0, true));
  for (std::uint16_t key : {123, 124, 126, 115, 119, 116, 121})
    EXPECT_TRUE(SelectionTrigger::isSelectionKey(key, true)) << key;
}

TEST(SelectionTrigger, ModesAndModifiers) {
  EXPECT_EQ(SelectionTriggerModeInfo::title(SelectionTriggerMode::modifier), "While I hold a key");
  // The strings are matched exactly, so "Hotkey" with a capital is unknown and gives an empty
  // result instead of a default mode.
  EXPECT_EQ(selectionTriggerModeFromString("hotkey"), SelectionTriggerMode::hotkey);
  EXPECT_EQ(selectionTriggerModeFromString("Hotkey"), std::nullopt);
  EXPECT_EQ(SelectionModifierInfo::symbol(SelectionModifier::command), "⌘");
  EXPECT_EQ(SelectionModifierInfo::title(SelectionModifier::control), "⌃ Control");
  EXPECT_EQ(selectionModifierFromString("option"), SelectionModifier::option);
}

TEST(SelectionGuard, GamesAndStaleness) {
  // Letter case is ignored, and subcategories such as action games count. The bare word "games" is
  // not a category and does not, nor does a missing one.
  const std::pair<std::optional<std::string>, bool> categories[] = {
      {"public.app-category.games", true},
      {"PUBLIC.APP-CATEGORY.ACTION-GAMES", true},
      {std::nullopt, false},
      {"public.app-category.developer-tools", false},
      {"games", false},
  };
  for (const auto& [category, game] : categories)
    EXPECT_EQ(SelectionGuard::isGame(category), game) << category.value_or("-");

  // Only the same text as last time can be stale. For the keyboard it is stale even on the
  // selection, for the mouse only when the gesture was off it, and for the hotkey not at all, so
  // an explicit request can bring the bar back for the same text.
  struct Case {
    std::optional<std::string> last;
    SelectionGesture gesture;
    bool onSelection;
    bool stale;
  } cases[] = {
      {std::nullopt, Keyboard{}, false, false},   {"other", Keyboard{}, false, false},
      {"text", Keyboard{}, true, true},           {"text", Mouse{10, 1, false}, false, true},
      {"text", Mouse{10, 1, false}, true, false}, {"text", Hotkey{}, false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SelectionGuard::isStale("text", c.last, c.gesture, c.onSelection), c.stale)
        << c.last.value_or("-") << " " << c.gesture.index();
}

// The selection is normalised, checked and clipped to the visible area. A width of 19,999 is
// accepted and clipped to 1000, while 20,000 is rejected. Of the visible height of 800, 480 (60 %)
// is accepted and 560 (70 %) is not.
TEST(SelectionPlacement, UsableAnchor) {
  const Rect visible(0, 0, 1000, 800);
  struct Case {
    std::string name;
    std::optional<Rect> selection;
    // Optional; when given, it must lie near the selection. 80 units to the left is still near and
    // 81 is not; upwards, 61 is already too far.
    std::optional<Point> pointer;
    std::optional<Rect> anchor;
  } cases[] = {
      {"none", std::nullopt, std::nullopt, std::nullopt},
      {"plain", Rect(100, 100, 200, 20), Point{150, 110}, Rect(100, 100, 200, 20)},
      {"negative size", Rect(300, 120, -200, -20), std::nullopt, Rect(100, 100, 200, 20)},
      {"19,999 wide", Rect(-9000, 100, 19'999, 20), std::nullopt, Rect(0, 100, 1000, 20)},
      {"20,000 wide", Rect(-9000, 100, 20'000, 20), std::nullopt, std::nullopt},
      {"too small", Rect(100, 100, 0.5, 0.5), std::nullopt, std::nullopt},
      {"zero height inside", Rect(100, 100, 50, 0), std::nullopt, Rect(100, 100, 50, 0)},
      {"off screen", Rect(2000, 100, 50, 20), std::nullopt, std::nullopt},
      {"edge only", Rect(1000, 100, 50, 20), std::nullopt, Rect(1000, 100, 0, 20)},
      {"touching the top", Rect(100, 800, 50, 20), std::nullopt, std::nullopt},  // no height left
      {"70 % of the height", Rect(100, 100, 50, 560), std::nullopt, std::nullopt},
      {"60 % of the height", Rect(100, 100, 50, 480), std::nullopt, Rect(100, 100, 50, 480)},
      {"pointer 81 to the left", Rect(100, 100, 200, 20), Point{19, 110}, std::nullopt},
      {"pointer 80 to the left", Rect(100, 100, 200, 20), Point{20, 110}, Rect(100, 100, 200, 20)},
      {"pointer 61 above", Rect(100, 100, 200, 20), Point{150, 181}, std::nullopt},
      {"NaN origin", Rect(kNaN, 100, 200, 20), std::nullopt, std::nullopt},
      {"infinite width", Rect(100, 100, kInf, 20), std::nullopt, std::nullopt},
      {"NaN pointer", Rect(100, 100, 200, 20), Point{kNaN, 110}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto anchor = SelectionPlacement::usable(c.selection, c.pointer, visible);
    EXPECT_EQ(anchor, c.anchor) << c.name;
  }
  // A visible area with NaN gives no anchor, even for a selection that is fine in itself.
  EXPECT_EQ(SelectionPlacement::usable(Rect(1, 1, 5, 5), std::nullopt, Rect(0, 0, kNaN, 800)),
            std::nullopt);
}

// The bar is centred on the selection and sits above it: x = 450 - 100 = 350, y = 300 + 20 + 8 =
// 328. Near the top, 760 + 20 + 8 + 40 = 828 would pass 800, so it goes below at 760 - 8 - 40 =
// 712.
TEST(SelectionPlacement, Place) {
  const Rect visible(0, 0, 1000, 800);
  const Size bar{200, 40};
  using R = SelectionPlacement::Result;
  struct Case {
    std::string name;
    // A bar wider than the room keeps the right margin and overflows on the left: 1000 - 8 - 1100
    // = -108. With a width of 201 the centred x is 349.5, which rounds to 350.
    Size size;
    std::optional<Rect> selection;
    // Replaces the selection's centre when the selection is wide and the pointer is within it: at
    // x = 200 the bar starts at 100. It also sets the height when there is no selection or no room
    // on either side, and the frame is then held between 8 and 800 - 8 - 40 = 752.
    Point pointer;
    R result;
  } cases[] = {
      {"above", bar, Rect(400, 300, 100, 20), {450, 310}, {Rect(350, 328, 200, 40), false}},
      {"below when the top is near",
       bar,
       Rect(400, 760, 100, 20),
       {450, 770},
       {Rect(350, 712, 200, 40), true}},
      {"no selection: at the pointer",
       bar,
       std::nullopt,
       {500, 300},
       {Rect(400, 317, 200, 40), false}},
      {"wide selection follows the pointer",
       bar,
       Rect(100, 300, 700, 20),
       {200, 310},
       {Rect(100, 328, 200, 40), false}},
      {"wide selection, pointer outside",
       bar,
       Rect(100, 300, 700, 20),
       {900, 310},
       {Rect(350, 328, 200, 40), false}},
      {"no room above or below",
       bar,
       Rect(100, 20, 200, 770),
       {200, 400},
       {Rect(100, 418, 200, 40), false}},
      {"no room, pointer high: under the top margin",
       bar,
       Rect(100, 20, 200, 770),
       {200, 790},
       {Rect(100, 752, 200, 40), false}},
      {"no room, pointer low: over the bottom margin",
       bar,
       Rect(100, 20, 200, 770),
       {200, -50},
       {Rect(100, 8, 200, 40), false}},
      {"clamped to the left margin",
       bar,
       Rect(0, 300, 20, 20),
       {10, 310},
       {Rect(8, 328, 200, 40), false}},
      {"wider than the room",
       Size{1100, 40},
       Rect(400, 300, 100, 20),
       {450, 310},
       {Rect(-108, 328, 1100, 40), false}},
      {"halves round away from zero",
       Size{201, 40},
       Rect(400, 300.5, 100, 20),
       {450, 310},
       {Rect(350, 329, 201, 40), false}},
      {"a NaN selection counts as none",
       bar,
       Rect(kNaN, 0, 10, 10),
       {500, 300},
       {Rect(400, 317, 200, 40), false}},
  };
  for (const Case& c : cases) {
    // The last two arguments are the gap to the selection and the margin to the edges of the
    // visible area.
    const R r = SelectionPlacement::place(c.size, c.selection, c.pointer, visible, 8, 8);
    // True only for a bar placed under its selection. The positions taken from the pointer for
    // lack of room report false.
    EXPECT_EQ(r.below, c.result.below) << c.name;
    EXPECT_EQ(r.frame.origin, c.result.frame.origin) << c.name;
    EXPECT_EQ(r.frame.size, c.result.frame.size) << c.name;
  }
}

}  // namespace
}  // namespace kelvo
