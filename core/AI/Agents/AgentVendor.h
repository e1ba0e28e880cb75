// Agent vendors and the process probe: which AI coding tool stands behind a session, and
// facts about the processes that run it.
//
// Everything here is pure apart from the process table it reads; safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "Platform/Process.h"

namespace kelvo {

// Facts about processes by id, read from the process table at the moment of the call.
struct ProcessProbe {
  // Reads one process-table entry; nothing when the process cannot be read.
  using Lookup = std::function<std::optional<process::ProcessFacts>(std::int32_t)>;

  // The agent process above a hook. AI tools usually run a hook command through a shell,
  // so the hook's parent may be a shell rather than the agent: while the current process is
  // one of sh, bash, zsh, dash, fish or env, move to its parent, at most three times,
  // stopping early when the process cannot be read or its parent id is below 2. Gives the
  // id reached (the given one when it is no shell or cannot be read).
  static std::int32_t agentPID(std::int32_t fromHookParent);
  static std::int32_t agentPID(std::int32_t fromHookParent, const Lookup& lookup);
};

}  // namespace kelvo
