/*
 * Tests how the text printed by ps becomes process rows, and how those rows are filtered, ordered
 * and labelled. Fixed text and hand-made rows pin down the rules first. After that the real ps
 * runs with the argument lists the code itself supplies, so the arguments and the parsers are
 * checked as a pair.
 */
#include "Launcher/ProcessList.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Platform/Process.h"
#include "support/Subprocess.h"

namespace kelvo {
namespace {

TEST(ProcessListTest, ParsesRows) {
  // A row needs a numeric pid, a decimal point and a name column. Row 126, with two blanks after
  // the user, is kept with an empty name, while 127, with one, is dropped. Outer blanks are
  // trimmed, a no-break space included, but the tab inside "a\tb" stays.
  const std::string text =
      "  123 12.5 20480 u501 My Tool Agent\n"
      "  124 1.0 100 u501\n"
      "  abc 1.0 100 u501 x\n"
      "  125 0,5 100 u501 x\n"
      "  126 1.0 100 u501  \n"
      "  127 1.0 100 u501 \n"
      "  128 1.0 100 u501 \tpadded\xC2\xA0 \n"
      "  129 1.0 100 u501 a\tb\n";
  std::vector<ProcessInfoRow> expected{{123, 12.5, 20480, "u501", "My Tool Agent"},
                                       {126, 1.0, 100, "u501", ""},
                                       {128, 1.0, 100, "u501", "padded"},
                                       {129, 1.0, 100, "u501", "a\tb"}};
  EXPECT_EQ(ProcessList::parse(text), expected);
}

TEST(ProcessListTest, MatchesTheUsersBusiestProcesses) {
  // Rows of other users are left out, and "Me" is not "me". Pids 0 and 1 are left out even when
  // the user matches.
  std::vector<ProcessInfoRow> rows{
      {10, 5, 100, "me", "Safari"},  {11, 5, 900, "me", "Café"}, {12, 7, 10, "me", "Xcode"},
      {13, 99, 10, "you", "Safari"}, {0, 1, 1, "me", "kernel"},  {1, 1, 1, "me", "init"},
      {14, 5, 100, "Me", "Safari"},
  };
  auto pids = [](const std::vector<ProcessInfoRow>& found) {
    std::vector<std::int32_t> out;
    for (const auto& row : found) out.push_back(row.pid);
    return out;
  };
  struct Case {
    const char* query;
    std::int64_t limit;
    std::vector<std::int32_t> pids;
  };
  // The order is by CPU and then by memory, highest first: 12 has 7, and 11 comes before 10
  // because 900 beats 100 at an equal 5. The query ignores case, accents and outer blanks and may
  // match inside a name. A limit of zero or less gives nothing.
  const Case cases[] = {
      {"", 10, {12, 11, 10}},
      {"  SAFARI ", 10, {10}},
      {"cafe", 10, {11}},
      {"code", 10, {12}},
      {"", 0, {}},
      {"", -1, {}},
      {"", 2, {12, 11}},
      {"init", 10, {}},
      {"kernel", 10, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pids(ProcessList::matching(c.query, rows, "me", c.limit)), c.pids) << c.query;
  }
}

TEST(ProcessListTest, MemoryText) {
  struct Case {
    std::int64_t kib;
    const char* text;
  };
  // The unit is chosen before rounding, so 1048575 KiB, one short of a gigabyte, shows as 1024 MB.
  // Below that, 300 / 1024 rounds to 0 and 700 / 1024 to 1.
  const Case cases[] = {{300, "0 MB"},        {700, "1 MB"},       {0, "0 MB"},
                        {1048575, "1024 MB"}, {1048576, "1.0 GB"}, {1572864, "1.5 GB"}};
  for (const auto& c : cases) {
    EXPECT_EQ((ProcessInfoRow{1, 0, c.kib, "u", "n"}.memoryText()), c.text) << c.kib;
  }
}

// Counts lines that are not empty, including a last one without a newline, to compare with the
// number of parsed rows.
std::size_t countLines(const std::string& text) {
  std::size_t lines = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) ++lines;
    start = end + 1;
  }
  return lines;
}

// In some locales ps writes 0,5 for 0.5, and the parser drops such a row.
test::RunOptions inC() {
  test::RunOptions options;
  options.environment = {{"LC_ALL", "C"}};
  return options;
}

std::vector<std::string> psCommand(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"/bin/ps"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

TEST(ProcessListTest, ParsesThisMachinesProcessTable) {
  auto list = test::run(psCommand(ProcessList::psArguments()), inC());
  ASSERT_EQ(list.status, 0) << list.err;
  // Equal counts mean that no line was dropped, so the arguments must also keep ps from printing a
  // header.
  EXPECT_EQ(ProcessList::parse(list.out).size(), countLines(list.out));

  auto table = test::run(psCommand(process::psTableArguments()), inC());
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_EQ(process::parsePsTable(table.out).size(), countLines(table.out));
}

// ps may shorten a long user name or print a number in its place, and the row would then no longer
// match the user asked for.
TEST(ProcessListTest, FindsTheProcessesOfAUserWithALongName) {
  // The set-up script creates this user once; tests never add or remove users.
  const std::string user = "kelvotestuser";
  ASSERT_EQ(test::run({"id", "-u", user}).status, 0) << "run scripts/setup.sh --test first";
  if (::geteuid() != 0) GTEST_SKIP() << "running a program as another user needs root";
  // setpriv replaces itself with sleep, so the pid returned here stays that of the sleeper. The 30
  // seconds end it even if the test dies first.
  pid_t sleeper = test::spawn(
      {"setpriv", "--reuid=" + user, "--regid=" + user, "--clear-groups", "sleep", "30"}, {}, -1,
      -1);
  std::vector<ProcessInfoRow> found;
  // Just after the start the process may not yet be sleep running as the other user, so the list
  // is read again up to 50 times, 20 ms apart.
  for (int attempt = 0; attempt < 50; ++attempt) {
    auto list = test::run(psCommand(ProcessList::psArguments()), inC());
    found = ProcessList::matching("sleep", ProcessList::parse(list.out), user, 100);
    if (std::any_of(found.begin(), found.end(), [&](const auto& r) { return r.pid == sleeper; })) {
      break;
    }
    ::usleep(20'000);
  }
  ::kill(sleeper, SIGKILL);
  ::waitpid(sleeper, nullptr, 0);
  // Checked only after the sleeper has been killed and reaped, so a failure leaves no process
  // behind.
  EXPECT_TRUE(
      std::any_of(found.begin(), found.end(), [&](const auto& r) { return r.pid == sleeper; }));
}

}  // namespace
}  // namespace kelvo
