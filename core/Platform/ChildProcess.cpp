#include "Platform/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "Platform/Process.h"

namespace kelvo::process {

namespace {

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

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

struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    closeFd(read);
    closeFd(write);
  }
  bool open() {
    int fds[2];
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
  bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  ssize_t written = ::write(fd, data, size);
  int saved = errno;
  if (written < 0 && saved == EPIPE && !wasPending) {
    timespec zero{};
    while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = saved;
  return written;
}

}  // namespace

bool isExecutableFile(const std::string& path) {
  struct stat info {};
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
    posix_spawn_file_actions_addchdir_np(actions, options.workingDirectory->c_str());
  }
  // The child starts with every signal at its default and none blocked, whatever this
  // process ignores or blocks (SIGPIPE above all), in a process group of its own.
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&setup.attributes, &all);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  posix_spawnattr_setflags(&setup.attributes,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  std::vector<std::string> argvStore;
  argvStore.reserve(options.arguments.size() + 1);
  argvStore.push_back(options.executable);
  argvStore.insert(argvStore.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  for (auto& word : argvStore) argv.push_back(word.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStore;
  const auto environment = options.environment ? *options.environment : process::environment();
  for (const auto& [name, value] : environment) {
    if (name.empty() || name.find('=') != std::string::npos) continue;
    envStore.push_back(name + "=" + value);
  }
  std::vector<char*> envp;
  for (auto& entry : envStore) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  if (posix_spawn(&pid, options.executable.c_str(), actions, &setup.attributes, argv.data(),
                  envp.data()) != 0 ||
      pid <= 0) {
    return std::nullopt;
  }
  ChildProcess child;
  child.pid_ = pid;
  if (options.pipeInput) {
    closeFd(in.read);
    child.input_ = in.write;
    in.write = -1;
    fcntl(child.input_, F_SETFL, fcntl(child.input_, F_GETFL) | O_NONBLOCK);
  }
  if (options.pipeOutput) {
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
  other.pid_ = -1;
  other.input_ = other.output_ = other.error_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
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
  if (pid_ > 0 && !status_) stop(std::chrono::milliseconds(500));
  closeAll();
}

void ChildProcess::closeAll() {
  closeFd(input_);
  closeFd(output_);
  closeFd(error_);
}

void ChildProcess::closeInput() {
  closeFd(input_);
}

bool ChildProcess::write(std::string_view bytes, Deadline deadline) {
  while (!bytes.empty()) {
    if (input_ < 0) return false;
    ssize_t n = writeWithoutSignal(input_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd waitFor{input_, POLLOUT, 0};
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
  Chunk chunk;
  maxBytes = std::max<std::size_t>(maxBytes, 1);
  while (output_ >= 0 || error_ >= 0) {
    pollfd fds[2];
    nfds_t count = 0;
    if (output_ >= 0) fds[count++] = {output_, POLLIN, 0};
    if (error_ >= 0) fds[count++] = {error_, POLLIN, 0};
    int ready = ::poll(fds, count, remainingMs(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      chunk.kind = Chunk::Kind::timeout;
      return chunk;
    }
    if (ready < 0) break;
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      int& fd = fds[i].fd == output_ ? output_ : error_;
      bool isOutput = &fd == &output_;
      std::string buffer(maxBytes, '\0');
      ssize_t n = ::read(fd, buffer.data(), maxBytes);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) break;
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
  if (::kill(-pid_, signal) != 0) ::kill(pid_, signal);
}

ExitStatus ChildProcess::stop(std::chrono::milliseconds grace) {
  closeAll();
  if (pid_ <= 0) return ExitStatus{};
  if (poll()) return *status_;
  signalGroup(SIGTERM);
  if (wait(std::chrono::steady_clock::now() + grace)) return *status_;
  signalGroup(SIGKILL);
  while (!poll()) {
    int raw = 0;
    pid_t got = ::waitpid(pid_, &raw, 0);
    if (got == pid_) {
      status_ = decode(raw);
    } else if (got < 0 && errno != EINTR) {
      status_ = ExitStatus{};
    }
  }
  return *status_;
}

}  // namespace kelvo::process
