// Speed of the polish client's first request and of the ledger, in a Release build:
// - the first `send` of a client over loopback TLS, once without and once after a completed
//   `warmUp` (the warm-up's connection and handshake are then already paid for). Each
//   iteration talks to a port no earlier iteration used, so neither an idle connection nor a
//   TLS session of the process helps the cold case. The server is the python3 HTTPS stand-in
//   of the tests (tests/support/https-stand-in.py);
// - `PolishLedger.add` to a ledger of 500 records, which drops the oldest and rewrites the
//   file: within 20 ms.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/ChildProcess.h"
#include "Polish/PolishClient.h"
#include "Polish/PolishLedger.h"

namespace {

using namespace kelvo;

constexpr int portsPerStandIn = 100;
constexpr int sendIterations = 40;

// The real web client, telling when an exchange has ended (its handle is back in the pool).
class WatchedClient final : public http::Client {
 public:
  http::Result send(const http::Request& request) override {
    return exchange(request, std::stop_token());
  }
  http::Result exchange(const http::Request& request, std::stop_token stop) override {
    http::Result result = inner_->exchange(request, stop);
    {
      std::lock_guard lock(mutex_);
      ++ended_;
      if (const auto* response = std::get_if<http::Response>(&result)) {
        lastStatus_ = response->status;
      } else {
        lastStatus_ = -1;
      }
    }
    changed_.notify_all();
    return result;
  }
  // The status of the first exchange once it ended (-1: it failed), or nothing after 30 s.
  std::optional<int> waitForFirst() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(30), [&] { return ended_ >= 1; })) {
      return std::nullopt;
    }
    return lastStatus_;
  }

 private:
  std::shared_ptr<http::Client> inner_ = http::sharedClient();
  std::mutex mutex_;
  std::condition_variable changed_;
  int ended_ = 0;
  int lastStatus_ = 0;
};

std::chrono::steady_clock::time_point after(int seconds) {
  return std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
}

// The HTTPS stand-in with its certificate. Every base address it hands out is on a port no
// request used before; when its ports run out, another stand-in is started.
struct StandIn {
  std::string folder;
  std::string certificate;
  std::vector<process::ChildProcess> servers;  // each stopped and reaped at the end
  std::vector<int> ports;
  std::size_t nextPort = 0;
  std::string failure;

  StandIn() {
    char pattern[] = "/tmp/kelvo-client-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
      failure = "no temporary folder";
      return;
    }
    folder = pattern;
    certificate = folder + "/cert.pem";
    process::ChildOptions make;
    make.executable = "/usr/bin/openssl";
    make.arguments = {"req",
                      "-x509",
                      "-newkey",
                      "ec",
                      "-pkeyopt",
                      "ec_paramgen_curve:P-256",
                      "-nodes",
                      "-days",
                      "2",
                      "-subj",
                      "/CN=localhost",
                      "-addext",
                      "subjectAltName=IP:127.0.0.1,DNS:localhost",
                      "-keyout",
                      folder + "/key.pem",
                      "-out",
                      certificate};
    make.pipeInput = false;
    make.pipeOutput = false;
    auto openssl = process::ChildProcess::spawn(make);
    if (!openssl || openssl->wait(after(30)) != process::ExitStatus{0, 0}) {
      failure = "openssl could not make a certificate";
    }
  }
  ~StandIn() {
    for (auto& server : servers) server.stop(std::chrono::milliseconds(200));
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }

  // Starts one more stand-in and takes the ports it reports; false when it did not start.
  bool startServer() {
    process::ChildOptions serve;
    serve.executable = "/usr/bin/python3";
    serve.arguments = {std::string(KELVO_BENCH_SOURCE_DIR) + "/tests/support/https-stand-in.py",
                       certificate, folder + "/key.pem", std::to_string(portsPerStandIn)};
    auto server = process::ChildProcess::spawn(serve);
    if (!server) return false;
    servers.push_back(std::move(*server));
    std::string out;
    const auto until = after(30);
    int reported = 0;
    while (reported < portsPerStandIn) {
      const auto chunk = servers.back().read(until);
      if (chunk.kind != process::ChildProcess::Chunk::Kind::output) return false;
      out += chunk.bytes;
      std::size_t end = 0;
      while ((end = out.find('\n')) != std::string::npos) {
        const std::string line = out.substr(0, end);
        out.erase(0, end + 1);
        if (line.rfind("port ", 0) == 0) {
          ports.push_back(std::atoi(line.c_str() + 5));
          ++reported;
        }
      }
    }
    return true;
  }

  // A base address on a port no request has used yet, or nothing when no stand-in starts.
  std::optional<std::string> freshBase() {
    if (nextPort >= ports.size() && !startServer()) return std::nullopt;
    return "https://127.0.0.1:" + std::to_string(ports[nextPort++]);
  }
};

StandIn& standIn() {
  static StandIn shared;
  return shared;
}

PolishPrompt prompt() {
  const PolishAppInfo mail{"com.apple.mail", "Mail", PolishTone::neutral, true};
  const PolishContext context(mail, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                              std::nullopt, {}, {}, {}, std::nullopt, {}, std::nullopt,
                              std::nullopt, PolishVariant::polish, std::nullopt);
  return PolishPrompt::build("helo wrld, see you tomorow", context);
}

void firstSend(benchmark::State& state, bool warm) {
  StandIn& server = standIn();
  if (!server.failure.empty()) {
    state.SkipWithError(server.failure.c_str());
    return;
  }
  const PolishPrompt request = prompt();
  for (auto _ : state) {
    state.PauseTiming();
    const auto base = server.freshBase();
    if (!base) {
      state.SkipWithError("the stand-in did not start");
      break;
    }
    PolishClient::Options options;
    options.baseOverride = *base;
    options.caFile = server.certificate;
    auto watched = std::make_shared<WatchedClient>();
    auto client = std::make_unique<PolishClient>(watched, options);
    if (warm) {
      client->warmUp();
      if (watched->waitForFirst() != 200) {
        state.SkipWithError("the warm-up did not complete");
        break;
      }
    }
    state.ResumeTiming();
    try {
      benchmark::DoNotOptimize(client->send(request, "claude-haiku-4-5", "bench-key"));
    } catch (const PolishError& error) {
      state.SkipWithError(error.what());
      break;
    }
    state.PauseTiming();
    client.reset();
    state.ResumeTiming();
  }
}

void BM_FirstSendWithoutWarmUp(benchmark::State& state) {
  firstSend(state, false);
}
BENCHMARK(BM_FirstSendWithoutWarmUp)->Unit(benchmark::kMillisecond)->Iterations(sendIterations);

void BM_FirstSendAfterWarmUp(benchmark::State& state) {
  firstSend(state, true);
}
BENCHMARK(BM_FirstSendAfterWarmUp)->Unit(benchmark::kMillisecond)->Iterations(sendIterations);

PolishRecord record(int i) {
  return PolishRecord::make(
      7.0e8 + i * 90.0, i % 3 == 0 ? "Mail" : "Slack",
      i % 5 == 0 ? "on-device" : "claude-haiku-4-5-20251001", 800 + i % 50, 120 + i % 30,
      i % 2 == 0 ? 2400 : 0, 300, i % 4 == 0 ? 300 : 0,
      i % 7 == 0 ? PolishRecord::Outcome::undone : PolishRecord::Outcome::accepted, 900 + i % 400,
      40 + i % 20);
}

// Each measured add is the 501st: the oldest record goes and the whole file is rewritten.
void BM_LedgerAddTo500Records(benchmark::State& state) {
  char pattern[] = "/tmp/kelvo-ledger-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string folder = pattern;
  {
    PolishLedger ledger(folder + "/polish-ledger.json", [] { return 7.5e8; });
    for (int i = 0; i < static_cast<int>(PolishLedger::limit); ++i) ledger.add(record(i));
    int next = static_cast<int>(PolishLedger::limit);
    for (auto _ : state) ledger.add(record(next++));
    if (ledger.records().size() != PolishLedger::limit) state.SkipWithError("not 500 records");
    std::error_code ignored;
    state.counters["fileBytes"] =
        static_cast<double>(std::filesystem::file_size(folder + "/polish-ledger.json", ignored));
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_LedgerAddTo500Records)->Unit(benchmark::kMillisecond);

}  // namespace
