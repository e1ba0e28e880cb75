// Set-up snippets that the user pastes into AI coding tools: Claude Code's hooks section, a
// Cursor hooks file, the command that registers kelvo-mcp as an MCP server, and a one-line
// pattern for any tool that can run a command on its events. Built from the path of the
// kelvo-mcp executable; nothing here writes a file. Pure functions; any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kelvo {

struct AISetup {
  static constexpr std::array<std::string_view, 7> hookEvents = {
      "SessionStart", "UserPromptSubmit", "PreToolUse", "PostToolUse", "Notification",
      "Stop",         "SessionEnd"};
  static constexpr std::array<std::string_view, 3> cursorHookEvents = {"beforeSubmitPrompt",
                                                                       "afterFileEdit", "stop"};

  // {"hooks": {<event>: [{"hooks": [{"type": "command", "command": "<binary> hook <event>",
  // "timeout": 5}]}]}}, with "matcher": "*" beside the inner "hooks" of the two tool-use
  // events; pretty-printed, keys sorted.
  static std::string hooksJSON(std::string_view binary);
  // {"version": 1, "hooks": {<event>: [{"command": "<binary> hook <event> --agent cursor"}]}}.
  static std::string cursorHooksJSON(std::string_view binary);
  static std::string claudeMCPAddCommand(std::string_view binary);
  static std::string genericHookCommand(std::string_view binary);

  // The text as one word of a POSIX shell command line: unchanged when every character is
  // a letter or a number of any script, or one of "/._-+" (the empty text too); otherwise
  // in single quotes, each single quote written as '\''.
  static std::string quoted(std::string_view text);
};

}  // namespace kelvo
