// The three tools that ask the running desktop program over the bridge.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "AI/BridgeClient.h"
#include "AI/BridgeProtocol.h"
#include "AI/KelvoBridgeTools.h"
#include "Platform/Concurrency.h"
#include "Platform/Text.h"
#include "Platform/UnixSocket.h"
#include "Platform/Uuid.h"
#include "Redactor.h"

namespace kelvo::KelvoBridge {
namespace {

constexpr const char* actionsOff = "Actions are turned off in Kelvo → Settings → AI.";
// An action whose request went out whole but whose answer was lost may have been carried out:
// its sentence says so, so that the AI tool does not simply ask again (and paste twice).
constexpr const char* actionTimedOut =
    "Kelvo didn't answer in time, so whether it carried out the request is unknown.";
constexpr const char* actionReplyUnreadable =
    "Kelvo's answer couldn't be read, so whether it carried out the request is unknown.";
// A peer that closed with the request unread cannot have acted on it.
constexpr const char* actionNotTaken = "Kelvo closed the connection before taking the request.";

constexpr double frontmostTimeout = 5;
constexpr double actionTimeout = 90;

// The placeholder a whole number of a desktop reply goes out as, if any: one of a
// North-American phone number's shape (10 digits, the first 2-9, or 11 with a leading 1 and
// 2-9 after it) as a phone; one that starts as a card does (2-6) and that the card rule hides as
// a card. Time stamps in seconds (a leading 1 until 2033), milliseconds or finer pass as they
// came, as does every other number.
std::optional<std::string> hiddenNumber(double number) {
  if (!std::isfinite(number) || std::trunc(number) != number) return std::nullopt;
  const double magnitude = std::fabs(number);
  if (magnitude < 1e9) return std::nullopt;  // fewer than 10 digits: neither kind
  char digits[400];
  const auto written =
      std::to_chars(digits, digits + sizeof digits, magnitude, std::chars_format::fixed, 0);
  if (written.ec != std::errc()) return std::nullopt;
  const std::string_view text(digits, static_cast<std::size_t>(written.ptr - digits));
  const RedactionMatch::Range whole{0, text.size()};
  const bool phoneShaped = (text.size() == 10 && text[0] >= '2') ||
                           (text.size() == 11 && text[0] == '1' && text[1] >= '2');
  if (phoneShaped) return RedactionMatch{whole, RedactionMatch::Kind::phone}.placeholder();
  if (text.size() < 13 || text[0] < '2' || text[0] > '6') return std::nullopt;
  const RedactionMatch card{whole, RedactionMatch::Kind::card};
  // A whole number past 2^53 has lost its last digits on the way in: what would be written is
  // not what the desktop program sent, so its digits cannot be checked and it counts as hidden.
  constexpr double twoTo53 = 9007199254740992.0;
  if (magnitude > twoTo53) {
    if (text.size() <= 19) return card.placeholder();
    return std::nullopt;
  }
  for (const auto& match : Redactor::matches(text)) {
    if (match.kind == RedactionMatch::Kind::card) return card.placeholder();
  }
  return std::nullopt;
}

// Every string of a reply, at any depth, goes out redacted, object keys too: a document path, a
// nested title or a field named by a value is as private as the window title. Two keys that
// redact alike keep the first (in the object's order, by the keys as sent) with its value. A
// number of a phone's or card's shape goes out as its placeholder.
JSONValue redactStrings(const JSONValue& value) {
  if (const auto* s = value.stringValue()) return JSONValue(Redactor::redact(*s).text);
  if (auto number = value.doubleValue()) {
    if (auto placeholder = hiddenNumber(*number)) return JSONValue(std::move(*placeholder));
    return value;
  }
  if (const auto* a = value.arrayValue()) {
    JSONValue::Array out;
    out.reserve(a->size());
    for (const auto& e : *a) out.push_back(redactStrings(e));
    return JSONValue(std::move(out));
  }
  if (const auto* o = value.objectValue()) {
    JSONValue::Object out;
    for (const auto& [k, v] : *o) {
      std::string key = Redactor::redact(k).text;
      if (out.find(key) == out.end()) out.emplace(std::move(key), redactStrings(v));
    }
    return JSONValue(std::move(out));
  }
  return value;
}

MCPToolResult plain(const JSONValue& result) {
  return MCPToolResult::json(result);
}

// With redaction on, everything the desktop program answers passes the redactor before it
// reaches the AI tool: every string of a result and the sentence of a refusal or an error.
MCPToolResult outgoing(MCPToolResult result, bool redact) {
  if (!redact) return result;
  if (result.isError) return MCPToolResult::error(Redactor::redact(result.text).text);
  if (result.structured) return MCPToolResult::json(redactStrings(*result.structured));
  return result;
}

JSONValue objectSchema(JSONValue properties, std::initializer_list<JSONValue> required) {
  JSONValue::Object schema;
  schema.emplace("type", "object");
  schema.emplace("properties", std::move(properties));
  schema.emplace("additionalProperties", false);
  if (required.size() > 0) schema.emplace("required", JSONValue::array(required));
  return JSONValue(std::move(schema));
}

// Only a request known to change nothing may say plainly that its answer was lost.
bool mayAct(const BridgeRequest& request) {
  const auto kind = request.bridgeKind();
  return kind != BridgeKind::frontmostContext && kind != BridgeKind::ping;
}

// The sentence of a failed exchange.
std::string failure(const BridgeError& error, bool acts) {
  if (!acts) return error.what();
  if (error.requestUnread()) return actionNotTaken;
  if (!error.afterRequest()) return error.what();
  switch (error.code()) {
    case BridgeError::Code::noReply:
      return error.what();  // says so already
    case BridgeError::Code::timeout:
      return actionTimedOut;
    default:
      return actionReplyUnreadable;
  }
}

}  // namespace

MCPToolResult call(const BridgeRequest& request, const std::string& socket, double timeout,
                   const std::function<MCPToolResult(const JSONValue&)>& map,
                   const ThreadFactory& threads) {
  // The exchange blocks its thread for up to the time-out (longer while a reply trickles
  // in), so it runs on a thread of its own that owns copies of everything it uses; the
  // caller stops waiting shortly after the time-out whatever the peer does.
  if (!std::isfinite(timeout) || timeout < 0) timeout = 0;
  timeout = std::min(timeout, 86400.0);
  const bool acts = mayAct(request);
  auto gate = std::make_shared<unixsocket::SendGate>();
  auto exchange = [request, socket, timeout, map, acts, gate]() -> std::optional<MCPToolResult> {
    try {
      BridgeResponse reply =
          BridgeClient::send(request, socket, BridgeClient::deadlineAfter(timeout), gate.get());
      if (reply.ok) return map(reply.result);
      // A refusal without a sentence of its own must still read as one.
      if (!reply.error || text::trimWhitespace(*reply.error).empty()) {
        return MCPToolResult::error("Kelvo declined.");
      }
      return MCPToolResult::error(*reply.error);
    } catch (const BridgeError& e) {
      return MCPToolResult::error(failure(e, acts));
    } catch (const std::exception& e) {
      return MCPToolResult::error(e.what());
    }
  };
  auto wait = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(timeout) + callGrace);
  auto answer = runOnOwnThread<std::optional<MCPToolResult>>(
      exchange, wait, std::nullopt, MCPToolResult::error("The tool failed unexpectedly."), threads);
  if (answer) return std::move(*answer);
  // Stopped waiting, with the exchange still under way: shutting the gate settles whether the
  // request went out. One that had not begun to (its connect still waiting for room in a full
  // backlog, its thread not yet run) never will, and cannot have been carried out; an action
  // whose request began to go out may have been.
  const bool mayHaveGoneOut = !gate->shut();
  return MCPToolResult::error(acts && mayHaveGoneOut ? actionTimedOut
                                                     : BridgeError::timeout().what());
}

MCPTool frontmostContext(std::string socket, ConfigProvider config) {
  MCPTool tool;
  tool.name = "frontmost_context";
  tool.title = "Frontmost app and window";
  tool.description =
      "The app and window the user has in front right now (name, bundle id, window title, and "
      "the page URL for browsers when Kelvo can read it).";
  tool.inputSchema = objectSchema(JSONValue::object({}), {});
  tool.readOnly = true;
  tool.handler = [socket, config](const JSONValue&) -> MCPToolResult {
    const BridgeSettings read = config();
    if (!read.switches) return MCPToolResult::error(settingsRefusal(read));
    const BridgeConfig& settings = *read.switches;
    if (!settings.enabled) return MCPToolResult::error(BridgeError::notRunningSentence);
    BridgeRequest request(uuid::v4(), BridgeKind::frontmostContext, JSONValue::object({}));
    return outgoing(call(request, socket, frontmostTimeout, plain), settings.redact);
  };
  return tool;
}

MCPTool pasteSnippet(std::string socket, ConfigProvider config) {
  MCPTool tool;
  tool.name = "paste_snippet";
  tool.title = "Paste a snippet";
  tool.description =
      "Pastes one of the user's snippets into the app they have in front, filling "
      "{placeholders} from `values`. The user approves each paste in Kelvo's notch first; the "
      "call waits for that answer (up to a minute).";
  tool.inputSchema = objectSchema(
      JSONValue::object(
          {{"snippet",
            JSONValue::object(
                {{"type", "string"},
                 {"description",
                  "Snippet id from get_snippets, name or keyword (\";wifi\"). The id always "
                  "finds the snippet, also when redaction shows its name or keyword with a "
                  "placeholder."}})},
           {"values", JSONValue::object(
                          {{"type", "object"},
                           {"description", "Values for the snippet's fields, by field name."},
                           {"additionalProperties", JSONValue::object({{"type", "string"}})}})}}),
      {"snippet"});
  tool.readOnly = false;
  tool.handler = [socket, config](const JSONValue& args) -> MCPToolResult {
    const BridgeSettings read = config();
    if (!read.switches) return MCPToolResult::error(settingsRefusal(read));
    const BridgeConfig& settings = *read.switches;
    if (!settings.enabled) return MCPToolResult::error(BridgeError::notRunningSentence);
    if (!settings.writeTools) return MCPToolResult::error(actionsOff);
    const JSONValue* snippet = args["snippet"];
    const std::string* name = snippet ? snippet->stringValue() : nullptr;
    if (!name || name->empty()) return MCPToolResult::error("Say which snippet to paste.");
    const JSONValue* values = args["values"];
    JSONValue payload = JSONValue::object(
        {{"snippet", *name}, {"values", values ? *values : JSONValue::object({})}});
    BridgeRequest request(uuid::v4(), BridgeKind::pasteSnippet, std::move(payload));
    return outgoing(call(request, socket, actionTimeout, plain), settings.redact);
  };
  return tool;
}

MCPTool applyWindowLayout(std::string socket, ConfigProvider config) {
  MCPTool tool;
  tool.name = "apply_window_layout";
  tool.title = "Arrange a window";
  tool.description =
      "Moves the front window (or the front window of `app`) to a layout such as leftHalf or "
      "maximize. The user approves it in Kelvo's notch first; the call waits for that answer.";
  JSONValue::Array names;
  for (auto name : layouts) names.emplace_back(name);
  tool.inputSchema = objectSchema(
      JSONValue::object(
          {{"layout", JSONValue::object({{"type", "string"}, {"enum", JSONValue(names)}})},
           {"app", JSONValue::object(
                       {{"type", "string"},
                        {"description", "App name to arrange instead of the frontmost one."}})}}),
      {"layout"});
  tool.readOnly = false;
  tool.handler = [socket, config](const JSONValue& args) -> MCPToolResult {
    const BridgeSettings read = config();
    if (!read.switches) return MCPToolResult::error(settingsRefusal(read));
    const BridgeConfig& settings = *read.switches;
    if (!settings.enabled) return MCPToolResult::error(BridgeError::notRunningSentence);
    if (!settings.writeTools) return MCPToolResult::error(actionsOff);
    const JSONValue* layout = args["layout"];
    const std::string* name = layout ? layout->stringValue() : nullptr;
    if (!name || std::find(layouts.begin(), layouts.end(), *name) == layouts.end()) {
      std::string message = "Unknown layout. Use one of: ";
      for (size_t i = 0; i < layouts.size(); ++i) {
        if (i > 0) message += ", ";
        message += layouts[i];
      }
      return MCPToolResult::error(message + ".");
    }
    // Dropped, an `app` of the wrong type would move the front window instead of its own.
    if (auto error = notAString(args, "app")) return *error;
    JSONValue::Object payload;
    payload.emplace("layout", *name);
    if (const JSONValue* app = args["app"]; app && app->isString()) payload.emplace("app", *app);
    BridgeRequest request(uuid::v4(), BridgeKind::applyWindowLayout, JSONValue(std::move(payload)));
    return outgoing(call(request, socket, actionTimeout, plain), settings.redact);
  };
  return tool;
}

}  // namespace kelvo::KelvoBridge
