/*
 * Carries an agent's activity from a hook's JSON to an ordered session list. `AgentEvent::payload`
 * builds the message on the sending side, `fromPayload` reads it back into an event, `transition`
 * decides what that event means, and `AgentSessionTracker::apply` merges it into the matching
 * session by id. `prune` then ages sessions by time and by whether their process lives. Both end
 * by sorting, and `headline` depends on that order, since it takes the first session that
 * qualifies.
 */
#include "AI/AgentSessions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "Platform/Text.h"

namespace kelvo {
namespace {

// Serves both directions, `toString` and `agentStateFromString`, so a new state needs a row here
// as well as a case in `displayRank` and `label`.
constexpr std::array<std::pair<AgentState, std::string_view>, 5> stateRaw = {{
    {AgentState::working, "working"},
    {AgentState::needsApproval, "needs_approval"},
    {AgentState::waiting, "waiting"},
    {AgentState::done, "done"},
    {AgentState::idle, "idle"},
}};

constexpr std::array<std::pair<AgentSource, std::string_view>, 4> sourceRaw = {{
    {AgentSource::hook, "hook"},
    {AgentSource::sessionFile, "session_file"},
    {AgentSource::log, "log"},
    {AgentSource::custom, "custom"},
}};

// Gives an empty view for a value without a row. The views point at string literals, so they stay
// valid for the whole run.
template <typename Table, typename Value>
std::string_view rawOf(const Table& table, Value value) {
  for (const auto& [v, raw] : table) {
    if (v == value) return raw;
  }
  return {};
}

// `Value` comes first among the template parameters because it cannot be deduced: callers name it,
// as in `valueOf<AgentState>`, and the table type follows from the argument.
template <typename Value, typename Table>
std::optional<Value> valueOf(const Table& table, std::string_view raw) {
  for (const auto& [v, r] : table) {
    if (r == raw) return v;
  }
  return std::nullopt;
}

// The last component of a folder path, trailing slashes ignored; empty for "/" and "".
std::string_view lastComponent(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // For "/work/app//" the loop leaves "/work/app" and this gives "app"; a path without a slash is
  // its own last component. The result is a view into the caller's string.
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Lower ranks are shown first. `headline` takes its urgency from this order too, so a change here
// changes both.
int displayRank(AgentState state) {
  switch (state) {
    case AgentState::needsApproval:
      return 0;
    case AgentState::waiting:
      return 1;
    case AgentState::working:
      return 2;
    case AgentState::done:
      return 3;
    case AgentState::idle:
      return 4;
  }
  return 4;
}

// Whole minutes of a duration, for display; a duration beyond any clock reads as 0.
std::int64_t wholeMinutes(double seconds) {
  // Rounds toward zero: 659 seconds are 10 minutes.
  const double minutes = std::trunc(seconds / 60);
  // Must come before the cast, because converting a double outside the 64-bit range is undefined.
  // The limit lies just below 2^63, about 9.22e18; NaN and infinity also give 0.
  if (!std::isfinite(minutes) || std::fabs(minutes) >= 9.2e18) return 0;
  return static_cast<std::int64_t>(minutes);
}

std::optional<std::string> optionalString(const JSONValue& json, std::string_view key) {
  if (const std::string* s = stringMember(json, key)) return *s;
  return std::nullopt;
}

// A null result means the variable is not set, which differs from set but empty. The pointer
// refers into the map and lives no longer than its entry.
const std::string* environmentValue(const std::map<std::string, std::string>& environment,
                                    const std::string& name) {
  auto it = environment.find(name);
  return it == environment.end() ? nullptr : &it->second;
}

}  // namespace

std::string_view toString(AgentState state) {
  return rawOf(stateRaw, state);
}

std::optional<AgentState> agentStateFromString(std::string_view raw) {
  return valueOf<AgentState>(stateRaw, raw);
}

std::string_view label(AgentState state) {
  switch (state) {
    case AgentState::working:
      return "Working";
    case AgentState::needsApproval:
      return "Needs approval";
    case AgentState::waiting:
      return "Waiting for you";
    case AgentState::done:
      return "Done";
    case AgentState::idle:
      return "Idle";
  }
  return "Idle";
}

std::string_view toString(AgentSource source) {
  return rawOf(sourceRaw, source);
}

std::optional<AgentSource> agentSourceFromString(std::string_view raw) {
  return valueOf<AgentSource>(sourceRaw, raw);
}

bool isInferred(AgentSource source) {
  return source == AgentSource::log || source == AgentSource::custom;
}

// ---- AgentEvent ---------------------------------------------------------------------------

AgentEvent::Transition AgentEvent::transition() const {
  if (state) return Set{*state};
  const std::string name = text::lowercased(event);
  // `name` is already lower-cased, so the names in these lists must be written in lower case or
  // they can never match.
  auto is = [&](std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  if (is({"sessionend", "session.shutdown", "end"})) return End{};
  if (is({"sessionstart", "session.start"})) return Set{AgentState::idle};
  if (is({"userpromptsubmit", "pretooluse", "posttooluse", "precompact", "subagentstart",
          "beforesubmitprompt", "beforeshellexecution", "beforemcpexecution", "afterfileedit"})) {
    return Set{AgentState::working};
  }
  if (name == "stop") return Set{AgentState::done};
  if (name == "permissionrequest") return Set{AgentState::needsApproval};
  // A name found in no list, such as "SubagentStop", leaves the state alone, though `apply` still
  // counts it as a sign of life.
  if (name != "notification") return Ignore{};

  // An absent type or message becomes empty text, which matches none of the tests below.
  const std::string type = notificationType ? text::lowercased(*notificationType) : "";
  const std::string text = message ? text::lowercased(*message) : "";
  auto says = [&](std::string_view words) { return text.find(words) != std::string::npos; };
  // Approval is tested before waiting, so a notification of type "idle_prompt" whose message
  // speaks of permission still needs approval.
  if (type == "permission_prompt" || says("permission") || says("approve")) {
    return Set{AgentState::needsApproval};
  }
  if (type == "idle_prompt" || says("waiting for your input")) return Set{AgentState::waiting};
  return Ignore{};
}

std::optional<AgentEvent> AgentEvent::fromPayload(const JSONValue& payload, Date date) {
  const std::string* name = stringMember(payload, "event");
  if (!payload.isObject() || !name) return std::nullopt;
  AgentEvent out;
  out.event = *name;
  if (const std::string* id = stringMember(payload, "session_id")) {
    out.sessionID = *id;
  } else if (const std::string* cwd = stringMember(payload, "cwd")) {
    // Events without an id from the same folder share one session: "/work/app" gives
    // "cwd:/work/app". Without a folder either, they all meet in "unknown".
    out.sessionID = "cwd:" + *cwd;
  } else {
    out.sessionID = "unknown";
  }
  const std::string* agent = stringMember(payload, "agent");
  out.vendor = agentVendorFromLoose(agent ? std::string_view(*agent) : "claude");
  out.source = AgentSource::hook;
  out.cwd = optionalString(payload, "cwd");
  out.message = optionalString(payload, "message");
  out.toolName = optionalString(payload, "tool_name");
  out.notificationType = optionalString(payload, "notification_type");
  out.terminalBundleID = optionalString(payload, "terminal_bundle_id");
  out.termProgram = optionalString(payload, "term_program");
  out.tty = optionalString(payload, "tty");
  if (const JSONValue* pid = payload["agent_pid"]) {
    // The range is checked before narrowing, so 2147483648 leaves the pid unset instead of
    // wrapping to another process's number. `prune` then judges the session by time alone.
    if (auto whole = pid->intValue(); whole && *whole >= std::numeric_limits<std::int32_t>::min() &&
                                      *whole <= std::numeric_limits<std::int32_t>::max()) {
      out.pid = static_cast<std::int32_t>(*whole);
    }
  }
  out.background = false;
  out.date = date;
  return out;
}

JSONValue AgentEvent::payload(std::string_view event, const std::optional<JSONValue>& hookJSON,
                              const std::map<std::string, std::string>& environment,
                              const std::optional<std::string>& tty,
                              const std::optional<std::string>& agent,
                              std::optional<std::int32_t> agentPID) {
  JSONValue::Object out;
  // Drops null and empty values alike, so a reader never has to tell an empty string from a
  // missing key.
  auto putNonEmpty = [&](std::string_view key, const std::string* value) {
    if (value && !value->empty()) out.insert_or_assign(std::string(key), JSONValue(*value));
  };

  const JSONValue* hook = hookJSON ? &*hookJSON : nullptr;
  const std::string* hookEvent = stringMember(hook, "hook_event_name");
  // The hook's own name wins over the `event` argument whenever it is a string, even an empty one.
  out.insert_or_assign("event", hookEvent ? JSONValue(*hookEvent) : JSONValue(event));

  // The first string decides, even an empty one.
  for (std::string_view key : {"session_id", "conversation_id", "sessionId"}) {
    if (const std::string* id = stringMember(hook, key)) {
      putNonEmpty("session_id", id);
      break;
    }
  }

  const std::string* cwd = stringMember(hook, "cwd");
  // Each fallback runs only while `cwd` is null. An empty "cwd" string therefore stops the search,
  // and the key is left out rather than filled from PWD.
  if (!cwd && hook) {
    if (const JSONValue* roots = (*hook)["workspace_roots"]) {
      if (const auto* list = roots->arrayValue(); list && !list->empty()) {
        cwd = list->front().stringValue();
      }
    }
  }
  if (!cwd) cwd = environmentValue(environment, "PWD");
  putNonEmpty("cwd", cwd);

  if (const std::string* message = stringMember(hook, "message"); message) {
    // A message of at most that many bytes has at most that many characters, so only a
    // longer one needs the grapheme cut (and its break iterator).
    if (message->size() <= maxPayloadMessageCharacters) {
      putNonEmpty("message", message);
    } else {
      std::string cut(text::graphemePrefix(*message, maxPayloadMessageCharacters));
      putNonEmpty("message", &cut);
    }
  }
  putNonEmpty("tool_name", stringMember(hook, "tool_name"));
  putNonEmpty("notification_type", stringMember(hook, "notification_type"));
  putNonEmpty("terminal_bundle_id", environmentValue(environment, "__CFBundleIdentifier"));
  putNonEmpty("term_program", environmentValue(environment, "TERM_PROGRAM"));
  putNonEmpty("tty", tty ? &*tty : nullptr);
  putNonEmpty("agent", agent ? &*agent : nullptr);
  if (agentPID) out.insert_or_assign("agent_pid", JSONValue(*agentPID));
  return JSONValue(std::move(out));
}

// ---- AgentSession -------------------------------------------------------------------------

AgentSession AgentSession::make(std::string id, AgentVendor vendor, AgentState state, Date started,
                                Date updated) {
  AgentSession s;
  s.id = std::move(id);
  s.vendor = vendor;
  s.state = state;
  s.started = started;
  s.updated = updated;
  s.stateSince = updated;
  return s;
}

std::string AgentSession::title() const {
  if (name && !name->empty()) return *name;
  if (cwd && !cwd->empty()) {
    // The folder "/" has no last component, so the title is "/" itself, while `project` gives
    // nothing for it.
    std::string_view last = lastComponent(*cwd);
    return std::string(last.empty() ? std::string_view(*cwd) : last);
  }
  return std::string(displayName(vendor));
}

std::optional<std::string> AgentSession::project() const {
  if (!cwd) return std::nullopt;
  std::string_view last = lastComponent(*cwd);
  if (last.empty()) return std::nullopt;
  return std::string(last);
}

// ---- AgentSessionTracker ------------------------------------------------------------------

void AgentSessionTracker::sort() {
  // Stability matters beyond looks: `prune` compares the list before and after, and an unstable
  // sort could swap equal sessions and report a change where there was none.
  std::stable_sort(sessions.begin(), sessions.end(),
                   [](const AgentSession& a, const AgentSession& b) {
                     const int ra = displayRank(a.state), rb = displayRank(b.state);
                     if (ra != rb) return ra < rb;
                     return a.updated > b.updated;
                   });
}

std::optional<AgentSession> AgentSessionTracker::apply(const AgentEvent& event) {
  const AgentEvent::Transition transition = event.transition();
  // An ending event removes its session without a look at its date, and does nothing when the id
  // is unknown.
  if (std::holds_alternative<AgentEvent::End>(transition)) {
    remove(event.sessionID);
    return std::nullopt;
  }
  auto found = std::find_if(sessions.begin(), sessions.end(),
                            [&](const AgentSession& s) { return s.id == event.sessionID; });
  if (std::holds_alternative<AgentEvent::Ignore>(transition)) {
    // An ignored event creates no session but pushes `updated` forward, which delays the time
    // limits in `prune`. The comparison keeps the date from going back.
    if (found != sessions.end() && event.date > found->updated) found->updated = event.date;
    return std::nullopt;
  }

  AgentState state = std::get<AgentEvent::Set>(transition).state;
  const bool created = found == sessions.end();
  // Works on a copy, so the old state stays at hand for comparison and the result can still be
  // returned after the list is sorted.
  AgentSession session =
      created ? AgentSession::make(event.sessionID, event.vendor, state, event.date, event.date)
              : *found;
  // Only fields the event carries are overwritten; what earlier events told about the folder or
  // terminal stays.
  if (event.cwd) session.cwd = event.cwd;
  if (event.title) session.name = event.title;
  if (event.terminalBundleID) session.terminalBundleID = event.terminalBundleID;
  if (event.termProgram) session.termProgram = event.termProgram;
  if (event.tty) session.tty = event.tty;
  if (event.pid) session.pid = event.pid;
  // An event can turn a session into a background one but never back.
  if (event.background) session.background = true;
  // An unrecognised vendor does not replace one that is already known.
  if (event.vendor != AgentVendor::other) session.vendor = event.vendor;

  bool changed = created;
  if (!created) {
    // Only a strictly older event is late; one with the same date is applied in full. With
    // `updated` at 100, an event dated 90 may fill in the tty but leaves state and dates alone, so
    // the list needs no sorting.
    if (event.date < session.updated) {
      // A late event still tells where the agent runs, but not what it is doing now.
      *found = std::move(session);
      return std::nullopt;
    }
    // A session that starts over after a turn has finished that turn.
    if (state == AgentState::idle &&
        (session.state == AgentState::working || session.state == AgentState::needsApproval)) {
      // A "SessionStart" on a working session thus shows as done, and `prune` turns it idle later.
      // A session that was waiting or already done goes straight to idle.
      state = AgentState::done;
    }
    if (state != session.state) {
      // Moves only on a real change, so repeated tool events in one turn keep the time at which
      // working began.
      session.stateSince = event.date;
      changed = true;
    }
  }
  session.state = state;
  session.source = event.source;
  session.updated = event.date;
  // An event that is applied in full ends the quiet mark that `prune` may have set.
  session.stale = false;
  switch (state) {
    case AgentState::needsApproval:
    case AgentState::waiting:
      if (event.message) session.detail = event.message;
      break;
    case AgentState::working:
      if (event.toolName) {
        session.detail = "Running " + *event.toolName;
      } else if (changed) {
        // On entering the working state, the text kept from the earlier one, such as an approval
        // request, no longer applies.
        session.detail.reset();
      }
      break;
    case AgentState::done:
    case AgentState::idle:
      session.detail.reset();
      break;
  }

  if (created) {
    // `found` is the end iterator here, so a new session is appended; `sort` then moves it to its
    // place.
    sessions.push_back(session);
  } else {
    *found = session;
  }
  // Moves the elements, so `found` must not be used after this line.
  sort();
  if (!changed) return std::nullopt;
  return session;
}

// Removal runs first, so the second loop only ages sessions that stay.
bool AgentSessionTracker::prune(Date now, const std::function<bool(std::int32_t)>& isAlive) {
  const std::vector<AgentSession> before = sessions;
  std::erase_if(sessions, [&](const AgentSession& s) {
    // A pid settles the matter alone: a live process keeps its session however long it is silent,
    // and a dead one removes it at once.
    if (s.pid) return !isAlive(*s.pid);
    if (now - s.updated > staleTTL) return true;
    // With the default limits, a finished session without a pid goes after more than 1200 silent
    // seconds, while one in another state stays until 21600 have passed.
    return s.state == AgentState::done && now - s.updated > doneTTL;
  });
  for (auto& s : sessions) {
    // Measures from `stateSince`, not `updated`. It reaches finished sessions that a pid keeps in
    // the list, and those without one whose `updated` was moved on by later events.
    if (s.state == AgentState::done && now - s.stateSince > doneTTL) {
      s.state = AgentState::idle;
      s.stateSince = now;
    }
    // The test of `stale` lets a session be marked once per quiet spell. Sessions known from hooks
    // or session files are never marked, however long a step takes.
    if (s.state == AgentState::working && isInferred(s.source) && !s.stale &&
        now - s.updated > quietAfter) {
      s.stale = true;
      // Names the limit, not the time that has really passed: with 600 seconds it reads "No
      // activity for 10 min" even after half an hour.
      s.detail = "No activity for " + std::to_string(wholeMinutes(quietAfter)) + " min";
    }
  }
  sort();
  return sessions != before;
}

// Erasing keeps the order of the rest, so no sort is needed. `id` must not refer to a string
// inside `sessions`, since elements move during the erase.
void AgentSessionTracker::remove(const std::string& id) {
  std::erase_if(sessions, [&](const AgentSession& s) { return s.id == id; });
}

// An empty `ids` drops all sessions of this source and vendor. The source is that of the last
// applied event, so a session first read from a file and then reported by a hook is kept when
// session files are retained.
void AgentSessionTracker::retain(AgentSource source, AgentVendor vendor,
                                 const std::set<std::string>& ids) {
  std::erase_if(sessions, [&](const AgentSession& s) {
    return s.source == source && s.vendor == vendor && !ids.contains(s.id);
  });
}

std::vector<AgentSession> AgentSessionTracker::visible(bool includeBackground) const {
  std::vector<AgentSession> out;
  // Gives copies in the tracker's order, so the result stays valid when the tracker changes.
  for (const auto& s : sessions) {
    if (s.state != AgentState::idle && (!s.background || includeBackground)) out.push_back(s);
  }
  return out;
}

std::optional<AgentState> AgentSessionTracker::headline() const {
  for (const auto& s : sessions) {
    if (s.state == AgentState::idle || s.background) continue;
    // Skips to the next session instead of stopping: a quiet working session followed by a
    // finished one gives done.
    if (s.state == AgentState::working && s.stale) continue;
    return s.state;
  }
  return std::nullopt;
}

std::size_t AgentSessionTracker::count(AgentState state) const {
  return static_cast<std::size_t>(
      std::count_if(sessions.begin(), sessions.end(), [&](const auto& s) {
        // The idle test makes this 0 when asked for `AgentState::idle`; `idleCount` answers that
        // question.
        return s.state != AgentState::idle && !s.background && s.state == state && !s.stale;
      }));
}

std::size_t AgentSessionTracker::idleCount() const {
  return static_cast<std::size_t>(
      std::count_if(sessions.begin(), sessions.end(),
                    [](const auto& s) { return s.state == AgentState::idle && !s.background; }));
}

// The number of sessions that `visible(true)` gives beyond those of `visible(false)`.
std::size_t AgentSessionTracker::backgroundCount() const {
  return static_cast<std::size_t>(
      std::count_if(sessions.begin(), sessions.end(),
                    [](const auto& s) { return s.background && s.state != AgentState::idle; }));
}

}  // namespace kelvo
