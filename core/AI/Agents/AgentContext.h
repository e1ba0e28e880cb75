// Agent ranking: the tracked sessions in the order in which they deserve the user's
// attention, each with a score and a short reason to show.
//
// `AgentRanker` is the seam through which another ranker (one that knows the user's focus)
// takes the place of `DefaultAgentRanker`. Values and pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "AI/AgentSessions.h"
#include "AI/Agents/AgentLimits.h"
#include "AI/Agents/AgentVendor.h"
#include "Platform/Calendar.h"

namespace kelvo {

// What a ranker knows of one agent.
struct AgentSignal {
  std::string id;
  AgentVendor vendor = AgentVendor::other;
  AgentState state = AgentState::idle;
  std::optional<std::string> project;
  std::optional<std::string> cwd;
  std::string title;
  Date stateSince = 0;
  Date lastActivity = 0;
  Date started = 0;
  AgentSource source = AgentSource::hook;
  bool stale = false;
  bool background = false;
  std::optional<std::string> terminalBundleID;
  // Used share of the vendor's most used plan-limit window that has not reset, in percent.
  std::optional<double> limitUsedPercent;

  bool operator==(const AgentSignal&) const = default;

  // One signal per session, in order. A vendor's limit percent is the highest headline
  // percent among its readings at `now`.
  static std::vector<AgentSignal> from(const std::vector<AgentSession>& sessions,
                                       const std::vector<LimitReading>& limits, Date now);
};

// What a ranker knows of the user's situation.
struct AgentRankingContext {
  Date now = 0;
  std::optional<std::string> frontmostBundleID;
  std::optional<std::string> frontmostWindowTitle;
  std::optional<std::string> focusProject;

  bool operator==(const AgentRankingContext&) const = default;
};

struct RankedAgent {
  AgentSignal signal;
  double score = 0;  // higher ranks first
  std::string reason;

  bool operator==(const RankedAgent&) const = default;
  const std::string& id() const { return signal.id; }
};

class AgentRanker {
 public:
  virtual ~AgentRanker() = default;
  // The signals as ranked agents, best first.
  virtual std::vector<RankedAgent> rank(const std::vector<AgentSignal>& signals,
                                        const AgentRankingContext& context) const = 0;
};

// Approval first, then waiting, working, finished and idle; the longer an agent waits the
// higher it climbs, the longer it works or has been done the lower it sinks. Quiet and
// background agents drop, an agent whose terminal is already in front drops a little, the
// focused project rises, and a working agent near its plan limit rises a little. Equal
// scores go to the later activity, then keep their input order.
class DefaultAgentRanker final : public AgentRanker {
 public:
  std::vector<RankedAgent> rank(const std::vector<AgentSignal>& signals,
                                const AgentRankingContext& context) const override;
};

}  // namespace kelvo
