#include "AI/MCPTransport.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AI/MCPServer.h"
#include "Platform/Concurrency.h"

namespace kelvo {
namespace {

using Item = StdinLines::Item;

std::vector<Item> split(std::size_t cap, std::vector<std::string> blocks) {
  LineSplitter splitter(cap);
  std::vector<Item> out;
  for (const auto& b : blocks) {
    auto items = splitter.feed(b);
    out.insert(out.end(), items.begin(), items.end());
  }
  auto rest = splitter.finish();
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

TEST(MCPTransportTest, SplitterCutsLinesAndMarksOverlongOnes) {
  auto L = [](std::string s) { return Item::line(std::move(s)); };
  Item tooLong = Item::tooLong();
  struct Case {
    std::vector<std::string> blocks;
    std::vector<Item> expected;
  } cases[] = {
      {{"a\nb\n"}, {L("a"), L("b")}},
      {{"a\r\n"}, {L("a")}},
      {{"a\r\r\n"}, {L("a\r")}},
      {{"a\rb\n"}, {L("a\rb")}},
      {{"a\r", "\n"}, {L("a")}},
      {{"ab", "c", "\nd"}, {L("abc"), L("d")}},
      {{"\n\n"}, {L(""), L("")}},
      {{"last"}, {L("last")}},
      {{"\r"}, {L("")}},
      {{"\xFF\xC3\n"}, {L("\xEF\xBF\xBD\xEF\xBF\xBD")}},
      // cap of 5 bytes, a carriage return before the line feed counts
      {{"12345\n"}, {L("12345")}},
      {{"1234\r\n"}, {L("1234")}},
      {{"12345\r\n"}, {tooLong}},
      {{"123456\nok\n"}, {tooLong, L("ok")}},
      {{"12345", "\n"}, {L("12345")}},
      {{"12345", "6\n"}, {tooLong}},
      {{"123", "456", "789", "0\nok\n"}, {tooLong, L("ok")}},
      {{"123", "456", "\n", "ok"}, {tooLong, L("ok")}},
      {{"123456"}, {tooLong}},
      {{"12", "3456"}, {tooLong}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split(5, c.blocks), c.expected) << testing::PrintToString(c.blocks);
  }
}

// Runs `server` over pipes: `input` is written in blocks of `blockSize` by a thread of its
// own; the reply lines come back sorted (their order is free).
std::vector<std::string> serve(const MCPServer& server, const std::string& input,
                               std::size_t blockSize, MCPTransportOptions options = {}) {
  int in[2], out[2];
  EXPECT_EQ(::pipe(in), 0);
  EXPECT_EQ(::pipe(out), 0);
  std::thread feeder([&] {
    for (std::size_t i = 0; i < input.size(); i += blockSize) {
      std::size_t n = std::min(blockSize, input.size() - i);
      EXPECT_EQ(::write(in[1], input.data() + i, n), static_cast<ssize_t>(n));
    }
    ::close(in[1]);
  });
  std::string output;
  std::thread reader([&] {
    char buf[65536];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0)
      output.append(buf, static_cast<std::size_t>(n));
  });
  options.drain = std::chrono::minutes(5);  // ends as soon as every reply is written
  server.run(in[0], out[1], options);
  feeder.join();
  ::close(out[1]);
  reader.join();
  ::close(in[0]);
  ::close(out[0]);
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < output.size();) {
    std::size_t lf = output.find('\n', start);
    EXPECT_NE(lf, std::string::npos) << "every reply ends with a line feed";
    if (lf == std::string::npos) break;
    lines.push_back(output.substr(start, lf - start));
    start = lf + 1;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// A ping line of exactly `size` bytes (without its line feed).
std::string pingOfSize(int id, std::size_t size) {
  std::string head = R"({"id":)" + std::to_string(id) + R"(,"method":"ping","params":{"pad":")";
  std::string tail = "\"}}";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

TEST(MCPTransportTest, ServesLinesOverDescriptorsWithTheLineCap) {
  MCPServer server("kelvo", "0.2.0", "", {});
  const std::size_t cap = MCPServer::maxLineBytes;
  std::string input = R"({"jsonrpc":"2.0","id":7,"method":"ping"})"
                      "\n"
                      "\r\n"
                      "  \n" +
                      std::string(R"({"id":2,"method":"ping"})") + "\r\n" + pingOfSize(3, cap) +
                      "\n" + pingOfSize(4, cap + 1) + "\n" + R"({"id":5,"method":"ping"})" + "\n" +
                      std::string(100'000, '[') + "\n" + R"({"id":6,"method":"ping"})";
  std::vector<std::string> expected = {
      R"({"error":{"code":-32600,"message":"Request too large"},"id":null,"jsonrpc":"2.0"})",
      R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})",
      R"({"id":2,"jsonrpc":"2.0","result":{}})",
      R"({"id":3,"jsonrpc":"2.0","result":{}})",
      R"({"id":5,"jsonrpc":"2.0","result":{}})",
      R"({"id":6,"jsonrpc":"2.0","result":{}})",
      R"({"id":7,"jsonrpc":"2.0","result":{}})",
  };
  EXPECT_EQ(serve(server, input, 1 << 20), expected);
  EXPECT_EQ(serve(server, input, 4093), expected) << "lines arriving in many pieces";
  MCPTransportOptions noThreads;
  noThreads.threads = [](std::function<void()>) -> std::optional<std::thread> {
    return std::nullopt;
  };
  EXPECT_EQ(serve(server, input, 4093, noThreads), expected)
      << "a machine that makes no threads: the reader answers every line itself";
}

TEST(MCPTransportTest, AnOverlongLastLineGivesOneReplyOnly) {
  MCPServer server("kelvo", "0.2.0", "", {});
  MCPTransportOptions options;
  options.maxLineBytes = 10;
  EXPECT_EQ(
      serve(server, std::string(25, ' '), 7, options),
      std::vector<std::string>{
          R"({"error":{"code":-32600,"message":"Request too large"},"id":null,"jsonrpc":"2.0"})"});
}

TEST(MCPTransportTest, RepliesMayOvertakeEarlierRequests) {
  // "first" is held until the reply of "second" has been read from the output, so the reply
  // of the later request must leave first; with a single worker this would never end.
  auto gate = std::make_shared<CompletionOnce<bool>>();
  std::vector<MCPTool> tools = {
      {"first", "", "", JSONValue::object({}), true,
       [gate](const JSONValue&) {
         return MCPToolResult{"first", std::nullopt, !gate->wait()};
       }},
      {"second", "", "", JSONValue::object({}), true,
       [](const JSONValue&) {
         return MCPToolResult{"second", std::nullopt, false};
       }},
  };
  MCPServer server("kelvo", "0.2.0", "", tools);
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  std::string input = R"({"id":1,"method":"tools/call","params":{"name":"first"}})"
                      "\n"
                      R"({"id":2,"method":"tools/call","params":{"name":"second"}})"
                      "\n";
  ASSERT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(in[1]);
  MCPTransportOptions options;
  options.workers = 2;
  options.drain = std::chrono::minutes(5);  // ends as soon as both replies are written
  std::thread loop([&] { server.run(in[0], out[1], options); });

  std::string output;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') output.push_back(c);
  EXPECT_NE(output.find("\"second\""), std::string::npos) << output;
  gate->complete(true);
  loop.join();
  ::close(out[1]);
  std::string rest;
  while (::read(out[0], &c, 1) == 1) rest.push_back(c);
  ::close(in[0]);
  ::close(out[0]);
  EXPECT_EQ(
      rest,
      R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"first","type":"text"}],"isError":false}})"
      "\n");
}

// The next line of `fd`, or nothing when none comes before `deadline`.
std::optional<std::string> readLineBy(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string line;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char c;
    if (::read(fd, &c, 1) != 1) return std::nullopt;
    if (c == '\n') return line;
    line.push_back(c);
  }
}

TEST(MCPTransportTest, HousekeepingIsAnsweredWhileEveryWorkerIsStuckInATool) {
  auto gate = std::make_shared<CompletionOnce<bool>>();
  std::vector<MCPTool> tools = {
      {"stuck", "", "", JSONValue::object({}), true, [gate](const JSONValue&) {
         return MCPToolResult{"stuck", std::nullopt, !gate->wait()};
       }}};
  MCPServer server("kelvo", "0.2.0", "", tools);
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  // Both workers and two places of the queue hold calls that do not end, then the three
  // methods that run no tool.
  std::string input;
  for (int id = 1; id <= 4; ++id) {
    input += R"({"id":)" + std::to_string(id) +
             R"(,"method":"tools/call","params":{"name":"stuck"}})"
             "\n";
  }
  input += R"({"id":"p","method":"ping"})"
           "\n"
           R"({"id":"i","method":"initialize","params":{"protocolVersion":"2025-06-18"}})"
           "\n"
           R"({"id":"l","method":"tools/list"})"
           "\n";
  ASSERT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  MCPTransportOptions options;
  options.workers = 2;
  options.drain = std::chrono::minutes(5);  // ends as soon as every reply is written
  std::thread loop([&] { server.run(in[0], out[1], options); });

  std::vector<std::string> ids;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int i = 0; i < 3; ++i) {
    auto line = readLineBy(out[0], deadline);
    if (!line) break;
    auto reply = JSONValue::parse(*line);
    ASSERT_TRUE(reply && (*reply)["result"] != nullptr) << *line;
    ids.push_back(*(*reply)["id"]->stringValue());
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"i", "l", "p"}));

  gate->complete(true);
  ::close(in[1]);
  int stuckReplies = 0;
  while (auto line =
             readLineBy(out[0], std::chrono::steady_clock::now() + std::chrono::seconds(60))) {
    stuckReplies += line->find(R"("text":"stuck")") != std::string::npos ? 1 : 0;
    if (stuckReplies == 4) break;
  }
  EXPECT_EQ(stuckReplies, 4) << "the stuck calls still answer once they end";
  loop.join();
  ::close(in[0]);
  ::close(out[0]);
  ::close(out[1]);
}

// Calls stuck on one store never take every worker: with two workers and one call per lane,
// the four calls of the stuck lane hold one worker and wait in their lane's queue, and a call
// of another tool still answers at once. Each call's deadline counts from when its line was
// read, not from when a worker took it; and the calls still waiting in the lane at the end of
// input are all answered.
TEST(MCPTransportTest, CallsStuckOnOneStoreLeaveWorkersForTheOthers) {
  using Clock = std::chrono::steady_clock;
  auto gate = std::make_shared<CompletionOnce<bool>>();
  auto mutex = std::make_shared<std::mutex>();
  auto received = std::make_shared<std::vector<Clock::time_point>>();
  MCPTool stuck;
  stuck.name = "stuck";
  stuck.lane = "store.sqlite";
  stuck.setTimedHandler([gate, mutex, received](const JSONValue&, Clock::time_point at) {
    {
      std::lock_guard lock(*mutex);
      received->push_back(at);
    }
    return MCPToolResult{"stuck", std::nullopt, !gate->wait()};
  });
  MCPTool quick;
  quick.name = "quick";
  quick.handler = [](const JSONValue&) { return MCPToolResult{"quick", std::nullopt, false}; };
  MCPServer server("kelvo", "0.2.0", "", {stuck, quick});
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  std::string input;
  for (int id = 1; id <= 4; ++id) {
    input += R"({"id":)" + std::to_string(id) +
             R"(,"method":"tools/call","params":{"name":"stuck"}})"
             "\n";
  }
  input += R"({"id":5,"method":"tools/call","params":{"name":"quick"}})"
           "\n";
  ASSERT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  MCPTransportOptions options;
  options.workers = 2;
  options.maxPerLane = 1;
  options.drain = std::chrono::minutes(5);  // ends as soon as every reply is written
  std::thread loop([&] { server.run(in[0], out[1], options); });

  auto line = readLineBy(out[0], Clock::now() + std::chrono::seconds(20));
  ASSERT_TRUE(line) << "the quick call waited for the stuck ones";
  EXPECT_NE(line->find(R"("text":"quick")"), std::string::npos) << *line;

  const auto released = Clock::now();
  gate->complete(true);
  ::close(in[1]);  // the three calls still waiting in the lane are answered all the same
  int stuckReplies = 0;
  while (auto next = readLineBy(out[0], Clock::now() + std::chrono::seconds(60))) {
    stuckReplies += next->find(R"("text":"stuck")") != std::string::npos ? 1 : 0;
    if (stuckReplies == 4) break;
  }
  EXPECT_EQ(stuckReplies, 4);
  loop.join();
  std::lock_guard lock(*mutex);
  ASSERT_EQ(received->size(), 4u);
  for (const auto& at : *received) EXPECT_LT(at, released) << "counted from the line's reading";
  ::close(in[0]);
  ::close(out[0]);
  ::close(out[1]);
}

TEST(MCPTransportTest, StandardIoLoopServesAndTheProcessLeavesWithStatusZero) {
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::close(in[1]);
    ::close(out[0]);
    MCPServer server("kelvo", "0.2.0", "", {});
    server.runStdio();
    exitProcess(0);
  }
  ::close(in[0]);
  ::close(out[1]);
  std::string input = "{\"id\":1,\"method\":\"ping\"}\n[]\n{\"id\":2,\"method\":\"ping\"}";
  ASSERT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(in[1]);
  std::string output;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(out[0], buf, sizeof buf)) > 0) output.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 3) << output;
  EXPECT_NE(output.find(R"({"id":2,"jsonrpc":"2.0","result":{}})"), std::string::npos);
  EXPECT_NE(
      output.find(
          R"({"error":{"code":-32600,"message":"Invalid request"},"id":null,"jsonrpc":"2.0"})"),
      std::string::npos);
}

}  // namespace
}  // namespace kelvo
