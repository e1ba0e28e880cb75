// Copied texts and messages come from anywhere: finding codes, links, phone numbers,
// addresses, error lines and passages in them must never crash, must end in time, and must
// report only spans that lie inside the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Clipboard/TextPicks.h"
#include "Platform/DataDetector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  static const kelvo::DataDetector detector = kelvo::systemDataDetector("US");
  for (const auto& d : detector(text))
    if (d.begin > d.end || d.end > text.size()) std::abort();
  const auto picks = kelvo::TextPicks::suggest(text, 5, detector);
  if (picks.size() > 5) std::abort();
  for (const auto& p : picks)
    if (p.value.empty()) std::abort();
  return 0;
}
