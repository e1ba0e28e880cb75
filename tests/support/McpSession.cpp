/*
 * Drives a child process through two pipes, in_ leading to its input and out_ coming from its
 * output. Output gathers in buffered_, from which readLine() cuts one line at a time; readJSON()
 * and request() build on it, so a line they take is gone for later readers. finish() closes the
 * input, which tells the child that no more will come, and reaps it once; the destructor calls it
 * if the test has not.
 */
#include "support/McpSession.h"

#include "support/Subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace kelvo::test {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as no limit at all.
int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

McpSession::McpSession(const std::vector<std::string>& argv,
                       const std::map<std::string, std::string>& environment) {
  // A child that stops reading must not end the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  int toChild[2], fromChild[2];
  // Close-on-exec keeps these ends out of other programs the test starts: a stray copy of the
  // write end would keep the child from seeing its input end.
  if (pipe2(toChild, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (pipe2(fromChild, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

  try {
    pid_ = spawn(argv, environment, toChild[0], fromChild[1]);
  } catch (const std::runtime_error&) {
    pid_ = -1;
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  // The child's ends are closed here by now; a write end of its output left open would keep
  // readLine() from ever seeing the output end.
  in_ = toChild[1];
  out_ = fromChild[0];
  if (pid_ < 0) throw std::runtime_error("cannot start " + argv.at(0));
}

McpSession::~McpSession() {
  if (!reaped_ && pid_ > 0) finish(std::chrono::seconds(5));
  if (in_ >= 0) ::close(in_);
  if (out_ >= 0) ::close(out_);
}

bool McpSession::send(const std::string& line) {
  if (in_ < 0) return false;
  std::string bytes = line + "\n";
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(in_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::optional<std::string> McpSession::readLine(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (true) {
    // The buffer comes first, so one read that brought "a\nb\n" serves two calls, the second
    // without touching the pipe.
    auto nl = buffered_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return line;
    }
    if (out_ < 0) return std::nullopt;
    pollfd p{out_, POLLIN, 0};
    // The time left is worked out anew each round, so output trickling in without a line feed
    // cannot stretch the wait. On a timeout the partial line stays buffered for the next call.
    int ready = ::poll(&p, 1, remainingMs(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char buf[65536];
    ssize_t n = ::read(out_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(out_);
      out_ = -1;
      continue;
    }
    buffered_.append(buf, static_cast<size_t>(n));
  }
}

std::optional<JSONValue> McpSession::readJSON(std::chrono::milliseconds timeout) {
  auto line = readLine(timeout);
  if (!line) return std::nullopt;
  return JSONValue::parse(*line);
}

std::optional<JSONValue> McpSession::request(int id, const std::string& method,
                                             const JSONValue& params) {
  if (!send(requestLine(id, method, params))) return std::nullopt;
  // Lines with another id or none are dropped. Each line gets a fresh time limit, and one that is
  // not JSON ends the search.
  while (auto reply = readJSON()) {
    if (const JSONValue* got = (*reply)["id"]; got && *got == JSONValue(id)) return reply;
  }
  return std::nullopt;
}

int McpSession::finish(std::chrono::milliseconds timeout) {
  if (in_ >= 0) {
    ::close(in_);
    in_ = -1;
  }
  if (reaped_ || pid_ <= 0) return status_;
  auto deadline = Clock::now() + timeout;
  int raw = 0;
  while (true) {
    // WNOHANG gives 0 while the child runs, so the deadline can be checked between tries; a child
    // that has already left is collected even with a timeout of 0.
    pid_t r = ::waitpid(pid_, &raw, WNOHANG);
    if (r == pid_) break;
    if (r < 0 && errno != EINTR) return status_;
    if (Clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &raw, 0);
      break;
    }
    ::usleep(5000);
  }
  // Once reaped, the pid may belong to another process, so later calls must neither wait for it
  // nor kill it.
  reaped_ = true;
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return status_;
}

std::string requestLine(int id, const std::string& method, const JSONValue& params) {
  return JSONValue::object({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}})
      .jsonString();
}

std::string toolCallLine(int id, const std::string& tool, const JSONValue& arguments) {
  return requestLine(id, "tools/call",
                     JSONValue::object({{"name", tool}, {"arguments", arguments}}));
}

}  // namespace kelvo::test
