// Replays fuzz targets' corpus folders (every seed and every crash ever found) as an ordinary
// test, so that the inputs keep being checked in builds without libFuzzer.
//
//   kelvo_fuzz_replay TARGET CORPUS_DIR      one target's corpus
//   kelvo_fuzz_replay --all CORPUS_ROOT      every target, each from CORPUS_ROOT/<target>
//
// With --all, GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX split the targets between processes
// the way they split a GoogleTest program's tests, so CTest runs all of them in a few entries.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "FuzzReplay.h"

namespace {

std::optional<std::size_t> environmentNumber(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (*end != '\0') return std::nullopt;
  return static_cast<std::size_t>(value);
}

// Returns false, having said why, when the corpus is missing or empty.
bool replay(const FuzzTarget& target, const std::filesystem::path& dir) {
  if (!std::filesystem::is_directory(dir)) {
    std::fprintf(stderr, "no corpus folder at %s\n", dir.c_str());
    return false;
  }
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  if (files.empty()) {
    std::fprintf(stderr, "corpus folder %s is empty\n", dir.c_str());
    return false;
  }
  for (const auto& file : files) {
    // Named before it runs: a crash aborts the process, and its output must say which input.
    std::fprintf(stderr, "%s: %s\n", target.name, file.c_str());
    std::fflush(stderr);
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    target.run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  std::printf("replayed %zu inputs of %s from %s\n", files.size(), target.name, dir.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s TARGET CORPUS_DIR | --all CORPUS_ROOT\n", argv[0]);
    return 2;
  }
  if (std::strcmp(argv[1], "--all") == 0) {
    const std::size_t shards = environmentNumber("GTEST_TOTAL_SHARDS").value_or(1);
    const std::size_t index = environmentNumber("GTEST_SHARD_INDEX").value_or(0);
    if (shards == 0 || index >= shards) {
      std::fprintf(stderr, "shard %zu of %zu does not exist\n", index, shards);
      return 2;
    }
    const std::filesystem::path root = argv[2];
    std::size_t failed = 0;
    for (std::size_t i = index; i < kFuzzTargetCount; i += shards) {
      if (!replay(kFuzzTargets[i], root / kFuzzTargets[i].name)) ++failed;
    }
    return failed == 0 ? 0 : 1;
  }
  for (std::size_t i = 0; i < kFuzzTargetCount; ++i) {
    if (std::strcmp(kFuzzTargets[i].name, argv[1]) == 0) {
      return replay(kFuzzTargets[i], argv[2]) ? 0 : 1;
    }
  }
  std::fprintf(stderr, "no fuzz target named %s\n", argv[1]);
  return 2;
}
