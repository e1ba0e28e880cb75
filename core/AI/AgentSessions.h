// Agent events and sessions: observations of an AI coding agent's activity, the hook payload
// that kelvo-mcp's hook mode builds from an AI tool's hook input and sends over the bridge as
// the arguments of a "hook" request, its reader on the desktop program's side, and the
// tracker that turns events into the list of sessions the assistant shows.
//
// Everything here is a plain value or a pure function, safe from any thread. The tracker has
// no lock: its owner applies events and prunes from one thread, or serialises the calls.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "AI/Agents/AgentVendor.h"
#include "AI/JSONValue.h"
#include "Platform/Calendar.h"

namespace kelvo {

// A session's state; raw values "working", "needs_approval", "waiting", "done", "idle".
enum class AgentState { working, needsApproval, waiting, done, idle };

std::string_view toString(AgentState state);
// Only the exact raw values are recognised.
std::optional<AgentState> agentStateFromString(std::string_view raw);
// "Working", "Needs approval", "Waiting for you", "Done", "Idle".
std::string_view label(AgentState state);

// Where an event was observed; raw values "hook", "session_file", "log", "custom".
enum class AgentSource { hook, sessionFile, log, custom };

std::string_view toString(AgentSource source);
std::optional<AgentSource> agentSourceFromString(std::string_view raw);
// Logs and custom status files only let the state be guessed from activity, so their
// working sessions may be marked quiet when the activity stops.
bool isInferred(AgentSource source);

// One observation of an agent's activity, from any source.
struct AgentEvent {
  // Longest "message" a payload carries, in user-perceived characters.
  static constexpr std::size_t maxPayloadMessageCharacters = 200;

  std::string sessionID;
  std::string event;  // the name as the source gave it, e.g. "UserPromptSubmit"
  AgentVendor vendor = AgentVendor::other;
  AgentSource source = AgentSource::hook;
  std::optional<AgentState> state;  // fixed by the source; wins over the event name
  std::optional<std::string> cwd;
  std::optional<std::string> title;  // becomes the session's name
  std::optional<std::string> message;
  std::optional<std::string> toolName;
  std::optional<std::string> notificationType;
  std::optional<std::string> terminalBundleID;
  std::optional<std::string> termProgram;
  std::optional<std::string> tty;
  std::optional<std::int32_t> pid;
  bool background = false;
  Date date = 0;

  bool operator==(const AgentEvent&) const = default;

  // What an event does to its session: move it to a state (creating it when needed), end
  // it, or leave the state alone.
  struct Set {
    AgentState state;
    bool operator==(const Set&) const = default;
  };
  struct End {
    bool operator==(const End&) const = default;
  };
  struct Ignore {
    bool operator==(const Ignore&) const = default;
  };
  using Transition = std::variant<Set, End, Ignore>;

  // A fixed `state` gives Set of it. Otherwise the event name decides, without regard to
  // case: session ends end; session starts go idle; prompts, tool use, compaction and the
  // other steps of a turn go working; "stop" is done; a permission request needs approval;
  // a notification needs approval when its type is "permission_prompt" or its message
  // speaks of permission or approving, and waits when its type is "idle_prompt" or its
  // message says it is waiting for your input; everything else is ignored.
  Transition transition() const;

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

  // Reads a received hook payload back into an event dated `date`; nothing when the payload
  // is no object with a string "event". The session id is "session_id" (empty kept), else
  // "cwd:" and the folder, else "unknown"; the vendor comes from "agent" (Claude Code when
  // absent); "agent_pid" counts when it is a whole 32-bit number (a fraction is dropped).
  // Members of another JSON type read as absent; the source is `hook`.
  static std::optional<AgentEvent> fromPayload(const JSONValue& payload, Date date);
};

// One tracked agent session.
struct AgentSession {
  std::string id;
  AgentVendor vendor = AgentVendor::claudeCode;
  AgentSource source = AgentSource::hook;  // of the last applied event
  AgentState state = AgentState::idle;
  std::optional<std::string> cwd;
  std::optional<std::string> name;    // a title given by a source
  std::optional<std::string> detail;  // pending message, running tool, or why it is quiet
  std::optional<std::string> terminalBundleID;
  std::optional<std::string> termProgram;
  std::optional<std::string> tty;
  std::optional<std::int32_t> pid;
  bool background = false;
  bool stale = false;  // an inferred working session without recent activity
  Date started = 0;
  Date updated = 0;     // the date of the latest event applied
  Date stateSince = 0;  // when the current state began

  bool operator==(const AgentSession&) const = default;

  // Everything else at its default; `stateSince` is `updated`.
  static AgentSession make(std::string id, AgentVendor vendor, AgentState state, Date started,
                           Date updated);

  // The name when not empty, else the working folder's last component (the folder itself
  // when that is empty), else the vendor's display name.
  std::string title() const;
  // The working folder's last component; nothing when there is no folder or it has none.
  std::optional<std::string> project() const;
};

// The sessions the assistant shows, in display order: needs approval, waiting, working,
// done, idle; within a state the latest update first; equal ones keep their order.
struct AgentSessionTracker {
  std::vector<AgentSession> sessions;
  double doneTTL = 1200;    // seconds a finished session stays done (and lives without pid)
  double staleTTL = 21600;  // seconds a session without pid lives without events
  double quietAfter = 600;  // seconds after which an inferred working session is quiet

  bool operator==(const AgentSessionTracker&) const = default;

  // Applies one event. Gives the session as it now stands when it was created or its state
  // changed, nothing otherwise (same state, late event, ignored or ending event).
  std::optional<AgentSession> apply(const AgentEvent& event);

  // Removes sessions whose process is gone, sessions without pid silent for `staleTTL`,
  // finished ones without pid after `doneTTL`; turns finished sessions idle after `doneTTL`
  // and marks quiet inferred working sessions. `isAlive` is called once per session with a
  // pid. Whether the list changed in any way, order included.
  bool prune(Date now, const std::function<bool(std::int32_t)>& isAlive);

  void remove(const std::string& id);
  // Drops the sessions of this source and vendor whose id is not in `ids`.
  void retain(AgentSource source, AgentVendor vendor, const std::set<std::string>& ids);

  // Sessions that are not idle, in display order; background ones only when asked for.
  std::vector<AgentSession> visible(bool includeBackground) const;
  // The most urgent state among the visible foreground sessions, quiet ones skipped.
  std::optional<AgentState> headline() const;
  // Visible foreground sessions in `state` that are not quiet.
  std::size_t count(AgentState state) const;
  std::size_t idleCount() const;
  std::size_t backgroundCount() const;

 private:
  void sort();
};

}  // namespace kelvo
