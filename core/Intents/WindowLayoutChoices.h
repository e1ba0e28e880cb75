// The parameters of the window, keep-awake and volume intents: the window layouts an intent may
// be given (built-in placements with spoken synonyms, then the user's own layouts) and the ones
// a spoken or typed word refers to; the clamps of keep-awake minutes and mixer levels; and the
// one app a typed or spoken app name means among the apps the caller lists.
//
// Plain values and pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Uuid.h"
#include "WindowLayout/WindowLayout.h"
#include "WindowLayoutExtras/CustomLayout.h"

namespace kelvo {

struct WindowLayoutChoice {
  // A placement's raw value ("leftHalf"), or "custom:" and the layout's id in upper case.
  std::string id;
  std::string title;
  std::optional<WindowAction> action;  // built-in placements only
  std::optional<uuid::Uuid> custom;    // custom layouts only
  std::vector<std::string> synonyms;   // built-in placements only
  bool operator==(const WindowLayoutChoice&) const = default;
};

namespace WindowLayoutCatalog {

struct BuiltIn {
  WindowAction action;
  std::vector<std::string_view> synonyms;
};

// The twenty placements offered, with their synonyms, in catalogue order.
const std::vector<BuiltIn>& builtIn();
// The built-in choices, then one per custom layout in the given order.
std::vector<WindowLayoutChoice> choices(std::span<const CustomLayout> custom);
// The choice whose id equals `id` exactly, or nothing.
std::optional<WindowLayoutChoice> choice(std::string_view id, std::span<const CustomLayout> custom);
// The choices a query names: those with a word (title or synonym, lower-cased) equal to the
// query, then those with a non-empty word that contains the query or that the query contains;
// every choice for a query of spaces and tabs only.
std::vector<WindowLayoutChoice> choices(std::string_view query,
                                        std::span<const CustomLayout> custom);

}  // namespace WindowLayoutCatalog

namespace IntentLimits {
// One minute to one day.
inline constexpr std::pair<std::int64_t, std::int64_t> awakeMinutes = {1, 1440};
// The minutes clamped to `awakeMinutes`, in hours.
double awakeHours(std::int64_t minutes);
// The percent as a level (100 is 1), at least 0 and at most `maxLevel`.
float mixerLevel(std::int64_t percent, float maxLevel);
}  // namespace IntentLimits

namespace AppNameMatcher {

struct App {
  std::string id;    // bundle identifier
  std::string name;  // display name
  bool operator==(const App&) const = default;
};

// The app the query means (trimmed of spaces and tabs, lower-cased): the first whose id or name
// equals it, else the first whose name begins with it, else the first whose name contains it or
// whose non-empty name the query contains. Nothing for an empty query or list.
std::optional<App> best(std::string_view query, std::span<const App> apps);

}  // namespace AppNameMatcher

}  // namespace kelvo
