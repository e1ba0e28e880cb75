#include "AI/KelvoBridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace kelvo {
namespace {

TEST(KelvoBridgeTest, MakesTheKelvoServerWithoutCallingItsProviders) {
  std::atomic<int> configCalls{0}, memoryCalls{0};
  MCPServer server = KelvoBridge::makeServer(
      "/nonexistent/data",
      [&] {
        ++configCalls;
        return BridgeConfig{};
      },
      [&] {
        ++memoryCalls;
        return true;
      });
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
  const JSONValue& result = *(*init)["result"];
  EXPECT_EQ(*result["protocolVersion"], JSONValue("2024-11-05"));
  EXPECT_EQ(*result["serverInfo"],
            JSONValue::object({{"name", "kelvo"}, {"title", "Kelvo"}, {"version", "0.2.0"}}));
  std::vector<std::string> names;
  for (const auto& tool : server.tools()) names.push_back(tool.name);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "search_screenshots", "search_memory", "recent_clipboard", "get_snippets",
                       "frontmost_context", "paste_snippet", "apply_window_layout"}));
  EXPECT_EQ(*result["instructions"], JSONValue(std::string(KelvoBridge::instructions)));
}

}  // namespace
}  // namespace kelvo
