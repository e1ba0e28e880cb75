// The App Store tool's listing is another program's output: reading must never crash, and
// every name read is free of the blanks around it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Health/AppUpdates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (const auto& update : kelvo::UpdateCheck::parseMas(text)) {
    const std::string& name = update.name;
    if (update.source != "App Store" || name.find('\n') != std::string::npos) std::abort();
    if (!name.empty() && (name.front() == ' ' || name.front() == '\t' || name.back() == ' ' ||
                          name.back() == '\t')) {
      std::abort();
    }
  }
  return 0;
}
