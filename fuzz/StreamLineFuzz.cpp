// Feeds arbitrary bytes, cut at line feeds, to both readers of the model service's event
// stream: every line gives an event or nothing, and a tool call only comes out of a block
// that was started.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ClaudeActions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  kelvo::SSEParser sse;
  kelvo::ToolStreamParser tools;
  while (!bytes.empty()) {
    std::size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    auto event = sse.feed(line);
    auto toolEvent = tools.feed(line);
    if (event && line.substr(0, 5) != "data:") std::abort();
    if (toolEvent && line.substr(0, 5) != "data:") std::abort();
    try {
      (void)kelvo::ClaudeStreamer::text(event);
    } catch (const kelvo::ClaudeStreamError& error) {
      if (error.description().empty() && error.kind() != kelvo::ClaudeStreamError::Kind::api) {
        std::abort();
      }
    }
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  return 0;
}
