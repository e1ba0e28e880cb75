/*
 * Assembles the MCP server: makeServer creates the seven tools, wraps each in argument checks and
 * hands the list to MCPServer. At a call the wrapper runs first, and only arguments that pass
 * reach the tool's own handler. Three tools share one KelvoDataReader, memory search gets a
 * MemoryReader of its own, and the other three are given the socket path.
 */
#include "AI/KelvoBridge.h"

#include <memory>
#include <utility>
#include <vector>

#include "AI/BridgeProtocol.h"
#include "AI/KelvoBridgeTools.h"
#include "AI/KelvoDataReader.h"
#include "Memory/MemoryBridge.h"
#include "Platform/Files.h"

namespace kelvo::KelvoBridge {

// The tool names in this text must match those pasteSnippet and applyWindowLayout register.
const std::string_view instructions =
    "Kelvo is the user's Mac utility. These tools read Kelvo's local index: screenshots "
    "(searchable by the text "
    "inside them), clipboard history and saved snippets, plus what app and window the user has in "
    "front. Sensitive "
    "values (phones, emails, card numbers, door codes, passwords) come back as placeholders like "
    "[PHONE] unless the "
    "user turned redaction off. paste_snippet and apply_window_layout act on the user's Mac and "
    "wait for the user "
    "to approve them in Kelvo's notch; if they are denied, don't retry without asking.";

// Enforces the schema's `additionalProperties: false` by hand. For get_snippets, {"quer": "x"}
// gives "Unknown argument `quer`."; without the check the misspelt filter would be ignored and the
// query taken as empty.
std::optional<MCPToolResult> unknownArgument(const JSONValue& inputSchema,
                                             const JSONValue& arguments) {
  const JSONValue::Object* given = arguments.objectValue();
  const JSONValue* others = inputSchema["additionalProperties"];
  // Arguments that are no object pass here, so argumentsNotAnObject has to run first.
  if (given == nullptr || others == nullptr || *others != JSONValue(false)) return std::nullopt;
  const JSONValue* listed = inputSchema["properties"];
  for (const auto& [name, value] : *given) {
    if (listed != nullptr && (*listed)[name] != nullptr) continue;
    // The name is the caller's own text, so it is redacted whatever the settings say, and cut to
    // 64 characters.
    return MCPToolResult::error("Unknown argument `" + outgoing(name, true, 64) + "`.");
  }
  return std::nullopt;
}

std::optional<MCPToolResult> argumentsNotAnObject(const JSONValue& arguments) {
  if (arguments.isObject() || arguments.isNull()) return std::nullopt;
  return MCPToolResult::error("Couldn't read `arguments`. Use a JSON object.");
}

// Null counts as absent. A wrong type is an error because a handler reading the value as a string
// would drop it: a numeric `from` would search without its date limit.
std::optional<MCPToolResult> notAString(const JSONValue& arguments, std::string_view key,
                                        std::string_view use) {
  const JSONValue* value = arguments[key];
  if (value == nullptr || value->isNull() || value->isString()) return std::nullopt;
  return MCPToolResult::error("Couldn't read `" + std::string(key) + "`. " + std::string(use));
}

MCPTool checkingArguments(MCPTool tool) {
  if (tool.handler) {
    // The schema is copied, as the tool and the timed wrapper below still need it; the old handler
    // moves into the closure before the new one replaces it.
    tool.handler = [schema = tool.inputSchema,
                    run = std::move(tool.handler)](const JSONValue& arguments) -> MCPToolResult {
      if (auto error = argumentsNotAnObject(arguments)) return *error;
      if (auto error = unknownArgument(schema, arguments)) return *error;
      return run(arguments);
    };
  }
  // A tool with a deadline is called through its timed handler, which must check too.
  if (tool.timedHandler) {
    tool.timedHandler = [schema = tool.inputSchema, run = std::move(tool.timedHandler)](
                            const JSONValue& arguments,
                            MCPTool::Clock::time_point received) -> MCPToolResult {
      if (auto error = argumentsNotAnObject(arguments)) return *error;
      if (auto error = unknownArgument(schema, arguments)) return *error;
      // `received` is passed on unchanged, so time spent before the handler counts against the
      // deadline.
      return run(arguments, received);
    };
  }
  return tool;
}

MCPServer makeServer(const std::string& dataDir, ConfigProvider config,
                     SwitchProvider memoryEnabled,
                     std::optional<std::chrono::milliseconds> queryTime) {
  // The tool list, in listing order:
  //   search_screenshots, search_memory, recent_clipboard, get_snippets   (data-folder readers)
  //   frontmost_context, paste_snippet, apply_window_layout              (bridge socket)
  auto reader = std::make_shared<KelvoDataReader>(
      dataDir, queryTime.value_or(KelvoDataReader::defaultQueryTime));
  const std::string socket = BridgePaths::socket(dataDir);
  std::vector<MCPTool> tools;
  tools.push_back(searchScreenshots(reader, config));
  tools.push_back(searchMemory(std::make_shared<MemoryReader>(files::join(dataDir, "memory.sqlite"),
                                                              std::move(memoryEnabled)),
                               config));
  tools.push_back(recentClipboard(reader, config));
  tools.push_back(getSnippets(reader, config));
  tools.push_back(frontmostContext(socket, config));
  tools.push_back(pasteSnippet(socket, config));
  tools.push_back(applyWindowLayout(socket, config));
  // Wrapping comes after the whole list is built, so a tool added above gets the checks too.
  for (auto& tool : tools) tool = checkingArguments(std::move(tool));
  return MCPServer(std::string(serverName), std::string(version), std::string(instructions),
                   std::move(tools));
}

}  // namespace kelvo::KelvoBridge
