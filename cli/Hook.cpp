#include "Hook.h"

#include <csignal>
#include <optional>
#include <string>

#include "AI/AgentSessions.h"
#include "AI/Agents/AgentVendor.h"
#include "AI/BridgeClient.h"
#include "AI/BridgeProtocol.h"
#include "AI/JSONValue.h"
#include "Platform/Process.h"
#include "Platform/Uuid.h"

namespace kelvo::hook {
namespace {

constexpr std::size_t maxHookInputBytes = 1'000'000;

void send(const CommandLine& line, Clock::time_point start) {
  // A desktop program that hangs up must not end this process with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  const auto environment = process::environment();
  const auto found = environment.find(std::string(CommandLine::hookDeadlineVariable));
  const auto span = CommandLine::hookDeadline(
      found == environment.end() ? std::nullopt : std::optional<std::string>(found->second));
  const auto deadline = start + span;

  std::optional<JSONValue> hookJSON;
  if (!process::isTerminal(0)) {
    // The input gets at most its share of the span, so a runner that never closes the
    // pipe still leaves time to deliver what did arrive.
    const auto inputDeadline = start + CommandLine::hookInputShare(span);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(inputDeadline - Clock::now());
    hookJSON = JSONValue::parse(
        process::readInput(0, maxHookInputBytes, std::max(left, std::chrono::milliseconds(0))));
  }
  const auto agentPID = ProcessProbe::agentPID(process::parentPid());
  auto payload = AgentEvent::payload(line.eventName(), hookJSON, environment, std::nullopt,
                                     line.option("--agent"), agentPID);
  BridgeRequest request{uuid::v4(), std::string(toString(BridgeKind::hook)), std::move(payload)};
  BridgeClient::send(request, BridgePaths::socket(line.dataDir(BridgePaths::defaultDataDir())),
                     deadline);
}

}  // namespace

void forward(const CommandLine& line, Clock::time_point start) {
  try {
    send(line, start);
  } catch (...) {
    // Nobody to tell: a missing desktop program, a time-out or a bad reply are all the same
    // to the agent.
  }
}

}  // namespace kelvo::hook
