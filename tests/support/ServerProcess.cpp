/*
 * Starts a server with its output going to a file, then finds numbers in it by rereading that file
 * from the start on each look. pid_ is positive only while there is a child left to reap; the
 * destructor and waitForNumber both rely on that.
 */
#include "support/ServerProcess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <stdexcept>
#include <thread>

#include "Platform/Files.h"
#include "support/Subprocess.h"

namespace kelvo::test {

ServerProcess::ServerProcess(const std::vector<std::string>& argv, std::string outputPath,
                             int stdinFd)
    : outputPath_(std::move(outputPath)) {
  // Truncating drops lines from an earlier run, which lastNumber could otherwise take for this
  // server's.
  const int out = ::open(outputPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) throw std::runtime_error("cannot create the server's output file");
  const int none = stdinFd >= 0 ? -1 : ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  try {
    // Output and error share one open file, hence one offset, so neither overwrites the other.
    pid_ = spawn(argv, {}, stdinFd >= 0 ? stdinFd : none, out, out);
  } catch (...) {
    ::close(out);
    // The destructor does not run when a constructor throws, so the descriptors are closed here.
    if (none >= 0) ::close(none);
    throw;
  }
  ::close(out);
  if (none >= 0) ::close(none);
}

ServerProcess::~ServerProcess() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

std::string ServerProcess::output() const {
  return files::readFile(outputPath_, 16 * 1024 * 1024).value_or("");
}

std::optional<long> ServerProcess::lastNumber(std::string_view prefix) const {
  const std::string text = output();
  std::optional<long> found;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) break;  // a line still being written
    std::string_view line(text.data() + start, end - start);
    // With prefix "port ", the line "port 8080" gives 8080. from_chars skips no blanks, so the
    // prefix must include the space.
    if (line.substr(0, prefix.size()) == prefix) {
      long value = 0;
      const char* first = line.data() + prefix.size();
      const char* last = line.data() + line.size();
      if (auto [ptr, ec] = std::from_chars(first, last, value); ec == std::errc() && ptr != first) {
        found = value;
      }
    }
    start = end + 1;
  }
  return found;
}

std::optional<long> ServerProcess::waitForNumber(std::string_view prefix,
                                                 std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (auto number = lastNumber(prefix)) return number;
    // Checked after the look, so even a zero limit reads the output once.
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;  // exited before saying it: reaped here, nothing left to kill
      // One more look catches a line written between the last read and the exit.
      return lastNumber(prefix);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool haveProgram(const std::string& path) {
  return ::access(path.c_str(), X_OK) == 0;
}

}  // namespace kelvo::test
