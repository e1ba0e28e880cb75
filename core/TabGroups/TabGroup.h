// Tab groups: windows of any apps joined under one frame, one of them the active tab, with a
// strip of tabs drawn above the frame (`TabStripLayout`, in the window server's top-left-origin
// global space, y growing downwards).
//
// The desktop program owns each `TabGroup`, serialises its changes and carries them out on
// the real windows. A group built by its own operations holds each window once; a stored
// group is read back exactly as it was saved, so the operations also cope with a window
// listed twice. Plain values and pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Calendar.h"
#include "Platform/Geometry.h"
#include "Platform/Uuid.h"

namespace kelvo {

// One tab, identified by its window.
struct TabMember {
  std::uint32_t windowID = 0;
  std::int32_t pid = 0;
  std::optional<std::string> bundleID;
  std::string appName;
  std::string title;

  // The title without blanks and tabs at either end, or the app's name when nothing is left.
  std::string displayTitle() const;

  bool operator==(const TabMember&) const = default;
};

struct TabGroup {
  uuid::Uuid id;
  // Strip order, left to right.
  std::vector<TabMember> members;
  std::optional<std::uint32_t> activeID;
  geometry::Rect frame;
  Date lastUsed = 0;

  TabGroup() = default;
  // Keeps the first member of each window; `activeID` stays when it names a kept member,
  // else the first member is active (none for no members).
  TabGroup(uuid::Uuid id, std::vector<TabMember> members, std::optional<std::uint32_t> activeID,
           geometry::Rect frame, Date lastUsed);

  // The active member, or nothing.
  const TabMember* active() const;
  std::optional<std::size_t> activeIndex() const;
  bool isEmpty() const { return members.empty(); }
  // Started, with no second tab yet.
  bool isForming() const { return members.size() == 1; }

  bool contains(std::uint32_t windowID) const;
  // Inserts the tab right after the active one (at the end when none is active); false, with
  // nothing changed, when the window is already a member.
  bool add(TabMember member, bool activate);
  // Removes every member of the window. When it was the active tab, the tab now in its place
  // (or the last one) becomes active and its window is returned; otherwise nothing.
  std::optional<std::uint32_t> remove(std::uint32_t windowID);
  // Removes the app's tabs; their windows in strip order, each once.
  std::vector<std::uint32_t> removeApp(std::int32_t pid);
  // True when the active tab changed.
  bool activate(std::uint32_t windowID);
  // The window `step` tabs from the active one, wrapping both ways; the first tab's window
  // when none is active; nothing for an empty group.
  std::optional<std::uint32_t> neighbor(std::int64_t step) const;
  // Moves the tab at `from` to `to` (clamped into the strip); an invalid `from` does nothing.
  void move(std::int64_t from, std::int64_t to);
  // Retitles the first member of the window, if any.
  void setTitle(const std::string& title, std::uint32_t windowID);

  bool operator==(const TabGroup&) const = default;
};

namespace TabStripLayout {

inline constexpr double height = 34;
inline constexpr double gap = 5;
inline constexpr double inset = 10;
inline constexpr double plusWidth = 30;
inline constexpr double padding = 4;
inline constexpr double spacing = 2;
inline constexpr double maxTabWidth = 240;
inline constexpr double tearDistance = 28;
inline constexpr double reserved = height + gap;

// The strip above a group's window frame, inset from its sides and at least 120 points wide.
geometry::Rect stripFrame(const geometry::Rect& windowFrame);
// The window frame moved down (and shortened, to no less than 120 points) so that the strip
// fits inside the screen's visible frame above it; unchanged when it already fits.
geometry::Rect roomForStrip(const geometry::Rect& windowFrame, const geometry::Rect& visible);
// The width of each of `count` tabs on a strip `stripWidth` wide: 44 to 240 points, 0 for
// no tabs.
double tabWidth(std::int64_t count, double stripWidth);
// Where a tab dragged `dx` points from place `from` lands, within 0 … count − 1; `from` when
// nothing can be worked out (no tabs, no width, a drag that is not a number).
std::int64_t dropIndex(std::int64_t from, double dx, double tabWidth, std::int64_t count);
// Whether a drag this far up or down tears the tab off the strip.
bool isTear(const geometry::Size& offset);

}  // namespace TabStripLayout

}  // namespace kelvo
