// The suggester's linear scan for a link with tracking parameters against the pattern it
// stands in for, on texts of up to a few KB (the pattern is quadratic in a long run of links).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Platform/Regex.h"
#include "Transforms/TransformCatalog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  static const kelvo::Regex pattern("https?://\\S*[?&](utm_|fbclid|gclid)");
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto expected = pattern.find(text, 1 << 30);
  if (expected.timedOut) return 0;
  if (kelvo::TransformSuggester::containsTrackingLink(text) != expected.match.has_value()) {
    std::abort();
  }
  return 0;
}
