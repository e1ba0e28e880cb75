// A child process spoken to one line at a time, for end-to-end tests of kelvo-mcp that must
// read a reply before they send the next line or close the input (bridge calls that outlast
// the server's short drain at end of input, replies whose order matters).
//
// One session belongs to one test thread. Standard error is inherited, so a crashing child
// shows up in the test log. The destructor closes the input, gives the child a moment to
// leave, then kills and reaps it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "AI/JSONValue.h"

namespace kelvo::test {

class McpSession {
 public:
  // Starts `argv` with `environment` set on top of the test's own environment.
  explicit McpSession(const std::vector<std::string>& argv,
                      const std::map<std::string, std::string>& environment = {});
  ~McpSession();
  McpSession(const McpSession&) = delete;
  McpSession& operator=(const McpSession&) = delete;

  // Writes the line and a line feed. False when the child no longer reads.
  bool send(const std::string& line);
  // The next output line (without its line feed), or nothing when output ended or
  // `timeout` passed first.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // The next line parsed as JSON (nothing when no line came or it is not JSON).
  std::optional<JSONValue> readJSON(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Sends a JSON-RPC request and reads lines until the reply with that id comes.
  std::optional<JSONValue> request(int id, const std::string& method,
                                   const JSONValue& params = JSONValue::object({}));

  // Ends the child's input, then waits for it (killing it after `timeout`); its exit
  // status, or -1 when it did not exit normally.
  int finish(std::chrono::milliseconds timeout = std::chrono::seconds(30));

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffered_;
  int status_ = -1;
  bool reaped_ = false;
};

// {"jsonrpc":"2.0","id":id,"method":method,"params":params} as one line.
std::string requestLine(int id, const std::string& method,
                        const JSONValue& params = JSONValue::object({}));
// The line of a "tools/call" of `tool` with `arguments`.
std::string toolCallLine(int id, const std::string& tool,
                         const JSONValue& arguments = JSONValue::object({}));

}  // namespace kelvo::test
