// The user's script commands: where they live, which files of that folder are commands and
// in which order they are listed, the text of a new script, and running one command under a
// time-out, capturing what it prints and cleaning up its whole process tree when it overruns.
//
// Every function is safe on any thread; runs share nothing. `runSync` holds its thread for
// the whole run (at most the time-out, plus 3 seconds of grace, plus the process listing).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Launcher/ScriptCommand.h"
#include "Launcher/ScriptOutput.h"
#include "Platform/Process.h"

namespace kelvo::ScriptCommandLibrary {

inline constexpr std::size_t kHeaderBytes = 8192;
inline constexpr std::size_t kStreamLimit = 1048576;
inline constexpr const char* kSearchPath =
    "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
inline constexpr const char* kTitleVariable = "RAYCAST_TITLE";

// The folder "Scripts" inside `base`, with a trailing "/"; nothing is created.
std::string defaultFolder(const std::string& base);

// The commands among the visible, executable regular files directly in `folder` (links,
// folders and other kinds are passed over), sorted by title case-insensitively in `locale`
// (ties keep listing order). A missing or unreadable folder gives none.
std::vector<ScriptCommand> scan(const std::string& folder, const std::string& locale = "");

// The text of a new script.
const std::string& scriptTemplate();

// Everything a run reads from its surroundings; `current()` is this process's.
struct RunContext {
  std::map<std::string, std::string> environment;
  std::string home;
  static RunContext current();
};

// Runs the command with `arguments` (as typed; one value per declared argument reaches the
// script) for at most `timeout` seconds. The script runs in a process group of its own; at the
// time-out the whole group and every descendant get SIGTERM, and SIGKILL once the script has
// ended or the grace period is over. Never fails: problems are reported in the result.
// Whether to ask first, which values are missing and how to show the output are the caller's.
ScriptOutput runSync(const ScriptCommand& command, const std::vector<std::string>& arguments,
                     double timeout, const RunContext& context = RunContext::current());

// `runSync` on a shared pool of worker threads.
std::future<ScriptOutput> run(ScriptCommand command, std::vector<std::string> arguments,
                              double timeout);

// The ids of the descendants of `pid`, breadth first, from /bin/ps (at most
// `process::kTreeLimit` - 1 of them); none when it cannot run.
std::vector<std::int32_t> descendants(std::int32_t pid);

// The breadth-first walk below `pid` over a table of (pid, parent) rows, each pid once, rows
// with a pid of 0 or less passed over: `process::walkTree` without the start, so at most
// `process::kTreeLimit` - 1 rows.
using ParentLink = process::ParentLink;
std::vector<ParentLink> descendantLinks(std::int32_t pid, const std::vector<ParentLink>& table);

}  // namespace kelvo::ScriptCommandLibrary
