// Exporting a screenshot that is safe to hand on after its sensitive parts were covered.
//
// `RedactedImage` names the file (the title with every sensitive span removed, slugged, with
// "-redacted"), adds an optional footer strip "Captured with Kelvo" in DejaVu Sans, encodes
// the PNG with or without metadata, and lists the metadata groups of a file that could give
// something away. The caller blurs the image, picks the title and writes the file. Pure
// functions, safe from any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Image.h"
#include "Platform/ImageCodec.h"
#include "Redactor.h"

namespace kelvo {

namespace RedactedImage {

inline constexpr std::string_view footerText = "Captured with Kelvo";
inline constexpr std::string_view footerFontFamily = "DejaVu Sans";

// The metadata group names, as the platform's image-property keys.
inline constexpr std::string_view gpsGroup = "{GPS}";
inline constexpr std::string_view tiffGroup = "{TIFF}";
inline constexpr std::string_view iptcGroup = "{IPTC}";
inline constexpr std::string_view exifGroup = "{Exif}";
inline constexpr std::string_view pngGroup = "{PNG}";

using Range = RedactionMatch::Range;

// The base name (no extension). Ranges from `extraRanges` that do not lie on character
// boundaries inside the title are ignored; a negative `maxLength` counts as 0.
std::string fileBaseName(
    const std::optional<std::string>& title, std::string_view fallback, long long maxLength,
    const std::function<std::vector<Range>(const std::string&)>& extraRanges = nullptr);

// The strip's height for an image `height` pixels high: 4 % of it, held between 28 and 120.
int footerHeight(int height);
// The font size for a strip: 0.42 of its height, at least 11.
double footerFontSize(int stripHeight);
inline constexpr image::Rgba footerBackground = {241, 242, 244, 255};  // sRGB (0.945, 0.949, 0.957)
inline constexpr image::Rgba footerTextColor = {107, 115, 130, 255};   // sRGB (0.42, 0.45, 0.51)

// The image with the strip below it, the text right-aligned one font size from the right
// edge and centred in the strip; nothing when the image is invalid, the result would pass the
// pixel cap, or the font cannot be loaded.
std::optional<image::Raster> addingFooter(const image::Raster& image,
                                          std::string_view text = footerText);

// The PNG bytes; with `stripMetadata`, or without properties, nothing but the image's own
// IHDR, IDAT and IEND chunks.
std::optional<std::string> encodePNG(const image::Raster& image, bool stripMetadata,
                                     const std::optional<image::ImageProperties>& properties);

// The revealing metadata groups of an image file, in the order GPS, TIFF, IPTC, Exif, PNG.
std::vector<std::string> metadataGroups(std::string_view bytes);

}  // namespace RedactedImage

}  // namespace kelvo
