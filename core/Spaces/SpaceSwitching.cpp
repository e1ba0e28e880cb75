/*
 * Holds the decisions around switching Spaces, computed from values the caller passes in: which
 * windows belong to a Space and how to sum them up, which way leads to a target Space, where
 * miniature windows go, and how a selection moves through a grid. Nothing here performs a switch;
 * `route` only returns the chosen way. The arrival gate alone keeps state between calls, one time
 * per key.
 */
#include "Spaces/SpaceSwitching.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "Platform/Numeric.h"

namespace kelvo {

namespace SpaceWindows {

// Removes windows that appear in every Space's list. With Space 1 holding 7 and 8, and Space 2
// holding 7, window 7 goes: Space 1 keeps 8 and Space 2 is left empty.
Lists dropSticky(const Lists& lists) {
  // In a single list every window is in all lists, so without this check everything would be
  // dropped.
  if (lists.size() < 2) return lists;
  std::unordered_map<std::uint32_t, std::size_t> spacesHolding;
  for (const auto& [space, windows] : lists) {
    // The set makes a window listed twice in one Space count once; otherwise its count could reach
    // the number of Spaces by repetition.
    for (std::uint32_t window : std::set<std::uint32_t>(windows.begin(), windows.end())) {
      ++spacesHolding[window];
    }
  }
  Lists result;
  for (const auto& [space, windows] : lists) {
    // Indexing creates the entry even if no window is kept, so every Space of the input stays in
    // the result.
    std::vector<std::uint32_t>& kept = result[space];
    for (std::uint32_t window : windows) {
      if (spacesHolding[window] != lists.size()) kept.push_back(window);
    }
  }
  return result;
}

std::vector<SpaceWindow> apps(const std::vector<SpaceWindow>& windows) {
  std::vector<SpaceWindow> firsts;
  std::unordered_set<std::string> seen;
  for (const SpaceWindow& window : windows) {
    // Windows without a bundle identifier are grouped by process; the prefix keeps those keys
    // apart from bundle identifiers.
    std::string app = window.bundleID ? *window.bundleID : "pid:" + std::to_string(window.pid);
    if (seen.insert(std::move(app)).second) firsts.push_back(window);
  }
  return firsts;
}

// Counts apps, not windows. Five apps with a limit of 3 give "A, B, C and 2 more", and a limit of
// 0 gives "5 more". A single app is named whatever the limit.
std::string summary(const std::vector<SpaceWindow>& windows, std::int64_t limit) {
  const std::vector<SpaceWindow> firsts = apps(windows);
  const auto count = static_cast<std::int64_t>(firsts.size());
  if (count == 0) return "Empty";
  if (count == 1) return firsts[0].appName;
  // With a limit of 1, two apps fall through to the general form, "A and 1 more".
  if (count == 2 && limit > 1) return firsts[0].appName + " and " + firsts[1].appName;
  // A negative limit shows no name, as 0 does; with no name shown the count stands alone.
  const std::int64_t shown = std::clamp<std::int64_t>(limit, 0, count);
  std::string text;
  for (std::int64_t i = 0; i < shown; ++i) {
    if (i > 0) text += ", ";
    text += firsts[static_cast<std::size_t>(i)].appName;
  }
  if (shown < count) {
    if (shown > 0) text += " and ";
    text += std::to_string(count - shown) + " more";
  }
  return text;
}

}  // namespace SpaceWindows

namespace SpaceSwitchPlanner {

// The ids run without gaps: desktop 1 gives 118 and desktop 16 gives 133.
std::optional<std::int32_t> desktopShortcutID(std::int64_t desktop) {
  if (desktop < 1 || desktop > 16) return std::nullopt;
  return static_cast<std::int32_t>(117 + desktop);
}

// Tries the ways in a fixed order and returns the first that applies, so moving a block changes
// the preference. The two callbacks are consulted only when their turn comes, and an empty one
// counts as a refusal.
SpaceSwitchRoute route(const SpaceInfo& target, const DisplaySpaces& display,
                       const std::vector<SpaceWindow>& windows,
                       const std::function<bool(std::int64_t desktop)>& desktopShortcut,
                       const std::function<bool(bool right)>& step) {
  using namespace SpaceSwitchRouteCase;
  if (display.currentID && *display.currentID == target.id) return AlreadyThere{};
  if (target.kind == SpaceKind::fullscreen && target.appPID && target.windowID) {
    return FrontWindow{*target.appPID, *target.windowID};
  }
  // The order of the tests matters: the number is checked before it is dereferenced, and the
  // callback before it is called, since calling an empty `std::function` throws.
  if (target.kind == SpaceKind::desktop && target.desktopNumber &&
      desktopShortcutID(*target.desktopNumber) && desktopShortcut &&
      desktopShortcut(*target.desktopNumber)) {
    return DesktopShortcut{*target.desktopNumber};
  }
  // Also catches a full-screen target that lacks its process id or window number.
  if (!windows.empty()) return FrontWindow{windows.front().pid, windows.front().id};

  if (!display.currentID) return Unavailable{};
  const auto& spaces = display.spaces;
  auto from = std::find_if(spaces.begin(), spaces.end(),
                           [&](const SpaceInfo& s) { return s.id == *display.currentID; });
  auto to = std::find_if(spaces.begin(), spaces.end(),
                         [&](const SpaceInfo& s) { return s.id == target.id; });
  if (from == spaces.end() || to == spaces.end()) return Unavailable{};
  // The two positions differ here, because equal ids returned at the top; the distance below is
  // therefore at least 1. Full-screen Spaces count as steps too: from index 1 to index 4 is three
  // to the right.
  const bool right = to > from;
  if (!step || !step(right)) return Unavailable{};
  return Step{right, static_cast<std::int64_t>(right ? to - from : from - to)};
}

}  // namespace SpaceSwitchPlanner

bool SpaceArrivalGate::shouldRestore(const std::string& key, Date now) {
  auto found = last_.find(key);
  // A time before the stored one is refused too. The bound itself passes: with a cooldown of 10
  // and a restore at 0, 6 is refused and 10 is accepted. A refusal leaves the stored time alone,
  // so repeated arrivals do not extend the wait.
  if (found != last_.end() && (now < found->second || now - found->second < cooldown_)) {
    return false;
  }
  last_[key] = now;
  return true;
}

namespace MiniDesktop {

std::vector<std::optional<geometry::Rect>> place(const std::vector<geometry::Rect>& frames,
                                                 const geometry::Rect& display,
                                                 geometry::Size size) {
  // One slot per frame, at the same index; a frame that is not drawn keeps its empty slot, so
  // callers can match results to windows.
  std::vector<std::optional<geometry::Rect>> placed(frames.size());
  // Written as "not above 0" so that NaN sizes draw nothing either.
  if (display.isNull() || !(display.width() > 0) || !(display.height() > 0) || !(size.width > 0) ||
      !(size.height > 0)) {
    return placed;
  }
  const double sx = size.width / display.width();
  const double sy = size.height / display.height();
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const geometry::Rect visible = frames[i].intersection(display);
    if (visible.isNull()) continue;
    const double width = visible.width() * sx;
    const double height = visible.height() * sy;
    // The size is tested after clipping and scaling. At a scale of 0.1 a visible width of 50
    // becomes 5 and stays, while 30 becomes 3 and is left out.
    if (!(width >= 4) || !(height >= 4)) continue;
    // Subtracting the display's origin makes the result start at 0: with the display at x 1440 and
    // a scale of 0.1, a window at 1540 lands at 10.
    placed[i] = geometry::Rect((visible.minX() - display.minX()) * sx,
                               (visible.minY() - display.minY()) * sy, width, height);
  }
  return placed;
}

}  // namespace MiniDesktop

namespace SpaceGrid {

namespace {

// A row of negative size holds no Space.
std::int64_t rowSize(const std::vector<std::int64_t>& rows, std::int64_t row) {
  return std::max<std::int64_t>(rows[static_cast<std::size_t>(row)], 0);
}

}  // namespace

// A vertical step takes precedence, and `dx` is then ignored. A horizontal step treats the rows as
// one long sequence, so it crosses row ends but stops at the first and last Space.
SpaceGridPosition move(SpaceGridPosition position, std::int64_t dx, std::int64_t dy,
                       const std::vector<std::int64_t>& rows) {
  const auto rowCount = static_cast<std::int64_t>(rows.size());
  if (rows.empty() || position.row < 0 || position.row >= rowCount) return position;
  if (dy != 0) {
    // The step is clamped to the grid's height first, so the sum cannot overflow.
    const std::int64_t step = std::clamp(dy, -rowCount, rowCount);
    const std::int64_t row = std::clamp<std::int64_t>(position.row + step, 0, rowCount - 1);
    const std::int64_t size = rowSize(rows, row);
    // An empty row is not skipped: the selection stays where it was.
    if (size == 0) return position;
    // The column shrinks to fit a shorter row: with rows of 5 and 2, moving down from column 4
    // lands on column 1.
    return SpaceGridPosition{row, std::min(position.column, size - 1)};
  }
  // Sums stop at the bounds of the integer instead of wrapping: only grids and columns far
  // beyond any screen reach them.
  std::int64_t index = position.column;
  std::int64_t total = 0;
  for (std::int64_t i = 0; i < rowCount; ++i) {
    if (i < position.row) index = numeric::addSaturating(index, rowSize(rows, i));
    total = numeric::addSaturating(total, rowSize(rows, i));
  }
  // Guards the clamps below, whose upper bound `total - 1` would otherwise fall under 0.
  if (total == 0) return position;
  const std::int64_t step = std::clamp(dx, -total, total);
  std::int64_t target = std::clamp<std::int64_t>(numeric::addSaturating(index, step), 0, total - 1);
  for (std::int64_t i = 0; i < rowCount; ++i) {
    const std::int64_t size = rowSize(rows, i);
    // Turns the sequence index back into row and column. With rows of 3 and 2, one step right from
    // row 0, column 2 gives index 3, which is row 1, column 0. Empty rows never match.
    if (target < size) return SpaceGridPosition{i, target};
    target -= size;
  }
  return position;
}

// Counts from 1 across all rows: with rows of 3 and 2, the fourth Space is row 1, column 0, and
// the sixth does not exist.
std::optional<SpaceGridPosition> nth(std::int64_t n, const std::vector<std::int64_t>& rows) {
  if (n < 1) return std::nullopt;
  std::int64_t index = n - 1;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::int64_t size = std::max<std::int64_t>(rows[i], 0);
    if (index < size) return SpaceGridPosition{static_cast<std::int64_t>(i), index};
    index -= size;
  }
  return std::nullopt;
}

}  // namespace SpaceGrid

}  // namespace kelvo

std::size_t std::hash<kelvo::SpaceWindow>::operator()(const kelvo::SpaceWindow& w) const noexcept {
  const kelvo::geometry::Rect f = w.frame.standardized();
  std::size_t h =
      std::hash<std::uint64_t>{}((std::uint64_t{w.id} << 32) ^ static_cast<std::uint32_t>(w.pid));
  h = h * 1000003u ^ std::hash<std::string>{}(w.appName);
  h = h * 1000003u ^ std::hash<std::optional<std::string>>{}(w.bundleID);
  h = h * 1000003u ^ std::hash<std::string>{}(w.title);
  // Adding 0.0 folds -0.0 into 0.0, which compare equal.
  for (double v : {f.minX() + 0.0, f.minY() + 0.0, f.width() + 0.0, f.height() + 0.0}) {
    h = h * 1000003u ^ std::hash<double>{}(v);
  }
  return h;
}

std::size_t std::hash<kelvo::SpaceGridPosition>::operator()(
    const kelvo::SpaceGridPosition& p) const noexcept {
  // Scaling the row first keeps the two from being interchangeable, as a plain `^` would make
  // them.
  return std::hash<std::int64_t>{}(p.row) * 1000003u ^ std::hash<std::int64_t>{}(p.column);
}
