/*
 * Checks which processes may be stopped, in what order a process tree is listed, and how a process
 * is recognised after its pid has been freed. The rules and the tree walk are first tested on
 * made-up entries, then the tree on a real shell whose rows come from ps. ProcessIdentity pairs a
 * pid with a start time, so that a later check or signal can tell the original process from a
 * successor with the same pid. The real-process tests start their own children and have to kill
 * and reap them.
 */
#include "Health/ProcessTable.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/Subprocess.h"

namespace kelvo {
namespace {

TEST(ProcessTableTest, WhoMayBeStopped) {
  struct Case {
    const char* name;
    process::ProcessEntry entry;
    bool expected;
  };
  // The current user is 501 and the own pid is 700. Pids 0 and 1 are refused although their uid
  // matches. Protected names are compared with the last path component, including case, so
  // windowserver may be stopped.
  const Case cases[] = {
      {"kernel", {0, 0, 501, 0, 0, "/kernel"}, false},
      {"first process", {1, 0, 501, 0, 0, "/sbin/launchd"}, false},
      {"itself", {700, 1, 501, 0, 0, "/Applications/Kelvo.app/Contents/MacOS/Kelvo-x"}, false},
      {"another user", {800, 1, 0, 0, 0, "/usr/bin/app"}, false},
      {"protected by last component",
       {801, 1, 501, 0, 0, "/System/Library/CoreServices/WindowServer"},
       false},
      {"protected bare name", {802, 1, 501, 0, 0, "trustd"}, false},
      {"protected names compare with case", {803, 1, 501, 0, 0, "/usr/bin/windowserver"}, true},
      {"ordinary app", {804, 1, 501, 0, 0, "/Applications/Notes.app/Contents/MacOS/Notes"}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProcessTable::canKill(c.entry, 501, 700), c.expected) << c.name;
  }
}

// Each pair is a pid followed by its parent, not the other way round.
std::vector<process::ProcessEntry> entries(const std::vector<std::pair<int, int>>& links) {
  std::vector<process::ProcessEntry> out;
  for (auto [pid, ppid] : links) out.push_back({pid, ppid, 501, 0, 0, "x"});
  return out;
}

TEST(ProcessTableTest, TreeIsDeepestFirst) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> links;
    std::vector<std::int32_t> expected;
  };
  // Within one depth the order is that of a breadth-first walk. In the third case 11 is visited
  // before 12, so its child 20 precedes 21 although 21 is listed first. Each pid is taken once,
  // which ends the cycles, and the start is included even with no entry of its own.
  const Case cases[] = {
      {"alone", {}, {10}},
      {"two levels", {{11, 10}, {13, 10}, {12, 11}}, {12, 11, 13, 10}},
      {"equal depths keep the walk's order",
       {{11, 10}, {12, 10}, {21, 12}, {20, 11}, {30, 21}},
       {30, 20, 21, 11, 12, 10}},
      {"cycle", {{11, 12}, {12, 11}, {11, 10}}, {12, 11, 10}},
      {"start inside a cycle", {{10, 11}, {11, 10}}, {11, 10}},
      {"pids of zero or less are never children",
       {{0, 10}, {-4, 10}, {11, 10}, {12, 0}, {13, -4}},
       {11, 10}},
      {"others' children left out", {{11, 10}, {21, 20}, {22, 21}}, {11, 10}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProcessTable::tree(10, entries(c.links)), c.expected) << c.name;
  }
}

TEST(ProcessTableTest, WalkGivesParentsAndDepthsAndStopsAtTheLimit) {
  using R = process::Reached;
  // The start has depth 0 and keeps the parent from its own row. Siblings 11 and 13 both come
  // before the grandchild 12.
  EXPECT_EQ(process::walkTree(10, {{10, 3}, {11, 10}, {12, 11}, {13, 10}}),
            (std::vector<R>{{10, 3, 0}, {11, 10, 1}, {13, 10, 1}, {12, 11, 2}}));
  // 5,000 children, and a chain as long: the size over the limit is what shows the cap.
  std::vector<std::pair<int, int>> wide, deep;
  for (int i = 0; i < 5000; ++i) {
    wide.push_back({100 + i, 10});
    // The first link hangs on 10 and each later one on the pid before it: 101 on 100, 102 on 101.
    deep.push_back({100 + i, i == 0 ? 10 : 99 + i});
  }
  auto fan = ProcessTable::tree(10, entries(wide));
  // The start counts towards the limit, leaving room for 4094 descendants, pids 100 to 4193. In
  // the chain below, 4193 is the deepest one kept and therefore comes first.
  ASSERT_EQ(fan.size(), 4095u);
  EXPECT_EQ(fan.front(), 100);
  EXPECT_EQ(fan[4093], 100 + 4093);
  EXPECT_EQ(fan.back(), 10);
  auto chain = ProcessTable::tree(10, entries(deep));
  ASSERT_EQ(chain.size(), 4095u);
  EXPECT_EQ(chain.front(), 100 + 4093);
  EXPECT_EQ(chain.back(), 10);
}

bool contains(const std::vector<std::int32_t>& list, std::int32_t pid) {
  return std::find(list.begin(), list.end(), pid) != list.end();
}

TEST(ProcessTableTest, TreeOfARealShellIsDeepestFirst) {
  // The outer shell starts an inner shell and a sleep; the inner shell starts a sleep of its
  // own, two levels down.
  pid_t root = test::spawn({"/bin/sh", "-c", "sh -c 'sleep 30; :' & sleep 30; :"}, {}, -1, -1);
  std::vector<std::string> argv{"ps"};
  for (const auto& argument : process::psTableArguments()) argv.push_back(argument);
  std::vector<process::ProcessEntry> rows;
  std::vector<std::int32_t> found;
  // The shells start their children in their own time, so the table is read again until all four
  // appear, with up to 100 tries 20 ms apart.
  for (int attempt = 0; attempt < 100 && found.size() < 4; ++attempt) {
    rows = process::parsePsTable(test::run(argv).out);
    found = ProcessTable::tree(root, rows);
    if (found.size() < 4) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found.back(), root);
  auto parentOf = [&](std::int32_t pid) {
    for (const auto& row : rows) {
      if (row.pid == pid) return row.ppid;
    }
    return -1;
  };
  EXPECT_NE(parentOf(found[0]), root);
  // The inner shell and the outer sleep share a depth, and their order follows the ps rows, so
  // either place is accepted for the parent of the deepest process.
  EXPECT_TRUE(contains({found[1], found[2]}, parentOf(found[0])));
  EXPECT_EQ(parentOf(found[1]), root);
  EXPECT_EQ(parentOf(found[2]), root);
  // Only the root is a child of this test, so it is the only one that can be reaped below.
  for (auto pid : found) ::kill(pid, SIGKILL);
  ::waitpid(root, nullptr, 0);
}

TEST(ProcessTableTest, IdentityOfALiveAndAReapedChild) {
  pid_t child = test::spawn({"sleep", "30"}, {}, -1, -1);
  auto identity = ProcessIdentity::of(child);
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->pid, child);
  EXPECT_TRUE(identity->stillRunning());
  // Signal 0 delivers nothing and just tests whether the process can be signalled.
  EXPECT_TRUE(identity->signal(0));
  auto self = ProcessIdentity::of(static_cast<std::int32_t>(::getpid()));
  ASSERT_TRUE(self);
  EXPECT_LE(self->start, identity->start);
  // Seconds since 1970 of a process started in this century.
  EXPECT_GT(self->start, 946684800000000u);

  // Pids of zero or less are skipped and the repeated child is stored once.
  auto both = ProcessIdentity::of({child, 0, child, -1});
  ASSERT_EQ(both.size(), 1u);
  EXPECT_EQ(both.at(child), *identity);
  EXPECT_EQ(ProcessIdentity::of(0), std::nullopt);
  EXPECT_EQ(ProcessIdentity::of(-1), std::nullopt);

  // A killed child keeps its pid until it is reaped, so the checks for a vanished process have to
  // follow the waitpid.
  EXPECT_TRUE(identity->signal(SIGKILL));
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(identity->stillRunning());
  EXPECT_FALSE(identity->signal(0));
  EXPECT_EQ(ProcessIdentity::of(child), std::nullopt);
  // To kill(), pid 0 means the caller's process group and -1 every process it may signal, so such
  // identities must be refused before a signal is sent.
  EXPECT_FALSE((ProcessIdentity{0, identity->start}).signal(0));
  EXPECT_FALSE((ProcessIdentity{-1, identity->start}).signal(0));
}

TEST(ProcessTableTest, AnOldIdentityNeverReachesAProcessThatReusedItsPid) {
  // The helper runs in its own pid namespace, where it tries to have a freed pid given out again.
  // Exit status 3 or reused=0 means this did not happen, so there is nothing to judge and the test
  // is skipped.
  auto result = test::run({"unshare", "-r", "-p", "-f", "--mount-proc",
                           std::string(KELVO_TOOLS_DIR) + "/kelvo-pid-reuse"});
  if (result.status == 3 || result.out.find("reused=0") != std::string::npos) {
    GTEST_SKIP() << "this kernel does not let a pid namespace choose its next pid";
  }
  if (result.status != 0 && result.out.empty()) {
    GTEST_SKIP() << "no pid namespace can be made here: " << result.err;
  }
  // The pid is in use again, yet the old identity neither counts as running nor delivers a signal,
  // and the new process is still alive afterwards.
  EXPECT_EQ(result.out,
            "before=1\nreaped-running=0\nreused=1\nstale-running=0\nstale-signal=0\n"
            "new-alive=1\nnew-differs=1\n")
      << result.err;
}

}  // namespace
}  // namespace kelvo
