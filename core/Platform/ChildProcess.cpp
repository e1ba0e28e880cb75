/*
 * Starts child programs with posix_spawn, moves bytes through their pipes and makes sure each
 * child is reaped. One class streams input and output under deadlines and stops its child with
 * SIGTERM, then SIGKILL; the other collects both output streams up to a limit and watches the
 * child through a pidfd. Both rest on the same rule: a child's process id stays its own until it
 * is reaped, so signals go out before reaping and are refused after it. Descriptors have one
 * owner, and -1 marks one that is closed or handed on. With the capturing class, the order is
 * start, run until exit or deadline, drain, then reap.
 */
#include "Platform/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <locale.h>
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>

#include "Platform/Process.h"

namespace kelvo::process {

namespace {

// Takes the descriptor by reference and leaves -1, so a second close does nothing and cannot hit a
// number the system has since given to another file.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Rounds down to whole milliseconds, so 0 can also mean that less than one is left. The cap of 1
// << 30 ms, about 12 days, keeps a distant deadline within the int that poll takes.
int remainingMs(Deadline deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return 0;
  return static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 1 << 30));
}

ExitStatus decode(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) {
    status.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    status.signal = WTERMSIG(raw);
  }
  return status;
}

// Both ends close on every way out of the scope; code that hands an end on must set it to -1
// first.
struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    closeFd(read);
    closeFd(write);
  }
  bool open() {
    int fds[2];
    // Close-on-exec keeps these ends out of other children started meanwhile; a stray copy of a
    // write end would hold back the end of the stream. The copies dup2 makes in the intended child
    // do not carry the flag.
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
};

struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }

  // The child starts with every signal at its default and none blocked, whatever this
  // process ignores or blocks (SIGPIPE above all); with `ownGroup`, in a process group of
  // its own, so the whole group can be stopped.
  void resetSignals(bool ownGroup) {
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    // The signal sets stored above take effect only through these flags.
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (ownGroup) {
      // Group 0 asks for a new group whose id is the child's own pid, which is what makes a kill
      // of the negative pid reach the whole group.
      posix_spawnattr_setpgroup(&attributes, 0);
      flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, flags);
  }
};

// The words posix_spawn takes, kept alive beside the null-ended list of pointers into them.
struct SpawnWords {
  std::vector<std::string> words;
  std::vector<char*> pointers;

  // Must run after the last word is added, since growing the vector moves the strings and a short
  // string keeps its characters inside itself. Moving the whole struct keeps the pointers good;
  // copying it would leave them aimed at the source.
  void seal() {
    pointers.clear();
    for (auto& word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
  }

  static SpawnWords arguments(const std::string& executable,
                              const std::vector<std::string>& arguments) {
    SpawnWords out;
    out.words.reserve(arguments.size() + 1);
    // By convention the first argument is the program itself, so the caller's arguments start at
    // index 1.
    out.words.push_back(executable);
    out.words.insert(out.words.end(), arguments.begin(), arguments.end());
    out.seal();
    return out;
  }

  // A name that is empty or holds "=" cannot be told apart from its value, so it is left out.
  static SpawnWords environment(const std::map<std::string, std::string>& variables) {
    SpawnWords out;
    for (const auto& [name, value] : variables) {
      if (name.empty() || name.find('=') != std::string::npos) continue;
      out.words.push_back(name + "=" + value);
    }
    out.seal();
    return out;
  }
};

// Writes with SIGPIPE held back on this thread, so a closed pipe reads as EPIPE instead of
// ending the host; a SIGPIPE raised here is taken off the thread before the mask returns.
ssize_t writeWithoutSignal(int fd, const char* data, std::size_t size) {
  sigset_t pipeSet;
  sigset_t previous;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &previous);
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  // A SIGPIPE that was already waiting is not ours to take, so it is noted before the write.
  bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  ssize_t written = ::write(fd, data, size);
  int saved = errno;
  // The signal is blocked, so the failed write left it pending; unblocking without this wait would
  // deliver it. The zero timeout means the wait never blocks.
  if (written < 0 && saved == EPIPE && !wasPending) {
    timespec zero{};
    while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  // The signal calls above may have changed errno, and the caller decides by the write's own
  // error.
  errno = saved;
  return written;
}

}  // namespace

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  // Directories often carry the execute bit too, meaning search permission, so the regular-file
  // test is needed besides access(). stat follows symbolic links, so a link to a program counts.
  if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return ::access(path.c_str(), X_OK) == 0;
}

std::optional<ChildProcess> ChildProcess::spawn(const ChildOptions& options) {
  if (options.executable.empty()) return std::nullopt;
  Pipe in;
  Pipe out;
  Pipe err;
  if ((options.pipeInput && !in.open()) || (options.pipeOutput && !out.open()) ||
      (options.pipeError && !err.open())) {
    return std::nullopt;
  }
  SpawnSetup setup;
  auto* actions = &setup.actions;
  // Streams without a pipe go to /dev/null, so the child neither reads the host's input nor mixes
  // its text into the host's output.
  if (options.pipeInput) {
    posix_spawn_file_actions_adddup2(actions, in.read, 0);
  } else {
    posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (options.pipeOutput) {
    posix_spawn_file_actions_adddup2(actions, out.write, 1);
  } else {
    posix_spawn_file_actions_addopen(actions, 1, "/dev/null", O_WRONLY, 0);
  }
  if (options.pipeError) {
    posix_spawn_file_actions_adddup2(actions, err.write, 2);
  } else {
    posix_spawn_file_actions_addopen(actions, 2, "/dev/null", O_WRONLY, 0);
  }
  if (options.workingDirectory) {
    // This happens in the child before it executes the program, so a relative executable path is
    // looked up from the new directory.
    posix_spawn_file_actions_addchdir_np(actions, options.workingDirectory->c_str());
  }
  setup.resetSignals(true);
  const SpawnWords argv = SpawnWords::arguments(options.executable, options.arguments);
  const SpawnWords envp =
      SpawnWords::environment(options.environment ? *options.environment : process::environment());

  pid_t pid = -1;
  // The returned number is the error, and 0 means success. On failure the Pipe destructors close
  // whatever was opened.
  if (posix_spawn(&pid, options.executable.c_str(), actions, &setup.attributes,
                  argv.pointers.data(), envp.pointers.data()) != 0 ||
      pid <= 0) {
    return std::nullopt;
  }
  ChildProcess child;
  child.pid_ = pid;
  if (options.pipeInput) {
    // The parent drops its copy of the child's end: with no reader left after the child is gone, a
    // write then fails with EPIPE instead of filling the pipe.
    closeFd(in.read);
    child.input_ = in.write;
    // Ownership has passed to the child object; without this the Pipe destructor would close the
    // descriptor it now uses.
    in.write = -1;
    // A blocking write larger than the room in the pipe would wait past any deadline; write()
    // relies on EAGAIN to go and poll instead.
    fcntl(child.input_, F_SETFL, fcntl(child.input_, F_GETFL) | O_NONBLOCK);
  }
  if (options.pipeOutput) {
    // While this process kept a write end open, the reader would never see the end of the stream.
    closeFd(out.write);
    child.output_ = out.read;
    out.read = -1;
  }
  if (options.pipeError) {
    closeFd(err.write);
    child.error_ = err.read;
    err.read = -1;
  }
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_),
      status_(other.status_),
      input_(other.input_),
      output_(other.output_),
      error_(other.error_) {
  // A pid of -1 makes the emptied object's destructor skip stopping the child, which now belongs
  // to the new object.
  other.pid_ = -1;
  other.input_ = other.output_ = other.error_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The child held until now is stopped and reaped before its pid is overwritten, so the
    // assignment can wait out the half-second grace.
    if (pid_ > 0 && !status_) stop(std::chrono::milliseconds(500));
    closeAll();
    pid_ = other.pid_;
    status_ = other.status_;
    input_ = other.input_;
    output_ = other.output_;
    error_ = other.error_;
    other.pid_ = -1;
    other.input_ = other.output_ = other.error_ = -1;
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  // A child that is still running is not left behind, so destruction can block for the grace
  // period and then until the kill has taken effect.
  if (pid_ > 0 && !status_) stop(std::chrono::milliseconds(500));
  closeAll();
}

void ChildProcess::closeAll() {
  closeFd(input_);
  closeFd(output_);
  closeFd(error_);
}

void ChildProcess::closeInput() {
  // The child reads end of file once it has taken what is already in the pipe; programs that read
  // all their input wait for this.
  closeFd(input_);
}

// Sends everything or returns false, and after false a first part may already have gone out. Empty
// input succeeds even when the pipe is closed.
bool ChildProcess::write(std::string_view bytes, Deadline deadline) {
  while (!bytes.empty()) {
    if (input_ < 0) return false;
    ssize_t n = writeWithoutSignal(input_, bytes.data(), bytes.size());
    if (n > 0) {
      // A pipe may take only part: of 100,000 bytes it might accept 65,536, and the loop goes on
      // with the remaining 34,464.
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd waitFor{input_, POLLOUT, 0};
      // Waits for room at most until the deadline; a result of 0 means the time ran out.
      int ready = ::poll(&waitFor, 1, remainingMs(deadline));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      continue;
    }
    return false;
  }
  return true;
}

ChildProcess::Chunk ChildProcess::read(Deadline deadline, std::size_t maxBytes) {
  return read(deadline, std::stop_token{}, maxBytes);
}

ChildProcess::Chunk ChildProcess::read(Deadline deadline, std::stop_token stop,
                                       std::size_t maxBytes) {
  Chunk chunk;
  // A read of size 0 returns 0, which the code below would take for the end of the stream, so at
  // least one byte is asked for.
  maxBytes = std::max<std::size_t>(maxBytes, 1);
  // A stop request wakes the poll below through this descriptor, so a silent child never
  // holds the reader past the request.
  int wake = -1;
  std::optional<std::stop_callback<std::function<void()>>> onStop;
  if (stop.stop_possible()) {
    wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake >= 0) {
      // If the stop was already requested, the callback runs right here, and the check at the top
      // of the loop sees it.
      onStop.emplace(stop, std::function<void()>([wake] {
                       std::uint64_t one = 1;
                       [[maybe_unused]] ssize_t n = ::write(wake, &one, sizeof one);
                     }));
    }
  }
  // Runs on every return below, so no path leaks the descriptor or leaves a callback that writes
  // to a closed one.
  struct WakeCloser {
    int& fd;
    std::optional<std::stop_callback<std::function<void()>>>& callback;
    ~WakeCloser() {
      callback.reset();  // waits for a callback that is running, before the descriptor goes
      closeFd(fd);
    }
  } closer{wake, onStop};
  while (output_ >= 0 || error_ >= 0) {
    if (stop.stop_requested()) {
      chunk.kind = Chunk::Kind::stopped;
      return chunk;
    }
    pollfd fds[3];
    nfds_t count = 0;
    if (output_ >= 0) fds[count++] = {output_, POLLIN, 0};
    if (error_ >= 0) fds[count++] = {error_, POLLIN, 0};
    // Counted before the wake descriptor is added, so the loop that reads data never takes the
    // wake signal for child output.
    const nfds_t streams = count;
    if (wake >= 0) fds[count++] = {wake, POLLIN, 0};
    // A deadline already past gives a timeout of 0, so data that is waiting is still delivered
    // before a timeout is reported.
    int ready = ::poll(fds, count, remainingMs(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      chunk.kind = Chunk::Kind::timeout;
      return chunk;
    }
    if (ready < 0) break;
    if (stop.stop_requested()) {
      chunk.kind = Chunk::Kind::stopped;
      return chunk;
    }
    for (nfds_t i = 0; i < streams; ++i) {
      if (fds[i].revents == 0) continue;
      // Output stands first in the array, so when both streams are ready it is returned first and
      // the error bytes wait in their pipe for the next call.
      int& fd = fds[i].fd == output_ ? output_ : error_;
      bool isOutput = &fd == &output_;
      std::string buffer(maxBytes, '\0');
      ssize_t n = ::read(fd, buffer.data(), maxBytes);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) break;
      // The end of one stream closes just that one; the outer loop goes on with the other and
      // reports the end when both are closed.
      if (n <= 0) {
        closeFd(fd);
        break;
      }
      buffer.resize(static_cast<std::size_t>(n));
      chunk.kind = isOutput ? Chunk::Kind::output : Chunk::Kind::error;
      chunk.bytes = std::move(buffer);
      return chunk;
    }
  }
  chunk.kind = Chunk::Kind::end;
  return chunk;
}

std::optional<ExitStatus> ChildProcess::poll() {
  // The status is kept because a child can be reaped only once; a later waitpid on the same number
  // could not give it again.
  if (status_) return status_;
  if (pid_ <= 0) return std::nullopt;
  int raw = 0;
  pid_t got = ::waitpid(pid_, &raw, WNOHANG);
  if (got == pid_) {
    status_ = decode(raw);
  } else if (got < 0 && errno == ECHILD) {
    status_ = ExitStatus{};  // reaped elsewhere; nothing more to learn
  }
  return status_;
}

// Looks at least once even when the deadline has passed. The pauses grow 1, 2, 4, 8, 16 and then
// 20 ms, so a quick exit is seen soon and a long wait costs little; the return can come up to
// about one pause late.
std::optional<ExitStatus> ChildProcess::wait(Deadline deadline) {
  auto step = std::chrono::milliseconds(1);
  while (!poll()) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(step);
    step = std::min(step * 2, std::chrono::milliseconds(20));
  }
  return status_;
}

void ChildProcess::signalGroup(int signal) {
  // Only an unreaped child is signalled: until it is reaped its id cannot name another
  // process, nor its group id another group.
  if (pid_ <= 0 || status_) return;
  // The negative pid addresses the whole group, helpers included; if that fails, the child alone
  // is signalled.
  if (::kill(-pid_, signal) != 0) ::kill(pid_, signal);
}

ExitStatus ChildProcess::stop(std::chrono::milliseconds grace) {
  // Closing the pipes first gives a child waiting for input its end of file and fails its further
  // writes. Output not read yet is lost.
  closeAll();
  if (pid_ <= 0) return ExitStatus{};
  if (poll()) return *status_;
  signalGroup(SIGTERM);
  if (wait(std::chrono::steady_clock::now() + grace)) return *status_;
  signalGroup(SIGKILL);
  while (!poll()) {
    int raw = 0;
    // SIGKILL cannot be caught, so this wait may block without a deadline. An error other than
    // EINTR stores an empty status, which ends the loop.
    pid_t got = ::waitpid(pid_, &raw, 0);
    if (got == pid_) {
      status_ = decode(raw);
    } else if (got < 0 && errno != EINTR) {
      status_ = ExitStatus{};
    }
  }
  return *status_;
}

// ---- ProcessHandle ------------------------------------------------------------------------

std::optional<ProcessHandle> ProcessHandle::open(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  // A pidfd names this one process even after its number is used again, unlike the pid itself.
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd < 0) return std::nullopt;
  ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  return ProcessHandle(pid, static_cast<int>(fd));
}

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), fd_(std::exchange(other.fd_, -1)) {}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
  if (this != &other) {
    // The handle owns just the descriptor, so dropping the old one neither signals nor reaps its
    // process.
    closeFd(fd_);
    pid_ = std::exchange(other.pid_, -1);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

ProcessHandle::~ProcessHandle() {
  closeFd(fd_);
}

bool ProcessHandle::signal(int signal) const {
  if (fd_ < 0) return false;
  return ::syscall(SYS_pidfd_send_signal, fd_, signal, nullptr, 0) == 0;
}

bool ProcessHandle::hasExited() const {
  // A handle without a descriptor counts as exited, so a loop waiting on it ends.
  if (fd_ < 0) return true;
  pollfd entry{fd_, POLLIN, 0};
  // A pidfd turns readable when the process ends, even before it is reaped, so this tells of the
  // exit without taking the status away from reap().
  return ::poll(&entry, 1, 0) == 1 && (entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// ---- CapturingChild -----------------------------------------------------------------------

std::string errorSentence(int error) {
  // The C locale keeps the sentence in English whatever language the process runs in, and
  // strerror_l does not share a buffer between threads as strerror may.
  locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  std::string sentence = c ? ::strerror_l(error, c) : "Unknown error";
  if (c) ::freelocale(c);
  return sentence;
}

CapturingChild::Started CapturingChild::start(const Options& options) {
  Started started;
  if (options.executable.empty()) {
    started.error = errorSentence(ENOENT);
    return started;
  }
  Pipe out;
  Pipe err;
  if (!out.open() || !err.open()) {
    started.error = errorSentence(errno);
    return started;
  }
  SpawnSetup setup;
  auto* actions = &setup.actions;
  posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions, out.write, 1);
  posix_spawn_file_actions_adddup2(actions, err.write, 2);
  if (options.workingDirectory) {
    posix_spawn_file_actions_addchdir_np(actions, options.workingDirectory->c_str());
  }
  setup.resetSignals(options.ownGroup);
  const SpawnWords argv = SpawnWords::arguments(options.executable, options.arguments);
  const SpawnWords envp = SpawnWords::environment(options.environment);

  pid_t pid = -1;
  int error = posix_spawn(&pid, options.executable.c_str(), actions, &setup.attributes,
                          argv.pointers.data(), envp.pointers.data());
  // posix_spawn returns its error number, so errno is not consulted here.
  if (error != 0) {
    started.error = errorSentence(error);
    return started;
  }
  // Once the parent's write ends are closed, only the child and its descendants keep the streams
  // open, so their end can be seen.
  closeFd(out.write);
  closeFd(err.write);
  auto handle = ProcessHandle::open(pid);
  if (!handle) {
    // Without a handle the child cannot be watched; it is ours, so its pid is still safe.
    int saved = errno;
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    started.error = errorSentence(saved);
    return started;
  }
  int outputFd = std::exchange(out.read, -1);
  int errorFd = std::exchange(err.read, -1);
  // The temporary is moved into place, and the move marks it as reaped, so its destructor does not
  // kill the child just started.
  started.child.emplace(
      CapturingChild(std::move(*handle), outputFd, errorFd, options.keepBytes, options.ownGroup));
  return started;
}

CapturingChild::CapturingChild(ProcessHandle handle, int output, int error, std::size_t keepBytes,
                               bool ownGroup)
    : handle_(std::move(handle)),
      outputFd_(output),
      errorFd_(error),
      keepBytes_(keepBytes),
      ownGroup_(ownGroup) {
  // readInto() reads until nothing is left, which on a blocking descriptor would hang as soon as
  // the pipe ran empty.
  for (int fd : {outputFd_, errorFd_}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

CapturingChild::CapturingChild(CapturingChild&& other) noexcept
    : handle_(std::move(other.handle_)),
      outputFd_(std::exchange(other.outputFd_, -1)),
      errorFd_(std::exchange(other.errorFd_, -1)),
      keepBytes_(other.keepBytes_),
      ownGroup_(other.ownGroup_),
      output_(std::move(other.output_)),
      error_(std::move(other.error_)),
      reaped_(std::exchange(other.reaped_, true)) {}

CapturingChild& CapturingChild::operator=(CapturingChild&& other) noexcept {
  if (this != &other) {
    // The old child gets SIGKILL with no grace and is reaped before its handle is replaced;
    // afterwards nothing could collect its status.
    if (!reaped_) {
      signalGroup(SIGKILL);
      reap();
    }
    closePipes();
    handle_ = std::move(other.handle_);
    outputFd_ = std::exchange(other.outputFd_, -1);
    errorFd_ = std::exchange(other.errorFd_, -1);
    keepBytes_ = other.keepBytes_;
    ownGroup_ = other.ownGroup_;
    output_ = std::move(other.output_);
    error_ = std::move(other.error_);
    reaped_ = std::exchange(other.reaped_, true);
  }
  return *this;
}

CapturingChild::~CapturingChild() {
  if (!reaped_) {
    // The kill must come first, since reap() waits without a deadline.
    signalGroup(SIGKILL);
    reap();
  }
  closePipes();
}

bool CapturingChild::signalGroup(int signal) const {
  if (reaped_ || handle_.pid() <= 0) return false;
  if (!ownGroup_) return handle_.signal(signal);
  // The group keeps the child's id, which stays its own until the child is reaped.
  const pid_t pid = handle_.pid();
  // Looked up before the kill, while the answer still describes where the child stood when the
  // signal was sent.
  const bool inGroup = ::getpgid(pid) == pid;
  const bool sent = ::kill(-pid, signal) == 0;
  // A child that moved to another group is still signalled, through its handle.
  if (inGroup) return sent;
  return handle_.signal(signal) || sent;
}

void CapturingChild::closePipes() {
  closeFd(outputFd_);
  closeFd(errorFd_);
}

// Reads on past the limit and throws the excess away, since a child facing a full pipe would stop
// at its next write and might never exit.
void CapturingChild::readInto(int& fd, std::string& buffer) {
  char chunk[65536];
  // A writer that never pauses must not keep this loop (or the final drain) going for ever.
  std::size_t budget = keepBytes_ + sizeof chunk;
  while (fd >= 0 && budget > 0) {
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got > 0) {
      // Clamped so that the unsigned budget stops at 0 instead of wrapping to a huge number.
      budget -= std::min(budget, static_cast<std::size_t>(got));
      // With a limit of 1000 and 600 bytes held, a read of 700 leaves room for 400: those are kept
      // and 300 are dropped.
      std::size_t room = buffer.size() < keepBytes_ ? keepBytes_ - buffer.size() : 0;
      buffer.append(chunk, std::min(room, static_cast<std::size_t>(got)));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) closeFd(fd);  // the end of the stream
    return;                     // nothing more now
  }
}

// Returns true once the child has exited, and false if it is still running at the deadline. On
// exit it returns without a last read, so call drain() afterwards for bytes still in the pipes.
bool CapturingChild::runUntil(Deadline deadline) {
  while (true) {
    if (handle_.hasExited()) return true;
    pollfd entries[3];
    nfds_t count = 0;
    entries[count++] = {handle_.descriptor(), POLLIN, 0};
    // Positions are kept because they shift: once the output pipe is closed, the error pipe moves
    // from index 2 to 1.
    int outputAt = -1;
    int errorAt = -1;
    if (outputFd_ >= 0) {
      outputAt = static_cast<int>(count);
      entries[count++] = {outputFd_, POLLIN, 0};
    }
    if (errorFd_ >= 0) {
      errorAt = static_cast<int>(count);
      entries[count++] = {errorFd_, POLLIN, 0};
    }
    int wait = remainingMs(deadline);
    // A wait of 0 may just be a rounded-down fraction of a millisecond, so the clock decides
    // whether the deadline has really come.
    if (wait == 0 && std::chrono::steady_clock::now() >= deadline) {
      drain();
      return handle_.hasExited();
    }
    int ready = ::poll(entries, count, wait);
    if (ready < 0 && errno != EINTR) return handle_.hasExited();
    if (ready <= 0) continue;
    // Any event counts, not just readable data: a bare hang-up must also lead to a read that finds
    // the end and closes the pipe, or poll would return at once for ever.
    if (outputAt >= 0 && entries[outputAt].revents != 0) readInto(outputFd_, output_);
    if (errorAt >= 0 && entries[errorAt].revents != 0) readInto(errorFd_, error_);
  }
}

// Takes what is in the pipes now and does not wait for their end, so a descendant that outlives
// the child and holds them open cannot block it.
void CapturingChild::drain() {
  readInto(outputFd_, output_);
  readInto(errorFd_, error_);
}

// Blocks until the child ends. The flag set afterwards makes signalGroup() refuse, because the pid
// may by then name another process, and a second call returns an empty status.
ExitStatus CapturingChild::reap() {
  if (reaped_) return {};
  int raw = 0;
  pid_t got;
  do {
    got = ::waitpid(handle_.pid(), &raw, 0);
  } while (got < 0 && errno == EINTR);
  reaped_ = true;
  return got == handle_.pid() ? decode(raw) : ExitStatus{};
}

}  // namespace kelvo::process
