// The where-from texts a download carries, as recorded by whatever fetched it: the input is
// split at NUL bytes into the list of texts. No input may crash the reader or hang it; the
// origin it gives reads as valid UTF-8, is never blank, and links only to one of the texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "Finder/QuickLookPeek.h"
#include "Platform/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> values;
  for (std::size_t start = 0;;) {
    const auto end = bytes.find('\0', start);
    values.emplace_back(bytes.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  const auto origin = kelvo::WhereFrom::describe(values);
  if (!origin) return 0;
  if (origin->label.empty() || !kelvo::text::isValidUTF8(origin->label)) std::abort();
  if (kelvo::text::graphemeCount(origin->label) > 40 && !origin->label.starts_with("Mail from ") &&
      origin->link == std::nullopt) {
    std::abort();  // a shown text is cut to 39 characters and the ellipsis
  }
  if (origin->link) {
    bool found = false;
    for (const auto& value : values) {
      const std::string repaired = kelvo::text::repairUTF8(value);
      if (kelvo::text::trimWhitespaceAndNewlines(repaired) == *origin->link) found = true;
    }
    if (!found) std::abort();
  }
  return 0;
}
