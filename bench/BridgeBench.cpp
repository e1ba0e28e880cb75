// Cost of one bridge round trip (connect, request line, handler, reply line, close) against
// a server in this process, and of decoding a typical request line.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "AI/BridgeClient.h"
#include "AI/BridgeServer.h"

namespace {

using namespace kelvo;

void BM_BridgeRoundTrip(benchmark::State& state) {
  // mkdtemp overwrites the six X characters in place, so this must be a writable array. The unique
  // name keeps parallel runs on separate sockets.
  char folder[] = "/tmp/kelvo-bench-XXXXXX";
  if (!::mkdtemp(folder)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  // The handler returns a small fixed object under the request's own id, so the time measured is
  // almost all transport and encoding.
  BridgeSocketServer server(BridgePaths::socket(folder), [](const BridgeRequest& request) {
    return BridgeResponse::success(request.id, JSONValue::object({{"app", "Editor"}}));
  });
  server.start();
  BridgeRequest request("5E1B9F2C-0000-4000-8000-000000000001", BridgeKind::frontmostContext,
                        JSONValue::object({}));
  for (auto _ : state) {
    auto reply = BridgeClient::send(request, server.path(), 5);
    benchmark::DoNotOptimize(reply);
  }
  state.SetItemsProcessed(state.iterations());
  // The server stops before its folder is removed. The error code overload keeps a failed removal
  // from throwing.
  server.stop();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}
// The calling thread spends much of a round trip waiting for the server, which its CPU time would
// leave out, so wall time is used.
BENCHMARK(BM_BridgeRoundTrip)->UseRealTime();

void BM_BridgeRequestDecode(benchmark::State& state) {
  // The line is encoded once by the request's own encoder, outside the timing, and the
  // 200-character message makes up a large share of it.
  const std::string line =
      BridgeRequest("5E1B9F2C-0000-4000-8000-000000000001", BridgeKind::hook,
                    JSONValue::object({{"event", "Stop"},
                                       {"session_id", "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b"},
                                       {"cwd", "/home/user/work/project"},
                                       {"message", std::string(200, 'm')},
                                       {"agent", "codex"},
                                       {"agent_pid", 4242}}))
          .line();
  for (auto _ : state) {
    auto request = BridgeRequest::decode(line);
    benchmark::DoNotOptimize(request);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_BridgeRequestDecode);

}  // namespace
