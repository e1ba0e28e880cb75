/*
 * Builds each snippet around one executable path. The path first becomes a single shell word in
 * `quoted`; then it is either placed straight into a command line or joined with an event name by
 * `hookCommand` and stored in a JSON tree that is printed at the end. Shell quoting therefore
 * happens before JSON encoding.
 */
#include "AI/AISetup.h"

#include "AI/JSONValue.h"
#include "Platform/ShellQuote.h"

namespace kelvo {
namespace {

// Letters and numbers of any script stand bare (an accented letter with its marks too); anything
// else, however harmless to a shell, gets quoted. An empty path stays empty.
constexpr shell::BareCharacters kBarePathCharacters{"/._-+", true, false};

// Takes the path already quoted; quoting it again here would make the quotes part of the file
// name.
std::string hookCommand(const std::string& quotedBinary, std::string_view event) {
  return quotedBinary + " hook " + std::string(event);
}

}  // namespace

std::string AISetup::quoted(std::string_view text) {
  return shell::quoted(text, kBarePathCharacters);
}

std::string AISetup::hooksJSON(std::string_view binary) {
  const std::string bin = quoted(binary);
  JSONValue::Object events;
  for (std::string_view event : hookEvents) {
    JSONValue::Object command;
    command.emplace("type", "command");
    command.emplace("command", hookCommand(bin, event));
    command.emplace("timeout", 5);
    JSONValue::Object entry;
    entry.emplace("hooks", JSONValue::Array{JSONValue(std::move(command))});
    // Only the two tool-use events get a matcher; the other events' entries hold just "hooks".
    if (event == "PreToolUse" || event == "PostToolUse") entry.emplace("matcher", "*");
    events.emplace(std::string(event), JSONValue::Array{JSONValue(std::move(entry))});
  }
  JSONValue::Object document;
  document.emplace("hooks", std::move(events));
  return JSONValue(std::move(document)).prettyString();
}

std::string AISetup::cursorHooksJSON(std::string_view binary) {
  const std::string bin = quoted(binary);
  JSONValue::Object events;
  for (std::string_view event : cursorHookEvents) {
    JSONValue::Object entry;
    // `AgentEvent::fromPayload` reads a missing agent as Claude, so Cursor's commands name theirs.
    entry.emplace("command", hookCommand(bin, event) + " --agent cursor");
    events.emplace(std::string(event), JSONValue::Array{JSONValue(std::move(entry))});
  }
  JSONValue::Object document;
  document.emplace("version", 1);
  document.emplace("hooks", std::move(events));
  return JSONValue(std::move(document)).prettyString();
}

std::string AISetup::claudeMCPAddCommand(std::string_view binary) {
  // The "--" ends the options of `claude` itself; what follows is the server's command.
  return "claude mcp add --scope user kelvo -- " + quoted(binary);
}

std::string AISetup::genericHookCommand(std::string_view binary) {
  return quoted(binary) +
         " hook <UserPromptSubmit|Stop|Notification|SessionEnd> --agent <name>   # hook JSON on "
         "stdin";
}

}  // namespace kelvo
