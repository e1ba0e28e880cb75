/*
 * Covers vendor names, the folders where each tool keeps its data, and facts about running
 * processes. Vendor names are parsed in two ways, strictly for raw values and loosely for names in
 * free form. AgentRoots derives its folders from a home path and a map of variables passed in, so
 * those tests use temporary folders and leave the process environment alone. ProcessProbe is
 * tested against real processes, and its walk up the parents also against a made-up table, where
 * each chain of shells is known.
 */
#include "AI/Agents/AgentVendor.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "Platform/Files.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

TEST(AgentVendor, RawValuesNamesAndSymbols) {
  struct Case {
    AgentVendor vendor;
    std::string_view raw, name, symbol;
  };
  // The rows must stand in the order of allAgentVendors, because the loop compares the two by
  // index. A new vendor needs a row at the same position.
  const Case cases[] = {
      {AgentVendor::claudeCode, "claude", "Claude Code", "asterisk"},
      {AgentVendor::codex, "codex", "Codex", "chevron.left.forwardslash.chevron.right"},
      {AgentVendor::openCode, "opencode", "OpenCode", "curlybraces"},
      {AgentVendor::copilot, "copilot", "Copilot", "person.2.wave.2"},
      {AgentVendor::cursor, "cursor", "Cursor", "cursorarrow.rays"},
      {AgentVendor::other, "other", "Agent", "sparkle"},
  };
  // This must be an ASSERT: the loop indexes allAgentVendors by the length of the table and would
  // read past its end if the table were longer.
  ASSERT_EQ(std::size(cases), allAgentVendors.size());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(allAgentVendors[i], c.vendor);
    EXPECT_EQ(toString(c.vendor), c.raw);
    EXPECT_EQ(agentVendorFromString(c.raw), c.vendor);
    EXPECT_EQ(displayName(c.vendor), c.name);
    EXPECT_EQ(symbol(c.vendor), c.symbol);
  }
  // Strict parsing is case-sensitive and has no fallback, so unknown text gives nullopt and not
  // AgentVendor::other.
  for (std::string_view raw : {"Claude", "claude-code", "", "agent"}) {
    EXPECT_EQ(agentVendorFromString(raw), std::nullopt) << raw;
  }
}

// Loose matching ignores case and treats an underscore like a hyphen. Claude, Codex and Cursor
// match at the start of the name, so "an-claude" is other. Copilot's "github-copilot" may stand
// anywhere, while OpenCode needs the whole name, so "open-code-x" fails. The last row puts a
// non-ASCII letter before "claude"; its literal is split because the "c" would otherwise be read
// as part of the hex escape.
TEST(AgentVendor, LooseNames) {
  const std::pair<std::string_view, AgentVendor> cases[] = {
      {"Claude_Code", AgentVendor::claudeCode},
      {"claude-desktop", AgentVendor::claudeCode},
      {"claude", AgentVendor::claudeCode},
      {"CODEX-cli", AgentVendor::codex},
      {"OPEN_CODE", AgentVendor::openCode},
      {"opencode", AgentVendor::openCode},
      {"open code", AgentVendor::other},
      {"open-code-x", AgentVendor::other},
      {"my-github-copilot-cli", AgentVendor::copilot},
      {"my_GitHub_Copilot", AgentVendor::copilot},
      {"copilot", AgentVendor::copilot},
      {"Cursor Agent", AgentVendor::cursor},
      {"", AgentVendor::other},
      {"an-claude", AgentVendor::other},
      {"\xC3\x89"
       "claude",
       AgentVendor::other},
  };
  for (const auto& [name, vendor] : cases) {
    EXPECT_EQ(agentVendorFromLoose(name), vendor) << name;
  }
}

// The folder named by a variable comes first and the defaults follow, without duplicates. Two
// spellings count as one folder when they resolve to the same place, and the first spelling is
// kept as written. Most of these folders do not exist, so the lists must not depend on presence.
TEST(AgentRoots, FoldersFollowTheEnvironment) {
  test::TempDir dir;
  const std::string home = dir.file("home");
  const std::string h = home + "/";
  // A tilde expands to the user's actual home and not to the home given to AgentRoots, so that row
  // needs this separate value.
  const std::string realHome = files::homeDirectory();
  std::filesystem::create_directories(h + ".claude");
  // The target comes first and the link second. The target has to exist for the link to resolve to
  // the default folder.
  std::filesystem::create_directory_symlink(h + ".claude", dir.file("link"));
  using Env = std::map<std::string, std::string>;
  struct Case {
    const char* why;
    Env env;
    std::vector<std::string> claude, codexLogs, openCode, copilot;
  };
  const std::vector<std::string> claudeDefault = {h + ".claude", h + ".config/claude"};
  const std::vector<std::string> codexDefault = {h + ".codex/sessions",
                                                 h + ".codex/archived_sessions"};
  const std::vector<std::string> openDefault = {h + ".local/share/opencode"};
  const std::vector<std::string> copilotDefault = {h + ".copilot/session-state"};
  // Each variable is extended in its own way: CLAUDE_CONFIG_DIR is used as it is, XDG_DATA_HOME
  // gets "/opencode", COPILOT_HOME "/session-state", and CODEX_HOME both sessions folders. The
  // "x/../.codex" value must match the default although neither x nor .codex exists under this
  // home.
  const Case cases[] = {
      {"no variables", {}, claudeDefault, codexDefault, openDefault, copilotDefault},
      {"empty variables add nothing",
       {{"CLAUDE_CONFIG_DIR", ""}, {"CODEX_HOME", ""}, {"XDG_DATA_HOME", ""}, {"COPILOT_HOME", ""}},
       claudeDefault,
       codexDefault,
       openDefault,
       copilotDefault},
      // The tools read each variable as one path, so a colon is part of the folder's name.
      {"a value with colons is one folder",
       {{"CLAUDE_CONFIG_DIR", "/a::/b"}, {"XDG_DATA_HOME", "/x:/y"}},
       {"/a::/b", h + ".claude", h + ".config/claude"},
       codexDefault,
       {"/x:/y/opencode", h + ".local/share/opencode"},
       copilotDefault},
      {"each variable first",
       {{"CLAUDE_CONFIG_DIR", "/c"}, {"CODEX_HOME", "/x"}, {"COPILOT_HOME", "/p"}},
       {"/c", h + ".claude", h + ".config/claude"},
       {"/x/sessions", "/x/archived_sessions", h + ".codex/sessions",
        h + ".codex/archived_sessions"},
       openDefault,
       {"/p/session-state", h + ".copilot/session-state"}},
      {"the default named again is listed once, first",
       {{"CLAUDE_CONFIG_DIR", h + "./.claude/"}, {"CODEX_HOME", h + "x/../.codex"}},
       {h + "./.claude/", h + ".config/claude"},
       {h + "x/../.codex/sessions", h + "x/../.codex/archived_sessions"},
       openDefault,
       copilotDefault},
      {"a link to the default is the default",
       {{"CLAUDE_CONFIG_DIR", dir.file("link")}},
       {dir.file("link"), h + ".config/claude"},
       codexDefault,
       openDefault,
       copilotDefault},
      {"a leading tilde is the real home folder",
       {{"CODEX_HOME", "~/cx"}},
       claudeDefault,
       {realHome + "/cx/sessions", realHome + "/cx/archived_sessions", h + ".codex/sessions",
        h + ".codex/archived_sessions"},
       openDefault,
       copilotDefault},
  };
  for (const auto& c : cases) {
    AgentRoots roots{home, c.env};
    EXPECT_EQ(roots.claudeConfigDirs(), c.claude) << c.why;
    std::vector<std::string> projects, sessions;
    for (const auto& d : c.claude) {
      // One row keeps a trailing slash in its folder, so the separator is added only where
      // missing; otherwise the expected path would contain a double slash.
      projects.push_back(d + (d.ends_with("/") ? "" : "/") + "projects");
      sessions.push_back(d + (d.ends_with("/") ? "" : "/") + "sessions");
    }
    EXPECT_EQ(roots.claudeProjects(), projects) << c.why;
    EXPECT_EQ(roots.claudeSessions(), sessions) << c.why;
    EXPECT_EQ(roots.codexLogs(), c.codexLogs) << c.why;
    EXPECT_EQ(roots.openCodeData(), c.openCode) << c.why;
    EXPECT_EQ(roots.copilotSessionState(), c.copilot) << c.why;
    // These two paths depend on the home folder alone, so they are the same for each set of
    // variables.
    EXPECT_EQ(roots.cursorHome(), h + ".cursor");
    EXPECT_EQ(roots.claudeDesktopPlanHistory(),
              h + "Library/Application Support/Claude/plan-usage-history.json");
  }
  EXPECT_EQ(AgentRoots::customAgentDir("/data/Kelvo"), "/data/Kelvo/agents");
}

TEST(AgentRoots, DetectsTheToolsPresent) {
  struct Case {
    std::vector<std::string> made;
    std::set<AgentVendor> expected;
  };
  // A bare .claude is not enough to detect Claude Code; a sessions or projects folder has to be
  // inside a config folder. For Cursor, .cursor alone suffices. Codex is found by its archived
  // sessions even without a sessions folder.
  const Case cases[] = {
      {{}, {}},
      {{".config/claude/sessions"}, {AgentVendor::claudeCode}},
      {{".claude"}, {}},
      {{".cursor"}, {AgentVendor::cursor}},
      {{".codex/archived_sessions", ".local/share/opencode", ".copilot/session-state/x"},
       {AgentVendor::codex, AgentVendor::openCode, AgentVendor::copilot}},
  };
  for (const auto& c : cases) {
    // A new folder for each row keeps one row's tools from being detected in the next.
    test::TempDir dir;
    for (const auto& path : c.made) std::filesystem::create_directories(dir.file(path));
    EXPECT_EQ((AgentRoots{dir.path(), {}}.detected()), c.expected)
        << ::testing::PrintToString(c.made);
  }
  test::TempDir dir;
  std::filesystem::create_directories(dir.file("elsewhere/projects"));
  // The home folder holds no .claude here, so detection can only succeed by following the
  // variable.
  EXPECT_EQ((AgentRoots{dir.path(), {{"CLAUDE_CONFIG_DIR", dir.file("elsewhere")}}}.detected()),
            std::set<AgentVendor>{AgentVendor::claudeCode});
}

TEST(ProcessProbe, FactsOfRealProcesses) {
  // A child that has exited but is not yet reaped still exists; once reaped it is gone.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit ends the child at once, without running exit handlers or flushing buffers copied from
  // the test process.
  if (child == 0) _exit(0);
  struct Case {
    std::int32_t pid;
    bool alive;
    const char* why;
  };
  const Case cases[] = {
      {process::currentPid(), true, "this process"},
      {1, true, "the first process"},
      {child, true, "an unreaped child"},
      {0, false, "zero would address this process group"},
      {-1, false, "minus one would address every process"},
      {-5, false, "a negative id would address a process group"},
      {0x7ffffff0, false, "no such process"},
  };
  // This has to run before the waitpid below. Whether the child is still running or has already
  // exited makes no difference, since both count as alive until it is reaped, so no wait is needed
  // first.
  for (const auto& c : cases) EXPECT_EQ(ProcessProbe::isAlive(c.pid), c.alive) << c.why;
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_FALSE(ProcessProbe::isAlive(child));

  // A parent id below 2 is reported as none, so the expectation allows for a test run started
  // directly by process 1.
  EXPECT_EQ(
      ProcessProbe::parent(process::currentPid()),
      process::parentPid() < 2 ? std::nullopt : std::optional<std::int32_t>(process::parentPid()));
  EXPECT_EQ(ProcessProbe::parent(1), std::nullopt);
  EXPECT_EQ(ProcessProbe::parent(0x7ffffff0), std::nullopt);
  auto name = ProcessProbe::name(process::currentPid());
  ASSERT_TRUE(name);
  // Names are compared by their first 15 characters. "kelvo_tests" has 11, so the cut changes
  // nothing now, but the check does depend on the executable having this name.
  EXPECT_EQ(*name, std::string("kelvo_tests").substr(0, 15));
  EXPECT_EQ(ProcessProbe::name(0x7ffffff0), std::nullopt);
  EXPECT_EQ(ProcessProbe::hasTerminal(0x7ffffff0), std::nullopt);
  // Only the presence of an answer is checked, because its value depends on whether the tests were
  // started from a terminal.
  EXPECT_TRUE(ProcessProbe::hasTerminal(process::currentPid()).has_value());
}

TEST(ProcessProbe, AgentPIDWalksUpThroughAtMostThreeShells) {
  // pid -> (name, parent)
  const std::map<std::int32_t, process::ProcessFacts> table = {
      {100, {"claude", 1, 0, {}}}, {101, {"zsh", 100, 0, {}}},    {102, {"sh", 101, 0, {}}},
      {103, {"bash", 102, 0, {}}}, {104, {"env", 103, 0, {}}},    {200, {"fish", 1, 0, {}}},
      {300, {"dash", 999, 0, {}}}, {400, {"bash-5", 100, 0, {}}}, {500, {"node", 101, 0, {}}},
  };
  // agentPID takes its lookup as an argument, so the walk can run on this table instead of the
  // system's processes.
  auto lookup = [&](std::int32_t pid) -> std::optional<process::ProcessFacts> {
    auto it = table.find(pid);
    if (it == table.end()) return std::nullopt;
    return it->second;
  };
  struct Case {
    std::int32_t start, expected;
    const char* why;
  };
  // From 103 the three moves go to 102, 101 and 100. From 104 they end at 101, which is returned
  // even though it is zsh. A parent below 2 is not entered, so 200 stays. At 300 the move to 999
  // is made first, and the failed lookup then ends the walk there.
  const Case cases[] = {
      {100, 100, "the hook parent is the agent itself"},
      {101, 100, "one shell"},
      {103, 100, "bash under sh under zsh: three moves"},
      {104, 101, "four shells: stops at the third ancestor, still a shell"},
      {200, 200, "a shell whose parent is below 2"},
      {300, 999, "a shell whose parent cannot be read: the parent is reached"},
      {400, 400, "names must match exactly"},
      {500, 500, "not a shell"},
      {777, 777, "no such process"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ProcessProbe::agentPID(c.start, lookup), c.expected) << c.why;
}

TEST(ProcessProbe, AgentPIDOnTheRealProcessTable) {
  // The test binary is no shell, so it is its own answer; a missing process stays as given.
  EXPECT_EQ(ProcessProbe::agentPID(process::currentPid()), process::currentPid());
  EXPECT_EQ(ProcessProbe::agentPID(0x7ffffff0), 0x7ffffff0);
}

}  // namespace
}  // namespace kelvo
