/*
 * Feeds word lists to CommandLine and checks what it makes of them. scan splits the words into a
 * mode, the positional words and the untouched input, and option, dataDir and eventName then
 * answer from that result. The fixed texts, the hook deadline and the server candidates need no
 * scan and are checked from their arguments alone. No test starts a program or touches the real
 * arguments of the process.
 */
#include "AI/CommandLine.h"

#include <gtest/gtest.h>

#include "Platform/Files.h"

namespace kelvo {
namespace {

using Mode = CommandLine::Mode;
using Words = std::vector<std::string>;

// The first word left once --data-dir and --agent have taken theirs chooses the mode, and no word
// left means serve. An option takes the next word whatever it looks like: in "hook Stop --agent
// --data-dir" the last word is the agent's value, so hook and Stop remain. Case matters, so Serve
// and -V are unknown.
TEST(CommandLine, ScanChoosesTheModeAndTakesOptionsOut) {
  struct Case {
    Words args;
    Mode mode;
    Words positional;
  };
  const Case cases[] = {
      {{}, Mode::serve, {}},
      {{"serve"}, Mode::serve, {"serve"}},
      {{"--data-dir", "help"}, Mode::serve, {}},
      {{"--data-dir"}, Mode::serve, {}},
      {{"version"}, Mode::version, {"version"}},
      {{"--version"}, Mode::version, {"--version"}},
      {{"-v"}, Mode::version, {"-v"}},
      {{"help"}, Mode::help, {"help"}},
      {{"--help"}, Mode::help, {"--help"}},
      {{"-h", "extra"}, Mode::help, {"-h", "extra"}},
      {{"--agent", "codex", "hook", "Stop"}, Mode::hook, {"hook", "Stop"}},
      {{"hook", "Stop", "--agent", "--data-dir"}, Mode::hook, {"hook", "Stop"}},
      {{"--data-dir", "a", "--data-dir", "b", "hook"}, Mode::hook, {"hook"}},
      {{"Serve"}, Mode::unknown, {"Serve"}},
      {{"--serve"}, Mode::unknown, {"--serve"}},
      {{"HOOK"}, Mode::unknown, {"HOOK"}},
      {{"--agent", "x", "-V"}, Mode::unknown, {"-V"}},
  };
  for (const auto& c : cases) {
    auto line = CommandLine::scan(c.args);
    EXPECT_EQ(line.mode, c.mode) << ::testing::PrintToString(c.args);
    EXPECT_EQ(line.positional, c.positional) << ::testing::PrintToString(c.args);
    // The full input must survive in args, although positional has lost the options and their
    // values.
    EXPECT_EQ(line.args, c.args);
  }
}

// A repeated option does not override: /a wins over a later /b. An option in last place has no
// value, but a later bare repeat does not cancel a value found earlier.
TEST(CommandLine, OptionTakesTheWordAfterTheFirstOccurrence) {
  struct Case {
    Words args;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {{"--data-dir", "/a", "--data-dir", "/b"}, "/a"},
      {{"hook", "--data-dir", "--agent"}, "--agent"},
      {{"--data-dir"}, std::nullopt},
      {{"x", "--data-dir"}, std::nullopt},
      {{"--data-dir", "/a", "x", "--data-dir"}, "/a"},
      {{"--DATA-DIR", "/a"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CommandLine::scan(c.args).option("--data-dir"), c.value)
        << ::testing::PrintToString(c.args);
  }
}

TEST(CommandLine, DataDirExpandsTildeAndResolvesRelativePaths) {
  const std::string home = files::homeDirectory();
  EXPECT_EQ(CommandLine::scan(Words{}).dataDir("/default"), "/default");
  EXPECT_EQ(CommandLine::scan(Words{"--data-dir"}).dataDir("/default"), "/default");
  EXPECT_EQ(CommandLine::scan(Words{"--data-dir", "~/K"}).dataDir("/default"), home + "/K");
  EXPECT_EQ(CommandLine::scan(Words{"--data-dir", "~"}).dataDir("/default"), home);
  // A name after the tilde is not joined to the current home: the expected path is /root/K.
  EXPECT_EQ(CommandLine::scan(Words{"--data-dir", "~root/K"}).dataDir("/d"), "/root/K");
  EXPECT_EQ(CommandLine::scan(Words{"--data-dir", "/abs"}).dataDir("/d"), "/abs");
  // The expected path is computed, so the check holds from whatever directory the tests are run
  // in.
  EXPECT_EQ(CommandLine::scan(Words{"--data-dir", "rel"}).dataDir("/d"),
            files::absolutePath("rel"));
}

TEST(CommandLine, HookEventName) {
  EXPECT_EQ(CommandLine::scan(Words{"hook"}).eventName(), "Unknown");
  EXPECT_EQ(CommandLine::scan(Words{"hook", "Stop", "more"}).eventName(), "Stop");
  // The first hook is the value of --agent, so the second one chooses the mode and no word is left
  // to name the event.
  EXPECT_EQ(CommandLine::scan(Words{"--agent", "hook", "hook"}).eventName(), "Unknown");
}

TEST(CommandLine, Texts) {
  EXPECT_EQ(CommandLine::versionText("0.2.0"), "kelvo-mcp 0.2.0\n");
  EXPECT_EQ(CommandLine::unknownCommandText("Serve"),
            "kelvo-mcp: unknown command Serve. Try --help.\n");
  const std::string help = CommandLine::helpText("0.2.0");
  EXPECT_EQ(help.substr(0, help.find('\n')), "kelvo-mcp 0.2.0: Kelvo Bridge for AI tools");
  // Each usage line: two blanks, the usage padded to 26 characters, the description at
  // column 29 (1-based).
  std::vector<std::pair<std::string, std::string>> usage = {
      {"kelvo-mcp", "run the MCP server on stdio"},
      {"kelvo-mcp hook <Event>",
       "forward an agent hook event to Kelvo's notch (--agent <name>, default claude)"},
      {"--data-dir <path>", "use another Kelvo data folder"},
  };
  std::string expected = "kelvo-mcp 0.2.0: Kelvo Bridge for AI tools\n";
  for (const auto& [u, d] : usage) {
    // The subtraction is unsigned, so a usage longer than 26 characters would wrap to a huge
    // count. "--data-dir <path>" has 17 characters and gets 9 blanks.
    std::string line = "  " + u + std::string(26 - u.size(), ' ') + d;
    EXPECT_EQ(line.find(d), 28u);
    expected += line + "\n";
  }
  EXPECT_EQ(help, expected);
}

TEST(CommandLine, HookDeadlineCanOnlyBeShortened) {
  using std::chrono::milliseconds;
  const std::pair<std::optional<std::string>, milliseconds> cases[] = {
      {std::nullopt, milliseconds(1500)},
      {"300", milliseconds(300)},
      {"1", milliseconds(1)},
      {"1500", milliseconds(1500)},
      // Anything else is ignored: longer, zero, negative, not a whole number.
      {"1501", milliseconds(1500)},
      {"600000", milliseconds(1500)},
      {"0", milliseconds(1500)},
      {"-5", milliseconds(1500)},
      {"", milliseconds(1500)},
      {"300ms", milliseconds(1500)},
      {" 300", milliseconds(1500)},
      {"99999999999999999999999", milliseconds(1500)},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(CommandLine::hookDeadline(value), expected) << value.value_or("(none)");
  }
  // The input share is two thirds in both rows, so it shrinks along with a shortened deadline.
  EXPECT_EQ(CommandLine::hookInputShare(milliseconds(1500)), milliseconds(1000));
  EXPECT_EQ(CommandLine::hookInputShare(milliseconds(300)), milliseconds(200));
}

// The directory of the running program comes first, then the installed path joined to it with ".."
// left in place. An empty or "." installed path adds no second candidate, and a program in the
// root directory gets no doubled slash.
TEST(CommandLine, ServerProgramIsLookedForBesideThenInstalled) {
  struct Case {
    std::string self, installed;
    Words expected;
  };
  const Case cases[] = {
      {"/opt/k/bin/kelvo-mcp",
       "../libexec/kelvo",
       {"/opt/k/bin/kelvo-mcp-serve", "/opt/k/bin/../libexec/kelvo/kelvo-mcp-serve"}},
      {"/build/kelvo-mcp", "", {"/build/kelvo-mcp-serve"}},
      {"/build/kelvo-mcp", ".", {"/build/kelvo-mcp-serve"}},
      {"/kelvo-mcp", "x", {"/kelvo-mcp-serve", "/x/kelvo-mcp-serve"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CommandLine::serverCandidates(c.self, c.installed), c.expected) << c.self;
  }
}

}  // namespace
}  // namespace kelvo
