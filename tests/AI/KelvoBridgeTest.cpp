/*
 * Checks an MCP server built in-process, with no socket or child process: JSON-RPC lines go into
 * its handle method and the replies are parsed back. The first test covers construction, then the
 * initialize answer and the order of the tool list. The second sends tools/call messages through
 * two helpers, one that makes the call and one that extracts the reply's text, over a table of
 * argument sets. It then feeds each tool the names from its own schema, so the refusals and the
 * published schemas are held together.
 */
#include "AI/KelvoBridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace kelvo {
namespace {

TEST(KelvoBridgeTest, MakesTheKelvoServerWithoutCallingItsProviders) {
  // The provider lambdas capture these counters by reference, so they are declared before the
  // server and outlive it.
  std::atomic<int> configCalls{0}, memoryCalls{0};
  MCPServer server = KelvoBridge::makeServer(
      "/nonexistent/data",
      [&] {
        ++configCalls;
        return BridgeConfig{};
      },
      [&] {
        ++memoryCalls;
        return MemorySwitch::Reading{};
      });
  // The counts are read before the first request, so they speak for construction alone; the
  // initialize call below comes after them and is not covered.
  EXPECT_EQ(configCalls, 0);
  EXPECT_EQ(memoryCalls, 0);
  EXPECT_EQ(server.name(), "kelvo");
  EXPECT_EQ(server.version(), "0.2.0");
  EXPECT_EQ(KelvoBridge::version, "0.2.0");
  EXPECT_TRUE(server.instructions().starts_with("Kelvo is the user's Mac utility."));
  EXPECT_TRUE(server.instructions().ends_with("if they are denied, don't retry without asking."));

  auto init = JSONValue::parse(*server.handle(
      R"({"id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})"));
  ASSERT_TRUE(init);
  // Indexing a JSONValue gives a pointer, null for an absent key, hence the dereference at each
  // step.
  const JSONValue& result = *(*init)["result"];
  EXPECT_EQ(*result["protocolVersion"], JSONValue("2024-11-05"));
  // The whole object is compared, so an extra or missing serverInfo field fails as well as a
  // changed value.
  EXPECT_EQ(*result["serverInfo"],
            JSONValue::object({{"name", "kelvo"}, {"title", "Kelvo"}, {"version", "0.2.0"}}));
  std::vector<std::string> names;
  for (const auto& tool : server.tools()) names.push_back(tool.name);
  // Vectors compare in order, so moving a tool in the list fails here just as adding or renaming
  // one does.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "search_screenshots", "search_memory", "recent_clipboard", "get_snippets",
                       "frontmost_context", "paste_snippet", "apply_window_layout"}));
  EXPECT_EQ(*result["instructions"], JSONValue(std::string(KelvoBridge::instructions)));
}

// Every tool's schema admits no arguments beyond its own: a misspelt name is answered as an
// argument error, never ignored (a search would answer unfiltered), while the values of listed
// names keep their lenient readings.
TEST(KelvoBridgeTest, ArgumentsNoSchemaListsAreRefusedByName) {
  test::TempDir dir;  // an empty data folder: every read answers an empty list
  MCPServer server = KelvoBridge::makeServer(
      dir.path(), [] { return BridgeConfig{}; }, [] { return MemorySwitch::Reading{}; });
  // Returns the reply's result member, or a default JSONValue when the reply does not parse or
  // carries no result.
  auto call = [&](const std::string& tool, const JSONValue& arguments) {
    const std::string line =
        JSONValue::object(
            {{"jsonrpc", "2.0"},
             {"id", 1},
             {"method", "tools/call"},
             {"params", JSONValue::object({{"name", tool}, {"arguments", arguments}})}})
            .jsonString();
    auto reply = JSONValue::parse(*server.handle(line));
    const JSONValue* result = reply ? (*reply)["result"] : nullptr;
    return result ? *result : JSONValue();
  };
  auto textOf = [](const JSONValue& result) {
    const JSONValue* content = result["content"];
    if (!content || !content->arrayValue() || content->arrayValue()->empty()) return std::string();
    return *(*content->arrayValue())[0]["text"]->stringValue();
  };
  struct Case {
    const char* name;
    std::string tool;
    JSONValue arguments;
    std::string error;  // empty: no argument error
  };
  // Longer than the 64 characters an error may quote, so the expected message holds 64 of these
  // 100.
  const std::string longName(100, 'x');
  const std::vector<Case> cases = {
      {"a misspelt query", "search_screenshots", JSONValue::object({{"qeury", "invoice"}}),
       "Unknown argument `qeury`."},
      {"beside known ones", "recent_clipboard",
       JSONValue::object({{"limit", 5}, {"query", "x"}, {"since", "2024-01-01"}}),
       "Unknown argument `since`."},
      {"a tool without arguments", "frontmost_context", JSONValue::object({{"app", "Mail"}}),
       "Unknown argument `app`."},
      {"an acting tool acts on nothing", "paste_snippet",
       JSONValue::object({{"snippet", ";wifi"}, {"valeus", JSONValue::object({})}}),
       "Unknown argument `valeus`."},
      {"the memory tool", "search_memory", JSONValue::object({{"query", "x"}, {"kind", "clip"}}),
       "Unknown argument `kind`."},
      {"a name of a nested schema is no argument", "apply_window_layout",
       JSONValue::object({{"layout", "leftHalf"}, {"type", "string"}}), "Unknown argument `type`."},
      {"the name is redacted", "get_snippets", JSONValue::object({{"call +49 30 1234567", 1}}),
       "Unknown argument `call [PHONE]`."},
      {"the name is cut to 64 characters", "get_snippets", JSONValue::object({{longName, 1}}),
       "Unknown argument `" + std::string(64, 'x') + "`."},
      {"a number for from is ignored", "search_screenshots", JSONValue::object({{"from", 5}}), ""},
      {"an out-of-range month rolls over", "search_screenshots",
       JSONValue::object({{"from", "2024-13-01"}}), ""},
      {"arguments that are no object count as absent", "get_snippets", JSONValue("qeury"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const JSONValue result = call(c.tool, c.arguments);
    // These rows only rule out the unknown-argument error; an empty list or another message passes
    // too.
    if (c.error.empty()) {
      EXPECT_FALSE(textOf(result).starts_with("Unknown argument")) << result.jsonString();
    } else {
      EXPECT_EQ(textOf(result), c.error);
      EXPECT_EQ(*result["isError"], JSONValue(true));
      // A null pointer here means the key is absent altogether, not present with a null value.
      EXPECT_EQ(result["structuredContent"], nullptr);
    }
  }
  // Each tool takes every name its own schema lists.
  for (const auto& tool : server.tools()) {
    // Only the names matter here: each gets a default JSONValue, and a complaint about a value or
    // a missing argument would still pass.
    JSONValue::Object all;
    // The dereferences require each tool to publish a properties object, even one that takes no
    // arguments.
    for (const auto& [name, schema] : *tool.inputSchema["properties"]->objectValue()) {
      all[name] = JSONValue();
    }
    const JSONValue result = call(tool.name, JSONValue(all));
    EXPECT_FALSE(textOf(result).starts_with("Unknown argument"))
        << tool.name << ": " << result.jsonString();
  }
}

}  // namespace
}  // namespace kelvo
