// A server program that one test starts and talks to over the network: what it prints
// goes to a file the test reads while it runs (a line with the port it listens on, counts it
// keeps), and it is killed and reaped when the object goes, however the test ended.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::test {

class ServerProcess {
 public:
  // Starts `argv` (through test::spawn) with its standard output and error in `outputPath`, its
  // standard input from `stdinFd` (-1: the null device). Throws when it cannot start.
  ServerProcess(const std::vector<std::string>& argv, std::string outputPath, int stdinFd = -1);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Its output so far.
  std::string output() const;
  // The number that follows `prefix` at the start of the last such line of the output.
  std::optional<long> lastNumber(std::string_view prefix) const;
  // `lastNumber`, waiting up to `limit` for such a line; nothing when none came or the
  // server exited first.
  std::optional<long> waitForNumber(std::string_view prefix,
                                    std::chrono::milliseconds limit = std::chrono::seconds(30));

 private:
  pid_t pid_ = -1;
  std::string outputPath_;
};

// Whether `path` is a program this process may run (a tool the set-up script installs).
bool haveProgram(const std::string& path);

}  // namespace kelvo::test
