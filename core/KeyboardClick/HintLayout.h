// Where each click-by-keyboard label chip goes: a preferred side per kind of element, eight
// candidate positions per chip and a greedy choice that avoids covering earlier chips and
// neighbouring elements while staying on the screen; and an arrival value per frame, 0 for
// the nearest to a point and 1 for the farthest.
//
// Accessibility space (points, y growing downward). Pure functions; any thread. Placing
// buckets frames and chips in a grid, so a crowded window costs about linear time, with
// results equal to comparing every chip with every frame.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "KeyboardClick/HintTargets.h"
#include "Platform/Geometry.h"

namespace kelvo::HintLayout {

// The preferred horizontal place of a chip: centred on the element, left of it, centred on
// its left edge, or inside it near that edge.
enum class Anchor { center, outsideLeft, straddle, insideLeft };

inline constexpr double gap = 2;

Anchor anchor(HintKind kind, const geometry::Rect& frame, geometry::Size chip);

// The eight positions tried for a chip of `size` on the element `frame`, best first.
std::array<geometry::Rect, 8> candidates(const geometry::Rect& frame, geometry::Size size,
                                         Anchor anchor);

// One chip frame per target, in input order. `sizes` holds one chip size per target: with
// fewer, nothing is placed and the result is empty. `anchors` holds one anchor per target;
// a list of another count (none given included) is ignored and the default anchors apply.
// `bounds` is the screen area chips stay in, or the null rectangle for none.
std::vector<geometry::Rect> place(std::span<const geometry::Rect> targets,
                                  std::span<const geometry::Size> sizes,
                                  std::span<const Anchor> anchors, const geometry::Rect& bounds);

// The distance of each frame's centre from `from`, divided by the largest when that is
// above 1 point.
std::vector<double> arrival(std::span<const geometry::Rect> frames, geometry::Point from);

}  // namespace kelvo::HintLayout
