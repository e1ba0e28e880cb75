/*
 * Drives an MCPServer with raw JSON-RPC lines and compares its replies with expected values or
 * exact text. Each test that needs a server builds its own Fixture, so the echo call counter
 * starts at zero and shows whether a tool really ran. Requests go either straight to handle(),
 * where bytes or silence matter, or through Fixture::reply(), which parses the answer and checks
 * its encoding. errorReply() and resultReply() build the expected envelopes, and the last test
 * holds triage() to the same answers as handle().
 */
#include "AI/MCPServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace kelvo {
namespace {

using J = JSONValue;

// Members initialise in declaration order, so calls exists before makeTools() runs for server. The
// echo handler keeps a pointer to this Fixture, which therefore has to stay at one address for as
// long as server can call it.
struct Fixture {
  std::atomic<int> calls{0};
  MCPServer server{"kelvo", "0.2.0", "Use the tools.", makeTools()};

  // The four tools cover the result shapes: an object, an array, a reported error and an
  // exception. Their order matters, because the listing test looks them up by index.
  std::vector<MCPTool> makeTools() {
    MCPTool echo{"echo",
                 "Echo",
                 "Gives its arguments back.",
                 J::object({{"type", "object"}, {"properties", J::object({})}}),
                 true,
                 [this](const J& arguments) {
                   // Only echo counts its calls, so tests that check for side effects have to name
                   // this tool.
                   ++calls;
                   return MCPToolResult::json(J::object({{"args", arguments}}));
                 }};
    // The structured value here is an array, not an object, which lets the call test show that
    // such a value is left out of the reply.
    MCPTool list{
        "list", "List", "Gives an array.", J::object({{"type", "object"}}), false, [](const J&) {
          return MCPToolResult{"[1]", J::array({1}), false};
        }};
    MCPTool fails{"fails",       "Fails", "Refuses.",
                  J::object({}), false,   [](const J&) { return MCPToolResult::error("No."); }};
    MCPTool throws{
        "throws",      "Throws", "Breaks its promise.",
        J::object({}), false,    [](const J&) -> MCPToolResult { throw std::runtime_error("x"); }};
    return {echo, list, fails, throws};
  }

  // The reply as a value (the line must be one compact JSON text).
  std::optional<J> reply(std::string_view line) {
    // An empty optional means the server stays silent, which is different from a reply holding a
    // JSON null.
    auto text = server.handle(line);
    if (!text) return std::nullopt;
    auto value = J::parse(*text);
    EXPECT_TRUE(value) << *text;
    // Encoding the parsed value again must give the same bytes, so stray blanks or unsorted keys
    // fail here even though the callers compare only values.
    EXPECT_EQ(value->encoded(), *text) << "replies are compact, keys sorted";
    return value;
  }
};

// Passing nullptr as the id gives a JSON null, the form expected when no id could be read from the
// request.
J errorReply(J id, int code, std::string message) {
  return J::object({{"jsonrpc", "2.0"},
                    {"id", std::move(id)},
                    {"error", J::object({{"code", code}, {"message", message}})}});
}

J resultReply(J id, J result) {
  return J::object({{"jsonrpc", "2.0"}, {"id", std::move(id)}, {"result", result}});
}

// A readable id is returned even when the rest of the request is invalid: {"id":3} has no method,
// yet its error carries 3. Method and tool names are case-sensitive, so "Ping" and "ECHO" are
// unknown. The line of 100,000 brackets must end in an ordinary parse error despite its nesting
// depth. The oversized line holds only blanks, which would get no reply if short, so the size
// check has to come before trimming.
TEST(MCPServerTest, ErrorTable) {
  Fixture f;
  struct Case {
    std::string line;
    J expected;
  } cases[] = {
      {"not json", errorReply(nullptr, -32700, "Parse error")},
      {"{\"id\":1,", errorReply(nullptr, -32700, "Parse error")},
      {std::string(100'000, '['), errorReply(nullptr, -32700, "Parse error")},
      {"{}", errorReply(nullptr, -32600, "Invalid request")},
      {"\xC0\xA0{}", errorReply(nullptr, -32700, "Parse error")},  // an overlong blank is no blank
      {"[]", errorReply(nullptr, -32600, "Invalid request")},
      {"5", errorReply(nullptr, -32600, "Invalid request")},
      {R"({"id":3})", errorReply(3, -32600, "Invalid request")},
      {R"({"id":"a","method":7})", errorReply("a", -32600, "Invalid request")},
      {R"({"id":null,"params":{}})", errorReply(nullptr, -32600, "Invalid request")},
      {R"({"id":{"x":[1]},"jsonrpc":"2.0"})",
       errorReply(J::object({{"x", J::array({1})}}), -32600, "Invalid request")},
      {R"({"jsonrpc":"2.0","id":2,"method":"nope/nope"})",
       errorReply(2, -32601, "Method not found: nope/nope")},
      {R"({"id":2,"method":"Ping"})", errorReply(2, -32601, "Method not found: Ping")},
      {R"({"id":4,"method":"tools/call","params":{"name":5}})",
       errorReply(4, -32602, "Missing tool name")},
      {R"({"id":4,"method":"tools/call"})", errorReply(4, -32602, "Missing tool name")},
      {R"({"id":4,"method":"tools/call","params":[1]})",
       errorReply(4, -32602, "Missing tool name")},
      {R"({"id":4,"method":"tools/call","params":{"name":"ECHO"}})",
       errorReply(4, -32602, "Unknown tool: ECHO")},
      {std::string(MCPServer::maxLineBytes + 1, ' '),
       errorReply(nullptr, -32600, "Request too large")},
  };
  for (const auto& c : cases) {
    auto reply = f.reply(c.line);
    // Stops before the dereference below if no reply came. The label is cut to 80 characters
    // because some inputs are huge.
    ASSERT_TRUE(reply) << c.line.substr(0, 80);
    EXPECT_EQ(*reply, c.expected) << c.line.substr(0, 80);
  }
}

// With a valid method, a null id counts as a missing one and makes the message a notification.
// Messages carrying a result or an error are responses and need no answer. A batch whose members
// all stay silent gives no reply at all, not an empty array.
TEST(MCPServerTest, LinesWithoutReply) {
  Fixture f;
  const char* lines[] = {
      "",
      " \t \r\n",
      "\xE2\x80\xA8\xC2\xA0\xE3\x80\x80",  // line separator, no-break space, ideographic space
      R"({"jsonrpc":"2.0","method":"ping"})",
      R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
      R"({"id":5,"result":{}})",
      R"({"id":5,"error":{"code":1,"message":"x"}})",
      R"({"method":"tools/call","params":{"name":"echo"}})",
      R"({"id":null,"method":"tools/call","params":{"name":"echo"}})",
      R"([{"method":"ping"},{"method":"notifications/initialized"},{"id":1,"result":0}])",
  };
  for (const char* line : lines) EXPECT_EQ(f.server.handle(line), std::nullopt) << line;
  EXPECT_EQ(f.calls, 0) << "a notification is never carried out";
}

// Compares exact text, so the form of the id is checked too: 7.0 comes back as 7, and an array is
// returned unchanged. The requests without "jsonrpc" and the one with a string as params still
// succeed.
TEST(MCPServerTest, PingIsOneCompactLineWithSortedKeys) {
  Fixture f;
  EXPECT_EQ(f.server.handle(R"({"jsonrpc":"2.0","id":7,"method":"ping"})"),
            R"({"id":7,"jsonrpc":"2.0","result":{}})");
  EXPECT_EQ(f.server.handle("  \xC2\xA0{\"id\":\"x\",\"method\":\"ping\"}\r\n\xE2\x80\x83"),
            R"({"id":"x","jsonrpc":"2.0","result":{}})")
      << "Unicode white space around the message is trimmed";
  EXPECT_EQ(f.server.handle(R"({"id":7.0,"method":"ping","params":"odd"})"),
            R"({"id":7,"jsonrpc":"2.0","result":{}})");
  EXPECT_EQ(f.server.handle(R"({"id":[true],"method":"ping"})"),
            R"({"id":[true],"jsonrpc":"2.0","result":{}})");
}

// A version the server knows is returned as asked. An unknown one such as 2099-01-01, a number, a
// missing member or params that are no object all fall back to 2025-11-25.
TEST(MCPServerTest, InitializeNegotiatesTheProtocolVersion) {
  Fixture f;
  struct Case {
    std::string params;
    std::string expected;
  } cases[] = {
      {R"({"protocolVersion":"2025-06-18"})", "2025-06-18"},
      {R"({"protocolVersion":"2025-03-26"})", "2025-03-26"},
      {R"({"protocolVersion":"2024-11-05"})", "2024-11-05"},
      {R"({"protocolVersion":"2025-11-25"})", "2025-11-25"},
      {R"({"protocolVersion":"2099-01-01"})", "2025-11-25"},
      {R"({"protocolVersion":20250618})", "2025-11-25"},
      {R"({})", "2025-11-25"},
      {R"("text")", "2025-11-25"},
  };
  for (const auto& c : cases) {
    auto reply = f.reply(R"({"id":1,"method":"initialize","params":)" + c.params + "}");
    ASSERT_TRUE(reply);
    J expected = J::object(
        {{"protocolVersion", c.expected},
         {"capabilities", J::object({{"tools", J::object({{"listChanged", false}})}})},
         {"serverInfo", J::object({{"name", "kelvo"}, {"title", "Kelvo"}, {"version", "0.2.0"}})},
         {"instructions", "Use the tools."}});
    EXPECT_EQ(*reply, resultReply(1, expected)) << c.params;
  }
  // Leaving out params altogether gives the same fallback. Indexing a value yields a pointer,
  // hence the arrows, and the leading star applies to the end of the whole chain.
  EXPECT_EQ(*f.reply(R"({"id":1,"method":"initialize"})")
                 ->
                 operator[]("result")
                 ->
                 operator[]("protocolVersion"),
            J("2025-11-25"));
}

TEST(MCPServerTest, ListsToolsInOrderAndAnswersEmptyCatalogues) {
  Fixture f;
  auto reply = f.reply(R"({"id":1,"method":"tools/list"})");
  ASSERT_TRUE(reply);
  // Each lookup gives a pointer into reply, so tools is valid only while reply lives.
  const J* tools = (*(*reply)["result"])["tools"];
  ASSERT_TRUE(tools && tools->arrayValue());
  ASSERT_EQ(tools->arrayValue()->size(), 4u);
  EXPECT_EQ(
      tools->arrayValue()->at(0),
      J::object({{"name", "echo"},
                 {"title", "Echo"},
                 {"description", "Gives its arguments back."},
                 {"inputSchema", J::object({{"type", "object"}, {"properties", J::object({})}})},
                 {"annotations", J::object({{"readOnlyHint", true},
                                            {"destructiveHint", false},
                                            {"openWorldHint", false}})}}));
  // readOnlyHint follows the flag given to each tool: true for echo above, false for list.
  EXPECT_EQ(*(*tools->arrayValue()->at(1)["annotations"])["readOnlyHint"], J(false));
  EXPECT_EQ(*tools->arrayValue()->at(3)["name"], J("throws"));

  // Resources and prompts are answered with empty lists, not with "Method not found".
  EXPECT_EQ(f.server.handle(R"({"id":2,"method":"resources/list"})"),
            R"({"id":2,"jsonrpc":"2.0","result":{"resources":[]}})");
  EXPECT_EQ(f.server.handle(R"({"id":3,"method":"prompts/list"})"),
            R"({"id":3,"jsonrpc":"2.0","result":{"prompts":[]}})");
}

// Missing arguments reach the tool as {}, and an array is passed on as it is. structuredContent
// appears only for objects, so list sends just its text. A failing or throwing tool still yields a
// result, with isError set, and the exception's own text "x" is replaced by a fixed sentence. An
// unknown tool, by contrast, is a protocol error in the error table.
TEST(MCPServerTest, ToolsCallPassesArgumentsAndShapesResults) {
  Fixture f;
  auto content = [](const char* text) {
    return J::array({J::object({{"type", "text"}, {"text", text}})});
  };
  struct Case {
    std::string params;
    J result;
  } cases[] = {
      {R"({"name":"echo"})",
       J::object({{"content", content("{\n  \"args\": {}\n}")},
                  {"isError", false},
                  {"structuredContent", J::object({{"args", J::object({})}})}})},
      {R"({"name":"echo","arguments":[1,"/"]})",
       J::object({{"content", content("{\n  \"args\": [\n    1,\n    \"/\"\n  ]\n}")},
                  {"isError", false},
                  {"structuredContent", J::object({{"args", J::array({1, "/"})}})}})},
      {R"({"name":"list"})", J::object({{"content", content("[1]")}, {"isError", false}})},
      {R"({"name":"fails"})", J::object({{"content", content("No.")}, {"isError", true}})},
      {R"({"name":"throws"})",
       J::object({{"content", content("The tool failed unexpectedly.")}, {"isError", true}})},
  };
  for (const auto& c : cases) {
    auto reply = f.reply(R"({"id":"c","method":"tools/call","params":)" + c.params + "}");
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, resultReply("c", c.result)) << c.params;
  }
}

TEST(MCPServerTest, BatchesAnswerInOrderWithinTheirCap) {
  Fixture f;
  // Builds n echo calls with ids 0 to n-1, so the position of each reply can be checked against
  // its id.
  auto batch = [](int n) {
    std::string s = "[";
    for (int i = 0; i < n; ++i)
      s += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) +
           R"(,"method":"tools/call","params":{"name":"echo","arguments":{}}})";
    return s + "]";
  };
  auto reply = f.reply(batch(32));
  ASSERT_TRUE(reply && reply->arrayValue());
  ASSERT_EQ(reply->arrayValue()->size(), 32u);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(*reply->arrayValue()->at(i)["id"], J(i));
  EXPECT_EQ(f.calls, 32);

  // One request over the cap of 32 refuses the whole batch with a single error object, not an
  // array. The counter staying at 32 shows that the size is checked before the first call runs.
  EXPECT_EQ(f.reply(batch(33)), errorReply(nullptr, -32600, "Batch too large"));
  EXPECT_EQ(f.calls, 32) << "no request of a refused batch runs";

  // Five members give three replies: 1 and the nested [] are invalid requests, the ping with id 9
  // is answered, and the notification and the response are skipped without leaving a gap.
  EXPECT_EQ(f.reply(R"([1,{"id":9,"method":"ping"},{"method":"ping"},{"id":1,"result":{}},[]])"),
            J::array({errorReply(nullptr, -32600, "Invalid request"), resultReply(9, J::object({})),
                      errorReply(nullptr, -32600, "Invalid request")}));
}

TEST(MCPServerTest, ToolResultForms) {
  EXPECT_EQ(MCPToolResult::error("No."), (MCPToolResult{"No.", std::nullopt, true}));
  auto ok = MCPToolResult::json(J::object({{"count", 1}}));
  EXPECT_EQ(ok, (MCPToolResult{"{\n  \"count\": 1\n}", J::object({{"count", 1}}), false}));
  // A string as structured value is dropped from the protocol form, so the lookup finds no member
  // and gives a null pointer.
  EXPECT_EQ(MCPToolResult({"s", J("str"), false}).protocolJSON()["structuredContent"], nullptr);
}

// runsTool depends on the shape of the request, not on the tool's name: a call to "nobody" still
// counts. One call in a batch marks the whole line, and then even its ping is left unanswered by
// triage. The batch of 33 calls counts as false because it is refused before running anything.
TEST(MCPServerTest, TriageAnswersEveryLineThatRunsNoToolAtOnce) {
  Fixture f;
  const std::string call = R"({"id":1,"method":"tools/call","params":{"name":"echo"}})";
  const std::string ping = R"({"id":2,"method":"ping"})";
  std::string batch33 = "[";
  for (int i = 0; i < 33; ++i) batch33 += (i ? "," : "") + call;
  batch33 += "]";
  struct Case {
    std::string line;
    bool runsTool;
  } cases[] = {
      {call, true},
      {R"({"id":"x","method":"tools/call","params":{"name":"nobody"}})", true},
      {"[" + ping + "," + call + "]", true},
      {ping, false},
      {R"({"id":3,"method":"initialize"})", false},
      {R"({"id":4,"method":"tools/list"})", false},
      {R"({"id":5,"method":"resources/list"})", false},
      {R"({"method":"tools/call","params":{"name":"echo"}})", false},  // a notification
      {R"({"id":null,"method":"tools/call","params":{"name":"echo"}})", false},
      {R"({"id":6,"result":{"method":"tools/call"}})", false},
      {"[" + ping + "," + ping + "]", false},
      {batch33, false},
      {"[]", false},
      {"not json", false},
      {"   ", false},
      {std::string(MCPServer::maxLineBytes + 1, ' '), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 80));
    auto triage = f.server.triage(c.line);
    EXPECT_EQ(triage.runsTool, c.runsTool);
    if (c.runsTool) {
      EXPECT_EQ(triage.reply, std::nullopt);
    } else {
      // Both sides may be empty, as for the blank line, so an empty reply alone does not mean that
      // a tool has to run. Calling handle() here leaves the counter alone, since these lines run
      // no tool.
      EXPECT_EQ(triage.reply, f.server.handle(c.line)) << "the reply handle() gives";
    }
  }
  EXPECT_EQ(f.calls, 0) << "triage never runs a tool";
}

}  // namespace
}  // namespace kelvo
