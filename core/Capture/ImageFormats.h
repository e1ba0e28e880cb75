// Still-image formats of captures, conversion of existing screenshots, and the plans of GIF
// export and video compression.
//
// `CaptureFormat` names the three formats and encodes an image in one (JPEG flattened on
// white, lossy quality held between 0.05 and 1, resolution when given). `ImageConversion`
// holds the size arithmetic, high-quality resampling, loading and converting of files and the
// naming of converted copies. `VideoPlan` times GIF frames and names the video presets the
// desktop program exports with. Pure functions over values and files the caller names; safe
// from any thread. Images from files are refused above the platform's pixel cap before any
// pixel buffer is allocated.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Image.h"

namespace kelvo {

enum class CaptureFormat { png, jpeg, heic };

std::string_view toString(CaptureFormat format);  // "png", "jpeg", "heic" (also its id)
std::optional<CaptureFormat> captureFormatFromString(std::string_view raw);
const std::vector<CaptureFormat>& allCaptureFormats();

namespace CaptureFormats {

std::string_view title(CaptureFormat format);          // "PNG", "JPEG", "HEIC"
std::string_view fileExtension(CaptureFormat format);  // "png", "jpg", "heic"
std::string_view uti(CaptureFormat format);            // "public.png", ...
bool isLossy(CaptureFormat format);
// Whether this build's encoders can write the format now.
bool isAvailable(CaptureFormat format);
// "png"; "jpg" or "jpeg"; "heic" or "heif", in any letter case.
std::optional<CaptureFormat> from(std::string_view extension);

// The encoded bytes: quality (0 to 1) for the lossy formats, held between 0.05 and 1; `dpi`
// for both directions when given.
std::optional<std::string> encode(CaptureFormat format, const image::Raster& image, double quality,
                                  std::optional<double> dpi);
// An opaque copy on white; the image itself when it has no alpha.
std::optional<image::Raster> flattened(const image::Raster& image);

}  // namespace CaptureFormats

namespace ImageConversion {

using Size = std::pair<long long, long long>;  // (width, height)

// Each side times percent / 100 (percent held between 1 and 100), rounded, at least 1.
Size scaled(long long width, long long height, double percent);
// Shrunk so the longer side is `maxEdge` when that is positive and smaller; never enlarged.
Size fit(long long width, long long height, long long maxEdge);
// The image resampled to the size (the image itself when the size is its own).
std::optional<image::Raster> resized(const image::Raster& image, long long width, long long height);

// The largest file `load` reads.
inline constexpr std::uint64_t kMaxFileBytes = 256ull << 20;
// The first image of a PNG, JPEG or HEIC file.
std::optional<image::Raster> load(const std::string& path);
std::optional<std::string> convert(const std::string& path, CaptureFormat to,
                                   std::optional<long long> maxEdge, double quality);
// The source's name without extension, `suffix`, and the format's extension, numbered " 2",
// " 3", … while the name is taken (compared without case).
std::string outputName(const std::string& sourcePath, CaptureFormat format,
                       const std::string& suffix, const std::set<std::string>& existing);

}  // namespace ImageConversion

namespace VideoPlan {

enum class Compression { small, balanced, high };

std::string_view toString(Compression c);  // "small", "balanced", "high"
std::optional<Compression> compressionFromString(std::string_view raw);
const std::vector<Compression>& allCompressions();
std::string_view title(Compression c);   // "Smallest (540p)", ...
std::string_view preset(Compression c);  // "AVAssetExportPreset960x540", ...

// The most frames a GIF plan holds, whatever `maxFrames` asks.
inline constexpr long long kMaxGifFrames = 100000;

// Frame times in the middle of equal slots; empty for a duration or rate that is not
// positive, or fewer than one frame allowed.
std::vector<double> gifFrameTimes(double duration, double fps, long long maxFrames);
double gifDelay(double duration, long long frameCount);
ImageConversion::Size gifSize(long long width, long long height, long long maxWidth);

}  // namespace VideoPlan

}  // namespace kelvo
