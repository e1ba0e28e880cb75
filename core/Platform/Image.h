// Raster images in memory: the one pixel layout the core hands between decoders, encoders,
// scaling and drawing.
//
// A `Raster` is 8-bit sRGB red, green, blue and alpha per pixel, straight (not
// premultiplied), rows from the top, no padding. `hasAlpha` tells whether the image carries
// an alpha channel at all (a decoded JPEG does not), independently of its pixel values.
//
// Every buffer is sized from a width and a height that are first checked against a pixel cap,
// so a header that claims 100,000 × 100,000 pixels is refused before anything is allocated.
// Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kelvo::image {

// The most pixels any image may have here: 2^27, enough for 16,384 × 8,192 (512 MB of RGBA).
inline constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 27;

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Rgba&) const = default;
};

struct Raster {
  int width = 0;
  int height = 0;
  bool hasAlpha = true;
  std::vector<std::uint8_t> rgba;  // width × height × 4 bytes

  bool operator==(const Raster&) const = default;

  // A raster of the given size filled with `fill`, or nothing when a side is not positive or
  // the pixel count passes `maxPixels`.
  static std::optional<Raster> make(int width, int height, Rgba fill = {},
                                    std::uint64_t maxPixels = kMaxPixels);

  // Whether the pixel list holds exactly width × height × 4 bytes for positive sides.
  bool isValid() const;
  Rgba at(int x, int y) const;
  void set(int x, int y, Rgba c);
};

// Whether a width and height are positive and their product stays within `maxPixels`.
bool fitsCap(std::int64_t width, std::int64_t height, std::uint64_t maxPixels = kMaxPixels);

// An opaque copy composited over `background`, with `hasAlpha` false; an image without alpha
// is returned unchanged.
Raster flattened(const Raster& image, Rgba background);

// High-quality resampling to `width` × `height`: a separable filter whose support widens with
// the reduction (an area average when shrinking, bilinear when enlarging), applied to
// premultiplied colour so that transparent pixels do not bleed. Nothing for an invalid image
// or a target size outside the cap.
std::optional<Raster> resampled(const Raster& image, int width, int height);

}  // namespace kelvo::image
