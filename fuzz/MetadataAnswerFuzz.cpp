// Feeds arbitrary bytes to the reader of the model service's answers: it either gives a
// record that survives its own JSON form, or fails with one of its two errors.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "MetadataProvider.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    kelvo::ScreenshotMetadata metadata = kelvo::AnthropicMetadataProvider::parse(bytes);
    if (kelvo::ScreenshotMetadata::fromJSON(metadata.toJSON()) != metadata) std::abort();
  } catch (const kelvo::MetadataError& error) {
    if (error.description().empty() || error.isTransient()) std::abort();
  } catch (const kelvo::MetadataJSONError&) {
  }
  return 0;
}
