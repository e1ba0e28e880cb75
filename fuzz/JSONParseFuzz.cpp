// Parses arbitrary bytes as JSON; whatever parses must write out and read back as an equal
// value, and both writers must give valid, re-parsable text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "AI/JSONValue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = kelvo::JSONValue::parse(text);
  if (!value) return 0;
  auto compact = kelvo::JSONValue::parse(value->encoded());
  auto pretty = kelvo::JSONValue::parse(value->prettyString());
  if (!compact || !pretty) std::abort();
  // NaN cannot come from a parse, so a round trip must give an equal value.
  if (!(*compact == *value) || !(*pretty == *value)) std::abort();
  if (compact->encoded() != value->encoded()) std::abort();
  return 0;
}
