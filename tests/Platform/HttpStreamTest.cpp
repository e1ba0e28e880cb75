/*
 * Exercises streamed input from three sides: splitting chunks into lines, ending an HTTP stream
 * that runs too long or falls silent, and passing values from a producer thread to a reader. Line
 * handlers return true to go on and false to stop, and that answer travels back through the code
 * that calls them. The HTTP cases run against a server on the loopback interface, so they measure
 * real elapsed time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "Platform/Concurrency.h"
#include "Platform/Http.h"
#include "support/LoopbackHttpServer.h"

namespace kelvo {
namespace {

std::vector<std::string> split(const std::vector<std::string>& chunks) {
  http::LineSplitter splitter;
  std::vector<std::string> lines;
  http::LineHandler onLine = [&](std::string_view line) {
    // The view is copied into a string because the collected lines outlive the handler call.
    lines.emplace_back(line);
    return true;
  };
  for (const auto& chunk : chunks) EXPECT_TRUE(splitter.feed(chunk, onLine));
  // finish() hands over a last line that had no terminator, which is how "partial line" comes out
  // as one line.
  EXPECT_TRUE(splitter.finish(onLine));
  return lines;
}

TEST(LineSplitter, EndsLinesAtLfCrLfAndCrAcrossChunks) {
  using Lines = std::vector<std::string>;
  // A CR at the end of a chunk already ends its line, but the splitter must remember it: a
  // following LF belongs to it, while a following CR starts a new terminator and so yields an
  // empty line.
  struct Case {
    std::vector<std::string> chunks;
    Lines lines;
  } cases[] = {
      {{"a\nb\n"}, Lines{"a", "b"}},
      {{"a\r\nb\r\n"}, Lines{"a", "b"}},
      {{"a\rb\r"}, Lines{"a", "b"}},
      {{"a\r", "\nb"}, Lines{"a", "b"}},  // CR LF split between chunks is one terminator
      {{"a\r", "\r\n"}, Lines{"a", ""}},
      {{"\n\n"}, Lines{"", ""}},
      {{"par", "tial", " line"}, Lines{"partial line"}},
      {{"x\n", ""}, Lines{"x"}},
      {{}, Lines{}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.chunks), c.lines);
}

TEST(LineSplitter, CapsOneUnterminatedLine) {
  http::LineSplitter splitter;
  http::LineHandler onLine = [](std::string_view) { return true; };
  EXPECT_TRUE(splitter.feed(std::string(10, 'a'), onLine, 16));
  // The limit counts the whole pending line across chunks: 10 + 7 = 17 passes 16.
  EXPECT_FALSE(splitter.feed(std::string(7, 'a'), onLine, 16));
  EXPECT_TRUE(splitter.overflowed());
  http::LineSplitter stopper;
  EXPECT_FALSE(stopper.feed("a\nb\n", [](std::string_view) { return false; }));
  // feed() returns false both for an over-long line and for a handler that stops; overflowed()
  // tells the two apart.
  EXPECT_FALSE(stopper.overflowed());
}

TEST(HttpStream, WholeDeadlineAndIdleTimeOutEachEndAStream) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  struct Case {
    const char* name;
    test::HttpReply reply;
    double timeout;
    std::optional<double> idle;
    bool linesArrive;
  } cases[] = {
      // A comment line every 0.1 s never leaves the stream idle; only the whole deadline ends it.
      {"keep-alive lines", {200, ": ping\n", {}, false, ": ping\n", 100ms}, 1, 5, true},
      {"keep-alive lines, no idle limit",
       {200, ": ping\n", {}, false, ": ping\n", 100ms},
       1,
       std::nullopt,
       true},
      {"silence", {200, "", {}, true}, 30, 0.5, false},
  };
  for (const auto& c : cases) {
    test::LoopbackHttpServer server([&](const test::HttpExchange&) { return c.reply; });
    http::Request request;
    request.method = http::Method::get;
    request.url = server.baseURL() + "/events";
    request.timeout = c.timeout;
    request.idleTimeout = c.idle;
    const auto started = Clock::now();
    int lines = 0;
    std::atomic<bool> cancel{false};
    auto error = http::CurlClient().stream(
        request, [](int) {},
        [&](std::string_view) {
          ++lines;
          // Without a working deadline the stream would run for ever; give up well past it.
          return Clock::now() - started < 15s;
        },
        cancel);
    const auto took = Clock::now() - started;
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->kind(), http::Error::Kind::timedOut) << c.name;
    // The bound sits between the limits that should fire (1 s and 0.5 s) and those that should
    // not: 15 s in the handler and 30 s for the silent case.
    EXPECT_LT(took, 10s) << c.name;
    EXPECT_EQ(lines > 0, c.linesArrive) << c.name;
  }
}

TEST(AsyncStream, DeliversInOrderThenEndsWithValueOrError) {
  AsyncStream<int> numbers([](AsyncStream<int>::Sink& sink) {
    for (int i = 0; i < 100; ++i) sink.yield(i);
  });
  for (int i = 0; i < 100; ++i) EXPECT_EQ(numbers.next(), i);
  EXPECT_EQ(numbers.next(), std::nullopt);
  // The end is lasting: asking again gives nullopt again instead of blocking.
  EXPECT_EQ(numbers.next(), std::nullopt);

  AsyncStream<int> failing([](AsyncStream<int>::Sink& sink) {
    sink.yield(1);
    throw std::runtime_error("broken");
  });
  EXPECT_EQ(failing.next(), 1);
  // An exception in the producer arrives after the values yielded before it, and each later next()
  // throws it again.
  EXPECT_THROW(failing.next(), std::runtime_error);
  EXPECT_THROW(failing.next(), std::runtime_error);
}

TEST(AsyncStream, DroppingTheStreamCancelsAndJoinsTheProducer) {
  // The flag is shared with the producer by value, so it stays alive whichever side finishes last.
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  {
    AsyncStream<int> endless([stopped](AsyncStream<int>::Sink& sink) {
      while (!sink.cancelled().load()) sink.yield(0);
      *stopped = true;
    });
    EXPECT_EQ(endless.next(), 0);
  }
  // Reading true straight after the scope proves the destructor waited for the producer, which
  // sets the flag as its last act.
  EXPECT_TRUE(stopped->load());
}

TEST(AsyncStream, NoThreadEndsWithThreadUnavailable) {
  // An empty optional is how a factory reports that no thread could be started; the error then
  // surfaces at next(), not in the constructor.
  ThreadFactory none = [](std::function<void()>) { return std::optional<std::thread>(); };
  AsyncStream<int> stream([](AsyncStream<int>::Sink& sink) { sink.yield(1); }, none);
  EXPECT_THROW(stream.next(), ThreadUnavailable);
}

}  // namespace
}  // namespace kelvo
