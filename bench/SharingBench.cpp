// Receiving set-ups: the library scan reads up to 200 share files whenever the folder changes,
// the import plan checks every received script for risks before the list is shown, and the
// workspace match searches every pairing of up to six displays. All run while the user waits.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "Platform/Files.h"
#include "Sharing/ShareCodec.h"
#include "Sharing/ShareImport.h"
#include "Sharing/ShareLibrary.h"
#include "Sharing/WorkspaceShape.h"

namespace {

using namespace kelvo;

// A valid share file just under the 512 KB cap: one pack of 200 snippets.
std::string bigShareFile() {
  ShareDocument doc;
  SharedSnippetPack pack{"Pack", std::nullopt, {}};
  for (int i = 0; i < 200; ++i) {
    pack.snippets.push_back({"Snippet " + std::to_string(i), std::nullopt, std::string(2500, 'x')});
  }
  doc.items.push_back({pack});
  std::string bytes = ShareCodec::fileData(doc);
  while (bytes.size() > ShareLimits::maxFileBytes) {
    for (auto& s : std::get<SharedSnippetPack>(doc.items[0].value).snippets) s.body.pop_back();
    bytes = ShareCodec::fileData(doc);
  }
  return bytes;
}

void BM_ScanLibrary200(benchmark::State& state) {
  char pattern[] = "/tmp/kelvo-bench-library-XXXXXX";
  const std::string root = ::mkdtemp(pattern);
  const std::string bytes = bigShareFile();
  for (int i = 0; i < 200; ++i) {
    files::writeFileAtomically(root + "/f" + std::to_string(i) + ".kelvo", bytes);
  }
  std::size_t found = 0;
  for (auto _ : state) {
    auto items = ShareLibrary::scan(root, {});
    found = items.size();
    benchmark::DoNotOptimize(items);
  }
  state.counters["files"] = static_cast<double>(found);
  state.counters["bytes"] = static_cast<double>(bytes.size());
  for (int i = 0; i < 200; ++i) files::removeFile(root + "/f" + std::to_string(i) + ".kelvo");
  ::rmdir(root.c_str());
}
BENCHMARK(BM_ScanLibrary200)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlanFiftyCraftedScripts(benchmark::State& state) {
  ShareDocument doc;
  for (int i = 0; i < 50; ++i) {
    std::string source;
    const char* word = i % 2 == 0 ? "eval " : "find ";
    while (source.size() + 5 <= 16384) source += word;
    doc.items.push_back({SharedScript{"s" + std::to_string(i) + ".sh", source}});
  }
  for (auto _ : state) {
    auto plan = ShareImporter::plan(doc, ShareSource::link(), {});
    benchmark::DoNotOptimize(plan);
  }
}
BENCHMARK(BM_PlanFiftyCraftedScripts)->Unit(benchmark::kMillisecond);

void BM_MatchSixIdentical(benchmark::State& state) {
  std::vector<ShapeDisplay> shared(6, ShapeDisplay{"D", false, false, 2560, 1440, 0, 0});
  std::vector<DisplayInfo> current(6);
  for (std::uint32_t i = 0; i < 6; ++i) {
    current[i].id = i + 1;
    current[i].frame = {0, 0, 2560, 1440};
    current[i].visibleFrame = {0, 25, 2560, 1415};
  }
  for (auto _ : state) {
    auto m = WorkspaceShape::match(shared, current);
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_MatchSixIdentical)->Unit(benchmark::kMicrosecond);

}  // namespace
