// The release service's documents come from the network: reading one must never crash, and an
// offered release is always newer than what runs and carries its installable archive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include "Ship/UpdatePolicy.h"

namespace {

void check(const kelvo::UpdateCheckResult::Value& result) {
  using namespace kelvo;
  if (auto* available = std::get_if<UpdateCheckResult::Available>(&result)) {
    if (!available->release.appArchive() || !(SemanticVersion{1, 0, 0} < available->version)) {
      std::abort();
    }
    if (available->release.draft) std::abort();
  }
  if (auto* none = std::get_if<UpdateCheckResult::NoInstallableAsset>(&result)) {
    if (none->release.appArchive()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  using namespace kelvo;
  if (auto release = GitHubRelease::decode(bytes).release) {
    (void)release->appArchive();
    (void)release->version();
  }
  for (bool allow : {false, true}) {
    check(UpdatePolicy::interpret(200, bytes, "1.0.0", allow));
    check(UpdatePolicy::interpretList(200, bytes, "1.0.0", allow));
  }
  return 0;
}
