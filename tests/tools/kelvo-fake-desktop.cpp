// kelvo-fake-desktop: a stand-in for the desktop program's side of the Kelvo Bridge, so tests
// can drive bridge clients (hook mode, bridge-backed tools) against a real socket.
//
//   kelvo-fake-desktop --data-dir DIR [options]
//
//   --data-dir DIR     the data folder; the socket is DIR/bridge.sock (required)
//   --reply MODE       how requests are answered (default ok):
//                        ok      {"id":<request id>,"ok":true,"result":<--result>}
//                        refuse  {"id":<request id>,"ok":false,...} with "error" = --reason
//                                when given, and no "error" key otherwise
//                        silent  the request is read (and recorded) but never answered
//                        hangup  each connection is accepted and closed at once, unread
//                        full    nothing is ever accepted, and the listen backlog is filled
//                                before the ready line, so a new connect blocks
//                        close   each request line is read (and recorded), then the
//                                connection is closed without a byte
//                        line    each request line is read (and recorded), then answered with
//                                --line as it is, and a line feed
//                        cut     as line, without the line feed: the connection is closed
//                                after --line (a reply cut off mid-line)
//                        anyone  a bare listener that admits every peer, whoever runs it: each
//                                byte a connection sends is appended to --record as it
//                                arrives, and a request line is answered ok with --result
//                                (a listener planted by someone else, as a client meets it)
//   --result JSON      the result of an ok answer (default {})
//   --reason TEXT      the error sentence of a refusal
//   --line TEXT        the reply line of modes line and cut, sent as it is (default {})
//   --delay-ms N       wait N milliseconds before answering (ok and refuse)
//   --record FILE      append each request received, as one JSON line, to FILE; it is
//                      written before the answer goes out
//   --request-timeout S  the server's per-connection time-out in seconds (default 10)
//
// Once listening it prints "ready <socket path>" and a line feed on standard output. It runs
// until SIGTERM or SIGINT, then removes the socket and exits with status 0. A start-up
// failure prints "kelvo-fake-desktop: " and the reason on standard error, status 1.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AI/BridgeProtocol.h"
#include "AI/BridgeServer.h"
#include "AI/JSONValue.h"
#include "Platform/Files.h"
#include "Platform/UnixSocket.h"

namespace {

using namespace kelvo;

struct Script {
  std::string dataDir;
  std::string mode = "ok";
  JSONValue result = JSONValue::object({});
  std::optional<std::string> reason;
  std::string line = "{}";
  long delayMs = 0;
  std::optional<std::string> record;
  double requestTimeout = 10;
};

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "kelvo-fake-desktop: %s\n", why.c_str());
  std::exit(1);
}

Script parse(int argc, char** argv) {
  Script script;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (i + 1 >= argc) fail("missing value after " + flag);
    std::string value = argv[++i];
    if (flag == "--data-dir") {
      script.dataDir = value;
    } else if (flag == "--reply") {
      if (value != "ok" && value != "refuse" && value != "silent" && value != "hangup" &&
          value != "full" && value != "anyone" && value != "close" && value != "line" &&
          value != "cut") {
        fail("unknown reply mode " + value);
      }
      script.mode = value;
    } else if (flag == "--result") {
      auto json = JSONValue::parse(value);
      if (!json) fail("--result is not JSON");
      script.result = *json;
    } else if (flag == "--reason") {
      script.reason = value;
    } else if (flag == "--line") {
      script.line = value;
    } else if (flag == "--delay-ms") {
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), script.delayMs);
      if (ec != std::errc() || end != value.data() + value.size() || script.delayMs < 0) {
        fail("--delay-ms needs a whole number of milliseconds");
      }
    } else if (flag == "--record") {
      script.record = value;
    } else if (flag == "--request-timeout") {
      auto [end, ec] =
          std::from_chars(value.data(), value.data() + value.size(), script.requestTimeout);
      if (ec != std::errc() || end != value.data() + value.size()) fail("bad --request-timeout");
    } else {
      fail("unknown flag " + flag);
    }
  }
  if (script.dataDir.empty()) fail("--data-dir is required");
  return script;
}

void announce(const std::string& socketPath) {
  std::printf("ready %s\n", socketPath.c_str());
  std::fflush(stdout);
}

// Blocks until SIGTERM or SIGINT arrives (both are blocked in every thread).
void waitForSignal(const sigset_t& signals) {
  int sig = 0;
  while (sigwait(&signals, &sig) != 0) {
  }
}

// Keeps every byte the peer sends, up to its first line feed or the end of its stream, in
// the record file as it comes; answers a request line ok. Gives up on a peer after 10 s.
void answerAnyone(const Script& script, unixsocket::Stream& connection) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string received;
  char buf[8192];
  while (received.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd p{connection.fd(), POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready <= 0) continue;
    ssize_t n = ::recv(connection.fd(), buf, sizeof buf, 0);
    if (n <= 0) return;
    received.append(buf, static_cast<std::size_t>(n));
    if (script.record) {
      std::ofstream out(*script.record, std::ios::app | std::ios::binary);
      out.write(buf, n);
    }
  }
  auto request = BridgeRequest::decode(received.substr(0, received.find('\n')));
  std::string reply =
      BridgeResponse::success(request ? request->id : "", script.result).line() + "\n";
  connection.writeAll(reply);
}

// Reads the peer's request line (up to 10 s), records it, then closes (mode close) or answers
// with the scripted line (mode line, and mode cut without its line feed).
void answerScripted(const Script& script, unixsocket::Stream& connection) {
  auto request =
      connection.readLine(1 << 20, std::chrono::steady_clock::now() + std::chrono::seconds(10));
  if (!request.ok() || !request.value()) return;
  if (script.record) {
    std::ofstream out(*script.record, std::ios::app | std::ios::binary);
    out << *request.value() << '\n';
  }
  if (script.mode == "line") connection.writeAll(script.line + "\n");
  if (script.mode == "cut") connection.writeAll(script.line);
}

// The modes that never answer through the server: a bare listener.
int runBareListener(const Script& script, const std::string& socketPath, const sigset_t& signals) {
  files::makeDirectories(script.dataDir, 0700);
  if (auto st = files::linkStat(socketPath); st && st->type == files::FileType::socket) {
    files::removeFile(socketPath);
  }
  auto bound = unixsocket::Listener::bind(socketPath);
  if (!bound.ok()) fail("cannot bind " + socketPath + ": " + bound.error().systemText());
  unixsocket::Listener listener = std::move(bound.value());
  unixsocket::Waker waker;
  std::thread acceptor;
  std::vector<unixsocket::Stream> queued;
  if (script.mode == "full") {
    if (listener.listen(0)) fail("cannot listen");
    // Fill the backlog with connections of our own that are never accepted.
    for (int i = 0; i < 64; ++i) {
      auto s = unixsocket::connect(socketPath, std::chrono::milliseconds(50));
      if (!s.ok()) break;
      queued.push_back(std::move(s.value()));
    }
  } else {
    if (listener.listen(16)) fail("cannot listen");
    acceptor = std::thread([&] {
      for (;;) {
        unixsocket::Stream connection = listener.accept(waker);
        if (!connection.valid()) return;
        if (script.mode == "anyone") answerAnyone(script, connection);
        if (script.mode == "close" || script.mode == "line" || script.mode == "cut") {
          answerScripted(script, connection);
        }
      }
    });
  }
  announce(socketPath);
  waitForSignal(signals);
  waker.wake();
  if (acceptor.joinable()) acceptor.join();
  files::removeFile(socketPath);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Script script = parse(argc, argv);
  std::string socketPath = BridgePaths::socket(script.dataDir);

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // inherited by every thread made below

  if (script.mode == "hangup" || script.mode == "full" || script.mode == "anyone" ||
      script.mode == "close" || script.mode == "line" || script.mode == "cut") {
    return runBareListener(script, socketPath, signals);
  }

  std::mutex recordLock;
  auto handler = [&](const BridgeRequest& request) -> BridgeResponse {
    if (script.record) {
      std::lock_guard guard(recordLock);
      std::ofstream out(*script.record, std::ios::app | std::ios::binary);
      out << request.line() << '\n';
    }
    if (script.mode == "silent") {
      // Never answers; the process ends through _exit below, so nothing waits for this.
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    if (script.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(script.delayMs));
    if (script.mode == "refuse") {
      BridgeResponse reply;
      reply.id = request.id;
      reply.ok = false;
      reply.error = script.reason;
      return reply;
    }
    return BridgeResponse::success(request.id, script.result);
  };

  BridgeSocketServer::Options options;
  options.requestTimeout = script.requestTimeout;
  auto server = std::make_unique<BridgeSocketServer>(socketPath, handler, options);
  try {
    server->start();
  } catch (const BridgeError& error) {
    fail(error.what());
  }
  announce(socketPath);
  waitForSignal(signals);
  server->stop();
  std::fflush(stdout);
  // Handlers may still be sleeping or silent; leave without waiting for them.
  _exit(0);
}
