// Decoding and encoding of PNG, JPEG and HEIC files in memory, with control over the
// metadata they carry.
//
// Decoders sniff the format from the bytes, read the header first and refuse an image whose
// pixel count passes the cap before any pixel buffer is allocated. Encoders write exactly
// what they are given: a PNG with no properties holds only its IHDR, IDAT and IEND chunks;
// resolution goes into PNG pHYs (pixels per metre), JPEG JFIF density (dots per inch) or a
// HEIC Exif block (XResolution/YResolution per inch).
//
// libpng, libjpeg-turbo and libheif (HEVC through x265) underneath. Every function is safe to
// call from any thread at the same time. Failures are nothing, never exceptions.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Image.h"

namespace kelvo::image {

enum class FileFormat { png, jpeg, heic };

// The format named by the file's first bytes, or nothing.
std::optional<FileFormat> sniff(std::string_view bytes);

// The first image of a PNG, JPEG or HEIC file, or nothing when it cannot be read or has more
// than `maxPixels` pixels.
std::optional<Raster> decode(std::string_view bytes, std::uint64_t maxPixels = kMaxPixels);

// What an encoder may write besides the pixels.
struct ImageProperties {
  std::optional<double> dpi;                     // horizontal and vertical resolution
  std::map<std::string, std::string> textItems;  // PNG tEXt chunks (keyword, Latin-1 text)
  std::optional<std::string> exif;               // a TIFF-structured Exif block ("II*\0"/"MM\0*")
  bool operator==(const ImageProperties&) const = default;
};

// PNG, 8 bits per channel, RGBA when the image has alpha and RGB otherwise.
std::optional<std::string> encodePNG(const Raster& image, const ImageProperties& properties = {});
// Baseline JPEG of the colour channels (alpha is ignored: flatten first); quality 0 to 1.
std::optional<std::string> encodeJPEG(const Raster& image, double quality,
                                      std::optional<double> dpi = std::nullopt);
// HEIC through the HEVC encoder; quality 0 to 1; alpha kept as an auxiliary image.
std::optional<std::string> encodeHEIC(const Raster& image, double quality,
                                      std::optional<double> dpi = std::nullopt);

// Whether this build can write each format now (HEIC needs an HEVC encoder).
bool canEncode(FileFormat format);

// A minimal little-endian Exif block holding XResolution, YResolution (both `dpi`) and
// ResolutionUnit inch, for formats that carry resolution only there.
std::string resolutionExif(double dpi);

// Registers libheif's codecs once, before any context exists, so that threads that start at the
// same moment do not race in it; every reader and writer of HEIC calls it first.
void initialiseHeif();

}  // namespace kelvo::image
