// Drawing one line of text into a raster, for the footer of exported images.
//
// Fonts are found through fontconfig by family name, with the Debian path of DejaVu Sans as
// the fallback; glyphs are rasterised by FreeType (anti-aliased, with kerning) and blended
// over the raster's pixels. Sizes are in pixels; a raster's y axis grows downward.
//
// Every call opens its own FreeType instance, so calls are safe from any thread at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Image.h"

namespace kelvo::image {

struct LineBounds {
  double width = 0;    // the sum of the advances, with kerning
  double ascent = 0;   // above the baseline
  double descent = 0;  // below the baseline, positive
  double height() const { return ascent + descent; }
};

// The font file of a family, or nothing when neither fontconfig nor the fallback finds one.
std::optional<std::string> fontFile(std::string_view family);

std::optional<LineBounds> measureLine(std::string_view text, std::string_view family,
                                      double pixelSize);

// Draws `text` with its baseline at row `baselineY`, starting at column `penX`, in `color`
// (its alpha scales the coverage). False when the font cannot be loaded; glyphs outside the
// raster are clipped.
bool drawLine(Raster& target, std::string_view text, std::string_view family, double pixelSize,
              Rgba color, double penX, double baselineY);

}  // namespace kelvo::image
