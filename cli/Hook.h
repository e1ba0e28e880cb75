// Hook mode of kelvo-mcp: one agent event from an AI tool's hook, forwarded to the desktop
// program over the bridge socket. It runs on every prompt of an agent, which waits for it,
// so it has one deadline from the start of the process and gives up quietly when it passes.
#pragma once

#include <chrono>

#include "AI/CommandLine.h"

namespace kelvo::hook {

using Clock = std::chrono::steady_clock;

// Reads the hook's input, builds the request and sends it, all before `start` plus the
// hook's deadline (`CommandLine::hookDeadline`). Writes nothing and never throws: the agent
// must not notice that the desktop program is away.
void forward(const CommandLine& line, Clock::time_point start);

}  // namespace kelvo::hook
