/*
 * Turns window-list entries into ScreenWindow values, decides which windows of the front app stay
 * bright, and does the rectangle arithmetic around displays, bars and the pointer. Entries pass
 * through fromInfo, which refuses incomplete or non-finite ones; FocusPlan::resolve then walks the
 * resulting list, whose order decides which window counts as front. FocusPlan::receded compares
 * two such plans against a window list. Nothing here keeps state between calls.
 */
#include "ScreenModes/FocusDimming.h"

#include "Platform/Numeric.h"

#include <cmath>

namespace kelvo {
namespace {

// A number of an entry: a real or an integer (its 64 bits as two's complement), anything
// else counts as missing. A number that is not finite is kept, so that the caller refuses
// the entry rather than reading the key as missing.
std::optional<double> number(const plist::Value* v) {
  if (!v) return std::nullopt;
  if (const double* d = v->real()) return *d;
  // The cast can round integers beyond 2^53, so fromInfo uses this result only to test that an id,
  // pid or layer is present and reads the value itself through whole.
  if (auto i = v->integer()) return static_cast<double>(*i);
  return std::nullopt;
}

// An integer field: an integer of the list exactly, or a finite real truncated toward zero;
// nothing when the value does not fit [lo, hi].
std::optional<std::int64_t> whole(const plist::Value& v, std::int64_t lo, std::int64_t hi) {
  if (auto i = v.integer()) {
    if (*i < lo || *i > hi) return std::nullopt;
    return *i;
  }
  const double* d = v.real();
  if (!d) return std::nullopt;
  auto t = numeric::checked<std::int64_t>(*d);
  if (!t || *t < lo || *t > hi) return std::nullopt;
  return t;
}

bool finite(std::initializer_list<double> values) {
  for (double v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

}  // namespace

// Alpha of exactly 0.01 fails, a size of exactly 40 by 40 passes. resolve, receded and covered
// share this test, so a changed limit moves all three.
bool ScreenWindow::isDocumentWindow() const {
  return layer == 0 && alpha > 0.01 && bounds.width() >= 40 && bounds.height() >= 40;
}

std::optional<ScreenWindow> ScreenWindow::fromInfo(const plist::Value& info) {
  const plist::Value* numberValue = info.find("kCGWindowNumber");
  const plist::Value* pidValue = info.find("kCGWindowOwnerPID");
  // number gives nothing for a null pointer, so this check is also what allows both pointers to be
  // dereferenced below.
  if (!number(numberValue) || !number(pidValue)) return std::nullopt;
  const plist::Value* boundsValue = info.find("kCGWindowBounds");
  if (!boundsValue || !boundsValue->dictionary()) return std::nullopt;
  auto x = number(boundsValue->find("X"));
  auto y = number(boundsValue->find("Y"));
  auto width = number(boundsValue->find("Width"));
  auto height = number(boundsValue->find("Height"));
  if (!x || !y || !width || !height) return std::nullopt;

  auto id = whole(*numberValue, 0, UINT32_MAX);
  auto pid = whole(*pidValue, INT32_MIN, INT32_MAX);
  if (!id || !pid) return std::nullopt;
  std::int64_t layer = 0;
  // A missing or non-numeric layer stays 0, but a numeric one that whole cannot represent, such as
  // NaN, refuses the entry.
  if (const plist::Value* layerValue = info.find("kCGWindowLayer"); number(layerValue)) {
    auto l = whole(*layerValue, INT64_MIN, INT64_MAX);
    if (!l) return std::nullopt;
    layer = *l;
  }
  double alpha = number(info.find("kCGWindowAlpha")).value_or(1.0);
  if (!finite({*x, *y, *width, *height, alpha})) return std::nullopt;

  // The narrowing casts lose nothing, since whole has already held both values to the 32-bit
  // ranges.
  return ScreenWindow{static_cast<std::uint32_t>(*id), static_cast<std::int32_t>(*pid), layer,
                      geometry::Rect(*x, *y, *width, *height), alpha};
}

std::vector<ScreenWindow> FocusPlan::bright() const {
  std::vector<ScreenWindow> out;
  out.reserve(companions.size() + 1);
  if (front) out.push_back(*front);
  out.insert(out.end(), companions.begin(), companions.end());
  return out;
}

// With windows 10, 11 and 12 of the front app in that order and 10 ignored, 11 becomes front and
// 12 a companion; without keepAppWindows the walk stops at 11.
FocusPlan FocusPlan::resolve(const std::vector<ScreenWindow>& windows,
                             std::optional<std::int32_t> frontPID,
                             const std::set<std::uint32_t>& ignoring, bool keepAppWindows) {
  if (!frontPID) return none();
  FocusPlan plan;
  for (const auto& w : windows) {
    if (w.pid != *frontPID || !w.isDocumentWindow() || ignoring.contains(w.id)) continue;
    if (!plan.front) {
      plan.front = w;
      if (!keepAppWindows) break;
    } else {
      plan.companions.push_back(w);
    }
  }
  return plan;
}

std::optional<ScreenWindow> FocusPlan::receded(const FocusPlan& from, const FocusPlan& to,
                                               const std::vector<ScreenWindow>& windows) {
  if (!from.front || !to.front || from.front->id == to.front->id) return std::nullopt;
  const std::uint32_t old = from.front->id;
  for (const auto& c : to.companions) {
    if (c.id == old) return std::nullopt;
  }
  for (const auto& w : windows) {
    // The copy comes from the given list, not from the old plan, so it carries the bounds and
    // alpha listed there; a window gone from the list yields nothing.
    if (w.id == old && w.isDocumentWindow()) return w;
  }
  return std::nullopt;
}

namespace ScreenGeometry {

// Mirrors the y axis, and is its own inverse: with a height of 900, a rect spanning y 100 to 300
// moves to 600 to 800, and flipping again restores it.
geometry::Rect flip(const geometry::Rect& rect, double primaryHeight) {
  return geometry::Rect(rect.minX(), primaryHeight - rect.maxY(), rect.width(), rect.height());
}

std::optional<geometry::Rect> local(const geometry::Rect& rect, const geometry::Rect& display) {
  geometry::Rect overlap = rect.intersection(display);
  // Written as negated comparisons so that a NaN size is refused too, along with rects that merely
  // touch the display's edge.
  if (overlap.isNull() || !(overlap.width() > 0) || !(overlap.height() > 0)) return std::nullopt;
  return overlap.standardized().offsetBy(-display.minX(), -display.minY());
}

// Here y grows upward: f is the full frame and v the part left free. With f spanning y 0 to 900
// and v 70 to 875, the menu bar is the 25 above 875 and the dock the 70 below. Gaps of 0.5 or less
// are ignored.
Bars bars(const geometry::Rect& f, const geometry::Rect& v) {
  Bars out;
  if (f.maxY() - v.maxY() > 0.5) {
    out.menuBar = geometry::Rect(f.minX(), v.maxY(), f.width(), f.maxY() - v.maxY());
  }
  double bottom = v.minY() - f.minY();
  double left = v.minX() - f.minX();
  double right = f.maxX() - v.maxX();
  // At most one dock is reported, at the widest gap; ties go to the bottom, then the left.
  if (bottom > 0.5 && bottom >= left && bottom >= right) {
    out.dock = geometry::Rect(f.minX(), f.minY(), f.width(), bottom);
  } else if (left > 0.5 && left >= right) {
    out.dock = geometry::Rect(f.minX(), v.minY(), left, v.height());
  } else if (right > 0.5) {
    out.dock = geometry::Rect(v.maxX(), v.minY(), right, v.height());
  }
  return out;
}

bool reveals(geometry::Point p, const geometry::Rect& band, double margin) {
  if (band.isNull()) return false;
  // Lower edges are inclusive and upper ones exclusive: a band from 875 to 900 with margin 4
  // accepts y 871 but not 904.
  return p.x >= band.minX() - margin && p.x < band.maxX() + margin && p.y >= band.minY() - margin &&
         p.y < band.maxY() + margin;
}

std::vector<ScreenWindow> covered(const std::vector<ScreenWindow>& windows,
                                  const std::set<std::int32_t>& pids) {
  std::vector<ScreenWindow> out;
  if (pids.empty()) return out;
  for (const auto& w : windows) {
    if (pids.contains(w.pid) && w.isDocumentWindow()) out.push_back(w);
  }
  return out;
}

}  // namespace ScreenGeometry

}  // namespace kelvo

std::size_t std::hash<kelvo::ScreenWindow>::operator()(
    const kelvo::ScreenWindow& w) const noexcept {
  const kelvo::geometry::Rect b = w.bounds.standardized();
  // The id fills the upper 32 bits and the pid the lower; without the unsigned cast a negative pid
  // would sign-extend and flip the id's bits.
  std::size_t h =
      std::hash<std::uint64_t>{}((std::uint64_t{w.id} << 32) ^ static_cast<std::uint32_t>(w.pid));
  // Adding 0.0 folds -0.0 into 0.0, which compare equal.
  for (double v :
       {b.minX() + 0.0, b.minY() + 0.0, b.width() + 0.0, b.height() + 0.0, w.alpha + 0.0}) {
    // Multiplying before each XOR makes the order count, so swapped width and height normally hash
    // differently.
    h = h * 1000003u ^ std::hash<double>{}(v);
  }
  return h ^ std::hash<std::int64_t>{}(w.layer);
}
