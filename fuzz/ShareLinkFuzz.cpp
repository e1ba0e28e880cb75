// A pasted import link. Whatever decodes is a valid document whose own link decodes to the
// same document. Anything else is one ShareError; no input may crash the decoder, make it
// throw anything else or make it hold more than the inflate limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "Sharing/ShareCodec.h"

namespace {

void requireShareLink(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)kelvo::ShareCodec::looksLikeLink(text);
  kelvo::ShareDocument document;
  try {
    document = kelvo::ShareCodec::decodeLink(text);
  } catch (const kelvo::ShareError&) {
    return 0;
  }
  requireShareLink(!document.items.empty() &&
                   document.items.size() <= kelvo::ShareLimits::maxItems);
  const std::optional<std::string> link = kelvo::ShareCodec::makeLink(document, 1 << 20).url();
  requireShareLink(link.has_value());
  if (link->size() <= kelvo::ShareLimits::maxLinkPayloadChars) {
    requireShareLink(kelvo::ShareCodec::decodeLink(*link) == document);
  }
  return 0;
}
