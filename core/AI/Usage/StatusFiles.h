// The small JSON status files that tell what an agent is doing without a hook: Claude
// Code's per-session state files, and the custom agent files any tool (or the user) may
// write into the assistant's "agents" folder, which is our own public format.
//
// Pure functions of the file's bytes; the scanner lists, sizes and reads the files. Nothing
// here throws, writes or reads the clock.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AI/AgentSessions.h"
#include "AI/Agents/AgentLimits.h"

namespace kelvo {

namespace ClaudeSessionFile {

// One session's event; nothing when the bytes are not a JSON object or name no session.
// `now` dates a file that carries no readable time.
std::optional<AgentEvent> event(std::string_view bytes, std::string_view fileName, Date now);
// The state a status word (already lower-cased) stands for.
std::optional<AgentState> state(std::string_view word);

}  // namespace ClaudeSessionFile

namespace CustomAgentFile {

struct Contents {
  std::string agent;
  std::vector<AgentEvent> events;
  std::optional<LimitReading> limits;
  bool operator==(const Contents&) const = default;
};

std::optional<Contents> parse(std::string_view bytes, std::string_view fileName, Date modified);

}  // namespace CustomAgentFile

// The file's name without its last extension ("4242.json" gives "4242").
std::string_view fileStem(std::string_view fileName);

}  // namespace kelvo
