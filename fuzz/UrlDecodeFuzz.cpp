// Pasted escapes come from anywhere: decoding must never crash, gives valid UTF-8 only, and
// encoding what it gives decodes back to it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Platform/Text.h"
#include "Transforms/TransformEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto decoded = kelvo::TransformEngine::urlDecode(text);
  if (auto out = decoded.text()) {
    if (!kelvo::text::isValidUTF8(*out)) std::abort();
    const std::string encoded = kelvo::TransformEngine::urlEncode(*out);
    if (encoded.find('%') != std::string::npos &&
        kelvo::TransformEngine::urlDecode(encoded).text() != out)
      std::abort();
  }
  return 0;
}
