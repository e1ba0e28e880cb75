// A tiny HTTP/1.1 server on 127.0.0.1 and an ephemeral port, for tests that need a real
// web service to talk to. It answers one request per connection, in the order they arrive,
// with whatever the handler returns, and records every request it read.
#pragma once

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

 private:
  void serve();
  void answer(int fd);

  std::function<HttpReply(const HttpExchange&)> handler_;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<HttpExchange> received_;
  std::thread thread_;
};

}  // namespace kelvo::test
