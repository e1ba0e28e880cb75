// The geometry of the floating picture-in-picture panel: its size from a preset and the
// source's aspect ratio, its corner of the visible frame, its place among other panels, its
// zoom, the pixel size of its capture, the region a user drags out, and its opacity steps.
//
// Every rectangle is in the bottom-left-origin screen space (y grows upwards, so "top" is
// the larger y) unless a function says otherwise; lengths are points except pixel sizes.
// Rounded values are rounded to the nearest whole number, halves away from zero.
//
// Plain values and pure functions, safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Platform/Geometry.h"

namespace kelvo {

enum class PiPCorner { bottomRight, topRight, bottomLeft, topLeft };

inline constexpr std::array<PiPCorner, 4> allPiPCorners = {
    PiPCorner::bottomRight, PiPCorner::topRight, PiPCorner::bottomLeft, PiPCorner::topLeft};

std::string_view toString(PiPCorner value);
std::optional<PiPCorner> pipCornerFromString(std::string_view raw);

// The size presets: `width` is the panel's long side in points.
enum class PiPSize { small, medium, large };

inline constexpr std::array<PiPSize, 3> allPiPSizes = {PiPSize::small, PiPSize::medium,
                                                       PiPSize::large};

std::string_view toString(PiPSize value);
std::optional<PiPSize> pipSizeFromString(std::string_view raw);
std::string_view title(PiPSize value);
double width(PiPSize value);

// A capture's size in whole pixels.
struct PixelSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool operator==(const PixelSize&) const = default;
};

namespace PiPGeometry {

inline constexpr double margin = 16;
inline constexpr double minSide = 140;
inline constexpr double maxScreenShare = 0.75;

// A panel with `side` on its long side and the aspect ratio (width / height, limited to
// 1/8…8), shrunk to at most three quarters of the visible frame's width and height.
geometry::Size size(double aspect, double side, const geometry::Rect& visible);

// The panel parked `margin` points inside the visible frame's corner.
geometry::Rect frame(PiPCorner corner, geometry::Size size, const geometry::Rect& visible,
                     double margin);

// The corner nearest the frame's centre; a centre on a centre line goes right or bottom.
PiPCorner nearestCorner(const geometry::Rect& frame, const geometry::Rect& visible);

// A frame for a new panel: the first free corner (each occupied frame grown by 4 points),
// else the first free step of a cascade from the bottom-right corner going left and up,
// else the bottom-right corner.
geometry::Rect placement(geometry::Size size, const geometry::Rect& visible,
                         std::span<const geometry::Rect> occupied);

// The frame shrunk (keeping its proportions) to fit and moved inside the visible frame.
geometry::Rect clamped(const geometry::Rect& frame, const geometry::Rect& visible);

// The frame clamped and parked in its nearest corner.
geometry::Rect snapped(const geometry::Rect& frame, const geometry::Rect& visible);

// The frame's width times `factor`, kept between a short side of 140 points and three
// quarters of the visible frame, centred on the old centre and clamped. Aspect ratios at or
// below 0.01 (and NaN) read as 0.01.
geometry::Rect zoomed(const geometry::Rect& frame, double factor, double aspect,
                      const geometry::Rect& visible);

// The pixel size of a capture of `points` at display `scale` (applied only above 1), each
// side at least 16 and the longer at most `maxLongSide`, both made even. A scale that is NaN
// or infinite reads as 1, a side that is NaN or infinite as 16, and a negative longest side
// as 0; huge values saturate rather than overflow.
PixelSize pixelSize(geometry::Size points, double scale, std::int64_t maxLongSide);

// The frame relative to its display, origin at the display's top-left corner, y downwards.
geometry::Rect displayLocal(const geometry::Rect& frame, const geometry::Rect& displayFrame);

}  // namespace PiPGeometry

namespace PiPRegion {

inline constexpr double minSide = 40;

// The rectangle the two points span, within `bounds`, rounded; the zero rectangle when it
// lies outside them. Works in whatever single space the points and bounds share.
geometry::Rect rect(geometry::Point from, geometry::Point to, const geometry::Rect& bounds);

bool isUsable(const geometry::Rect& rect);

}  // namespace PiPRegion

namespace PiPOpacity {

inline constexpr std::array<double, 4> steps = {1.0, 0.8, 0.6, 0.4};

// The step after the one within 0.05 of `current` (0.4 wraps to 1.0); without such a step,
// the first one below current − 0.05, else 1.0.
double next(double current);

// current + change, kept within 0.2…1.0.
double adjusted(double current, double change);

// The percentage text ("80%"); NaN reads "0%", and the percentage is clamped into ±2^53.
std::string label(double opacity);

}  // namespace PiPOpacity

}  // namespace kelvo
