#include "support/Subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace kelvo::test {
namespace {

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

void makePipe(Fd& readEnd, Fd& writeEnd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  readEnd.fd = fds[0];
  writeEnd.fd = fds[1];
}

}  // namespace

pid_t spawn(const std::vector<std::string>& argv,
            const std::map<std::string, std::string>& environment, int stdinFd, int stdoutFd,
            int stderrFd) {
  if (argv.empty()) throw std::runtime_error("nothing to start");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  if (stderrFd >= 0) posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);

  // The child starts with SIGPIPE at its default, whatever the test process did.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  std::map<std::string, std::string> env;
  for (char** p = environ; *p; ++p) {
    std::string entry(*p);
    size_t eq = entry.find('=');
    if (eq != std::string::npos) env.emplace(entry.substr(0, eq), entry.substr(eq + 1));
  }
  for (const auto& [k, v] : environment) env[k] = v;
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, argp[0], &actions, &attr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("spawn failed: " + argv.at(0));
  return pid;
}

RunResult run(const std::vector<std::string>& argv, const RunOptions& options) {
  static const bool ignored = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)ignored;
  using Clock = std::chrono::steady_clock;

  Fd inRead, inWrite, outRead, outWrite, errRead, errWrite, ptyMaster, ptySlave;
  if (options.mode == RunOptions::Input::terminal) {
    ptyMaster.fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (ptyMaster.fd < 0 || ::grantpt(ptyMaster.fd) != 0 || ::unlockpt(ptyMaster.fd) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    ptySlave.fd = ::open(::ptsname(ptyMaster.fd), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (ptySlave.fd < 0) throw std::runtime_error("no pseudo-terminal");
  } else {
    makePipe(inRead, inWrite);
  }
  makePipe(outRead, outWrite);
  makePipe(errRead, errWrite);

  int stdinSource = options.mode == RunOptions::Input::terminal ? ptySlave.fd : inRead.fd;
  RunResult result;
  const auto start = Clock::now();
  pid_t pid = spawn(argv, options.environment, stdinSource, outWrite.fd, errWrite.fd);
  inRead.reset();
  outWrite.reset();
  errWrite.reset();
  ptySlave.reset();

  if (inWrite.fd >= 0) ::fcntl(inWrite.fd, F_SETFL, O_NONBLOCK);
  size_t written = 0;
  if (options.input.empty() && options.mode == RunOptions::Input::bytes) inWrite.reset();

  bool outOpen = true, errOpen = true;
  char buf[65536];
  while (outOpen || errOpen) {
    auto elapsed = Clock::now() - start;
    if (!result.killed && elapsed > options.killAfter) {
      ::kill(pid, SIGKILL);
      result.killed = true;
    }
    pollfd fds[3];
    nfds_t n = 0;
    int outIndex = -1, errIndex = -1, inIndex = -1;
    if (outOpen) {
      fds[n] = {outRead.fd, POLLIN, 0};
      outIndex = static_cast<int>(n++);
    }
    if (errOpen) {
      fds[n] = {errRead.fd, POLLIN, 0};
      errIndex = static_cast<int>(n++);
    }
    bool wantWrite = inWrite.fd >= 0 && written < options.input.size();
    if (wantWrite) {
      fds[n] = {inWrite.fd, POLLOUT, 0};
      inIndex = static_cast<int>(n++);
    }
    int ready = ::poll(fds, n, 100);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (inIndex >= 0 && fds[inIndex].revents) {
      ssize_t w =
          ::write(inWrite.fd, options.input.data() + written, options.input.size() - written);
      if (w > 0) written += static_cast<size_t>(w);
      if (w < 0 && errno != EAGAIN && errno != EINTR) {
        inWrite.reset();  // the child closed its end
      } else if (written == options.input.size() && options.mode == RunOptions::Input::bytes) {
        inWrite.reset();
      }
    }
    auto drain = [&](int index, Fd& fd, bool& open, std::string& into) {
      if (index < 0 || !fds[index].revents) return;
      ssize_t r = ::read(fd.fd, buf, sizeof buf);
      if (r > 0) {
        into.append(buf, static_cast<size_t>(r));
      } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
        open = false;
      }
    };
    drain(outIndex, outRead, outOpen, result.out);
    drain(errIndex, errRead, errOpen, result.err);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace kelvo::test
