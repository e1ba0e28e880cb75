// The polish client: sends one polish or rewrite prompt to the language-model service and
// hands back the reply's text and token counts, or one of seven errors with one fixed
// sentence each. It can also open the connection ahead of the first request.
//
// `send` blocks its caller. The API key arrives with each call and is never kept. A base
// address other than the service's must be https, or plain http to this machine only, with no
// user or password part; anything else fails before a byte is sent. Redirects are not
// followed. The connection limit of the host (two) and the reuse of a warmed-up connection come
// from the web layer (core/Platform/Http.h); HTTP/1.1 pipelining is not used.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "Platform/Http.h"
#include "Polish/PolishPrompt.h"

namespace kelvo {

struct PolishReply {
  std::string text;
  std::int64_t inputTokens = 0;
  std::int64_t outputTokens = 0;
  std::optional<std::string> stopReason;
  std::string model;
  std::int64_t cacheReadTokens = 0;
  std::int64_t cacheWriteTokens = 0;    // all lifetimes together
  std::int64_t cacheWrite1hTokens = 0;  // the one-hour part of cacheWriteTokens

  bool operator==(const PolishReply&) const = default;

  // input + cache read + cache write, stopping at the largest value.
  std::int64_t totalInputTokens() const;
};

class PolishError : public std::exception {
 public:
  enum class Kind { http, badResponse, noKey, refused, timeout, offline, truncated };

  static PolishError http(int status, std::string body) {
    return PolishError(Kind::http, status, std::move(body));
  }
  static PolishError badResponse(std::string detail) {
    return PolishError(Kind::badResponse, 0, std::move(detail));
  }
  explicit PolishError(Kind kind) : PolishError(kind, 0, {}) {}

  Kind kind() const { return kind_; }
  // The status of an `http` error (0 when the answer was not HTTP).
  int status() const { return status_; }
  // The body of an `http` error (at most 500 bytes, valid UTF-8), or a `badResponse` detail.
  const std::string& detail() const { return detail_; }
  // The sentence for the user; never holds a payload except the status number.
  std::string message() const;
  const char* what() const noexcept override { return message_.c_str(); }

  bool operator==(const PolishError& other) const {
    return kind_ == other.kind_ && status_ == other.status_ && detail_ == other.detail_;
  }

 private:
  PolishError(Kind kind, int status, std::string detail);
  Kind kind_;
  int status_ = 0;
  std::string detail_;
  std::string message_;
};

class PolishClient {
 public:
  struct Options {
    // Replaces the service's base address; the path is appended as written.
    std::optional<std::string> baseOverride;
    // Seconds without a byte moving after which a request gives up, unless `send` names one.
    double timeout = 10;
    // Seconds one whole exchange may take, waiting for a connection included.
    double wholeExchange = 50;
    // Trusted certificates instead of the system's (tests).
    std::optional<std::string> caFile;
  };

  static constexpr std::string_view messagesPath = "/v1/messages";
  static constexpr double warmUpTimeout = 3;

  PolishClient(std::shared_ptr<http::Client> client, Options options);
  ~PolishClient();
  PolishClient(const PolishClient&) = delete;
  PolishClient& operator=(const PolishClient&) = delete;

  // One client for the process: the shared web client, the service's base, 10 s.
  static PolishClient& shared();

  // One request; the parsed reply, or throws PolishError. Nothing is sent for an empty key or
  // a base address that is not allowed. `stop` cancels the exchange (badResponse).
  PolishReply send(const PolishPrompt& prompt, std::string_view model, const std::string& apiKey,
                   std::optional<double> timeout = std::nullopt, std::stop_token stop = {}) const;

  // Reads a reply body; `model` is reported when the body names none. Throws PolishError.
  static PolishReply parse(std::string_view body, std::string_view model);

  // Opens the connection on the client's own worker (a HEAD without key or body, 3 s) and
  // returns at once; its connection is what the next `send` takes first. Nothing is reported.
  void warmUp();

 private:
  std::optional<http::Request> request(std::string_view path) const;
  void work(std::stop_token stop);

  std::shared_ptr<http::Client> client_;
  Options options_;

  std::mutex mutex_;
  std::condition_variable_any wake_;
  bool warmUpPending_ = false;  // guarded by mutex_
  std::jthread worker_;         // started by the first warmUp
};

}  // namespace kelvo
