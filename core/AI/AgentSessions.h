// Agent events: observations of an AI coding agent's activity, and the hook payload that
// kelvo-mcp's hook mode builds from an AI tool's hook input and sends over the bridge as the
// arguments of a "hook" request.
//
// Everything here is pure: functions of their arguments, safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "AI/JSONValue.h"

namespace kelvo {

struct AgentEvent {
  // Longest "message" a payload carries, in user-perceived characters.
  static constexpr std::size_t maxPayloadMessageCharacters = 200;

  // The hook payload: a JSON object whose values are all strings except "agent_pid".
  // Keys without a value are left out (never null):
  // - "event": the hook JSON's "hook_event_name" when it is a string, else `event`;
  // - "session_id": the first string among "session_id", "conversation_id", "sessionId";
  //   none when that string is empty;
  // - "cwd": the hook JSON's "cwd" string, else the first element of "workspace_roots" when
  //   it is a string, else the environment's PWD; none when the first found is empty;
  // - "message" (cut to 200 characters), "tool_name", "notification_type": non-empty strings
  //   of the hook JSON;
  // - "terminal_bundle_id" (__CFBundleIdentifier), "term_program" (TERM_PROGRAM), "tty",
  //   "agent": when not empty; "agent_pid": whenever given, zero included.
  // A hook JSON that is not an object only loses the keys that would come from it.
  static JSONValue payload(std::string_view event, const std::optional<JSONValue>& hookJSON,
                           const std::map<std::string, std::string>& environment,
                           const std::optional<std::string>& tty,
                           const std::optional<std::string>& agent,
                           std::optional<std::int32_t> agentPID);
};

}  // namespace kelvo
