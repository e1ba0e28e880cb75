/*
 * Answers JSON-RPC messages for an MCP server, one line of text in and at most one reply out. Both
 * `handle` overloads and `triage` go through `answer`, which checks the size, trims, parses and
 * passes each message to `handleMessage`; a tool call goes on to `callTool` and `MCPTool::call`.
 * `triage` answers at once what runs no tool and hands back the rest unrun, with a lane, so that
 * line must still go to `handle` to get its reply. Nothing here remembers earlier messages: a tool
 * call is answered even when no `initialize` came before it.
 */
#include "AI/MCPServer.h"

#include <algorithm>

#include "Platform/Text.h"
#include "Platform/Utf8.h"

namespace kelvo {

namespace {

// Error codes fixed by JSON-RPC 2.0. Clients tell errors apart by these numbers, so they must not
// be renumbered.
constexpr int kInvalidRequest = -32600;
constexpr int kParseError = -32700;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;

std::string_view trimWhiteSpace(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t next = start;
    if (!text::isWhitespaceOrNewline(utf8::next(s, next))) break;
    start = next;
  }
  // When the text is all white space, `start` has already reached the end, so the loop below does
  // not run and the result is empty.
  std::size_t end = s.size();
  while (end > start) {
    // Step back to the start of the last code point (at most three continuation bytes); an
    // ill-formed tail reads as U+FFFD, which is not white space.
    std::size_t back = end - 1;
    // U+3000 is E3 80 80: with `end` at 10, `back` goes 9, 8, 7 and stops there, since E3 is no
    // continuation byte.
    while (back > start && end - back < 4 && (static_cast<unsigned char>(s[back]) & 0xC0) == 0x80)
      --back;
    std::size_t next = back;
    char32_t c = utf8::next(s, next);
    // The decoded code point must finish exactly at `end`; otherwise the tail is not one whole
    // character and trimming stops.
    if (next != end || !text::isWhitespaceOrNewline(c)) break;
    end = back;
  }
  return s.substr(start, end - start);
}

// The id of replies to input whose own id cannot be known. A static, so the returned reference
// stays valid.
const JSONValue& nullValue() {
  static const JSONValue value;
  return value;
}

// A "tools/call" request that handleMessage would carry out (a notification is not).
bool runsTool(const JSONValue& message) {
  // Must agree with the conditions under which `handleMessage` reaches `callTool`. A call missed
  // here would be run by `triage` itself, as `handleMessage` is not told whether tools may run.
  const JSONValue* method = message["method"];
  const JSONValue* id = message["id"];
  return method != nullptr && method->stringValue() != nullptr &&
         *method->stringValue() == "tools/call" && id != nullptr && !id->isNull();
}

}  // namespace

// ---- MCPToolResult and MCPTool -------------------------------------------------------------

MCPToolResult MCPToolResult::error(std::string text) {
  return MCPToolResult{std::move(text), std::nullopt, true};
}

MCPToolResult MCPToolResult::json(JSONValue value) {
  // The text is made before `value` is moved from on the next line.
  std::string text = value.prettyString();
  return MCPToolResult{std::move(text), std::move(value), false};
}

JSONValue MCPToolResult::protocolJSON() const {
  JSONValue::Object out;
  out.emplace("content", JSONValue::array({JSONValue::object({{"type", "text"}, {"text", text}})}));
  out.emplace("isError", isError);
  // Structured content is sent only when it is a JSON object; an array or a number reaches the
  // client through `text` alone.
  if (structured && structured->isObject()) out.emplace("structuredContent", *structured);
  return JSONValue(std::move(out));
}

// Sets both handlers, so a direct use of `handler` works too, its time counted from that use.
// `timed` is copied first and only then moved into the lambda.
void MCPTool::setTimedHandler(TimedHandler timed) {
  timedHandler = timed;
  handler = [timed = std::move(timed)](const JSONValue& arguments) {
    return timed(arguments, Clock::now());
  };
}

MCPToolResult MCPTool::call(const JSONValue& arguments, Clock::time_point received) const {
  // The timed handler comes first because only it learns when the request was received; through
  // `handler`, time spent waiting before the call would not count.
  if (timedHandler) return timedHandler(arguments, received);
  if (handler) return handler(arguments);
  return MCPToolResult::error("The tool failed unexpectedly.");
}

JSONValue MCPTool::listing() const {
  return JSONValue::object({{"name", name},
                            {"title", title},
                            {"description", description},
                            {"inputSchema", inputSchema},
                            {"annotations", JSONValue::object({{"readOnlyHint", readOnly},
                                                               {"destructiveHint", false},
                                                               {"openWorldHint", false}})}});
}

// ---- MCPServer -----------------------------------------------------------------------------

MCPServer::MCPServer(std::string name, std::string version, std::string instructions,
                     std::vector<MCPTool> tools)
    : name_(std::move(name)),
      version_(std::move(version)),
      instructions_(std::move(instructions)),
      tools_(std::move(tools)) {}

JSONValue MCPServer::result(const JSONValue& id, JSONValue result) {
  JSONValue::Object out;
  out.emplace("jsonrpc", "2.0");
  out.emplace("id", id);
  out.emplace("result", std::move(result));
  return JSONValue(std::move(out));
}

JSONValue MCPServer::error(const JSONValue& id, int code, std::string_view message) {
  JSONValue::Object out;
  out.emplace("jsonrpc", "2.0");
  out.emplace("id", id);
  out.emplace("error", JSONValue::object({{"code", code}, {"message", message}}));
  return JSONValue(std::move(out));
}

std::optional<std::string> MCPServer::handle(std::string_view line) const {
  return answer(line, true, MCPTool::Clock::now()).reply;
}

std::optional<std::string> MCPServer::handle(std::string_view line,
                                             MCPTool::Clock::time_point received) const {
  return answer(line, true, received).reply;
}

// The time passed is never used by a tool: with `mayRunTools` false, `answer` returns before any
// tool call is carried out.
MCPServer::Triage MCPServer::triage(std::string_view line) const {
  return answer(line, false, MCPTool::Clock::now());
}

// Empty for a message that runs no tool, an unknown tool or a tool without a lane. Takes the first
// tool of that name, as `callTool` does.
std::string MCPServer::laneOf(const JSONValue& message) const {
  if (!runsTool(message)) return {};
  const JSONValue* params = message["params"];
  const JSONValue* name = params != nullptr ? (*params)["name"] : nullptr;
  if (name == nullptr || name->stringValue() == nullptr) return {};
  for (const auto& tool : tools_) {
    if (tool.name == *name->stringValue()) return tool.lane;
  }
  return {};
}

MCPServer::Triage MCPServer::answer(std::string_view line, bool mayRunTools,
                                    MCPTool::Clock::time_point received) const {
  auto done = [](std::optional<std::string> reply) { return Triage{false, std::move(reply), {}}; };
  // Checked on the raw line, surrounding white space included, before any parsing work; a line of
  // exactly `maxLineBytes` passes.
  if (line.size() > maxLineBytes)
    return done(error(nullValue(), kInvalidRequest, "Request too large").encoded());
  std::string_view trimmed = trimWhiteSpace(line);
  if (trimmed.empty()) return done(std::nullopt);
  auto message = JSONValue::parse(trimmed);
  if (!message) return done(error(nullValue(), kParseError, "Parse error").encoded());

  const JSONValue::Array* batch = message->arrayValue();
  if (batch == nullptr) {
    // An unknown tool name is deferred as well, with an empty lane; its error comes from
    // `callTool` once the line is handled.
    if (!mayRunTools && runsTool(*message)) return Triage{true, std::nullopt, laneOf(*message)};
    auto reply = handleMessage(*message, received);
    if (!reply) return done(std::nullopt);
    return done(reply->encoded());
  }
  if (batch->empty()) return done(error(nullValue(), kInvalidRequest, "Invalid request").encoded());
  if (batch->size() > maxBatch)
    return done(error(nullValue(), kInvalidRequest, "Batch too large").encoded());
  // One tool call defers the whole batch, before any element is handled, so no element is answered
  // twice and the replies stay in one array.
  if (!mayRunTools && std::any_of(batch->begin(), batch->end(), runsTool)) {
    // A batch runs on one worker: it takes the lane of its first call of a tool with one.
    Triage triage{true, std::nullopt, {}};
    // For a ping, a call without a lane and a call in lane "a", the result is "a"; if no element
    // has a lane, it stays empty.
    for (const auto& element : *batch) {
      triage.lane = laneOf(element);
      if (!triage.lane.empty()) break;
    }
    return triage;
  }
  JSONValue::Array replies;
  for (const auto& element : *batch) {
    // Every call in the batch gets the same `received`, however long the calls before it ran.
    // Notifications and responses add no reply.
    if (auto reply = handleMessage(element, received)) replies.push_back(std::move(*reply));
  }
  // A batch with nothing to answer gets no reply at all, not an empty array; a batch of one
  // request still gets an array.
  if (replies.empty()) return done(std::nullopt);
  return done(JSONValue(std::move(replies)).encoded());
}

std::optional<JSONValue> MCPServer::handleMessage(
    const JSONValue& message, std::optional<MCPTool::Clock::time_point> received) const {
  const JSONValue* method = message["method"];
  // Tested before `result` and `error`, so a message that has a method counts as a request even if
  // it carries those too.
  if (method != nullptr && method->isString()) {
    const JSONValue* id = message["id"];
    if (id == nullptr || id->isNull()) return std::nullopt;  // a notification is not carried out
    const JSONValue* paramsMember = message["params"];
    // Static because `params` below is a reference that may be bound to it.
    static const JSONValue emptyObject{JSONValue::object({})};
    const JSONValue& params = paramsMember != nullptr ? *paramsMember : emptyObject;
    const std::string& name = *method->stringValue();
    if (name == "initialize") return result(*id, initializeResult(params));
    if (name == "ping") return result(*id, JSONValue::object({}));
    if (name == "tools/list") {
      JSONValue::Array listings;
      listings.reserve(tools_.size());
      for (const auto& tool : tools_) listings.push_back(tool.listing());
      return result(*id, JSONValue::object({{"tools", JSONValue(std::move(listings))}}));
    }
    if (name == "tools/call") {
      return callTool(*id, params, received.value_or(MCPTool::Clock::now()));
    }
    if (name == "resources/list")
      return result(*id, JSONValue::object({{"resources", JSONValue::Array{}}}));
    if (name == "prompts/list")
      return result(*id, JSONValue::object({{"prompts", JSONValue::Array{}}}));
    return error(*id, kMethodNotFound, "Method not found: " + name);
  }
  if (message["result"] != nullptr || message["error"] != nullptr)
    return std::nullopt;  // a response
  const JSONValue* id = message["id"];
  // Neither request nor response: {"id": 7} gets an invalid-request error with id 7, and without
  // an id the error carries null.
  return error(id != nullptr ? *id : nullValue(), kInvalidRequest, "Invalid request");
}

JSONValue MCPServer::initializeResult(const JSONValue& params) const {
  // The first supported version is the answer when the client names none, names an unknown one or
  // sends something other than a string. The view refers to an entry of `supportedVersions`, not
  // to the request's text.
  std::string_view negotiated = supportedVersions.front();
  if (const JSONValue* requested = params["protocolVersion"]) {
    if (const std::string* text = requested->stringValue()) {
      auto it = std::find(supportedVersions.begin(), supportedVersions.end(), *text);
      if (it != supportedVersions.end()) negotiated = *it;
    }
  }
  return JSONValue::object(
      {{"protocolVersion", negotiated},
       {"capabilities",
        JSONValue::object({{"tools", JSONValue::object({{"listChanged", false}})}})},
       {"serverInfo",
        JSONValue::object({{"name", name_}, {"title", "Kelvo"}, {"version", version_}})},
       {"instructions", instructions_}});
}

// A missing or unknown tool name is a JSON-RPC error; a tool that ran and failed is a normal
// result with `isError` set.
JSONValue MCPServer::callTool(const JSONValue& id, const JSONValue& params,
                              MCPTool::Clock::time_point received) const {
  const JSONValue* nameMember = params["name"];
  const std::string* toolName = nameMember != nullptr ? nameMember->stringValue() : nullptr;
  if (toolName == nullptr) return error(id, kInvalidParams, "Missing tool name");
  auto tool = std::find_if(tools_.begin(), tools_.end(),
                           [&](const MCPTool& t) { return t.name == *toolName; });
  if (tool == tools_.end()) return error(id, kInvalidParams, "Unknown tool: " + *toolName);
  const JSONValue* argumentsMember = params["arguments"];
  // Left-out arguments become an empty object, so a handler gets an object to look members up in;
  // arguments that are present are passed on whatever their type.
  JSONValue arguments = argumentsMember != nullptr ? *argumentsMember : JSONValue::object({});
  MCPToolResult outcome;
  try {
    outcome = tool->call(arguments, received);
  } catch (...) {
    // Handlers report their failures in their result; one that throws anyway must not take
    // the server down with it.
    outcome = MCPToolResult::error("The tool failed unexpectedly.");
  }
  return result(id, outcome.protocolJSON());
}

}  // namespace kelvo
