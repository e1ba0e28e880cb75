// Plane geometry in double-precision coordinates: points, sizes and rectangles.
//
// A rectangle is an origin and a size; its size may be negative, and the operations below
// work on its standardised form (non-negative width and height, the origin moved to the
// minimum corner). The "null" rectangle is what an intersection of disjoint rectangles
// gives: it has infinite origin, zero size and is distinct from every real rectangle.
//
// Plain values and pure functions, safe from any thread. Areas that place windows and
// panels extend this file rather than keeping their own rectangle types.
#pragma once

#include <cmath>
#include <limits>

namespace kelvo::geometry {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  Point origin;
  Size size;

  Rect() = default;
  Rect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}
  Rect(Point origin, Size size) : origin(origin), size(size) {}

  // The null rectangle: the result of intersecting rectangles that do not meet.
  static Rect null();
  bool isNull() const;

  double minX() const;
  double midX() const;
  double maxX() const;
  double minY() const;
  double midY() const;
  double maxY() const;
  double width() const { return std::fabs(size.width); }
  double height() const { return std::fabs(size.height); }
  bool isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }
  // Whether every coordinate is a finite number (the null rectangle is not).
  bool isFinite() const {
    return std::isfinite(origin.x) && std::isfinite(origin.y) && std::isfinite(size.width) &&
           std::isfinite(size.height);
  }

  // The same rectangle with a non-negative width and height.
  Rect standardized() const;
  // The overlap of both rectangles, or null when they do not meet. Rectangles that only
  // touch along an edge meet in a rectangle of zero width or height.
  Rect intersection(const Rect& other) const;
  // The smallest rectangle with whole-number edges that holds this one (edges rounded
  // outwards). The null rectangle stays null.
  Rect integral() const;
  // A point on the min edge is inside, one on the max edge outside.
  bool contains(Point p) const;
  Rect offsetBy(double dx, double dy) const;
  // Width times height; 0 for the null rectangle.
  double area() const;
  // The standardised rectangle moved in by `dx` on the left and right and `dy` on the top and
  // bottom; a negative inset grows it by that margin. Null when it shrinks below zero width or
  // height, and the null rectangle stays null.
  Rect insetBy(double dx, double dy) const;

  // Equal when the standardised forms are equal (two null rectangles are equal).
  bool operator==(const Rect& other) const;
};

// The Euclidean distance between two points, sqrt(dx * dx + dy * dy).
inline double distance(Point a, Point b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  return std::sqrt(dx * dx + dy * dy);
}

// The nearest whole number, halves going away from zero (68.5 gives 69, -68.5 gives -69):
// the rounding of whole points wherever a placement names no other rule. NaN and the
// infinities come back unchanged.
inline double roundHalfAwayFromZero(double value) {
  return std::round(value);
}

// The same rectangle in the other of the two screen spaces: the top-left-origin space (y
// growing downwards) and the bottom-left-origin one (y growing upwards) of a primary display
// `primaryHeight` points high. The conversion is its own inverse.
inline Rect flipped(const Rect& rect, double primaryHeight) {
  return Rect(rect.minX(), primaryHeight - rect.maxY(), rect.width(), rect.height());
}

}  // namespace kelvo::geometry
