// A saved desk set-up: the displays that were attached, where each window stood, the sound
// devices, the Focus state, the apps to open and which of these applying it restores.
//
// Stored workspaces are read leniently: keys that later versions added may be missing and
// take their defaults, so workspaces written before a field existed still read. Plain values
// and pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Calendar.h"
#include "Platform/Geometry.h"
#include "Platform/Uuid.h"
#include "Workspaces/DisplayIdentity.h"

namespace kelvo {

struct WindowSnapshot {
  std::string bundleID;
  std::string appName;
  std::string title;
  // Global top-left-origin points, as the displays' frames.
  geometry::Rect frame;
  // The key of the display it stood on, when known.
  std::optional<std::string> displayKey;
  // Position in the window list at capture; lower is preferred when matching.
  std::int64_t order = 0;
  bool operator==(const WindowSnapshot&) const = default;
};

struct AudioDeviceRef {
  std::string uid;
  std::string name;
  bool operator==(const AudioDeviceRef&) const = default;
};

struct AppRef {
  std::string bundleID;
  std::string name;
  bool operator==(const AppRef&) const = default;
};

// Which parts applying a workspace restores (`Workspace::Parts`). Declared outside the
// workspace so that its defaults are complete where the workspace's initialiser uses them.
struct WorkspaceParts {
  bool displays = true;
  bool windows = true;
  bool audio = true;
  bool focus = false;
  bool apps = true;
  bool operator==(const WorkspaceParts&) const = default;
};

struct Workspace {
  using Parts = WorkspaceParts;

  uuid::Uuid id;
  std::string name;
  Date createdAt = 0;
  Date updatedAt = 0;
  std::vector<DisplayInfo> displays;
  std::vector<WindowSnapshot> windows;
  std::optional<AudioDeviceRef> audioOutput;
  std::optional<AudioDeviceRef> audioInput;
  // Absent: the workspace holds no Focus state.
  std::optional<bool> focusOn;
  std::vector<AppRef> appsToOpen;
  Parts parts;
  // Carried, compared and copied byte for byte, never interpreted.
  std::map<std::string, std::string> extras;

  Workspace() = default;
  // A new workspace: `updatedAt` starts equal to `createdAt`.
  Workspace(uuid::Uuid id, std::string name, Date createdAt, std::vector<DisplayInfo> displays = {},
            std::vector<WindowSnapshot> windows = {},
            std::optional<AudioDeviceRef> audioOutput = std::nullopt,
            std::optional<AudioDeviceRef> audioInput = std::nullopt,
            std::optional<bool> focusOn = std::nullopt, std::vector<AppRef> appsToOpen = {},
            Parts parts = {}, std::map<std::string, std::string> extras = {});

  // The key of every display (duplicates collapse).
  std::set<std::string> displayKeys() const;
  // Displays that are not the built-in panel.
  std::size_t externalCount() const;

  bool operator==(const Workspace&) const = default;
};

// The JSON text of a workspace (dates as seconds since 2001); nothing when a rectangle or a
// refresh rate is not finite.
std::optional<std::string> encodeWorkspace(const Workspace& workspace);
// The workspace held by `text`, read leniently; a missing "createdAt" takes `now`. Nothing when
// a present value is wrong anywhere inside it.
std::optional<Workspace> decodeWorkspace(std::string_view text, Date now);

}  // namespace kelvo
