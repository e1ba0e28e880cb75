// Fits arbitrary bytes (repaired to UTF-8, as at the edge) to several limits; the result must
// never be longer than its limit.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "HUDText.h"
#include "Platform/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text =
      kelvo::text::repairUTF8(std::string_view(reinterpret_cast<const char*>(data), size));
  for (std::int64_t limit : {-1, 0, 1, 2, 7, 120}) {
    const std::string fitted = kelvo::HUDText::fit(text, limit);
    if (kelvo::text::graphemeCount(fitted) > static_cast<std::size_t>(limit < 0 ? 0 : limit)) {
      std::abort();
    }
  }
  return 0;
}
