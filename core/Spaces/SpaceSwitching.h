// Small decisions around the Spaces model: which windows belong to a Space and a one-line
// summary of its apps (`SpaceWindows`), how to reach a chosen Space with what the system
// offers (`SpaceSwitchPlanner`), whether arriving on a Space should restore what is tied to it
// (`SpaceArrivalGate`), where a Space's windows are drawn in a small picture of the desktop
// (`MiniDesktop`), and moving a selection across a grid of Spaces (`SpaceGrid`).
//
// Everything is pure except `SpaceArrivalGate`, a small value that remembers the last restore
// per Space key; the desktop program keeps it in one place and serialises its use. Frames are
// in the global top-left-origin space.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Platform/Calendar.h"
#include "Platform/Geometry.h"
#include "Spaces/SpaceLayout.h"

namespace kelvo {

// One window on a Space.
struct SpaceWindow {
  // The window server's window number.
  std::uint32_t id = 0;
  std::int32_t pid = 0;
  std::string appName;
  std::optional<std::string> bundleID;
  std::string title;
  geometry::Rect frame;

  bool operator==(const SpaceWindow&) const = default;
};

namespace SpaceWindows {

// Window numbers per Space id.
using Lists = std::map<std::uint64_t, std::vector<std::uint32_t>>;

// The same lists without the windows listed on every Space (with two Spaces or more); each list
// keeps its order and repetitions and may become empty.
Lists dropSticky(const Lists& lists);
// The first window of each app (its bundle identifier, or "pid:" and its pid), in input order.
std::vector<SpaceWindow> apps(const std::vector<SpaceWindow>& windows);
// "Empty", one app's name, "A and B", or the first `limit` names joined by ", " with
// " and N more" for the rest ("N more" when no name is shown). A negative limit counts as 0.
std::string summary(const std::vector<SpaceWindow>& windows, std::int64_t limit);

}  // namespace SpaceWindows

// How the desktop program reaches a Space.
namespace SpaceSwitchRouteCase {
// Press the system's keyboard shortcut for desktop n.
struct DesktopShortcut {
  std::int64_t n = 0;
  bool operator==(const DesktopShortcut&) const = default;
};
// Activate that window; the system then shows its Space.
struct FrontWindow {
  std::int32_t pid = 0;
  std::uint32_t windowID = 0;
  bool operator==(const FrontWindow&) const = default;
};
// Press the move-one-Space shortcut towards the right (or the left), `count` times.
struct Step {
  bool right = false;
  std::int64_t count = 0;
  bool operator==(const Step&) const = default;
};
// The target is the display's current Space.
struct AlreadyThere {
  bool operator==(const AlreadyThere&) const = default;
};
struct Unavailable {
  bool operator==(const Unavailable&) const = default;
};
}  // namespace SpaceSwitchRouteCase

using SpaceSwitchRoute =
    std::variant<SpaceSwitchRouteCase::DesktopShortcut, SpaceSwitchRouteCase::FrontWindow,
                 SpaceSwitchRouteCase::Step, SpaceSwitchRouteCase::AlreadyThere,
                 SpaceSwitchRouteCase::Unavailable>;

namespace SpaceSwitchPlanner {

// Ids of the system's symbolic hot keys.
inline constexpr std::int32_t moveLeftID = 79;
inline constexpr std::int32_t moveRightID = 81;
// 117 + n for desktops 1 to 16 (118 to 133); none for any other number.
std::optional<std::int32_t> desktopShortcutID(std::int64_t desktop);

// The first of: already there; the full-screen window of a full-screen target; the desktop's
// shortcut (desktops 1 to 16, when `desktopShortcut` accepts it); the first window on the
// target; stepping from the display's current Space (when `step` accepts the direction, true
// being right); otherwise unavailable.
SpaceSwitchRoute route(const SpaceInfo& target, const DisplaySpaces& display,
                       const std::vector<SpaceWindow>& windows,
                       const std::function<bool(std::int64_t desktop)>& desktopShortcut,
                       const std::function<bool(bool right)>& step);

}  // namespace SpaceSwitchPlanner

// Lets an arrival on a Space restore what is tied to it at most once per cooldown.
class SpaceArrivalGate {
 public:
  explicit SpaceArrivalGate(double cooldown) : cooldown_(cooldown) {}

  double cooldown() const { return cooldown_; }

  // True, and `now` remembered for the key, unless the last accepted arrival on that key lies
  // less than the cooldown before `now` (or after it); a refused arrival does not extend the
  // cooldown.
  bool shouldRestore(const std::string& key, Date now);

 private:
  double cooldown_;
  std::map<std::string, Date> last_;
};

namespace MiniDesktop {

// Each window frame's part inside the display, measured from the display's origin and scaled
// into a picture of `size` (no axis flipped). None for a window outside the display, or one
// drawn smaller than 4 in either direction; none for every window when the display or the
// picture has no area.
std::vector<std::optional<geometry::Rect>> place(const std::vector<geometry::Rect>& frames,
                                                 const geometry::Rect& display,
                                                 geometry::Size size);

}  // namespace MiniDesktop

struct SpaceGridPosition {
  std::int64_t row = 0;
  std::int64_t column = 0;
  bool operator==(const SpaceGridPosition&) const = default;
};

// A grid of Spaces: row i holds rows[i] Spaces (a negative size counts as 0).
namespace SpaceGrid {

// With dy not 0, to the row dy away (clamped to the grid), the column kept where that row
// allows; with dy 0, dx Spaces on in reading order, clamped to the first and last Space. An
// invalid row, or a move onto an empty row or into an empty grid, keeps the position.
SpaceGridPosition move(SpaceGridPosition position, std::int64_t dx, std::int64_t dy,
                       const std::vector<std::int64_t>& rows);
// The position of the n-th Space (from 1) in reading order; none outside the grid.
std::optional<SpaceGridPosition> nth(std::int64_t n, const std::vector<std::int64_t>& rows);

}  // namespace SpaceGrid

}  // namespace kelvo

// Hash what equality compares (a window's frame in standardised form).
template <>
struct std::hash<kelvo::SpaceWindow> {
  std::size_t operator()(const kelvo::SpaceWindow& window) const noexcept;
};

template <>
struct std::hash<kelvo::SpaceGridPosition> {
  std::size_t operator()(const kelvo::SpaceGridPosition& position) const noexcept;
};
