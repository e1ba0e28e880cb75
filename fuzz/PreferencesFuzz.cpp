// Property lists from the preferences folder: XML or binary, checked for nesting, cycles and
// unfolded size before libplist sees them, and one data key set in them by the preferences
// store.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "Platform/Preferences.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)kelvo::preferences::parse(bytes, "memory.enabled");
  // Setting one key keeps the list readable and the bytes exactly as given.
  auto written = kelvo::plist::withData(bytes, "list.unreadable", bytes);
  if (const std::string* list = std::get_if<std::string>(&written)) {
    auto root = kelvo::plist::parse(*list);
    if (!root) std::abort();
    const kelvo::plist::Value* kept = root->find("list.unreadable");
    if (!kept || !kept->data() || kept->data()->bytes != bytes) std::abort();
  }
  return 0;
}
