/*
 * Moves a highlight over rows of unequal length and turns it into a flat index. Every move first
 * clamps the cursor to an existing item, then looks for the nearest non-empty row in the wanted
 * direction. Row counts are read through one helper that turns negative counts into 0, so all the
 * functions agree on which rows are empty.
 */
#include "Finder/PaletteCursor.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "Platform/Numeric.h"

namespace kelvo {
namespace {

using Rows = std::vector<std::int64_t>;

std::int64_t itemsIn(const Rows& rows, std::size_t row) {
  return std::max<std::int64_t>(rows[row], 0);
}

std::optional<std::size_t> lastNonEmpty(const Rows& rows) {
  // The test comes before the decrement, so the unsigned index reaches row 0 and stops without
  // wrapping.
  for (std::size_t r = rows.size(); r-- > 0;) {
    if (itemsIn(rows, r) > 0) return r;
  }
  return std::nullopt;
}

std::optional<std::size_t> nonEmptyAbove(const Rows& rows, std::size_t row) {
  for (std::size_t r = row; r-- > 0;) {
    if (itemsIn(rows, r) > 0) return r;
  }
  return std::nullopt;
}

std::optional<std::size_t> nonEmptyBelow(const Rows& rows, std::size_t row) {
  for (std::size_t r = row + 1; r < rows.size(); ++r) {
    if (itemsIn(rows, r) > 0) return r;
  }
  return std::nullopt;
}

// The column entered in a row of `t` items from `column` of a row of `c` items, in proportion.
std::int64_t carriedColumn(std::int64_t column, std::int64_t c, std::int64_t t) {
  // A single item has no position to scale, and `c` of 1 would divide by zero below.
  if (c < 2 || t < 2) return 0;
  const double scaled =
      static_cast<double>(column) * static_cast<double>(t - 1) / static_cast<double>(c - 1);
  // Column 1 of 3 items entering a row of 4 gives 1 * 3 / 2 = 1.5, rounded to column 2. The clamp
  // also catches counts too large for a double to hold exactly.
  return std::clamp<std::int64_t>(numeric::saturating<std::int64_t>(std::round(scaled)), 0, t - 1);
}

}  // namespace

void PaletteCursor::clamp(const Rows& rows) {
  const auto last = lastNonEmpty(rows);
  if (!last) {
    *this = {};
    return;
  }
  // The row is capped at the last non-empty one, so the downward search after it must end on an
  // item: rows {3, 0, 2} with row 1 end on row 2.
  auto r =
      static_cast<std::size_t>(std::clamp<std::int64_t>(row, 0, static_cast<std::int64_t>(*last)));
  while (itemsIn(rows, r) == 0 && r < *last) ++r;
  row = static_cast<std::int64_t>(r);
  column = std::clamp<std::int64_t>(column, 0, itemsIn(rows, r) - 1);
}

void PaletteCursor::move(Move move, const Rows& rows) {
  if (!lastNonEmpty(rows)) {
    *this = {};
    return;
  }
  // Has to come before the casts and lookups below, which need a row that exists and holds an
  // item.
  clamp(rows);
  const auto r = static_cast<std::size_t>(row);
  const std::int64_t count = itemsIn(rows, r);
  switch (move) {
    case Move::up:
    case Move::down: {
      const auto next = move == Move::up ? nonEmptyAbove(rows, r) : nonEmptyBelow(rows, r);
      if (!next) return;
      column = carriedColumn(column, count, itemsIn(rows, *next));
      row = static_cast<std::int64_t>(*next);
      return;
    }
    case Move::left:
      if (column > 0) {
        --column;
      } else if (const auto above = nonEmptyAbove(rows, r)) {
        row = static_cast<std::int64_t>(*above);
        column = itemsIn(rows, *above) - 1;
      }
      return;
    case Move::right:
      if (column < count - 1) {
        ++column;
      } else if (const auto below = nonEmptyBelow(rows, r)) {
        row = static_cast<std::int64_t>(*below);
        column = 0;
      }
      return;
  }
}

std::int64_t PaletteCursor::index(const Rows& rows) const {
  // A negative row is outside what callers should pass; it counts as row 0 rather than
  // reading before the rows.
  std::int64_t sum = 0;
  // For rows {3, 0, 2}, row 2 and column 1 the index is 3 + 0 + 1 = 4.
  const auto before = static_cast<std::size_t>(
      std::clamp<std::int64_t>(row, 0, static_cast<std::int64_t>(rows.size())));
  for (std::size_t r = 0; r < before; ++r) sum = numeric::addSaturating(sum, itemsIn(rows, r));
  // The column is added unchecked, so a stale cursor needs `clamp` first if the index is to name
  // an item.
  return numeric::addSaturating(sum, column);
}

}  // namespace kelvo
