// The metadata reader walks chunks, segments, resources and Exif IFDs of files from anywhere:
// it must never crash or read outside the bytes, and must answer the same twice.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Capture/RedactedImage.h"
#include "Platform/ImageMetadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto found = kelvo::image::readMetadata(bytes);
  if (!(found == kelvo::image::readMetadata(bytes))) std::abort();
  kelvo::image::MetadataFound exif;
  kelvo::image::readExif(bytes, exif);
  if (kelvo::RedactedImage::metadataGroups(bytes).size() > 5) std::abort();
  return 0;
}
