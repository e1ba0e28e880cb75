// Tab groups across launches and the tab-cycling chord.
//
// `TabGroupsArchive` is the stored form of the groups (compact JSON the desktop program keeps
// where it chooses); `TabGroupRestore` binds saved tabs to live windows, whose numbers may have
// changed; `TabCyclePolicy` decides when the cycling chord belongs to a group rather than to
// the front app. Plain values and pure functions, safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "TabGroups/TabGroup.h"

namespace kelvo {

struct TabGroupsArchive {
  std::int64_t version = 1;
  std::vector<TabGroup> groups;

  TabGroupsArchive() = default;
  // Version 1 with the groups that have two tabs or more: a forming or empty group is not
  // kept.
  explicit TabGroupsArchive(const std::vector<TabGroup>& groups);

  // Compact JSON; nothing when a frame or date holds a number that is not finite.
  std::optional<std::string> encoded() const;
  // The archive as stored, or nothing for no data, text that does not decode, or a version of
  // 2 or above (a newer format is refused whole). Groups are not filtered or de-duplicated.
  static std::optional<TabGroupsArchive> decode(std::optional<std::string_view> data);

  bool operator==(const TabGroupsArchive&) const = default;
};

namespace TabGroupRestore {

// A live window a saved tab may be bound to.
struct Candidate {
  std::uint32_t windowID = 0;
  std::optional<std::string> bundleID;
  std::string title;
  bool operator==(const Candidate&) const = default;
};

// One entry per saved member, in member order: the live window bound to it, or nothing. A
// member keeps its own window when that is still live in the same app; otherwise it takes
// the one unused live window of its app with exactly its title (a blank or shared title
// binds nothing).
std::vector<std::optional<std::uint32_t>> match(const std::vector<TabMember>& members,
                                                const std::vector<Candidate>& live);

// Whether at least two tabs were bound, so that the group can be rebuilt.
bool restorable(const std::vector<std::optional<std::uint32_t>>& matches);

}  // namespace TabGroupRestore

// The chord that cycles through a group's tabs; stored as its raw value (the case name).
enum class TabCycleShortcut { controlTab, controlOptionTab, off };

inline constexpr std::array<TabCycleShortcut, 3> allTabCycleShortcuts = {
    TabCycleShortcut::controlTab, TabCycleShortcut::controlOptionTab, TabCycleShortcut::off};

std::string_view toString(TabCycleShortcut value);
std::optional<TabCycleShortcut> tabCycleShortcutFromString(std::string_view raw);
// The setting's title as the user sees it.
std::string_view title(TabCycleShortcut value);

namespace TabCyclePolicy {

// Apps with tabs of their own (browsers, terminals, editors, the file browser), by bundle
// identifier.
const std::set<std::string, std::less<>>& appsWithOwnTabs();

// Whether the group takes the cycling chord now: never when the setting is off, the focused
// window is in no group, or the window switcher uses the same chord; Control-Option-Tab
// always; Control-Tab unless the user leaves it to a front app with tabs of its own.
bool shouldClaim(TabCycleShortcut shortcut, bool focusedIsGrouped,
                 const std::optional<std::string>& frontBundleID, bool leaveAppTabs,
                 const std::optional<TabCycleShortcut>& switcherShortcut);

}  // namespace TabCyclePolicy

}  // namespace kelvo
