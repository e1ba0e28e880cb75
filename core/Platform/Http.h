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
#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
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
  double timeout = 60;  // seconds, for the whole exchange
  std::size_t maxResponseBytes = 16 * 1024 * 1024;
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
    connectionLost,  // any other failure while sending or receiving
  };
  explicit Error(Kind kind) : kind_(kind) {}
  Kind kind() const { return kind_; }
  const char* what() const noexcept override;
  bool operator==(const Error& other) const { return kind_ == other.kind_; }

 private:
  Kind kind_;
};

using Result = std::variant<Response, Error>;

class Client {
 public:
  virtual ~Client() = default;
  virtual Result send(const Request& request) = 0;
};

class CurlClient final : public Client {
 public:
  Result send(const Request& request) override;
};

// One process-wide real client.
std::shared_ptr<Client> sharedClient();

}  // namespace kelvo::http
