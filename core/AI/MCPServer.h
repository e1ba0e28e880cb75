// MCPServer: the Model Context Protocol server proper. It turns one input line into at most
// one output line: JSON-RPC 2.0 messages and batches, the protocol's housekeeping methods,
// the listing of its tools and "tools/call".
//
// The server knows nothing of screenshots, clips or the bridge: tools are handed to it as
// MCPTool values. It keeps no session state (nothing depends on an earlier "initialize") and
// never changes after construction, so `handle` may run on many threads at once; tool
// handlers are called concurrently and guard their own resources.
//
// runStdio() drives it over standard input and output: see MCPTransport.h for the line rules.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AI/BridgeSafety.h"
#include "AI/JSONValue.h"
#include "Platform/Concurrency.h"

namespace kelvo {

// One tool's answer. `structured` is sent as "structuredContent" only when it is an object.
struct MCPToolResult {
  std::string text;
  std::optional<JSONValue> structured;
  bool isError = false;

  bool operator==(const MCPToolResult&) const = default;

  // A failure: that text, no structured content, isError true.
  static MCPToolResult error(std::string text);
  // A success: the value pretty-printed as text, the value as structured content.
  static MCPToolResult json(JSONValue value);

  // The protocol form: {"content": [{"type": "text", "text": ...}], "isError": ...,
  // "structuredContent": ... (objects only)}.
  JSONValue protocolJSON() const;
};

struct MCPTool {
  using Clock = std::chrono::steady_clock;
  using Handler = std::function<MCPToolResult(const JSONValue& arguments)>;
  using TimedHandler =
      std::function<MCPToolResult(const JSONValue& arguments, Clock::time_point received)>;

  std::string name;  // matched exactly by "tools/call"
  std::string title;
  std::string description;
  JSONValue inputSchema;  // a JSON Schema object, passed through as given
  bool readOnly = false;
  // Runs the tool on the call's arguments. It must not throw; it may run on any thread, also
  // several times at once.
  Handler handler;
  // The same for a tool whose answer has a deadline: `received` is when the request arrived,
  // so that time spent waiting for a worker counts against it. Used in place of `handler`
  // when set; `setTimedHandler` sets both, `handler` counting from the moment it is called.
  TimedHandler timedHandler = nullptr;
  void setTimedHandler(TimedHandler timed);
  // The store the tool waits on (a database file's name), or empty. The line transport runs
  // only a few calls of one lane at once, so calls stuck on one slow store never take every
  // worker from the other tools.
  std::string lane = {};

  // Runs `timedHandler` when there is one, else `handler`.
  MCPToolResult call(const JSONValue& arguments, Clock::time_point received) const;

  // The tool's entry in "tools/list".
  JSONValue listing() const;
};

// Knobs of one run of the line transport; the defaults are the production values.
struct MCPTransportOptions {
  std::size_t maxLineBytes = BridgeSafety::maxMCPLineBytes;
  std::size_t workers = 0;  // 0: max(4, hardware threads)
  std::size_t maxWaiting = 64;
  // Calls of one tool lane (MCPTool::lane) running at once; 0: max(1, workers / 4). Further
  // calls of that lane wait in its own queue without holding a worker.
  std::size_t maxPerLane = 0;
  std::chrono::milliseconds drain{200};     // most time replies in flight get after input ends
  ThreadFactory threads = systemThreads();  // the workers' threads
};

class MCPServer {
 public:
  // Newest first; the first is the default.
  static constexpr std::array<std::string_view, 4> supportedVersions = {"2025-11-25", "2025-06-18",
                                                                        "2025-03-26", "2024-11-05"};
  static constexpr std::size_t maxLineBytes = BridgeSafety::maxMCPLineBytes;
  static constexpr std::size_t maxBatch = BridgeSafety::maxBatch;

  MCPServer(std::string name, std::string version, std::string instructions,
            std::vector<MCPTool> tools);

  const std::string& name() const { return name_; }
  const std::string& version() const { return version_; }
  const std::string& instructions() const { return instructions_; }
  const std::vector<MCPTool>& tools() const { return tools_; }

  // One input line to one compact output line, or nothing (blank lines, notifications,
  // responses, batches without replies).
  std::optional<std::string> handle(std::string_view line) const;
  // The same for a line read at `received`, from which the deadlines of its tool calls count.
  std::optional<std::string> handle(std::string_view line,
                                    MCPTool::Clock::time_point received) const;

  // A line sorted by whether answering it runs a tool.
  struct Triage {
    // The line holds a "tools/call" request (alone or in a batch): give it to handle(), on a
    // thread that may wait for the tool.
    bool runsTool = false;
    // Otherwise the line's answer, worked out already: handle() would give the same.
    std::optional<std::string> reply;
    // The lane of the (first) tool the line calls, when it has one.
    std::string lane;
  };
  // Answers at once every line that runs no tool, so "ping", "initialize" and "tools/list"
  // never wait behind slow tools; leaves the others unanswered, for handle().
  Triage triage(std::string_view line) const;
  // One JSON-RPC message to its reply, or nothing. A tool call's deadline counts from
  // `received` (now, when not given).
  std::optional<JSONValue> handleMessage(
      const JSONValue& message,
      std::optional<MCPTool::Clock::time_point> received = std::nullopt) const;

  static JSONValue result(const JSONValue& id, JSONValue result);
  static JSONValue error(const JSONValue& id, int code, std::string_view message);

  // Serves standard input and output until input ends, starts every line already read, then
  // gives replies still in flight up to 200 ms (less when none is left) and returns. Tasks still
  // running then are left running: the caller must end the process with exitProcess(0)
  // (Platform/Concurrency.h) right after, before the server is destroyed. Ignores SIGPIPE for the
  // process.
  void runStdio() const;
  // The same loop on the given descriptors (neither is closed), for tests and tools. After the
  // drain it drops every later reply and waits for the running tasks before it returns.
  void run(int inputFd, int outputFd, const MCPTransportOptions& options = {}) const;

 private:
  Triage answer(std::string_view line, bool mayRunTools, MCPTool::Clock::time_point received) const;
  JSONValue initializeResult(const JSONValue& params) const;
  JSONValue callTool(const JSONValue& id, const JSONValue& params,
                     MCPTool::Clock::time_point received) const;
  // The lane of the tool a "tools/call" message names (empty for none).
  std::string laneOf(const JSONValue& message) const;

  std::string name_;
  std::string version_;
  std::string instructions_;
  std::vector<MCPTool> tools_;
};

}  // namespace kelvo
