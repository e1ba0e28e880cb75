// Streamed model answers against a loopback service, and the action search:
// - the time from the last byte of an event line leaving the service's socket to the text
//   piece coming out of the consumer's `next()` (goal: median under 1 ms), one line at a
//   time, reported as median, 99th percentile and maximum;
// - the throughput of a 20 MB answer of small text deltas, drained as fast as it comes;
// - the memory a stream holds while its consumer reads nothing for 10 s and the service
//   sends as fast as it can (at most 2,000,000 deltas), and what its cancel gives back;
// - `matches` over the built-in catalogue plus 200 user actions, per typed query;
// - a failed answer of 1, 2, 4 and 8 lines of one letter and a million combining marks each
//   (goal: time linear in the lines, error text at most 8 KiB).
//
// The service is a minimal HTTP/1.1 server in this process (chunked answers, one connection
// per request), so the figures hold the client's work and not a stand-in's.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ClaudeActions.h"

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t nowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// One chunk of a chunked body.
bool sendChunk(int fd, std::string_view data) {
  char size[32];
  const int length = std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  std::string chunk(size, static_cast<std::size_t>(length));
  chunk.append(data);
  chunk.append("\r\n");
  return sendAll(fd, chunk);
}

std::string textEvent(std::string_view text) {
  std::string out =
      "event: content_block_delta\n"
      "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\","
      "\"text\":\"";
  out.append(text);
  out.append("\"}}\n\n");
  return out;
}

const std::string kStop =
    "event: message_delta\ndata: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":"
    "\"end_turn\"}}\n\n";

// A loopback service that answers every POST with a chunked event stream written by `play`
// (which gets the connection and returns false once the client went away).
class StreamService {
 public:
  using Play = std::function<bool(int fd)>;

  explicit StreamService(Play play, std::string status = "200 OK")
      : play_(std::move(play)), status_(std::move(status)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listen_, 16) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      std::perror("loopback service");
      std::abort();
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~StreamService() {
    stop_ = true;
    thread_.join();
    ::close(listen_);
  }

  kelvo::ClaudeService service() const {
    kelvo::ClaudeService service;
    service.base = "http://127.0.0.1:" + std::to_string(port_);
    service.client = std::make_shared<kelvo::http::CurlClient>();
    return service;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      if (readRequest(fd) &&
          sendAll(fd, "HTTP/1.1 " + status_ +
                          "\r\nContent-Type: text/event-stream\r\n"
                          "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n") &&
          play_(fd)) {
        sendAll(fd, "0\r\n\r\n");
      }
      ::shutdown(fd, SHUT_WR);
      ::close(fd);
    }
  }

  // Reads the head and a body of Content-Length bytes.
  static bool readRequest(int fd) {
    std::string data;
    char buffer[16384];
    std::size_t headEnd = std::string::npos;
    std::size_t need = 0;
    while (true) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data.append(buffer, static_cast<std::size_t>(n));
      if (headEnd == std::string::npos) {
        headEnd = data.find("\r\n\r\n");
        if (headEnd == std::string::npos) continue;
        std::string head = data.substr(0, headEnd);
        std::transform(head.begin(), head.end(), head.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const std::size_t at = head.find("content-length:");
        need = at == std::string::npos ? 0 : std::stoul(head.substr(at + 15));
      }
      if (data.size() >= headEnd + 4 + need) return true;
    }
  }

  Play play_;
  std::string status_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

kelvo::JSONValue::Object body() {
  return kelvo::ClaudeAPI::actionBody("claude-haiku-5-5", "Summarize", std::string("Some text."),
                                      std::nullopt, 4000, "low");
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
  return values[index];
}

long residentKilobytes() {
  long pages = 0;
  long resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// ---- Line to element ------------------------------------------------------------------------

void BM_StreamLineToElement(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable wake;
  int requested = 0;  // lines the consumer asked for
  bool done = false;
  std::atomic<std::int64_t> sentAt{0};
  StreamService server([&](int fd) {
    int sent = 0;
    while (true) {
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return requested > sent || done; });
        if (requested <= sent) break;
      }
      const std::string chunk = textEvent("piece " + std::to_string(sent));
      // Everything before the line's last byte goes first; the clock starts as that byte is
      // handed to the socket.
      char size[32];
      const int length = std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
      if (!sendAll(fd, std::string_view(size, static_cast<std::size_t>(length))) ||
          !sendAll(fd, std::string_view(chunk).substr(0, chunk.size() - 1))) {
        return false;
      }
      sentAt = nowNanos();
      if (!sendAll(fd, "\n\r\n")) return false;
      ++sent;
    }
    return sendChunk(fd, kStop);
  });

  auto stream =
      kelvo::ClaudeStreamer::stream("sk-bench", body(), "claude-haiku-5-5", server.service());
  std::vector<double> micros;
  for (auto _ : state) {
    {
      std::lock_guard lock(mutex);
      ++requested;
    }
    wake.notify_all();
    auto piece = stream.next();
    const std::int64_t receivedAt = nowNanos();
    if (!piece) {
      state.SkipWithError("the stream ended early");
      break;
    }
    const double seconds = static_cast<double>(receivedAt - sentAt.load()) / 1e9;
    state.SetIterationTime(seconds);
    micros.push_back(seconds * 1e6);
  }
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  wake.notify_all();
  while (stream.next()) {
  }
  state.counters["median_us"] = percentile(micros, 0.5);
  state.counters["p99_us"] = percentile(micros, 0.99);
  state.counters["max_us"] = percentile(micros, 1.0);
}
BENCHMARK(BM_StreamLineToElement)->UseManualTime()->Iterations(5000)->Unit(benchmark::kMicrosecond);

// ---- Throughput -----------------------------------------------------------------------------

void BM_StreamThroughput20MB(benchmark::State& state) {
  // Deltas of a few characters, as the service sends them, written in blocks of about 16 KB.
  std::vector<std::string> blocks;
  std::size_t deltas = 0;
  std::size_t bytes = 0;
  {
    std::string block;
    while (bytes + block.size() < 20'000'000) {
      block += textEvent(" tok" + std::to_string(deltas % 1000));
      ++deltas;
      if (block.size() >= 16384) {
        bytes += block.size();
        blocks.push_back(std::move(block));
        block.clear();
      }
    }
    bytes += block.size();
    blocks.push_back(std::move(block));
  }
  StreamService server([&](int fd) {
    for (const auto& block : blocks) {
      if (!sendChunk(fd, block)) return false;
    }
    return sendChunk(fd, kStop);
  });
  const auto service = server.service();
  for (auto _ : state) {
    auto stream = kelvo::ClaudeStreamer::stream("sk-bench", body(), "claude-haiku-5-5", service);
    std::size_t pieces = 0;
    while (auto piece = stream.next()) ++pieces;
    if (pieces != deltas) state.SkipWithError("pieces were lost");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(deltas));
  state.counters["deltas"] = static_cast<double>(deltas);
}
BENCHMARK(BM_StreamThroughput20MB)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// ---- Memory of an unread stream -------------------------------------------------------------

void BM_StreamUnreadFor10s(benchmark::State& state) {
  constexpr std::size_t kMaxDeltas = 2'000'000;
  std::atomic<std::size_t> sentDeltas{0};
  std::atomic<bool> sawDisconnect{false};
  std::string block;
  for (int i = 0; i < 200; ++i) block += textEvent(" tok" + std::to_string(i));
  StreamService server([&](int fd) {
    while (sentDeltas < kMaxDeltas) {
      if (!sendChunk(fd, block)) {
        sawDisconnect = true;
        return false;
      }
      sentDeltas += 200;
    }
    // Holds the answer open until the client leaves.
    while (true) {
      pollfd p{fd, POLLIN | POLLRDHUP, 0};
      if (::poll(&p, 1, 100) > 0) break;
    }
    sawDisconnect = true;
    return false;
  });
  for (auto _ : state) {
    const long before = residentKilobytes();
    auto stream =
        kelvo::ClaudeStreamer::stream("sk-bench", body(), "claude-haiku-5-5", server.service());
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const long during = residentKilobytes();
    const std::size_t buffered = stream.buffered();
    stream.cancel();
    state.counters["deltasSent"] = static_cast<double>(sentDeltas.load());
    state.counters["buffered"] = static_cast<double>(buffered);
    state.counters["growthMB"] = static_cast<double>(during - before) / 1024.0;
    state.counters["bytesPerBuffered"] =
        buffered ? static_cast<double>(during - before) * 1024.0 / static_cast<double>(buffered)
                 : 0;
    const auto cancelledAt = Clock::now();
    {
      auto ended = std::move(stream);  // the destructor waits for the producer to stop
    }
    state.counters["cancelToEndMs"] =
        std::chrono::duration<double, std::milli>(Clock::now() - cancelledAt).count();
    state.counters["afterCancelMB"] = static_cast<double>(residentKilobytes() - before) / 1024.0;
  }
  for (int i = 0; i < 50 && !sawDisconnect; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  state.counters["serverSawDisconnect"] = sawDisconnect ? 1 : 0;
}
BENCHMARK(BM_StreamUnreadFor10s)->Iterations(1)->Unit(benchmark::kSecond);

// ---- Error text of a failed answer ------------------------------------------------------------

// Runs a call that fails on every iteration; the size of the error text it ends with.
template <class Service>
std::size_t failedAnswerTextBytes(benchmark::State& state, const Service& service) {
  std::size_t textBytes = 0;
  for (auto _ : state) {
    auto stream = kelvo::ClaudeStreamer::stream("sk-bench", body(), "claude-haiku-5-5", service);
    try {
      while (stream.next()) {
      }
      state.SkipWithError("the call did not fail");
      break;
    } catch (const kelvo::ClaudeStreamError& error) {
      textBytes = error.text().size();
    }
  }
  return textBytes;
}

void BM_ErrorTextOfCombiningMarkLines(benchmark::State& state) {
  const auto lines = static_cast<int>(state.range(0));
  std::string line = "a";
  for (int i = 0; i < 1'000'000; ++i) line += "\u0301";
  line += "\n";
  StreamService server(
      [&](int fd) {
        for (int i = 0; i < lines; ++i) {
          if (!sendChunk(fd, line)) return false;
        }
        return true;
      },
      "500 Internal Server Error");
  const auto service = server.service();
  const std::size_t textBytes = failedAnswerTextBytes(state, service);
  state.SetComplexityN(lines);
  state.counters["lineBytes"] = static_cast<double>(line.size());
  state.counters["errorTextBytes"] = static_cast<double>(textBytes);
}
BENCHMARK(BM_ErrorTextOfCombiningMarkLines)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// Lines of one combining mark each after one letter: every line grows the last character
// held, the one part of the text each line looks at again.
void BM_ErrorTextOfOneMarkPerLine(benchmark::State& state) {
  std::string lines = "a\n";
  for (int i = 0; i < state.range(0); ++i) lines += "\u0301\n";
  StreamService server([&](int fd) { return sendChunk(fd, lines); }, "500 Internal Server Error");
  const auto service = server.service();
  const std::size_t textBytes = failedAnswerTextBytes(state, service);
  state.counters["errorTextBytes"] = static_cast<double>(textBytes);
}
BENCHMARK(BM_ErrorTextOfOneMarkPerLine)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// ---- Action search --------------------------------------------------------------------------

void BM_ActionMatches(benchmark::State& state) {
  static const char* words[] = {"client", "weekly", "invoice", "notes", "draft",  "standup",
                                "bug",    "review", "reply",   "tone",  "summary"};
  std::vector<kelvo::AIAction> mine;
  for (int i = 0; i < 200; ++i) {
    kelvo::AIAction action;
    action.id = "custom-" + std::to_string(i);
    action.title = std::string("Rewrite ") + words[i % 11] + " " + std::to_string(i);
    action.icon = "sparkles";
    action.instruction = "Rewrite the text for the " + std::string(words[(i + 3) % 11]) + ".";
    action.inputs = {kelvo::AIInputKind::text};
    action.keywords = {words[(i + 1) % 11], words[(i + 5) % 11], "Überarbeiten"};
    mine.push_back(std::move(action));
  }
  const auto previous = kelvo::AIAction::userActions();
  kelvo::AIAction::setUserActions(mine);
  std::vector<kelvo::AIAction> all = kelvo::AIAction::catalog();
  const auto user = kelvo::AIAction::userActions();
  all.insert(all.end(), user.begin(), user.end());
  const std::string query = state.range(0) == 0 ? "s" : "review summ";
  std::size_t matched = 0;
  for (auto _ : state) {
    matched = 0;
    for (const auto& action : all) matched += action.matches(query) ? 1 : 0;
    benchmark::DoNotOptimize(matched);
  }
  kelvo::AIAction::setUserActions(previous);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(all.size()));
  state.counters["actions"] = static_cast<double>(all.size());
  state.counters["matched"] = static_cast<double>(matched);
}
BENCHMARK(BM_ActionMatches)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
