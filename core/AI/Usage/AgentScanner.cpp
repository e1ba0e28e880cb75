/*
 * Gathers usage, plan limits and session activity from the files of Claude Code, Codex, Copilot
 * and OpenCode, and from a folder of custom status files. A scan fixes its time window first, then
 * visits the enabled tools in a set order. Log files go through per-file states kept between
 * scans, while session files, OpenCode messages and custom files have no such state here. Usage is
 * not collected on the way: the scan notes where it lies, and one late step turns those notes into
 * the window's records or hands back the cached list. States whose files were not met are dropped
 * after that step.
 */
#include "AI/Usage/AgentScanner.h"

#include <algorithm>

#include "AI/Usage/LimitParsers.h"
#include "AI/Usage/OpenCodeReader.h"
#include "AI/Usage/StatusFiles.h"
#include "AI/Usage/UsageCollector.h"
#include "Platform/Directory.h"
#include "Platform/Files.h"

namespace kelvo {

namespace {

// 0001-01-01T00:00:00Z: older than any time a file can carry.
constexpr Date neverModified = -62'135'596'800;

// A file that cannot be looked at counts as endlessly old, so the age check on custom files passes
// over it without a case of its own.
Date modified(const std::string& path) {
  auto info = files::stat(path);
  return info ? info->modified : neverModified;
}

bool endsWith(std::string_view text, std::string_view end) {
  return text.ends_with(end);
}

// A folder that cannot be walked adds nothing and does not stop the others. A file changed exactly
// at `since` is kept.
std::vector<files::FoundFile> jsonl(const std::vector<std::string>& folders, Date since) {
  std::vector<files::FoundFile> kept;
  files::WalkOptions options;
  options.extension = "jsonl";
  for (const std::string& folder : folders) {
    auto found = files::walk(folder, options);
    if (!found) continue;
    for (auto& file : *found) {
      if (file.info.modified >= since) kept.push_back(std::move(file));
    }
  }
  return kept;
}

// Makes the tool's entry on first use, so a tool with nothing to report has no entry at all. The
// reference stays good while entries for other tools are added, as map nodes do not move.
SourceHealth& healthOf(AgentScanner::Result& result, AgentVendor vendor) {
  return result.health.try_emplace(vendor, SourceHealth(vendor)).first->second;
}

}  // namespace

AgentScanner::AgentScanner(AgentRoots roots, std::optional<std::string> custom)
    : customDir(std::move(custom)),
      roots_(std::move(roots)),
      enabled_(allAgentVendors.begin(), allAgentVendors.end()) {}

// Gives a copy, so the caller can go through it after the lock is released.
std::set<AgentVendor> AgentScanner::enabled() const {
  std::lock_guard guard(enabledLock_);
  return enabled_;
}

void AgentScanner::setEnabled(std::set<AgentVendor> vendors) {
  std::lock_guard guard(enabledLock_);
  enabled_ = std::move(vendors);
}

// Takes the lock for this one look. A scan asks once per tool, so a change made by `setEnabled`
// during a scan counts for the tools it has not reached yet.
bool AgentScanner::isEnabled(AgentVendor vendor) const {
  std::lock_guard guard(enabledLock_);
  return enabled_.count(vendor) > 0;
}

// An override replaces the usual folders and is not added to them; an override holding an empty
// list means no folders.
std::vector<std::string> AgentScanner::claudeProjectDirs() const {
  return overrideClaudeProjects ? *overrideClaudeProjects : roots_.claudeProjects();
}

std::vector<std::string> AgentScanner::codexLogDirs() const {
  return overrideCodexLogs ? *overrideCodexLogs : roots_.codexLogs();
}

// Does not take the scan lock, so it need not wait for a running scan. The custom folder is added
// whatever tools are enabled, and a folder named twice is listed twice.
std::vector<std::string> AgentScanner::watchRoots() const {
  std::vector<std::string> candidates;
  auto add = [&](const std::vector<std::string>& folders) {
    candidates.insert(candidates.end(), folders.begin(), folders.end());
  };
  if (isEnabled(AgentVendor::claudeCode)) {
    add(claudeProjectDirs());
    add(roots_.claudeSessions());
    add({files::join(roots_.home, "Library/Application Support/Claude")});
  }
  if (isEnabled(AgentVendor::codex)) add(codexLogDirs());
  if (isEnabled(AgentVendor::openCode)) add(roots_.openCodeData());
  if (isEnabled(AgentVendor::copilot)) add(roots_.copilotSessionState());
  if (customDir) add({*customDir});
  std::vector<std::string> existing;
  for (auto& folder : candidates) {
    if (files::exists(folder)) existing.push_back(std::move(folder));
  }
  return existing;
}

// The look-back of 518,400 seconds is six days of 24 hours. On a Wednesday in a week that began on
// Monday, the look-back is the earlier one. On the last day of a week holding a 25-hour day, the
// week start lies 522,000 seconds before today's start and wins by an hour. Without a week
// interval `weekStart` stays `now`, and the look-back decides.
Date AgentScanner::windowStart(Date now, const calendar::Calendar& calendar) {
  Date weekStart = now;
  if (auto week = calendar::weekInterval(calendar, now)) weekStart = week->start;
  Date dayStart = calendar::startOfDay(calendar, now).value_or(now) - windowLookBack;
  return std::min(weekStart, dayStart);
}

// Runs with the scan lock held, as it reads and replaces the cache. The state pointers must point
// into `files_` and stay good until the list is built.
UsageList AgentScanner::usageOfWindow(
    Date since, std::vector<std::pair<const FileState*, std::uint64_t>> usageFiles,
    std::vector<KeyedUsage> usageRead) {
  // The same states with the same stamps, the same records read whole and the same window:
  // the same entries as last time, which the previous scan already chose.
  bool same = usageCache_.valid && usageCache_.since == since && usageCache_.files == usageFiles &&
              usageCache_.read == usageRead;
  if (!same) {
    // Emptied before the rebuild, so a rebuild cut short by an exception leaves a cache marked not
    // valid instead of a half-filled one.
    usageCache_ = {};
    UsageCollector collector;
    std::size_t records = usageRead.size();
    for (const auto& [state, stamp] : usageFiles) records += state->usage.size();
    collector.reserve(records);
    for (const auto& [state, stamp] : usageFiles) {
      for (const KeyedUsage& keyed : state->usage) collector.borrow(keyed.key, keyed.entry);
    }
    for (const KeyedUsage& keyed : usageRead) collector.borrow(keyed.key, keyed.entry);
    // The collector has borrowed from `usageFiles`' states and from `usageRead`, so the list is
    // made before the moves below.
    usageCache_.usage = collector.entries(since);
    usageCache_.since = since;
    usageCache_.files = std::move(usageFiles);
    usageCache_.read = std::move(usageRead);
    usageCache_.valid = true;
  }
  return usageCache_.usage;
}

// Waits for a running scan to end, since it takes the scan lock.
std::size_t AgentScanner::fileStateCount() const {
  std::lock_guard guard(lock_);
  return files_.files().size();
}

AgentScanner::Result AgentScanner::scan(Date now, const calendar::Calendar& calendar,
                                        bool claudeUsage) {
  std::lock_guard guard(lock_);
  const Date since = windowStart(now, calendar);
  Result result;
  // Also decides which states outlive the scan: a state whose path is not in here at the end is
  // forgotten.
  std::set<std::string> seenPaths;
  // Where the usage of this scan comes from, in visiting order: the log files' states, then
  // the records read whole (OpenCode).
  std::vector<std::pair<const FileState*, std::uint64_t>> usageFiles;
  std::vector<KeyedUsage> usageRead;

  // `info` is what listing the file just found, so a file that did not change costs that
  // one look and nothing more. The files of one tool are read together (on several threads
  // when there is much to read) and then taken in one by one, in the order they were found.
  auto takeIn = [&](std::vector<LogFiles::ReadRequest> batch) {
    // A file met twice (folders that overlap) is taken in once: the usage collected from
    // its state is borrowed, so that state must not be read again during the scan.
    std::erase_if(batch,
                  [&](const LogFiles::ReadRequest& r) { return !seenPaths.insert(r.path).second; });
    // `states[i]` belongs to `batch[i]`, so duplicates are removed before this call. `usageFiles`
    // holds on to the addresses while later batches are read, so `files_` must neither move nor
    // drop a state until the usage is collected.
    auto states = files_.readAll(batch, now, std::max<std::size_t>(readThreads, 1));
    for (std::size_t i = 0; i < batch.size(); ++i) {
      const FileState& state = *states[i];
      healthOf(result, batch[i].vendor).merge(state.health);
      if (!state.usage.empty()) usageFiles.emplace_back(&state, state.stamp);
      // Only the last reading of a file is passed on; earlier ones in the same file are superseded
      // by it.
      if (!state.limits.empty()) result.limits.push_back(state.limits.back());
      if (auto event = state.activityEvent(now)) result.events.push_back(std::move(*event));
    }
  };
  auto requests = [](const std::vector<files::FoundFile>& found, AgentVendor vendor) {
    std::vector<LogFiles::ReadRequest> batch;
    batch.reserve(found.size());
    for (const auto& file : found) batch.push_back({file.path, vendor, file.info});
    return batch;
  };

  // A tool that is switched off skips its branch, so its paths are never marked as seen and its
  // file states are dropped at the end of the scan.
  if (isEnabled(AgentVendor::claudeCode)) {
    if (claudeUsage) {
      takeIn(requests(jsonl(claudeProjectDirs(), since), AgentVendor::claudeCode));
    } else {
      // Marks the known project logs as seen without reading them. Otherwise the clean-up at the
      // end would drop their states, and the next scan with usage would have to read those logs
      // from the start.
      for (const auto& [path, state] : files_.files()) {
        if (state.vendor == AgentVendor::claudeCode && endsWith(path, ".jsonl")) {
          seenPaths.insert(path);
        }
      }
    }
    std::set<std::string> live;
    for (const std::string& folder : roots_.claudeSessions()) {
      auto names = files::listNames(folder);
      if (!names) continue;
      SourceHealth& health = healthOf(result, AgentVendor::claudeCode);
      health.lastRead = now;
      for (const std::string& name : *names) {
        if (!endsWith(name, ".json")) continue;
        // Sized before reading: a file of the cap or larger is neither read nor counted.
        auto bytes = files::readFile(files::join(folder, name), statusFileSize - 1);
        if (!bytes) continue;
        ++health.seen;
        auto event = ClaudeSessionFile::event(*bytes, name, now);
        if (!event) continue;
        ++health.understood;
        // A file of a process that has ended still counts as understood, but gives no event and no
        // live id. A file without a pid cannot be checked and is taken as live.
        if (event->pid && !ProcessProbe::isAlive(*event->pid)) continue;
        live.insert(event->sessionID);
        result.events.push_back(std::move(*event));
      }
    }
    // Set even when `live` is empty, so "looked and found no session" differs from "tool not
    // scanned", which leaves no entry.
    result.liveIDs[AgentSource::sessionFile][AgentVendor::claudeCode] = std::move(live);
    if (auto bytes =
            files::readFile(roots_.claudeDesktopPlanHistory(), ClaudeDesktopLimits::maxBytes)) {
      if (auto reading = ClaudeDesktopLimits::parse(*bytes, now)) {
        result.limits.push_back(std::move(*reading));
      }
    }
  }

  if (isEnabled(AgentVendor::codex)) {
    takeIn(requests(jsonl(codexLogDirs(), since), AgentVendor::codex));
  }

  if (isEnabled(AgentVendor::copilot)) {
    std::vector<LogFiles::ReadRequest> batch;
    for (const std::string& folder : roots_.copilotSessionState()) {
      auto names = files::listNames(folder);
      if (!names) continue;
      for (const std::string& name : *names) {
        // Each session has a folder of its own, so the one file name is tried in every listed
        // name. A name without that file fails the look and is passed over.
        std::string candidate = files::join(files::join(folder, name), "events.jsonl");
        auto info = files::stat(candidate);
        if (info && info->modified >= since) {
          batch.push_back({std::move(candidate), AgentVendor::copilot, *info});
        }
      }
    }
    takeIn(std::move(batch));
  }

  if (isEnabled(AgentVendor::openCode)) {
    for (const std::string& folder : roots_.openCodeData()) {
      if (!files::exists(folder)) continue;
      SourceHealth health(AgentVendor::openCode);
      std::string database = files::join(folder, "opencode.db");
      // The storage folder is read only when there is no database file, so the two are never both
      // counted for one folder.
      auto messages = files::exists(database)
                          ? OpenCodeReader::readDatabase(database, since, health, now)
                          : OpenCodeReader::readStorage(folder, since, health, now);
      healthOf(result, AgentVendor::openCode).merge(health);
      std::map<std::string, const OpenCodeMessage*> latest;
      for (const OpenCodeMessage& message : messages) {
        // The usage is copied because `messages` ends with this folder while `usageRead` is used
        // after all tools. The prefix marks the key as an OpenCode one.
        if (message.usage) usageRead.push_back({"oc:" + message.id, *message.usage});
        auto [it, inserted] = latest.try_emplace(message.sessionID, &message);
        // The newest message speaks for its session; of two created at the same time, the first
        // met stays. The pointers lead into `messages`, which must not change until the events are
        // made.
        if (!inserted && message.created > it->second->created) it->second = &message;
      }
      for (const auto& [session, message] : latest) {
        // An unfinished message 1,500 seconds old is still working. At 2,400 seconds it is not,
        // and as `last` is then its creation time, the 1,200-second limit drops it. So a `done`
        // event always comes from a completed message.
        bool working = !message->completed && now - message->created < openCodeWorking;
        Date last = message->completed.value_or(message->created);
        if (!working && now - last >= openCodeRecent) continue;
        AgentEvent event;
        event.sessionID = "opencode:" + session;
        event.event = "log";
        event.vendor = AgentVendor::openCode;
        event.source = AgentSource::log;
        event.state = working ? AgentState::working : AgentState::done;
        event.cwd = message->cwd;
        event.date = last;
        result.events.push_back(std::move(event));
      }
    }
  }

  if (customDir) {
    if (auto names = files::listNames(*customDir)) {
      for (const std::string& name : *names) {
        if (!endsWith(name, ".json")) continue;
        std::string path = files::join(*customDir, name);
        // The file's change time serves twice: a file changed 86,400 seconds ago or more is
        // skipped, and the parser gets the same time for the others.
        Date changed = modified(path);
        if (now - changed >= customFileAge) continue;
        auto bytes = files::readFile(path, statusFileSize - 1);
        if (!bytes) continue;
        auto contents = CustomAgentFile::parse(*bytes, name, changed);
        if (!contents) continue;
        for (auto& event : contents->events) result.events.push_back(std::move(event));
        if (contents->limits) result.limits.push_back(std::move(*contents->limits));
      }
    }
  }

  std::vector<std::string> gone;
  // Paths are gathered first because forgetting a state while walking the same map could break the
  // walk.
  for (const auto& [path, state] : files_.files()) {
    if (!seenPaths.count(path)) gone.push_back(path);
  }
  // Comes before the forgetting, so that the cache already names this scan's states and holds no
  // pointer to one about to be dropped.
  result.usage = usageOfWindow(since, std::move(usageFiles), std::move(usageRead));
  for (const auto& path : gone) files_.forget(path);
  return result;
}

}  // namespace kelvo
