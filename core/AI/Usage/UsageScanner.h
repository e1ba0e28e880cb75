// Usage totals straight from the tools' logs: one incremental scan through an agent scanner,
// summarised into today, this week and the last seven days.
//
// The scanner is shared, not copied; its own lock serialises scans from several threads.
#pragma once

#include <memory>
#include <string>

#include "AI/Usage/AgentScanner.h"
#include "AI/Usage/UsageSummary.h"

namespace kelvo {

class UsageScanner {
 public:
  explicit UsageScanner(const AgentRoots& roots);
  explicit UsageScanner(std::shared_ptr<AgentScanner> scanner);
  // A scanner of only these two folders: every other tool folder lies under a home folder
  // that does not exist.
  static UsageScanner forFolders(const std::string& claudeDir, const std::string& codexDir);

  const std::shared_ptr<AgentScanner>& scanner() const { return scanner_; }
  // Whether one of the Claude Code project folders (or Codex log folders) exists.
  bool hasClaude() const;
  bool hasCodex() const;
  UsageSummary summary(Date now, const calendar::Calendar& calendar);

 private:
  std::shared_ptr<AgentScanner> scanner_;
};

}  // namespace kelvo
