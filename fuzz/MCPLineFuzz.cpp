// Feeds arbitrary bytes to the MCP server as one input line. Whatever it answers must be one
// compact JSON text on one line: an object, or an array of objects for a batch.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "AI/MCPServer.h"

namespace {
const kelvo::MCPServer& server() {
  static const kelvo::MCPServer instance(
      "kelvo", "0.2.0", "Fuzzing.",
      {kelvo::MCPTool{
          "echo", "Echo", "Gives its arguments back.",
          kelvo::JSONValue::object({{"type", "object"}}), true,
          [](const kelvo::JSONValue& arguments) {
            return kelvo::MCPToolResult::json(kelvo::JSONValue::object({{"args", arguments}}));
          }}});
  return instance;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  auto reply = server().handle(line);
  // The reader answers lines that run no tool itself: its answer must be the worker's.
  auto sorted = server().triage(line);
  if (!sorted.runsTool && sorted.reply != reply) std::abort();
  if (!reply) return 0;
  if (reply->find('\n') != std::string::npos) std::abort();
  auto value = kelvo::JSONValue::parse(*reply);
  if (!value || value->encoded() != *reply) std::abort();
  if (const auto* batch = value->arrayValue()) {
    if (batch->empty()) std::abort();
    for (const auto& element : *batch) {
      if (!element.isObject()) std::abort();
    }
  } else if (!value->isObject()) {
    std::abort();
  }
  return 0;
}
