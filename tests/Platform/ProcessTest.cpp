/*
 * Checks the process helpers in two ways: parsers get fixed text with known answers, and live
 * calls ask the running system about this process, its environment, its descriptors and its
 * process list. The live checks assert relations instead of fixed values, such as a boot time
 * earlier than now. The parsers take text and open nothing themselves, so malformed lines can be
 * tried without a matching process. The input tests hold both ends of a pipe and so decide whether
 * the reader meets an end, a cap or a time limit.
 */
#include "Platform/Process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "support/Subprocess.h"

namespace kelvo::process {
namespace {

// A process name may itself hold spaces and parentheses, so the name ends at the last one: "7 (a
// b) c) R 1" gives the name "a b) c" and parent 1. A -5 in field 7 reads as 0 and a -5 as start
// time reads as nothing, yet the other facts stay. A line that stops before field 7 or has a
// parent that is no number gives nothing.
TEST(Process, ParseStatTakesFieldsAfterTheLastParenthesis) {
  struct Case {
    std::string text;
    std::optional<ProcessFacts> expected;
  };
  const Case cases[] = {
      {"123 (bash) S 45 123 123 34816 123 4194560 0 0",
       ProcessFacts{"bash", 45, 34816, std::nullopt}},
      {"7 (a b) c) R 1 7 7 0 -1 0", ProcessFacts{"a b) c", 1, 0, std::nullopt}},
      {"9 () S 2 9 9 0 -1", ProcessFacts{"", 2, 0, std::nullopt}},
      {"9 (x) S 2 9 9 -5 -1", ProcessFacts{"x", 2, 0, std::nullopt}},
      // A whole line: the start time is field 22.
      {"4242 (my (odd) name) S 1 4242 4242 0 -1 4194560 120 0 0 0 3 1 0 0 20 0 1 0 "
       "987654 12345678 300 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 17 2 0 0",
       ProcessFacts{"my (odd) name", 1, 0, 987654}},
      {"4242 (x) S 1 4242 4242 0 -1 4194560 120 0 0 0 3 1 0 0 20 0 1 0 -5",
       ProcessFacts{"x", 1, 0, std::nullopt}},
      {"9 (x) S 2", std::nullopt},
      {"9 (x) S z 9 9 0", std::nullopt},
      {"no parentheses", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseStat(c.text), c.expected) << c.text;
}

TEST(Process, ReadsTheBootTimeLine) {
  EXPECT_EQ(parseBootTime("cpu  1 2 3\nintr 5 6\nbtime 1765790000\nprocesses 9\n"), 1765790000u);
  EXPECT_EQ(parseBootTime("cpu 1\nbtime x\n"), std::nullopt);
  // The label must start its line, so "xbtime 5" is not taken for "btime 5".
  EXPECT_EQ(parseBootTime("cpu 1\nxbtime 5\n"), std::nullopt);
  EXPECT_EQ(parseBootTime(""), std::nullopt);
  auto boot = bootTime();
  ASSERT_TRUE(boot);
  EXPECT_LT(*boot, static_cast<std::uint64_t>(::time(nullptr)));
  EXPECT_GT(ticksPerSecond(), 0u);
}

TEST(Process, FactsOfThisProcessAndOfNone) {
  auto self = facts(currentPid());
  ASSERT_TRUE(self);
  EXPECT_TRUE(self->startTicks);
  EXPECT_EQ(self->parent, parentPid());
  EXPECT_FALSE(self->name.empty());
  // Linux keeps a process name in 16 bytes with its terminator, which leaves 15.
  EXPECT_LE(self->name.size(), 15u);
  EXPECT_EQ(facts(0), std::nullopt);
  EXPECT_EQ(facts(-3), std::nullopt);
  // The largest 32-bit signed number lies above any process id Linux hands out, so no process can
  // hold it.
  EXPECT_EQ(facts(0x7fffffff), std::nullopt);
}

TEST(Process, EnvironmentMapKeepsFirstAndSkipsMalformed) {
  // An entry is split at its first "=", so "B=x=y" gives "x=y". An empty value is kept, an empty
  // name is not, and the null pointer ends the list.
  const char* entries[] = {"A=1", "B=x=y", "A=2", "NOEQUALS", "=v", "E=", nullptr};
  std::map<std::string, std::string> expected{{"A", "1"}, {"B", "x=y"}, {"E", ""}};
  EXPECT_EQ(environmentFrom(entries), expected);
  EXPECT_TRUE(environmentFrom(nullptr).empty());
  ::setenv("KELVO_PROCESS_TEST", "v", 1);
  EXPECT_EQ(environment().at("KELVO_PROCESS_TEST"), "v");
}

TEST(Process, IsTerminalIsFalseForPipes) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_FALSE(isTerminal(fds[0]));
  EXPECT_FALSE(isTerminal(-1));
  ::close(fds[0]);
  ::close(fds[1]);
}

struct Pipe {
  int fds[2];
  Pipe() { EXPECT_EQ(::pipe(fds), 0); }
  ~Pipe() {
    if (fds[0] >= 0) ::close(fds[0]);
    closeWriter();
  }
  void closeWriter() {
    if (fds[1] >= 0) ::close(fds[1]);
    // The -1 marks the end as closed, so the destructor does not close the same number again after
    // it may have been reused.
    fds[1] = -1;
  }
  void write(const std::string& s) {
    ASSERT_EQ(::write(fds[1], s.data(), s.size()), (ssize_t)s.size());
  }
};

TEST(Process, ReadInputStopsAtEndCapOrTimeout) {
  using std::chrono::milliseconds;
  {
    Pipe p;
    p.write("hello");
    p.closeWriter();
    // The limit of a minute is far longer than these reads need, so it is the end of input or the
    // cap that stops them.
    EXPECT_EQ(readInput(p.fds[0], 100, milliseconds(60'000)), "hello");
  }
  {
    Pipe p;
    p.write("0123456789");
    // The writer is still open here, so the cap of 4 has to end the read.
    EXPECT_EQ(readInput(p.fds[0], 4, milliseconds(60'000)), "0123");
  }
  {
    // A writer that never closes: what arrived is given back once the time is up.
    Pipe p;
    p.write("partial");
    EXPECT_EQ(readInput(p.fds[0], 100, milliseconds(50)), "partial");
  }
  {
    Pipe p;
    // Two writes may arrive apart, so a read must go on past the first until the writer closes.
    // The join comes before the pipe and the thread object are destroyed.
    std::thread writer([&] {
      p.write("a");
      p.write("b");
      p.closeWriter();
    });
    EXPECT_EQ(readInput(p.fds[0], 100, milliseconds(60'000)), "ab");
    writer.join();
  }
  EXPECT_EQ(readInput(-1, 100, milliseconds(60'000)), "");
}

TEST(ProcessPsTable, ParsesRowsAndPassesOverOtherLines) {
  const std::string text =
      "  PID  PPID   UID %CPU   RSS COMM\n"
      "  512     1   501   3.5  20480 /usr/libexec/foo bar\n"
      "\n"
      "  513     1   501   3.5  20480\n"
      "  abc     1   501   3.5  20480 /bin/x\n"
      "  514     1   501   0,5  20480 /bin/x\n"
      "  515 99999999999 0 1 1 /bin/x\n"
      "  516     1   501   1.0  20480 \n"
      "  517     1   501   1.0  20480  /two spaces\n"
      "1 0 0 0 0 init";
  // One space ends the memory column and any further space belongs to the command, hence " /two
  // spaces". The rows dropped have a missing or empty command, a decimal comma or a parent too
  // large for its type.
  std::vector<ProcessEntry> expected{{512, 1, 501, 3.5, 20480, "/usr/libexec/foo bar"},
                                     {517, 1, 501, 1.0, 20480, " /two spaces"},
                                     {1, 0, 0, 0, 0, "init"}};
  EXPECT_EQ(parsePsTable(text), expected);
  EXPECT_EQ(expected[0].name(), "foo bar");
  EXPECT_EQ(expected[2].name(), "init");
  EXPECT_TRUE(parsePsTable("").empty());
  EXPECT_TRUE(parsePsTable("PID PPID UID %CPU RSS COMM\n").empty());
  EXPECT_TRUE(parsePsTable("1 0 0 nan 0 x\n2 0 0 inf 0 x\n").empty());
  EXPECT_EQ(psTableArguments(),
            (std::vector<std::string>{"-axo", "pid=,ppid=,uid=,pcpu=,rss=,comm="}));
}

TEST(ProcessPsTable, ParsesEveryLineOfThisMachinesList) {
  std::vector<std::string> argv{"ps"};
  for (const auto& argument : psTableArguments()) argv.push_back(argument);
  test::RunOptions options;
  // The C locale makes ps print a decimal point, since a row with "0,5" is passed over.
  options.environment = {{"LC_ALL", "C"}};
  auto result = test::run(argv, options);
  ASSERT_EQ(result.status, 0) << result.err;
  // The "=" after each column name suppresses the header, so the count of nonempty lines must
  // equal the count of parsed rows.
  std::size_t lines = 0;
  for (std::size_t at = 0; at < result.out.size();) {
    std::size_t end = result.out.find('\n', at);
    if (end == std::string::npos) end = result.out.size();
    if (end > at) ++lines;
    at = end + 1;
  }
  auto rows = parsePsTable(result.out);
  EXPECT_GT(rows.size(), 1u);
  EXPECT_EQ(rows.size(), lines) << result.out;
}

}  // namespace
}  // namespace kelvo::process
