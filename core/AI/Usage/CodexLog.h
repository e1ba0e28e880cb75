// One line of a Codex session log turned into the facts we track about a Codex session:
// identity, working folder, sub-agent or fork, model, turn times, token usage and the plan
// limits Codex reports. Stateless; the current time is a parameter (used only for a record
// without a time of its own). Nothing here throws or writes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AI/AIUsage.h"
#include "AI/Agents/AgentLimits.h"
#include "AI/JSONValue.h"

namespace kelvo {

struct CodexRecord {
  enum class Kind { meta, model, cwd, turnStarted, turnEnded, usage, limits };

  Kind kind = Kind::meta;
  std::string text;                // session id of `meta`, name of `model`, folder of `cwd`
  std::optional<std::string> cwd;  // folder of `meta`
  bool subagent = false;           // `meta`: a sub-agent session
  bool replaysHistory = false;     // `meta`: a sub-agent or fork that starts with copied rows
  Date date = 0;                   // turn records
  std::optional<UsageEntry> usage;
  // `usage`: the cumulative "total_token_usage" object of the same row, when it has one.
  std::optional<JSONValue> totalUsage;
  std::optional<LimitReading> limits;

  bool operator==(const CodexRecord&) const = default;
};

namespace CodexLog {

// Nothing when the line yields no record (never an empty list).
std::optional<std::vector<CodexRecord>> parse(std::string_view line, std::string_view model,
                                              Date now);
std::optional<LimitReading> rateLimits(const JSONValue* value,
                                       const std::optional<std::string>& plan, Date at);

}  // namespace CodexLog

}  // namespace kelvo
