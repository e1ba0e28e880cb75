// Pasted JSON comes from anywhere: validation must never crash, and a text it accepts must
// re-space into valid JSON whose two forms agree with each other.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "AI/JSONValue.h"
#include "Platform/Text.h"
#include "Transforms/JSONFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)kelvo::JSONFormat::isStructured(text);
  (void)kelvo::JSONFormat::quote(text);
  if (kelvo::JSONFormat::error(text)) return 0;
  const std::string_view trimmed = kelvo::text::trimWhitespaceAndNewlines(text);
  const auto pretty = kelvo::JSONFormat::respace(trimmed, true);
  const auto minified = kelvo::JSONFormat::respace(trimmed, false);
  if (!minified) std::abort();  // minifying never grows a text
  if (!kelvo::JSONValue::parse(*minified)) std::abort();
  if (pretty) {
    if (kelvo::JSONFormat::respace(*pretty, false) != minified) std::abort();
  }
  return 0;
}
