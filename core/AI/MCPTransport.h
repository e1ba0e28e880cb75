// The MCP line transport: cuts a byte stream into lines with a per-line byte cap.
//
// A line is delivered without its line feed and without one trailing carriage return, with
// invalid UTF-8 replaced by U+FFFD. A line longer than the cap (counted without the line feed,
// with a carriage return before it) is never delivered: it gives exactly one `tooLong` mark,
// whether it arrives in one block or in many, and its bytes are thrown away up to its line
// feed. A line of exactly the cap is accepted.
//
// The serving loop itself is MCPServer::run / MCPServer::runStdio (MCPServer.h): the reading
// thread answers every line that runs no tool itself, in input order, and hands each line
// holding a "tools/call" to a bounded pool of workers, whose replies may leave in any order.
// Calls of tools that wait on one store (one lane, MCPTool::lane) hold only a few workers at
// once; the rest wait in their lane's queue, and every call's deadline counts from when its
// line was read.
// A splitter is a plain value used by one thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

namespace StdinLines {
struct Item {
  enum class Kind { line, tooLong };
  Kind kind = Kind::line;
  std::string text;  // empty for tooLong
  bool operator==(const Item&) const = default;

  static Item line(std::string text) { return Item{Kind::line, std::move(text)}; }
  static Item tooLong() { return Item{Kind::tooLong, {}}; }
};
}  // namespace StdinLines

class LineSplitter {
 public:
  explicit LineSplitter(std::size_t maxBytes) : maxBytes_(maxBytes) {}

  // The items completed by the next block of input, in order.
  std::vector<StdinLines::Item> feed(std::string_view bytes);
  // At end of input: the last line when it had no line feed (nothing while skipping the
  // rest of an over-long line). Resets the state.
  std::vector<StdinLines::Item> finish();

  std::size_t maxBytes() const { return maxBytes_; }

 private:
  StdinLines::Item makeLine(std::string_view tail);

  std::size_t maxBytes_;
  std::string pending_;
  bool skipping_ = false;
};

}  // namespace kelvo
