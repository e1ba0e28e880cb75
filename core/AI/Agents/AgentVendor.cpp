/*
 * Maps vendors to their names, lists the folders where each tool keeps its data, and walks the
 * process table to find the agent behind a hook. One table feeds the vendor names and symbols. The
 * folder lists are built from `home` and the variables in `environment`, with `unique` dropping
 * repeats, and `detected` then tests which of them exist. The process queries keep no state, so
 * two calls about one process may see different moments.
 */
#include "AI/Agents/AgentVendor.h"

#include <algorithm>

#include "Platform/Files.h"
#include "Platform/Text.h"

namespace kelvo {
namespace {

struct VendorRow {
  AgentVendor vendor;
  std::string_view raw, displayName, symbol;
};

// The `other` row must stay last, because `row` falls back to the final entry for a value it does
// not find. The raw names are also what `agentVendorFromString` accepts.
constexpr std::array<VendorRow, 6> vendorRows = {{
    {AgentVendor::claudeCode, "claude", "Claude Code", "asterisk"},
    {AgentVendor::codex, "codex", "Codex", "chevron.left.forwardslash.chevron.right"},
    {AgentVendor::openCode, "opencode", "OpenCode", "curlybraces"},
    {AgentVendor::copilot, "copilot", "Copilot", "person.2.wave.2"},
    {AgentVendor::cursor, "cursor", "Cursor", "cursorarrow.rays"},
    {AgentVendor::other, "other", "Agent", "sparkle"},
}};

const VendorRow& row(AgentVendor vendor) {
  for (const auto& r : vendorRows) {
    if (r.vendor == vendor) return r;
  }
  return vendorRows.back();
}

// Matches the whole name, case included.
bool isShell(const std::string& name) {
  static constexpr std::array<std::string_view, 6> shells = {"sh",   "bash", "zsh",
                                                             "dash", "fish", "env"};
  return std::find(shells.begin(), shells.end(), name) != shells.end();
}

// Keeps the order of `folders`, so the variable's folder stays ahead of the defaults.
std::vector<std::string> inEach(const std::vector<std::string>& folders, std::string_view name) {
  std::vector<std::string> out;
  out.reserve(folders.size());
  for (const auto& folder : folders) out.push_back(files::join(folder, name));
  return out;
}

}  // namespace

std::string_view toString(AgentVendor vendor) {
  return row(vendor).raw;
}

std::optional<AgentVendor> agentVendorFromString(std::string_view raw) {
  for (const auto& r : vendorRows) {
    if (r.raw == raw) return r.vendor;
  }
  return std::nullopt;
}

// "GitHub_Copilot" becomes "github-copilot" and gives `copilot`, which is why the underscore step
// precedes the tests. "open-code" counts only as the whole name: "open-code-cli" gives `other`.
AgentVendor agentVendorFromLoose(std::string_view name) {
  std::string s = text::lowercased(name);
  std::replace(s.begin(), s.end(), '_', '-');
  const std::string_view v = s;
  if (v.starts_with("claude")) return AgentVendor::claudeCode;
  if (v.starts_with("codex")) return AgentVendor::codex;
  if (v.starts_with("opencode") || v == "open-code") return AgentVendor::openCode;
  if (v.starts_with("copilot") || v.find("github-copilot") != std::string_view::npos) {
    return AgentVendor::copilot;
  }
  if (v.starts_with("cursor")) return AgentVendor::cursor;
  return AgentVendor::other;
}

std::string_view displayName(AgentVendor vendor) {
  return row(vendor).displayName;
}
std::string_view symbol(AgentVendor vendor) {
  return row(vendor).symbol;
}

// ---- AgentRoots -----------------------------------------------------------------------------

std::optional<std::string> AgentRoots::env(const std::string& name) const {
  auto it = environment.find(name);
  // A variable set to nothing counts as unset, so the callers go on with the defaults alone.
  if (it == environment.end() || it->second.empty()) return std::nullopt;
  // The tilde is expanded first, since a path still starting with "~" would look like a relative
  // one.
  return files::absolutePath(files::expandTilde(it->second));
}

// Compares resolved paths but returns them as given. If CLAUDE_CONFIG_DIR is a link to `.claude`
// under `home`, the link's path is kept and the default dropped. The linear search suits the two
// or three entries the callers pass.
std::vector<std::string> AgentRoots::unique(const std::vector<std::string>& paths) {
  std::vector<std::string> out, keys;
  for (const auto& path : paths) {
    std::string key = files::resolvedPath(path);
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    keys.push_back(std::move(key));
    out.push_back(path);
  }
  return out;
}

std::vector<std::string> AgentRoots::claudeConfigDirs() const {
  std::vector<std::string> all;
  if (auto dir = env("CLAUDE_CONFIG_DIR")) all.push_back(*dir);
  all.push_back(files::join(home, ".claude"));
  all.push_back(files::join(home, ".config/claude"));
  return unique(all);
}

std::vector<std::string> AgentRoots::claudeProjects() const {
  return inEach(claudeConfigDirs(), "projects");
}

std::vector<std::string> AgentRoots::claudeSessions() const {
  return inEach(claudeConfigDirs(), "sessions");
}

std::string AgentRoots::claudeDesktopPlanHistory() const {
  return files::join(home, "Library/Application Support/Claude/plan-usage-history.json");
}

std::vector<std::string> AgentRoots::codexHomes() const {
  std::vector<std::string> all;
  if (auto dir = env("CODEX_HOME")) all.push_back(*dir);
  all.push_back(files::join(home, ".codex"));
  return unique(all);
}

std::vector<std::string> AgentRoots::codexLogs() const {
  std::vector<std::string> out;
  // Both folders of one home come before those of the next, so the list alternates between live
  // and archived sessions.
  for (const auto& codexHome : codexHomes()) {
    out.push_back(files::join(codexHome, "sessions"));
    out.push_back(files::join(codexHome, "archived_sessions"));
  }
  return out;
}

std::vector<std::string> AgentRoots::openCodeData() const {
  std::vector<std::string> all;
  // The subfolder is joined on before `unique` runs, so two roots whose "opencode" folders resolve
  // to the same place still count once.
  if (auto dir = env("XDG_DATA_HOME")) all.push_back(files::join(*dir, "opencode"));
  all.push_back(files::join(home, ".local/share/opencode"));
  return unique(all);
}

std::vector<std::string> AgentRoots::copilotSessionState() const {
  std::vector<std::string> all;
  if (auto dir = env("COPILOT_HOME")) all.push_back(files::join(*dir, "session-state"));
  all.push_back(files::join(home, ".copilot/session-state"));
  return unique(all);
}

std::string AgentRoots::cursorHome() const {
  return files::join(home, ".cursor");
}

std::string AgentRoots::customAgentDir(const std::string& dataDir) {
  return files::join(dataDir, "agents");
}

bool AgentRoots::exists(const std::string& path) {
  return files::exists(path);
}

// For Claude Code and Codex the session subfolders are tested and not the config folder, so a bare
// `.claude` or `.codex` does not count as present. For Cursor its home folder alone is enough.
std::set<AgentVendor> AgentRoots::detected() const {
  auto any = [](const std::vector<std::string>& paths) {
    return std::any_of(paths.begin(), paths.end(), [](const auto& p) { return exists(p); });
  };
  std::set<AgentVendor> out;
  if (any(claudeProjects()) || any(claudeSessions())) out.insert(AgentVendor::claudeCode);
  if (any(codexLogs())) out.insert(AgentVendor::codex);
  if (any(openCodeData())) out.insert(AgentVendor::openCode);
  if (any(copilotSessionState())) out.insert(AgentVendor::copilot);
  if (exists(cursorHome())) out.insert(AgentVendor::cursor);
  return out;
}

// ---- ProcessProbe ---------------------------------------------------------------------------

bool ProcessProbe::isAlive(std::int32_t pid) {
  return process::isAlive(pid);
}

std::optional<std::int32_t> ProcessProbe::parent(std::int32_t of) {
  auto entry = process::facts(of);
  // A missing entry and a parent id of 0 or 1 look the same to the caller.
  if (!entry || entry->parent < 2) return std::nullopt;
  return entry->parent;
}

std::optional<std::string> ProcessProbe::name(std::int32_t of) {
  auto entry = process::facts(of);
  if (!entry) return std::nullopt;
  return entry->name;
}

// An optional holding false is itself true in a condition, so callers have to look at the value
// inside.
std::optional<bool> ProcessProbe::hasTerminal(std::int32_t pid) {
  auto entry = process::facts(pid);
  if (!entry) return std::nullopt;
  return entry->hasTerminal();
}

std::int32_t ProcessProbe::agentPID(std::int32_t fromHookParent) {
  // Supplies the real process table; the overload taking a `Lookup` holds the walk and can run on
  // any table.
  return agentPID(fromHookParent, [](std::int32_t pid) { return process::facts(pid); });
}

std::int32_t ProcessProbe::agentPID(std::int32_t fromHookParent, const Lookup& lookup) {
  std::int32_t pid = fromHookParent;
  // From 900 (sh) with parent 850 (zsh) with parent 700 (claude), two moves reach 700, where the
  // name is no shell and the loop ends. The bound also ends the walk if parent ids form a loop.
  // After a third move the process reached is not looked up, so the result may itself be a shell.
  for (int moves = 0; moves < 3; ++moves) {
    auto entry = lookup(pid);
    if (!entry || !isShell(entry->name)) break;
    // Tested before moving, so the walk stays on the last shell and does not step to the system's
    // first process.
    if (entry->parent < 2) break;
    pid = entry->parent;
  }
  return pid;
}

}  // namespace kelvo
