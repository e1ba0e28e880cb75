// Rules that apply a saved workspace by themselves when the displays change: when a set of
// displays has just been connected, when some of them have just gone, or when the Mac wakes
// with exactly that set attached. Displays are named by their `key` throughout.
//
// The desktop program builds a `DisplayEvent` from the keys attached before and after a
// change (or at wake), asks `WorkspaceRules::match` for the one rule to act on among the
// stored ones, and applies that rule's workspace. Plain values and pure functions, safe from
// any thread.
#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Platform/Uuid.h"

namespace kelvo {

struct WorkspaceRule {
  // Stored by its raw value, the case name.
  enum class Trigger { displaysConnected, displaysDisconnected, wake };

  uuid::Uuid id;
  uuid::Uuid workspaceID;
  Trigger trigger = Trigger::displaysConnected;
  // A rule without keys never fires.
  std::set<std::string> displayKeys;
  // Only enabled rules take part in matching.
  bool enabled = false;

  bool operator==(const WorkspaceRule&) const = default;
};

std::string_view toString(WorkspaceRule::Trigger trigger);
// Exact raw values only: "Wake" is no trigger.
std::optional<WorkspaceRule::Trigger> workspaceRuleTriggerFromString(std::string_view raw);
inline constexpr std::array<WorkspaceRule::Trigger, 3> allWorkspaceRuleTriggers = {
    WorkspaceRule::Trigger::displaysConnected, WorkspaceRule::Trigger::displaysDisconnected,
    WorkspaceRule::Trigger::wake};

// What happened to the attached displays. Not stored.
struct DisplayEvent {
  // The attached displays went from `previous` to `current`.
  struct Changed {
    std::set<std::string> previous;
    std::set<std::string> current;
    bool operator==(const Changed&) const = default;
  };
  // The Mac woke with `current` attached.
  struct Wake {
    std::set<std::string> current;
    bool operator==(const Wake&) const = default;
  };

  std::variant<Changed, Wake> value;

  static DisplayEvent changed(std::set<std::string> previous, std::set<std::string> current);
  static DisplayEvent wake(std::set<std::string> current);

  bool operator==(const DisplayEvent&) const = default;
};

namespace WorkspaceRules {

// Whether the rule's trigger condition holds for the event; `enabled` is not consulted.
bool fires(const WorkspaceRule& rule, const DisplayEvent& event);
// Among the enabled rules that fire, the one naming the most displays; the earliest in
// `rules` among equals. Nothing when none fires.
std::optional<WorkspaceRule> match(const DisplayEvent& event,
                                   const std::vector<WorkspaceRule>& rules);

}  // namespace WorkspaceRules

// {"id", "workspaceID", "trigger", "displayKeys", "enabled"}: all five always written and all
// five required; UUIDs in upper case; repeated display keys collapse on reading.
std::string encodeWorkspaceRule(const WorkspaceRule& rule);
std::optional<WorkspaceRule> decodeWorkspaceRule(std::string_view text);

}  // namespace kelvo
