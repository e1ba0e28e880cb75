/*
 * Answers where the inbox pile and its cards go, as frames in the caller's coordinates. The grid
 * is built in two stages: a private helper works out how many rows and columns fit, then the
 * frames are laid out by index, column by column from the chosen side. The fan panel is placed
 * separately, first beside the pile and then pushed back inside the bounds. No state is kept
 * between calls.
 */
#include "Files/InboxLayout.h"

#include <algorithm>

#include "Platform/Numeric.h"

namespace kelvo {
namespace {

// How many steps of `step` fit `length` when each but the last also takes one spacing: cut
// towards zero and at least 1; nothing when the quotient is no finite 64-bit number.
std::optional<std::int64_t> fitting(double length, double step, double spacing) {
  // The last cell needs no spacing after it, so one spacing is added to the length first: length
  // 100, step 30 and spacing 5 give 105 / 35 = 3, and three cells with two gaps take exactly 100.
  const std::optional<std::int64_t> n =
      numeric::checked<std::int64_t>((length + spacing) / (step + spacing));
  if (!n) return std::nullopt;
  // A spacing below zero can bring the quotient to 0 or less; the caller has already checked that
  // one cell fits.
  return std::max<std::int64_t>(*n, 1);
}

}  // namespace

std::string_view toString(InboxSide side) {
  return side == InboxSide::left ? "left" : "right";
}

std::optional<InboxSide> inboxSideFromString(std::string_view raw) {
  if (raw == "left") return InboxSide::left;
  if (raw == "right") return InboxSide::right;
  return std::nullopt;
}

std::string_view title(InboxSide side) {
  return side == InboxSide::left ? "Left" : "Right";
}

std::vector<geometry::Rect> InboxLayout::cells(std::int64_t count, const geometry::Rect& area,
                                               const geometry::Size& cell, double spacing,
                                               InboxSide side, std::int64_t maxColumns) {
  if (count < 1 || maxColumns < 1) return {};
  // Written as negated comparisons so that a NaN size is refused too.
  if (!(cell.width > 0) || !(cell.height > 0)) return {};
  if (cell.width > area.width() || cell.height > area.height()) return {};
  const std::optional<std::int64_t> rows = fitting(area.height(), cell.height, spacing);
  std::optional<std::int64_t> columns = fitting(area.width(), cell.width, spacing);
  if (!rows || !columns) return {};
  columns = std::min(*columns, maxColumns);
  // The product saturates instead of overflowing, and `count` then bounds both the reservation and
  // the loop.
  const std::int64_t n = std::min(numeric::multiplySaturating(*rows, *columns), count);

  std::vector<geometry::Rect> out;
  out.reserve(static_cast<std::size_t>(n));
  const double stepX = cell.width + spacing;
  const double stepY = cell.height + spacing;
  for (std::int64_t i = 0; i < n; ++i) {
    // With 3 rows, index 4 gives column 1 and row 1.
    const std::int64_t c = i / *rows;
    const std::int64_t r = i - c * *rows;
    const double x = side == InboxSide::right
                         ? area.maxX() - cell.width - static_cast<double>(c) * stepX
                         : area.minX() + static_cast<double>(c) * stepX;
    const double y = area.minY() + static_cast<double>(r) * stepY;
    out.emplace_back(x, y, cell.width, cell.height);
  }
  return out;
}

geometry::Rect InboxLayout::fan(const geometry::Rect& from, const geometry::Size& size,
                                const geometry::Rect& bounds, InboxSide side, double gap) {
  const double width = std::min(size.width, bounds.width());
  const double height = std::min(size.height, bounds.height());
  double x = side == InboxSide::right ? from.minX() - gap - width : from.maxX() + gap;
  double y = from.minY();
  if (y + height > bounds.maxY()) y = bounds.maxY() - height;
  if (x < bounds.minX()) x = bounds.minX();
  // The width was cut to the bounds, so this cannot push the panel back past minX.
  if (x > bounds.maxX() - width) x = bounds.maxX() - width;
  if (y < bounds.minY()) y = bounds.minY();
  return geometry::Rect(x, y, width, height);
}

double InboxLayout::pileAngle(std::int64_t index) {
  constexpr std::array<double, 4> angles = {0, -6, 5, -3};
  if (index < 0) return 0;
  return angles[static_cast<std::size_t>(std::min<std::int64_t>(index, 3))];
}

}  // namespace kelvo
