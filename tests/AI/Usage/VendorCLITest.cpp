/*
 * Runs the vendor probes against small shell scripts that play the command-line tools, so that
 * requests, environment, answers and failures can be checked without the real programs. A probe
 * starts the script, writes JSON lines to its input, reads lines until the answer with the right
 * id arrives, and yields a LimitReading or a VendorFailure. Other tests cover error texts and the
 * search for a tool's path. Some tests change process-wide state, such as environment, signal
 * handling or current folder, and restore it afterwards.
 */
#include "AI/Usage/VendorCLI.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/TempDir.h"

namespace kelvo {
namespace {

using FailureKind = VendorFailure::Kind;
const Date clockTime = 1'800'000'000;
// A clock that stands still lets observedAt be compared exactly and gives fetched times a fixed
// age.
const Clock fixedClock = [] { return clockTime; };

// Writes an executable stand-in script and gives its path.
std::string script(const test::TempDir& dir, const std::string& name, const std::string& body) {
  const std::string path = dir.file(name);
  // The temporary stream closes at the end of this statement, so the script is fully written, and
  // no longer open for writing, before a probe executes it.
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// Reports a wrong outcome without ending the test, then gives a default failure so that std::get
// can't throw on a reading.
VendorFailure failureOf(const VendorResult<LimitReading>& result) {
  EXPECT_TRUE(std::holds_alternative<VendorFailure>(result));
  return std::holds_alternative<VendorFailure>(result) ? std::get<VendorFailure>(result)
                                                       : VendorFailure{};
}

// Must stay on one line and free of single quotes, because the scripts echo it inside a
// single-quoted shell string.
const std::string claudeAnswer =
    R"({"type":"control_response","response":{"request_id":"kelvo-usage","subtype":"success","plan":"max","rate_limits":{"five_hour":{"utilization":12}}}})";

TEST(VendorCLI, ClaudeProbeSkipsBannersAndReadsTheAnswer) {
  test::TempDir dir;
  const std::string claude = script(dir, "claude",
                                    R"(
echo "Welcome to the stand-in"
echo '{"type":"control_response","response":{"request_id":"kelvo-init"}}'
read first; read second
printf '%s\n%s\n' "$first" "$second" > ")" +
                                        dir.file("received") + R"("
printf '%s|%s|' "$DISABLE_AUTOUPDATER" "${CLAUDECODE-unset}" >> ")" +
                                        dir.file("received") + R"("
printf '%s\n' "$#" "$9" "${12}" >> ")" + dir.file("received") +
                                        R"("
printf '%s\n' ')" + claudeAnswer + R"('
sleep 30)");
  // Set in the parent so that its absence in the child shows that the probe removes it.
  setenv("CLAUDECODE", "1", 1);
  auto started = std::chrono::steady_clock::now();
  auto result = VendorCLI::claudeLimits(claude, 20, fixedClock);
  // Comes before the first ASSERT, which would leave the test early and let the variable leak into
  // later tests.
  unsetenv("CLAUDECODE");
  ASSERT_TRUE(std::holds_alternative<LimitReading>(result));
  // The child that kept running was stopped rather than waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
  const auto& reading = std::get<LimitReading>(result);
  EXPECT_EQ(reading.plan, "max");
  EXPECT_EQ(reading.observedAt, clockTime);
  // The five_hour limit becomes the session window of 5 * 60 = 300 minutes.
  EXPECT_EQ(
      reading.windows,
      (std::vector<LimitWindow>{LimitWindow(LimitWindow::Kind::session, 12, std::nullopt, 300)}));
  // Compared as raw text, so the order of the JSON keys counts as well. The last lines read:
  // updater disabled, CLAUDECODE absent, 16 arguments, an empty ninth one and an empty server list
  // as the twelfth.
  EXPECT_EQ(
      readAll(dir.file("received")),
      R"({"request":{"subtype":"initialize"},"request_id":"kelvo-init","type":"control_request"})"
      "\n"
      R"({"request":{"skip_behaviors":true,"subtype":"get_usage"},"request_id":"kelvo-usage","type":"control_request"})"
      "\n1|unset|16\n\n{\"mcpServers\":{}}\n");
}

TEST(VendorCLI, ConversationFailures) {
  test::TempDir dir;
  struct Case {
    std::string body;
    VendorFailure failure;
  };
  // Closing both streams counts as an exit even though the process sleeps on. An error that names
  // both an unsupported request and a login is outdated, so that check comes first, and letter
  // case doesn't matter. The row with fetchedAtMs holds a real limit but was fetched 1800000000 -
  // 1799999879 = 121 seconds before the fixed clock, and is refused as too old.
  const Case cases[] = {
      // An answer without its final line feed is no answer.
      {"printf '%s' '" + claudeAnswer + "'", {FailureKind::unreadable, "the CLI exited"}},
      {"exit 1", {FailureKind::unreadable, "the CLI exited"}},
      {"exec 0<&-; exec 1>&-; sleep 30", {FailureKind::unreadable, "the CLI exited"}},
      {"sleep 30", {FailureKind::timeout, ""}},
      {R"(echo '{"type":"control_response","response":{"request_id":"kelvo-usage","subtype":"error","error":"UNSUPPORTED request; please login"}}')",
       {FailureKind::outdated, ""}},
      {R"(echo '{"type":"control_response","response":{"request_id":"kelvo-usage","subtype":"error","error":"OAuth token expired"}}')",
       {FailureKind::needsSignIn, ""}},
      {R"(echo '{"type":"control_response","response":{"request_id":"kelvo-usage","fetchedAtMs":1799999879000,"rate_limits":{"five_hour":{"utilization":1}}}}')",
       {FailureKind::unreadable, "no rate limits"}},
      {R"(echo '{"type":"control_response","response":{"request_id":"kelvo-usage","rate_limits":{}}}')",
       {FailureKind::unreadable, "no rate limits"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string claude = script(dir, "claude" + std::to_string(n++), c.body);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(failureOf(VendorCLI::claudeLimits(claude, 0.5, fixedClock)), c.failure) << c.body;
    // Well under the scripts' 30 second sleep, so a probe that waited for its child to finish
    // would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15)) << c.body;
  }
  EXPECT_EQ(failureOf(VendorCLI::claudeLimits(dir.file("absent"), 1, fixedClock)),
            (VendorFailure{FailureKind::missing, ""}));
  // The file exists but has no execute permission, which is treated like a tool that isn't
  // installed.
  std::ofstream(dir.file("plain")) << "#!/bin/sh\n";
  EXPECT_EQ(failureOf(VendorCLI::claudeLimits(dir.file("plain"), 1, fixedClock)).kind,
            FailureKind::missing);
}

TEST(VendorCLI, ErrorTextsAndSentences) {
  // 21 + 179 = 200 characters, of which the failure keeps the first 80 with their capitals.
  const std::string long200 = "Something Went Wrong " + std::string(179, 'x');
  EXPECT_EQ(VendorCLI::claudeError(long200),
            (VendorFailure{FailureKind::unreadable, long200.substr(0, 80)}));
  EXPECT_EQ(VendorCLI::claudeError("").kind, FailureKind::unreadable);
  struct Case {
    std::string error;
    VendorFailure failure;
  };
  // The message is matched without regard to case and kept in lower case, so "Nope" becomes
  // "nope". The code -32601, JSON-RPC's "method not found", must be a number: -32601.5 still
  // matches once its fraction is cut, but the string "-32601" doesn't.
  const Case cases[] = {
      {R"({"message":"You are not signed in"})", {FailureKind::needsSignIn, ""}},
      {R"({"message":"Use ChatGPT"})", {FailureKind::needsSignIn, ""}},
      {R"({"message":"Method not found"})", {FailureKind::outdated, ""}},
      {R"({"message":"nope","code":-32601.5})", {FailureKind::outdated, ""}},
      {R"({"message":"Nope","code":"-32601"})", {FailureKind::unreadable, "nope"}},
      {R"({"code":1})", {FailureKind::unreadable, ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VendorCLI::codexError(*JSONValue::parse(c.error)), c.failure) << c.error;
  }
  EXPECT_EQ((VendorFailure{FailureKind::unreadable, "no rate limits"}).description(),
            "Couldn't read the CLI's answer (no rate limits)");
  EXPECT_EQ((VendorFailure{FailureKind::missing, ""}).description(), "Not installed");
  EXPECT_EQ((VendorFailure{FailureKind::timeout, ""}).description(),
            "The CLI didn't answer in time");
}

TEST(VendorCLI, CodexProbeWaitsForItsNumberedAnswer) {
  test::TempDir dir;
  // The script answers three times, and only the last has the numeric id 2, written as 2.0. Were
  // the string "2" accepted, the reading would show 99 percent instead of 50. The third line it
  // reads is the rate limit request, kept for the comparison below.
  const std::string codex = script(dir, "codex",
                                   R"(
printf '%s %s %s|%s\n' "$1" "$2" "$3" "$CODEX_HOME" > ")" +
                                       dir.file("args") + R"("
read a; read b; read c
echo "$c" >> ")" + dir.file("args") + R"("
echo '{"id":1,"result":{}}'
echo '{"id":"2","result":{"rateLimits":{"primary":{"used_percent":99}}}}'
echo '{"id":2.0,"result":{"planType":"plus","rateLimits":{"primary":{"used_percent":50,"window_minutes":300}}}}')");
  auto result = VendorCLI::codexLimits(codex, dir.path(), 20, fixedClock);
  ASSERT_TRUE(std::holds_alternative<LimitReading>(result));
  const auto& reading = std::get<LimitReading>(result);
  EXPECT_EQ(reading.source, LimitReading::Source::vendorCLI);
  EXPECT_EQ(reading.plan, "plus");
  EXPECT_EQ(reading.windows.at(0).usedPercent, 50);
  EXPECT_EQ(readAll(dir.file("args")),
            "-c features.plugins=false app-server|" + dir.path() +
                "\n"
                R"({"id":2,"jsonrpc":"2.0","method":"account/rateLimits/read","params":{}})"
                "\n");

  // Here the message says nothing useful, so the code alone must lead to outdated.
  const std::string failing = script(dir, "codex-old", R"(
echo '{"id":2,"error":{"code":-32601,"message":"unknown"}}')");
  EXPECT_EQ(failureOf(VendorCLI::codexLimits(failing, std::nullopt, 5, fixedClock)).kind,
            FailureKind::outdated);
  const std::string empty = script(dir, "codex-empty", R"(echo '{"id":2,"result":{}}')");
  EXPECT_EQ(failureOf(VendorCLI::codexLimits(empty, std::nullopt, 5, fixedClock)),
            (VendorFailure{FailureKind::unreadable, "no rate limits"}));
}

TEST(VendorCLI, ManyProbesLeaveNoChildAndSurviveAClosedInput) {
  test::TempDir dir;
  // By default this signal ends the process. Writing to a child that has closed its input would
  // therefore kill the test run unless the probe guards against it.
  auto previous = signal(SIGPIPE, SIG_DFL);
  const std::string closing = script(dir, "closing", "exec 0<&-; sleep 0.01");
  const std::string hanging = script(dir, "hanging", "sleep 30");
  for (int i = 0; i < 100; ++i) {
    // Ten of the hundred probes hang until the 0.2 second limit; the others meet a child that
    // closes its input at once and soon exits.
    const std::string& program = i % 10 == 0 ? hanging : closing;
    auto kind = failureOf(VendorCLI::claudeLimits(program, 0.2, fixedClock)).kind;
    EXPECT_TRUE(kind == FailureKind::unreadable || kind == FailureKind::timeout);
  }
  signal(SIGPIPE, previous);
  errno = 0;
  // With no children left, waitpid fails with ECHILD. It would return 0 for a child still running
  // and a process id for one that ended but was never reaped.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(VendorCLI, LongLinesWithoutAFeedAreDroppedNotKept) {
  test::TempDir dir;
  // Eight MiB without a line feed, then the rest of that line and the answer.
  const std::string noisy = script(dir, "noisy", R"(
head -c 8388608 /dev/zero | tr '\0' 'x'
echo '", "type":"control_response"}'
echo ')" + claudeAnswer + R"('
sleep 30)");
  auto result = VendorCLI::claudeLimits(noisy, 20, fixedClock);
  EXPECT_TRUE(std::holds_alternative<LimitReading>(result));
}

TEST(VendorCLI, FindsToolsInOrderAndNeverInTheCurrentFolder) {
  test::TempDir dir;
  for (const char* folder : {"a", "b", "extra", "home/.local/bin"}) {
    std::filesystem::create_directories(dir.file(folder));
  }
  // Created before a/tool, so the result below follows the order of the path and not the order of
  // creation.
  script(dir, "b/tool", "");
  script(dir, "a/tool", "");
  script(dir, "extra/tool", "");
  std::ofstream(dir.file("a/plain")) << "x";
  const std::string home = dir.file("home");
  // The empty entry between the colons traditionally means the current folder.
  const std::string path = dir.file("a") + "::" + dir.file("b");
  EXPECT_EQ(VendorCLI::find("tool", home, {}, path), dir.file("a/tool"));
  // Extra folders come before the path. The same holds for .local/bin under the home folder, as
  // the check after its script is written shows.
  EXPECT_EQ(VendorCLI::find("tool", home, {dir.file("extra")}, path), dir.file("extra/tool"));
  EXPECT_EQ(VendorCLI::find("tool", home, {}, std::nullopt), std::nullopt);
  EXPECT_EQ(VendorCLI::find("plain", home, {}, path), std::nullopt);
  script(dir, "home/.local/bin/tool", "");
  EXPECT_EQ(VendorCLI::find("tool", home, {}, path), dir.file("home/.local/bin/tool"));

  // A relative entry would mean whatever folder the host runs in.
  const auto cwd = std::filesystem::current_path();
  // From here the relative entry "b" would really lead to b/tool, so nullopt proves that such
  // entries are skipped. The missing home folder rules out a hit there.
  std::filesystem::current_path(dir.path());
  EXPECT_EQ(VendorCLI::find("tool", dir.file("nohome"), {}, std::string("b:.:")), std::nullopt);
  std::filesystem::current_path(cwd);

  script(dir, "b/codex", "");
  EXPECT_EQ(VendorCLI::findCodex(home, dir.file("b")), dir.file("b/codex"));
  EXPECT_EQ(VendorCLI::claudeArguments().size(), 16u);
}

}  // namespace
}  // namespace kelvo
