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
  struct Chunk {
    enum class Kind { output, error, end, timeout };
    Kind kind = Kind::end;
    std::string bytes;
  };
  Chunk read(Deadline deadline, std::size_t maxBytes = 65536);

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

}  // namespace kelvo::process
