/*
 * Rectangle arithmetic in doubles, where a size may be negative and an infinite origin marks the
 * null rectangle. The edge methods order each pair of edges, so the operations built on them work
 * whatever the sign of the size. Operations that return a rectangle pass null through before doing
 * any arithmetic.
 */
#include "Platform/Geometry.h"

#include <algorithm>

namespace kelvo::geometry {

namespace {
constexpr double kInfinity = std::numeric_limits<double>::infinity();
}

Rect Rect::null() {
  return Rect(kInfinity, kInfinity, 0, 0);
}

// One infinite coordinate of either sign is enough, whatever the size.
bool Rect::isNull() const {
  return std::isinf(origin.x) || std::isinf(origin.y);
}

double Rect::minX() const {
  return std::min(origin.x, origin.x + size.width);
}
double Rect::maxX() const {
  return std::max(origin.x, origin.x + size.width);
}
double Rect::midX() const {
  return origin.x + size.width / 2;
}
double Rect::minY() const {
  return std::min(origin.y, origin.y + size.height);
}
double Rect::maxY() const {
  return std::max(origin.y, origin.y + size.height);
}
double Rect::midY() const {
  return origin.y + size.height / 2;
}

Rect Rect::standardized() const {
  if (isNull()) return null();
  return Rect(minX(), minY(), width(), height());
}

Rect Rect::intersection(const Rect& other) const {
  if (isNull() || other.isNull()) return null();
  const double x0 = std::max(minX(), other.minX());
  const double y0 = std::max(minY(), other.minY());
  const double x1 = std::min(maxX(), other.maxX());
  const double y1 = std::min(maxY(), other.maxY());
  // Strict, so rectangles that only touch are not null: x spans 0 to 10 and 10 to 20 give width 0
  // at x = 10.
  if (x1 < x0 || y1 < y0) return null();
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect Rect::integral() const {
  if (isNull()) return null();
  const double x0 = std::floor(minX());
  const double y0 = std::floor(minY());
  // Edges round outward, not the size: x from 0.5 to 2.5 becomes 0 to 3, width 3.
  return Rect(x0, y0, std::ceil(maxX()) - x0, std::ceil(maxY()) - y0);
}

bool Rect::contains(Point p) const {
  if (isEmpty()) return false;
  // Maximum edges are excluded, so a point on the border between adjoining rectangles lies in just
  // one.
  return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

Rect Rect::offsetBy(double dx, double dy) const {
  if (isNull()) return null();
  return Rect(origin.x + dx, origin.y + dy, size.width, size.height);
}

double Rect::area() const {
  if (isNull()) return 0;
  return width() * height();
}

Rect Rect::insetBy(double dx, double dy) const {
  if (isNull()) return null();
  const double w = width() - 2 * dx;
  const double h = height() - 2 * dy;
  // Width 10 with dx 5 leaves width 0; dx 6 gives null.
  if (w < 0 || h < 0) return null();
  return Rect(minX() + dx, minY() + dy, w, h);
}

bool Rect::operator==(const Rect& other) const {
  if (isNull() || other.isNull()) return isNull() && other.isNull();
  const Rect a = standardized();
  const Rect b = other.standardized();
  return a.origin == b.origin && a.size == b.size;
}

}  // namespace kelvo::geometry
