// A tiny HTTP/1.1 server on 127.0.0.1 and an ephemeral port, for tests that need a real
// web service to talk to. Each connection has a thread of its own and is kept open between
// requests (HTTP/1.1 keep-alive) until the client closes it; every request is answered with
// whatever the handler returns (the handler may run on several threads at once), and every
// request read and every connection accepted is counted.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kelvo::test {

struct HttpExchange {
  std::string method;
  std::string target;                                        // the path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string body;

  std::optional<std::string> header(const std::string& lowerName) const;
};

struct HttpReply {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  bool hang = false;  // read the request, then never answer (until the server stops)
  // With a value: the answer has no length, and after `body` this is sent again every
  // `dripEvery` until the client hangs up or the server stops (a service that keeps a
  // stream alive with comment lines).
  std::optional<std::string> drip = std::nullopt;
  std::chrono::milliseconds dripEvery{500};
};

class LoopbackHttpServer {
 public:
  explicit LoopbackHttpServer(std::function<HttpReply(const HttpExchange&)> handler);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // "http://127.0.0.1:<port>"
  std::string baseURL() const;
  int port() const { return port_; }
  std::vector<HttpExchange> received() const;
  // Connections accepted so far.
  int accepted() const { return accepted_.load(); }

 private:
  void serve();
  void converse(int fd);
  // Reads and answers one request from `data` (and more bytes of `fd`); false to hang up.
  bool answer(int fd, std::string& data);

  std::function<HttpReply(const HttpExchange&)> handler_;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<HttpExchange> received_;
  std::atomic<int> accepted_{0};
  std::thread thread_;
  std::vector<std::thread> connections_;  // touched by the serving thread only
};

}  // namespace kelvo::test
