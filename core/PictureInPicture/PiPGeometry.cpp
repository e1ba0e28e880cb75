/*
 * Works out where the floating panel sits, how large it and its capture are, and which opacity
 * comes next. placement takes a size such as the one size returns, tries frame in each corner and
 * then falls back on a cascade of clamped steps. clamped holds the rule that a frame lies inside
 * the visible one: snapped starts from its result and zoomed ends with it. pixelSize and
 * displayLocal convert from screen points to what a capture needs. No function keeps state between
 * calls.
 */
#include "PictureInPicture/PiPGeometry.h"

#include "Platform/Numeric.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace kelvo {

using geometry::Point;
using geometry::Rect;
using geometry::Size;

std::string_view toString(PiPCorner value) {
  switch (value) {
    case PiPCorner::bottomRight:
      return "bottomRight";
    case PiPCorner::topRight:
      return "topRight";
    case PiPCorner::bottomLeft:
      return "bottomLeft";
    case PiPCorner::topLeft:
      return "topLeft";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so a compiler can
  // warn about a corner without a name.
  return "bottomRight";
}

// Matches exactly, case included, against toString, so a new corner can be parsed only once it is
// also in allPiPCorners.
std::optional<PiPCorner> pipCornerFromString(std::string_view raw) {
  for (PiPCorner value : allPiPCorners) {
    if (toString(value) == raw) return value;
  }
  return std::nullopt;
}

std::string_view toString(PiPSize value) {
  switch (value) {
    case PiPSize::small:
      return "small";
    case PiPSize::medium:
      return "medium";
    case PiPSize::large:
      return "large";
  }
  return "medium";
}

std::optional<PiPSize> pipSizeFromString(std::string_view raw) {
  for (PiPSize value : allPiPSizes) {
    if (toString(value) == raw) return value;
  }
  return std::nullopt;
}

std::string_view title(PiPSize value) {
  switch (value) {
    case PiPSize::small:
      return "Small";
    case PiPSize::medium:
      return "Medium";
    case PiPSize::large:
      return "Large";
  }
  return "Medium";
}

double width(PiPSize value) {
  switch (value) {
    case PiPSize::small:
      return 280;
    case PiPSize::medium:
      return 380;
    case PiPSize::large:
      return 520;
  }
  // The fallback equals the medium width, in step with the fallbacks of toString and title.
  return 380;
}

namespace PiPGeometry {

namespace {

bool isRight(PiPCorner corner) {
  return corner == PiPCorner::bottomRight || corner == PiPCorner::topRight;
}
bool isTop(PiPCorner corner) {
  return corner == PiPCorner::topRight || corner == PiPCorner::topLeft;
}

// The space kept around another panel when choosing a corner.
constexpr double cornerClearance = 4;
// The cascade's step, its length, and how near another panel's origin refuses a step.
constexpr double cascadeStep = 28;
constexpr int cascadeSteps = 12;
constexpr double cascadeNearness = 8;

}  // namespace

Size size(double aspect, double side, const Rect& visible) {
  Size base;
  if (aspect > 8) {
    base = {side, side / 8};
  } else if (aspect <= 1.0 / 8) {
    base = {side / 8, side};
  } else if (aspect >= 1) {
    base = {side, side / aspect};
  } else {
    base = {side * aspect, side};
  }
  // The cap of 1 means a panel is never enlarged. A 380 by 213.75 base in a visible frame 400 wide
  // and 900 high scales by 300/380 and becomes 300 by 169.
  double scale = std::min({1.0, maxScreenShare * visible.width() / base.width,
                           maxScreenShare * visible.height() / base.height});
  return {geometry::roundHalfAwayFromZero(base.width * scale),
          geometry::roundHalfAwayFromZero(base.height * scale)};
}

Rect frame(PiPCorner corner, Size size, const Rect& visible, double margin) {
  // With a visible frame from 0 to 1440, a width of 380 and a margin of 16, a right corner gives x
  // = 1044.
  double x = isRight(corner) ? visible.maxX() - margin - size.width : visible.minX() + margin;
  double y = isTop(corner) ? visible.maxY() - margin - size.height : visible.minY() + margin;
  return {x, y, size.width, size.height};
}

PiPCorner nearestCorner(const Rect& frame, const Rect& visible) {
  bool left = frame.midX() < visible.midX();
  bool top = visible.midY() < frame.midY();
  if (left) return top ? PiPCorner::topLeft : PiPCorner::bottomLeft;
  return top ? PiPCorner::topRight : PiPCorner::bottomRight;
}

Rect placement(Size size, const Rect& visible, std::span<const Rect> occupied) {
  // The order of allPiPCorners is the order of preference, starting at the bottom right.
  for (PiPCorner corner : allPiPCorners) {
    Rect candidate = frame(corner, size, visible, margin);
    bool free = std::none_of(occupied.begin(), occupied.end(), [&](const Rect& other) {
      Rect grown(other.minX() - cornerClearance, other.minY() - cornerClearance,
                 other.width() + 2 * cornerClearance, other.height() + 2 * cornerClearance);
      return !grown.intersection(candidate).isNull();
    });
    if (free) return candidate;
  }
  Rect start = frame(PiPCorner::bottomRight, size, visible, margin);
  for (int i = 1; i <= cascadeSteps; ++i) {
    // Each step is measured from the start, not from the previous step: step 3 lies 84 points left
    // and 84 up, step 12 lies 336. Clamping can make late steps coincide at an edge.
    Rect candidate = clamped(start.offsetBy(-cascadeStep * i, cascadeStep * i), visible);
    // Only origins are compared here, so a cascaded panel may overlap others as long as it is not
    // within 8 points of one on both axes.
    bool taken = std::any_of(occupied.begin(), occupied.end(), [&](const Rect& other) {
      return std::fabs(other.minX() - candidate.minX()) < cascadeNearness &&
             std::fabs(other.minY() - candidate.minY()) < cascadeNearness;
    });
    if (!taken) return candidate;
  }
  return start;
}

Rect clamped(const Rect& frame, const Rect& visible) {
  double w = frame.width();
  double h = frame.height();
  if (w > visible.width() || h > visible.height()) {
    // The smaller ratio fits both sides: 800 by 300 in a 400 by 300 frame halves to 400 by 150.
    // Shrinking comes before moving, so the far-edge limits below cannot fall before the near
    // edge.
    double k = std::min(visible.width() / w, visible.height() / h);
    w *= k;
    h *= k;
  }
  double x = std::min(std::max(frame.minX(), visible.minX()), visible.maxX() - w);
  double y = std::min(std::max(frame.minY(), visible.minY()), visible.maxY() - h);
  return {x, y, w, h};
}

Rect snapped(const Rect& frame, const Rect& visible) {
  Rect c = clamped(frame, visible);
  // Uses the same strict comparisons as nearestCorner, on the clamped frame, so both agree on a
  // centre that lies on a centre line.
  double x =
      c.midX() < visible.midX() ? visible.minX() + margin : visible.maxX() - margin - c.width();
  double y =
      visible.midY() < c.midY() ? visible.maxY() - margin - c.height() : visible.minY() + margin;
  return {x, y, c.width(), c.height()};
}

Rect zoomed(const Rect& frame, double factor, double aspect, const Rect& visible) {
  double a = aspect > 0.01 ? aspect : 0.01;
  // Limits width and height at once: in a 1440 by 900 frame, aspect 2 allows min(1350, 1080) =
  // 1080, and aspect 0.5 allows 337.5.
  double widest = std::min(a * maxScreenShare * visible.height(), maxScreenShare * visible.width());
  // minSide lands on the longer side: aspect 2 gives a least width of 140, aspect 0.5 a least
  // width of 70 with height 140.
  double narrowest = a >= 1 ? minSide : minSide * a;
  double wanted = std::max(factor * frame.width(), narrowest);
  // The minimum wins where the screen is too small for both limits; clamped then fits the result.
  double w = std::min(std::max(widest, narrowest), wanted);
  double width = geometry::roundHalfAwayFromZero(w);
  // Derived from the unrounded width, so the rounding of the width does not carry over into the
  // height.
  double height = geometry::roundHalfAwayFromZero(w / a);
  Rect centred(frame.midX() - width / 2, frame.midY() - height / 2, width, height);
  return clamped(centred, visible);
}

namespace {

// The nearest whole number of pixels, saturating at the bounds of 64 bits.
std::int64_t wholePixels(double value) {
  return numeric::saturating<std::int64_t>(geometry::roundHalfAwayFromZero(value));
}

}  // namespace

PixelSize pixelSize(Size points, double scale, std::int64_t maxLongSide) {
  constexpr double minPixels = 16;
  if (!std::isfinite(scale)) scale = 1;
  double w = points.width;
  double h = points.height;
  if (scale > 1) {
    w *= scale;
    h *= scale;
  }
  // A side that is not a number (or grew past the doubles) would make every step after it
  // meaningless; it takes the smallest capture instead.
  w = std::isfinite(w) ? std::max(w, minPixels) : minPixels;
  h = std::isfinite(h) ? std::max(h, minPixels) : minPixels;
  double limit = static_cast<double>(std::max<std::int64_t>(maxLongSide, 0));
  // At least 16 after the steps above, so the divisions below never meet zero. The limit is
  // applied after the floor and wins over it: 1600 by 32 with a limit of 400 becomes 400 by 8.
  double longer = std::max(w, h);
  if (longer > limit) {
    w *= limit / longer;
    h *= limit / longer;
  }
  // Clearing the lowest bit rounds down, 761 to 760, so the result cannot pass the limit again.
  auto even = [](std::int64_t value) { return value & ~std::int64_t{1}; };
  return {even(wholePixels(w)), even(wholePixels(h))};
}

Rect displayLocal(const Rect& frame, const Rect& displayFrame) {
  // The top edge is maxY, so y is its distance below the display's top: a frame reaching up to 230
  // on a display reaching 900 gets 670.
  return {frame.minX() - displayFrame.minX(), displayFrame.maxY() - frame.maxY(), frame.width(),
          frame.height()};
}

}  // namespace PiPGeometry

namespace PiPRegion {

Rect rect(Point from, Point to, const Rect& bounds) {
  // The points may come in any order: a drag from (300, 200) to (100, 50) spans 200 by 150 from
  // (100, 50).
  Rect spanned(std::min(from.x, to.x), std::min(from.y, to.y), std::fabs(to.x - from.x),
               std::fabs(to.y - from.y));
  Rect met = spanned.intersection(bounds);
  if (met.isNull()) return Rect();
  return {geometry::roundHalfAwayFromZero(met.minX()), geometry::roundHalfAwayFromZero(met.minY()),
          geometry::roundHalfAwayFromZero(met.width()),
          geometry::roundHalfAwayFromZero(met.height())};
}

bool isUsable(const Rect& rect) {
  // This is the region's own minSide of 40, not the panel's 140; a side of exactly 40 passes.
  return rect.width() >= minSide && rect.height() >= minSide;
}

}  // namespace PiPRegion

namespace PiPOpacity {

namespace {
constexpr double nearness = 0.05;
}

double next(double current) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (std::fabs(steps[i] - current) < nearness) return steps[(i + 1) % steps.size()];
  }
  // Finds the nearest lower step only because the steps descend: 0.7 gives 0.6, while 0.3 has none
  // below and returns to 1.0.
  for (double step : steps) {
    if (step < current - nearness) return step;
  }
  return steps.front();
}

double adjusted(double current, double change) {
  double value = current + change;
  if (value <= 0.2) return 0.2;
  if (value > 1.0) return 1.0;
  return value;
}

std::string label(double opacity) {
  double percent = opacity * 100;
  // NaN would pass through the clamps, and casting it to an integer is undefined.
  if (std::isnan(percent)) percent = 0;
  // 2^53: beyond it a double holds no odd whole numbers, and the text stays within 64 bits.
  constexpr double bound = 9007199254740992.0;
  // The inner clamp makes infinities finite before rounding. Rounding rather than truncating turns
  // 0.57, whose product falls just under 57, into "57%".
  percent = std::clamp(geometry::roundHalfAwayFromZero(std::clamp(percent, -bound, bound)), -bound,
                       bound);
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(percent));
  return std::string(buffer, result.ptr) + "%";
}

}  // namespace PiPOpacity

}  // namespace kelvo
