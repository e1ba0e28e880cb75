// The Spaces model: every display with its Spaces in the window server's order, desktops
// numbered per display and across displays, full-screen Spaces described by the apps that
// fill them, and a stable text key for every Space.
//
// The desktop program reads the window server's managed display-spaces list (a property-list
// value) and hands it untouched to `SpaceLayout::parse`; malformed parts of it are skipped at
// the smallest level that holds them (a tile, a Space, a display), never reported.
//
// Plain values and pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/PropertyList.h"

namespace kelvo {

enum class SpaceKind { desktop, fullscreen };

std::string_view toString(SpaceKind kind);
std::optional<SpaceKind> spaceKindFromString(std::string_view raw);

// One Space.
struct SpaceInfo {
  // The window server's number of the Space.
  std::uint64_t id = 0;
  // The Space's uuid as reported, or "".
  std::string uuid;
  SpaceKind kind = SpaceKind::desktop;
  // The identifier of the display entry the Space was listed under.
  std::string displayID;
  // `uuid` when it is not empty, otherwise "main:" and `displayID`: what names and links of
  // a Space are kept under.
  std::string key;
  // 1-based among the desktops of its display; none for full-screen Spaces.
  std::optional<std::int64_t> desktopNumber;
  // 1-based among the desktops of all displays; none for full-screen Spaces.
  std::optional<std::int64_t> globalNumber;
  // Full-screen Spaces: the names of the apps in the Space joined by " & ".
  std::optional<std::string> appName;
  // Full-screen Spaces: the owning app's process id and the full-screen window's number.
  std::optional<std::int32_t> appPID;
  std::optional<std::uint32_t> windowID;
  // The Space is the current Space of its display.
  bool isCurrent = false;

  bool operator==(const SpaceInfo&) const = default;
};

// The Spaces of one display.
struct DisplaySpaces {
  // The display identifier as the window server reports it.
  std::string id;
  std::vector<SpaceInfo> spaces;
  std::optional<std::uint64_t> currentID;

  // The first Space whose id is `currentID`; none when there is no current id or no Space has it.
  const SpaceInfo* current() const;
  // The number of desktops (full-screen Spaces left out).
  std::size_t desktopCount() const;

  bool operator==(const DisplaySpaces&) const = default;
};

// The user arrived on `to`, coming from `from` (none when the display had no known current
// Space before).
struct SpaceArrival {
  std::optional<SpaceInfo> from;
  SpaceInfo to;
  bool operator==(const SpaceArrival&) const = default;
};

namespace SpaceLayout {

// The identifier of the display entry that stands for one set of Spaces shared by all
// displays. The parser gives it no special treatment.
inline constexpr std::string_view sharedDisplayID = "Main";

// The managed display-spaces list as the platform's property-list reader delivers it; a
// missing value or one that is not an array gives an empty list.
std::vector<DisplaySpaces> parse(const plist::Value* list);
std::vector<DisplaySpaces> parse(const std::optional<plist::Value>& list);

// A number of the list, read as the platform's number object reads it: an integer that is not
// negative; a boolean as 0 or 1; a real truncated toward zero when finite and within
// 0...2^63-1; a text of decimal digits (one leading "+" allowed, and "-" followed only by
// zeros reads as 0) that fits 64 bits. Anything else, or no value, gives none.
std::optional<std::uint64_t> number(const plist::Value* value);

// "main:" followed by the display identifier.
std::string mainKey(std::string_view displayID);

// The Spaces of every display, display after display, in order.
std::vector<SpaceInfo> flattened(const std::vector<DisplaySpaces>& displays);
// The first Space of the flattened list with that id.
std::optional<SpaceInfo> space(std::uint64_t id, const std::vector<DisplaySpaces>& displays);

// The displays of `to` whose current Space changed since `from`, in `to`'s order. A display new
// in `to`, or one without a known current Space in `to`, gives nothing.
std::vector<SpaceArrival> arrivals(const std::vector<DisplaySpaces>& from,
                                   const std::vector<DisplaySpaces>& to);

}  // namespace SpaceLayout

}  // namespace kelvo

// Hash what equality compares, so Spaces and displays can key hash maps and sets.
template <>
struct std::hash<kelvo::SpaceInfo> {
  std::size_t operator()(const kelvo::SpaceInfo& space) const noexcept;
};

template <>
struct std::hash<kelvo::DisplaySpaces> {
  std::size_t operator()(const kelvo::DisplaySpaces& display) const noexcept;
};
