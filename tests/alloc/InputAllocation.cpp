// The per-event and per-frame input paths must not allocate.
#include <gtest/gtest.h>

#include "CountingNew.h"
#include "Input/SmoothScrolling.h"

namespace kelvo {
namespace {

TEST(InputAllocation, WheelPathsAllocateNothing) {
  ScrollSmoother smoother({10, 1.3, 0.1, 0.05, 0.3, 2});
  long before = test::allocations();
  long sum = 0;
  for (int i = 0; i < 1000; ++i) {
    auto plan = WheelPlan::make(i % 3 - 1, 0, false, {.reverse = true, .smooth = true});
    smoother.notch(plan->dy, plan->dx, i * 0.01);
    auto [dy, dx] = smoother.step(i % 2 ? 0.016 : 0);
    sum += dy + dx;
  }
  EXPECT_EQ(test::allocations(), before);
  EXPECT_NE(sum, 1);  // keeps the loop observable
}

}  // namespace
}  // namespace kelvo

#include "Triggers/GestureRecognizer.h"
#include "Triggers/HotCorners.h"

namespace kelvo {
namespace {

// Once a session has started, a frame allocates nothing: the recogniser's lists keep their
// storage, and a reported shape travels in a fixed-size list.
TEST(InputAllocation, GestureFramesAllocateNothing) {
  GestureRecognizer recognizer;
  const TouchPoint fingers[] = {{1, 0.3, 0.5}, {2, 0.4, 0.5}, {3, 0.5, 0.5}, {4, 0.6, 0.5}};
  recognizer.feed(0, fingers, 1);  // the session starts
  const long before = test::allocations();
  std::size_t reported = 0;
  double t = 0;
  for (int session = 0; session < 50; ++session) {
    for (int f = 0; f < 12; ++f) {
      t += 0.01;
      TouchPoint moved[4];
      for (int k = 0; k < 4; ++k) moved[k] = {fingers[k].id, fingers[k].x + 0.03 * f, 0.5};
      reported += recognizer.feed(t, moved, static_cast<std::size_t>(3 + session % 2)).size();
    }
    t += 0.01;
    reported += recognizer.feed(t, nullptr, 0).size();
    reported += recognizer.feed(t + 0.01, fingers, 3).size();  // the next session starts
  }
  EXPECT_EQ(test::allocations(), before);
  EXPECT_GT(reported, 0u);
}

TEST(InputAllocation, HotspotAndDwellAllocateNothing) {
  const geometry::Rect displays[] = {{0, 0, 1440, 900}, {1440, 0, 1920, 1080}};
  const HotspotGeometry geometry(true);
  DwellTracker tracker(0.2);
  const long before = test::allocations();
  int fired = 0;
  for (int i = 0; i < 1000; ++i) {
    const bool corner = (i / 5) % 2 == 0;  // five moves in the corner, five on the shared edge
    const geometry::Point p{corner ? 3.0 : 1439.0, corner ? 897.0 : 450.0};
    auto change = tracker.update(geometry.hotspot(p, displays[0], displays), i * 0.1);
    fired += change.kind == DwellTracker::Change::Kind::fire;
  }
  EXPECT_EQ(test::allocations(), before);
  EXPECT_GT(fired, 0);
}

}  // namespace
}  // namespace kelvo
