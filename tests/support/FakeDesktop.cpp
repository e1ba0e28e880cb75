/*
 * Starts a child process, learns its socket path from one line sent over a pipe, and reaps the
 * child at the end. The constructor does both the start and the wait; a failed pipe, spawn or
 * ready line leaves the object not ready, so a test must check ready() before it uses the path. A
 * missing ready line and the destructor both lead to finish(), which resets pid_ so that a second
 * call does nothing.
 */
#include "support/FakeDesktop.h"

#include "support/Subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stdexcept>

namespace kelvo::test {

std::optional<UserIds> otherUserIds() {
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  // An unknown name is no error to getpwnam_r: it returns 0 and leaves `found` null, hence both
  // tests.
  if (::getpwnam_r(otherUser, &pw, buf.data(), buf.size(), &found) != 0 || !found) {
    return std::nullopt;
  }
  return UserIds{found->pw_uid, found->pw_gid};
}

std::vector<std::string> FakeDesktop::asOtherUser(const std::string& toolsDir,
                                                  const std::string& folder,
                                                  const std::vector<std::string>& flags) {
  const std::string copy = folder + "/kelvo-fake-desktop";
  std::filesystem::copy_file(program(toolsDir), copy,
                             std::filesystem::copy_options::overwrite_existing);
  ::chmod(copy.c_str(), 0755);
  ::chmod(folder.c_str(), 0755);
  const std::string user = otherUser;
  // setpriv stops reading options at `--`, so the flags appended after the copy's path reach the
  // tool.
  std::vector<std::string> argv = {
      "/usr/bin/setpriv", "--reuid=" + user, "--regid=" + user, "--clear-groups", "--", copy};
  argv.insert(argv.end(), flags.begin(), flags.end());
  return argv;
}

FakeDesktop::FakeDesktop(std::vector<std::string> argv) {
  int out[2];
  if (argv.empty() || ::pipe2(out, O_CLOEXEC) != 0) return;
  pid_t pid = -1;
  try {
    pid = spawn(argv, {}, -1, out[1]);
  } catch (const std::runtime_error&) {
  }
  ::close(out[1]);
  if (pid < 0) {
    ::close(out[0]);
    return;
  }
  pid_ = pid;

  // Read the first line of its standard output, at most 30 seconds.
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (line.find('\n') == std::string::npos) {
    // Worked out anew each round, so partial reads and interrupted polls cannot stretch the 30
    // seconds.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{out[0], POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buf[512];
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // The parent closed its own write end above, so a child that exits early gives end of file
    // here instead of using up the wait.
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  const std::string prefix = "ready ";
  auto feed = line.find('\n');
  if (feed != std::string::npos && line.compare(0, prefix.size(), prefix) == 0) {
    // For "ready /tmp/s\n" the prefix is 6 long and feed is 12, which leaves the 6 characters
    // "/tmp/s".
    socketPath_ = line.substr(prefix.size(), feed - prefix.size());
    ready_ = true;
  } else {
    finish();
  }
}

FakeDesktop::~FakeDesktop() {
  finish();
}

void FakeDesktop::finish() {
  // Also keeps kill from getting -1, which would signal every process it may.
  if (pid_ <= 0) return;
  // A stand-in that does not leave on SIGTERM within a few seconds is killed: a test never
  // waits on it for good.
  ::kill(pid_, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  while (true) {
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    // waitpid gives 0 while the child still runs; an error other than EINTR means there is no
    // child left to wait for.
    if (r == pid_ || (r < 0 && errno != EINTR)) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    ::usleep(2000);
  }
  pid_ = -1;
}

}  // namespace kelvo::test
