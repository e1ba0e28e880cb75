/*
 * Computes selection rectangles from pointer positions, and the shapes and pixel areas of
 * annotations. Nothing is stored: each step takes the current rectangle and returns a new one. y
 * grows downward, so `top` means the smallest y. A drag begins with `rect`; later `hitHandle`
 * finds the handle under the pointer by way of `point`, and `resize` takes that handle, while
 * `move` shifts the whole selection. On the annotation side, `normalized` gives fractions of an
 * image from 0 to 1, the form `cropPixels` turns into whole pixels.
 */
#include "Capture/SelectionGeometry.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace kelvo {

const std::vector<SelectionHandle>& allSelectionHandles() {
  static const std::vector<SelectionHandle> all = {
      SelectionHandle::topLeft,    SelectionHandle::top,         SelectionHandle::topRight,
      SelectionHandle::right,      SelectionHandle::bottomRight, SelectionHandle::bottom,
      SelectionHandle::bottomLeft, SelectionHandle::left};
  return all;
}

namespace {

using geometry::Point;
using geometry::Rect;

double finiteOr(double v, double fallback) {
  return std::isfinite(v) ? v : fallback;
}

double clampTo(double v, double lo, double hi) {
  // NaN becomes the lower end and infinities go to the nearer end. Should `lo` exceed `hi`, `lo`
  // wins.
  if (std::isnan(v)) return lo;
  return std::max(lo, std::min(v, hi));
}

// Nearest whole number, halves away from zero, as text; values beyond what a 64-bit integer
// holds (or not finite) are written as 0 rather than overflowing.
std::string roundedText(double v) {
  const double r = std::round(v);
  if (!std::isfinite(r) || std::fabs(r) >= 9.0e15) return "0";
  return std::to_string(static_cast<long long>(r));
}

bool movesX(SelectionHandle h) {
  // Corner handles answer true here and in `movesY`; the handle in the middle of a side moves one
  // axis only.
  return h != SelectionHandle::top && h != SelectionHandle::bottom;
}
bool movesY(SelectionHandle h) {
  return h != SelectionHandle::left && h != SelectionHandle::right;
}

// The fixed corner opposite the handle, used as the anchor of a minimum size.
Point anchor(SelectionHandle h, const Rect& r) {
  // For the middle of a side only one coordinate matters, because `resize` reads x and y of the
  // anchor only for the axes the handle moves.
  switch (h) {
    case SelectionHandle::topLeft:
      return {r.maxX(), r.maxY()};
    case SelectionHandle::top:
      return {r.minX(), r.maxY()};
    case SelectionHandle::topRight:
      return {r.minX(), r.maxY()};
    case SelectionHandle::right:
      return {r.minX(), r.minY()};
    case SelectionHandle::bottomRight:
      return {r.minX(), r.minY()};
    case SelectionHandle::bottom:
      return {r.minX(), r.minY()};
    case SelectionHandle::bottomLeft:
      return {r.maxX(), r.minY()};
    case SelectionHandle::left:
      return {r.maxX(), r.minY()};
  }
  return {r.minX(), r.minY()};
}

// The range [lo, hi) of one axis widened to `minSize` from the anchor.
std::pair<double, double> enforceMinimum(double anchorValue, double pointer, double boundsLo,
                                         double boundsHi, double minSize) {
  // The range grows towards the side the pointer is on. With anchor 100, minimum 20 and bounds 0
  // to 500, pointer 103 gives 100 to 120 and pointer 95 gives 80 to 100.
  if (anchorValue + minSize <= boundsHi && pointer >= anchorValue)
    return {anchorValue, anchorValue + minSize};
  if (anchorValue - minSize >= boundsLo) return {anchorValue - minSize, anchorValue};
  // Without room on the wanted side the anchor is given up: anchor 10, pointer 5 and minimum 20 in
  // bounds from 0 give 0 to 20. The minimum takes precedence over the upper bound if the bounds
  // are narrower than it.
  return {boundsLo, boundsLo + minSize};
}

}  // namespace

namespace SelectionGeometry {

Rect rect(Point start, Point current, const Rect& bounds, bool square, bool fromCenter) {
  double dx = current.x - start.x;
  double dy = current.y - start.y;
  // The longer movement sets both sides and each direction is kept: a drag of (30, -12) becomes
  // (30, -30). An axis without movement counts as positive.
  if (square) {
    const double side = std::max(std::fabs(dx), std::fabs(dy));
    dx = std::copysign(side, dx < 0 ? -1.0 : 1.0);
    dy = std::copysign(side, dy < 0 ? -1.0 : 1.0);
  }
  Rect r;
  if (fromCenter) {
    // The start is the middle, so the drag covers half of each side: from (100, 100), a drag of
    // (30, 20) gives origin (70, 80) and size 60 × 40.
    r = Rect(start.x - std::fabs(dx), start.y - std::fabs(dy), 2 * std::fabs(dx),
             2 * std::fabs(dy));
  } else {
    r = Rect(std::min(start.x, start.x + dx), std::min(start.y, start.y + dy), std::fabs(dx),
             std::fabs(dy));
  }
  // The cut comes last, so a square drawn across the edge of the bounds loses the part outside and
  // may no longer be square.
  const Rect cut = r.intersection(bounds);
  if (cut.isNull() || !std::isfinite(cut.origin.x) || !std::isfinite(cut.origin.y) ||
      !std::isfinite(cut.size.width) || !std::isfinite(cut.size.height))
    return Rect();
  return cut;
}

Point point(SelectionHandle handle, const Rect& r) {
  switch (handle) {
    case SelectionHandle::topLeft:
      return {r.minX(), r.minY()};
    case SelectionHandle::top:
      return {r.midX(), r.minY()};
    case SelectionHandle::topRight:
      return {r.maxX(), r.minY()};
    case SelectionHandle::right:
      return {r.maxX(), r.midY()};
    case SelectionHandle::bottomRight:
      return {r.maxX(), r.maxY()};
    case SelectionHandle::bottom:
      return {r.midX(), r.maxY()};
    case SelectionHandle::bottomLeft:
      return {r.minX(), r.maxY()};
    case SelectionHandle::left:
      return {r.minX(), r.midY()};
  }
  return {r.minX(), r.minY()};
}

std::optional<SelectionHandle> hitHandle(Point p, const Rect& selection, double slop) {
  // Written as a negation so that a NaN slop is refused along with negative ones.
  if (!(slop >= 0)) return std::nullopt;
  // The first hit is returned, not the nearest, so corners come first and win wherever their zones
  // overlap with those of the sides.
  std::vector<SelectionHandle> candidates = {SelectionHandle::topLeft, SelectionHandle::topRight,
                                             SelectionHandle::bottomRight,
                                             SelectionHandle::bottomLeft};
  // On a small selection the side handles would crowd the corners. With a slop of 8, both sides
  // must be at least 40 long before they can be hit.
  if (selection.width() >= 5 * slop && selection.height() >= 5 * slop) {
    candidates.insert(candidates.end(), {SelectionHandle::top, SelectionHandle::right,
                                         SelectionHandle::bottom, SelectionHandle::left});
  }
  for (SelectionHandle h : candidates) {
    const Point q = point(h, selection);
    if (std::fabs(q.x - p.x) <= slop && std::fabs(q.y - p.y) <= slop) return h;
  }
  return std::nullopt;
}

Rect resize(const Rect& selection, SelectionHandle handle, Point pointer, const Rect& bounds,
            double minSize) {
  const Rect s = selection.standardized();
  const Rect b = bounds.standardized();
  // Clamping the pointer first keeps the dragged edge inside the bounds without checking each
  // handle.
  const Point p{clampTo(pointer.x, b.minX(), b.maxX()), clampTo(pointer.y, b.minY(), b.maxY())};
  double x0 = s.minX(), y0 = s.minY(), x1 = s.maxX(), y1 = s.maxY();
  switch (handle) {
    case SelectionHandle::topLeft:
      x0 = p.x;
      y0 = p.y;
      break;
    case SelectionHandle::top:
      y0 = p.y;
      break;
    case SelectionHandle::topRight:
      x1 = p.x;
      y0 = p.y;
      break;
    case SelectionHandle::right:
      x1 = p.x;
      break;
    case SelectionHandle::bottomRight:
      x1 = p.x;
      y1 = p.y;
      break;
    case SelectionHandle::bottom:
      y1 = p.y;
      break;
    case SelectionHandle::bottomLeft:
      x0 = p.x;
      y1 = p.y;
      break;
    case SelectionHandle::left:
      x0 = p.x;
      break;
  }
  // The pointer may cross the opposite edge, which turns the selection over: with edges at 10 and
  // 50, dragging the right one to 4 gives 4 to 10.
  double lx = std::min(x0, x1), hx = std::max(x0, x1);
  double ly = std::min(y0, y1), hy = std::max(y0, y1);
  // Taken from the selection before the drag, so the minimum size is measured from the edge that
  // did not move. An axis the handle does not move keeps its extent even if it is below the
  // minimum.
  const Point a = anchor(handle, s);
  if (movesX(handle) && hx - lx < minSize) {
    std::tie(lx, hx) = enforceMinimum(a.x, p.x, b.minX(), b.maxX(), minSize);
  }
  if (movesY(handle) && hy - ly < minSize) {
    std::tie(ly, hy) = enforceMinimum(a.y, p.y, b.minY(), b.maxY(), minSize);
  }
  return Rect(lx, ly, hx - lx, hy - ly);
}

Rect move(const Rect& selection, Size by, const Rect& bounds) {
  const Rect b = bounds.standardized();
  Rect r = selection.standardized().offsetBy(finiteOr(by.width, 0), finiteOr(by.height, 0));
  // The selection is shifted back and keeps its size. The far edges are checked last, so one
  // larger than the bounds ends flush right and bottom: 120 wide in 0 to 100 starts at -20.
  if (r.minX() < b.minX()) r.origin.x = b.minX();
  if (r.minY() < b.minY()) r.origin.y = b.minY();
  if (r.maxX() > b.maxX()) r.origin.x = b.maxX() - r.size.width;
  if (r.maxY() > b.maxY()) r.origin.y = b.maxY() - r.size.height;
  return r;
}

Rect pixelRect(const Rect& r, double scale) {
  // Near edges round down and far edges up, so partly covered pixels are included. At scale 2, a
  // range from 10.3 to 20.2 becomes 20 to 41, a width of 21. Rounding the width by itself could
  // lose the last pixel.
  const double x = std::floor(scale * r.minX());
  const double y = std::floor(scale * r.minY());
  return Rect(x, y, std::ceil(scale * r.maxX()) - x, std::ceil(scale * r.maxY()) - y);
}

std::optional<std::size_t> windowIndex(Point p, const std::vector<Rect>& frames) {
  // Where frames overlap the earliest in the list wins, so the order passed in decides which
  // window is picked.
  for (std::size_t i = 0; i < frames.size(); ++i)
    if (frames[i].contains(p)) return i;
  return std::nullopt;
}

std::string badge(const Rect& selection, double scale) {
  return roundedText(selection.width() * scale) + " \u00D7 " +
         roundedText(selection.height() * scale);
}

}  // namespace SelectionGeometry

namespace AnnotationGeometry {

std::pair<Point, Point> arrowHead(Point tail, Point tip, double length, double spread) {
  // Both barbs run back from the tip, turned by `spread` to either side of the shaft. For an arrow
  // from (0, 0) to (10, 0) with length 5 and a spread of 30 degrees in radians, they end near
  // (5.67, -2.5) and (5.67, 2.5). If tail and tip coincide the angle is 0, as for an arrow
  // pointing right.
  const double a = std::atan2(tip.y - tail.y, tip.x - tail.x);
  return {Point{tip.x - length * std::cos(a + spread), tip.y - length * std::sin(a + spread)},
          Point{tip.x - length * std::cos(a - spread), tip.y - length * std::sin(a - spread)}};
}

Rect normalized(Point a, Point b) {
  // Each corner is clamped before the size is taken, so a drag past the edge is cut off, not
  // shifted. The corners (1.2, 0.5) and (0.4, 0.1) give origin (0.4, 0.1) and size 0.6 × 0.4.
  const double ax = clampTo(a.x, 0, 1), ay = clampTo(a.y, 0, 1);
  const double bx = clampTo(b.x, 0, 1), by = clampTo(b.y, 0, 1);
  return Rect(std::min(ax, bx), std::min(ay, by), std::fabs(ax - bx), std::fabs(ay - by));
}

Rect cropPixels(const Rect& n, long width, long height) {
  if (width < 1 || height < 1) return Rect();
  const double w = static_cast<double>(width);
  const double h = static_cast<double>(height);
  // Not-finite fractions count as 0; the clamps below keep every value inside the image.
  const double x = clampTo(std::round(finiteOr(n.minX(), 0) * w), 0, w - 1);
  const double y = clampTo(std::round(finiteOr(n.minY(), 0) * h), 0, h - 1);
  const double rw = std::round(finiteOr(n.width(), 0) * w);
  const double rh = std::round(finiteOr(n.height(), 0) * h);
  // The origin is at most the last pixel, so at least one pixel remains and the size can be held
  // between 1 and what is left. In an image 200 wide, x 0.9 and width 0.3 give 180 and 60, cut to
  // 20.
  return Rect(x, y, std::max(1.0, std::min(rw, w - x)), std::max(1.0, std::min(rh, h - y)));
}

std::vector<int> renumber(const std::vector<int>& numbers) {
  std::vector<int> out(numbers.size());
  // Only the count of the input matters, not its values: 4, 7, 9 become 1, 2, 3.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<int>(i + 1);
  return out;
}

}  // namespace AnnotationGeometry

}  // namespace kelvo
