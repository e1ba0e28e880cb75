// A dropped share file. Whatever decodes is a valid document: written again as a file and as
// compact JSON it reads back as the same document. Anything else is one ShareError; no input
// may crash the decoder or make it throw anything else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Sharing/ShareCodec.h"
#include "Sharing/ShareJSON.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  kelvo::ShareDocument document;
  try {
    document = kelvo::ShareCodec::decodeFile(bytes);
  } catch (const kelvo::ShareError&) {
    return 0;
  }
  require(!document.items.empty() && document.items.size() <= kelvo::ShareLimits::maxItems);
  const std::string file = kelvo::ShareCodec::fileData(document);
  if (file.size() <= kelvo::ShareLimits::maxFileBytes) {
    require(kelvo::ShareCodec::decodeFile(file) == document);
  }
  require(kelvo::ShareValidator::document(kelvo::ShareJSON::object(document).encoded()) ==
          document);
  return 0;
}
