#include "Input/SmoothScrolling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace kelvo {
namespace {

using Options = WheelPlan::Options;
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

ScrollSmoother::Tuning tuning() {
  return {.pixelsPerLine = 10,
          .speed = 1.3,
          .timeConstant = 0.1,
          .spinWindow = 0.05,
          .boostStep = 0.3,
          .maxBoost = 2};
}

TEST(WheelPlan, Make) {
  struct Case {
    double dy, dx;
    bool continuous;
    Options options;
    std::optional<WheelPlan> plan;
  };
  const Options all{true, true, true, true};
  const std::vector<Case> cases = {
      {3, 0, true, all, std::nullopt},
      {3, 0, false, {}, std::nullopt},
      {3, 0, false, {.sideways = true}, WheelPlan{0, 3, false, false}},
      {3, 0, false, {.reverse = true, .sideways = true}, WheelPlan{-0.0, -3, false, false}},
      {3, 1, false, {.sideways = true}, WheelPlan{3, 1, false, false}},
      {3, 0, false, {.smooth = true, .linear = true}, WheelPlan{3, 0, true, false}},
      {3, 0, false, {.linear = true}, WheelPlan{3, 0, false, true}},
      {-2, 1, false, {.reverse = true}, WheelPlan{2, -1, false, false}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(WheelPlan::make(c.dy, c.dx, c.continuous, c.options), c.plan) << i;
  }
}

TEST(LinearScroll, LinesAndTimeConstants) {
  struct Lines {
    std::int64_t delta, perNotch, lines;
  };
  for (const Lines& c : std::vector<Lines>{{-7, 3, -3}, {2, 0, 1}, {0, 5, 0}, {1, -4, 1}}) {
    EXPECT_EQ(LinearScroll::lines(c.delta, c.perNotch), c.lines) << c.delta << " " << c.perNotch;
  }
  struct Constant {
    double smoothness, seconds;
  };
  for (const Constant& c : std::vector<Constant>{
           {-1, 0.04}, {0, 0.04}, {0.5, 0.10}, {1, 0.16}, {2, 0.16}, {kNaN, 0.04}}) {
    EXPECT_NEAR(ScrollSmoother::Tuning::timeConstantFor(c.smoothness), c.seconds, 1e-12)
        << c.smoothness;
  }
}

TEST(ScrollSmoother, BoostReversalAndTail) {
  ScrollSmoother s(tuning());
  s.notch(1, 0, 10.0);
  EXPECT_EQ(s.vertical().boost, 1);
  s.notch(1, 0, 10.01);
  EXPECT_DOUBLE_EQ(s.vertical().boost, 1.3);
  s.notch(1, 0, 10.02);
  s.notch(1, 0, 10.03);
  s.notch(1, 0, 10.04);
  EXPECT_DOUBLE_EQ(s.vertical().boost, 2);  // capped
  s.notch(1, 0, 11);
  EXPECT_EQ(s.vertical().boost, 1);

  s.notch(0, 2, 11.01);
  s.notch(-1, 0, 11.02);  // against the vertical direction: only that axis starts again
  EXPECT_DOUBLE_EQ(s.vertical().remaining, -10 * 1.3 * 1.3);
  EXPECT_DOUBLE_EQ(s.vertical().boost, 1.3);
  EXPECT_DOUBLE_EQ(s.horizontal().remaining, 2 * 10 * 1.3);

  s.stop();
  EXPECT_TRUE(s.isIdle());
  EXPECT_EQ(s.vertical(), ScrollSmoother::Axis{});

  // dt 0 releases nothing until less than half a pixel remains; that rest goes out rounded.
  ScrollSmoother::Axis axis;
  axis.remaining = 5;
  EXPECT_EQ(axis.step(0, tuning()), 0);
  EXPECT_EQ(axis.remaining, 5);
  axis.remaining = 0.4;
  axis.carry = 0.3;
  EXPECT_EQ(axis.step(0, tuning()), 1);
  EXPECT_TRUE(axis.isIdle());
}

// A notch that is not finite used to leave NaN behind: the axis never went idle and the
// next step truncated NaN to an integer.
TEST(ScrollSmoother, NonFiniteNotchesAreIgnoredAndStepsSaturate) {
  struct Case {
    double delta, at;
    ScrollSmoother::Tuning tuning;
  };
  ScrollSmoother::Tuning huge = tuning();
  huge.pixelsPerLine = 1e308;
  huge.speed = 10;
  ScrollSmoother::Tuning nanSpeed = tuning();
  nanSpeed.speed = kNaN;
  const std::vector<Case> cases = {
      {kNaN, 1, tuning()}, {kInf, 1, tuning()}, {1, kNaN, tuning()},
      {1, kInf, tuning()}, {1, 1, huge},        {1, 1, nanSpeed},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    ScrollSmoother::Axis axis;
    axis.notch(2, 0.5, tuning());
    const ScrollSmoother::Axis before = axis;
    axis.notch(cases[i].delta, cases[i].at, cases[i].tuning);
    EXPECT_EQ(axis, before) << i;
  }
  // A remaining distance that would overflow to infinity is refused too.
  ScrollSmoother::Axis full;
  full.remaining = 1.7e308;
  ScrollSmoother::Tuning big = tuning();
  big.pixelsPerLine = 1e307;
  big.speed = 1;
  const ScrollSmoother::Axis before = full;
  full.notch(5, 0, big);
  EXPECT_EQ(full, before);

  ScrollSmoother::Axis far;
  far.remaining = 1e300;
  EXPECT_EQ(far.step(kInf, tuning()), std::numeric_limits<std::int64_t>::max());
  EXPECT_TRUE(far.isIdle());
  far.remaining = -1e300;
  ScrollSmoother::Tuning nanConstant = tuning();
  nanConstant.timeConstant = kNaN;  // acts as 0.001: one long frame empties the axis
  EXPECT_EQ(far.step(100, nanConstant), std::numeric_limits<std::int64_t>::min());
  EXPECT_TRUE(far.isIdle());
}

// Random notches, reversals and frame steps (dt 0 among them), with a fixed seed: every
// notch stepped to idle releases its distance rounded, and interleaved ones end idle.
TEST(ScrollSmoother, PixelsReleasedSumToTheRoundedDistance) {
  std::mt19937 random(20261215);
  const std::vector<double> dts = {0, 0.001, 0.008, 0.016, 0.05, 0.3};
  std::uniform_int_distribution<int> deltaPick(-6, 6);
  std::uniform_int_distribution<std::size_t> dtPick(0, dts.size() - 1);
  std::uniform_real_distribution<double> gap(0, 0.1);
  // Factors chosen so that no distance lands on a half pixel, where the rounding of a sum
  // built one frame at a time may fall either way.
  ScrollSmoother::Tuning odd = tuning();
  odd.pixelsPerLine = 9.7;
  odd.speed = 1.13;
  odd.boostStep = 0.29;
  ScrollSmoother s(odd);
  double at = 0;
  for (int round = 0; round < 200; ++round) {
    double dy = deltaPick(random);
    double dx = deltaPick(random);
    at += gap(random);
    s.notch(dy, dx, at);
    const double wantY = std::round(s.vertical().remaining);
    const double wantX = std::round(s.horizontal().remaining);
    std::int64_t gotY = 0, gotX = 0;
    for (int i = 0; i < 100000 && !s.isIdle(); ++i) {
      auto [y, x] = s.step(dts[dtPick(random)]);
      gotY += y;
      gotX += x;
    }
    ASSERT_TRUE(s.isIdle()) << round;
    EXPECT_EQ(double(gotY), wantY) << round;
    EXPECT_EQ(double(gotX), wantX) << round;
  }
  for (int round = 0; round < 200; ++round) {
    at += gap(random);
    s.notch(deltaPick(random), deltaPick(random), at);
    for (int i = 0; i < 3; ++i) s.step(dts[dtPick(random)]);
  }
  for (int i = 0; i < 100000 && !s.isIdle(); ++i) s.step(0.016);
  EXPECT_TRUE(s.isIdle());
}

}  // namespace
}  // namespace kelvo
