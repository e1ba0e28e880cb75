/*
 * Turns tracked sessions and plan-limit readings into signals, then scores and sorts them.
 * `AgentSignal::from` joins each session with its vendor's limit percent, and `rank` passes every
 * signal through `score` before sorting the results. The state sets a base score, time in that
 * state moves it within a capped band, and the later adjustments add or subtract fixed amounts.
 * Nothing is shared between calls, and the clock comes in as an argument.
 */
#include "AI/Agents/AgentContext.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "Platform/Text.h"

namespace kelvo {
namespace {

// The caps keep the state bands apart before adjustments: approval spans 1000 to 1300, waiting 800
// to 980, working 500 down to 380, finished 300 down to 100, idle 0. An agent waiting 10 minutes
// gets 800 + 30 = 830.
RankedAgent score(const AgentSignal& signal, const AgentRankingContext& context) {
  double m = (context.now - signal.stateSince) / 60;
  if (!(m > 0)) m = 0;  // negative, or not a number
  double score = 0;
  std::string reason;
  bool withMinutes = false;
  switch (signal.state) {
    case AgentState::needsApproval:
      score = 1000 + 5 * std::min(m, 60.0);
      reason = "needs approval";
      withMinutes = true;
      break;
    case AgentState::waiting:
      score = 800 + 3 * std::min(m, 60.0);
      reason = "waiting for you";
      withMinutes = true;
      break;
    case AgentState::working:
      score = 500 - std::min(m, 120.0);
      reason = "working";
      break;
    case AgentState::done:
      score = 300 - 10 * std::min(m, 20.0);
      reason = "finished";
      break;
    case AgentState::idle:
      score = 0;
      reason = "idle";
      break;
  }
  // Under one minute no count is shown, and 90 seconds reads "1 min". The upper bound also rejects
  // infinity, because casting a double that does not fit `long long` is undefined.
  if (withMinutes && m >= 1 && m < 9.2e18) {
    // Appended piece by piece: GCC 12's -Wrestrict misreads the inlined concatenation.
    reason.append(" ").append(std::to_string(static_cast<long long>(std::trunc(m)))).append(" min");
  }
  // Replaces the whole reason, minutes included, so it must run before the limit note is appended
  // below.
  if (signal.stale) {
    score -= 400;
    reason = "quiet";
  }
  // Enough to put a working agent under an idle foreground one: at most 500 - 600 = -100 against
  // 0.
  if (signal.background) score -= 600;
  if (context.frontmostBundleID && signal.terminalBundleID &&
      *context.frontmostBundleID == *signal.terminalBundleID && context.frontmostWindowTitle &&
      signal.project &&
      text::lowercased(*context.frontmostWindowTitle).find(text::lowercased(*signal.project)) !=
          std::string::npos) {
    score -= 150;  // its terminal window is already in front
  }
  // Compares whole names, while the window title above only has to contain the project.
  if (context.focusProject && signal.project &&
      text::lowercased(*context.focusProject) == text::lowercased(*signal.project)) {
    score += 120;
  }
  if (signal.state == AgentState::working && signal.limitUsedPercent &&
      *signal.limitUsedPercent >= 90) {
    score += 50;
    reason += " \u00B7 near its limit";
  }
  return RankedAgent{signal, score, std::move(reason)};
}

}  // namespace

std::vector<AgentSignal> AgentSignal::from(const std::vector<AgentSession>& sessions,
                                           const std::vector<LimitReading>& limits, Date now) {
  std::map<AgentVendor, double> percent;
  for (const auto& reading : limits) {
    auto headline = reading.headline(now);
    if (!headline) continue;
    // Keeps one percent per vendor: readings of 40 and 75 leave 75, whichever comes first.
    auto [it, inserted] = percent.try_emplace(reading.vendor, headline->usedPercent);
    if (!inserted) it->second = std::max(it->second, headline->usedPercent);
  }
  std::vector<AgentSignal> out;
  out.reserve(sessions.size());
  for (const auto& s : sessions) {
    AgentSignal signal;
    signal.id = s.id;
    signal.vendor = s.vendor;
    signal.state = s.state;
    signal.project = s.project();
    signal.cwd = s.cwd;
    signal.title = s.title();
    signal.stateSince = s.stateSince;
    signal.lastActivity = s.updated;
    signal.started = s.started;
    signal.source = s.source;
    signal.stale = s.stale;
    signal.background = s.background;
    signal.terminalBundleID = s.terminalBundleID;
    // Without a live window the percent stays empty, which rules out the near-limit bonus.
    if (auto it = percent.find(s.vendor); it != percent.end()) {
      signal.limitUsedPercent = it->second;
    }
    out.push_back(std::move(signal));
  }
  return out;
}

std::vector<RankedAgent> DefaultAgentRanker::rank(const std::vector<AgentSignal>& signals,
                                                  const AgentRankingContext& context) const {
  std::vector<RankedAgent> out;
  out.reserve(signals.size());
  for (const auto& signal : signals) out.push_back(score(signal, context));
  // Scores are finite, since every use of the minutes is capped, so comparing them gives a
  // consistent order.
  std::stable_sort(out.begin(), out.end(), [](const RankedAgent& a, const RankedAgent& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.signal.lastActivity > b.signal.lastActivity;
  });
  return out;
}

}  // namespace kelvo
