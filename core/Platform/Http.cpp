#include "Platform/Http.h"

#include <curl/curl.h>

#include <cmath>
#include <mutex>

namespace kelvo::http {
namespace {

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool hasLineBreakOrNul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool validHeaderName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (c <= ' ' || c == ':' || c == 0x7f) return false;
  }
  return true;
}

struct Exchange {
  Response response;
  std::size_t maxBytes = 0;
  bool tooLarge = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  size_t n = size * count;
  if (exchange->response.body.size() + n > exchange->maxBytes) {
    exchange->tooLarge = true;
    return 0;  // makes libcurl stop with a write error
  }
  exchange->response.body.append(data, n);
  return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    // A new status line (after "100 Continue"): only the final answer's headers count.
    exchange->response.headers.clear();
    return n;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return n;
  Header header;
  for (char c : line.substr(0, colon)) header.name.push_back(lower(c));
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  header.value = std::string(value);
  exchange->response.headers.push_back(std::move(header));
  return n;
}

Error::Kind kindOf(CURLcode code) {
  switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_FUNCTION_ARGUMENT:
      return Error::Kind::invalidRequest;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return Error::Kind::cannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return Error::Kind::timedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
      return Error::Kind::secureConnectionFailed;
    default:
      return Error::Kind::connectionLost;
  }
}

struct EasyHandle {
  CURL* handle = curl_easy_init();
  curl_slist* headers = nullptr;
  ~EasyHandle() {
    curl_slist_free_all(headers);
    if (handle != nullptr) curl_easy_cleanup(handle);
  }
};

}  // namespace

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (equalsIgnoringCase(h.name, name)) return h.value;
  }
  return std::nullopt;
}

const char* Error::what() const noexcept {
  switch (kind_) {
    case Kind::invalidRequest:
      return "The request could not be sent as given.";
    case Kind::cannotConnect:
      return "Could not connect to the server.";
    case Kind::timedOut:
      return "The request timed out.";
    case Kind::secureConnectionFailed:
      return "A secure connection to the server could not be made.";
    case Kind::responseTooLarge:
      return "The server's answer was too large.";
    case Kind::connectionLost:
      return "The network connection was lost.";
  }
  return "The network connection was lost.";
}

Result CurlClient::send(const Request& request) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  if (!std::isfinite(request.timeout) || request.timeout <= 0 || request.timeout > 86400 ||
      request.url.empty() || hasLineBreakOrNul(request.url)) {
    return Error(Error::Kind::invalidRequest);
  }
  EasyHandle easy;
  if (easy.handle == nullptr) return Error(Error::Kind::connectionLost);
  for (const auto& header : request.headers) {
    if (!validHeaderName(header.name) || hasLineBreakOrNul(header.value)) {
      return Error(Error::Kind::invalidRequest);
    }
    // "Name;" asks libcurl to send a header with an empty value.
    std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    curl_slist* grown = curl_slist_append(easy.headers, line.c_str());
    if (grown == nullptr) return Error(Error::Kind::connectionLost);
    easy.headers = grown;
  }
  // No "Expect: 100-continue" round trip before a larger body.
  if (curl_slist* grown = curl_slist_append(easy.headers, "Expect:")) easy.headers = grown;

  Exchange exchange;
  exchange.maxBytes = request.maxResponseBytes;
  CURL* h = easy.handle;
  auto timeoutMs = static_cast<long>(std::ceil(request.timeout * 1000));
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMs);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, easy.headers);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange);
  switch (request.method) {
    case Method::get:
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
      break;
    case Method::head:
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
      break;
    case Method::post:
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
      break;
  }

  CURLcode code = curl_easy_perform(h);
  if (exchange.tooLarge) return Error(Error::Kind::responseTooLarge);
  if (code != CURLE_OK) return Error(kindOf(code));
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  exchange.response.status = static_cast<int>(status);
  return std::move(exchange.response);
}

std::shared_ptr<Client> sharedClient() {
  static const std::shared_ptr<Client> client = std::make_shared<CurlClient>();
  return client;
}

}  // namespace kelvo::http
