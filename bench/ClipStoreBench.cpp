// Clipboard store throughput: recording a copy that carries a 10 MB image, and trimming a
// history of 10,000 clips, both against a database file as the desktop program uses it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ClipStore.h"

namespace {

class BenchFolder {
 public:
  BenchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvo-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~BenchFolder() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void BM_ClipStoreAddImage10MB(benchmark::State& state) {
  BenchFolder folder;
  kelvo::ClipStore store(folder.file("clipboard.sqlite"));
  std::string image(10 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<char>((i * 2654435761u) >> 13);
  std::int64_t n = 0;
  for (auto _ : state) {
    // A distinct image each time, so every call records a new clip.
    std::string stamp = std::to_string(n++);
    image.replace(0, stamp.size(), stamp);
    auto result = store.add({{"public.png", image}, {"public.utf8-plain-text", ""}},
                            kelvo::ClipKind::image, "Image", "", "Preview", "com.preview", 3000,
                            2000, std::nullopt, static_cast<double>(n));
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.size()));
}
BENCHMARK(BM_ClipStoreAddImage10MB)->Unit(benchmark::kMillisecond);

// Copying the same 10 MB image again: the fingerprint finds the clip, nothing is written.
void BM_ClipStoreAddRepeat10MB(benchmark::State& state) {
  BenchFolder folder;
  kelvo::ClipStore store(folder.file("clipboard.sqlite"));
  std::vector<kelvo::ClipContent> contents{{"public.png", std::string(10 * 1024 * 1024, 'i')}};
  store.add(contents, kelvo::ClipKind::image, "Image", "", std::nullopt, std::nullopt, 1, 1,
            std::nullopt, 0);
  double at = 1;
  for (auto _ : state) {
    auto result = store.add(contents, kelvo::ClipKind::image, "Image", "", std::nullopt,
                            std::nullopt, 1, 1, std::nullopt, at++);
    if (result.isNew) state.SkipWithError("a repeat made a new clip");
  }
  state.SetBytesProcessed(state.iterations() * 10 * 1024 * 1024);
}
BENCHMARK(BM_ClipStoreAddRepeat10MB)->Unit(benchmark::kMillisecond);

void BM_ClipStoreTrim10k(benchmark::State& state) {
  BenchFolder folder;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string path = folder.file("clipboard-" + std::to_string(round++) + ".sqlite");
    auto store = std::make_unique<kelvo::ClipStore>(path);
    for (int i = 0; i < 10000; ++i) {
      std::string text = "clip number " + std::to_string(i) + " with some words to index";
      store->add({{"public.utf8-plain-text", text}}, kelvo::ClipKind::text, text, text, "Notes",
                 "com.notes", 0, 0, "/thumbs/" + std::to_string(i) + ".png", i);
    }
    state.ResumeTiming();
    auto paths = store->trim(0, std::nullopt, 20000);
    state.PauseTiming();
    if (paths.size() != 10000) state.SkipWithError("trim did not delete every clip");
    store.reset();
    std::filesystem::remove(path);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ClipStoreTrim10k)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
