// Following the append-only JSON Lines logs of Claude Code, Codex and GitHub Copilot CLI
// from scan to scan: each file's state remembers how far it was read and what its lines
// yielded, so a later read handles only the appended bytes.
//
// A file is known by its path, its (device, inode) and a hash of its first 4 KiB: Linux
// hands a freed inode number to the next new file at once, so a log replaced under the same
// path may carry the old number. The states live in memory only. Reading another tool's
// files never writes them and never throws.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AI/AIUsage.h"
#include "AI/AgentSessions.h"
#include "AI/Agents/AgentLimits.h"
#include "AI/Agents/AgentVendor.h"
#include "AI/JSONValue.h"
#include "AI/Usage/Loose.h"
#include "Platform/Files.h"

namespace kelvo {

struct KeyedUsage {
  std::string key;  // names the model response, so that a scan counts it once
  UsageEntry entry;
  bool operator==(const KeyedUsage&) const = default;
};

struct FileState {
  static constexpr std::size_t readChunk = 4 * 1024 * 1024;
  static constexpr std::size_t longestLine = 32 * 1024 * 1024;  // this long or longer: skipped
  static constexpr std::size_t headBytes = 4096;
  static constexpr double recentActivity = 1200;

  AgentVendor vendor = AgentVendor::other;
  std::string path;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;  // at the last read
  std::int64_t offset = 0;
  Date modified = 0;
  std::uint64_t headHash = 0;    // of the first `headLength` bytes at the last read
  std::uint64_t headLength = 0;  // at most `headBytes`
  SourceHealth health;
  // In file order; adjacent Claude Code lines of one key are one record (see `consume`).
  std::vector<KeyedUsage> usage;
  std::vector<LimitReading> limits;
  std::optional<std::string> sessionID;
  std::optional<std::string> cwd;
  std::string model = "unknown";
  bool subagent = false;
  std::optional<Date> turnStarted;
  std::optional<Date> turnEnded;
  std::optional<Date> lastEvent;
  bool ended = false;
  std::int64_t codexCounter = 0;
  // Codex: the last cumulative total seen; a row repeating it adds nothing.
  std::optional<JSONValue> codexTotal;
  // Codex: a sub-agent or fork file before its first own turn holds its parent's rows.
  bool replayingHistory = false;
  int copilotShutdowns = 0;
  // Inside a line of `longestLine` bytes or more, which is passed over up to its line feed.
  bool skippingLine = false;
  // Changes whenever `usage` may have changed (a read that opened the file, a fresh start);
  // never the same for two states of one process. A scan that meets the same states with
  // the same stamps as the scan before has the same usage to hand back.
  std::uint64_t stamp = 0;

  FileState() = default;
  FileState(AgentVendor v, std::string p) : vendor(v), path(std::move(p)), health(v) {}

  // Applies one complete line (without its line feed). `now` stamps records without a time.
  void consume(std::string_view line, Date now);
  // The session's current activity, for Codex and Copilot CLI logs.
  std::optional<AgentEvent> activityEvent(Date now) const;
};

// The per-file states of one scanner. Not thread-safe: the owner serialises its calls.
class LogFiles {
 public:
  // Below this many new bytes in all, a batch is read on the calling thread.
  static constexpr std::uint64_t parallelBytes = 1024 * 1024;
  static constexpr std::size_t maxThreads = 4;
  // The hardware's threads, at most `maxThreads`.
  static std::size_t defaultThreads();

  struct ReadRequest {
    std::string path;
    AgentVendor vendor = AgentVendor::other;
    std::optional<files::FileStat> known;  // the file's `stat` when the caller just took it
  };

  // Brings the state of `path` up to date and returns it. `clock` is the current time.
  // `known` is the file's `stat` when the caller just took it; otherwise it is taken here.
  const FileState& read(const std::string& path, AgentVendor vendor, Date clock,
                        const std::optional<files::FileStat>& known = std::nullopt);
  // The same for several distinct paths, on up to `threads` threads (this one included); the
  // states come back in the order of `requests` and are what reading them one by one gives.
  std::vector<const FileState*> readAll(const std::vector<ReadRequest>& requests, Date clock,
                                        std::size_t threads);
  void forget(const std::string& path) { files_.erase(path); }
  const std::map<std::string, FileState>& files() const { return files_; }

 private:
  FileState& stateFor(const std::string& path, AgentVendor vendor);

  std::map<std::string, FileState> files_;
  std::string buffer_;  // reused by every read on the calling thread
};

}  // namespace kelvo
