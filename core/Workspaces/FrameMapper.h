// Carries a window frame from the display it was saved on to the display it goes on now, in
// proportion to the two visible frames; finds the display that holds a frame; pulls a frame
// inside a visible frame. Every rectangle is in the global top-left-origin space of the
// displays' frames, read in its standardised form; nothing here converts between spaces.
//
// Pure functions over their arguments, safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "Platform/Geometry.h"
#include "Workspaces/DisplayIdentity.h"

namespace kelvo {

namespace FrameMapper {

// `frame` scaled from `from`'s visible frame onto `to`'s, rounded outwards to whole points
// and clamped into `to`'s visible frame. The frame comes back untouched (not even clamped)
// when either display is absent (null) or both visible frames are equal; it is only clamped
// when `from`'s visible frame has no area.
geometry::Rect map(const geometry::Rect& frame, const DisplayInfo* from, const DisplayInfo* to);

// The position in `displays` of the display whose whole frame overlaps `frame` most, the
// earlier one on a tie; nothing when no display overlaps it by more than an edge.
std::optional<std::size_t> displayIndex(const geometry::Rect& frame,
                                        std::span<const DisplayInfo> displays);
// The display `displayIndex` names.
std::optional<DisplayInfo> display(const geometry::Rect& frame,
                                   std::span<const DisplayInfo> displays);

// `frame` shrunk to fit `visibleFrame` where it is larger, then moved inside it. A frame that
// fits is only moved; one too wide (tall) takes the visible frame's width (height) and its
// minimum x (y).
geometry::Rect clamp(const geometry::Rect& frame, const geometry::Rect& visibleFrame);

}  // namespace FrameMapper

}  // namespace kelvo
