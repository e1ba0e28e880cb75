// Pasted Base64 comes from anywhere: decoding must never crash, and a text it decodes must
// encode back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Platform/Base64.h"
#include "Platform/Text.h"
#include "Transforms/TransformEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto decoded = kelvo::TransformEngine::base64Decode(text);
  if (auto out = decoded.text()) {
    if (!kelvo::text::isValidUTF8(*out)) std::abort();
    const auto again =
        kelvo::TransformEngine::base64Decode(kelvo::TransformEngine::base64Encode(*out));
    if (again.text() != out) std::abort();
  }
  return 0;
}
