// The records of the Kelvo Bridge and their one-line JSON form.
//
// Over each connection of the bridge socket exactly one request line goes to the desktop
// program and one reply line comes back. A line is the record's JSON object, written compact
// with sorted keys, followed by one line feed. Decoding a received line never fails loudly:
// it gives nothing, and the reader decides what that means. All types here are plain values;
// any thread may use them.
#pragma once

#include <array>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "AI/JSONValue.h"

namespace kelvo {

// What a request asks for; the raw values are the wire names.
enum class BridgeKind { ping, frontmostContext, pasteSnippet, applyWindowLayout, hook };

inline constexpr std::array<BridgeKind, 5> allBridgeKinds = {
    BridgeKind::ping, BridgeKind::frontmostContext, BridgeKind::pasteSnippet,
    BridgeKind::applyWindowLayout, BridgeKind::hook};

std::string_view toString(BridgeKind kind);
// Only the exact wire names (case included) are recognised.
std::optional<BridgeKind> bridgeKindFromString(std::string_view raw);

struct BridgeRequest {
  std::string id;    // chosen by the sender, echoed in the reply
  std::string kind;  // a wire name, kept as received: an unknown kind still decodes
  JSONValue args = JSONValue::object({});

  BridgeRequest() = default;
  BridgeRequest(std::string id, BridgeKind kind, JSONValue args);
  BridgeRequest(std::string id, std::string kind, JSONValue args);

  std::optional<BridgeKind> bridgeKind() const;
  JSONValue json() const;
  std::string line() const;  // the JSON text, without the line feed

  // A request line (without its line feed): an object with a string "kind". A missing or
  // non-string "id" gives the empty id; a missing "args" gives an empty object.
  static std::optional<BridgeRequest> decode(std::string_view line);

  bool operator==(const BridgeRequest&) const = default;
};

struct BridgeResponse {
  std::string id;  // the id of the request answered; empty when it could not be read
  bool ok = false;
  JSONValue result = JSONValue::object({});
  std::optional<std::string> error;  // the sentence to show when `ok` is false

  static BridgeResponse success(std::string id, JSONValue result);
  static BridgeResponse failure(std::string id, std::string message);

  JSONValue json() const;  // no "error" key at all when `error` is absent
  std::string line() const;

  // A reply line: an object with a boolean "ok". A null "error" counts as none; a refusal
  // ("ok" false) whose "error" is neither a string nor null is no reply (it cannot be told
  // from a reply of another kind), while an accepted reply's is dropped.
  static std::optional<BridgeResponse> decode(std::string_view line);

  bool operator==(const BridgeResponse&) const = default;
};

// The one error of the bridge. `what()` is the fixed sentence of its case (for `io`, the
// sentence followed by the name of what failed).
class BridgeError : public std::exception {
 public:
  enum class Code {
    io,
    notRunning,
    pathTooLong,
    timeout,
    badReply,
    tooLarge,
    unsafeFolder,
    noReply,  // the peer read the request and closed without a byte: what it did is unknown
  };

  // The one sentence for a desktop program that cannot be reached; the tools refuse with it
  // too when the bridge is turned off, as the user cannot tell the two apart.
  static constexpr const char* notRunningSentence =
      "Kelvo isn't running, or Kelvo Bridge is turned off in Settings \u2192 AI.";

  static BridgeError io(std::string payload) { return BridgeError(Code::io, std::move(payload)); }
  static BridgeError notRunning() { return BridgeError(Code::notRunning); }
  static BridgeError pathTooLong() { return BridgeError(Code::pathTooLong); }
  static BridgeError timeout() { return BridgeError(Code::timeout); }
  static BridgeError badReply() { return BridgeError(Code::badReply); }
  static BridgeError tooLarge() { return BridgeError(Code::tooLarge); }
  static BridgeError unsafeFolder() { return BridgeError(Code::unsafeFolder); }
  static BridgeError noReply() { return BridgeError(Code::noReply); }

  Code code() const { return code_; }
  const std::string& payload() const { return payload_; }
  // Whether the request had gone out whole when the error came, so the peer may have acted on
  // it: whether an action was carried out is then unknown. Not part of the error's identity
  // (its sentence or equality).
  bool afterRequest() const { return afterRequest_; }
  void markAfterRequest() { afterRequest_ = true; }
  // Whether the peer closed the connection with the request unread (a read that the peer
  // reset, or a write it no longer takes): it cannot have acted on it, even after the request
  // went out. Not part of the error's identity either.
  bool requestUnread() const { return requestUnread_; }
  void markRequestUnread() { requestUnread_ = true; }
  const std::string& description() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  bool operator==(const BridgeError& other) const {
    return code_ == other.code_ && payload_ == other.payload_;
  }

 private:
  explicit BridgeError(Code code, std::string payload = {});
  Code code_;
  std::string payload_;
  std::string description_;
  bool afterRequest_ = false;
  bool requestUnread_ = false;
};

// Where the bridge's files live.
namespace BridgePaths {
// The folder "Kelvo" in the user's Application Support folder.
std::string defaultDataDir();
// "bridge.sock" in a data folder.
std::string socket(std::string_view dataDir);
// "bridge.json" in a data folder.
std::string config(std::string_view dataDir);
}  // namespace BridgePaths

}  // namespace kelvo
