/*
 * Turns a notched wheel event into a plan and delivers it as whole lines or as a glide. In the
 * glide, notch adds distance to an axis and step releases a shrinking share of it per frame, so
 * step has to be called until both axes are idle.
 */
#include "Input/SmoothScrolling.h"

#include <algorithm>
#include <cmath>

#include "Platform/Numeric.h"

namespace kelvo {

std::optional<WheelPlan> WheelPlan::make(double dy, double dx, bool continuous,
                                         const Options& options) {
  if (continuous) return std::nullopt;
  if (!options.reverse && !options.smooth && !options.linear && !options.sideways) {
    return std::nullopt;
  }
  WheelPlan plan{dy, dx, options.smooth, options.linear && !options.smooth};
  // Sideways comes before reverse, so dy 1 with both set ends as dx -1. An event that already has
  // horizontal movement is not turned.
  if (options.sideways && dx == 0) {
    plan.dx = dy;
    plan.dy = 0;
  }
  if (options.reverse) {
    plan.dy = -plan.dy;
    plan.dx = -plan.dx;
  }
  return plan;
}

std::int64_t LinearScroll::lines(std::int64_t delta, std::int64_t perNotch) {
  std::int64_t count = std::max<std::int64_t>(perNotch, 1);
  if (delta == 0) return 0;
  return delta < 0 ? -count : count;
}

double ScrollSmoother::Tuning::timeConstantFor(double smoothness) {
  if (!(smoothness > 0)) return 0.04;
  return 0.04 + 0.12 * std::min(smoothness, 1.0);
}

void ScrollSmoother::Axis::notch(double delta, double at, const Tuning& tuning) {
  if (delta == 0) return;
  // A NaN here would leave the axis busy for ever and reach an integer conversion.
  if (!std::isfinite(delta) || !std::isfinite(at)) return;
  // Works on a copy so that an overflow found at the end leaves the axis unchanged.
  Axis next = *this;
  // A change of direction drops the rest of the old glide instead of working against it.
  if (next.remaining != 0 && std::signbit(next.remaining) != std::signbit(delta)) {
    next.remaining = 0;
    next.carry = 0;
    next.boost = 1;
  }
  if (at - next.lastNotch <= tuning.spinWindow) {
    // With 10 pixels per line, speed 1, boostStep 0.5 and maxBoost 2, three quick one-line notches
    // add 10, 15 and 20 pixels.
    next.boost = std::min(next.boost + tuning.boostStep, tuning.maxBoost);
  } else {
    next.boost = 1;
  }
  next.lastNotch = at;
  double distance = delta * tuning.pixelsPerLine * tuning.speed * next.boost;
  next.remaining += distance;
  if (!std::isfinite(distance) || !std::isfinite(next.remaining)) return;
  *this = next;
}

std::int64_t ScrollSmoother::Axis::step(double dt, const Tuning& tuning) {
  if (remaining == 0 && carry == 0) return 0;
  double constant = tuning.timeConstant > 0.001 ? tuning.timeConstant : 0.001;
  double decay = dt > 0 ? std::exp(-dt / constant) : 1.0;
  double move = remaining * (1 - decay);
  // Exponential decay never reaches zero by itself, so the last half pixel goes out at once.
  if (std::abs(remaining - move) < 0.5) move = remaining;
  remaining -= move;
  double acc = carry + move;
  if (remaining == 0) {
    carry = 0;
    return numeric::saturating<std::int64_t>(std::round(acc));
  }
  std::int64_t whole = numeric::saturating<std::int64_t>(acc);
  // Keeps the undelivered fraction for the next frame, so slow glides lose no distance.
  carry = acc - static_cast<double>(whole);
  return whole;
}

void ScrollSmoother::notch(double dy, double dx, double at) {
  vertical_.notch(dy, at, tuning);
  horizontal_.notch(dx, at, tuning);
}

std::pair<std::int64_t, std::int64_t> ScrollSmoother::step(double dt) {
  std::int64_t dy = vertical_.step(dt, tuning);
  std::int64_t dx = horizontal_.step(dt, tuning);
  return {dy, dx};
}

void ScrollSmoother::stop() {
  vertical_ = Axis{};
  horizontal_ = Axis{};
}

}  // namespace kelvo
