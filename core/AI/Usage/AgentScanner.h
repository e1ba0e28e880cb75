// The one reader of the AI coding tools' own files: one `scan` visits every enabled tool's
// folders, reads what is new, and gives the usage records of the scan window, plan-limit
// readings, session activity events, the ids of live Claude Code sessions and per-tool
// source health.
//
// Thread safety: scans of one scanner run one at a time (`lock_` is held for the whole
// scan, file reading included, on the caller's thread; a large read also uses up to
// `readThreads` - 1 helper threads, each on files of its own, all joined before the scan
// goes on, so the result is the same as reading the files one by one). The enabled set has its own
// lock, always taken after the scan lock when both are held. `customDir` and the two override lists
// are set before the scanner is shared, or from the thread that scans. The scanner writes nothing;
// between scans it remembers only its per-file read states, in memory.
#pragma once

#include <map>
#include <memory>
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

// The usage records of a scan: an immutable list that copies by sharing, so a scan that
// finds nothing changed hands back the list of the scan before without copying a record.
// Reads like a constant vector, and is one where a vector is asked for.
class UsageList {
 public:
  UsageList() = default;
  UsageList(std::vector<UsageEntry> entries)  // NOLINT(google-explicit-constructor)
      : entries_(std::make_shared<const std::vector<UsageEntry>>(std::move(entries))) {}

  const std::vector<UsageEntry>& entries() const { return entries_ ? *entries_ : none(); }
  operator const std::vector<UsageEntry>&() const {  // NOLINT(google-explicit-constructor)
    return entries();
  }
  auto begin() const { return entries().begin(); }
  auto end() const { return entries().end(); }
  std::size_t size() const { return entries().size(); }
  bool empty() const { return entries().empty(); }
  const UsageEntry& operator[](std::size_t i) const { return entries()[i]; }
  const UsageEntry& front() const { return entries().front(); }
  const UsageEntry& back() const { return entries().back(); }
  friend bool operator==(const UsageList& a, const UsageList& b) {
    return a.entries_ == b.entries_ || a.entries() == b.entries();
  }

 private:
  static const std::vector<UsageEntry>& none() {
    static const std::vector<UsageEntry> empty;
    return empty;
  }
  std::shared_ptr<const std::vector<UsageEntry>> entries_;
};

class AgentScanner {
 public:
  static constexpr double windowLookBack = 518'400;
  static constexpr std::uint64_t statusFileSize = 1'000'000;  // this size or more: skipped
  static constexpr double customFileAge = 86'400;
  static constexpr double openCodeWorking = 1'800;
  static constexpr double openCodeRecent = 1'200;

  struct Result {
    UsageList usage;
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
  // How many threads read the log files of a scan, the scanning one included (1: that one
  // alone). The result does not depend on it.
  std::size_t readThreads = LogFiles::defaultThreads();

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
  // The usage of the window from the states of the files taken in (with their stamps) and
  // the records read whole, in visiting order, each response once.
  UsageList usageOfWindow(Date since,
                          std::vector<std::pair<const FileState*, std::uint64_t>> usageFiles,
                          std::vector<KeyedUsage> usageRead);

  // What the last scan's usage was made of, and the list it gave: a scan that finds
  // everything as it was hands that list back without choosing or copying again.
  struct UsageCache {
    bool valid = false;
    Date since = 0;
    std::vector<std::pair<const FileState*, std::uint64_t>> files;
    std::vector<KeyedUsage> read;
    UsageList usage;
  };

  const AgentRoots roots_;
  mutable std::mutex enabledLock_;
  std::set<AgentVendor> enabled_;
  mutable std::mutex lock_;
  LogFiles files_;
  UsageCache usageCache_;
};

}  // namespace kelvo
