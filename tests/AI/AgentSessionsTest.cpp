#include "AI/AgentSessions.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

using Env = std::map<std::string, std::string>;

JSONValue hook(std::string_view text) {
  auto value = JSONValue::parse(text);
  EXPECT_TRUE(value) << text;
  return value.value_or(JSONValue());
}

TEST(AgentEventPayload, HookFieldsTable) {
  struct Case {
    const char* why;
    std::optional<JSONValue> hookJSON;
    Env env;
    JSONValue expected;
  };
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
    EXPECT_EQ(
        AgentEvent::payload("Stop", c.hookJSON, c.env, std::nullopt, std::nullopt, std::nullopt),
        c.expected)
        << c.why;
  }
}

TEST(AgentEventPayload, ArgumentsAgentTtyAndPid) {
  auto p = AgentEvent::payload("Stop", std::nullopt, {}, "ttys001", "codex", 0);
  EXPECT_EQ(p, JSONValue::object(
                   {{"event", "Stop"}, {"tty", "ttys001"}, {"agent", "codex"}, {"agent_pid", 0}}));
  EXPECT_EQ(p.jsonString(), R"({"agent":"codex","agent_pid":0,"event":"Stop","tty":"ttys001"})");
  EXPECT_EQ(AgentEvent::payload("Stop", std::nullopt, {}, "", "", std::nullopt),
            JSONValue::object({{"event", "Stop"}}));
  EXPECT_EQ(
      AgentEvent::payload("Stop", std::nullopt, {}, std::nullopt, std::nullopt, 4242).jsonString(),
      R"({"agent_pid":4242,"event":"Stop"})");
}

TEST(AgentEventPayload, MessageIsCutTo200Characters) {
  const std::string family = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // woman ZWJ girl
  struct Case {
    std::string message;
    std::string expected;
  };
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
    ASSERT_TRUE(p["message"]);
    EXPECT_EQ(*p["message"]->stringValue(), c.expected);
  }
}

}  // namespace
}  // namespace kelvo
