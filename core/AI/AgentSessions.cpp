#include "AI/AgentSessions.h"

#include "Platform/Text.h"

namespace kelvo {
namespace {

const std::string* stringMember(const std::optional<JSONValue>& json, std::string_view key) {
  if (!json) return nullptr;
  const JSONValue* member = (*json)[key];
  return member ? member->stringValue() : nullptr;
}

const std::string* environmentValue(const std::map<std::string, std::string>& environment,
                                    const std::string& name) {
  auto it = environment.find(name);
  return it == environment.end() ? nullptr : &it->second;
}

}  // namespace

JSONValue AgentEvent::payload(std::string_view event, const std::optional<JSONValue>& hookJSON,
                              const std::map<std::string, std::string>& environment,
                              const std::optional<std::string>& tty,
                              const std::optional<std::string>& agent,
                              std::optional<std::int32_t> agentPID) {
  JSONValue::Object out;
  auto putNonEmpty = [&](std::string_view key, const std::string* value) {
    if (value && !value->empty()) out.insert_or_assign(std::string(key), JSONValue(*value));
  };

  const std::string* hookEvent = stringMember(hookJSON, "hook_event_name");
  out.insert_or_assign("event", hookEvent ? JSONValue(*hookEvent) : JSONValue(event));

  // The first string decides, even an empty one.
  for (std::string_view key : {"session_id", "conversation_id", "sessionId"}) {
    if (const std::string* id = stringMember(hookJSON, key)) {
      putNonEmpty("session_id", id);
      break;
    }
  }

  const std::string* cwd = stringMember(hookJSON, "cwd");
  if (!cwd && hookJSON) {
    if (const JSONValue* roots = (*hookJSON)["workspace_roots"]) {
      if (const auto* list = roots->arrayValue(); list && !list->empty()) {
        cwd = list->front().stringValue();
      }
    }
  }
  if (!cwd) cwd = environmentValue(environment, "PWD");
  putNonEmpty("cwd", cwd);

  if (const std::string* message = stringMember(hookJSON, "message"); message) {
    // A message of at most that many bytes has at most that many characters, so only a
    // longer one needs the grapheme cut (and its break iterator).
    if (message->size() <= maxPayloadMessageCharacters) {
      putNonEmpty("message", message);
    } else {
      std::string cut(text::graphemePrefix(*message, maxPayloadMessageCharacters));
      putNonEmpty("message", &cut);
    }
  }
  putNonEmpty("tool_name", stringMember(hookJSON, "tool_name"));
  putNonEmpty("notification_type", stringMember(hookJSON, "notification_type"));
  putNonEmpty("terminal_bundle_id", environmentValue(environment, "__CFBundleIdentifier"));
  putNonEmpty("term_program", environmentValue(environment, "TERM_PROGRAM"));
  putNonEmpty("tty", tty ? &*tty : nullptr);
  putNonEmpty("agent", agent ? &*agent : nullptr);
  if (agentPID) out.insert_or_assign("agent_pid", JSONValue(*agentPID));
  return JSONValue(std::move(out));
}

}  // namespace kelvo
