// Global shortcuts bound straight to one thing: an app, a script command, a quick link or a
// system command. The binding, the rule for bindings that share a key combination, and the
// store of the user's list. Registering and acting on the shortcuts is the desktop program's.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Launcher/LauncherFiles.h"
#include "Platform/UnwrittenChanges.h"

namespace kelvo {

struct LauncherHotkey {
  struct Target {
    enum class Kind { app, script, quickLink, systemCommand };
    Kind kind = Kind::app;
    // The bundle identifier (app), the script file's path (script), or the id of the quick
    // link or system command.
    std::string value;
    bool operator==(const Target&) const = default;
  };

  std::string id;
  std::uint32_t keyCode = 0;
  std::uint32_t modifiers = 0;
  Target target;
  bool toggles = false;
  bool operator==(const LauncherHotkey&) const = default;

  // The groups of two or more bindings that share key code and modifiers, each in input
  // order, the groups in the order their first binding comes.
  static std::vector<std::vector<LauncherHotkey>> conflicts(
      const std::vector<LauncherHotkey>& list);
};

// The file form: an array of {"id", "keyCode", "modifiers", "target", "toggles"}, the target an
// object of one case key ("app", "script", "quickLink", "systemCommand") holding its payload
// ({"bundleID"}, {"path"}, {"id"}, {"id"}). One bad binding fails the whole document.
std::optional<std::string> encodeLauncherHotkeys(const std::vector<LauncherHotkey>& list);
// The list, or why not (the decoder's own description).
struct DecodedHotkeys {
  std::optional<std::vector<LauncherHotkey>> list;
  std::string error;
};
DecodedHotkeys decodeLauncherHotkeys(std::string_view json);

class LauncherHotkeyStore {
 public:
  // Reads the file (again only when a save needs it); a missing or undecodable file gives an
  // empty list, and an undecodable one is moved aside before the first save replaces it.
  explicit LauncherHotkeyStore(std::string path, LauncherFiles::Clock clock = {});

  std::vector<LauncherHotkey> hotkeys() const;
  // Makes the list current and writes the file; true when the file now holds it (or a later
  // list). When it does not (a read-only folder, a file that could not be read or is another
  // user's, no lock), the list stays current in memory and goes with the next save that
  // succeeds, and the desktop program shows that the shortcuts could not be saved. Once the
  // file can be read again (or another process's save found since is read), the next save
  // reads it and makes this run's unsaved edits again on what it holds, binding by binding (by
  // id): what each save added, changed or dropped is made so where the file still holds the
  // binding as the save found it, and a binding another process changed, removed or added
  // since keeps that process's change (`files::UnwrittenChanges`).
  bool save(std::vector<LauncherHotkey> list);

 private:
  LauncherFiles::Clock clock_;
  mutable std::mutex mutex_;
  LauncherFiles::File file_;
  files::UnwrittenChanges<std::vector<LauncherHotkey>> changes_;
  std::vector<LauncherHotkey> cached_;
};

}  // namespace kelvo
