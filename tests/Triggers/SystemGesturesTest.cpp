/*
 * Checks how trackpad and Dock preferences become a list of gestures the system already uses.
 * SystemGestures takes two maps of settings, and a missing key falls back to a default. From them
 * come uses(), with a title, shapes and a sentence for each use, conflict(), which finds the use
 * that holds a shape, and free(), which lists shapes still open for triggers. Most cases change
 * one or two settings and then look at the same shape through several of these views.
 */
#include "Triggers/SystemGestures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

using S = SwipeDirection;
using Map = std::map<std::string, std::int64_t>;

// Keeps the order of uses(), so comparing the result checks the order of the list as well as its
// content.
std::vector<std::string> titles(const SystemGestures& g) {
  std::vector<std::string> out;
  for (const auto& use : g.uses()) out.push_back(use.title);
  return out;
}

bool isFree(const SystemGestures& g, const GestureShape& shape) {
  // Held in a local so that both iterators surely come from the same container.
  const auto free = g.free();
  return std::find(free.begin(), free.end(), shape) != free.end();
}

TEST(SystemGestures, DefaultsGiveFiveUsesAndTenFreeShapes) {
  // Empty maps stand for untouched settings, so these expectations fix the default of each key.
  const SystemGestures g({}, {});
  EXPECT_EQ(titles(g), (std::vector<std::string>{"Swipe between pages", "Mission Control", "Apps",
                                                 "Show Desktop", "Zoom in or out"}));
  EXPECT_FALSE(g.tapToClick());
  const SystemGestureUse& pages = g.uses()[0];
  EXPECT_EQ(pages.gestures,
            (std::vector<GestureShape>{
                GestureShape::swipe(3, S::left), GestureShape::swipe(3, S::right),
                GestureShape::swipe(4, S::left), GestureShape::swipe(4, S::right)}));
  EXPECT_EQ(pages.how, "Swipe left or right with three or four fingers");
  EXPECT_EQ(g.uses()[1].how, "Swipe up with three or four fingers");
  EXPECT_EQ(g.uses()[1].gestures, (std::vector<GestureShape>{GestureShape::swipe(3, S::up),
                                                             GestureShape::swipe(4, S::up)}));
  // The order is part of the check: taps, swipes, pinches, then tip-taps. The two-finger tap is
  // free because tap to click is off, and the downward swipes are free because App Exposé is off
  // unless its key is set.
  EXPECT_EQ(
      g.free(),
      (std::vector<GestureShape>{
          GestureShape::tap(2), GestureShape::tap(3), GestureShape::tap(4), GestureShape::tap(5),
          GestureShape::swipe(3, S::down), GestureShape::swipe(4, S::down),
          GestureShape::pinch(3, PinchDirection::in), GestureShape::pinch(3, PinchDirection::out),
          GestureShape::tipTap(TipSide::left), GestureShape::tipTap(TipSide::right)}));
  EXPECT_EQ(g.conflict(GestureShape::pinch(2, PinchDirection::out))->title, "Zoom in or out");
}

TEST(SystemGestures, PreferenceCases) {
  {
    // Dragging claims the four three-finger swipes and comes first in the list. Other uses give up
    // those shapes, and their sentences follow: Mission Control goes from "three or four fingers"
    // to "four fingers".
    const SystemGestures g({{"TrackpadThreeFingerDrag", 1}}, {});
    ASSERT_FALSE(g.uses().empty());
    EXPECT_EQ(g.uses()[0].title, "Three-finger drag");
    EXPECT_EQ(g.uses()[0].how, "Drag with three fingers");
    for (S d : allSwipeDirections) {
      EXPECT_EQ(g.conflict(GestureShape::swipe(3, d))->title, "Three-finger drag");
      // Starts at 1 to pass over the drag itself. A count of 0 in each later use means no
      // three-finger swipe is listed twice.
      for (std::size_t i = 1; i < g.uses().size(); ++i) {
        const auto& gestures = g.uses()[i].gestures;
        EXPECT_EQ(std::count(gestures.begin(), gestures.end(), GestureShape::swipe(3, d)), 0);
      }
    }
    EXPECT_EQ(g.conflict(GestureShape::swipe(4, S::up))->how, "Swipe up with four fingers");
  }
  {
    // Each finger count is read on its own. The value 1 gives three fingers to full-screen apps
    // and 2 gives four fingers to pages, so two uses appear, each naming a single finger count.
    const SystemGestures g(
        {{"TrackpadThreeFingerHorizSwipeGesture", 1}, {"TrackpadFourFingerHorizSwipeGesture", 2}},
        {});
    EXPECT_EQ(g.uses()[0],
              (SystemGestureUse{"Swipe between full-screen apps",
                                {GestureShape::swipe(3, S::left), GestureShape::swipe(3, S::right)},
                                "Swipe left or right with three fingers"}));
    EXPECT_EQ(g.uses()[1],
              (SystemGestureUse{"Swipe between pages",
                                {GestureShape::swipe(4, S::left), GestureShape::swipe(4, S::right)},
                                "Swipe left or right with four fingers"}));
  }
  {
    // Zero turns off three fingers alone; four fingers keep their default use, which shows in the
    // shortened sentence.
    const SystemGestures g({{"TrackpadThreeFingerHorizSwipeGesture", 0}}, {});
    EXPECT_TRUE(isFree(g, GestureShape::swipe(3, S::left)));
    EXPECT_TRUE(isFree(g, GestureShape::swipe(3, S::right)));
    EXPECT_EQ(g.uses()[0].how, "Swipe left or right with four fingers");
  }
  {
    // Both Dock switches are on, yet turning off vertical four-finger swipes frees up and down for
    // that count. Three fingers still follow their default, so they open App Exposé.
    const SystemGestures g(
        {{"TrackpadFourFingerVertSwipeGesture", 0}},
        {{"showAppExposeGestureEnabled", 1}, {"showMissionControlGestureEnabled", 1}});
    EXPECT_EQ(g.conflict(GestureShape::swipe(4, S::up)), std::nullopt);
    EXPECT_EQ(g.conflict(GestureShape::swipe(4, S::down)), std::nullopt);
    EXPECT_EQ(g.conflict(GestureShape::swipe(3, S::down))->title, "App Expos\u00e9");
  }
  {
    // One switch turns on App Exposé for both finger counts, as neither vertical swipe setting is
    // changed.
    const SystemGestures g({}, {{"showAppExposeGestureEnabled", 1}});
    const auto expose = g.conflict(GestureShape::swipe(4, S::down));
    ASSERT_TRUE(expose);
    EXPECT_EQ(expose->gestures, (std::vector<GestureShape>{GestureShape::swipe(3, S::down),
                                                           GestureShape::swipe(4, S::down)}));
    EXPECT_EQ(expose->how, "Swipe down with three or four fingers");
  }
  {
    // Mission Control is on when its key is missing, so an explicit 0 is needed to remove it and
    // free both upward swipes.
    const SystemGestures g({}, {{"showMissionControlGestureEnabled", 0}});
    const auto names = titles(g);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Mission Control"), 0);
    EXPECT_TRUE(isFree(g, GestureShape::swipe(3, S::up)));
    EXPECT_TRUE(isFree(g, GestureShape::swipe(4, S::up)));
  }
  // The value 2 hands the three-finger tap to the system, while 1 leaves it free.
  for (std::int64_t tap : {1, 2}) {
    const SystemGestures g({{"TrackpadThreeFingerTapGesture", tap}}, {});
    EXPECT_EQ(isFree(g, GestureShape::tap(3)), tap != 2);
    if (tap == 2) {
      EXPECT_EQ(g.conflict(GestureShape::tap(3))->title, "Look up & data detectors");
    }
  }
  {
    // The two-finger tap is taken when tap to click and the secondary click are both on. The first
    // object turns the secondary click off; the second leaves out its key and gets it by default,
    // as the last use in the list.
    const SystemGestures off({{"Clicking", 1}, {"TrackpadRightClick", 0}}, {});
    EXPECT_TRUE(off.tapToClick());
    EXPECT_TRUE(isFree(off, GestureShape::tap(2)));
    const SystemGestures on({{"Clicking", 1}}, {});
    EXPECT_EQ(on.uses().back().title, "Secondary click");
    EXPECT_FALSE(isFree(on, GestureShape::tap(2)));
  }
  {
    // These three zeros remove Apps, Show Desktop and the zoom, which leaves the two swipe uses
    // and frees the two-finger pinch.
    const SystemGestures g({{"TrackpadPinch", 0}, {"TrackpadFourFingerPinchGesture", 0}},
                           {{"showDesktopGestureEnabled", 0}});
    EXPECT_EQ(titles(g), (std::vector<std::string>{"Swipe between pages", "Mission Control"}));
    EXPECT_TRUE(isFree(g, GestureShape::pinch(2, PinchDirection::in)));
    EXPECT_TRUE(isFree(g, GestureShape::pinch(2, PinchDirection::out)));
  }
  // Even with dragging and tapping both on, no system use claims a tip-tap.
  const SystemGestures all({{"TrackpadThreeFingerDrag", 1}, {"Clicking", 1}}, {});
  EXPECT_EQ(all.conflict(GestureShape::tipTap(TipSide::left)), std::nullopt);
  EXPECT_EQ(all.conflict(GestureShape::tipTap(TipSide::right)), std::nullopt);
}

}  // namespace
}  // namespace kelvo
