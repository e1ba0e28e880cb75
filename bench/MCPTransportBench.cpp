// Pipelined ping throughput through the whole line transport (pipes in and out, the
// dispatcher, the protocol layer and the locked writer), in process.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "AI/MCPServer.h"

namespace {

void BM_PipelinedPingsOverPipes(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::string input;
  for (int i = 0; i < count; ++i)
    input += R"({"jsonrpc":"2.0","id":)" + std::to_string(i) +
             R"(,"method":"ping"})"
             "\n";
  kelvo::MCPServer server("kelvo", "0.2.0", "", {});
  kelvo::MCPTransportOptions options;
  options.drain = std::chrono::seconds(10);  // ends as soon as the last reply is written
  for (auto _ : state) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) state.SkipWithError("pipe");
    std::thread feeder([&] {
      std::size_t done = 0;
      while (done < input.size()) {
        ssize_t n = ::write(in[1], input.data() + done, input.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::close(in[1]);
    });
    std::size_t lines = 0;
    std::thread reader([&] {
      char buf[65536];
      ssize_t n;
      while ((n = ::read(out[0], buf, sizeof buf)) > 0) {
        for (ssize_t i = 0; i < n; ++i) lines += buf[i] == '\n';
      }
    });
    server.run(in[0], out[1], options);
    feeder.join();
    ::close(out[1]);
    reader.join();
    ::close(in[0]);
    ::close(out[0]);
    if (lines != static_cast<std::size_t>(count)) state.SkipWithError("lost replies");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}
BENCHMARK(BM_PipelinedPingsOverPipes)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
