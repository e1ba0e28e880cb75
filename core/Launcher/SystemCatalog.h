// The launcher's two fixed catalogues: the system commands (sleep, restart, empty the trash,
// reload script commands ...) and the panes of the system's settings app. Plain data; running
// a command, asking its question and matching the typed query are the desktop program's work.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelvo {

struct SystemCommand {
  std::string id;
  std::string title;
  std::string subtitle;
  std::string symbol;
  std::vector<std::string> keywords;
  std::optional<std::string> confirm;  // the question asked before it runs; none: runs at once
  bool operator==(const SystemCommand&) const = default;

  static const std::vector<SystemCommand>& all();
};

struct SettingsPane {
  std::string id;  // the settings app's pane identifier, possibly with "?" and an anchor
  std::string title;
  std::string symbol;
  std::vector<std::string> keywords;
  bool operator==(const SettingsPane&) const = default;

  // "x-apple.systempreferences:" followed directly by the id.
  std::string url() const;

  static const std::vector<SettingsPane>& all();
};

}  // namespace kelvo
