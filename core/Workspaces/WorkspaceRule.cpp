/*
 * Decides which stored rule answers a display event, and carries rules to and from JSON. `match`
 * passes the enabled rules to `fires`, which compares a rule's keys with the sets in the event,
 * and keeps the best of those that fire. `write` and `read` handle one rule's JSON object, for the
 * text functions at the end and for the workspace file alike. A bad value leaves `read` as an
 * exception, which `decodeWorkspaceRule` turns into no value.
 */
#include "Workspaces/WorkspaceRule.h"

#include <algorithm>
#include <utility>

#include "Workspaces/WorkspaceRuleJson.h"

namespace kelvo {

std::string_view toString(WorkspaceRule::Trigger trigger) {
  switch (trigger) {
    case WorkspaceRule::Trigger::displaysConnected:
      return "displaysConnected";
    case WorkspaceRule::Trigger::displaysDisconnected:
      return "displaysDisconnected";
    case WorkspaceRule::Trigger::wake:
      return "wake";
  }
  return "displaysConnected";
}

// Searches `allWorkspaceRuleTriggers`, so a trigger missing from that array could be written by
// `toString` but never read back.
std::optional<WorkspaceRule::Trigger> workspaceRuleTriggerFromString(std::string_view raw) {
  for (WorkspaceRule::Trigger trigger : allWorkspaceRuleTriggers) {
    if (toString(trigger) == raw) return trigger;
  }
  return std::nullopt;
}

DisplayEvent DisplayEvent::changed(std::set<std::string> previous, std::set<std::string> current) {
  return DisplayEvent{Changed{std::move(previous), std::move(current)}};
}

DisplayEvent DisplayEvent::wake(std::set<std::string> current) {
  return DisplayEvent{Wake{std::move(current)}};
}

namespace WorkspaceRules {
namespace {

// std::includes needs both ranges sorted the same way, which std::set gives.
bool isSubset(const std::set<std::string>& part, const std::set<std::string>& whole) {
  return std::includes(whole.begin(), whole.end(), part.begin(), part.end());
}

}  // namespace

bool fires(const WorkspaceRule& rule, const DisplayEvent& event) {
  const auto& keys = rule.displayKeys;
  // Without this, a connect rule with no keys would fire when the last display goes, {A} to {},
  // because the empty current set equals its keys.
  if (keys.empty()) return false;
  const auto* changed = std::get_if<DisplayEvent::Changed>(&event.value);
  const auto* wake = std::get_if<DisplayEvent::Wake>(&event.value);
  switch (rule.trigger) {
    case WorkspaceRule::Trigger::displaysConnected:
      // With keys {A, B}, both {A} to {A, B} and {A, B, C} to {A, B} fire: what counts is arriving
      // at exactly this set, even by losing a display.
      return changed && changed->current == keys && changed->previous != keys;
    case WorkspaceRule::Trigger::displaysDisconnected:
      // With keys {A, B}, {A, B, C} to {A, C} fires because B went; {A} to {} does not, because
      // the keys were not all attached before.
      return changed && isSubset(keys, changed->previous) && !isSubset(keys, changed->current);
    case WorkspaceRule::Trigger::wake:
      return wake && wake->current == keys;
  }
  return false;
}

std::optional<WorkspaceRule> match(const DisplayEvent& event,
                                   const std::vector<WorkspaceRule>& rules) {
  const WorkspaceRule* chosen = nullptr;
  for (const auto& rule : rules) {
    if (!rule.enabled || !fires(rule, event)) continue;
    // Strictly more keys only, so the earliest of equals stays.
    if (!chosen || rule.displayKeys.size() > chosen->displayKeys.size()) chosen = &rule;
  }
  if (!chosen) return std::nullopt;
  return *chosen;
}

}  // namespace WorkspaceRules

namespace workspacerulejson {
namespace {

using recordjson::In;
using recordjson::Out;

// Throws rather than leave a default id, so one malformed id fails the whole rule.
uuid::Uuid readUuid(const In& object, const char* key) {
  auto id = uuid::Uuid::parse(recordjson::requiredString(object, key));
  if (!id) {
    throw recordjson::DecodeError(recordjson::ErrorKind::dataCorrupted,
                                  "Attempted to decode UUID from invalid UUID string.");
  }
  return *id;
}

}  // namespace

Out write(const WorkspaceRule& rule) {
  Out out = Out::object();
  out["id"] = rule.id.text();
  out["workspaceID"] = rule.workspaceID.text();
  out["trigger"] = std::string(toString(rule.trigger));
  Out keys = Out::array();
  for (const auto& key : rule.displayKeys) keys.push_back(key);
  out["displayKeys"] = std::move(keys);
  out["enabled"] = rule.enabled;
  return out;
}

WorkspaceRule read(const In& value) {
  recordjson::requireObject(value);
  WorkspaceRule rule;
  rule.id = readUuid(value, "id");
  rule.workspaceID = readUuid(value, "workspaceID");
  rule.trigger = recordjson::readEnum<WorkspaceRule::Trigger>(
      recordjson::required(value, "trigger"), workspaceRuleTriggerFromString);
  const In& keys = recordjson::requireArray(recordjson::required(value, "displayKeys"));
  for (const auto& key : keys) rule.displayKeys.insert(recordjson::readString(key));
  rule.enabled = recordjson::readBool(recordjson::required(value, "enabled"));
  return rule;
}

}  // namespace workspacerulejson

std::string encodeWorkspaceRule(const WorkspaceRule& rule) {
  // No number in a rule, so the text always exists.
  return recordjson::encode(workspacerulejson::write(rule));
}

std::optional<WorkspaceRule> decodeWorkspaceRule(std::string_view text) {
  return recordjson::decode<WorkspaceRule>(text, {}, workspacerulejson::read).value;
}

}  // namespace kelvo
