// The arithmetic of an area capture and of annotations on a captured image.
//
// `SelectionGeometry` works in screen points on a y axis that grows downward (the "top" of
// a rectangle is its smallest y): the rectangle that follows a drag, its eight resize
// handles, moving inside the screen, the covering pixel rectangle and the size badge, and
// the window under the pointer. `AnnotationGeometry` works in fractions of an image's width
// and height (0 to 1). The caller draws and handles events.
//
// Pure functions, safe from any thread. Inputs that make no sense (a negative tolerance,
// an image without pixels, coordinates that are not finite) give an empty or zero answer;
// nothing here indexes out of range or divides by zero.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Geometry.h"

namespace kelvo {

enum class SelectionHandle { topLeft, top, topRight, right, bottomRight, bottom, bottomLeft, left };

// Every handle, in the order above.
const std::vector<SelectionHandle>& allSelectionHandles();

namespace SelectionGeometry {

using geometry::Point;
using geometry::Rect;
using geometry::Size;

// The rectangle of a drag from `start` to `current`, cut to `bounds`; the zero rectangle
// when it lies wholly outside. `square` forces equal sides (the larger difference, each
// keeping its sign); `fromCenter` makes `start` the centre.
Rect rect(Point start, Point current, const Rect& bounds, bool square, bool fromCenter);

// The handle's point on `rect` (corners, or the middle of an edge).
Point point(SelectionHandle handle, const Rect& rect);

// The first handle within `slop` of `p` on both axes: corners first, then edge handles when
// the selection is at least 5 × slop wide and high.
std::optional<SelectionHandle> hitHandle(Point p, const Rect& selection, double slop);

// The selection after dragging `handle` to `pointer` (clamped into `bounds`); a drag past
// the opposite edge flips the selection. Sides the handle moves are kept at least `minSize`
// long, measured from the opposite edge of the selection before the drag.
Rect resize(const Rect& selection, SelectionHandle handle, Point pointer, const Rect& bounds,
            double minSize);

// The selection moved by (dx, dy) and pushed back inside `bounds`; its size never changes.
Rect move(const Rect& selection, Size by, const Rect& bounds);

// The whole-pixel rectangle covering `rect` at `scale` pixels per point.
Rect pixelRect(const Rect& rect, double scale);

// The index of the first frame (front to back) that contains `p`.
std::optional<std::size_t> windowIndex(Point p, const std::vector<Rect>& frames);

// The size in pixels, "1440 × 900".
std::string badge(const Rect& selection, double scale);

}  // namespace SelectionGeometry

namespace AnnotationGeometry {

using geometry::Point;
using geometry::Rect;

// The end points of the two barbs of an arrow from `tail` to `tip`.
std::pair<Point, Point> arrowHead(Point tail, Point tip, double length, double spread);

// The rectangle spanned by two points, each clamped into the unit square.
Rect normalized(Point a, Point b);

// The crop in whole pixels of a normalised rectangle on a `width` × `height` image: at least
// 1 × 1 and inside the image. An image without pixels gives the zero rectangle.
Rect cropPixels(const Rect& normalized, long width, long height);

// 1, 2, …, n for n step numbers.
std::vector<int> renumber(const std::vector<int>& numbers);

}  // namespace AnnotationGeometry

}  // namespace kelvo
