// kelvo-mcp: the command-line door through which AI coding tools reach the assistant.
//
// Serve mode answers MCP on standard input and output; hook mode forwards one agent hook
// event to the desktop program over the bridge socket and always exits 0. The start-up path
// stays lean on purpose (no regular expressions compiled, no database opened): a hook runs
// on every prompt of an agent.
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "AI/AgentSessions.h"
#include "AI/Agents/AgentVendor.h"
#include "AI/BridgeClient.h"
#include "AI/BridgeConfig.h"
#include "AI/BridgeProtocol.h"
#include "AI/CommandLine.h"
#include "AI/JSONValue.h"
#include "AI/KelvoBridge.h"
#include "Memory/MemorySwitch.h"
#include "Platform/Concurrency.h"
#include "Platform/Process.h"
#include "Platform/Uuid.h"

namespace {

using kelvo::CommandLine;

// The hook input is read for at most this long: a hook runner that never closes the pipe
// must not hang the agent that waits for the hook.
constexpr auto hookInputTimeout = std::chrono::milliseconds(1000);
constexpr std::size_t maxHookInputBytes = 1'000'000;
constexpr double hookBridgeTimeout = 1.5;

void print(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

[[noreturn]] void serve(const CommandLine& line) {
  std::signal(SIGPIPE, SIG_IGN);
  const std::string dataDir = line.dataDir(kelvo::BridgePaths::defaultDataDir());
  const auto server = kelvo::KelvoBridge::makeServer(
      dataDir,
      [settings = std::make_shared<kelvo::BridgeConfigReader>(dataDir)] {
        return settings->load();
      },
      [] { return kelvo::MemorySwitch::read(std::string(kelvo::MemorySwitch::appDomain)); });
  server.runStdio();
  // Tasks may still run: flush and leave without running static destructors under them.
  kelvo::exitProcess(0);
}

void forwardHook(const CommandLine& line) {
  // A desktop program that hangs up must not end this process with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  const std::string dataDir = line.dataDir(kelvo::BridgePaths::defaultDataDir());
  std::optional<kelvo::JSONValue> hookJSON;
  if (!kelvo::process::isTerminal(0)) {
    hookJSON =
        kelvo::JSONValue::parse(kelvo::process::readInput(0, maxHookInputBytes, hookInputTimeout));
  }
  const auto agentPID = kelvo::ProcessProbe::agentPID(kelvo::process::parentPid());
  auto payload =
      kelvo::AgentEvent::payload(line.eventName(), hookJSON, kelvo::process::environment(),
                                 std::nullopt, line.option("--agent"), agentPID);
  kelvo::BridgeRequest request{
      kelvo::uuid::v4(), std::string(kelvo::toString(kelvo::BridgeKind::hook)), std::move(payload)};
  try {
    kelvo::BridgeClient::send(request, kelvo::BridgePaths::socket(dataDir), hookBridgeTimeout);
  } catch (const kelvo::BridgeError&) {
    // Nobody to tell: the agent must not notice that the desktop program is away.
  }
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine line = CommandLine::scan(argc, argv);
  switch (line.mode) {
    case CommandLine::Mode::version:
      print(stdout, CommandLine::versionText(kelvo::KelvoBridge::version));
      return 0;
    case CommandLine::Mode::help:
      print(stdout, CommandLine::helpText(kelvo::KelvoBridge::version));
      return 0;
    case CommandLine::Mode::unknown:
      print(stderr, CommandLine::unknownCommandText(line.commandWord()));
      return 2;
    case CommandLine::Mode::hook:
      try {
        forwardHook(line);
      } catch (...) {
        // Hook mode exits 0 whatever happened.
      }
      return 0;
    case CommandLine::Mode::serve:
      serve(line);
  }
  return 0;
}
