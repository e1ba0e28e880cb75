// What a cleanup does to the disk, seen by the kernel: a system-call trace of a program that
// only trashes items shows nothing deleted but our own unfinished ".trashinfo" reservations,
// and every move made so that it can never replace an existing name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Files.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

void touchSafeTrashTrace(const std::string& path, const std::string& bytes = "x") {
  std::ofstream(path) << bytes;
}

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// The path strace shows for a descriptor argument printed as `3</some/folder>`.
std::string descriptorPath(const std::string& argument) {
  auto open = argument.find('<');
  auto close = argument.rfind('>');
  if (open == std::string::npos || close == std::string::npos || close < open) return {};
  return argument.substr(open + 1, close - open - 1);
}

// The first quoted argument of a traced call.
std::string firstString(const std::string& arguments) {
  auto open = arguments.find('"');
  auto close = open == std::string::npos ? open : arguments.find('"', open + 1);
  if (close == std::string::npos) return {};
  return arguments.substr(open + 1, close - open - 1);
}

TEST(SafeTrashTraceTest, RemovesNothingButItsOwnReservationsAndReplacesNothing) {
  if (!onPath("strace")) GTEST_SKIP() << "strace is not installed";
  test::TempDir temp;
  const std::string home = temp.path();
  const std::string folder = home + "/d";
  const std::string trash = home + "/.local/share/Trash";
  ASSERT_TRUE(files::makeDirectories(folder + "/folder"));
  ASSERT_TRUE(files::makeDirectories(trash + "/files"));
  ASSERT_TRUE(files::makeDirectories(trash + "/info"));
  touchSafeTrashTrace(folder + "/plain");
  touchSafeTrashTrace(folder + "/folder/inner");
  touchSafeTrashTrace(folder + "/target", "kept");
  ASSERT_EQ(::symlink("target", (folder + "/a link").c_str()), 0);
  // "taken" collides in files/ (its reservation is made, the move refused, the reservation
  // removed); "booked" collides in info/ (no reservation is made at all).
  touchSafeTrashTrace(folder + "/taken", "ours");
  touchSafeTrashTrace(trash + "/files/taken", "an earlier item without its info");
  touchSafeTrashTrace(folder + "/booked", "ours");
  touchSafeTrashTrace(trash + "/info/booked.trashinfo", "an earlier reservation");

  const std::string log = home + "/trace";
  std::vector<std::string> argv{"strace",
                                "-f",
                                "-qq",
                                "-y",
                                "-s",
                                "4096",
                                "-o",
                                log,
                                "-e",
                                "trace=unlink,unlinkat,rmdir,rename,renameat,renameat2",
                                std::string(KELVO_TOOLS_DIR) + "/kelvo-trash-driver",
                                home,
                                trash,
                                folder};
  const std::vector<std::string> items{"plain", "a link", "folder", "taken", "booked", "missing"};
  for (const auto& item : items) argv.push_back(folder + "/" + item);
  test::RunOptions options;
  // The leak checker cannot stop the world under a tracer.
  options.environment = {{"ASAN_OPTIONS", "detect_leaks=0"}};
  auto traced = test::run(argv, options);
  // A container that forbids ptrace stops strace itself, before the driver runs.
  if (traced.status != 0 && traced.err.find("ptrace") != std::string::npos) {
    GTEST_SKIP() << "strace cannot trace here: " << traced.err;
  }
  ASSERT_EQ(traced.status, 0) << traced.err;
  EXPECT_EQ(traced.out,
            "Moved 5 items (5 bytes) to the Trash, skipped 1 outside the allowed folders\n");

  auto trace = files::readFile(log, 1 << 20);
  ASSERT_TRUE(trace);
  std::stringstream lines(*trace);
  std::string line;
  int moves = 0;
  int removals = 0;
  while (std::getline(lines, line)) {
    // "<pid> <call>(<arguments>) = <result>", the pid padded with blanks to a width of five; a
    // call split by another thread's resumes later.
    const auto space = line.find(' ');
    const auto start = space == std::string::npos ? 0 : line.find_first_not_of(' ', space);
    std::string call = start == std::string::npos ? std::string() : line.substr(start);
    if (call.starts_with("<...")) continue;
    auto paren = call.find('(');
    ASSERT_NE(paren, std::string::npos) << line;
    const std::string name = call.substr(0, paren);
    const std::string arguments = call.substr(paren + 1);
    if (name == "renameat2") {
      EXPECT_NE(arguments.find("RENAME_NOREPLACE"), std::string::npos) << line;
      ++moves;
    } else if (name == "unlinkat") {
      const std::string target =
          descriptorPath(arguments.substr(0, arguments.find(','))) + "/" + firstString(arguments);
      EXPECT_TRUE(target.starts_with(trash + "/info/") && target.ends_with(".trashinfo") &&
                  arguments.find("AT_REMOVEDIR") == std::string::npos)
          << line;
      ++removals;
    } else {
      ADD_FAILURE() << "unexpected call: " << line;
    }
  }
  // Five moves and one refused move; one reservation given back.
  EXPECT_EQ(moves, 6) << *trace;
  EXPECT_EQ(removals, 1) << *trace;
  EXPECT_EQ(files::readFile(trash + "/files/taken", 100), "an earlier item without its info");
  EXPECT_EQ(files::readFile(trash + "/info/booked.trashinfo", 100), "an earlier reservation");
  for (const char* moved : {"plain", "a link", "folder/inner", "taken.2", "booked.2"}) {
    EXPECT_TRUE(files::exists(trash + "/files/" + moved)) << moved;
  }
  EXPECT_EQ(files::readFile(folder + "/target", 100), "kept");
}

}  // namespace
}  // namespace kelvo
