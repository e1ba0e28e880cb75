// Launch agents are property lists any program may write: reading one must never crash, and
// an agent is reported only with an absolute program that is missing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Health/LeftoverDetector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelvo::files::MemoryFileSystem fs;
  fs.addFile("/present");
  fs.addFile("/agents/a.plist", std::string(reinterpret_cast<const char*>(data), size));
  for (const auto& agent : kelvo::OrphanedLaunchAgents::find("/agents", fs)) {
    if (!agent.program.starts_with('/') || agent.program == "/present") std::abort();
  }
  return 0;
}
