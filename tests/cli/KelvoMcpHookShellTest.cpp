// The hook road from outside: an AI coding tool runs `kelvo-mcp hook …` through a shell with
// its hook JSON on standard input; the stand-in desktop program receives the payload, and
// the desktop side reads it back into events.
#include <gtest/gtest.h>

#include <algorithm>

#include "AI/AgentSessions.h"
#include "AI/JSONValue.h"
#include "Platform/Files.h"
#include "Platform/Process.h"
#include "support/FakeDesktop.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

// Runs `command` with /bin/sh -c while the stand-in desktop program listens, and gives the
// requests it received.
std::vector<JSONValue> deliver(const test::TempDir& dir, const std::string& command,
                               const std::string& hookJSON) {
  const std::string record = dir.file("requests.jsonl");
  {
    // The desktop object lives only in this block, so it is destroyed before the record is read
    // below.
    test::FakeDesktop desktop({test::FakeDesktop::program(KELVO_TOOLS_DIR), "--data-dir",
                               dir.path(), "--reply", "ok", "--record", record});
    // Checked on its own because a hook that finds no listener also ends with 0 and prints
    // nothing, so the checks on the run would not show it.
    EXPECT_TRUE(desktop.ready());
    test::RunOptions options;
    options.input = hookJSON;
    // The commands expand the first two variables themselves. The terminal values come back in the
    // payload, and PWD differs from the cwd in the hook JSON, so a payload built from PWD would
    // not match.
    options.environment = {{"KELVO_MCP", KELVO_MCP_PATH},
                           {"KELVO_DATA", dir.path()},
                           {"KELVO_PREFERENCES_DIR", dir.path()},
                           {"XDG_DATA_HOME", dir.path()},
                           {"XDG_CONFIG_HOME", dir.path()},
                           {"TERM_PROGRAM", "vscode"},
                           {"__CFBundleIdentifier", "com.microsoft.VSCode"},
                           {"PWD", "/somewhere/else"}};
    auto run = test::run({"/bin/sh", "-c", command}, options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
  }
  std::vector<JSONValue> requests;
  // A record that cannot be read counts as empty: no requests come back, and the caller's check
  // for exactly one fails.
  const std::string lines = files::readFile(record, 1 << 20).value_or("");
  // Takes only lines that end in a newline. For "a\nb\n" start goes 0, 2, 4, and the search from 4
  // finds nothing and ends the loop.
  for (std::size_t start = 0, nl; (nl = lines.find('\n', start)) != std::string::npos;
       start = nl + 1) {
    auto request = JSONValue::parse(lines.substr(start, nl - start));
    EXPECT_TRUE(request);
    if (request) requests.push_back(*request);
  }
  // Every case uses the same record path, so a request left here could be counted again in the
  // next case.
  files::removeFile(record);
  return requests;
}

// Each case goes the whole way: deliver() runs the shell command, the recorded args are compared
// with the payload, and the event read from them goes into one tracker, whose sessions are checked
// at the end.
TEST(KelvoMcpHookShell, RealHookInputReachesTheDesktopAndReadsBack) {
  // This process starts the outer shell, so it stands for the AI tool: the hook must report this
  // pid and not that of a shell in between.
  const std::int32_t agent = process::currentPid();
  // 199 letters, a family emoji of five code points as the 200th character, then more.
  const std::string family = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  // The cut belongs after 199 + 11 = 210 bytes: the emoji's 4 + 3 + 4 bytes count as one
  // character, the 200th, and the 100 letters after it are dropped.
  const std::string longMessage = std::string(199, 'm') + family + std::string(100, 'x');

  // The payload is the complete args object, so an extra field fails as well as a missing one: the
  // first case's prompt and transcript path are in hookJSON but must not be sent on.
  struct Case {
    const char* why;
    std::string command;
    std::string hookJSON;
    JSONValue payload;
    AgentEvent::Transition transition;
  };
  // A trailing command keeps each shell from replacing itself with its last command, so
  // kelvo-mcp really sits under one or two shells, as under an AI tool's hook runner.
  const Case cases[] = {
      {"Claude Code submits a prompt; one shell above the hook",
       R"("$KELVO_MCP" hook UserPromptSubmit --data-dir "$KELVO_DATA"; true)",
       R"({"session_id":"9f2c1e4a-5b6d-4c3e-8f7a-1b2c3d4e5f60",)"
       R"("transcript_path":"/home/dev/.claude/projects/-home-dev-shop/9f2c.jsonl",)"
       R"("cwd":"/home/dev/shop","permission_mode":"default",)"
       R"("hook_event_name":"UserPromptSubmit","prompt":"Add a login page"})",
       JSONValue::object({{"event", "UserPromptSubmit"},
                          {"session_id", "9f2c1e4a-5b6d-4c3e-8f7a-1b2c3d4e5f60"},
                          {"cwd", "/home/dev/shop"},
                          {"terminal_bundle_id", "com.microsoft.VSCode"},
                          {"term_program", "vscode"},
                          {"agent_pid", agent}}),
       AgentEvent::Set{AgentState::working}},
      {"Claude Code asks for permission; the message is cut at 200 characters",
       R"("$KELVO_MCP" hook Notification --data-dir "$KELVO_DATA"; true)",
       R"({"session_id":"9f2c1e4a-5b6d-4c3e-8f7a-1b2c3d4e5f60","cwd":"/home/dev/shop",)"
       R"("hook_event_name":"Notification","notification_type":"permission_prompt",)"
       R"("message":")" +
           longMessage + R"("})",
       JSONValue::object({{"event", "Notification"},
                          {"session_id", "9f2c1e4a-5b6d-4c3e-8f7a-1b2c3d4e5f60"},
                          {"cwd", "/home/dev/shop"},
                          {"message", std::string(199, 'm') + family},
                          {"notification_type", "permission_prompt"},
                          {"terminal_bundle_id", "com.microsoft.VSCode"},
                          {"term_program", "vscode"},
                          {"agent_pid", agent}}),
       AgentEvent::Set{AgentState::needsApproval}},
      {"Cursor stops; bash under sh above the hook",
       R"(bash -c '"$KELVO_MCP" hook stop --agent cursor --data-dir "$KELVO_DATA"; true'; true)",
       R"({"conversation_id":"c0ffee00-1111-2222-3333-444455556666",)"
       R"("generation_id":"g-42","hook_event_name":"stop","status":"completed",)"
       R"("workspace_roots":["/home/dev/shop","/home/dev/lib"]})",
       JSONValue::object({{"event", "stop"},
                          {"session_id", "c0ffee00-1111-2222-3333-444455556666"},
                          {"cwd", "/home/dev/shop"},
                          {"terminal_bundle_id", "com.microsoft.VSCode"},
                          {"term_program", "vscode"},
                          {"agent", "cursor"},
                          {"agent_pid", agent}}),
       AgentEvent::Set{AgentState::done}},
  };

  test::TempDir dir;
  // Shared by all cases, whose order matters: the first two carry the same session id, so the
  // second updates the session that the first one opened.
  AgentSessionTracker tracker;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto requests = deliver(dir, c.command, c.hookJSON);
    // Stops the test here, since the lines below index the first request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(*requests[0]["kind"], JSONValue("hook"));
    // Looking up a key gives a pointer, null when the key is absent, so it is checked before use.
    const JSONValue* args = requests[0]["args"];
    ASSERT_TRUE(args);
    EXPECT_EQ(*args, c.payload) << args->encoded();

    auto event = AgentEvent::fromPayload(*args, 1000);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->transition(), c.transition);
    EXPECT_EQ(event->pid, agent);
    tracker.apply(*event);
  }
  // Three events make two sessions: two from Claude Code under one id, one from Cursor.
  ASSERT_EQ(tracker.sessions.size(), 2u);
  const AgentSession& claude = tracker.sessions[0];
  // Neither Claude payload has an agent field, so this vendor is what an event without one gets.
  EXPECT_EQ(claude.vendor, AgentVendor::claudeCode);
  // The permission request came after the prompt, so its state has replaced working.
  EXPECT_EQ(claude.state, AgentState::needsApproval);
  EXPECT_EQ(claude.detail, std::string(199, 'm') + family);
  // The last part of the session's cwd, /home/dev/shop.
  EXPECT_EQ(claude.title(), "shop");
  const AgentSession& cursor = tracker.sessions[1];
  // Comes from the agent field, which the third command set with --agent cursor.
  EXPECT_EQ(cursor.vendor, AgentVendor::cursor);
  EXPECT_EQ(cursor.state, AgentState::done);
  EXPECT_EQ(cursor.pid, agent);
}

}  // namespace
}  // namespace kelvo
