// The fixed limits of the MCP transport and the bridge, and the small policies the desktop
// program applies when it serves a bridge request (paste values, paste approval text, the
// paste go-ahead, and withholding window details from the front-window report).
//
// Constants and pure functions of their arguments only: any thread may call them at once.
// "Characters" here are user-perceived characters (extended grapheme clusters).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "AI/JSONValue.h"

namespace kelvo::BridgeSafety {

inline constexpr std::size_t maxRequestBytes = 262'144;    // longest request line the server reads
inline constexpr std::size_t maxReplyBytes = 4'194'304;    // longest reply line the client reads
inline constexpr std::size_t maxMCPLineBytes = 1'048'576;  // longest MCP message line
inline constexpr std::size_t maxBatch = 32;                // most messages in one JSON-RPC batch
inline constexpr int maxConnections = 16;                  // most bridge connections at once
inline constexpr int maxPendingApprovals = 3;        // paste or layout requests awaiting the user
inline constexpr std::size_t maxSnippetValues = 40;  // keys of a paste's values examined
inline constexpr std::size_t maxSnippetValueLength = 4'000;  // characters kept of one value

// Whether a paste may go ahead: `Paste`, or `Refuse` with the sentence to show.
struct Paste {
  bool operator==(const Paste&) const = default;
};
struct Refuse {
  std::string message;
  bool operator==(const Refuse&) const = default;
};
using PasteDecision = std::variant<Paste, Refuse>;

// The cleaned user-field values of a paste request: at most the first 40 keys in Unicode
// order are examined (each counts, also one then dropped); keys over 64 characters and
// values that are not strings are dropped; control characters other than tab and line feed
// are removed from a value, which is then cut to 4,000 characters. Anything but an object
// gives the empty map.
std::map<std::string, std::string> snippetValues(const JSONValue* values);

// The text shown when asking the user to approve a paste of `text`: the first `preview`
// characters with line breaks and tabs made visible, and, unless the text is one short
// line, a summary of its lines and characters. A negative `preview` counts as zero.
std::string pasteApprovalDetail(const std::string& text, int preview);

// `Paste` when both process ids are present and equal, else a refusal naming `askedApp`.
PasteDecision pasteDecision(std::optional<std::int32_t> askedPID,
                            std::optional<std::int32_t> frontPID, const std::string& askedApp);

// The front-window report with the window title, address and document withheld (and a note
// saying so) when `allows` refuses the app's bundle identifier or the window is private.
// `allows` is called once, on this thread, and not kept.
JSONValue::Object filterFrontmost(
    JSONValue::Object context,
    const std::function<bool(const std::optional<std::string>& bundleID)>& allows);

}  // namespace kelvo::BridgeSafety
