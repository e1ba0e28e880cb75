// Feeds arbitrary bytes to the agent hook road: as an AI tool's hook input for the payload
// writer, as a received payload for the reader and the session tracker, and as a loose
// agent or model name. Whatever the writer builds must read back into an event.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "AI/AIUsage.h"
#include "AI/AgentSessions.h"
#include "Platform/Text.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kelvo::JSONValue;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)kelvo::agentVendorFromLoose(text);
  (void)kelvo::UsagePricing::rate(text);

  auto json = JSONValue::parse(text);
  const std::map<std::string, std::string> env = {{"PWD", "/p"}, {"TERM_PROGRAM", "t"}};
  JSONValue payload = kelvo::AgentEvent::payload("Stop", json, env, std::nullopt, "codex", 7);
  const auto* members = payload.objectValue();
  check(members != nullptr);
  for (const auto& [key, value] : *members) {
    if (key == "agent_pid") {
      check(value == JSONValue(7));
    } else {
      check(value.stringValue() != nullptr);
      check(key == "event" || !value.stringValue()->empty());
    }
  }
  if (const JSONValue* message = payload["message"]) {
    check(kelvo::text::graphemeCount(*message->stringValue()) <= 200);
  }
  auto event = kelvo::AgentEvent::fromPayload(payload, 1);
  check(event.has_value());
  check(event->vendor == kelvo::AgentVendor::codex && event->pid == 7);
  // The payload must also survive the wire.
  auto wire = JSONValue::parse(payload.encoded());
  check(wire && kelvo::AgentEvent::fromPayload(*wire, 1) == event);

  kelvo::AgentSessionTracker tracker;
  tracker.apply(*event);
  if (json) {
    if (auto received = kelvo::AgentEvent::fromPayload(*json, 2)) {
      (void)received->transition();
      tracker.apply(*received);
    }
  }
  tracker.prune(3, [](std::int32_t pid) { return pid % 2 == 1; });
  (void)tracker.headline();
  return 0;
}
