// Feeds arbitrary bytes to the readers of other tools' small status files: Claude Code's
// session files, custom agent files and OpenCode's message JSON. None may crash, and what
// they return must be sane.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "AI/Usage/OpenCodeReader.h"
#include "AI/Usage/StatusFiles.h"

namespace {

void checkAgentStatusFile(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvo;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (auto event = ClaudeSessionFile::event(bytes, "123.json", 5)) {
    checkAgentStatusFile(!event->sessionID.empty() && event->event.starts_with("status:"));
    checkAgentStatusFile(std::isfinite(event->date) && event->source == AgentSource::sessionFile);
  }
  if (auto contents = CustomAgentFile::parse(bytes, "agent.json", 5)) {
    checkAgentStatusFile(!contents->agent.empty());
    for (const auto& event : contents->events) checkAgentStatusFile(event.state.has_value());
    if (contents->limits) {
      checkAgentStatusFile(!contents->limits->windows.empty());
      for (const auto& window : contents->limits->windows) {
        checkAgentStatusFile(window.usedPercent >= 0 && window.usedPercent <= 100);
      }
    }
  }
  if (auto json = JSONValue::parse(bytes)) {
    if (auto message = OpenCodeReader::message(*json, "id", "session")) {
      checkAgentStatusFile(std::isfinite(message->created) && !message->model.empty());
      if (message->usage)
        checkAgentStatusFile(message->usage->totalTokens() > 0 || message->usage->input < 0);
    }
  }
  return 0;
}
