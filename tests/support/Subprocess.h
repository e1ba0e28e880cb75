// Runs a program the way a shell would run it in a pipeline, for end-to-end tests: the
// given bytes on its standard input, both output streams captured, its exit status.
//
// One call runs one child and waits for it; calls from different threads are independent.
// The test process ignores SIGPIPE from the first call on, so a child that exits before
// reading all its input cannot kill the test.
#pragma once

#include <sys/types.h>
#include <chrono>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelvo::test {

struct RunOptions {
  enum class Input {
    bytes,     // `input` is written, then the pipe is closed
    keepOpen,  // `input` is written, and the pipe stays open until the child exits
    terminal,  // standard input is a pseudo-terminal that sends nothing
  };
  std::string input;
  Input mode = Input::bytes;
  // Variables set (or replaced) on top of the test's own environment.
  std::map<std::string, std::string> environment;
  // A child still running after this long is killed (a safety net, not a test bound).
  std::chrono::milliseconds killAfter{120'000};
};

struct RunResult {
  int status = -1;      // exit status, or -1 when it did not exit normally
  int signal = 0;       // the signal that ended it, or 0
  bool killed = false;  // ended by the safety net
  std::string out;
  std::string err;
  double seconds = 0;  // wall time from spawn to exit
};

RunResult run(const std::vector<std::string>& argv, const RunOptions& options = {});

// Starts `argv` (a path, or a name looked up in PATH) with `environment` set on top of the
// test's own environment, its standard input, output and error taken from the given
// descriptors (-1: inherited), and SIGPIPE at its default whatever the test process did.
// The caller reaps the child. Throws std::runtime_error when it cannot start.
pid_t spawn(const std::vector<std::string>& argv,
            const std::map<std::string, std::string>& environment, int stdinFd, int stdoutFd,
            int stderrFd = -1);

// Runs `body` in a forked child of the test process, which leaves with its result at once
// (no destructors, no exit handlers), and gives that exit status: -1 when the child did not
// exit normally. What a second process sees of a file the test holds.
int inForkedChild(const std::function<int()>& body);

// A child forked to work beside the test until the test kills it, as a second process working
// on a file the test holds. `body` runs in the child and calls its argument once it got as far
// as the test waits for; the child leaves at once with `body`'s result should it return (6 when
// it throws). The constructor returns once the child is that far, or has left; it throws
// std::runtime_error when it cannot fork.
class ForkedWorker {
 public:
  explicit ForkedWorker(const std::function<int(const std::function<void()>& ready)>& body);
  // Kills and reaps a child still there.
  ~ForkedWorker();
  ForkedWorker(const ForkedWorker&) = delete;
  ForkedWorker& operator=(const ForkedWorker&) = delete;
  // False when the child left before it got that far.
  bool ready() const { return ready_; }
  // Kills the child with SIGKILL and reaps it; true when the kill ended it (it had not left).
  bool kill();

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

// For a forked child only: lowers the soft limit on open descriptors to at most 512 and takes
// every descriptor left, so that the next open fails with EMFILE. Gives the descriptors taken,
// or nothing when the limit could not be read or set.
std::optional<std::vector<int>> fillDescriptorTable();

// The id of a process that ran and is gone (reaped): no process has it until the system gives it
// out again.
pid_t goneProcess();

// Each of `paths` as coreutils' `realpath -m -s` resolves it lexically (no links looked at),
// in one run for the whole list; nothing when the run fails or does not answer each path.
std::optional<std::vector<std::string>> lexicalRealpaths(const std::vector<std::string>& paths);

}  // namespace kelvo::test
