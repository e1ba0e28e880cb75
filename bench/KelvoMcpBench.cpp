// kelvo-mcp as a process: what an AI tool waits for when it starts the program.
//   BM_SpawnTrueBaseline spawning /bin/true, the floor of the process figures
//   BM_HookNoListener    wall time of `kelvo-mcp hook Stop` with nobody on the bridge socket
//   BM_HookLongMessage   the same with a 330-character message, which is cut to 200
//   BM_StartToInitialize time from spawning serve mode to its "initialize" reply
//   BM_PipelinedPing     ping requests answered per second over one stdio session
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

struct Child {
  pid_t pid = -1;
  int in = -1;   // the child's standard input, our end
  int out = -1;  // the child's standard output, our end
};

// A scratch folder for the data folder and the preferences, shared by all runs.
const std::string& scratch() {
  static const std::string dir = [] {
    std::string tmpl =
        std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/kelvo-bench-XXXXXX";
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    ::setenv("KELVO_PREFERENCES_DIR", tmpl.c_str(), 1);
    std::signal(SIGPIPE, SIG_IGN);
    return tmpl;
  }();
  return dir;
}

Child spawn(std::vector<std::string> args, const char* program = KELVO_MCP_PATH) {
  int inPipe[2], outPipe[2];
  if (::pipe2(inPipe, O_CLOEXEC) || ::pipe2(outPipe, O_CLOEXEC)) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Child c;
  if (::posix_spawn(&c.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("spawn");
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  c.in = inPipe[1];
  c.out = outPipe[0];
  return c;
}

void writeAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n <= 0) throw std::runtime_error("write");
    done += static_cast<size_t>(n);
  }
}

// Reads until `lines` line feeds have arrived.
void readLines(int fd, size_t lines) {
  char buf[65536];
  while (lines > 0) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) throw std::runtime_error("kelvo-mcp stopped answering");
    for (ssize_t i = 0; i < n; ++i) lines -= buf[i] == '\n';
  }
}

int finish(Child& c) {
  if (c.in >= 0) ::close(c.in);
  char buf[4096];
  while (::read(c.out, buf, sizeof buf) > 0) {
  }
  ::close(c.out);
  int status = 0;
  ::waitpid(c.pid, &status, 0);
  return status;
}

// The floor under the figures below: spawning a program that does nothing.
void BM_SpawnTrueBaseline(benchmark::State& state) {
  for (auto _ : state) {
    Child c = spawn({}, "/bin/true");
    finish(c);
  }
}
BENCHMARK(BM_SpawnTrueBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HookNoListener(benchmark::State& state) {
  const std::string data = scratch() + "/no-listener";
  for (auto _ : state) {
    Child c = spawn({"hook", "Stop", "--agent", "codex", "--data-dir", data});
    writeAll(c.in, R"({"hook_event_name":"Stop","session_id":"s1","cwd":"/w"})");
    if (finish(c) != 0) state.SkipWithError("hook exited non-zero");
  }
}
BENCHMARK(BM_HookNoListener)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HookLongMessage(benchmark::State& state) {
  const std::string data = scratch() + "/no-listener";
  const std::string input = R"({"hook_event_name":"Notification","session_id":"s1","message":")" +
                            std::string(330, 'w') + "\"}";
  for (auto _ : state) {
    Child c = spawn({"hook", "Notification", "--data-dir", data});
    writeAll(c.in, input);
    if (finish(c) != 0) state.SkipWithError("hook exited non-zero");
  }
}
BENCHMARK(BM_HookLongMessage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StartToInitialize(benchmark::State& state) {
  const std::string init =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})"
      "\n";
  for (auto _ : state) {
    Child c = spawn({"--data-dir", scratch()});
    writeAll(c.in, init);
    readLines(c.out, 1);
    state.PauseTiming();
    finish(c);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartToInitialize)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PipelinedPing(benchmark::State& state) {
  const size_t count = static_cast<size_t>(state.range(0));
  std::string batch;
  for (size_t i = 0; i < count; ++i) {
    batch += R"({"jsonrpc":"2.0","id":)" + std::to_string(i) + R"(,"method":"ping"})" + "\n";
  }
  for (auto _ : state) {
    state.PauseTiming();
    Child c = spawn({"--data-dir", scratch()});
    writeAll(c.in, R"({"jsonrpc":"2.0","id":"w","method":"ping"})"
                   "\n");
    readLines(c.out, 1);  // started and serving
    state.ResumeTiming();
    std::thread writer([&] { writeAll(c.in, batch); });
    readLines(c.out, count);
    writer.join();
    state.PauseTiming();
    finish(c);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}
BENCHMARK(BM_PipelinedPing)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
