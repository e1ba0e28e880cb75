/*
 * Turns a prompt into one HTTP exchange and its outcome into a reply or a PolishError. A request
 * is built from the options, then given its method, key and body; after the exchange the status is
 * checked before the body is parsed. Warming up starts from the same builder but runs on a worker
 * thread, woken through a pending flag under the mutex, and discards its result.
 */
#include "Polish/PolishClient.h"

#include <cmath>
#include <limits>
#include <variant>

#include "Endpoints.h"
#include "Platform/Numeric.h"
#include "Platform/Text.h"

namespace kelvo {

namespace {

constexpr std::size_t maxErrorBodyBytes = 500;

// A JSON number as a whole number (fraction dropped); 0 for anything else or out of range.
std::int64_t count(const JSONValue* object, std::string_view key) {
  const JSONValue* value = object ? (*object)[key] : nullptr;
  const auto number = value ? value->doubleValue() : std::nullopt;
  if (!number || !std::isfinite(*number)) return 0;
  const double whole = std::trunc(*number);
  // Casting a double outside the 64-bit range is undefined, so the bounds stay just inside it,
  // whose upper end is about 9.22e18.
  if (whole < -9.2e18 || whole > 9.2e18) return 0;
  return static_cast<std::int64_t>(whole);
}

PolishError mapped(const http::Error& error) {
  switch (error.kind()) {
    case http::Error::Kind::timedOut:
      return PolishError(PolishError::Kind::timeout);
    case http::Error::Kind::cannotConnect:
    case http::Error::Kind::connectionLost:
      return PolishError(PolishError::Kind::offline);
    default:
      return PolishError::badResponse(error.what());
  }
}

}  // namespace

std::int64_t PolishReply::totalInputTokens() const {
  return numeric::addSaturating<std::int64_t>(
      numeric::addSaturating<std::int64_t>(inputTokens, cacheReadTokens), cacheWriteTokens);
}

PolishError::PolishError(Kind kind, int status, std::string detail)
    : kind_(kind), status_(status), detail_(std::move(detail)) {
  // The sentence is built once here because what() is noexcept and returns a pointer, which needs
  // a string that lives as long as the error.
  message_ = message();
}

std::string PolishError::message() const {
  switch (kind_) {
    case Kind::http:
      if (status_ == 401) return "Claude rejected the API key. Check it in Settings.";
      if (status_ == 429) return "Claude is rate limiting. Try again in a moment.";
      return "Claude returned an error (" + std::to_string(status_) + "). Your text is unchanged.";
    case Kind::badResponse:
      return "Claude's answer couldn't be read. Your text is unchanged.";
    case Kind::noKey:
      return "No Claude API key. Add one in Settings \u2192 AI \u2192 Naming.";
    case Kind::refused:
      return "Claude declined this one. Your text is unchanged.";
    case Kind::timeout:
      return "Claude took too long. Your text is unchanged.";
    case Kind::offline:
      return "No connection to Claude. Your text is unchanged.";
    case Kind::truncated:
      return "Claude's answer was cut off, so Kelvo kept your text.";
  }
  return "Claude's answer couldn't be read. Your text is unchanged.";
}

PolishClient::PolishClient(std::shared_ptr<http::Client> client, Options options)
    : client_(std::move(client)), options_(std::move(options)) {}

PolishClient::~PolishClient() {
  if (worker_.joinable()) {
    // The stop request ends the wait in work() and also reaches an exchange under way. Joining
    // here ensures that the thread has ended before the members it uses are destroyed.
    worker_.request_stop();
    worker_.join();
  }
}

PolishClient& PolishClient::shared() {
  // Never deleted, so no destructor runs and no worker is joined while the process exits.
  static PolishClient* client = new PolishClient(http::sharedClient(), Options{});
  return *client;
}

std::optional<http::Request> PolishClient::request(std::string_view path) const {
  std::string base(Endpoints::anthropic);
  if (options_.baseOverride) {
    // Without a result here, send throws before any exchange, so the key never goes to a refused
    // address.
    if (!Endpoints::allowedServiceURL(*options_.baseOverride)) return std::nullopt;
    base = *options_.baseOverride;
  }
  http::Request request;
  request.url = base + std::string(path);
  request.headers = {{"content-type", "application/json"}, {"anthropic-version", "2023-06-01"}};
  request.timeout = options_.wholeExchange;
  request.idleTimeout = options_.timeout;
  request.caFile = options_.caFile;
  return request;
}

PolishReply PolishClient::send(const PolishPrompt& prompt, std::string_view model,
                               const std::string& apiKey, std::optional<double> timeout,
                               std::stop_token stop) const {
  if (apiKey.empty()) throw PolishError(PolishError::Kind::noKey);
  auto request = this->request(messagesPath);
  if (!request || client_ == nullptr) {
    throw PolishError::badResponse("The service address is not allowed.");
  }
  // Only the idle limit is replaced. The whole exchange keeps its own limit, so with the default
  // options a value of 60 would still end at 50 seconds.
  if (timeout) request->idleTimeout = *timeout;
  request->method = http::Method::post;
  request->headers.push_back({"x-api-key", apiKey});
  request->body = prompt.body(model).encoded();
  http::Result result = client_->exchange(*request, stop);
  if (const auto* error = std::get_if<http::Error>(&result)) throw mapped(*error);
  const http::Response& response = std::get<http::Response>(result);
  if (response.status != 200) {
    // This runs on the whole body before the cut, because a key split at byte 500 would no longer
    // match in full. The repair comes after the cut, which can fall inside a multi-byte character.
    const std::string body = Endpoints::withoutKey(response.body, apiKey);
    throw PolishError::http(response.status,
                            text::repairUTF8(std::string_view(body).substr(0, maxErrorBodyBytes)));
  }
  return parse(response.body, model);
}

PolishReply PolishClient::parse(std::string_view body, std::string_view model) {
  const auto document = JSONValue::parse(body);
  if (!document || !document->isObject()) throw PolishError::badResponse("not JSON");
  PolishReply reply;
  // Checked before the content, so text that stopped at the token limit is thrown away as
  // truncated and never returned as a finished answer.
  if (const JSONValue* stop = (*document)["stop_reason"]; stop && stop->stringValue()) {
    if (*stop->stringValue() == "refusal") throw PolishError(PolishError::Kind::refused);
    if (*stop->stringValue() == "max_tokens") throw PolishError(PolishError::Kind::truncated);
    reply.stopReason = *stop->stringValue();
  }
  const JSONValue* content = (*document)["content"];
  const JSONValue::Array* blocks = content ? content->arrayValue() : nullptr;
  // One block that is not an object discards the text of all blocks. The reply then has empty text
  // and no error is thrown, so a caller must be ready for an empty answer.
  bool allObjects = blocks != nullptr;
  if (blocks) {
    for (const JSONValue& block : *blocks) allObjects = allObjects && block.isObject();
  }
  if (allObjects) {
    for (const JSONValue& block : *blocks) {
      const JSONValue* type = block["type"];
      if (!type || !type->stringValue() || *type->stringValue() != "text") continue;
      if (const JSONValue* text = block["text"]; text && text->stringValue()) {
        // Text blocks are joined without a separator: "Good" and " day" give "Good day".
        reply.text += *text->stringValue();
      }
    }
  }
  const JSONValue* usage = (*document)["usage"];
  reply.inputTokens = count(usage, "input_tokens");
  reply.outputTokens = count(usage, "output_tokens");
  reply.cacheReadTokens = count(usage, "cache_read_input_tokens");
  reply.cacheWriteTokens = count(usage, "cache_creation_input_tokens");
  reply.cacheWrite1hTokens =
      count(usage ? (*usage)["cache_creation"] : nullptr, "ephemeral_1h_input_tokens");
  const JSONValue* named = (*document)["model"];
  reply.model = named && named->stringValue() ? *named->stringValue() : std::string(model);
  return reply;
}

void PolishClient::warmUp() {
  std::lock_guard lock(mutex_);
  // Starting the thread under the lock keeps two simultaneous callers from both starting one.
  // Calls made before the worker wakes merge into a single warm-up, since the flag is no counter.
  if (!worker_.joinable()) worker_ = std::jthread([this](std::stop_token stop) { work(stop); });
  warmUpPending_ = true;
  wake_.notify_one();
}

void PolishClient::work(std::stop_token stop) {
  while (true) {
    {
      // The lock covers only the flag, so warmUp never waits for a running exchange.
      std::unique_lock lock(mutex_);
      // The wait returns the predicate's value: after a stop request it is false unless a warm-up
      // is pending. A pending one goes on with the stopped token, and the next round leaves the
      // loop.
      if (!wake_.wait(lock, stop, [this] { return warmUpPending_; })) return;
      warmUpPending_ = false;
    }
    auto request = this->request(messagesPath);
    if (!request || client_ == nullptr) continue;
    request->method = http::Method::head;
    request->timeout = warmUpTimeout;
    // Without an idle limit, the three seconds for the whole exchange are the only limit set on
    // it.
    request->idleTimeout = std::nullopt;
    (void)client_->exchange(*request, stop);
  }
}

}  // namespace kelvo
