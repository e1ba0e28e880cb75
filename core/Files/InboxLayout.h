// Where the inbox pile is drawn: the screen edge it stands at, a grid of equal cells that fills
// an area column by column from that edge, the panel that fans out beside the pile, and the
// small tilt of each card in the pile.
//
// Rectangles are in the caller's coordinate space, y growing from minY towards maxY. Plain
// values and pure functions, safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "Platform/Geometry.h"

namespace kelvo {

enum class InboxSide { left, right };

inline constexpr std::array<InboxSide, 2> allInboxSides = {InboxSide::left, InboxSide::right};

// "left" or "right".
std::string_view toString(InboxSide side);
std::optional<InboxSide> inboxSideFromString(std::string_view raw);
// The choice as the user sees it: "Left", "Right".
std::string_view title(InboxSide side);

namespace InboxLayout {

// Frames for up to `count` cells of the size `cell` in `area`, `spacing` apart in both
// directions (none at the area's borders): the first column flush with the `side` edge, each
// column filled from minY towards maxY, further columns stepping inwards, at most `maxColumns`
// columns. Cells beyond what fits get no frame. No cells when `count` is below 1, the cell is
// empty or larger than the area, `maxColumns` is below 1, or the spacing makes the number of
// rows or columns no finite whole number in 64 bits.
std::vector<geometry::Rect> cells(std::int64_t count, const geometry::Rect& area,
                                  const geometry::Size& cell, double spacing, InboxSide side,
                                  std::int64_t maxColumns);

// The frame of a panel of the wanted `size` (cut to the bounds) that opens `gap` away from
// the pile frame `from`, towards the inside of the screen, its top level with the pile's and
// moved as little as needed to lie within `bounds`.
geometry::Rect fan(const geometry::Rect& from, const geometry::Size& size,
                   const geometry::Rect& bounds, InboxSide side, double gap);

// The tilt in degrees of the card at `index` in the pile: 0, -6, 5, then -3 for every later
// card; 0 for a negative index.
double pileAngle(std::int64_t index);

}  // namespace InboxLayout

}  // namespace kelvo
