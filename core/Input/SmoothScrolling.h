// What happens to one notched wheel event: a plan (reverse, sideways, smooth or whole lines),
// the fixed line count of one notch, and the smoother that glides to the target and releases
// whole pixels frame by frame. Plain values owned by the caller's wheel-event thread; nothing
// here reads a clock or allocates: the caller passes each notch's time and each frame's step.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

namespace kelvo {

struct WheelPlan {
  struct Options {
    bool reverse = false;
    bool smooth = false;
    bool linear = false;
    bool sideways = false;
    bool operator==(const Options&) const = default;
  };

  double dy = 0;
  double dx = 0;
  bool smooth = false;  // deliver through the smoother
  bool linear = false;  // deliver as whole lines per notch
  bool operator==(const WheelPlan&) const = default;

  // Nothing when the event passes unchanged: a continuous event, or no option set.
  static std::optional<WheelPlan> make(double dy, double dx, bool continuous,
                                       const Options& options);
};

namespace LinearScroll {
// The signed line count of one notch: `perNotch` (at least 1) in the direction of `delta`.
std::int64_t lines(std::int64_t delta, std::int64_t perNotch);
}  // namespace LinearScroll

class ScrollSmoother {
 public:
  struct Tuning {
    double pixelsPerLine = 0;
    double speed = 0;
    double timeConstant = 0;  // seconds; at or below 0.001 (or NaN) acts as 0.001
    double spinWindow = 0;    // seconds
    double boostStep = 0;
    double maxBoost = 0;
    bool operator==(const Tuning&) const = default;

    // 0.04 s at smoothness 0 or below, rising to 0.16 s at 1 and above.
    // (Named apart from the field, which C++ cannot share a name with.)
    static double timeConstantFor(double smoothness);
  };

  struct Axis {
    double remaining = 0;  // pixels still to deliver, signed
    double carry = 0;      // a fraction of a pixel released but not delivered
    double boost = 1;
    double lastNotch = -std::numeric_limits<double>::infinity();

    // A notch of `delta` lines at `at`. Ignored (the axis stays as it was) when the delta,
    // the time, the distance or the remaining distance it would leave is not finite.
    void notch(double delta, double at, const Tuning& tuning);
    // The whole pixels to release for a frame `dt` seconds after the last one; a count
    // beyond the 64-bit range stops at its bound.
    std::int64_t step(double dt, const Tuning& tuning);
    bool isIdle() const { return remaining == 0 && carry == 0; }
    bool operator==(const Axis&) const = default;
  };

  explicit ScrollSmoother(const Tuning& tuning) : tuning(tuning) {}

  Tuning tuning;

  void notch(double dy, double dx, double at);
  // The pixels to scroll now, vertical first.
  std::pair<std::int64_t, std::int64_t> step(double dt);
  bool isIdle() const { return vertical_.isIdle() && horizontal_.isIdle(); }
  void stop();

  const Axis& vertical() const { return vertical_; }
  const Axis& horizontal() const { return horizontal_; }

 private:
  Axis vertical_;
  Axis horizontal_;
};

}  // namespace kelvo
