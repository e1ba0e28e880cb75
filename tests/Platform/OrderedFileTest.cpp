#include "Platform/Directory.h"
#include "Platform/Files.h"
#include "Platform/OrderedFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

std::string readAll(const std::string& path) {
  return files::readFile(path, 1 << 20).value_or("(none)");
}

// The names in the folder, sorted: a write leaves no stray temporary file behind.
std::vector<std::string> names(const std::string& folder) {
  std::vector<std::string> list = files::listNames(folder).value_or(std::vector<std::string>{});
  std::sort(list.begin(), list.end());
  return list;
}

// Accepts only texts that start with "ok".
std::optional<std::string> decodeOk(std::string_view bytes) {
  if (!bytes.starts_with("ok")) return std::nullopt;
  return std::string(bytes);
}

TEST(OrderedFile, AnOlderTicketNeverReplacesANewerList) {
  test::TempDir dir;
  const std::string path = dir.file("sub/list.json");
  files::OrderedFile file(path);
  const std::uint64_t first = file.ticket();
  const std::uint64_t second = file.ticket();
  ASSERT_LT(first, second);
  // The later change reaches the disk first, as when its thread overtakes the earlier one's.
  file.write(second, "ok second");
  file.write(first, "ok first");
  EXPECT_EQ(readAll(path), "ok second");
  file.write(file.ticket(), "ok third");
  EXPECT_EQ(readAll(path), "ok third");
  EXPECT_EQ(files::OrderedFile(path).load(100, decodeOk), "ok third");
}

TEST(OrderedFile, WhatCouldNotBeReadIsMovedAsideOnceBeforeTheFirstWrite) {
  struct Case {
    const char* name;
    std::uint64_t maxBytes;
  } cases[] = {{"does not decode", 100}, {"too large", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = dir.file("list.json");
    ASSERT_TRUE(files::writeFileAtomically(path, "[1,2"));
    files::OrderedFile file(path, [] { return 1765000000.0; });
    EXPECT_EQ(file.load(c.maxBytes, decodeOk), std::nullopt);
    // Reading moves nothing; the open file's lock sits beside it.
    EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"list.json", "list.json.lock"}));
    const std::vector<std::string> afterMove = {"list.json", "list.json.corrupt-20251206T054640",
                                                "list.json.lock"};
    file.write(file.ticket(), "ok 1");
    EXPECT_EQ(names(dir.path()), afterMove);
    EXPECT_EQ(readAll(dir.file("list.json.corrupt-20251206T054640")), "[1,2");
    EXPECT_EQ(readAll(path), "ok 1");
    file.write(file.ticket(), "ok 2");
    EXPECT_EQ(names(dir.path()), afterMove);
    EXPECT_EQ(readAll(path), "ok 2");
  }
}

TEST(OrderedFile, NothingReplacesAnUnreadableFileUntilItIsAside) {
  test::TempDir dir;
  const std::string path = dir.file("list.json");
  ASSERT_TRUE(files::writeFileAtomically(path, "[1,2"));
  // Every name the copy could take is taken, so moving it aside fails.
  const std::string base = path + ".corrupt-19700101T000000";
  for (int n = 1; n <= 1000; ++n) {
    ASSERT_TRUE(files::writeFileAtomically(n == 1 ? base : base + "-" + std::to_string(n), ""));
  }
  files::OrderedFile file(path, [] { return 0.0; });
  EXPECT_EQ(file.load(100, decodeOk), std::nullopt);
  file.write(file.ticket(), "ok 1");
  EXPECT_EQ(readAll(path), "[1,2");
  std::filesystem::remove(base + "-1000");
  file.write(file.ticket(), "ok 2");
  EXPECT_EQ(readAll(base + "-1000"), "[1,2");
  EXPECT_EQ(readAll(path), "ok 2");
}

TEST(OrderedFile, WriteSaysWhetherTheBytesReachedTheDisk) {
  test::TempDir dir;
  {
    // A folder where the file belongs cannot be replaced.
    const std::string path = dir.file("folder.json");
    ASSERT_TRUE(files::makeDirectories(path));
    files::OrderedFile file(path);
    EXPECT_FALSE(file.write(file.ticket(), "ok"));
    EXPECT_TRUE(files::stat(path) && files::stat(path)->type == files::FileType::directory);
  }
  {
    // No folder can be made under a regular file, not even by root.
    ASSERT_TRUE(files::writeFileAtomically(dir.file("plain"), "x"));
    files::OrderedFile file(dir.file("plain/sub/list.json"));
    EXPECT_FALSE(file.write(file.ticket(), "ok"));
  }
  {
    // While the unreadable file cannot be moved aside nothing is written; once it can, the
    // next write says so.
    const std::string path = dir.file("list.json");
    ASSERT_TRUE(files::writeFileAtomically(path, "[1,2"));
    const std::string base = path + ".corrupt-19700101T000000";
    // Plain empty files, without the fsync of every store write: a thousand of those take seconds.
    for (int n = 1; n <= 1000; ++n) {
      ASSERT_TRUE(std::ofstream(n == 1 ? base : base + "-" + std::to_string(n)));
    }
    files::OrderedFile file(path, [] { return 0.0; });
    EXPECT_EQ(file.load(100, decodeOk), std::nullopt);
    EXPECT_FALSE(file.write(file.ticket(), "ok 1"));
    std::filesystem::remove(base + "-1000");
    EXPECT_TRUE(file.write(file.ticket(), "ok 2"));
    // An older ticket overtaken by a written newer one: the disk holds its change or a later.
    const std::uint64_t older = file.ticket();
    EXPECT_TRUE(file.write(file.ticket(), "ok 3"));
    EXPECT_TRUE(file.write(older, "ok stale"));
    EXPECT_EQ(readAll(path), "ok 3");
  }
  files::OrderedFile inMemory(std::nullopt);
  EXPECT_FALSE(inMemory.write(inMemory.ticket(), "ok"));
}

// The numbers of a list file: one per line after a padding line.
std::optional<std::vector<long>> decodeNumbers(std::string_view bytes) {
  std::size_t end = bytes.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  std::vector<long> numbers;
  for (std::size_t at = end + 1; at < bytes.size();) {
    std::size_t next = bytes.find('\n', at);
    if (next == std::string_view::npos) return std::nullopt;
    numbers.push_back(std::stol(std::string(bytes.substr(at, next - at))));
    at = next + 1;
  }
  return numbers;
}

std::string encodeNumbers(const std::vector<long>& numbers, std::size_t padding) {
  std::string out(padding, 'x');
  out += '\n';
  for (long n : numbers) out += std::to_string(n) + "\n";
  return out;
}

std::size_t temporaries(const std::string& folder) {
  std::size_t count = 0;
  for (const std::string& name : names(folder)) count += name.find(".tmp-") != std::string::npos;
  return count;
}

TEST(OrderedFile, WritersKilledMidSaveLeaveNoTemporaryAfterTheNextLoad) {
  test::TempDir dir;
  const std::string path = dir.file("list.json");
  // A temporary of a live process (this one) and names that only look like temporaries stay.
  const std::vector<std::string> kept = {path + ".tmp-" + std::to_string(::getpid()) + "-1",
                                         path + ".tmp-x-1", path + ".tmp-1",
                                         dir.file("other.json.tmp-999999999-1")};
  for (const std::string& name : kept) ASSERT_TRUE(files::writeFileAtomically(name, "keep"));

  // Each writer is a child that loads the list, then appends numbers and saves after each,
  // telling the parent once a save returned; the parent kills it at a random moment. Each
  // save is large enough that most kills land while a temporary is being written; 50 writers
  // make a leftover all but certain without the sweep and keep the test under a few seconds.
  constexpr int kWriters = 50;
  constexpr std::size_t kPadding = 256 << 10;
  std::mt19937 random(33);
  // The list exists before the first writer starts: on a loaded machine every writer may be
  // killed before its first save lands, and the load at the end must still find a list.
  {
    files::OrderedFile first(path);
    ASSERT_TRUE(first.write(first.ticket(), encodeNumbers({-1}, kPadding)));
  }
  std::set<long> saved = {-1};
  std::size_t leftBehind = 0;
  for (int writer = 0; writer < kWriters; ++writer) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(report[0]);
      files::OrderedFile file(path);
      std::vector<long> numbers = file.load(1 << 30, decodeNumbers).value_or(std::vector<long>{});
      // Opened: the random moment counts from here, however long a fork takes.
      const long opened = -1;
      if (::write(report[1], &opened, sizeof opened) != sizeof opened) ::_exit(1);
      for (long n = writer * 100000L;; ++n) {
        numbers.push_back(n);
        file.write(file.ticket(), encodeNumbers(numbers, kPadding));
        if (::write(report[1], &n, sizeof n) != sizeof n) ::_exit(1);
      }
    }
    ::close(report[1]);
    long opened = 0;
    ASSERT_EQ(::read(report[0], &opened, sizeof opened), static_cast<ssize_t>(sizeof opened));
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    long n = 0;
    while (::read(report[0], &n, sizeof n) == sizeof n) saved.insert(n);
    ::close(report[0]);
    leftBehind += temporaries(dir.path()) > 0;
  }
  EXPECT_GT(leftBehind, 0u);  // the kills did land mid-save

  auto numbers = files::OrderedFile(path).load(1 << 30, decodeNumbers);
  ASSERT_TRUE(numbers);
  std::set<long> loaded(numbers->begin(), numbers->end());
  EXPECT_TRUE(std::includes(loaded.begin(), loaded.end(), saved.begin(), saved.end()));
  std::vector<std::string> expected = {"list.json", "other.json.tmp-999999999-1"};
  for (const std::string& name : kept) {
    if (name.starts_with(path)) expected.push_back(name.substr(dir.path().size() + 1));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names(dir.path()), expected);
}

TEST(OrderedFile, ASecondProcessCannotOpenAnOpenFile) {
  test::TempDir dir;
  const std::string path = dir.file("sub/list.json");
  constexpr int kRefused = 10, kOpened = 11;
  auto openAndWrite = [&] {
    try {
      files::OrderedFile file(path);
      file.write(file.ticket(), "ok from the other process");
      return kOpened;
    } catch (const files::FileInUseError& error) {
      bool clear =
          error.path() == path &&
          std::string(error.what()) == "Another Kelvo process has this file open for writing.";
      return clear ? kRefused : 1;
    }
  };
  {
    files::OrderedFile file(path);
    file.write(file.ticket(), "ok mine");
    EXPECT_EQ(test::inForkedChild(openAndWrite), kRefused);
    EXPECT_EQ(readAll(path), "ok mine");  // the refused process wrote nothing
    // Within this process a second store on the file shares the lock.
    files::OrderedFile again(path);
    EXPECT_EQ(again.load(100, decodeOk), "ok mine");
    EXPECT_EQ(names(dir.file("sub")), (std::vector<std::string>{"list.json", "list.json.lock"}));
  }
  // Once closed, the lock is gone and another process may write.
  EXPECT_EQ(names(dir.file("sub")), std::vector<std::string>{"list.json"});
  EXPECT_EQ(test::inForkedChild(openAndWrite), kOpened);
  EXPECT_EQ(readAll(path), "ok from the other process");
}

TEST(OrderedFile, OfTwoOpenedBeforeTheirFolderExistedOnlyTheFirstToWriteWrites) {
  test::TempDir dir;
  const std::string path = dir.file("sub/list.json");
  int opened[2], wrote[2];
  ASSERT_EQ(::pipe(opened), 0);
  ASSERT_EQ(::pipe(wrote), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    files::OrderedFile file(path);  // no folder yet: nothing is locked, nothing made
    char go = 0;
    bool ok = ::write(opened[1], "o", 1) == 1 && ::read(wrote[0], &go, 1) == 1;
    file.write(file.ticket(), "ok from the other process");
    ::_exit(ok ? 0 : 1);
  }
  char ready = 0;
  ASSERT_EQ(::read(opened[0], &ready, 1), 1);
  EXPECT_FALSE(files::exists(dir.file("sub")));
  {
    files::OrderedFile file(path);
    file.write(file.ticket(), "ok mine");
    ASSERT_EQ(::write(wrote[1], "w", 1), 1);
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int fd : {opened[0], opened[1], wrote[0], wrote[1]}) ::close(fd);
  EXPECT_EQ(readAll(path), "ok mine");
}

// A file that could not be opened is no damaged file: it may hold every entry. With its lock
// taken but no descriptor left to read it, nothing is moved aside and no write replaces it,
// not even once descriptors are free again; a later load that reads it whole lets writes go.
TEST(OrderedFile, AFileThatCouldNotBeOpenedIsKeptAndNeverReplacedUntilReadWhole) {
  test::TempDir dir;
  const std::string path = dir.file("list.json");
  ASSERT_TRUE(files::writeFileAtomically(path, "ok every entry"));
  enum : int { kLoaded = 1, kWritten = 2, kNotCannotRead = 4, kNotReloaded = 8, kRefused = 16 };
  const int status = test::inForkedChild([&] {
    auto taken = test::fillDescriptorTable();
    if (!taken) return 64;
    std::vector<int> fillers = std::move(*taken);
    // One descriptor for the lock, none for the file.
    ::close(fillers.back());
    fillers.pop_back();
    int result = 0;
    files::OrderedFile file(path);
    if (file.load(100, decodeOk)) result |= kLoaded;
    for (int fd : fillers) ::close(fd);
    const auto failure = file.writeReporting(file.ticket(), "ok nothing");
    if (!failure) result |= kWritten;
    if (failure != files::FileError::Reason::cannotRead) result |= kNotCannotRead;
    if (file.load(100, decodeOk) != "ok every entry") result |= kNotReloaded;
    if (!file.write(file.ticket(), "ok rewritten")) result |= kRefused;
    return result;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"list.json"});
  EXPECT_EQ(readAll(path), "ok rewritten");
}

// No write without the lock: where none can be taken, the file still loads and each write
// fails and says why; once a descriptor is free again the next write takes the lock.
TEST(OrderedFile, WithoutALockNothingIsWrittenUntilOneIsHad) {
  test::TempDir dir;
  const std::string path = dir.file("list.json");
  ASSERT_TRUE(files::writeFileAtomically(path, "ok as it was"));
  const int status = test::inForkedChild([&] {
    auto taken = test::fillDescriptorTable();
    if (!taken) return 64;
    std::vector<int> fillers = std::move(*taken);
    files::OrderedFile file(path);
    const auto whileFull = file.writeReporting(file.ticket(), "ok unlocked");
    for (int fd : fillers) ::close(fd);
    if (whileFull != files::FileError::Reason::cannotLock) return 1;
    if (readAll(path) != "ok as it was") return 2;
    if (file.load(100, decodeOk) != "ok as it was") return 3;
    return file.write(file.ticket(), "ok locked") ? 0 : 4;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(readAll(path), "ok locked");
}

// The lock's name, as a link no one can hold leaves it for a writer to replace.
std::string danglingLock(const test::TempDir& dir, const std::string& path) {
  const std::string lock = path + ".lock";
  return ::symlink(dir.file("nowhere").c_str(), lock.c_str()) == 0 ? lock : "";
}

// Opens `path` in a child and exits: with 10 when the open said the file is in use, 11 when
// it opened the file, 12 when it threw anything else.
[[noreturn]] void openAndExit(const std::string& path) {
  try {
    files::OrderedFile file(path);
    ::_exit(11);
  } catch (const files::FileInUseError&) {
    ::_exit(10);
  } catch (...) {
  }
  ::_exit(12);
}

// The names in the folder but the copies kept aside, once a writer opened and closed again.
std::vector<std::string> namesOnceOpenedAgain(const std::string& folder, const std::string& path) {
  files::OrderedFile(path).load(100, decodeOk);
  std::vector<std::string> left;
  for (const std::string& name : names(folder)) {
    if (name.find(".corrupt-") == std::string::npos) left.push_back(name);
  }
  return left;
}

// A child that opens `path` and stops inside the replacement of its lock, at its first
// exchange: it says so on `ready` and waits for a byte on `go`, then `atExchange` answers for
// the exchange, and it exits at once after it, as `openAndExit` does.
pid_t replacerStoppedAtItsExchange(const std::string& path, int ready, int go, int atExchange) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  files::setOrderedFileSeamForTesting([&](files::OrderedFileSeam at) {
    if (at == files::OrderedFileSeam::lockExchange) {
      char byte = 0;
      if (::write(ready, "r", 1) != 1 || ::read(go, &byte, 1) != 1) ::_exit(1);
      return atExchange;
    }
    if (at == files::OrderedFileSeam::betweenLockExchanges) ::_exit(0);
    return 0;
  });
  openAndExit(path);
}

// A writer killed between the two exchanges of its lock's replacement leaves the lock file of
// the writer that took the lock meanwhile (at the name, emptied since the replacer looked, as a
// user removing the link would) at its fresh name, and its own unheld one at the lock's name,
// where a third writer takes it. The first holder looks before each write that
// its lock file still stands at the name: it does not, so nothing confirmed by the third is
// written over, and once that one is gone the holder writes only after loading what it left.
// The lock file left at the fresh name is swept once no one holds it.
TEST(OrderedFile, AReplacementKilledBetweenItsExchangesLeavesOneWriter) {
  test::TempDir dir;
  const std::string path = dir.file("list.json");
  ASSERT_FALSE(danglingLock(dir, path).empty());
  int ready[2], go[2], said[2], next[2];
  for (int* pipe : {ready, go, said, next}) ASSERT_EQ(::pipe(pipe), 0);
  const pid_t replacer = replacerStoppedAtItsExchange(path, ready[1], go[0], 0);
  ASSERT_GE(replacer, 0);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(::unlink((path + ".lock").c_str()), 0);
  auto holder = std::make_unique<files::OrderedFile>(path);  // makes the lock file, holds it
  EXPECT_EQ(holder->load(100, decodeOk), std::nullopt);
  ASSERT_TRUE(holder->write(holder->ticket(), "ok 1"));
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  int status = -1;
  ASSERT_EQ(::waitpid(replacer, &status, 0), replacer);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The third writer saves twice, telling each confirmed save, while the holder tries between.
  const pid_t third = ::fork();
  ASSERT_GE(third, 0);
  if (third == 0) {
    int result = 0;
    try {
      files::OrderedFile file(path);
      if (file.load(100, decodeOk) != "ok 1") result = 1;
      if (file.write(file.ticket(), "ok 1 2") && ::write(said[1], "2", 1) != 1) result = 2;
      if (::read(next[0], &byte, 1) != 1) result = 3;
      if (file.write(file.ticket(), "ok 1 2 4") && ::write(said[1], "4", 1) != 1) result = 4;
    } catch (...) {
      result = 5;
    }
    ::_exit(result);
  }
  ASSERT_EQ(::read(said[0], &byte, 1), 1);
  EXPECT_EQ(byte, '2');
  EXPECT_EQ(holder->writeReporting(holder->ticket(), "ok 1 3"),
            files::FileError::Reason::cannotWrite);  // in use
  ASSERT_EQ(::write(next[1], "n", 1), 1);
  ASSERT_EQ(::read(said[0], &byte, 1), 1);
  EXPECT_EQ(byte, '4');
  ASSERT_EQ(::waitpid(third, &status, 0), third);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(readAll(path), "ok 1 2 4");
  // The third is gone: its save is taken in before the holder writes again.
  EXPECT_EQ(holder->writeReporting(holder->ticket(), "ok 1 5"),
            files::FileError::Reason::cannotRead);
  EXPECT_EQ(readAll(path), "ok 1 2 4");
  EXPECT_EQ(holder->load(100, decodeOk), "ok 1 2 4");
  EXPECT_TRUE(holder->write(holder->ticket(), "ok 1 2 4 5"));
  holder.reset();
  for (int* pipe : {ready, go, said, next}) {
    ::close(pipe[0]);
    ::close(pipe[1]);
  }
  EXPECT_EQ(readAll(path), "ok 1 2 4 5");
  // Apart from the link kept aside, nothing is left once a writer opened and closed again.
  EXPECT_EQ(namesOnceOpenedAgain(dir.path(), path), std::vector<std::string>{"list.json"});
}

// An exchange that fails because the lock's name changed under it (emptied, and a lock file
// made there) has lost the race to a writer that holds the file now: the loser hears that the file
// is in use, never that no lock could be had (which would leave it a store whose every save fails).
TEST(OrderedFile, AReplacementThatLosesTheRaceSaysTheFileIsInUse) {
  test::TempDir dir;
  const std::string path = dir.file("list.json");
  ASSERT_FALSE(danglingLock(dir, path).empty());
  int ready[2], go[2];
  for (int* pipe : {ready, go}) ASSERT_EQ(::pipe(pipe), 0);
  const pid_t loser = replacerStoppedAtItsExchange(path, ready[1], go[0], ENOENT);
  ASSERT_GE(loser, 0);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(::unlink((path + ".lock").c_str()), 0);
  files::OrderedFile winner(path);
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  int status = -1;
  ASSERT_EQ(::waitpid(loser, &status, 0), loser);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 10);
  EXPECT_TRUE(winner.write(winner.ticket(), "ok the winner's"));
  for (int* pipe : {ready, go}) {
    ::close(pipe[0]);
    ::close(pipe[1]);
  }
}

// A child that opens `path` and stops at each step of its lock's replacement (its exchange,
// the look after it, and each look for the guard replacers take turns under): it names the
// step on its end of `talk` and waits for the test's word. `others` are descriptors of the
// test's it closes. It exits as `openAndExit` does.
struct SteppedReplacer {
  static constexpr char kExchange = 'x', kBetween = 'b', kGuardBusy = 'w', kGone = 0;
  pid_t pid = -1;
  int talk = -1;  // the test's end
  // Where the child stands now: one of the steps, or `kGone` once it has exited.
  char stop() const {
    char byte = 0;
    return ::recv(talk, &byte, 1, 0) == 1 ? byte : kGone;
  }
  // 'g' goes on, 'q' ends its wait for the guard as if its looks had run out, 'k' kills it
  // where it stands; then where it stops next.
  char step(char word = 'g') const {
    return ::send(talk, &word, 1, MSG_NOSIGNAL) == 1 ? stop() : kGone;
  }
  int exitStatus() const {
    int status = -1;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
};

SteppedReplacer steppedReplacer(const std::string& path, const std::vector<int>& others) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return {};
  const pid_t child = ::fork();
  if (child != 0) {
    ::close(ends[1]);
    return {child, ends[0]};
  }
  ::close(ends[0]);
  for (int fd : others) ::close(fd);
  const int mine = ends[1];
  files::setOrderedFileSeamForTesting([mine](files::OrderedFileSeam at) {
    char step = 0;
    switch (at) {
      case files::OrderedFileSeam::lockExchange:
        step = SteppedReplacer::kExchange;
        break;
      case files::OrderedFileSeam::betweenLockExchanges:
        step = SteppedReplacer::kBetween;
        break;
      case files::OrderedFileSeam::replacersGuardBusy:
        step = SteppedReplacer::kGuardBusy;
        break;
      default:
        return 0;
    }
    char word = 0;
    if (::send(mine, &step, 1, MSG_NOSIGNAL) != 1 || ::recv(mine, &word, 1, 0) != 1) ::_exit(1);
    if (word == 'k') ::_exit(0);
    return word == 'q' ? EAGAIN : 0;
  });
  openAndExit(path);
}

// Two writers replace a lock name that cannot be held while a third makes its lock file there
// (the name emptied since they looked). They take turns: while P stands between its two
// exchanges, with the holder's lock file displaced to its fresh name, Q never exchanges, however
// long P stalls: Q looks for its turn, and gives up (the file is in use) or goes on once P is
// done, when it finds the holder's lock back at the name. The holder's saves stay, and no one
// else becomes a writer. P killed mid-swap does not keep Q waiting: Q takes P's unheld file at
// the name, and the holder, which finds its lock no longer at the name, writes only once Q
// is gone.
TEST(OrderedFile, ReplacersOfALockTakeTurnsAndNeverTakeItFromItsHolder) {
  enum class Then { qGivesUp, qWaitsForP, pKilled };
  const struct {
    const char* name;
    Then then;
    int qExit;  // 10: in use; 11: opened
  } cases[] = {
      {"Q held past its looks gives up", Then::qGivesUp, 10},
      {"Q waits for P", Then::qWaitsForP, 10},
      {"P killed between its exchanges", Then::pKilled, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = dir.file("list.json");
    ASSERT_FALSE(danglingLock(dir, path).empty());
    const SteppedReplacer p = steppedReplacer(path, {});
    ASSERT_GE(p.pid, 0);
    ASSERT_EQ(p.stop(), SteppedReplacer::kExchange);  // P holds the guard, before its exchange
    const SteppedReplacer q = steppedReplacer(path, {p.talk});
    ASSERT_GE(q.pid, 0);
    ASSERT_EQ(q.stop(), SteppedReplacer::kGuardBusy);  // Q waits for its turn
    ASSERT_EQ(::unlink((path + ".lock").c_str()), 0);
    auto holder = std::make_unique<files::OrderedFile>(path);  // makes the lock file, holds it
    EXPECT_EQ(holder->load(100, decodeOk), std::nullopt);
    ASSERT_TRUE(holder->write(holder->ticket(), "ok 1"));
    // P's exchange: its file at the name, the holder's at P's fresh name.
    EXPECT_EQ(p.step(), SteppedReplacer::kBetween);
    for (int look = 0; look < 3; ++look) EXPECT_EQ(q.step(), SteppedReplacer::kGuardBusy);
    switch (c.then) {
      case Then::qGivesUp:
        EXPECT_EQ(q.step('q'), SteppedReplacer::kGone);
        EXPECT_EQ(p.step(), SteppedReplacer::kGone);  // swaps the holder's back, finds it held
        EXPECT_EQ(p.exitStatus(), 10);
        break;
      case Then::qWaitsForP:
        EXPECT_EQ(p.step(), SteppedReplacer::kGone);
        EXPECT_EQ(p.exitStatus(), 10);
        // Q's turn: the name holds a lock file, which it finds held.
        while (q.step() == SteppedReplacer::kGuardBusy) {
        }
        break;
      case Then::pKilled:
        EXPECT_EQ(p.step('k'), SteppedReplacer::kGone);
        EXPECT_EQ(p.exitStatus(), 0);
        while (q.step() == SteppedReplacer::kGuardBusy) {
        }
        break;
    }
    EXPECT_EQ(q.exitStatus(), c.qExit);
    EXPECT_TRUE(holder->write(holder->ticket(), "ok 1 2"));
    // The holder is the one writer still.
    EXPECT_EQ(test::inForkedChild([&] {
                try {
                  files::OrderedFile file(path);
                  return 11;
                } catch (const files::FileInUseError&) {
                  return 10;
                }
              }),
              10);
    EXPECT_TRUE(holder->write(holder->ticket(), "ok 1 2 3"));
    holder.reset();
    ::close(p.talk);
    ::close(q.talk);
    EXPECT_EQ(readAll(path), "ok 1 2 3");
    // Apart from the link kept aside, nothing is left once a writer opened and closed again.
    EXPECT_EQ(namesOnceOpenedAgain(dir.path(), path), std::vector<std::string>{"list.json"});
  }
}

}  // namespace
}  // namespace kelvo
