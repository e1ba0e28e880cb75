// Child processes: start a program with an explicit argument list (never through a shell),
// talk to it over pipes with deadlines, and end it: SIGTERM, a grace period, then SIGKILL,
// and always reaped.
//
// A `ChildProcess` owns one child and its pipe ends; one thread uses it at a time. Writing
// to a child that has closed its input fails with a value and never raises SIGPIPE in this
// process. The child runs in its own process group, so ending it also ends what it started.
// Deadlines are on the monotonic clock.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::process {

using Deadline = std::chrono::steady_clock::time_point;

struct ChildOptions {
  std::string executable;              // a path; no PATH search
  std::vector<std::string> arguments;  // after the program's own name
  // The child's whole environment; absent: this process's environment.
  std::optional<std::map<std::string, std::string>> environment;
  bool pipeInput = true;   // else the null device
  bool pipeOutput = true;  // else the null device
  bool pipeError = false;  // else the null device
  std::optional<std::string> workingDirectory;
};

// Whether `path` is a regular file (links followed) that this process may execute.
bool isExecutableFile(const std::string& path);

// How a child ended.
struct ExitStatus {
  int code = -1;   // exit code, or -1 when a signal ended it
  int signal = 0;  // the signal that ended it, or 0
  bool operator==(const ExitStatus&) const = default;
};

class ChildProcess {
 public:
  // Nothing when the program cannot be started (missing, not executable, no resources).
  static std::optional<ChildProcess> spawn(const ChildOptions& options);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Ends the child as `stop` does, with a short grace period, if it was not reaped yet.
  ~ChildProcess();

  pid_t pid() const { return pid_; }

  // Writes all of `bytes` to the child's input by `deadline`. False when the input is not a
  // pipe or is closed, the child stopped reading (closed its end or exited), or the
  // deadline passed first; the bytes may then be partly written.
  bool write(std::string_view bytes, Deadline deadline);
  void closeInput();

  // The next bytes from the child's output or error stream (at most `maxBytes`), `end` once
  // every piped stream has reached its end, `timeout` when nothing came by `deadline`.
  // With a stop token, `stopped` as soon as a stop is requested, also while it waits (the
  // caller then ends the child with `stop`).
  struct Chunk {
    enum class Kind { output, error, end, timeout, stopped };
    Kind kind = Kind::end;
    std::string bytes;
  };
  Chunk read(Deadline deadline, std::size_t maxBytes = 65536);
  Chunk read(Deadline deadline, std::stop_token stop, std::size_t maxBytes = 65536);

  // Reaps the child if it has exited; its status then, nothing while it runs.
  std::optional<ExitStatus> poll();
  // Waits for the child to exit by `deadline` and reaps it; nothing when it still runs.
  std::optional<ExitStatus> wait(Deadline deadline);
  // Closes the pipes, sends SIGTERM to the child's group, waits up to `grace`, then sends
  // SIGKILL and waits for the end. The child is always reaped when this returns.
  ExitStatus stop(std::chrono::milliseconds grace);

 private:
  ChildProcess() = default;
  void closeAll();
  void signalGroup(int signal);

  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
  int input_ = -1;
  int output_ = -1;
  int error_ = -1;
};

// A handle on one process that stays bound to it: signals sent through it can never reach a
// later process that was given the same pid. Owns a pidfd; one thread uses it at a time.
class ProcessHandle {
 public:
  // Nothing for a pid of 0 or less, or a process that is gone.
  static std::optional<ProcessHandle> open(pid_t pid);
  ProcessHandle(ProcessHandle&& other) noexcept;
  ProcessHandle& operator=(ProcessHandle&& other) noexcept;
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;
  ~ProcessHandle();

  pid_t pid() const { return pid_; }
  int descriptor() const { return fd_; }
  // True when the signal was delivered (signal 0 probes that the process still exists).
  bool signal(int signal) const;
  // True once the process has ended (it may not be reaped yet).
  bool hasExited() const;

 private:
  ProcessHandle(pid_t pid, int fd) : pid_(pid), fd_(fd) {}
  pid_t pid_ = -1;
  int fd_ = -1;
};

// A child whose two output streams are captured while it runs, for programs that may print
// a lot or leave background processes holding the pipes. It stays in this process's process
// group (signals reach it alone) unless `ownGroup` asks for a group of its own, which
// `signalGroup` then reaches whole. It starts with every signal at its default and none
// blocked, and standard input from the null device. Each stream keeps at most `keepBytes`
// bytes; the rest is read and dropped, so the child never blocks on a full pipe. The child is
// always reaped: by `reap`, or by the destructor, which kills it (and its own group) first if
// it still runs.
class CapturingChild {
 public:
  struct Options {
    std::string executable;              // a path; no PATH search
    std::vector<std::string> arguments;  // after the program's own name
    std::map<std::string, std::string> environment;
    std::optional<std::string> workingDirectory;
    std::size_t keepBytes = 1 << 20;
    // In a process group of its own, so that what it starts can be ended with it.
    bool ownGroup = false;
  };
  struct Started;
  // The child, or the reason it could not be started (the system's sentence, in English).
  static Started start(const Options& options);

  CapturingChild(CapturingChild&& other) noexcept;
  CapturingChild& operator=(CapturingChild&& other) noexcept;
  CapturingChild(const CapturingChild&) = delete;
  CapturingChild& operator=(const CapturingChild&) = delete;
  ~CapturingChild();

  pid_t pid() const { return handle_.pid(); }
  const ProcessHandle& handle() const { return handle_; }
  // Sends `signal` to every process of the child's own group (to the child alone without
  // one), also after the child itself has ended. Only until `reap`: while the child is not
  // reaped its id cannot name another process or group. True when the signal went out.
  bool signalGroup(int signal) const;

  // Reads both streams until the child ends or `deadline` passes; true when it has ended.
  // Pipes that stay open after the child's end (a background process holds them) do not
  // hold this up.
  bool runUntil(Deadline deadline);
  // Takes what is waiting in both pipes now, without waiting for more.
  void drain();
  // Waits for the child's end and collects its status. Call after `runUntil` said it ended
  // (or after SIGKILL); blocks otherwise.
  ExitStatus reap();

  const std::string& output() const { return output_; }
  const std::string& error() const { return error_; }

 private:
  CapturingChild(ProcessHandle handle, int output, int error, std::size_t keepBytes, bool ownGroup);
  void closePipes();
  void readInto(int& fd, std::string& buffer);

  ProcessHandle handle_;
  int outputFd_ = -1;
  int errorFd_ = -1;
  std::size_t keepBytes_ = 0;
  bool ownGroup_ = false;
  std::string output_;
  std::string error_;
  bool reaped_ = false;
};

struct CapturingChild::Started {
  std::optional<CapturingChild> child;
  std::string error;  // empty when started
};

// The system's sentence for an error number, in English whatever the process locale.
std::string errorSentence(int error);

}  // namespace kelvo::process
