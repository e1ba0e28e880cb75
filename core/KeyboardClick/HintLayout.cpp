/*
 * Picks a frame for each label chip, one target at a time in input order. `place` takes eight
 * options from `candidates`, moves them inside the bounds, and scores them against nearby targets
 * and the chips already placed. The cheapest option wins and joins the chip grid, so earlier
 * targets get first choice and are not moved later. One RectGrid holds the targets from the start
 * and a second grows with the chips; both only narrow down which overlaps are computed. `anchor`
 * runs separately, and its results reach `place` as an argument. `arrival` stands alone and scales
 * distances for a list of frames.
 */
#include "KeyboardClick/HintLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

namespace kelvo::HintLayout {

using geometry::Point;
using geometry::Rect;
using geometry::Size;

namespace {

bool meets(const Rect& a, const Rect& b) {
  return !a.intersection(b).isNull();
}

double overlap(const Rect& a, const Rect& b) {
  return a.intersection(b).area();
}

// Rectangles bucketed by the grid cells they cover. A query gives, in ascending order, the
// indexes of every rectangle that can meet the query rectangle (a superset: the caller still
// tests each one), so that sums over the result add the same terms in the same order as a
// walk over every rectangle would, and come out bit for bit equal. Rectangles whose edges
// lie strictly apart from the query's are left out: their intersection is null and adds 0;
// a NaN edge compares false and keeps its rectangle in.
class RectGrid {
 public:
  static constexpr double cell = 64;
  static constexpr std::int64_t maxCellsPerSide = 64;

  // Indexes passed to `add` must be below `capacity`, since both vectors are sized here and do not
  // grow.
  explicit RectGrid(std::size_t capacity) : stamps_(capacity, 0), boxes_(capacity) {}

  void add(std::size_t index, const Rect& rect) {
    boxes_[index] = Box::of(rect);
    Span s;
    if (!span(rect, s)) {
      // A rectangle that is null, not finite, very far out or more than 64 cells wide or high is
      // not bucketed; every query looks at this list instead.
      everywhere_.push_back(index);
      return;
    }
    for (std::int64_t x = s.x0; x <= s.x1; ++x) {
      for (std::int64_t y = s.y0; y <= s.y1; ++y) cells_[key(x, y)].push_back(index);
    }
  }

  // Fills `out` with the candidates for `query`; all indexes added so far when the query is
  // too large or not finite.
  void query(const Rect& query, std::vector<std::size_t>& out) {
    out.clear();
    // Stamps start at 0 and the first round is 1, so no index looks already taken, and the stamps
    // need no clearing between queries.
    ++round_;
    query_ = Box::of(query);
    Span s;
    if (!span(query, s)) {
      for (const auto& [key, list] : cells_) take(list, out);
      take(everywhere_, out);
    } else {
      for (std::int64_t x = s.x0; x <= s.x1; ++x) {
        for (std::int64_t y = s.y0; y <= s.y1; ++y) {
          auto found = cells_.find(key(x, y));
          if (found != cells_.end()) take(found->second, out);
        }
      }
      take(everywhere_, out);
    }
    // Cells are visited in grid or hash order, so sorting is what gives the ascending order that
    // sums depend on.
    std::sort(out.begin(), out.end());
  }

 private:
  struct Span {
    std::int64_t x0, x1, y0, y1;
  };
  struct Box {
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    static Box of(const Rect& r) { return {r.minX(), r.maxX(), r.minY(), r.maxY()}; }
    // The comparisons are strict, so rectangles that merely touch are kept as candidates.
    bool apartFrom(const Box& o) const { return x1 < o.x0 || o.x1 < x0 || y1 < o.y0 || o.y1 < y0; }
  };
  static bool span(const Rect& r, Span& s) {
    if (r.isNull()) return false;
    const double limit = cell * 1e9;
    for (double v : {r.minX(), r.maxX(), r.minY(), r.maxY()}) {
      // Written as a negated "less than" so that NaN is refused too. The limit also bounds cell
      // numbers to about 1e9 either way, which keeps the casts below in range.
      if (!(std::fabs(v) < limit)) return false;
    }
    s = {static_cast<std::int64_t>(std::floor(r.minX() / cell)),
         static_cast<std::int64_t>(std::floor(r.maxX() / cell)),
         static_cast<std::int64_t>(std::floor(r.minY() / cell)),
         static_cast<std::int64_t>(std::floor(r.maxY() / cell))};
    // A difference below 64 means at most 64 cells per side, so one rectangle fills at most 4096
    // cells.
    return s.x1 - s.x0 < maxCellsPerSide && s.y1 - s.y0 < maxCellsPerSide;
  }
  static std::uint64_t key(std::int64_t x, std::int64_t y) {
    // Cell numbers fit in 32 signed bits, so two cells cannot share a key: the low half gives y,
    // and although a negative y flips the upper half, x can still be told from it.
    return (static_cast<std::uint64_t>(x) << 32) ^ static_cast<std::uint64_t>(y);
  }
  void take(const std::vector<std::size_t>& list, std::vector<std::size_t>& out) {
    for (std::size_t i : list) {
      if (stamps_[i] == round_) continue;
      // Stamped before the box test, so a rectangle listed in several cells is tested once per
      // query even when it is rejected.
      stamps_[i] = round_;
      if (!boxes_[i].apartFrom(query_)) out.push_back(i);
    }
  }

  std::unordered_map<std::uint64_t, std::vector<std::size_t>> cells_;
  std::vector<std::size_t> everywhere_;
  std::vector<std::uint64_t> stamps_;
  std::vector<Box> boxes_;
  Box query_;
  std::uint64_t round_ = 0;
};

}  // namespace

Anchor anchor(HintKind kind, const Rect& frame, Size chip) {
  // With a chip 20 wide and 16 high, a frame up to 34 wide or up to 12 high gets a centred chip,
  // whatever its kind.
  if (frame.width() <= chip.width + 14 || frame.height() <= 0.75 * chip.height) {
    return Anchor::center;
  }
  switch (kind) {
    case HintKind::button:
    case HintKind::tab:
    case HintKind::field:
    case HintKind::slider:
      return Anchor::straddle;
    case HintKind::link:
    case HintKind::toggle:
    case HintKind::menuItem:
      return frame.height() <= 30 ? Anchor::outsideLeft : Anchor::straddle;
    case HintKind::row:
      return Anchor::insideLeft;
  }
  return Anchor::straddle;
}

std::array<Rect, 8> candidates(const Rect& frame, Size size, Anchor anchor) {
  const double w = size.width;
  const double h = size.height;
  const double y = frame.midY() - h / 2;
  const double cx = frame.midX() - w / 2;
  const double ox = frame.minX() - w - 3;
  const double sx = frame.minX() - w / 2;
  const double ix = frame.minX() + std::min(0.1 * frame.width(), 6.0);
  // For a frame at x 100 that is 40 wide and a chip 20 wide, the left edges are: centred 110,
  // outside 77, straddling 90, inside 104.
  double own = cx;
  switch (anchor) {
    case Anchor::center:
      own = cx;
      break;
    case Anchor::outsideLeft:
      own = ox;
      break;
    case Anchor::straddle:
      own = sx;
      break;
    case Anchor::insideLeft:
      own = ix;
      break;
  }
  // Array order matters, because `place` charges more for later slots. The first slot is the
  // anchor's own position; for any anchor but `center` it appears again among the next three,
  // where it costs more and cannot win. Slots five and six sit above and below the frame,
  // overlapping it by 4 points.
  return {Rect(own, y, w, h),
          Rect(sx, y, w, h),
          Rect(ox, y, w, h),
          Rect(ix, y, w, h),
          Rect(frame.minX() - 2, frame.minY() - h + 4, w, h),
          Rect(frame.minX() - 2, frame.maxY() - 4, w, h),
          Rect(cx + 0.75 * w, y, w, h),
          Rect(frame.maxX() - w / 2, y, w, h)};
}

std::vector<Rect> place(std::span<const Rect> targets, std::span<const Size> sizes,
                        std::span<const Anchor> anchors, const Rect& bounds) {
  if (sizes.size() < targets.size()) return {};
  const bool anchored = anchors.size() == targets.size();
  const std::size_t n = targets.size();

  RectGrid elements(n);
  for (std::size_t i = 0; i < n; ++i) elements.add(i, targets[i]);
  RectGrid chips(n);
  std::vector<Rect> grownChips(n);
  std::vector<Rect> placed(n);
  std::vector<std::size_t> found;
  std::vector<std::size_t> neighbours;

  for (std::size_t i = 0; i < n; ++i) {
    const Rect& frame = targets[i];
    const Size chip = sizes[i];
    const Anchor a = anchored
                         ? anchors[i]
                         : (frame.width() <= chip.width + 14 ? Anchor::center : Anchor::straddle);
    std::array<Rect, 8> options = candidates(frame, chip, a);
    // A chip larger than the bounds is left where it is, because the lower clamp limit would then
    // exceed the upper one.
    if (!bounds.isNull() && chip.width <= bounds.width() && chip.height <= bounds.height()) {
      for (Rect& o : options) {
        o.origin.x = std::min(std::max(o.origin.x, bounds.minX()), bounds.maxX() - chip.width);
        o.origin.y = std::min(std::max(o.origin.y, bounds.minY()), bounds.maxY() - chip.height);
      }
    }

    // A negative inset grows the frame by two chip sizes on each side; only targets meeting that
    // area count as neighbours.
    const Rect reach = frame.insetBy(-2 * chip.width, -2 * chip.height);
    elements.query(reach, found);
    neighbours.clear();
    for (std::size_t j : found) {
      // The chip's own element is left out, since most options cover part of it on purpose.
      if (j != i && meets(targets[j], reach)) neighbours.push_back(j);
    }

    std::size_t best = 0;
    double bestCost = 0;
    for (std::size_t k = 0; k < options.size(); ++k) {
      double onNeighbours = 0;
      for (std::size_t j : neighbours) onNeighbours += overlap(options[k], targets[j]);
      double onChips = 0;
      chips.query(options[k], found);
      for (std::size_t j : found) onChips += overlap(options[k], grownChips[j]);
      // Each later slot costs 8, a square point over a neighbour costs 1 and one over an earlier
      // chip costs 6. If slot 0 covers 10 square points of a chip (60) and slot 3 is free (24),
      // slot 3 wins.
      const double cost = 8.0 * static_cast<double>(k) + onNeighbours + 6 * onChips;
      // The strict comparison keeps the earlier slot on a tie.
      if (k == 0 || cost < bestCost) {
        best = k;
        bestCost = cost;
      }
    }
    placed[i] = options[best];
    // Later chips are scored against a frame one point larger on each side, which favours a small
    // space between chips.
    grownChips[i] = placed[i].insetBy(-1, -1);
    chips.add(i, grownChips[i]);
  }
  return placed;
}

std::vector<double> arrival(std::span<const Rect> frames, Point from) {
  std::vector<double> out;
  out.reserve(frames.size());
  double largest = 0;
  for (const Rect& f : frames) {
    out.push_back(geometry::distance({f.midX(), f.midY()}, from));
    largest = std::max(largest, out.back());
  }
  // Distances of 50 and 200 become 0.25 and 1. When the largest is 1 or less the raw distances
  // stay, which also avoids dividing by zero.
  if (largest > 1) {
    for (double& d : out) d /= largest;
  }
  return out;
}

}  // namespace kelvo::HintLayout
