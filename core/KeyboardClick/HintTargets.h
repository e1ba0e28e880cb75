// Click-by-keyboard targets and labels: which accessibility roles are clickable and of what
// kind, which to skip and which clip their children, the visible part of an element, the
// cleaning of the collected list (too small, near-duplicates, reading order, a limit) and the
// short prefix-free labels typed to click them.
//
// Frames are in the accessibility space of the screen: points, y growing downward. Pure
// functions; any thread. From `clean` on, labels, titles, frames and chip sizes travel as
// parallel lists: entry i of each belongs to candidate i of the cleaned list.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Geometry.h"

namespace kelvo {

enum class HintKind { button, link, toggle, tab, field, row, menuItem, slider };

inline constexpr std::array<HintKind, 8> allHintKinds = {
    HintKind::button, HintKind::link, HintKind::toggle,   HintKind::tab,
    HintKind::field,  HintKind::row,  HintKind::menuItem, HintKind::slider};

std::string_view toString(HintKind kind);
std::optional<HintKind> hintKindFromString(std::string_view raw);
// A field is focused rather than pressed.
bool focusesInsteadOfPressing(HintKind kind);
// Rows and sliders take a synthetic click at the click point rather than a press.
bool prefersRealClick(HintKind kind);

// One clickable element found in the front window.
struct HintCandidate {
  std::string role;  // "AXButton"
  std::optional<std::string> subrole;
  std::string title;  // the visible name, maybe empty; search matches against it
  geometry::Rect frame;
  HintKind kind = HintKind::button;
  std::int64_t tag = 0;  // the caller's own identifier, carried through

  geometry::Point clickPoint() const { return {frame.midX(), frame.midY()}; }
  bool operator==(const HintCandidate&) const = default;
};

namespace HintRoles {

using RoleSet = std::set<std::string, std::less<>>;

// Roles that are never hinted.
const RoleSet& skipped();
// Containers whose frame clips what is visible of their descendants.
const RoleSet& clipping();
// Subroles of the title-bar buttons, never hinted.
const RoleSet& windowButtons();

// The kind of an element with this role and subrole; nothing when it is not clickable.
std::optional<HintKind> kind(std::string_view role, const std::optional<std::string>& subrole);
// Buttons, links and toggles are hinted inside a row.
bool allowedInsideRow(HintKind kind);
bool isLeaf(HintKind kind);

}  // namespace HintRoles

namespace HintTargets {

inline constexpr double minimumSide = 4;

// What is visible of `frame` inside `clip`, or nothing when less than 4 by 4 points.
std::optional<geometry::Rect> visiblePart(const geometry::Rect& frame, const geometry::Rect& clip);
// Drops frames under 4 points and near-duplicates of earlier ones, puts the rest in reading
// order and keeps the first `limit` (a negative limit keeps none).
std::vector<HintCandidate> clean(const std::vector<HintCandidate>& candidates, std::int64_t limit);
// Rows from top to bottom (a row holds what lies within 12 points below its first element),
// each from left to right. A frame holding NaN sorts last and stays in its own row.
std::vector<HintCandidate> readingOrder(std::vector<HintCandidate> candidates);

}  // namespace HintTargets

namespace HintLabels {

inline constexpr std::string_view homeRow = "sadfjklewcmpgh";
inline constexpr std::string_view allLetters = "sadfjklewcmpghqrtyuiozxvbn";

// `count` distinct, prefix-free labels, shortest first, over the distinct letters of
// `alphabet` (lower-cased, other characters dropped); none for a count below 1 or fewer
// than two letters, one empty label for a count of 1.
std::vector<std::string> make(std::int64_t count, std::string_view alphabet);
// No label is the beginning of another (equal labels included).
bool isPrefixFree(const std::vector<std::string>& labels);

}  // namespace HintLabels

}  // namespace kelvo
