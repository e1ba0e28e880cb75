/*
 * Answers whether the tools' log folders exist and turns one scan's usage records into a summary.
 * Folder paths and scan state stay in the agent scanner, which copies of a `UsageScanner` share.
 */
#include "AI/Usage/UsageScanner.h"

#include <algorithm>

#include "Platform/Files.h"

namespace kelvo {

namespace {

bool anyExists(const std::vector<std::string>& folders) {
  return std::any_of(folders.begin(), folders.end(),
                     [](const std::string& f) { return files::linkStat(f).has_value(); });
}

}  // namespace

UsageScanner::UsageScanner(const AgentRoots& roots)
    : scanner_(std::make_shared<AgentScanner>(roots)) {}

UsageScanner::UsageScanner(std::shared_ptr<AgentScanner> scanner) : scanner_(std::move(scanner)) {}

UsageScanner UsageScanner::forFolders(const std::string& claudeDir, const std::string& codexDir) {
  // Both overrides are in place before the scanner is wrapped, so no scan can run on the default
  // folders.
  auto scanner = std::make_shared<AgentScanner>(AgentRoots{"/nonexistent-kelvo-home", {}});
  scanner->overrideClaudeProjects = std::vector<std::string>{claudeDir};
  scanner->overrideCodexLogs = std::vector<std::string>{codexDir};
  return UsageScanner(std::move(scanner));
}

bool UsageScanner::hasClaude() const {
  return anyExists(scanner_->claudeProjectDirs());
}

bool UsageScanner::hasCodex() const {
  return anyExists(scanner_->codexLogDirs());
}

UsageSummary UsageScanner::summary(Date now, const calendar::Calendar& calendar) {
  // One `now` and one calendar serve both the scan and the summary, so they agree on the moment
  // and the time zone.
  return UsageSummary::make(scanner_->scan(now, calendar, true).usage, now, calendar);
}

}  // namespace kelvo
