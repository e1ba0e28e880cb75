// Feeds arbitrary typed text to the focus-session duration reader: nothing may crash, and
// any result lies in the session range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ScreenModes/FocusSession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto minutes = kelvo::FocusSession::parseMinutes(text);
  if (minutes &&
      (*minutes < kelvo::FocusSession::rangeMin || *minutes > kelvo::FocusSession::rangeMax)) {
    std::abort();
  }
  return 0;
}
