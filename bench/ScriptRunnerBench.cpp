// The script runner's costs: starting a run against a bare spawn, capturing a talkative
// script, the time a time-out adds, scanning a large scripts folder, and the process list.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Launcher/ProcessList.h"
#include "Launcher/ScriptCommandLibrary.h"

// Each benchmark prepares its script or text before the timed loop, so the loop holds only the
// call being measured. Two pairs are meant to be read together: `runSync` and `spawnAndWait` start
// the same program or the same script body, and the gap between them is what the runner adds. The
// time-out cases report manual time instead, with the allowed run time taken off.
extern char** environ;

namespace {

namespace lib = kelvo::ScriptCommandLibrary;

// Owns a temporary directory, so it must outlive the loop that runs the scripts inside it.
struct Folder {
  std::string path;
  Folder() {
    // `mkdtemp` overwrites the six X's in place, which is why the pattern is a writable string.
    std::string pattern = std::filesystem::temp_directory_path().string() + "/kelvo-bench-XXXXXX";
    path = ::mkdtemp(pattern.data());
  }
  ~Folder() { std::filesystem::remove_all(path); }
};

kelvo::ScriptCommand writeScript(const std::string& path, const std::string& body) {
  std::string text =
      "#!/bin/sh\n# @raycast.schemaVersion 1\n# @raycast.title Bench\n" + body + "\n";
  // The unnamed stream closes at the end of this statement, so the text is on file before the
  // script is run; Linux refuses to execute a file still open for writing.
  std::ofstream(path) << text;
  ::chmod(path.c_str(), 0755);
  // The dereference relies on the header lines above being enough for `parse` to return a command.
  return *kelvo::ScriptCommand::parse(text, path);
}

void spawnAndWait(const char* path, bool toNull) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (toNull) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  char* argv[] = {const_cast<char*>(path), nullptr};
  // Waiting only after a successful spawn matters: `pid` would otherwise still be -1, which tells
  // `waitpid` to take any child.
  if (posix_spawn(&pid, path, &actions, nullptr, argv, environ) == 0) ::waitpid(pid, nullptr, 0);
  posix_spawn_file_actions_destroy(&actions);
}

void BM_RunSyncTrue(benchmark::State& state) {
  kelvo::ScriptCommand command;
  command.path = "/bin/true";
  command.title = "true";
  for (auto _ : state) benchmark::DoNotOptimize(lib::runSync(command, {}, 30));
}
BENCHMARK(BM_RunSyncTrue)->Unit(benchmark::kMicrosecond);

void BM_BareSpawnTrue(benchmark::State& state) {
  for (auto _ : state) spawnAndWait("/bin/true", false);
}
BENCHMARK(BM_BareSpawnTrue)->Unit(benchmark::kMicrosecond);

constexpr const char* kFiveMegabytes = "head -c 5000000 /dev/zero | tr '\\0' a";

void BM_RunSyncFiveMegabytes(benchmark::State& state) {
  Folder folder;
  auto command = writeScript(folder.path + "/big.sh", kFiveMegabytes);
  for (auto _ : state) benchmark::DoNotOptimize(lib::runSync(command, {}, 60));
}
BENCHMARK(BM_RunSyncFiveMegabytes)->Unit(benchmark::kMillisecond);

void BM_FiveMegabytesToDevNull(benchmark::State& state) {
  Folder folder;
  auto command = writeScript(folder.path + "/big.sh", kFiveMegabytes);
  for (auto _ : state) spawnAndWait(command.path.c_str(), true);
}
BENCHMARK(BM_FiveMegabytesToDevNull)->Unit(benchmark::kMillisecond);

// From the deadline to the return: the process listing, plus the grace for a script that
// ignores SIGTERM.
void timeoutOverrun(benchmark::State& state, const std::string& body) {
  Folder folder;
  auto command = writeScript(folder.path + "/slow.sh", body);
  constexpr double kTimeout = 0.2;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(lib::runSync(command, {}, kTimeout));
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A return 0.25 s after the start is reported as 50 ms.
    state.SetIterationTime(seconds - kTimeout);
  }
}
void BM_TimeOutToReturn(benchmark::State& state) {
  timeoutOverrun(state, "sleep 60");
}
BENCHMARK(BM_TimeOutToReturn)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
void BM_TimeOutToReturnStubborn(benchmark::State& state) {
  // An ignored signal stays ignored across exec, so the background `sleep 60` disregards TERM too,
  // while the loop keeps the shell itself alive.
  timeoutOverrun(state, "trap '' TERM; sleep 60 & while :; do sleep 0.1; done");
}
BENCHMARK(BM_TimeOutToReturnStubborn)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_ScanThousandScripts(benchmark::State& state) {
  Folder folder;
  for (int i = 0; i < 1000; ++i) {
    // The body's first line lands right after the title line, so the mode joins the script's
    // header comments.
    writeScript(folder.path + "/script" + std::to_string(i) + ".sh",
                "# @raycast.mode compact\necho " + std::to_string(i));
  }
  for (auto _ : state) benchmark::DoNotOptimize(lib::scan(folder.path, "en_US"));
}
BENCHMARK(BM_ScanThousandScripts)->Unit(benchmark::kMillisecond);

void BM_ProcessListParseAndMatch(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 2000; ++i) {
    // For i = 1 the row reads "101 1.5 1007 alice Helper Process 1"; four rows in five carry the
    // helper name, so most reach the match.
    text += "  " + std::to_string(100 + i) + "  " + std::to_string(i % 50) + ".5 " +
            std::to_string(1000 + i * 7) + " " + (i % 3 ? "alice" : "root") +
            (i % 5 ? " Helper Process " : " Safari ") + std::to_string(i) + "\n";
  }
  for (auto _ : state) {
    auto rows = kelvo::ProcessList::parse(text);
    benchmark::DoNotOptimize(kelvo::ProcessList::matching("helper", rows, "alice", 50));
  }
}
BENCHMARK(BM_ProcessListParseAndMatch)->Unit(benchmark::kMicrosecond);

}  // namespace
