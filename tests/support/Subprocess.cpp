/*
 * Starts child processes for tests and collects what they leave behind. spawn prepares everything
 * before the fork and learns through a pipe whether the exec worked; run builds on it, feeding
 * input and draining both outputs in one poll loop until they close. The fork helpers further down
 * run a function of the test itself in a child, without an exec, and report through the exit
 * status or a ready byte. Children are reaped with waitpid, which is retried on EINTR wherever a
 * signal could cut short a wait that must finish.
 */
#include "support/Subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace kelvo::test {
namespace {

// Owns one descriptor and closes it when it goes, so run can throw at any point without leaking
// pipes. It cannot be copied, as two owners would close the same number twice.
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
  // Close-on-exec keeps these ends out of the started program, where a stray write end would hold
  // back end of file.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  readEnd.fd = fds[0];
  writeEnd.fd = fds[1];
}

}  // namespace

pid_t spawn(const std::vector<std::string>& argv,
            const std::map<std::string, std::string>& environment, int stdinFd, int stdoutFd,
            int stderrFd) {
  if (argv.empty()) throw std::runtime_error("nothing to start");

  std::map<std::string, std::string> env;
  // The inherited variables go in first and the caller's then replace those of the same name. The
  // map leaves one entry per name.
  for (char** p = environ; *p; ++p) {
    std::string entry(*p);
    size_t eq = entry.find('=');
    if (eq != std::string::npos) env.emplace(entry.substr(0, eq), entry.substr(eq + 1));
  }
  for (const auto& [k, v] : environment) env[k] = v;
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp;
  // These pointers refer into envStrings, as argp does into args, so neither vector may change
  // from here until the exec.
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);

  // The program is looked up before forking: between fork and exec a child of a threaded
  // process may only make async-signal-safe calls.
  std::string program = argv[0];
  if (program.find('/') == std::string::npos) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t from = 0;
    // The "<=" lets an empty last entry count. With "/bin:", the first pass tries "/bin" and sets
    // from to 5, the length; the second finds an empty entry, which stands for the current
    // directory.
    while (from <= dirs.size()) {
      std::size_t colon = dirs.find(':', from);
      if (colon == std::string::npos) colon = dirs.size();
      std::string candidate = dirs.substr(from, colon - from);
      candidate = (candidate.empty() ? "." : candidate) + "/" + argv[0];
      if (::access(candidate.c_str(), X_OK) == 0) {
        program = candidate;
        break;
      }
      from = colon + 1;
    }
  }

  // A pipe closed on exec tells the parent whether the exec happened.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Taken before the fork, so the child can compare it with getppid and notice a parent that died
  // early.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(report[0]);
    ::close(report[1]);
    throw std::runtime_error("spawn failed: " + argv.at(0));
  }
  if (pid == 0) {
    // The child dies with the test process, so a test that crashes or is killed leaves no
    // server behind holding ctest's output pipe open. The signal follows the thread that
    // forked: a test spawns from the thread that outlives the child (its own, or the main one).
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the test died before the line above
    // Descriptors may sit at 0, 1 or 2 themselves: dup them clear of that range first.
    int in = stdinFd >= 0 ? ::fcntl(stdinFd, F_DUPFD_CLOEXEC, 3) : -1;
    int out = stdoutFd >= 0 ? ::fcntl(stdoutFd, F_DUPFD_CLOEXEC, 3) : -1;
    int err = stderrFd >= 0 ? ::fcntl(stderrFd, F_DUPFD_CLOEXEC, 3) : -1;
    // The copies made above are close-on-exec, but dup2 clears that flag on its target, so just 0,
    // 1 and 2 reach the program. A descriptor passed as negative leaves the inherited one in
    // place.
    if ((in >= 0 && ::dup2(in, 0) < 0) || (out >= 0 && ::dup2(out, 1) < 0) ||
        (err >= 0 && ::dup2(err, 2) < 0)) {
      ::_exit(127);
    }
    // SIGPIPE at its default, whatever the test process did.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &dfl, nullptr);
    ::execve(program.c_str(), argp.data(), envp.data());
    // Reached only when execve failed, since on success it does not return. The byte tells the
    // parent so.
    char failed = 1;
    (void)!::write(report[1], &failed, 1);
    ::_exit(127);
  }
  ::close(report[1]);
  char failed = 0;
  ssize_t got;
  // A successful exec closes the child's write end, so the read gives 0; a byte means the exec
  // failed. The parent must have closed its own write end first, or this would block for ever.
  while ((got = ::read(report[0], &failed, 1)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (got == 1) {
    // The failed child is reaped before the throw, as the caller never gets its pid.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    throw std::runtime_error("spawn failed: " + argv.at(0));
  }
  return pid;
}

RunResult run(const std::vector<std::string>& argv, const RunOptions& options) {
  // With SIGPIPE ignored, writing to a child that has closed its input gives EPIPE and does not
  // end the test process. The static makes this happen once, and the setting stays for the whole
  // process.
  static const bool ignored = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)ignored;
  using Clock = std::chrono::steady_clock;

  Fd inRead, inWrite, outRead, outWrite, errRead, errWrite, ptyMaster, ptySlave;
  if (options.mode == RunOptions::Input::terminal) {
    // O_NOCTTY keeps the terminal from becoming this process's controlling one.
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
  // The parent drops its copies of the child's ends. If it kept the write ends, the output pipes
  // would never reach end of file and the loop below would not finish.
  inRead.reset();
  outWrite.reset();
  errWrite.reset();
  ptySlave.reset();

  // A child may stop reading until its own output is drained. A blocking write of a large input
  // would then leave both sides waiting for each other.
  if (inWrite.fd >= 0) ::fcntl(inWrite.fd, F_SETFL, O_NONBLOCK);
  size_t written = 0;
  // With no bytes to send, closing at once gives the child end of file. Other modes keep their
  // input open until run returns.
  if (options.input.empty() && options.mode == RunOptions::Input::bytes) inWrite.reset();

  bool outOpen = true, errOpen = true;
  char buf[65536];
  // Ends when both outputs are closed, not when the child exits, so output still in the pipes is
  // not lost.
  while (outOpen || errOpen) {
    auto elapsed = Clock::now() - start;
    // The kill is sent once; the loop then goes on reading what was already written.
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
    // The 100 ms timeout brings the loop back to the time check even when the child prints
    // nothing.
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
      // Tests for any event, not just POLLIN, since a closed pipe may report only POLLHUP and the
      // read is what finds end of file.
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
  // A child ends either by exiting or by a signal, so only one of the two fields is set here.
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

// Gives the body's exit status, 0 to 255, or -1 when the fork or wait failed or a signal ended the
// child. _exit skips the exit handlers and stream flushes inherited from the test process.
int inForkedChild(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  int status = -1;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Returns once the child has called ready or has gone, so the caller can rely on whatever the body
// did before that call.
ForkedWorker::ForkedWorker(const std::function<int(const std::function<void()>& ready)>& body) {
  int ready[2];
  if (::pipe(ready) != 0) throw std::runtime_error("cannot make a pipe");
  pid_ = ::fork();
  if (pid_ < 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    throw std::runtime_error("cannot fork");
  }
  if (pid_ == 0) {
    ::close(ready[0]);
    // Stays 6 when the body throws. The exception must not leave this block, or the child would go
    // on running the test's code.
    int result = 6;
    try {
      result = body([&] {
        // Exits with 5 when the ready byte cannot be sent.
        if (::write(ready[1], "x", 1) != 1) ::_exit(5);
      });
    } catch (...) {
    }
    ::_exit(result);
  }
  ::close(ready[1]);
  char byte = 0;
  ssize_t got = 0;
  do {
    got = ::read(ready[0], &byte, 1);
  } while (got < 0 && errno == EINTR);
  ready_ = got == 1;  // none: the child left first
  ::close(ready[0]);
}

ForkedWorker::~ForkedWorker() {
  if (pid_ > 0) kill();
}

// True only if SIGKILL is what ended the child; one that had already exited by itself gives false.
// Either way it is reaped and pid_ cleared, so a second call does nothing and cannot hit a reused
// pid.
bool ForkedWorker::kill() {
  if (pid_ <= 0) return false;
  ::kill(pid_, SIGKILL);
  int status = 0;
  pid_t reaped = 0;
  do {
    reaped = ::waitpid(pid_, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  pid_ = -1;
  return reaped > 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

std::optional<std::vector<int>> fillDescriptorTable() {
  struct ::rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::nullopt;
  // The lower soft limit keeps the filling short, and it stays in force afterwards.
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 512);
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::nullopt;
  std::vector<int> taken;
  // Each dup takes the lowest free number until the call fails. The caller has to close the
  // returned descriptors to get free ones again.
  for (int fd; (fd = ::dup(STDERR_FILENO)) >= 0;) taken.push_back(fd);
  return taken;
}

std::optional<std::vector<std::string>> lexicalRealpaths(const std::vector<std::string>& paths) {
  // -m accepts paths that do not exist, -s leaves symbolic links unexpanded, and "--" keeps a path
  // starting with a dash from being read as an option. -z ends each result with a zero byte, as a
  // path may contain a newline.
  std::vector<std::string> argv = {"realpath", "-m", "-s", "-z", "--"};
  argv.insert(argv.end(), paths.begin(), paths.end());
  const RunResult ran = run(argv);
  if (ran.status != 0) return std::nullopt;
  std::vector<std::string> resolved;
  for (std::size_t start = 0; start < ran.out.size();) {
    const std::size_t end = ran.out.find('\0', start);
    // Output without its closing zero byte was cut short, so no partial list is returned.
    if (end == std::string::npos) return std::nullopt;
    resolved.push_back(ran.out.substr(start, end - start));
    start = end + 1;
  }
  // Results are matched to the inputs by position, so the counts must agree.
  if (resolved.size() != paths.size()) return std::nullopt;
  return resolved;
}

// The wait is what frees the number: until it is reaped, an exited child still holds its pid.
pid_t goneProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

}  // namespace kelvo::test
