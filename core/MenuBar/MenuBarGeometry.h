// Where the menu-bar organiser's sections lie on the bar: the section of a position, the
// arrangement of all items from their frames, the point where a synthesised drag must drop an
// item to land at a chosen place, the span a camera notch covers, and saved profiles with the
// moves that bring the bar in line with one.
//
// Pure functions on values, safe from any thread. Coordinates are the frames' screen points,
// x growing to the right.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MenuBar/MenuBarItem.h"

namespace kelvo {

struct MenuBarDividers {
  geometry::Rect hidden;
  geometry::Rect alwaysHidden;
  geometry::Rect toggle;

  // Left to right with at most one point of overlap.
  bool inOrder() const;
  bool operator==(const MenuBarDividers&) const = default;
};

// A closed range of x values.
struct NotchRange {
  double lower = 0;
  double upper = 0;
  bool operator==(const NotchRange&) const = default;
};

namespace MenuBarGeometry {
MenuBarSection section(const geometry::Rect& frame, const MenuBarDividers& dividers);
// Items sorted by left edge (NaN last), then id; each placed item by its position when there
// are dividers, else by `known`, else hidden (with dividers) or shown.
MenuBarArrangement arrange(const std::vector<MenuBarItem>& items,
                           const std::optional<MenuBarDividers>& dividers,
                           const std::map<std::string, MenuBarSection>& known);
std::optional<geometry::Point> dropPoint(const std::string& moving, MenuBarSection to,
                                         std::optional<std::int64_t> position,
                                         const MenuBarArrangement& arrangement,
                                         const std::map<std::string, geometry::Rect>& frames,
                                         const MenuBarDividers& dividers,
                                         const std::optional<NotchRange>& notch, double screenMinX);
std::optional<NotchRange> notchRange(std::optional<double> leftAreaMaxX,
                                     std::optional<double> rightAreaMinX);
// Placed items between the screen's left edge and the notch's right end, in input order.
std::vector<MenuBarItem> coveredByNotch(const std::vector<MenuBarItem>& items,
                                        const std::optional<NotchRange>& notch, double screenMinX);
}  // namespace MenuBarGeometry

struct MenuBarMove {
  std::string id;
  MenuBarSection to = MenuBarSection::shown;
  bool operator==(const MenuBarMove&) const = default;
};

struct MenuBarProfile {
  std::map<std::string, MenuBarSection> sections;

  MenuBarProfile() = default;
  explicit MenuBarProfile(std::map<std::string, MenuBarSection> sections)
      : sections(std::move(sections)) {}
  // Later sections win for an id listed twice: always hidden over hidden over shown.
  explicit MenuBarProfile(const MenuBarArrangement& arrangement);

  // Moves into always hidden, then hidden, then shown; each in left-to-right order.
  std::vector<MenuBarMove> moves(const MenuBarArrangement& from) const;

  bool operator==(const MenuBarProfile&) const = default;
};

std::string toJSON(const MenuBarProfile& profile);
std::optional<MenuBarProfile> menuBarProfileFromJSON(std::string_view text);

}  // namespace kelvo
