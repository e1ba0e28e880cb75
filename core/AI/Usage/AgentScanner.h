// The one reader of the AI coding tools' own files: one `scan` visits every enabled tool's
// folders, reads what is new, and gives the usage records of the scan window, plan-limit
// readings, session activity events, the ids of live Claude Code sessions and per-tool
// source health.
//
// Thread safety: scans of one scanner run one at a time (`lock_` is held for the whole
// scan, file reading included, on the caller's thread). The enabled set has its own lock,
// always taken after the scan lock when both are held. `customDir` and the two override
// lists are set before the scanner is shared, or from the thread that scans. The scanner
// writes nothing; between scans it remembers only its per-file read states, in memory.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AI/AIUsage.h"
#include "AI/AgentSessions.h"
#include "AI/Agents/AgentLimits.h"
#include "AI/Agents/AgentVendor.h"
#include "AI/Usage/LogFiles.h"
#include "AI/Usage/Loose.h"
#include "Platform/CalendarValue.h"

namespace kelvo {

class AgentScanner {
 public:
  static constexpr double windowLookBack = 518'400;
  static constexpr std::uint64_t statusFileSize = 1'000'000;  // this size or more: skipped
  static constexpr double customFileAge = 86'400;
  static constexpr double openCodeWorking = 1'800;
  static constexpr double openCodeRecent = 1'200;

  struct Result {
    std::vector<UsageEntry> usage;
    std::vector<LimitReading> limits;
    std::vector<AgentEvent> events;
    std::map<AgentSource, std::map<AgentVendor, std::set<std::string>>> liveIDs;
    std::map<AgentVendor, SourceHealth> health;
    bool operator==(const Result&) const = default;
  };

  explicit AgentScanner(AgentRoots roots, std::optional<std::string> customDir = std::nullopt);
  AgentScanner(const AgentScanner&) = delete;
  AgentScanner& operator=(const AgentScanner&) = delete;

  const AgentRoots& roots() const { return roots_; }
  std::set<AgentVendor> enabled() const;
  void setEnabled(std::set<AgentVendor> vendors);

  std::optional<std::string> customDir;
  std::optional<std::vector<std::string>> overrideClaudeProjects;
  std::optional<std::vector<std::string>> overrideCodexLogs;

  std::vector<std::string> claudeProjectDirs() const;
  std::vector<std::string> codexLogDirs() const;
  // The existing folders worth watching for changes.
  std::vector<std::string> watchRoots() const;

  // The start of the week holding `now`, or the start of the day six days before today,
  // whichever is earlier.
  static Date windowStart(Date now, const calendar::Calendar& calendar);

  // One scan. `claudeUsage` false leaves Claude Code's project logs unread (their states
  // are kept). Never fails; what cannot be read is passed over.
  Result scan(Date now, const calendar::Calendar& calendar, bool claudeUsage);

  // How many per-file states the scanner keeps (for tests of their life).
  std::size_t fileStateCount() const;

 private:
  bool isEnabled(AgentVendor vendor) const;

  const AgentRoots roots_;
  mutable std::mutex enabledLock_;
  std::set<AgentVendor> enabled_;
  mutable std::mutex lock_;
  LogFiles files_;
};

}  // namespace kelvo
