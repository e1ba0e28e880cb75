// Agent vendors, tool folders and the process probe: which AI coding tool stands behind a
// session, where each tool keeps its local data, and facts about the processes that run it.
//
// Everything here is pure apart from the process table and the file system it reads (only
// ProcessProbe, AgentRoots::exists and AgentRoots::detected look outside); safe from any
// thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Process.h"

namespace kelvo {

// The AI tool behind a session, a usage record or a plan-limit reading. Raw values are the
// names written to payloads and files: "claude", "codex", "opencode", "copilot", "cursor",
// "other".
enum class AgentVendor { claudeCode, codex, openCode, copilot, cursor, other };

inline constexpr std::array<AgentVendor, 6> allAgentVendors = {
    AgentVendor::claudeCode, AgentVendor::codex,  AgentVendor::openCode,
    AgentVendor::copilot,    AgentVendor::cursor, AgentVendor::other};

std::string_view toString(AgentVendor vendor);
// Only the exact raw values (case included) are recognised.
std::optional<AgentVendor> agentVendorFromString(std::string_view raw);
// Any name a hook, file or command line carries: lower-cased with "_" read as "-", then by
// prefix ("claude…", "codex…", "opencode…" or "open-code", "copilot…" or containing
// "github-copilot", "cursor…"); anything else is `other`.
AgentVendor agentVendorFromLoose(std::string_view name);
// "Claude Code", "Codex", "OpenCode", "Copilot", "Cursor", "Agent".
std::string_view displayName(AgentVendor vendor);
// The name of a system symbol image that stands for the vendor.
std::string_view symbol(AgentVendor vendor);

// The tools' data folders under a home folder, moved by CLAUDE_CONFIG_DIR, CODEX_HOME,
// XDG_DATA_HOME and COPILOT_HOME. Each of those variables names one folder (the tools read
// the whole value as one path, so a ":" inside it is part of the name); a leading "~" in it
// stands for the real home folder of this process, not `home`. Every list gives the folder
// of the variable first, then the defaults under `home`, with folders that are the same
// after removing "." and ".." and resolving links listed once, at their first place.
// Folders that do not exist are listed all the same; only `exists` and `detected` look.
struct AgentRoots {
  std::string home;
  std::map<std::string, std::string> environment;

  bool operator==(const AgentRoots&) const = default;

  std::vector<std::string> claudeConfigDirs() const;  // $CLAUDE_CONFIG_DIR, .claude, .config/claude
  std::vector<std::string> claudeProjects() const;    // "projects" in each config folder
  std::vector<std::string> claudeSessions() const;    // "sessions" in each config folder
  std::string claudeDesktopPlanHistory() const;
  std::vector<std::string> codexHomes() const;    // $CODEX_HOME, .codex
  std::vector<std::string> codexLogs() const;     // "sessions", "archived_sessions" of each home
  std::vector<std::string> openCodeData() const;  // $XDG_DATA_HOME/opencode, default
  std::vector<std::string> copilotSessionState() const;  // $COPILOT_HOME/session-state, default
  std::string cursorHome() const;
  static std::string customAgentDir(const std::string& dataDir);

  // Whether a file or folder exists at the path.
  static bool exists(const std::string& path);
  // The tools whose data is present; `other` never is.
  std::set<AgentVendor> detected() const;

 private:
  std::optional<std::string> env(const std::string& name) const;
  static std::vector<std::string> unique(const std::vector<std::string>& paths);
};

// Facts about processes by id, read from the process table at the moment of the call. A
// process that ends between two queries reads like one that cannot be read.
struct ProcessProbe {
  // Reads one process-table entry; nothing when the process cannot be read.
  using Lookup = std::function<std::optional<process::ProcessFacts>(std::int32_t)>;

  // Whether a process with this id exists, also when it belongs to another user. Ids come
  // from other tools' files and names, so zero and negative ids (which would address
  // process groups) are never signalled and are not alive.
  static bool isAlive(std::int32_t pid);
  // The parent's id; nothing when the entry cannot be read or the parent id is below 2
  // (the system's first process is never an agent).
  static std::optional<std::int32_t> parent(std::int32_t of);
  // The kernel's short command name.
  static std::optional<std::string> name(std::int32_t of);
  // Whether the process has a controlling terminal; nothing when it cannot be read.
  static std::optional<bool> hasTerminal(std::int32_t pid);

  // The agent process above a hook. AI tools usually run a hook command through a shell,
  // so the hook's parent may be a shell rather than the agent: while the current process is
  // one of sh, bash, zsh, dash, fish or env, move to its parent, at most three times,
  // stopping early when the process cannot be read or its parent id is below 2. Gives the
  // id reached (the given one when it is no shell or cannot be read).
  static std::int32_t agentPID(std::int32_t fromHookParent);
  static std::int32_t agentPID(std::int32_t fromHookParent, const Lookup& lookup);
};

}  // namespace kelvo
