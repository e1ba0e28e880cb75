/*
 * Turns bridge requests and replies into compact JSON text and back, and gives each bridge error
 * its sentence. On the way out, `line` serialises what `json` builds, and
 * `BridgeClient::writeLine` adds the line feed. On the way in, `decode` parses the text, insists
 * on the one member the record cannot do without ("kind" or "ok") and leaves defaults for the
 * other members that are missing. Nothing here touches a socket or keeps state between calls.
 */
#include "AI/BridgeProtocol.h"

#include <utility>

#include "Platform/Files.h"

namespace kelvo {

std::string_view toString(BridgeKind kind) {
  switch (kind) {
    case BridgeKind::ping:
      return "ping";
    case BridgeKind::frontmostContext:
      return "frontmost_context";
    case BridgeKind::pasteSnippet:
      return "paste_snippet";
    case BridgeKind::applyWindowLayout:
      return "apply_window_layout";
    case BridgeKind::hook:
      return "hook";
  }
  return "ping";
}

std::optional<BridgeKind> bridgeKindFromString(std::string_view raw) {
  // Searching through `toString` keeps each wire name spelled in one place. A kind left out of
  // `allBridgeKinds` could be sent but would not be recognised on arrival.
  for (BridgeKind kind : allBridgeKinds) {
    if (toString(kind) == raw) return kind;
  }
  return std::nullopt;
}

// ---- BridgeRequest ------------------------------------------------------------------

BridgeRequest::BridgeRequest(std::string id, BridgeKind kind, JSONValue args)
    : id(std::move(id)), kind(toString(kind)), args(std::move(args)) {}

BridgeRequest::BridgeRequest(std::string id, std::string kind, JSONValue args)
    : id(std::move(id)), kind(std::move(kind)), args(std::move(args)) {}

std::optional<BridgeKind> BridgeRequest::bridgeKind() const {
  return bridgeKindFromString(kind);
}

JSONValue BridgeRequest::json() const {
  return JSONValue::object({{"args", args}, {"id", JSONValue(id)}, {"kind", JSONValue(kind)}});
}

std::string BridgeRequest::line() const {
  return json().jsonString();
}

std::optional<BridgeRequest> BridgeRequest::decode(std::string_view line) {
  auto value = JSONValue::parse(line);
  if (!value || !value->isObject()) return std::nullopt;
  const JSONValue* kind = (*value)["kind"];
  // The kind must be a string but need not be a known one: "foo" decodes here, and `bridgeKind`
  // then gives nothing for it.
  if (!kind || !kind->stringValue()) return std::nullopt;
  BridgeRequest request;
  request.kind = *kind->stringValue();
  if (const JSONValue* id = (*value)["id"]; id && id->stringValue())
    request.id = *id->stringValue();
  // Taken whatever its JSON type, so an explicit null or an array replaces the default empty
  // object. Code that uses `args` has to check its shape.
  if (const JSONValue* args = (*value)["args"]) request.args = *args;
  return request;
}

// ---- BridgeResponse -----------------------------------------------------------------

BridgeResponse BridgeResponse::success(std::string id, JSONValue result) {
  return BridgeResponse{std::move(id), true, std::move(result), std::nullopt};
}

BridgeResponse BridgeResponse::failure(std::string id, std::string message) {
  return BridgeResponse{std::move(id), false, JSONValue::object({}), std::move(message)};
}

JSONValue BridgeResponse::json() const {
  JSONValue::Object object;
  object.emplace("id", JSONValue(id));
  object.emplace("ok", JSONValue(ok));
  object.emplace("result", result);
  // A failure made without a message is sent with no "error" key, and `decode` accepts that.
  if (error) object.emplace("error", JSONValue(*error));
  return JSONValue(std::move(object));
}

std::string BridgeResponse::line() const {
  return json().jsonString();
}

std::optional<BridgeResponse> BridgeResponse::decode(std::string_view line) {
  auto value = JSONValue::parse(line);
  if (!value || !value->isObject()) return std::nullopt;
  const JSONValue* ok = (*value)["ok"];
  if (!ok || !ok->boolValue()) return std::nullopt;
  BridgeResponse response;
  response.ok = *ok->boolValue();
  if (const JSONValue* id = (*value)["id"]; id && id->stringValue()) {
    response.id = *id->stringValue();
  }
  if (const JSONValue* result = (*value)["result"]) response.result = *result;
  // With "error" 5, a reply whose "ok" is true decodes without an error, while one whose "ok" is
  // false gives nothing. A refusal with no "error" at all still decodes, so `error` may be absent
  // even when `ok` is false.
  if (const JSONValue* error = (*value)["error"]; error && !error->isNull()) {
    if (error->stringValue()) {
      response.error = *error->stringValue();
    } else if (!response.ok) {
      return std::nullopt;
    }
  }
  return response;
}

// ---- BridgeError --------------------------------------------------------------------

BridgeError::BridgeError(Code code, std::string payload)
    : code_(code), payload_(std::move(payload)) {
  // The sentence is built once, here, so that `what` can hand out a pointer into `description_`
  // without allocating; the pointer lasts as long as this error object. Only `io` shows its
  // payload: "write" gives "Bridge I/O error: write".
  switch (code_) {
    case Code::io:
      description_ = "Bridge I/O error: " + payload_;
      break;
    case Code::notRunning:
      description_ = notRunningSentence;
      break;
    case Code::pathTooLong:
      description_ = "The socket path is too long.";
      break;
    case Code::timeout:
      description_ = "Kelvo didn't answer in time.";
      break;
    case Code::badReply:
      description_ = "Kelvo sent a reply kelvo-mcp couldn't read.";
      break;
    case Code::tooLarge:
      description_ = "The message is too large for Kelvo Bridge.";
      break;
    case Code::unsafeFolder:
      description_ = "Kelvo's data folder is readable by other users, so Kelvo Bridge stays off.";
      break;
    case Code::noReply:
      description_ =
          "Kelvo closed the connection without answering, so whether it carried out the request "
          "is unknown.";
      break;
  }
}

// ---- BridgePaths --------------------------------------------------------------------

namespace BridgePaths {

std::string defaultDataDir() {
  return files::join(files::applicationSupportDirectory(), "Kelvo");
}

std::string socket(std::string_view dataDir) {
  // A deep data folder can make this longer than a socket address holds; `BridgeClient::connect`
  // then throws `pathTooLong`.
  return files::join(dataDir, "bridge.sock");
}

std::string config(std::string_view dataDir) {
  // Must stay the same name as `BridgeConfig::fileName`, which loading and saving the settings
  // join to the folder themselves.
  return files::join(dataDir, "bridge.json");
}

}  // namespace BridgePaths

}  // namespace kelvo
