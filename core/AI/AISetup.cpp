#include "AI/AISetup.h"

#include "AI/JSONValue.h"
#include "Platform/Text.h"

namespace kelvo {
namespace {

bool isSafeCodePoint(char32_t c) {
  return text::isLetter(c) || text::isNumber(c) || c == '/' || c == '.' || c == '_' || c == '-' ||
         c == '+';
}

// A character is safe when it starts with a safe code point and the rest only marks it
// (an accent on a letter); anything else, however harmless to a shell, gets quoted.
bool isSafeCharacter(std::string_view cluster) {
  std::size_t offset = 0;
  if (!isSafeCodePoint(text::nextCodePoint(cluster, offset))) return false;
  while (offset < cluster.size()) {
    if (!text::isMark(text::nextCodePoint(cluster, offset))) return false;
  }
  return true;
}

bool allSafe(std::string_view text) {
  while (!text.empty()) {
    std::string_view cluster = text::graphemePrefix(text, 1);
    if (cluster.empty() || !isSafeCharacter(cluster)) return false;
    text.remove_prefix(cluster.size());
  }
  return true;
}

std::string hookCommand(const std::string& quotedBinary, std::string_view event) {
  return quotedBinary + " hook " + std::string(event);
}

}  // namespace

std::string AISetup::quoted(std::string_view text) {
  if (allSafe(text)) return std::string(text);
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += "'";
  return out;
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
    entry.emplace("command", hookCommand(bin, event) + " --agent cursor");
    events.emplace(std::string(event), JSONValue::Array{JSONValue(std::move(entry))});
  }
  JSONValue::Object document;
  document.emplace("version", 1);
  document.emplace("hooks", std::move(events));
  return JSONValue(std::move(document)).prettyString();
}

std::string AISetup::claudeMCPAddCommand(std::string_view binary) {
  return "claude mcp add --scope user kelvo -- " + quoted(binary);
}

std::string AISetup::genericHookCommand(std::string_view binary) {
  return quoted(binary) +
         " hook <UserPromptSubmit|Stop|Notification|SessionEnd> --agent <name>   # hook JSON on "
         "stdin";
}

}  // namespace kelvo
