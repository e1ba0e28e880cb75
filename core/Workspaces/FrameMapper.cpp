/*
 * Moves window frames between displays by scaling them from one visible frame to another and then
 * clamping the result. `map` ends in `clamp`, and `display` is a copy of whatever `displayIndex`
 * finds, so each rule lives in one place. Display lookup measures against whole frames, while
 * scaling and clamping use visible frames.
 */
#include "Workspaces/FrameMapper.h"

#include <algorithm>

namespace kelvo::FrameMapper {

using geometry::Rect;

Rect map(const Rect& frame, const DisplayInfo* from, const DisplayInfo* to) {
  if (from == nullptr || to == nullptr) return frame;
  const Rect& source = from->visibleFrame;
  const Rect& target = to->visibleFrame;
  if (source == target) return frame;
  Rect candidate = frame;
  if (source.width() > 0 && source.height() > 0) {
    // With a source 1000 wide at x 0 and a target 2000 wide at x 1000, `sx` is 2, so a frame at x
    // 100, 300 wide, lands at x 1200, 600 wide.
    const double sx = target.width() / source.width();
    const double sy = target.height() / source.height();
    candidate = Rect(target.minX() + sx * (frame.minX() - source.minX()),
                     target.minY() + sy * (frame.minY() - source.minY()), sx * frame.width(),
                     sy * frame.height())
                    .integral();
  }
  // Clamping comes last because rounding outwards can push an edge past the target.
  return clamp(candidate, target);
}

std::optional<std::size_t> displayIndex(const Rect& frame, std::span<const DisplayInfo> displays) {
  std::optional<std::size_t> best;
  // Only an overlap with an area counts: a shared edge meets in a rectangle of no area.
  double bestArea = 0;
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const Rect overlap = displays[i].frame.intersection(frame);
    if (overlap.isNull()) continue;
    const double area = overlap.width() * overlap.height();
    if (area > bestArea) {
      best = i;
      bestArea = area;
    }
  }
  return best;
}

std::optional<DisplayInfo> display(const Rect& frame, std::span<const DisplayInfo> displays) {
  auto index = displayIndex(frame, displays);
  if (!index) return std::nullopt;
  return displays[*index];
}

Rect clamp(const Rect& frame, const Rect& visibleFrame) {
  const double width = std::min(frame.width(), visibleFrame.width());
  const double height = std::min(frame.height(), visibleFrame.height());
  // The size is already cut to fit, so the upper limit does not fall below the minimum: in 0 to
  // 1000, a frame at 900, 300 wide, moves to 700.
  const double x =
      std::min(std::max(frame.minX(), visibleFrame.minX()), visibleFrame.maxX() - width);
  const double y =
      std::min(std::max(frame.minY(), visibleFrame.minY()), visibleFrame.maxY() - height);
  return Rect(x, y, width, height);
}

}  // namespace kelvo::FrameMapper
