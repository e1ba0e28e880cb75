// Applying a saved workspace: which open window stands for which saved window
// (`WindowMatcher`), where each goes on the displays attached now, and which displays must
// move or switch mode so that the saved arrangement returns (`WorkspacePlanner`). The
// planner decides; the desktop program carries out whichever results the workspace's parts
// select.
//
// Pure functions over their arguments, safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "Platform/Geometry.h"
#include "Workspaces/DisplayIdentity.h"
#include "Workspaces/Workspace.h"

namespace kelvo {

// One window open now.
struct LiveWindowInfo {
  std::string bundleID;
  std::string title;
  // Position in the current window list, numbered as `WindowSnapshot::order`; lower is
  // preferred.
  std::int64_t order = 0;
  bool operator==(const LiveWindowInfo&) const = default;
};

namespace WindowMatcher {

// A saved window (index into the snapshots) standing for an open one (index into the live
// windows).
struct Assignment {
  std::size_t saved = 0;
  std::size_t live = 0;
  bool operator==(const Assignment&) const = default;
};

// Saved windows assigned to open windows of the same app, each open window at most once: by
// equal title, then by related titles (one lower-cased title inside the other, both at least
// three characters), then by window order. Ascending by `saved`; windows left over on either
// side do not appear.
std::vector<Assignment> assign(std::span<const WindowSnapshot> saved,
                               std::span<const LiveWindowInfo> live);

}  // namespace WindowMatcher

namespace WorkspacePlanner {

// Give the open window `live` (index into the live windows) the frame `frame`; `saved` is the
// window's index in the workspace's `windows`.
struct Move {
  std::size_t saved = 0;
  std::size_t live = 0;
  geometry::Rect frame;
  // Frames compare as equal rectangles.
  bool operator==(const Move&) const = default;
};

// Put the current display `id`'s frame origin at `origin`, and switch it to `mode` when set.
struct DisplayChange {
  std::uint32_t id = 0;
  geometry::Point origin;
  std::optional<DisplayModeSpec> mode;
  bool operator==(const DisplayChange&) const = default;
};

// The moves that put the workspace's windows back on the current displays, ascending by
// `saved`. `only` restores just those window indices (an empty set restores nothing); a member
// that is no index of the workspace's windows is ignored. A window that kept no display key
// goes back to its saved frame as it is, even where no current display shows it.
std::vector<Move> windowMoves(const Workspace& workspace, std::span<const DisplayInfo> displays,
                              std::span<const LiveWindowInfo> live,
                              const std::optional<std::set<std::size_t>>& only = std::nullopt);

// The origins and modes that bring the saved arrangement back, in the order of the saved
// displays: the saved main display's partner goes to (0, 0) and the others keep their offsets
// from it. Nothing when the saved main display (else the first saved one) has no partner now.
// Saved displays sharing a key each yield an entry for their one shared partner.
std::vector<DisplayChange> displayChanges(std::span<const DisplayInfo> saved,
                                          std::span<const DisplayInfo> current);

}  // namespace WorkspacePlanner

}  // namespace kelvo
