// HTTP: the one door through which the core itself talks to a web service.
//
// `http::Client` is the narrow interface feature code depends on, so that a test can hand
// it a fake; `http::CurlClient` is the real one, on libcurl. A client sends one request and
// waits for the whole answer. TLS certificates and host names are always verified, redirects
// are not followed, and only http and https are spoken.
//
// Failures are values: `send` gives a `Response` (whatever its status) or an `Error` whose
// text is one fixed sentence per kind. Neither an error nor anything else this layer keeps
// or prints ever holds a header value, a body or an address, so a key in a header cannot
// leak through it. A client is safe to use from many threads at once; each call is separate.
//
// `stream` is the second kind of exchange: it reports the status as soon as the headers are
// in, then the body line by line as each line completes (a line ends at LF, CR LF or CR; the
// terminator is dropped; a last line without one is reported at the end). Its time-outs are
// those of `exchange`: `timeout` bounds the whole exchange, so a peer that keeps sending a
// little forever cannot hold it, and `idleTimeout` ends it once no byte moved for that long.
// It stops when the caller raises its cancel flag, from any thread. One line longer than
// `maxLineBytes` ends the exchange as a lost connection, so a peer cannot make it grow without
// bound.
//
// The real client keeps a few idle connections: DNS answers and TLS sessions are shared
// between all its exchanges, and a finished exchange leaves its connection open for the next
// one to the same host (a warm-up HEAD opens the connection a POST then uses).
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvo::http {

enum class Method { get, head, post };

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};

struct Request {
  Method method = Method::post;
  std::string url;
  std::vector<Header> headers;
  std::string body;     // sent with post only
  double timeout = 60;  // seconds, for the whole exchange, waiting for a connection included
  std::size_t maxResponseBytes = 16 * 1024 * 1024;
  // Seconds without a byte moving either way after which `exchange` or `stream` gives up;
  // none: no limit.
  // Checked about once a second, so it may take up to a second longer.
  std::optional<double> idleTimeout = std::nullopt;
  // A file of trusted certificates used instead of the system's (tests).
  std::optional<std::string> caFile = std::nullopt;
  bool operator==(const Request&) const = default;
};

struct Response {
  int status = 0;
  std::vector<Header> headers;  // names lower-cased, in the order received
  std::string body;
  bool operator==(const Response&) const = default;

  // The first header of that name (compared without regard to ASCII case).
  std::optional<std::string> header(std::string_view name) const;
};

// Why a request got no answer. Thrown by callers that fail with it unchanged.
class Error : public std::exception {
 public:
  enum class Kind {
    invalidRequest,  // a malformed address, an unsupported scheme, a header with a line break
    cannotConnect,   // the host was not found or refused the connection
    timedOut,
    secureConnectionFailed,  // TLS handshake or certificate verification failed
    responseTooLarge,
    connectionLost,  // the connection failed while sending or receiving
    cancelled,       // the caller stopped the exchange
    other,           // any other failure of the transfer
  };
  explicit Error(Kind kind) : kind_(kind) {}
  Kind kind() const { return kind_; }
  const char* what() const noexcept override;
  bool operator==(const Error& other) const { return kind_ == other.kind_; }

 private:
  Kind kind_;
};

using Result = std::variant<Response, Error>;

// Longest body line a streamed exchange accepts.
inline constexpr std::size_t maxLineBytes = 8 * 1024 * 1024;

// Called with the final status once its headers are in.
using StatusHandler = std::function<void(int status)>;
// Called with each complete body line; false stops the exchange (it then ends as cancelled).
using LineHandler = std::function<bool(std::string_view line)>;

class Client {
 public:
  virtual ~Client() = default;
  virtual Result send(const Request& request) = 0;
  // `send` that also honours `request.idleTimeout` and stops (as cancelled) once `stop` is
  // requested. This default checks `stop` once and sends, for simple fakes.
  virtual Result exchange(const Request& request, std::stop_token stop);
  // One streamed exchange (see above); `request.timeout` is the whole deadline, as for
  // `exchange`, `request.idleTimeout` the idle time-out, and `maxResponseBytes` does not apply.
  // Nothing when the body ended, or why it did not (`timedOut` for either time-out).
  // This default sends the request whole and then reports its lines, for simple fakes.
  virtual std::optional<Error> stream(const Request& request, const StatusHandler& onStatus,
                                      const LineHandler& onLine, const std::atomic<bool>& cancel);
};

// Splits a byte stream into lines as they complete (LF, CR LF or CR).
class LineSplitter {
 public:
  // Feeds the next bytes; each complete line goes to `onLine`. False when `onLine` asked to
  // stop or a line grew beyond `maxLine` (then `overflowed()` is true).
  bool feed(std::string_view bytes, const LineHandler& onLine, std::size_t maxLine = maxLineBytes);
  // Reports the last line when it has no terminator; false when `onLine` asked to stop.
  bool finish(const LineHandler& onLine);
  bool overflowed() const { return overflowed_; }

 private:
  std::string line_;
  bool afterCR_ = false;
  bool overflowed_ = false;
};

// At most this many easy handles per host (scheme, host and port) exist at once, in use or
// idle; a further exchange waits for one, and its waiting counts toward `timeout`. An idle
// handle keeps its connection open, and the handle given back last is taken first. libcurl
// 7.88 has no HTTP/1.1 pipelining, so each exchange has one of the host's connections to
// itself.
inline constexpr int maxHandlesPerHost = 2;

class CurlClient final : public Client {
 public:
  Result send(const Request& request) override;
  Result exchange(const Request& request, std::stop_token stop) override;
  std::optional<Error> stream(const Request& request, const StatusHandler& onStatus,
                              const LineHandler& onLine, const std::atomic<bool>& cancel) override;
};

// One process-wide real client.
std::shared_ptr<Client> sharedClient();

}  // namespace kelvo::http
