/*
 * Creates, reads, flattens and rescales 8-bit RGBA pixel buffers held in memory. `Raster::make`
 * and `resampled` pass the requested size through `fitsCap` before allocating, so their index
 * arithmetic works on sides known to be positive. Rescaling takes two passes: `tapsFor` turns each
 * axis into a table of source positions and weights, then `resampled` applies one table along the
 * rows and the other down the columns. No state is shared between calls, and only `Raster::set`
 * changes an existing raster.
 */
#include "Platform/Image.h"

#include <algorithm>
#include <cmath>

namespace kelvo::image {

// Each side is held to INT32_MAX first, so the 64-bit product stays below 2^62 and cannot wrap.
// With the default cap, 20,000 × 10,000 gives 200,000,000, more than 134,217,728, and is refused.
bool fitsCap(std::int64_t width, std::int64_t height, std::uint64_t maxPixels) {
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return false;
  return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <= maxPixels;
}

std::optional<Raster> Raster::make(int width, int height, Rgba fill, std::uint64_t maxPixels) {
  if (!fitsCap(width, height, maxPixels)) return std::nullopt;
  Raster r;
  r.width = width;
  r.height = height;
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  r.rgba.resize(count * 4);
  for (std::size_t i = 0; i < count; ++i) {
    r.rgba[i * 4] = fill.r;
    r.rgba[i * 4 + 1] = fill.g;
    r.rgba[i * 4 + 2] = fill.b;
    r.rgba[i * 4 + 3] = fill.a;
  }
  return r;
}

bool Raster::isValid() const {
  return width > 0 && height > 0 &&
         rgba.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
}

// Does no bounds check: the caller must keep 0 <= x < width and 0 <= y < height. With width 10,
// pixel (3, 2) is number 23 and starts at byte 92.
Rgba Raster::at(int x, int y) const {
  const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
  return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

void Raster::set(int x, int y, Rgba c) {
  const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
  rgba[i] = c.r;
  rgba[i + 1] = c.g;
  rgba[i + 2] = c.b;
  rgba[i + 3] = c.a;
}

Raster flattened(const Raster& image, Rgba background) {
  if (!image.hasAlpha) return image;
  Raster out = image;
  out.hasAlpha = false;
  for (std::size_t i = 0; i + 3 < out.rgba.size(); i += 4) {
    const unsigned a = out.rgba[i + 3];
    const std::uint8_t bg[3] = {background.r, background.g, background.b};
    // Adding 127 before the division rounds to the nearest value: 200 at alpha 128 over 255 gives
    // (25,600 + 32,385 + 127) / 255 = 227.
    for (int c = 0; c < 3; ++c)
      out.rgba[i + c] =
          static_cast<std::uint8_t>((out.rgba[i + c] * a + bg[c] * (255 - a) + 127) / 255);
    out.rgba[i + 3] = 255;
  }
  return out;
}

namespace {

// The taps of one output position along one axis: the first source index and the weights.
struct Taps {
  int first = 0;
  std::vector<float> weights;
};

std::vector<Taps> tapsFor(int source, int target) {
  std::vector<Taps> all(target);
  const double scale = static_cast<double>(source) / target;
  const double support = std::max(1.0, scale);  // the tent widens when shrinking
  for (int i = 0; i < target; ++i) {
    const double centre = (i + 0.5) * scale;
    int lo = static_cast<int>(std::floor(centre - support));
    int hi = static_cast<int>(std::ceil(centre + support));
    lo = std::max(lo, 0);
    hi = std::min(hi, source - 1);
    Taps& t = all[i];
    t.first = lo;
    double sum = 0;
    for (int s = lo; s <= hi; ++s) {
      const double w = std::max(0.0, 1.0 - std::fabs((s + 0.5 - centre) / support));
      t.weights.push_back(static_cast<float>(w));
      sum += w;
    }
    if (sum <= 0) {  // a target pixel between sources: take the nearest
      t.first = std::clamp(static_cast<int>(centre), 0, source - 1);
      t.weights.assign(1, 1.0f);
      sum = 1;
    }
    // Makes the weights add up to 1 even at the borders, where part of the tent is cut off;
    // otherwise edge pixels would change brightness.
    for (float& w : t.weights) w = static_cast<float>(w / sum);
  }
  return all;
}

}  // namespace

std::optional<Raster> resampled(const Raster& image, int width, int height) {
  if (!image.isValid() || !fitsCap(width, height)) return std::nullopt;
  // Colour stored under zero alpha survives only on this path; the passes below turn it black.
  if (width == image.width && height == image.height) return image;
  const int sw = image.width, sh = image.height;
  // Premultiplied floats, horizontal pass into an intermediate of width × source height.
  const std::vector<Taps> xs = tapsFor(sw, width);
  const std::vector<Taps> ys = tapsFor(sh, height);
  std::vector<float> row(static_cast<std::size_t>(sw) * 4);
  // Stays in floats so that rounding to 8 bits happens only once, after the second pass.
  std::vector<float> mid(static_cast<std::size_t>(width) * sh * 4);
  for (int y = 0; y < sh; ++y) {
    const std::uint8_t* src = image.rgba.data() + static_cast<std::size_t>(y) * sw * 4;
    for (int x = 0; x < sw; ++x) {
      const float a = src[x * 4 + 3] / 255.0f;
      row[x * 4] = src[x * 4] * a;
      row[x * 4 + 1] = src[x * 4 + 1] * a;
      row[x * 4 + 2] = src[x * 4 + 2] * a;
      row[x * 4 + 3] = src[x * 4 + 3];
    }
    float* dst = mid.data() + static_cast<std::size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x) {
      const Taps& t = xs[x];
      float acc[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const float* p = row.data() + static_cast<std::size_t>(t.first + k) * 4;
        for (int c = 0; c < 4; ++c) acc[c] += p[c] * t.weights[k];
      }
      for (int c = 0; c < 4; ++c) dst[x * 4 + c] = acc[c];
    }
  }
  Raster out;
  out.width = width;
  out.height = height;
  out.hasAlpha = image.hasAlpha;
  out.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  std::vector<float> acc(static_cast<std::size_t>(width) * 4);
  for (int y = 0; y < height; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    const Taps& t = ys[y];
    for (std::size_t k = 0; k < t.weights.size(); ++k) {
      const float* src = mid.data() + static_cast<std::size_t>(t.first + k) * width * 4;
      const float w = t.weights[k];
      for (std::size_t i = 0; i < acc.size(); ++i) acc[i] += src[i] * w;
    }
    std::uint8_t* dst = out.rgba.data() + static_cast<std::size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x) {
      const float a = std::clamp(acc[x * 4 + 3], 0.0f, 255.0f);
      // Undoes the premultiplication: red 200 at alpha 51 was carried as 40, and 40 × 255 / 51 is
      // 200 again. The zero case avoids a division by zero.
      const float unpremultiply = a > 0 ? 255.0f / a : 0.0f;
      for (int c = 0; c < 3; ++c)
        dst[x * 4 + c] = static_cast<std::uint8_t>(
            std::clamp(std::lround(acc[x * 4 + c] * unpremultiply), 0L, 255L));
      dst[x * 4 + 3] = static_cast<std::uint8_t>(std::lround(a));
    }
  }
  return out;
}

}  // namespace kelvo::image
