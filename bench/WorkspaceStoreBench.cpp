// The workspace store: every change rewrites the whole workspace file, so one `save` (encoding
// the contents and writing them atomically) is the price of each rename, reorder or rule
// switch. Fifty workspaces of a hundred windows each should encode in under 10 ms; with 1 MB
// of extras each (50 MB of Base64 on disk) the save is bound by encoding and the disk.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "Platform/Files.h"
#include "Workspaces/WorkspaceStore.h"

namespace {

using namespace kelvo;

// Measures what it costs to encode, save and decode a file of 50 workspaces with 100 windows each,
// with or without a block of binary extras. `contents` builds the data in memory before any timing
// starts. The save benchmark works on a real file in a temporary folder that is removed
// afterwards, and first checks that the store has read back what was written. Failures abort the
// program, so no figure is reported for work that did not happen.
class BenchFolder {
 public:
  BenchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvo-bench-XXXXXX").string();
    // `mkdtemp` replaces the X's in place, so it needs a writable string, and it creates the
    // folder under a name not yet taken.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~BenchFolder() { std::filesystem::remove_all(path_); }
  // A copy would remove the folder while the other object still uses it.
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

DisplayInfo display(std::uint32_t serial, bool builtin) {
  DisplayInfo info;
  info.id = serial;
  info.name = builtin ? "Built-in Retina Display" : "Desk Monitor " + std::to_string(serial);
  info.vendor = builtin ? 0 : 4321;
  info.model = builtin ? 0 : 9876;
  info.serial = serial;
  info.isBuiltin = builtin;
  info.isMain = builtin;
  // Displays stand side by side by serial: 0 starts at x = 0, 100 at x = 151200.
  info.frame = geometry::Rect(builtin ? 0 : 1512.0 * serial, 0, 1512, 982);
  info.visibleFrame = geometry::Rect(info.frame.origin.x, 25, 1512, 957);
  info.mode = DisplayModeSpec{1512, 982, 3024, 1964, 120};
  return info;
}

WorkspaceStore::Contents contents(std::size_t extrasBytes) {
  WorkspaceStore::Contents made;
  for (int w = 0; w < 50; ++w) {
    // The ids are random, so two calls never give equal contents; a comparison needs the same
    // object. The quarter in 3600.25 makes most of these numbers fractional.
    Workspace workspace(uuid::Uuid::random(), "Client workspace " + std::to_string(w),
                        1.8e9 + w * 3600.25);
    workspace.displays = {display(0, true), display(100 + w, false), display(200 + w, false)};
    // Every third window names a display, with the numbers `display` gives to serial 100 + w, and
    // the rest hold none, so both forms are encoded.
    for (int i = 0; i < 100; ++i) {
      workspace.windows.push_back(WindowSnapshot{
          "com.example.app" + std::to_string(i % 12), "App " + std::to_string(i % 12),
          "Document " + std::to_string(i) + " — project notes and the weekly plan.md",
          geometry::Rect(12.5 * i, 30 + 7.25 * i, 800 + i, 600 - i % 50),
          i % 3 == 0 ? std::optional<std::string>("4321-9876-" + std::to_string(100 + w))
                     : std::nullopt,
          i});
    }
    workspace.audioOutput = AudioDeviceRef{"BuiltInSpeakerDevice", "MacBook Speakers"};
    workspace.focusOn = w % 2 == 0;
    workspace.appsToOpen = {AppRef{"com.example.mail", "Mail"}, AppRef{"com.example.chat", "Chat"}};
    if (extrasBytes > 0) {
      std::string bytes(extrasBytes, '\0');
      // The cast keeps the low 8 bits, so b = 2 in workspace 0 gives 262 - 256 = 6. As 131 is odd,
      // all 256 byte values occur, and `w` shifts the pattern per workspace.
      for (std::size_t b = 0; b < bytes.size(); ++b) bytes[b] = static_cast<char>(b * 131 + w);
      workspace.extras["layout"] = std::move(bytes);
    }
    made.workspaces.push_back(std::move(workspace));
  }
  return made;
}

void BM_WorkspaceFileEncode(benchmark::State& state) {
  const auto made = contents(static_cast<std::size_t>(state.range(0)));
  std::size_t size = 0;
  for (auto _ : state) {
    auto text = WorkspaceStore::encode(made);
    if (!text) std::abort();
    size = text->size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_WorkspaceFileEncode)->Arg(0)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// The whole save: encoding, the atomic write with its fsync, and the rename.
void BM_WorkspaceStoreSave(benchmark::State& state) {
  const auto made = contents(static_cast<std::size_t>(state.range(0)));
  // Declared before the store, so the folder is removed only after the store is destroyed.
  BenchFolder dir;
  const std::string path = dir.file("workspaces.json");
  {
    // The file must exist before the store is built on its path. The block frees the text, which
    // is large with extras, before timing.
    auto text = WorkspaceStore::encode(made);
    if (!text || !files::writeFileAtomically(path, *text)) std::abort();
  }
  WorkspaceStore store(path);
  // Without this check a store that failed to load would have less to save and look fast.
  if (store.contents() != made) {
    std::cerr << "the contents must read back whole\n";
    std::abort();
  }
  for (auto _ : state) {
    if (!store.save()) std::abort();
  }
}
BENCHMARK(BM_WorkspaceStoreSave)->Arg(0)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_WorkspaceFileDecode(benchmark::State& state) {
  // Encoded once, without extras, so the loop times only decoding and freeing the result.
  const auto text = WorkspaceStore::encode(contents(0));
  for (auto _ : state) {
    auto decoded = WorkspaceStore::decode(*text, 1.8e9);
    if (!decoded) std::abort();
    benchmark::DoNotOptimize(decoded);
  }
}
BENCHMARK(BM_WorkspaceFileDecode)->Unit(benchmark::kMillisecond);

}  // namespace
