// An Electron app's update configuration and its feed file are any app's YAML: reading must
// never crash, and a feed address is always a secure web address that parses, its path ending
// in the feed file (a query of the configured address stays after it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Health/UpdateSources.h"
#include "Platform/Url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string yaml(reinterpret_cast<const char*>(data), size);
  using namespace kelvo;
  for (const auto& [key, value] : ElectronUpdateConfig::fields(yaml)) {
    if (key.find('\n') != std::string::npos || value.find('\n') != std::string::npos) std::abort();
  }
  if (auto link = ElectronUpdateConfig::feedURL(yaml)) {
    auto parsed = url::parse(*link);
    if (!parsed || parsed->scheme != "https" || !parsed->path.ends_with("/latest-mac.yml")) {
      std::abort();
    }
  }
  if (auto version = ElectronUpdateConfig::latestVersion(yaml); version && version->empty()) {
    std::abort();
  }
  return 0;
}
