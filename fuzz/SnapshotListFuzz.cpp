// The snapshot list is another tool's output: reading it must never crash, and never gives
// more instants than it has lines with the marker.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Health/StorageCategory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  static const auto zone = kelvo::calendar::TimeZone::named("Europe/Berlin");
  auto instants = kelvo::TimeMachineSnapshots::parse(text, *zone);
  std::size_t markers = 0;
  for (auto at = text.find("com.apple.TimeMachine."); at != std::string_view::npos;
       at = text.find("com.apple.TimeMachine.", at + 1)) {
    ++markers;
  }
  if (instants.size() > markers) std::abort();
  return 0;
}
