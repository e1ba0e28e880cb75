/*
 * Runs HTTP exchanges through libcurl, either collecting the whole answer or passing it on line by
 * line as it arrives. Both ways check the request, take an easy handle from the pool of its host,
 * set the options, run curl_easy_perform on the calling thread and give the handle back when
 * EasyHandle is destroyed. The callbacks run inside that call and leave flags saying why they
 * stopped it; these are read before libcurl's own code, which cannot tell the reasons apart.
 * LineSplitter also serves the base Client, whose fallbacks rest on send.
 */
#include "Platform/Http.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "Platform/Url.h"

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
  // The explicit length 3 keeps the NUL in the searched set; built from the bare literal, the view
  // would end before it.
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
  // The limit is inclusive, and a chunk is taken whole or not at all: with maxBytes 100 and 90
  // held, 10 more bytes pass, while 11 end the transfer.
  if (exchange->response.body.size() + n > exchange->maxBytes) {
    exchange->tooLarge = true;
    return 0;  // makes libcurl stop with a write error
  }
  exchange->response.body.append(data, n);
  return n;
}

// libcurl passes one complete header line per call. A return value other than n would abort the
// transfer, so lines that are ignored return n too.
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

// Codes caused by the callbacks themselves, CURLE_WRITE_ERROR and CURLE_ABORTED_BY_CALLBACK, fall
// to other here, so callers must look at their flags before asking.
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
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return Error::Kind::connectionLost;
    default:
      return Error::Kind::other;
  }
}

// DNS answers and TLS sessions are shared by every exchange through one share handle, whose
// lock callbacks keep one mutex per kind of shared data. Connections are not shared between
// threads (libcurl does not support that); instead each host has at most `maxHandlesPerHost`
// easy handles, in use or idle, and a finished exchange gives its handle, with its open
// connection, back to its host, where the next exchange takes the handle given back last.
struct HostSlots {
  int inUse = 0;
  std::vector<CURL*> idle;
};

struct Pool {
  std::mutex mutex;
  std::condition_variable_any released;
  std::map<std::string, HostSlots> hosts;
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
};

void lockShared(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<Pool*>(user)->locks[static_cast<std::size_t>(data)].lock();
}
void unlockShared(CURL*, curl_lock_data data, void* user) {
  static_cast<Pool*>(user)->locks[static_cast<std::size_t>(data)].unlock();
}

Pool& pool() {
  // The initialiser runs once even when threads race for it, and EasyHandle calls pool() before
  // curl_easy_init, so curl_global_init is done before the first easy handle exists.
  static Pool* shared = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    auto* p = new Pool;  // lives as long as the process: exchanges may run at exit
    p->share = curl_share_init();
    if (p->share != nullptr) {
      curl_share_setopt(p->share, CURLSHOPT_LOCKFUNC, lockShared);
      curl_share_setopt(p->share, CURLSHOPT_UNLOCKFUNC, unlockShared);
      curl_share_setopt(p->share, CURLSHOPT_USERDATA, p);
      curl_share_setopt(p->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
      curl_share_setopt(p->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    return p;
  }();
  return *shared;
}

// "scheme://host:port" of an address, lower-cased, the default port filled in; the address
// itself when it does not parse (the request then fails before anything is sent).
std::string hostKey(const std::string& address) {
  auto parsed = url::parse(address);
  if (!parsed || !parsed->scheme || !parsed->host) return address;
  std::string key;
  for (char c : *parsed->scheme + "://" + *parsed->host) key.push_back(lower(c));
  // The key is already lower-case here, so scheme HTTPS with host Example and no port gives https,
  // example and 443, the same key as when port 443 is spelt out.
  int port = parsed->port ? *parsed->port : (key.substr(0, 6) == "https:" ? 443 : 80);
  return key + ":" + std::to_string(port);
}

using Clock = std::chrono::steady_clock;

// One easy handle of a host, taken for one exchange and given back (with whatever connection
// it keeps open) when the exchange ends.
struct EasyHandle {
  CURL* handle = nullptr;
  curl_slist* headers = nullptr;
  std::string key;
  std::optional<Error> failure;  // why no handle was taken

  // Waits until the host has room, then counts itself as in use under the lock. On failure nothing
  // is counted, which is why the destructor then returns early.
  EasyHandle(std::string hostKey, Clock::time_point deadline, std::stop_token stop)
      : key(std::move(hostKey)) {
    Pool& p = pool();
    bool create = false;
    {
      std::unique_lock lock(p.mutex);
      HostSlots& slots = p.hosts[key];
      // wait_until returns the condition's last value, so false means that the deadline passed or
      // a stop was requested. Idle handles count against the limit too: if it were 4, then 3 in
      // use and none idle would let one more be created, while with 4 in use the caller waits for
      // one to be given back.
      const bool free = p.released.wait_until(lock, stop, deadline, [&slots] {
        return !slots.idle.empty() ||
               slots.inUse + static_cast<int>(slots.idle.size()) < maxHandlesPerHost;
      });
      if (!free) {
        failure = Error(stop.stop_requested() ? Error::Kind::cancelled : Error::Kind::timedOut);
        return;
      }
      // Counted before the lock is released, so that other threads already see the handle that is
      // created below, outside the lock.
      ++slots.inUse;
      if (!slots.idle.empty()) {
        handle = slots.idle.back();
        slots.idle.pop_back();
      } else {
        create = true;
      }
    }
    if (create) {
      handle = curl_easy_init();
    } else {
      // This also clears the options, callbacks and user pointers of the last exchange, so prepare
      // starts from the defaults.
      curl_easy_reset(handle);  // keeps the handle's open connections
    }
    if (handle != nullptr && p.share != nullptr) curl_easy_setopt(handle, CURLOPT_SHARE, p.share);
  }
  ~EasyHandle() {
    curl_slist_free_all(headers);
    if (failure) return;
    Pool& p = pool();
    if (handle != nullptr) {
      // Nothing of this exchange stays reachable from the idle handle.
      curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
      curl_easy_setopt(handle, CURLOPT_POSTFIELDS, nullptr);
    }
    {
      std::lock_guard lock(p.mutex);
      HostSlots& slots = p.hosts[key];
      // Runs even when curl_easy_init gave no handle, since the constructor had counted the slot.
      --slots.inUse;
      if (handle != nullptr) slots.idle.push_back(handle);
    }
    // One condition variable serves all hosts, so every waiter is woken: a single wake-up could go
    // to a thread waiting for another host, and the thread that this handle suits would sleep on.
    p.released.notify_all();
  }
  EasyHandle(const EasyHandle&) = delete;
  EasyHandle& operator=(const EasyHandle&) = delete;
};

// The point by which a whole exchange that starts now must end.
Clock::time_point deadlineOf(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0 || seconds > 86400) return Clock::now();
  return Clock::now() +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Milliseconds left until `deadline`, at least 1.
long millisecondsLeft(Clock::time_point deadline) {
  // Rounded upwards, so 2.3 ms left gives 3. A passed deadline still gives 1, because 0 would mean
  // "no limit" to CURLOPT_TIMEOUT_MS.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<long>(std::max<decltype(left)>(1, left));
}

// Checks the request and sets everything but the callbacks and the time-outs.
bool validRequest(const Request& request) {
  const bool idleOk =
      !request.idleTimeout || (std::isfinite(*request.idleTimeout) && *request.idleTimeout > 0 &&
                               *request.idleTimeout <= 86400);
  // isfinite refuses NaN and the infinities, and the upper bound is one day. The address and the
  // CA path go to libcurl as C strings, which an embedded NUL would cut short.
  return std::isfinite(request.timeout) && request.timeout > 0 && request.timeout <= 86400 &&
         idleOk && !request.url.empty() && !hasLineBreakOrNul(request.url) &&
         !(request.caFile && hasLineBreakOrNul(*request.caFile));
}

std::optional<Error> prepare(EasyHandle& easy, const Request& request) {
  // This comes first because a failed wait also leaves the handle null, and its reason, cancelled
  // or timed out, would otherwise be reported as other.
  if (easy.failure) return easy.failure;
  if (easy.handle == nullptr) return Error(Error::Kind::other);
  for (const auto& header : request.headers) {
    if (!validHeaderName(header.name) || hasLineBreakOrNul(header.value)) {
      return Error(Error::Kind::invalidRequest);
    }
    // "Name;" asks libcurl to send a header with an empty value. A value of blanks alone is
    // sent that way too: libcurl would drop "Name: " as a request to remove the header, and the
    // peer strips the blanks around a value anyway.
    const bool blank = header.value.find_first_not_of(" \t") == std::string::npos;
    std::string line = blank ? header.name + ";" : header.name + ": " + header.value;
    curl_slist* grown = curl_slist_append(easy.headers, line.c_str());
    if (grown == nullptr) return Error(Error::Kind::connectionLost);
    easy.headers = grown;
  }
  // No "Expect: 100-continue" round trip before a larger body.
  if (curl_slist* grown = curl_slist_append(easy.headers, "Expect:")) easy.headers = grown;
  CURL* h = easy.handle;
  // libcurl copies the address and the CA path but keeps only pointers to the header list and the
  // POST body, so easy.headers and request.body must stay unchanged until the transfer ends.
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 requires the certificate to name the host being contacted.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (request.caFile) curl_easy_setopt(h, CURLOPT_CAINFO, request.caFile->c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, easy.headers);
  switch (request.method) {
    case Method::get:
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
      break;
    case Method::head:
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
      break;
    case Method::post:
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      // The explicit size lets a body hold NUL bytes; without it libcurl would measure the body
      // with strlen.
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
      break;
  }
  return std::nullopt;
}

// State of one streamed exchange. It points at the caller's handlers and cancel flag, so it must
// not outlive the stream call.
struct StreamExchange {
  CURL* handle = nullptr;
  const StatusHandler* onStatus = nullptr;
  const LineHandler* onLine = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  LineSplitter splitter;
  std::optional<Clock::duration> idleLimit;
  Clock::time_point lastActivity = Clock::now();
  curl_off_t lastDown = 0;
  curl_off_t lastUp = 0;
  bool statusSent = false;
  bool stoppedByHandler = false;
  bool idleTimedOut = false;

  // Called at the end of the headers, on body bytes and after the transfer, whichever comes first;
  // statusSent makes the handler run once, and before the first line.
  void sendStatus() {
    if (statusSent) return;
    statusSent = true;
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    (*onStatus)(static_cast<int>(status));
  }
};

size_t onStreamHeader(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<StreamExchange*>(user);
  size_t n = size * count;
  exchange->lastActivity = Clock::now();
  std::string_view line(data, n);
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(exchange->handle, CURLINFO_RESPONSE_CODE, &status);
    // An interim answer ("100 Continue") is followed by the real one.
    if (status >= 200) exchange->sendStatus();
  }
  return n;
}

size_t onStreamBody(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<StreamExchange*>(user);
  size_t n = size * count;
  exchange->lastActivity = Clock::now();
  exchange->sendStatus();
  // False means either an overlong line or a handler that wants no more. The splitter knows which,
  // and stream turns the two into connectionLost and cancelled.
  if (!exchange->splitter.feed(std::string_view(data, n), *exchange->onLine)) {
    if (!exchange->splitter.overflowed()) exchange->stoppedByHandler = true;
    return 0;  // makes libcurl stop with a write error
  }
  return n;
}

// libcurl calls this often while bytes move and about once a second while none do; the idle
// time-out is measured here on the monotonic clock, and the cancel flag is polled.
int onStreamProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* exchange = static_cast<StreamExchange*>(user);
  // Sets no flag: the non-zero return gives CURLE_ABORTED_BY_CALLBACK, which stream reads as
  // cancelled once idleTimedOut is ruled out.
  if (exchange->cancel->load()) return 1;
  Clock::time_point now = Clock::now();
  // The counts are running totals, so a change in either means that bytes moved; a long upload is
  // therefore not idle while the server is silent.
  if (dlnow != exchange->lastDown || ulnow != exchange->lastUp) {
    exchange->lastDown = dlnow;
    exchange->lastUp = ulnow;
    exchange->lastActivity = now;
  }
  if (exchange->idleLimit && now - exchange->lastActivity > *exchange->idleLimit) {
    exchange->idleTimedOut = true;
    return 1;
  }
  return 0;
}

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
    case Kind::cancelled:
      return "The request was cancelled.";
    case Kind::other:
      return "The request failed.";
  }
  return "The network connection was lost.";
}

// Kept apart from Exchange because the progress callback has its own user pointer; stopped and
// idleTimedOut record why it aborted the transfer.
struct Watch {
  std::stop_token stop;
  std::optional<Clock::duration> idleLimit;
  Clock::time_point lastActivity = Clock::now();
  curl_off_t lastDown = 0;
  curl_off_t lastUp = 0;
  bool idleTimedOut = false;
  bool stopped = false;
};

// libcurl calls this often while bytes move and about once a second while none do; the idle
// time-out is measured here on the monotonic clock, and the stop request is polled.
int onProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* watch = static_cast<Watch*>(user);
  if (watch->stop.stop_requested()) {
    watch->stopped = true;
    return 1;
  }
  Clock::time_point now = Clock::now();
  if (dlnow != watch->lastDown || ulnow != watch->lastUp) {
    watch->lastDown = dlnow;
    watch->lastUp = ulnow;
    watch->lastActivity = now;
  }
  if (watch->idleLimit && now - watch->lastActivity > *watch->idleLimit) {
    watch->idleTimedOut = true;
    return 1;
  }
  return 0;
}

Result CurlClient::send(const Request& request) {
  return exchange(request, std::stop_token());
}

Result CurlClient::exchange(const Request& request, std::stop_token stop) {
  if (!validRequest(request)) return Error(Error::Kind::invalidRequest);
  if (stop.stop_requested()) return Error(Error::Kind::cancelled);
  // Fixed before the wait for a handle, so that waiting draws on the same budget: with a time-out
  // of 10 s and 4 s spent waiting, timeoutMs below is about 6000.
  const Clock::time_point deadline = deadlineOf(request.timeout);
  EasyHandle easy(hostKey(request.url), deadline, stop);
  if (auto error = prepare(easy, request)) return *error;
  Exchange exchange;
  exchange.maxBytes = request.maxResponseBytes;
  Watch watch;
  watch.stop = stop;
  if (request.idleTimeout) {
    watch.idleLimit = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(*request.idleTimeout));
  }
  CURL* h = easy.handle;
  const long timeoutMs = millisecondsLeft(deadline);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMs);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &watch);

  watch.lastActivity = Clock::now();
  CURLcode code = curl_easy_perform(h);
  // The flags come before the code: a chunk refused by onBody shows up as CURLE_WRITE_ERROR, which
  // kindOf would turn into other.
  if (exchange.tooLarge) return Error(Error::Kind::responseTooLarge);
  if (watch.stopped) return Error(Error::Kind::cancelled);
  if (watch.idleTimedOut) return Error(Error::Kind::timedOut);
  if (code != CURLE_OK) return Error(kindOf(code));
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // Error statuses such as 404 are answers too and reach the caller as a Response.
  exchange.response.status = static_cast<int>(status);
  return std::move(exchange.response);
}

// Looks at the stop request once, before send; one made while send runs is not noticed here.
Result Client::exchange(const Request& request, std::stop_token stop) {
  if (stop.stop_requested()) return Error(Error::Kind::cancelled);
  return send(request);
}

std::optional<Error> CurlClient::stream(const Request& request, const StatusHandler& onStatus,
                                        const LineHandler& onLine,
                                        const std::atomic<bool>& cancel) {
  if (!validRequest(request)) return Error(Error::Kind::invalidRequest);
  const Clock::time_point deadline = deadlineOf(request.timeout);
  // Waiting for one of the host's handles counts toward the deadline, and as idle time.
  const Clock::time_point waitUntil =
      request.idleTimeout ? std::min(deadline, deadlineOf(*request.idleTimeout)) : deadline;
  EasyHandle easy(hostKey(request.url), waitUntil, std::stop_token());
  if (auto error = prepare(easy, request)) return error;
  StreamExchange exchange;
  exchange.handle = easy.handle;
  exchange.onStatus = &onStatus;
  exchange.onLine = &onLine;
  exchange.cancel = &cancel;
  if (request.idleTimeout) {
    exchange.idleLimit = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(*request.idleTimeout));
  }
  CURL* h = easy.handle;
  const long timeoutMs = millisecondsLeft(deadline);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMs);
  // Connecting is idle time too.
  const Clock::time_point connectBy =
      request.idleTimeout ? std::min(deadline, deadlineOf(*request.idleTimeout)) : deadline;
  // With a time-out of 60 s, an idle limit of 10 s and 7 s spent waiting for a handle, connecting
  // may take 10 s and the whole transfer the remaining 53 s.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, millisecondsLeft(connectBy));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onStreamBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onStreamHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onStreamProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &exchange);

  exchange.lastActivity = Clock::now();
  CURLcode code = curl_easy_perform(h);
  // Overflow and a handler's refusal both end as CURLE_WRITE_ERROR, so the flags decide between
  // them. The idle flag must be read before CURLE_ABORTED_BY_CALLBACK, a code it shares with
  // cancelling.
  if (exchange.splitter.overflowed()) return Error(Error::Kind::connectionLost);
  if (exchange.stoppedByHandler) return Error(Error::Kind::cancelled);
  if (exchange.idleTimedOut) return Error(Error::Kind::timedOut);
  if (code == CURLE_ABORTED_BY_CALLBACK) return Error(Error::Kind::cancelled);
  if (code != CURLE_OK) return Error(kindOf(code));
  exchange.sendStatus();  // an answer without a body
  // Delivers a last line that the server left without a line end; the handler can still refuse it.
  if (!exchange.splitter.finish(onLine)) return Error(Error::Kind::cancelled);
  return std::nullopt;
}

// Fetches the whole answer with send before the handlers see anything, then keeps the same order
// as the streamed form: status first, lines after. The cancel flag is read once, before the
// request.
std::optional<Error> Client::stream(const Request& request, const StatusHandler& onStatus,
                                    const LineHandler& onLine, const std::atomic<bool>& cancel) {
  if (cancel.load()) return Error(Error::Kind::cancelled);
  Result result = send(request);
  if (auto* error = std::get_if<Error>(&result)) return *error;
  const Response& response = std::get<Response>(result);
  onStatus(response.status);
  LineSplitter splitter;
  if (!splitter.feed(response.body, onLine) || !splitter.finish(onLine)) {
    return Error(splitter.overflowed() ? Error::Kind::connectionLost : Error::Kind::cancelled);
  }
  return std::nullopt;
}

// Lines end with LF, CR or CR LF, and blank lines are delivered as empty strings. An unfinished
// line and a CR at the end of a chunk are remembered between calls: feeding "a\r" gives "a", and
// feeding "\nb\n" next skips the LF because afterCR_ is set, then gives "b".
bool LineSplitter::feed(std::string_view bytes, const LineHandler& onLine, std::size_t maxLine) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (afterCR_) {
      afterCR_ = false;
      if (c == '\n') {
        start = i + 1;
        continue;
      }
    }
    if (c != '\n' && c != '\r') continue;
    line_.append(bytes.substr(start, i - start));
    start = i + 1;
    afterCR_ = c == '\r';
    // A line of exactly maxLine bytes passes; its end characters are not counted.
    if (line_.size() > maxLine) {
      overflowed_ = true;
      return false;
    }
    // Moved out and then cleared, because a moved-from string has unspecified content. When the
    // handler returns false, the rest of `bytes` is dropped, so a stopped splitter cannot simply
    // be fed on.
    std::string line = std::move(line_);
    line_.clear();
    if (!onLine(line)) return false;
  }
  line_.append(bytes.substr(start));
  // The unfinished line is checked as well, so that input without line ends cannot pile up call
  // after call.
  if (line_.size() > maxLine) {
    overflowed_ = true;
    return false;
  }
  return true;
}

// After "a\nb" this gives "b"; after "a\n" nothing is left and the handler is not called.
bool LineSplitter::finish(const LineHandler& onLine) {
  if (line_.empty()) return true;
  std::string line = std::move(line_);
  line_.clear();
  return onLine(line);
}

// Created once on first use, even when threads race for it. The easy handles live in pool(), so
// other CurlClient objects draw on the same connections.
std::shared_ptr<Client> sharedClient() {
  static const std::shared_ptr<Client> client = std::make_shared<CurlClient>();
  return client;
}

}  // namespace kelvo::http
