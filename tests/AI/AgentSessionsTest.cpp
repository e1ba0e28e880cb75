/*
 * Follows agent hook events from raw input to a list of sessions. AgentEvent::payload builds a
 * JSON object from hook JSON, environment and arguments, fromPayload reads such an object back,
 * transition() turns the event into a state change, and AgentSessionTracker::apply merges it into
 * the tracker's sessions. Later calls such as prune, remove and retain thin out or age that list,
 * while visible, count and headline read it. Times and the check for live processes are passed in
 * by the tests, so results depend on neither the clock nor running processes.
 */
#include "AI/AgentSessions.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

using Env = std::map<std::string, std::string>;

// Uses EXPECT because gtest's ASSERT macros can't be used in a function that returns a value. Bad
// text is reported and the test goes on with a default value.
JSONValue hook(std::string_view text) {
  auto value = JSONValue::parse(text);
  EXPECT_TRUE(value) << text;
  return value.value_or(JSONValue());
}

// Each row passes the event argument "Stop", so an expected event other than "Stop" must have come
// from the hook JSON.
TEST(AgentEventPayload, HookFieldsTable) {
  struct Case {
    const char* why;
    // Empty means that no hook JSON was given at all, which is a different case from hook JSON
    // that parses but is no object.
    std::optional<JSONValue> hookJSON;
    Env env;
    JSONValue expected;
  };
  // For the session id and the folder, the first source holding a string ends the search, even if
  // that string is empty, and an empty result is not written. Thus session_id "" hides
  // conversation_id "c", while the number 4 is passed over and "c" is used. For the folder, cwd
  // and then the first workspace root come before PWD. The event name differs: an empty one from
  // the hook is written as it is.
  const Case cases[] = {
      {"no hook JSON: the event argument and PWD",
       std::nullopt,
       {{"PWD", "/p"}},
       JSONValue::object({{"event", "Stop"}, {"cwd", "/p"}})},
      {"the hook's own event name wins",
       hook(R"({"hook_event_name":"UserPromptSubmit","session_id":"s1","cwd":"/w"})"),
       {},
       JSONValue::object({{"event", "UserPromptSubmit"}, {"session_id", "s1"}, {"cwd", "/w"}})},
      {"a numeric event name keeps the argument",
       hook(R"({"hook_event_name":3})"),
       {},
       JSONValue::object({{"event", "Stop"}})},
      {"an empty event name is written empty",
       hook(R"({"hook_event_name":""})"),
       {},
       JSONValue::object({{"event", ""}})},
      {"an empty session id stops the search",
       hook(R"({"session_id":"","conversation_id":"c"})"),
       {},
       JSONValue::object({{"event", "Stop"}})},
      {"a numeric session id is skipped",
       hook(R"({"session_id":4,"conversation_id":"c"})"),
       {},
       JSONValue::object({{"event", "Stop"}, {"session_id", "c"}})},
      {"sessionId last",
       hook(R"({"sessionId":"x"})"),
       {},
       JSONValue::object({{"event", "Stop"}, {"session_id", "x"}})},
      {"an empty cwd writes none and does not fall back",
       hook(R"({"cwd":""})"),
       {{"PWD", "/p"}},
       JSONValue::object({{"event", "Stop"}})},
      {"workspace roots before PWD",
       hook(R"({"workspace_roots":["/r","/s"]})"),
       {{"PWD", "/p"}},
       JSONValue::object({{"event", "Stop"}, {"cwd", "/r"}})},
      {"empty workspace roots fall back to PWD",
       hook(R"({"workspace_roots":[]})"),
       {{"PWD", "/p"}},
       JSONValue::object({{"event", "Stop"}, {"cwd", "/p"}})},
      {"a numeric first root falls back to PWD",
       hook(R"({"workspace_roots":[1,"/r"]})"),
       {{"PWD", "/p"}},
       JSONValue::object({{"event", "Stop"}, {"cwd", "/p"}})},
      {"an empty PWD writes none",
       std::nullopt,
       {{"PWD", ""}},
       JSONValue::object({{"event", "Stop"}})},
      {"tool and notification fields, non-empty strings only",
       hook(R"({"tool_name":"Bash","notification_type":"","message":""})"),
       {},
       JSONValue::object({{"event", "Stop"}, {"tool_name", "Bash"}})},
      {"members of other types are ignored",
       hook(R"({"tool_name":1,"notification_type":["x"],"message":{"a":1}})"),
       {},
       JSONValue::object({{"event", "Stop"}})},
      {"a hook JSON that is no object only loses its own keys",
       hook(R"(["cwd","/x"])"),
       {{"PWD", "/p"}},
       JSONValue::object({{"event", "Stop"}, {"cwd", "/p"}})},
      {"terminal facts from the environment",
       hook(R"({"notification_type":"idle_prompt","message":"waiting"})"),
       {{"__CFBundleIdentifier", "com.example.Term"}, {"TERM_PROGRAM", "tmux"}},
       JSONValue::object({{"event", "Stop"},
                          {"notification_type", "idle_prompt"},
                          {"message", "waiting"},
                          {"terminal_bundle_id", "com.example.Term"},
                          {"term_program", "tmux"}})},
      {"empty terminal facts are left out",
       std::nullopt,
       {{"__CFBundleIdentifier", ""}, {"TERM_PROGRAM", ""}},
       JSONValue::object({{"event", "Stop"}})},
  };
  for (const auto& c : cases) {
    // The whole object is compared, so a member that should have been left out fails the row just
    // as a wrong value does.
    EXPECT_EQ(
        AgentEvent::payload("Stop", c.hookJSON, c.env, std::nullopt, std::nullopt, std::nullopt),
        c.expected)
        << c.why;
  }
}

// The last three arguments are the tty, the agent and the pid. Empty strings are left out like
// absent ones, but a pid of 0 is a value and is written.
TEST(AgentEventPayload, ArgumentsAgentTtyAndPid) {
  auto p = AgentEvent::payload("Stop", std::nullopt, {}, "ttys001", "codex", 0);
  EXPECT_EQ(p, JSONValue::object(
                   {{"event", "Stop"}, {"tty", "ttys001"}, {"agent", "codex"}, {"agent_pid", 0}}));
  // The text form is compact and has its members in alphabetical order, whatever order they were
  // given in.
  EXPECT_EQ(p.jsonString(), R"({"agent":"codex","agent_pid":0,"event":"Stop","tty":"ttys001"})");
  EXPECT_EQ(AgentEvent::payload("Stop", std::nullopt, {}, "", "", std::nullopt),
            JSONValue::object({{"event", "Stop"}}));
  EXPECT_EQ(
      AgentEvent::payload("Stop", std::nullopt, {}, std::nullopt, std::nullopt, 4242).jsonString(),
      R"({"agent_pid":4242,"event":"Stop"})");
}

// The limit counts characters as a reader sees them, not bytes or code points, so a cut never
// splits a joined emoji or parts a letter from its accent.
TEST(AgentEventPayload, MessageIsCutTo200Characters) {
  // Two emoji of 4 bytes each with a 3-byte joiner between them: 11 bytes and three code points,
  // but one character.
  const std::string family = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // woman ZWJ girl
  struct Case {
    std::string message;
    std::string expected;
  };
  // In the third row 199 letters and the family make exactly 200 characters, so the family stays
  // whole and "tail" goes. In the fourth, e with its combining accent counts as one, 199 d's fill
  // the limit and the x is dropped.
  const Case cases[] = {
      {std::string(300, 'a'), std::string(200, 'a')},
      {std::string(200, 'b'), std::string(200, 'b')},
      {std::string(199, 'c') + family + "tail", std::string(199, 'c') + family},
      {"e\xCC\x81" + std::string(199, 'd') + "x", "e\xCC\x81" + std::string(199, 'd')},
  };
  for (const auto& c : cases) {
    auto json = JSONValue::object({{"message", c.message}});
    auto p =
        AgentEvent::payload("Notification", json, {}, std::nullopt, std::nullopt, std::nullopt);
    // The lookup gives a null pointer for a missing member, so the test must stop here before the
    // next line follows it.
    ASSERT_TRUE(p["message"]);
    EXPECT_EQ(*p["message"]->stringValue(), c.expected);
  }
}

// The raw strings are checked in both directions, since the payloads and stored values that use
// them must read back as the same state or source.
TEST(AgentState, RawValuesAndLabels) {
  const std::tuple<AgentState, std::string_view, std::string_view> states[] = {
      {AgentState::working, "working", "Working"},
      {AgentState::needsApproval, "needs_approval", "Needs approval"},
      {AgentState::waiting, "waiting", "Waiting for you"},
      {AgentState::done, "done", "Done"},
      {AgentState::idle, "idle", "Idle"},
  };
  for (const auto& [state, raw, text] : states) {
    EXPECT_EQ(toString(state), raw);
    EXPECT_EQ(agentStateFromString(raw), state);
    EXPECT_EQ(label(state), text);
  }
  // The raw value is spelled with an underscore; the enumerator's own spelling is not accepted as
  // a second form.
  EXPECT_EQ(agentStateFromString("needsApproval"), std::nullopt);
  // The last column marks sources whose state is inferred. They are the same two, log and custom,
  // whose sessions go quiet in the pruning table below.
  const std::tuple<AgentSource, std::string_view, bool> sources[] = {
      {AgentSource::hook, "hook", false},
      {AgentSource::sessionFile, "session_file", false},
      {AgentSource::log, "log", true},
      {AgentSource::custom, "custom", true},
  };
  for (const auto& [source, raw, inferred] : sources) {
    EXPECT_EQ(toString(source), raw);
    EXPECT_EQ(agentSourceFromString(raw), source);
    EXPECT_EQ(isInferred(source), inferred);
  }
  EXPECT_EQ(agentSourceFromString("sessionFile"), std::nullopt);
}

// The reader is more literal than the writer: empty strings that the writer would leave out are
// kept when they are present. Members of the wrong type count as absent, and only a missing or
// non-string event rejects the whole payload.
TEST(AgentEventReader, PayloadsTable) {
  const Date at = 1'700'000'000;
  // Builds the expected event with what the rows share: the hook source and the date handed to
  // fromPayload, which is not part of the JSON.
  auto event = [&](std::string id, std::string name, AgentVendor vendor) {
    AgentEvent e;
    e.sessionID = std::move(id);
    e.event = std::move(name);
    e.vendor = vendor;
    e.source = AgentSource::hook;
    e.date = at;
    return e;
  };
  // The payload for this event names its agent "Cursor_Agent", so the vendor is recognised from a
  // name that differs in case and has a suffix.
  AgentEvent full = event("s1", "Notification", AgentVendor::cursor);
  full.cwd = "/w";
  full.message = "";
  full.toolName = "Bash";
  full.notificationType = "permission_prompt";
  full.terminalBundleID = "com.example.Term";
  full.termProgram = "tmux";
  full.tty = "/dev/ttys001";
  full.pid = 42;
  // Without a session id the folder stands in for it, with "cwd:" in front, so events from one
  // folder fall into one session. With neither, the id is "unknown".
  AgentEvent withCwd = event("cwd:/p", "Stop", AgentVendor::claudeCode);
  withCwd.cwd = "/p";
  auto pid = [&](std::optional<std::int32_t> p) {
    AgentEvent e = event("unknown", "Stop", AgentVendor::claudeCode);
    e.pid = p;
    return e;
  };
  struct Case {
    const char* why;
    std::string payload;
    std::optional<AgentEvent> expected;
  };
  // The pid rows mark the edges of a signed 32-bit number: -2147483648 is kept and 2147483648, one
  // past the largest, is dropped. A dropped pid leaves the rest of the event intact. The fraction
  // is cut off, not rounded, so 3.9 gives 3.
  const Case cases[] = {
      {"every member", R"({"event":"Notification","session_id":"s1","cwd":"/w","message":"",
         "tool_name":"Bash","notification_type":"permission_prompt",
         "terminal_bundle_id":"com.example.Term","term_program":"tmux","tty":"/dev/ttys001",
         "agent":"Cursor_Agent","agent_pid":42})",
       full},
      {"only the event", R"({"event":"Stop"})", event("unknown", "Stop", AgentVendor::claudeCode)},
      {"the folder names the session", R"({"event":"Stop","cwd":"/p"})", withCwd},
      {"an empty session id is kept", R"({"event":"Stop","session_id":""})",
       event("", "Stop", AgentVendor::claudeCode)},
      // The writer leaves an empty agent out, which reads as Claude Code; one written
      // anyway is a name like any other.
      {"an empty agent string", R"({"event":"Stop","agent":""})",
       event("unknown", "Stop", AgentVendor::other)},
      {"an unknown agent", R"({"event":"Stop","agent":"aider"})",
       event("unknown", "Stop", AgentVendor::other)},
      {"members of other types are absent",
       R"({"event":"Stop","session_id":7,"agent":1,"tty":null,"agent_pid":"42"})",
       pid(std::nullopt)},
      {"a fractional pid loses its fraction", R"({"event":"Stop","agent_pid":3.9})", pid(3)},
      {"a negative pid", R"({"event":"Stop","agent_pid":-2147483648})", pid(INT32_MIN)},
      {"a pid beyond 32 bits", R"({"event":"Stop","agent_pid":2147483648})", pid(std::nullopt)},
      {"a pid beyond 2^53", R"({"event":"Stop","agent_pid":1e300})", pid(std::nullopt)},
      {"no event", R"({"session_id":"s"})", std::nullopt},
      {"an event of another type", R"({"event":1})", std::nullopt},
      {"no object", R"(["event","Stop"])", std::nullopt},
      {"a bare string", R"("Stop")", std::nullopt},
  };
  for (const auto& c : cases) {
    auto json = JSONValue::parse(c.payload);
    ASSERT_TRUE(json) << c.why;
    // The optional is compared as a whole, so a rejected payload and an event with one differing
    // field both show up here.
    EXPECT_EQ(AgentEvent::fromPayload(*json, at), c.expected) << c.why;
  }
}

// Ties the two halves together: what payload writes must be understood by fromPayload and lead to
// the right transition. The agent argument "claude" comes back as the claudeCode vendor.
TEST(AgentEventReader, ReadsBackWhatTheWriterBuilds) {
  auto hookJSON = hook(R"({"hook_event_name":"Notification","session_id":"abc","cwd":"/w",
      "message":"Claude needs your permission to use Bash","notification_type":"permission_prompt"})");
  auto payload = AgentEvent::payload("Notification", hookJSON, {{"TERM_PROGRAM", "iTerm.app"}},
                                     "ttys003", "claude", 77);
  auto event = AgentEvent::fromPayload(payload, 5);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->sessionID, "abc");
  EXPECT_EQ(event->cwd, "/w");
  EXPECT_EQ(event->message, "Claude needs your permission to use Bash");
  EXPECT_EQ(event->termProgram, "iTerm.app");
  EXPECT_EQ(event->tty, "ttys003");
  EXPECT_EQ(event->pid, 77);
  EXPECT_EQ(event->vendor, AgentVendor::claudeCode);
  EXPECT_EQ(event->transition(),
            AgentEvent::Transition(AgentEvent::Set{AgentState::needsApproval}));
}

// Names are matched whole and without regard to case: "SESSIONEND" ends a session, while
// "Notifications" with its extra letter is ignored even with a permission type.
TEST(AgentEventTransition, NamesTable) {
  using T = AgentEvent::Transition;
  // A transition is one of three kinds: set a state, end the session, or ignore the event. These
  // shorthands keep the rows below readable.
  const T end = AgentEvent::End{}, ignore = AgentEvent::Ignore{};
  auto set = [](AgentState s) { return T(AgentEvent::Set{s}); };
  struct Case {
    std::string name;
    std::optional<std::string> type, message;
    // A state given in the event itself wins over the name, so "sessionend" with the state working
    // sets working and ends nothing.
    std::optional<AgentState> state;
    T expected;
  };
  // For notifications, permission is looked for first, in both type and message, and only then
  // waiting. So "idle_prompt" with "Needs your Permission" asks for approval, and
  // "permission_prompt" does so although its message speaks of waiting for input. A notification
  // that matches neither is ignored.
  const Case cases[] = {
      {"sessionend", {}, {}, AgentState::working, set(AgentState::working)},
      {"SessionEnd", {}, {}, {}, end},
      {"SESSIONEND", {}, {}, {}, end},
      {"session.shutdown", {}, {}, {}, end},
      {"end", {}, {}, {}, end},
      {"SessionStart", {}, {}, {}, set(AgentState::idle)},
      {"session.start", {}, {}, {}, set(AgentState::idle)},
      {"UserPromptSubmit", {}, {}, {}, set(AgentState::working)},
      {"PreToolUse", {}, {}, {}, set(AgentState::working)},
      {"PostToolUse", {}, {}, {}, set(AgentState::working)},
      {"PreCompact", {}, {}, {}, set(AgentState::working)},
      {"SubagentStart", {}, {}, {}, set(AgentState::working)},
      {"beforeSubmitPrompt", {}, {}, {}, set(AgentState::working)},
      {"beforeShellExecution", {}, {}, {}, set(AgentState::working)},
      {"beforeMCPExecution", {}, {}, {}, set(AgentState::working)},
      {"afterFileEdit", {}, {}, {}, set(AgentState::working)},
      {"Stop", {}, {}, {}, set(AgentState::done)},
      {"stop", {}, {}, {}, set(AgentState::done)},
      {"SubagentStop", {}, {}, {}, ignore},
      {"PermissionRequest", {}, {}, {}, set(AgentState::needsApproval)},
      {"Notification",
       "permission_prompt",
       "waiting for your input",
       {},
       set(AgentState::needsApproval)},
      {"Notification", "PERMISSION_PROMPT", {}, {}, set(AgentState::needsApproval)},
      {"Notification", "idle_prompt", "Needs your Permission", {}, set(AgentState::needsApproval)},
      {"notification", {}, "Please APPROVE this", {}, set(AgentState::needsApproval)},
      {"Notification", "idle_prompt", "anything", {}, set(AgentState::waiting)},
      {"Notification", {}, "Claude is Waiting For Your Input", {}, set(AgentState::waiting)},
      {"Notification", {}, "Build finished", {}, ignore},
      {"Notification", "auth_success", {}, {}, ignore},
      {"Notification", {}, {}, {}, ignore},
      {"Notifications", "permission_prompt", {}, {}, ignore},
      {"something", {}, {}, {}, ignore},
      {"", {}, {}, {}, ignore},
      {"anything", {}, {}, AgentState::waiting, set(AgentState::waiting)},
  };
  for (const auto& c : cases) {
    AgentEvent e;
    e.event = c.name;
    e.notificationType = c.type;
    e.message = c.message;
    e.state = c.state;
    // Type and message are printed with the name because several rows share the name
    // "Notification"; a dash stands for an absent one.
    EXPECT_EQ(e.transition(), c.expected)
        << c.name << " " << c.type.value_or("-") << " " << c.message.value_or("-");
  }
}

// ---- the session tracker ------------------------------------------------------------------

AgentEvent ev(std::string id, std::string name, Date at,
              AgentVendor vendor = AgentVendor::claudeCode,
              AgentSource source = AgentSource::hook) {
  // Only the identifying fields are set. Tests add the pid, folder, message and the like to the
  // returned event before applying it, and what they leave out must not disturb a session.
  AgentEvent e;
  e.sessionID = std::move(id);
  e.event = std::move(name);
  e.vendor = vendor;
  e.source = source;
  e.date = at;
  return e;
}

// Keeps the order of the list, so comparing the result checks both which sessions exist and how
// they are sorted.
std::vector<std::string> ids(const std::vector<AgentSession>& sessions) {
  std::vector<std::string> out;
  for (const auto& s : sessions) out.push_back(s.id);
  return out;
}

// One tracker carries a single session through its life, and each step relies on the state and
// times left by the one before. Inserting or moving a step changes what the later ones expect.
TEST(AgentSessionTracker, MergingAStoryOfEvents) {
  AgentSessionTracker t;
  // A new session.
  auto created = t.apply(ev("a", "UserPromptSubmit", 100));
  ASSERT_TRUE(created);
  // What apply returns must equal the session as stored, so a caller can report the change without
  // looking it up again.
  EXPECT_EQ(*created, t.sessions.at(0));
  EXPECT_EQ(created->state, AgentState::working);
  EXPECT_EQ(created->started, 100);
  EXPECT_EQ(created->stateSince, 100);
  EXPECT_EQ(created->detail, std::nullopt);

  // Same state: no change reported, but the tool is shown and the facts merge.
  auto tool = ev("a", "PreToolUse", 110);
  tool.toolName = "Bash";
  tool.cwd = "/src/webshop";
  tool.pid = 4242;
  tool.tty = "ttys001";
  tool.background = true;
  // The return value speaks only of state changes. It is empty here although the detail, folder,
  // pid and tty were all updated.
  EXPECT_EQ(t.apply(tool), std::nullopt);
  // This is a copy, so it has to be taken again after a later apply before its fields mean
  // anything.
  AgentSession s = t.sessions.at(0);
  EXPECT_EQ(s.detail, "Running Bash");
  EXPECT_EQ(s.cwd, "/src/webshop");
  EXPECT_EQ(s.pid, 4242);
  EXPECT_EQ(s.tty, "ttys001");
  EXPECT_TRUE(s.background);
  EXPECT_EQ(s.updated, 110);
  EXPECT_EQ(s.stateSince, 100);

  // Approval needed: the message becomes the detail; facts absent in the event stay.
  auto ask = ev("a", "Notification", 120, AgentVendor::other);
  // The event comes with the vendor "other" and without a pid or folder, to show that such gaps
  // leave the stored facts alone.
  ask.notificationType = "permission_prompt";
  ask.message = "Claude needs your permission to use Bash";
  auto changed = t.apply(ask);
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->state, AgentState::needsApproval);
  EXPECT_EQ(changed->detail, "Claude needs your permission to use Bash");
  EXPECT_EQ(changed->vendor, AgentVendor::claudeCode) << "other never overwrites a vendor";
  EXPECT_EQ(changed->pid, 4242);
  EXPECT_TRUE(changed->background) << "an event never clears the background flag";
  EXPECT_EQ(changed->stateSince, 120);

  // Back to work without a tool: the detail is cleared because the state changed.
  auto post = t.apply(ev("a", "PostToolUse", 130));
  ASSERT_TRUE(post);
  EXPECT_EQ(post->detail, std::nullopt);

  // A late event tells where the agent runs but not what it does.
  auto late = ev("a", "Stop", 125);
  late.cwd = "/src/other";
  late.title = "Fix login";
  // At 125 the event is older than the last update at 130. Its folder and title are merged, but
  // its Stop doesn't count and the update time doesn't go back.
  EXPECT_EQ(t.apply(late), std::nullopt);
  s = t.sessions.at(0);
  EXPECT_EQ(s.state, AgentState::working);
  EXPECT_EQ(s.cwd, "/src/other");
  EXPECT_EQ(s.name, "Fix login");
  EXPECT_EQ(s.updated, 130);
  EXPECT_EQ(s.title(), "Fix login");

  // An ignored event only moves the update time forward.
  EXPECT_EQ(t.apply(ev("a", "SubagentStop", 140)), std::nullopt);
  EXPECT_EQ(t.sessions.at(0).updated, 140);
  EXPECT_EQ(t.apply(ev("a", "SubagentStop", 135)), std::nullopt);
  EXPECT_EQ(t.sessions.at(0).updated, 140);
  // An ignored event for an unknown id must not create a session.
  EXPECT_EQ(t.apply(ev("nobody", "SubagentStop", 150)), std::nullopt);
  EXPECT_EQ(t.sessions.size(), 1u);

  // Starting over after a turn finishes the turn.
  auto restart = t.apply(ev("a", "SessionStart", 150));
  // SessionStart on a session still working gives done rather than idle, so the finished turn is
  // not lost from view. The next SessionStart finds it done and makes it idle.
  ASSERT_TRUE(restart);
  EXPECT_EQ(restart->state, AgentState::done);
  EXPECT_EQ(t.apply(ev("a", "SessionStart", 160))->state, AgentState::idle);

  // The end removes it; a second end changes nothing.
  EXPECT_EQ(t.apply(ev("a", "SessionEnd", 170)), std::nullopt);
  EXPECT_TRUE(t.sessions.empty());
  EXPECT_EQ(t.apply(ev("a", "SessionEnd", 180)), std::nullopt);
  EXPECT_TRUE(t.sessions.empty());
}

// What SessionStart leads to depends on the state it meets: an unfinished turn becomes done, while
// a waiting, idle or new session becomes idle.
TEST(AgentSessionTracker, StartOverTable) {
  struct Case {
    std::optional<std::string> first;  // the event that makes the session, if any
    AgentState expected;
  };
  const Case cases[] = {
      {"UserPromptSubmit", AgentState::done},
      {"PermissionRequest", AgentState::done},
      {"Stop", AgentState::idle},
      {"SessionStart", AgentState::idle},
      {std::nullopt, AgentState::idle},
  };
  for (const auto& c : cases) {
    AgentSessionTracker t;
    if (c.first) t.apply(ev("s", *c.first, 1));
    // Overwrites the state by hand, so the "Stop" row tests a waiting session and not a done one.
    // Writing to the list directly skips the sorting, which doesn't matter with one session.
    if (c.first && *c.first == "Stop") t.sessions[0].state = AgentState::waiting;
    t.apply(ev("s", "SessionStart", 2));
    ASSERT_EQ(t.sessions.size(), 1u);
    EXPECT_EQ(t.sessions[0].state, c.expected) << c.first.value_or("new");
  }
  AgentSessionTracker t;
  t.apply(ev("s", "SessionStart", 1));
  // Idle sessions stay out of the view even when background sessions are asked for; idleCount is
  // how they are still noticed.
  EXPECT_TRUE(t.visible(true).empty());
  EXPECT_EQ(t.idleCount(), 1u);
}

// A session first seen with the vendor "other" takes on a known vendor from a later event. The
// opposite never happens, as the story above checks.
TEST(AgentSessionTracker, VendorOfNewSessions) {
  AgentSessionTracker t;
  t.apply(ev("o", "Stop", 1, AgentVendor::other));
  EXPECT_EQ(t.sessions.at(0).vendor, AgentVendor::other);
  EXPECT_EQ(t.sessions.at(0).title(), "Agent");
  t.apply(ev("o", "UserPromptSubmit", 2, AgentVendor::codex));
  EXPECT_EQ(t.sessions.at(0).vendor, AgentVendor::codex);
}

// State decides first, in the order needs approval, waiting, working, done, idle; within one state
// the latest update comes first. The times are chosen against the states: "ask" has the oldest
// time, 1, and still leads, while "idle" has the newest, 50, and is last.
TEST(AgentSessionTracker, DisplayOrder) {
  AgentSessionTracker t;
  t.apply(ev("idle", "SessionStart", 50));
  t.apply(ev("work-old", "UserPromptSubmit", 10));
  t.apply(ev("done", "Stop", 40));
  t.apply(ev("work-new", "UserPromptSubmit", 30));
  auto wait = ev("wait", "Notification", 5);
  wait.notificationType = "idle_prompt";
  t.apply(wait);
  t.apply(ev("ask", "PermissionRequest", 1));
  EXPECT_EQ(ids(t.sessions),
            (std::vector<std::string>{"ask", "wait", "work-new", "work-old", "done", "idle"}));
  // Ignored events and removals leave the order alone; pruning restores it.
  t.apply(ev("work-old", "SubagentStop", 35));
  // The ignored event moved work-old's update time from 10 to 35, past work-new's 30, yet the list
  // is not sorted again until prune runs.
  EXPECT_EQ(ids(t.sessions)[2], "work-new");
  t.remove("done");
  // Removing an id that isn't there is allowed and does nothing.
  t.remove("none");
  EXPECT_EQ(ids(t.sessions),
            (std::vector<std::string>{"ask", "wait", "work-new", "work-old", "idle"}));
  // No session is old enough to be removed at 36, so the true result comes from the new order
  // alone. The second call below finds nothing to change and returns false.
  EXPECT_TRUE(t.prune(36, [](std::int32_t) { return true; }));
  EXPECT_EQ(ids(t.sessions),
            (std::vector<std::string>{"ask", "wait", "work-old", "work-new", "idle"}));
  EXPECT_FALSE(t.prune(36, [](std::int32_t) { return true; }));
  EXPECT_FALSE(AgentSessionTracker{}.prune(0, [](std::int32_t) { return true; }));
}

// Each row applies one event at t0, prunes once and checks what is left. The rows come on both
// sides of each limit, since a session exactly at the limit is still kept as it was.
TEST(AgentSessionTracker, PruningTable) {
  const Date t0 = 10'000;
  struct Case {
    const char* why;
    std::string event;
    AgentSource source;
    std::optional<std::int32_t> pid;
    // The answer given for the pid; it has no effect in rows without one.
    bool alive;
    double after;  // seconds after the event
    bool removed;
    // This and the fields below are checked only when the session is kept.
    AgentState state;
    bool stale;
    std::optional<std::string> detail;
  };
  // The minutes come from the limit of 600 seconds, not from the 601 that have passed.
  const std::string quiet = "No activity for 10 min";
  // Without a pid, a done session goes after 1,200 s and an unfinished one after 21,600 s. With a
  // live pid age removes nothing, and a done session turns idle instead; a dead pid removes the
  // session at once, even at 0 s. Only log and custom sources are marked quiet, after 600 s, and
  // having a live pid doesn't prevent that.
  const Case cases[] = {
      {"done without pid, 1,201 s",
       "Stop",
       AgentSource::hook,
       {},
       true,
       1201,
       true,
       AgentState::done,
       false,
       {}},
      {"done without pid, 1,200 s",
       "Stop",
       AgentSource::hook,
       {},
       true,
       1200,
       false,
       AgentState::done,
       false,
       {}},
      {"done with live pid, 1,201 s",
       "Stop",
       AgentSource::hook,
       7,
       true,
       1201,
       false,
       AgentState::idle,
       false,
       {}},
      {"done with live pid, 1,200 s",
       "Stop",
       AgentSource::hook,
       7,
       true,
       1200,
       false,
       AgentState::done,
       false,
       {}},
      {"working without pid, 21,601 s",
       "UserPromptSubmit",
       AgentSource::hook,
       {},
       true,
       21601,
       true,
       AgentState::working,
       false,
       {}},
      {"waiting without pid, 21,600 s",
       "PermissionRequest",
       AgentSource::hook,
       {},
       true,
       21600,
       false,
       AgentState::needsApproval,
       false,
       {}},
      {"a dead pid at once",
       "UserPromptSubmit",
       AgentSource::hook,
       7,
       false,
       0,
       true,
       AgentState::working,
       false,
       {}},
      {"a live pid is never removed by age",
       "UserPromptSubmit",
       AgentSource::hook,
       7,
       true,
       1e6,
       false,
       AgentState::working,
       false,
       {}},
      {"a quiet log session",
       "UserPromptSubmit",
       AgentSource::log,
       {},
       true,
       601,
       false,
       AgentState::working,
       true,
       quiet},
      {"a quiet custom session", "UserPromptSubmit", AgentSource::custom, 7, true, 601, false,
       AgentState::working, true, quiet},
      {"a log session at 600 s",
       "UserPromptSubmit",
       AgentSource::log,
       {},
       true,
       600,
       false,
       AgentState::working,
       false,
       {}},
      {"a hook session is never quiet",
       "UserPromptSubmit",
       AgentSource::hook,
       {},
       true,
       601,
       false,
       AgentState::working,
       false,
       {}},
      {"a session file is never quiet",
       "UserPromptSubmit",
       AgentSource::sessionFile,
       {},
       true,
       601,
       false,
       AgentState::working,
       false,
       {}},
  };
  for (const auto& c : cases) {
    AgentSessionTracker t;
    auto e = ev("s", c.event, t0, AgentVendor::codex, c.source);
    e.pid = c.pid;
    t.apply(e);
    int calls = 0;
    // Only a finished session turns idle here, so a change is a removal, idling or quiet.
    const bool changes = c.removed || c.state == AgentState::idle || c.stale;
    // The result tells whether the list changed in any way, so a caller can skip its update when
    // it is false.
    EXPECT_EQ(t.prune(t0 + c.after,
                      [&](std::int32_t pid) {
                        ++calls;
                        EXPECT_EQ(pid, 7);
                        return c.alive;
                      }),
              changes)
        << c.why;
    // A session with a pid is asked about exactly once in a prune, and one without a pid not at
    // all.
    EXPECT_EQ(calls, c.pid ? 1 : 0) << c.why;
    if (c.removed) {
      EXPECT_TRUE(t.sessions.empty()) << c.why;
      // A removed session has no state, detail or quiet mark left to compare.
      continue;
    }
    ASSERT_EQ(t.sessions.size(), 1u) << c.why;
    const auto& s = t.sessions[0];
    EXPECT_EQ(s.state, c.state) << c.why;
    EXPECT_EQ(s.stale, c.stale) << c.why;
    EXPECT_EQ(s.detail, c.detail) << c.why;
    if (c.state == AgentState::idle) {
      // Turning idle is a change made by prune itself, so the new state dates from the time of
      // pruning and not from the last event.
      EXPECT_EQ(s.stateSince, t0 + c.after) << c.why;
    }
  }
}

// Puts a log session and a hook session side by side, both working since 0, so the only difference
// between them is whether silence makes them quiet.
TEST(AgentSessionTracker, QuietSessionsAreNotCountedAndWakeUp) {
  AgentSessionTracker t;
  t.apply(ev("log", "UserPromptSubmit", 0, AgentVendor::codex, AgentSource::log));
  t.apply(ev("hook", "UserPromptSubmit", 0));
  // The limit can be set for each tracker. At 200 s the silence is longer than 125 s, so the log
  // session goes quiet.
  t.quietAfter = 125;
  EXPECT_TRUE(t.prune(200, [](std::int32_t) { return true; }));
  EXPECT_EQ(t.count(AgentState::working), 1u);
  EXPECT_EQ(t.headline(), AgentState::working);
  // Both sessions have the same state and time, so either may come first; only the quiet one has a
  // detail, and it is taken from wherever it is. The text uses the limit: 125 s gives 2 whole
  // minutes, where the 200 s that passed would give 3.
  EXPECT_EQ(t.sessions[0].detail.value_or(t.sessions[1].detail.value_or("")),
            "No activity for 2 min");
  EXPECT_FALSE(t.prune(300, [](std::int32_t) { return true; })) << "stays quiet, unchanged";

  t.remove("hook");
  EXPECT_EQ(t.count(AgentState::working), 0u);
  // A quiet session still stands in the visible list but no longer counts as working, so nothing
  // is left to make a headline.
  EXPECT_EQ(t.headline(), std::nullopt);
  EXPECT_EQ(t.visible(false).size(), 1u);

  // Any applied state wakes it.
  t.apply(ev("log", "PostToolUse", 400, AgentVendor::codex, AgentSource::log));
  // The state was working before and after, so waking doesn't depend on a change of state.
  EXPECT_FALSE(t.sessions[0].stale);
  EXPECT_EQ(t.headline(), AgentState::working);
}

// Mixes background and idle sessions with ordinary ones, because each view and count leaves out a
// different part of the list.
TEST(AgentSessionTracker, ViewsAndCounts) {
  AgentSessionTracker t;
  auto bg = ev("bg", "PermissionRequest", 5);
  bg.background = true;
  t.apply(bg);
  auto bgIdle = ev("bg-idle", "SessionStart", 5);
  bgIdle.background = true;
  t.apply(bgIdle);
  t.apply(ev("w1", "UserPromptSubmit", 1));
  t.apply(ev("w2", "UserPromptSubmit", 2));
  t.apply(ev("d", "Stop", 3));
  t.apply(ev("i", "SessionStart", 4));
  // Idle sessions are missing from both views. Asking for background sessions adds "bg", placed
  // first by its state, but not "bg-idle".
  EXPECT_EQ(ids(t.visible(false)), (std::vector<std::string>{"w2", "w1", "d"}));
  EXPECT_EQ(ids(t.visible(true)), (std::vector<std::string>{"bg", "w2", "w1", "d"}));
  EXPECT_EQ(t.headline(), AgentState::working) << "background sessions do not make the headline";
  EXPECT_EQ(t.count(AgentState::working), 2u);
  EXPECT_EQ(t.count(AgentState::done), 1u);
  EXPECT_EQ(t.count(AgentState::needsApproval), 0u);
  // count doesn't report idle sessions even though "i" is one; they have their own counter. In the
  // same way backgroundCount gives 1, as it leaves out the background session that is idle.
  EXPECT_EQ(t.count(AgentState::idle), 0u);
  EXPECT_EQ(t.idleCount(), 1u);
  EXPECT_EQ(t.backgroundCount(), 1u);
  t.apply(ev("w1", "Stop", 6));
  t.apply(ev("w2", "Stop", 6));
  t.apply(ev("d", "SessionEnd", 7));
  // With w1 and w2 finished and "d" gone, done is the foremost state among the sessions that
  // count. The background request for approval still plays no part.
  EXPECT_EQ(t.headline(), AgentState::done);
}

// Only sessions matching both the source and the vendor can be dropped, and then only if their id
// isn't listed. So c2 goes, while "h" stays for its source and "o" for its vendor. A listed id
// with no session, like "gone", adds nothing.
TEST(AgentSessionTracker, RetainKeepsOtherSourcesAndVendors) {
  AgentSessionTracker t;
  t.apply(ev("c1", "UserPromptSubmit", 1, AgentVendor::codex, AgentSource::log));
  t.apply(ev("c2", "UserPromptSubmit", 2, AgentVendor::codex, AgentSource::log));
  t.apply(ev("h", "UserPromptSubmit", 3, AgentVendor::codex, AgentSource::hook));
  t.apply(ev("o", "UserPromptSubmit", 4, AgentVendor::openCode, AgentSource::log));
  t.retain(AgentSource::log, AgentVendor::codex, {"c1", "gone"});
  EXPECT_EQ(ids(t.sessions), (std::vector<std::string>{"o", "h", "c1"}));
}

// The title is the first non-empty choice of name, last part of the folder, and vendor label. A
// trailing slash is ignored, so "/src/shop/" gives "shop". The root folder is its own title but
// names no project.
TEST(AgentSession, TitleAndProject) {
  struct Case {
    std::optional<std::string> name, cwd;
    AgentVendor vendor;
    std::string title;
    std::optional<std::string> project;
  };
  const Case cases[] = {
      {"Fix login", "/src/shop", AgentVendor::codex, "Fix login", "shop"},
      {"", "/src/shop/", AgentVendor::codex, "shop", "shop"},
      {{}, "/", AgentVendor::codex, "/", {}},
      {{}, "", AgentVendor::cursor, "Cursor", {}},
      {{}, {}, AgentVendor::other, "Agent", {}},
      {{}, "relative", AgentVendor::codex, "relative", "relative"},
  };
  for (const auto& c : cases) {
    auto s = AgentSession::make("id", c.vendor, AgentState::working, 1, 2);
    // A new session's state dates from the last argument, 2, and not from the 1 before it.
    EXPECT_EQ(s.stateSince, 2);
    s.name = c.name;
    s.cwd = c.cwd;
    EXPECT_EQ(s.title(), c.title) << c.cwd.value_or("-");
    EXPECT_EQ(s.project(), c.project) << c.cwd.value_or("-");
  }
}

}  // namespace
}  // namespace kelvo
