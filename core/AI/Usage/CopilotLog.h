// One line of a GitHub Copilot CLI session event log ("events.jsonl") turned into the one
// fact we track: the session started or resumed, a turn started or ended, the session ended,
// or it ended with per-model token totals. Stateless; the current time is a parameter (used
// only for an event without a time). Nothing here throws or writes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AI/AIUsage.h"

namespace kelvo {

struct CopilotRecord {
  enum class Kind { started, turnStarted, turnEnded, ended, usage };

  Kind kind = Kind::started;
  std::optional<std::string> cwd;  // `started`
  Date date = 0;                   // time of the event
  std::vector<UsageEntry> usage;   // `usage`: one entry per model

  bool operator==(const CopilotRecord&) const = default;
};

namespace CopilotLog {

std::optional<CopilotRecord> parse(std::string_view line, Date now);

}  // namespace CopilotLog

}  // namespace kelvo
