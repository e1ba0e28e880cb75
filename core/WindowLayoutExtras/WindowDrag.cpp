/*
 * Compares display edges to find neighbours and shared seams, measures pointer speed, and computes
 * the frames of a dragged window. Only `PointerSpeed` keeps state: `add` stores samples in call
 * order and `speed` takes the last as the newest, so times have to rise and come from one clock.
 * In a drag, `handle` picks signs for the two axes and `resized` reads those signs to decide which
 * edges move.
 */
#include "WindowLayoutExtras/WindowDrag.h"

#include <algorithm>
#include <cmath>

namespace kelvo {

using geometry::Point;
using geometry::Rect;
using geometry::roundHalfAwayFromZero;

namespace WindowLayoutExtras {

std::optional<int> neighbour(int index, std::span<const Rect> screens, ScreenDirection direction) {
  if (index < 0 || static_cast<std::size_t>(index) >= screens.size()) return std::nullopt;
  const Rect& c = screens[static_cast<std::size_t>(index)];
  std::optional<int> best;
  double bestGap = 0;
  double bestOverlap = 0;
  for (std::size_t i = 0; i < screens.size(); ++i) {
    if (static_cast<int>(i) == index) continue;
    const Rect& d = screens[i];
    double gap = 0;
    double overlap = 0;
    // Length of the stretch both displays share on each axis; zero or negative when they share
    // none.
    const double vertical = std::min(d.maxY(), c.maxY()) - std::max(c.minY(), d.minY());
    const double horizontal = std::min(d.maxX(), c.maxX()) - std::max(c.minX(), d.minX());
    switch (direction) {
      case ScreenDirection::left:
        gap = c.minX() - d.maxX();
        overlap = vertical;
        break;
      case ScreenDirection::right:
        gap = d.minX() - c.maxX();
        overlap = vertical;
        break;
      case ScreenDirection::up:
        gap = c.minY() - d.maxY();
        overlap = horizontal;
        break;
      case ScreenDirection::down:
        gap = d.minY() - c.maxY();
        overlap = horizontal;
        break;
    }
    // A display on the wrong side has a large negative gap and fails here: going right from
    // 0–1440, one at −1920 gives −3360. The negated form also drops NaN.
    if (!(gap >= -2 && overlap > 0)) continue;
    // Gaps compare with their sign, so an overlap of 1 point (−1) beats touching edges (0). Strict
    // comparisons keep the earlier display on a full tie.
    if (!best || gap < bestGap || (gap == bestGap && overlap > bestOverlap)) {
      best = static_cast<int>(i);
      bestGap = gap;
      bestOverlap = overlap;
    }
  }
  return best;
}

std::optional<Crossing> crossing(WindowAction action) {
  switch (action) {
    case WindowAction::leftHalf:
      return Crossing{ScreenDirection::left, WindowAction::rightHalf};
    case WindowAction::rightHalf:
      return Crossing{ScreenDirection::right, WindowAction::leftHalf};
    case WindowAction::topHalf:
      return Crossing{ScreenDirection::up, WindowAction::bottomHalf};
    case WindowAction::bottomHalf:
      return Crossing{ScreenDirection::down, WindowAction::topHalf};
    default:
      return std::nullopt;
  }
}

bool isSharedEdge(Point p, const Rect& s, std::span<const Rect> screens, double m) {
  for (const Rect& o : screens) {
    // The pointer's own display is recognised by its frame, so another display with an identical
    // frame is skipped too.
    if (o == s) continue;
    const bool besideVertically = p.y >= o.minY() - 1 && p.y <= o.maxY() + 1;
    const bool besideHorizontally = p.x >= o.minX() - 1 && p.x <= o.maxX() + 1;
    if (p.x <= s.minX() + m && besideVertically && std::fabs(o.maxX() - s.minX()) <= 2) {
      return true;
    }
    // With the right edge at 1440, a neighbour starting at 1441 and a margin of 5, a pointer at x
    // 1436 counts (1436 ≥ 1435, edges 1 apart). A pointer already past the edge counts as well.
    if (p.x >= s.maxX() - m && besideVertically && std::fabs(o.minX() - s.maxX()) <= 2) {
      return true;
    }
    if (p.y <= s.minY() + m && besideHorizontally && std::fabs(o.maxY() - s.minY()) <= 2) {
      return true;
    }
    if (p.y >= s.maxY() - m && besideHorizontally && std::fabs(o.minY() - s.maxY()) <= 2) {
      return true;
    }
  }
  return false;
}

}  // namespace WindowLayoutExtras

void PointerSpeed::add(Point point, double t) {
  // At most 32 samples are held on entry, so this writes at index 32 at the latest, the spare
  // slot.
  samples_[count_++] = Sample{t, point};
  const double limit = 2 * std::max(window, stillAfter);
  // `remove_if` keeps the survivors in order, which `speed` relies on. With the default settings
  // the limit is 0.2 seconds.
  auto end = std::remove_if(samples_.begin(), samples_.begin() + static_cast<long>(count_),
                            [&](const Sample& s) { return t - s.t > limit; });
  count_ = static_cast<std::size_t>(end - samples_.begin());
  if (count_ > capacity) {
    std::move(samples_.begin() + 1, samples_.begin() + static_cast<long>(count_), samples_.begin());
    --count_;
  }
}

double PointerSpeed::speed(double now) const {
  if (count_ == 0) return 0;
  const Sample& last = samples_[count_ - 1];
  if (now - last.t > stillAfter) return 0;
  for (std::size_t i = 0; i < count_; ++i) {
    const Sample& first = samples_[i];
    if (last.t - first.t > window) continue;
    // `first` is the oldest sample within the window.
    const double span = last.t - first.t;
    // Very short spans would inflate the result, so 0.02 seconds is the least accepted. Samples at
    // 0, 0.03 and 0.06 seconds with x 0, 12 and 24 skip the first (0.06 > 0.05) and give 12 / 0.03
    // = 400.
    if (span >= 0.02) {
      return std::hypot(last.pt.x - first.pt.x, last.pt.y - first.pt.y) / span;
    }
    // Later samples lie even closer to the last one, so searching on cannot find a longer span.
    break;
  }
  if (count_ < 2) return 0;
  // The last two samples decide when the window holds too little, even if the earlier one lies
  // outside it. Equal times would divide by zero and give 0 instead.
  const Sample& previous = samples_[count_ - 2];
  if (previous.t < last.t) {
    return std::hypot(last.pt.x - previous.pt.x, last.pt.y - previous.pt.y) / (last.t - previous.t);
  }
  return 0;
}

namespace SystemTiling {
bool active(std::optional<bool> edgeDrag, std::optional<bool> topEdgeDrag, bool spansDisplays) {
  if (spansDisplays) return false;
  return edgeDrag.value_or(true) || topEdgeDrag.value_or(true);
}
}  // namespace SystemTiling

namespace WindowDrag {

DragHandle handle(Point p, const Rect& w) {
  if (!(w.width() > 0) || !(w.height() > 0)) return {1, 1};
  const double third = 1.0 / 3;
  const double twoThirds = 2.0 / 3;
  const double fx = (p.x - w.minX()) / w.width();
  const double fy = (p.y - w.minY()) / w.height();
  // The outer columns are decided first: (0.1, 0.5) gives the left edge, (0.9, 0.9) the
  // bottom-right corner.
  if (fx < third || fx > twoThirds) {
    return {fx < third ? -1 : 1, fy < third ? -1 : (fy > twoThirds ? 1 : 0)};
  }
  if (fy < third) return {0, -1};
  if (fy > twoThirds) return {0, 1};
  // In the middle ninth the nearest edge wins, measured in fractions of the window, not points:
  // (0.5, 0.6) gives the bottom. The exact centre ties four ways and keeps the first, left.
  const std::array<double, 4> distances = {std::fabs(fx), std::fabs(1 - fx), std::fabs(fy),
                                           std::fabs(1 - fy)};
  const std::array<DragHandle, 4> handles = {DragHandle{-1, 0}, DragHandle{1, 0}, DragHandle{0, -1},
                                             DragHandle{0, 1}};
  std::size_t nearest = 0;
  for (std::size_t i = 1; i < distances.size(); ++i) {
    if (distances[i] < distances[nearest]) nearest = i;
  }
  return handles[nearest];
}

// Rounding outwards can widen the frame: 10.5 to 110.5 becomes 10 to 111.
Rect moved(const Rect& window, double dx, double dy) {
  return window.offsetBy(dx, dy).integral();
}

Rect resized(const Rect& w, DragHandle handle, double dx, double dy, geometry::Size minimum) {
  double minX = w.minX();
  double maxX = w.maxX();
  double minY = w.minY();
  double maxY = w.maxY();
  // The limit is measured from the edge that stays. For 100 to 400 with a minimum of 120, dx 250
  // stops the left edge at 280, not 350.
  if (handle.h == -1) minX = std::min(maxX - minimum.width, w.minX() + dx);
  if (handle.h == 1) maxX = std::max(minX + minimum.width, w.maxX() + dx);
  if (handle.v == -1) minY = std::min(maxY - minimum.height, w.minY() + dy);
  if (handle.v == 1) maxY = std::max(minY + minimum.height, w.maxY() + dy);
  return Rect(roundHalfAwayFromZero(minX), roundHalfAwayFromZero(minY),
              roundHalfAwayFromZero(maxX - minX), roundHalfAwayFromZero(maxY - minY));
}

}  // namespace WindowDrag

}  // namespace kelvo
