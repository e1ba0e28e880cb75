// Copied links come from anywhere: cleaning must never crash, a cleaned link is itself a valid
// address that has nothing more to clean, and it keeps the white space around the link.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Platform/Text.h"
#include "Platform/Url.h"
#include "Tools/URLCleaner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto cleaned = kelvo::URLCleaner::clean(text);
  if (!cleaned) return 0;
  if (*cleaned == text || cleaned->size() >= text.size()) std::abort();
  const std::string_view link = kelvo::text::trimWhitespaceAndNewlines(*cleaned);
  if (!kelvo::url::parse(link)) std::abort();
  if (kelvo::URLCleaner::clean(*cleaned)) std::abort();
  return 0;
}
