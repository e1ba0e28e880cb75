// Decodes arbitrary bytes as UTF-8. The repaired text must be well-formed, equal to the input
// when the input was, the same as re-encoding the decoded code points, and unchanged by a
// second repair; the well-formed prefix must be well-formed and end where decoding first
// meets U+FFFD from ill-formed bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Platform/Utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvo;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string repaired = utf8::repaired(text);
  if (!utf8::isValid(repaired)) std::abort();
  if (utf8::repaired(repaired) != repaired) std::abort();
  std::size_t prefix = utf8::validPrefixLength(text);
  if (prefix > size || !utf8::isValid(text.substr(0, prefix))) std::abort();
  if ((prefix == size) != (repaired == text)) std::abort();

  std::string reencoded;
  std::size_t offset = 0;
  std::size_t firstFault = size;
  while (offset < size) {
    std::size_t start = offset;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + start;
    char32_t c;
    int n = utf8::decode(p, p + (size - start), c);
    if (n < 0 && firstFault == size) firstFault = start;
    if (utf8::next(text, offset) != c) std::abort();
    if (offset != start + static_cast<std::size_t>(n > 0 ? n : -n)) std::abort();
    utf8::append(reencoded, c);
  }
  if (reencoded != repaired || firstFault != prefix) std::abort();
  return 0;
}
