// The small models around the window actions: the user's own placements (`CustomLayout`),
// the six groups of the window menu (`WindowActionFamily`), and the leader keys that turn one
// key typed after the leader shortcut into a placement (`LeaderKeys`, `LeaderTarget`).
//
// Plain values and pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Platform/Uuid.h"
#include "WindowLayout/WindowLayout.h"

namespace kelvo {

// A placement of the user's, in fractions of the visible frame (y 0 is the top). The stored
// values stay as they were set; only `unit` clamps them.
struct CustomLayout {
  uuid::Uuid id;
  std::string name;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  // The leader key bound to it.
  std::optional<std::string> key;

  // Inside the visible frame and at least one twentieth of it each way.
  UnitRect unit() const;

  // The compact JSON object {"id", "name", "x", "y", "width", "height", "key"} ("key" only
  // when present, "id" in upper case); nothing when a fraction is not finite.
  std::optional<std::string> json() const;
  // Requires "id" (a UUID in either case), "name" and the four fractions; a missing or null
  // "key" reads as none. Nothing for any other text.
  static std::optional<CustomLayout> fromJSON(std::string_view text);

  bool operator==(const CustomLayout&) const = default;
};

enum class WindowActionFamily { halves, thirds, fourths, sixths, corners, actions };

// The raw value, also the group's heading ("Halves").
std::string_view toString(WindowActionFamily family);
// Exactly the six headings, case-sensitive; nothing for any other text.
std::optional<WindowActionFamily> windowActionFamilyFromString(std::string_view raw);

namespace WindowActionFamilyInfo {
// The six groups in menu order.
std::span<const WindowActionFamily> allCases();
// The group's members in menu order; every action is in exactly one group.
std::span<const WindowAction> actions(WindowActionFamily family);
}  // namespace WindowActionFamilyInfo

// What a leader key does: a built-in action or a custom layout (by its id).
struct LeaderTarget {
  std::variant<WindowAction, uuid::Uuid> value;
  bool operator==(const LeaderTarget&) const = default;
};

namespace LeaderKeys {
// The 38 keys a binding may use: "a" to "z", "0" to "9", "-" and "=".
std::span<const std::string_view> keys();
// The 28 built-in bindings, in `keys` order.
std::span<const std::pair<std::string_view, WindowAction>> defaults();
// The built-in action of a key, compared exactly.
std::optional<WindowAction> defaultAction(std::string_view key);
// The typed key, lower-cased: the first custom layout bound to it, else its built-in action.
std::optional<LeaderTarget> target(std::string_view key, std::span<const CustomLayout> custom);
// The target of every key of `keys` that has one, in `keys` order.
std::vector<std::pair<std::string, LeaderTarget>> map(std::span<const CustomLayout> custom);
}  // namespace LeaderKeys

}  // namespace kelvo

// Combines the case (0 for an action, 1 for a custom layout) with the action's raw value or
// the layout's id, so targets can key a hash map.
namespace std {
template <>
struct hash<kelvo::LeaderTarget> {
  size_t operator()(const kelvo::LeaderTarget& target) const noexcept;
};
}  // namespace std
