// The trackpad gesture recogniser: follows one touch session (first finger down to the frame
// without fingers) and reports the taps, swipes, pinches and tip-taps it recognises.
//
// A recogniser is a value owned by the one caller that feeds it, frame by frame in time
// order; it reads no clock (every time comes from the frames) and is not shared between
// threads. Its per-finger state lives in small flat lists that keep their storage between
// sessions, so that a frame allocates nothing once a session has started.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "Triggers/GestureShape.h"

namespace kelvo {

// One finger on the pad: its identity (stable while it stays down) and its position as
// fractions of the pad's width and height, y growing upward.
struct TouchPoint {
  std::int64_t id = 0;
  double x = 0;
  double y = 0;
  bool operator==(const TouchPoint&) const = default;
};

struct TouchFrame {
  double time = 0;  // seconds on the caller's clock
  std::vector<TouchPoint> touches;
};

// The shapes recognised in one frame, in the order they were found: as a rule none or one.
// A fixed-size list, so that reporting a shape allocates nothing.
class RecognizedShapes {
 public:
  static constexpr std::size_t capacity = 3;
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const GestureShape& operator[](std::size_t i) const { return items_[i]; }
  const GestureShape* begin() const { return items_.data(); }
  const GestureShape* end() const { return items_.data() + count_; }
  void push(const GestureShape& shape) {
    if (count_ < capacity) items_[count_++] = shape;
  }
  std::vector<GestureShape> toVector() const { return {begin(), end()}; }

 private:
  std::array<GestureShape, capacity> items_{};
  std::size_t count_ = 0;
};

class GestureRecognizer {
 public:
  explicit GestureRecognizer(GestureTuning tuning = {});

  // Read at every frame: a change takes effect from the next one.
  GestureTuning tuning;

  // Takes the next frame. The caller must feed a frame without touches when the last finger
  // lifts: it ends the session, and taps are recognised only there.
  RecognizedShapes feed(const TouchFrame& frame);
  // The same over a bare list of touches, for callers that keep their own buffers.
  RecognizedShapes feed(double time, const TouchPoint* touches, std::size_t count);
  // Drops the session in progress without reporting anything.
  void reset() { active_ = false; }
  // True while a session is in progress (a stale one stays until the next frame).
  bool isTracking() const { return active_; }

 private:
  struct Point {
    double x = 0;
    double y = 0;
  };
  // Everything the session knows about one finger that has been down in it.
  struct Finger {
    std::int64_t id = 0;
    Point start;
    Point last;
    double landTime = 0;
    double travel = 0;
  };
  struct Current {
    std::int64_t id = 0;
    Point p;
  };

  void start(double t);
  Finger* finger(std::int64_t id);
  const Current* current(std::int64_t id) const;
  void trackTipTap(double t);
  std::optional<GestureShape> swipeOrPinch() const;
  std::optional<GestureShape> tap(double t) const;
  Point centroid() const;
  double spread(Point around) const;

  // Reused between frames and sessions; cleared, never shrunk.
  std::vector<Current> current_;
  std::vector<std::int64_t> currentIDs_;  // sorted
  std::vector<Finger> fingers_;
  std::vector<std::int64_t> baseIDs_;  // sorted

  bool active_ = false;
  double start_ = 0;
  double lastFrame_ = 0;
  std::int64_t maxFingers_ = 0;
  double fullAt_ = 0;
  bool fired_ = false;
  bool tipTapped_ = false;
  Point baseCentroid_;
  double baseSpread_ = 0;
  std::optional<std::int64_t> restID_;
  Point restAnchor_;
  double restSince_ = 0;
  std::optional<std::int64_t> tipID_;
  double tipDown_ = 0;
};

}  // namespace kelvo
