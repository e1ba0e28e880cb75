/*
 * Serves HTTP requests on blocking sockets, with one thread accepting and a further one for each
 * connection. The constructor binds and listens before it starts serve(), which hands every
 * accepted descriptor to converse(), and that calls answer() until it says to hang up. Bytes read
 * past the end of one request stay in the connection's own buffer for the next call. The threads
 * share the request log, guarded by mutex_, and wakeFd_, which the destructor signals once and no
 * thread reads, so every poll that watches it returns from then on.
 */
#include "support/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <stdexcept>

namespace kelvo::test {
namespace {

// Bounds everything buffered for a connection, header and surplus bytes included, not just one
// body.
constexpr size_t kMaxRequestBytes = 64 * 1024 * 1024;

std::string lowerCased(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Waits until `fd` is readable or the server is told to stop; false on stop.
bool waitReadable(int fd, int wakeFd) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  while (true) {
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    // Stop is tested first, so it wins when both descriptors are ready. A hang-up or error on `fd`
    // also counts as readable below: the caller's recv then reports it.
    if (n < 0 || (fds[1].revents & POLLIN)) return false;
    if (fds[0].revents != 0) return true;
  }
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // send may take only part of the data, so the loop drops what went out and offers the rest.
    // MSG_NOSIGNAL turns a vanished client into an error return instead of a SIGPIPE that would
    // end the test process.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

const char* reasonOf(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 408:
      return "Request Timeout";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

}  // namespace

// Compares exactly, so the name must be given in lower case, as answer() stores it. Of repeated
// headers the first one sent is returned.
std::optional<std::string> HttpExchange::header(const std::string& lowerName) const {
  for (const auto& [name, value] : headers) {
    if (name == lowerName) return value;
  }
  return std::nullopt;
}

LoopbackHttpServer::LoopbackHttpServer(std::function<HttpReply(const HttpExchange&)> handler)
    : handler_(std::move(handler)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
  if (listenFd_ < 0 || wakeFd_ < 0) throw std::runtime_error("cannot create a socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname below reads back which one it chose.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 16) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("cannot listen on the loopback address");
  }
  port_ = ntohs(addr.sin_port);
  // Started last, because serve() uses the descriptors at once. The socket already listens, so a
  // client may connect as soon as the constructor returns.
  thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  std::uint64_t one = 1;
  (void)!::write(wakeFd_, &one, sizeof one);
  // Joined before the descriptors are closed, since the threads still poll them. A handler that is
  // still running holds this up until it returns.
  if (thread_.joinable()) thread_.join();
  ::close(listenFd_);
  ::close(wakeFd_);
}

std::string LoopbackHttpServer::baseURL() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<HttpExchange> LoopbackHttpServer::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void LoopbackHttpServer::serve() {
  while (waitReadable(listenFd_, wakeFd_)) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Counted before the connection's thread starts, so a handler already finds its own connection
    // in accepted().
    ++accepted_;
    connections_.emplace_back([this, fd] {
      converse(fd);
      ::close(fd);
    });
  }
  // Stopping wakes every connection thread too (the event stays readable).
  for (std::thread& connection : connections_) connection.join();
}

void LoopbackHttpServer::converse(int fd) {
  // Lives as long as the connection: a client may send its next request before it has the first
  // answer, and those bytes must not be lost.
  std::string data;
  while (answer(fd, data)) {
  }
}

bool LoopbackHttpServer::answer(int fd, std::string& data) {
  size_t headerEnd = std::string::npos;
  char buffer[65536];
  // Adds whatever one recv brings. False on stop, on the client's close, on an error, or once the
  // buffer has outgrown the cap.
  auto readMore = [&]() {
    if (!waitReadable(fd, wakeFd_)) return false;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    data.append(buffer, static_cast<size_t>(n));
    return data.size() <= kMaxRequestBytes;
  };
  // Looks in the buffer before it reads, so a request that arrived whole with the previous one is
  // answered without waiting for the socket.
  while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
    if (!readMore()) return false;
    // A TLS handshake record: this server speaks plain HTTP only, so hang up at once.
    if (data[0] == '\x16') return false;
  }
  HttpExchange exchange;
  // These views point into `data`. They must be used up before the body is read, because readMore
  // may move the string's storage.
  std::string_view head(data.data(), headerEnd);
  size_t lineEnd = head.find("\r\n");
  std::string_view requestLine = head.substr(0, lineEnd);
  // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters from
  // 4, "/a?b=1".
  size_t sp1 = requestLine.find(' ');
  size_t sp2 = requestLine.find(' ', sp1 + 1);
  if (sp1 == std::string_view::npos || sp2 == std::string_view::npos) return false;
  exchange.method = std::string(requestLine.substr(0, sp1));
  exchange.target = std::string(requestLine.substr(sp1 + 1, sp2 - sp1 - 1));
  size_t contentLength = 0;
  while (lineEnd != std::string_view::npos) {
    size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    std::string_view line = head.substr(
        start, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - start);
    size_t colon = line.find(':');
    // lineEnd already marks the end of this line, so skipping it still moves on to the next one.
    if (colon == std::string_view::npos) continue;
    std::string name = lowerCased(line.substr(0, colon));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (name == "content-length") {
      std::from_chars(value.data(), value.data() + value.size(), contentLength);
    }
    exchange.headers.emplace_back(std::move(name), std::string(value));
  }
  if (contentLength > kMaxRequestBytes) return false;
  size_t bodyStart = headerEnd + 4;
  // With a header of 100 bytes, blank line included, a length of 20 and 110 bytes read, 10 of the
  // 20 are here and the loop reads on. bodyStart is never past the end, so the subtraction cannot
  // wrap.
  while (data.size() - bodyStart < contentLength) {
    if (!readMore()) return false;
  }
  exchange.body = data.substr(bodyStart, contentLength);
  data.erase(0, bodyStart + contentLength);  // what follows is the next request
  const bool close = lowerCased(exchange.header("connection").value_or("")) == "close";
  {
    // Logged before the handler runs, so whoever sees the reply also finds the request in
    // received(). The lock is released first: a handler may call received() or block without
    // holding up other connections.
    std::lock_guard lock(mutex_);
    received_.push_back(exchange);
  }
  HttpReply reply = handler_(exchange);
  if (reply.hang) {
    // Watches the stop event only, so the connection stays open even if the client gives up.
    pollfd wake{wakeFd_, POLLIN, 0};
    while (::poll(&wake, 1, -1) < 0 && errno == EINTR) {
    }
    return false;
  }
  if (reply.drip) {
    // Without a Content-Length the client reads the body until the connection closes, so each way
    // out of this branch returns false.
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonOf(reply.status) +
                      "\r\nConnection: close\r\n";
    for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
    out += "\r\n" + reply.body;
    if (!writeAll(fd, out)) return false;
    // POLLRDHUP reports the client's hang-up but not further bytes from it, which would otherwise
    // end the stream.
    pollfd watch[2] = {{wakeFd_, POLLIN, 0}, {fd, POLLRDHUP, 0}};
    const int every = static_cast<int>(reply.dripEvery.count());
    while (true) {
      int n = ::poll(watch, 2, every);
      if (n < 0 && errno == EINTR) continue;
      // 0 means the interval passed with no event, so the text is sent again; anything else is a
      // stop, a hang-up or a failed poll.
      if (n != 0 || !writeAll(fd, *reply.drip)) return false;
    }
  }
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonOf(reply.status) +
                    "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                    (close ? "\r\nConnection: close\r\n" : "\r\n");
  for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
  out += "\r\n";
  // A HEAD answer still announces the body's length but must not carry the body, or the client
  // would take those bytes for the start of the next answer.
  if (exchange.method != "HEAD") out += reply.body;
  writeAll(fd, out);
  return !close;
}

}  // namespace kelvo::test
