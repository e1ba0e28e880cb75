// The highlight in the palette of Finder tools: a row and a column, moved one arrow key at a
// time over rows that may hold different numbers of items (some none), kept on an existing
// item when the rows change, and turned into the item's place in the flat list.
//
// A plain value: the desktop program owns it and the rows, and passes the rows (the number of
// items of each, first row first) to every call. Any cursor and any rows are accepted: a
// negative or stale cursor is clamped, a negative count reads as an empty row, and no sum
// overflows.
#pragma once

#include <cstdint>
#include <vector>

namespace kelvo {

struct PaletteCursor {
  enum class Move { up, down, left, right };

  std::int64_t row = 0;
  std::int64_t column = 0;

  // Puts the cursor on an existing item: the first non-empty row at or below its row (raised
  // to 0, lowered to the last non-empty row), the column within that row. Row 0, column 0
  // when no row holds an item.
  void clamp(const std::vector<std::int64_t>& rows);

  // Moves by one arrow key from the clamped cursor. Up and down skip empty rows and carry the
  // column over in proportion to the two rows' lengths; left at a row's start goes to the end
  // of the row above, right at its end to the start of the row below. Never wraps: at the
  // first or last item the cursor stays.
  void move(Move move, const std::vector<std::int64_t>& rows);

  // The items of the rows before `row` (all rows when `row` is beyond them; none when it is
  // negative, which counts as row 0) plus `column`. Not clamped first.
  std::int64_t index(const std::vector<std::int64_t>& rows) const;

  bool operator==(const PaletteCursor&) const = default;
};

}  // namespace kelvo
