// What the desktop program needs around displays and pointer drags: the display next to
// another in a direction and the half a window lands on when a half placement crosses to it,
// whether the pointer is at an edge another display shares, how fast the pointer moves,
// whether the system's own edge-drag tiling is on, and the hit-test, move and resize rules
// of dragging a window by its edges and corners.
//
// Frames and points are in the global top-left-origin space (`up` is towards smaller y).
// Pure functions and plain values; a `PointerSpeed` belongs to one caller and is changed on
// its thread.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>

#include "Platform/Geometry.h"
#include "WindowLayout/WindowLayout.h"

namespace kelvo {

enum class ScreenDirection { left, right, up, down };

struct Crossing {
  ScreenDirection direction;
  WindowAction land;
  bool operator==(const Crossing&) const = default;
};

namespace WindowLayoutExtras {
// The display next to `index` in `direction`: the nearest of those that overlap it along the
// facing edge (they may overlap by up to 2 points), the longer shared stretch on equal
// distance, the earlier on a full tie; nothing for an index out of range or no candidate.
std::optional<int> neighbour(int index, std::span<const geometry::Rect> screens,
                             ScreenDirection direction);
// Where a half placement goes when it crosses to the next display: the facing half. Nothing
// for any action but the four halves.
std::optional<Crossing> crossing(WindowAction action);
// Whether the pointer lies within `margin` of an edge of its visible frame `screen` that
// another display of `screens` adjoins beside the pointer (within 2 points, with a 1-point
// allowance along the edge).
bool isSharedEdge(geometry::Point point, const geometry::Rect& screen,
                  std::span<const geometry::Rect> screens, double margin);
}  // namespace WindowLayoutExtras

// Recent pointer positions and the speed they show. It never holds more than 32 samples and
// never allocates.
class PointerSpeed {
 public:
  // The pointer-speed limit for the seam between two displays, in points per second.
  static constexpr double seamLimit = 400;
  static constexpr std::size_t capacity = 32;

  // Seconds of recent movement the speed is measured over.
  double window = 0.05;
  // Seconds without a new sample after which the pointer counts as still.
  double stillAfter = 0.1;

  // Adds the pointer at `point` at time `t` (seconds), dropping samples older than twice the
  // longer of `window` and `stillAfter`, then the oldest beyond 32.
  void add(geometry::Point point, double t);
  void reset() { count_ = 0; }
  // Points per second at time `now`; 0 without samples or once the pointer is still.
  double speed(double now) const;
  std::size_t sampleCount() const { return count_; }

 private:
  struct Sample {
    double t = 0;
    geometry::Point pt;
  };
  // One slot more than kept: a new sample goes in before the oldest is dropped.
  std::array<Sample, capacity + 1> samples_{};
  std::size_t count_ = 0;
};

namespace SystemTiling {
// Whether the system's own edge-drag tiling may act: never when displays span Spaces,
// otherwise unless both settings are known to be off (nothing means unknown).
bool active(std::optional<bool> edgeDrag, std::optional<bool> topEdgeDrag, bool spansDisplays);
}  // namespace SystemTiling

// The edge or corner a drag takes: h −1 left, 1 right, 0 neither; v −1 top, 1 bottom.
struct DragHandle {
  int h = 0;
  int v = 0;
  bool operator==(const DragHandle&) const = default;
};

namespace WindowDrag {
// The smallest size a drag resize produces when the caller passes it as `minimum`.
inline constexpr geometry::Size minimumSize{120, 80};
// The movement allowance of a drag gesture, in points.
inline constexpr double slop = 6;

// The edge or corner nearest the pointer; never (0, 0). A window without area gives (1, 1).
DragHandle handle(geometry::Point point, const geometry::Rect& window);
// The frame offset by (dx, dy), with edges rounded outwards to whole points.
geometry::Rect moved(const geometry::Rect& window, double dx, double dy);
// The frame with the handle's edges moved by (dx, dy), the opposite edges kept and the size
// no smaller than `minimum`, rounded to whole points.
geometry::Rect resized(const geometry::Rect& window, DragHandle handle, double dx, double dy,
                       geometry::Size minimum);
}  // namespace WindowDrag

}  // namespace kelvo
