// The menu-bar organiser's values: the three sections, one status item as read from the bar,
// its stable identity and display name, and the arrangement of item ids per section.
//
// Plain values and pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Geometry.h"

namespace kelvo {

enum class MenuBarSection { shown, hidden, alwaysHidden };

namespace menubar {
std::string_view toString(MenuBarSection section);
std::optional<MenuBarSection> sectionFromString(std::string_view text);
std::string_view title(MenuBarSection section);
std::vector<MenuBarSection> allSections();
}  // namespace menubar

struct MenuBarItem {
  std::string id;
  std::string bundleID;
  std::string appName;
  std::optional<std::string> label;
  geometry::Rect frame;
  std::int32_t pid = 0;
  std::optional<std::uint32_t> windowID;
  bool isSystem = false;
  bool isMovable = false;

  // "bundle:identifier", or "bundle#index" when the identifier is absent or empty.
  static std::string makeID(std::string_view bundleID, const std::optional<std::string>& identifier,
                            std::int64_t index);
  // The clock and the control centre, which the system never lets anyone move.
  static bool isImmovable(const std::optional<std::string>& identifier);

  bool isPlaced() const { return frame.width() > 0 && frame.height() > 0; }
  // The label's first comma-separated piece, else the app name.
  std::string displayName() const;

  bool operator==(const MenuBarItem&) const = default;
};

// JSON object with the field names as keys; "frame" is [[x, y], [width, height]].
std::string toJSON(const MenuBarItem& item);
std::optional<MenuBarItem> menuBarItemFromJSON(std::string_view text);

struct MenuBarArrangement {
  std::vector<std::string> shown;
  std::vector<std::string> hidden;
  std::vector<std::string> alwaysHidden;

  std::vector<std::string>& operator[](MenuBarSection section);
  const std::vector<std::string>& operator[](MenuBarSection section) const;
  // Always hidden, then hidden, then shown: left to right across the bar.
  std::vector<std::string> all() const;
  // The first of shown, hidden, always hidden that lists `id`.
  std::optional<MenuBarSection> section(std::string_view id) const;
  // Removes `id` everywhere, then inserts it at `position` (clamped; the end when absent).
  void move(const std::string& id, MenuBarSection to, std::optional<std::int64_t> position);

  bool operator==(const MenuBarArrangement&) const = default;
};

std::string toJSON(const MenuBarArrangement& arrangement);
std::optional<MenuBarArrangement> menuBarArrangementFromJSON(std::string_view text);

}  // namespace kelvo
