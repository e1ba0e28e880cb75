// The system search manifest, a file the assistant writes but anything may have replaced.
// Whatever loads writes again and reads back as the same manifest, loading from a file agrees
// with parsing the bytes, and the planner takes its items; no input may crash the reader.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "Intents/SpotlightPlanner.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// One file per process, rewritten for each input.
const std::string& scratchPath() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/intent-manifest-fuzz-" +
           std::to_string(::getpid()) + ".json";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto parsed = kelvo::SpotlightManifest::parse(bytes);
  { std::ofstream(scratchPath(), std::ios::binary | std::ios::trunc) << bytes; }
  auto loaded = kelvo::SpotlightManifest::load(scratchPath());
  ::unlink(scratchPath().c_str());
  require(parsed == loaded);
  if (!parsed) return 0;
  if (auto text = parsed->json()) {
    auto again = kelvo::SpotlightManifest::parse(*text);
    require(again && *again == *parsed);
  }
  const std::set<kelvo::SpotlightKind> enabled = {kelvo::SpotlightKind::clip};
  kelvo::SpotlightPlan plan = kelvo::SpotlightPlanner::plan({}, parsed->items, enabled);
  auto after = kelvo::SpotlightPlanner::applied(plan, parsed->items);
  require(kelvo::SpotlightPlanner::plan({}, after, enabled).deletions.empty());
  return 0;
}
