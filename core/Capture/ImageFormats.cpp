/*
 * Maps capture formats and video presets to their names, encodes and converts still images, and
 * works out sizes and frame times. A conversion loads the file, shrinks it when an edge limit is
 * given and then encodes it; a failure at any of these steps gives an empty result. The size
 * helpers share one rounding rule and raise computed sides to at least 1, so extreme proportions
 * cannot produce an empty image.
 */
#include "Capture/ImageFormats.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Clipboard/PasteboardPrivacy.h"
#include "Platform/Files.h"
#include "Platform/ImageCodec.h"
#include "Platform/Text.h"

namespace kelvo {

std::string_view toString(CaptureFormat format) {
  switch (format) {
    case CaptureFormat::png:
      return "png";
    case CaptureFormat::jpeg:
      return "jpeg";
    case CaptureFormat::heic:
      return "heic";
  }
  return "png";
}

// Compares exactly, so "PNG" is not found, and searches only `allCaptureFormats`: a new format
// must be added to that list before its name can be read back.
std::optional<CaptureFormat> captureFormatFromString(std::string_view raw) {
  for (auto f : allCaptureFormats())
    if (toString(f) == raw) return f;
  return std::nullopt;
}

const std::vector<CaptureFormat>& allCaptureFormats() {
  static const std::vector<CaptureFormat> all = {CaptureFormat::png, CaptureFormat::jpeg,
                                                 CaptureFormat::heic};
  return all;
}

namespace {

// Nearest whole number, halves away from zero, held inside the range of long long.
long long roundedSide(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  // Converting a double outside the range of long long is undefined, so huge values are replaced
  // before the cast. Half the limit leaves room for later arithmetic.
  if (r >= 9.0e18) return std::numeric_limits<long long>::max() / 2;
  if (r <= -9.0e18) return std::numeric_limits<long long>::min() / 2;
  return static_cast<long long>(r);
}

image::FileFormat fileFormat(CaptureFormat f) {
  switch (f) {
    case CaptureFormat::png:
      return image::FileFormat::png;
    case CaptureFormat::jpeg:
      return image::FileFormat::jpeg;
    case CaptureFormat::heic:
      return image::FileFormat::heic;
  }
  return image::FileFormat::png;
}

}  // namespace

namespace CaptureFormats {

std::string_view title(CaptureFormat f) {
  switch (f) {
    case CaptureFormat::png:
      return "PNG";
    case CaptureFormat::jpeg:
      return "JPEG";
    case CaptureFormat::heic:
      return "HEIC";
  }
  return "PNG";
}

// JPEG is the one format whose extension differs from its identifier.
std::string_view fileExtension(CaptureFormat f) {
  return f == CaptureFormat::jpeg ? "jpg" : toString(f);
}

std::string_view uti(CaptureFormat f) {
  switch (f) {
    case CaptureFormat::png:
      return "public.png";
    case CaptureFormat::jpeg:
      return "public.jpeg";
    case CaptureFormat::heic:
      return "public.heic";
  }
  return "public.png";
}

bool isLossy(CaptureFormat f) {
  return f != CaptureFormat::png;
}

bool isAvailable(CaptureFormat f) {
  return image::canEncode(fileFormat(f));
}

// Expects the extension without its dot. It accepts more spellings than `fileExtension` produces.
std::optional<CaptureFormat> from(std::string_view extension) {
  const std::string e = text::lowercased(extension);
  if (e == "png") return CaptureFormat::png;
  if (e == "jpg" || e == "jpeg") return CaptureFormat::jpeg;
  if (e == "heic" || e == "heif") return CaptureFormat::heic;
  return std::nullopt;
}

std::optional<image::Raster> flattened(const image::Raster& image) {
  if (!image.isValid()) return std::nullopt;
  return image::flattened(image, {255, 255, 255, 255});
}

std::optional<std::string> encode(CaptureFormat format, const image::Raster& image, double quality,
                                  std::optional<double> dpi) {
  if (!image.isValid()) return std::nullopt;
  // NaN is handled first because `std::clamp` would pass it through. It becomes full quality,
  // while 0 becomes 0.05.
  const double q = std::isnan(quality) ? 1.0 : std::clamp(quality, 0.05, 1.0);
  switch (format) {
    case CaptureFormat::png: {
      // PNG is lossless, so `q` plays no part here.
      image::ImageProperties properties;
      properties.dpi = dpi;
      return image::encodePNG(image, properties);
    }
    case CaptureFormat::jpeg: {
      // JPEG has no alpha channel, so transparent areas are laid on white first.
      const auto flat = flattened(image);
      return image::encodeJPEG(flat ? *flat : image, q, dpi);
    }
    case CaptureFormat::heic:
      return image::encodeHEIC(image, q, dpi);
  }
  return std::nullopt;
}

}  // namespace CaptureFormats

namespace ImageConversion {

// Percentages above 100 are held at 100, so this never enlarges. At 50 percent 1001 x 1 gives
// 500.5 and 0.5, rounded to 501 x 1.
Size scaled(long long width, long long height, double percent) {
  const double p = std::isnan(percent) ? 1.0 : std::clamp(percent, 1.0, 100.0);
  const double factor = p / 100;
  return {std::max(1LL, roundedSide(static_cast<double>(width) * factor)),
          std::max(1LL, roundedSide(static_cast<double>(height) * factor))};
}

Size fit(long long width, long long height, long long maxEdge) {
  const long long longer = std::max(width, height);
  // A limit of zero or less means no limit, and an image that already fits keeps its exact size
  // without rounding.
  if (maxEdge <= 0 || maxEdge >= longer) return {width, height};
  // One factor serves both sides and keeps the proportions: 4000 x 3000 with an edge of 1000 gives
  // 0.25 and so 1000 x 750. For 5000 x 2 with an edge of 100 the short side would round to 0 and
  // is raised to 1.
  const double factor = static_cast<double>(maxEdge) / static_cast<double>(longer);
  return {std::max(1LL, roundedSide(static_cast<double>(width) * factor)),
          std::max(1LL, roundedSide(static_cast<double>(height) * factor))};
}

std::optional<image::Raster> resized(const image::Raster& image, long long width,
                                     long long height) {
  // The cap is tested on the wide integers, before the sides are narrowed to int.
  if (!image::fitsCap(width, height)) return std::nullopt;
  return image::resampled(image, static_cast<int>(width), static_cast<int>(height));
}

std::optional<image::Raster> load(const std::string& path) {
  const auto bytes = files::readFile(path, kMaxFileBytes);
  if (!bytes) return std::nullopt;
  return image::decode(*bytes);
}

// Returns the encoded bytes and writes no file. The resolution is passed as absent, so the
// source's dpi is not carried into the copy.
std::optional<std::string> convert(const std::string& path, CaptureFormat to,
                                   std::optional<long long> maxEdge, double quality) {
  auto img = load(path);
  if (!img) return std::nullopt;
  if (maxEdge) {
    // `fit` returns the original size for a limit that is zero, negative or large enough, so such
    // a limit does not change the dimensions.
    const auto [w, h] = fit(img->width, img->height, *maxEdge);
    img = resized(*img, w, h);
    if (!img) return std::nullopt;
  }
  return CaptureFormats::encode(to, *img, quality, std::nullopt);
}

std::string outputName(const std::string& sourcePath, CaptureFormat format,
                       const std::string& suffix, const std::set<std::string>& existing) {
  const auto slash = sourcePath.rfind('/');
  std::string name = slash == std::string::npos ? sourcePath : sourcePath.substr(slash + 1);
  const auto dot = name.rfind('.');
  // A dot in first place belongs to the name, so ".hidden" stays whole. "/a/Shot 1.png" with the
  // suffix "-small" and JPEG becomes "Shot 1-small.jpg" if that is free.
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return UniqueFileName::make(name + suffix, std::string(CaptureFormats::fileExtension(format)),
                              existing);
}

}  // namespace ImageConversion

namespace VideoPlan {

std::string_view toString(Compression c) {
  switch (c) {
    case Compression::small:
      return "small";
    case Compression::balanced:
      return "balanced";
    case Compression::high:
      return "high";
  }
  return "small";
}

// Works like `captureFormatFromString`: an exact comparison over the list, so a new level must be
// entered in `allCompressions` too.
std::optional<Compression> compressionFromString(std::string_view raw) {
  for (auto c : allCompressions())
    if (toString(c) == raw) return c;
  return std::nullopt;
}

const std::vector<Compression>& allCompressions() {
  static const std::vector<Compression> all = {Compression::small, Compression::balanced,
                                               Compression::high};
  return all;
}

std::string_view title(Compression c) {
  switch (c) {
    case Compression::small:
      return "Smallest (540p)";
    case Compression::balanced:
      return "Balanced (720p)";
    case Compression::high:
      return "High (1080p)";
  }
  return "";
}

// These are AVFoundation's export preset identifiers and must keep their exact spelling; the
// wording in `title` can change freely.
std::string_view preset(Compression c) {
  switch (c) {
    case Compression::small:
      return "AVAssetExportPreset960x540";
    case Compression::balanced:
      return "AVAssetExportPreset1280x720";
    case Compression::high:
      return "AVAssetExportPreset1920x1080";
  }
  return "";
}

std::vector<double> gifFrameTimes(double duration, double fps, long long maxFrames) {
  // The negated comparisons also turn away NaN, and an infinite duration is refused because it has
  // no usable slots.
  if (!(duration > 0) || !(fps > 0) || maxFrames < 1 || !std::isfinite(duration)) return {};
  const double n = std::floor(duration * fps);
  const long long cap = std::min(maxFrames, kMaxGifFrames);
  // The comparison with the cap is made in double, so a huge or infinite `n` is never cast. A clip
  // shorter than one frame period still gets one frame.
  const long long count =
      n >= 1 ? (n >= static_cast<double>(cap) ? cap : static_cast<long long>(n)) : 1;
  // Slots divide the whole duration, even when the cap cuts the count. For 2 s at 10 frames per
  // second with at most 5 frames, the step is 0.4 and the times are 0.2, 0.6, 1.0, 1.4 and 1.8.
  const double step = duration / static_cast<double>(count);
  // Holds the times at least 1 ms before the end, or at 0 for clips no longer than that.
  const double last = std::max(duration - 0.001, 0.0);
  std::vector<double> times(static_cast<std::size_t>(count));
  for (long long i = 0; i < count; ++i)
    times[static_cast<std::size_t>(i)] = std::min(step * 0.5 + step * static_cast<double>(i), last);
  return times;
}

// Seconds per frame, at least 0.02: 5 frames over 2 s give 0.4, but 100 frames over 1 s are held
// at 0.02 and play for 2 s. Without frames or a positive duration it is 0.1.
double gifDelay(double duration, long long frameCount) {
  if (frameCount >= 1 && duration > 0)
    return std::max(duration / static_cast<double>(frameCount), 0.02);
  return 0.1;
}

ImageConversion::Size gifSize(long long width, long long height, long long maxWidth) {
  // A width of zero or less is returned unchanged, which also keeps it out of the division below.
  if (width > 0 && maxWidth < width) {
    // A limit below 1 is taken as 1. The height follows in double, where the product cannot
    // overflow as an integer would: 1920 x 1080 limited to 480 gives 480 x 270.
    const long long w = std::max(maxWidth, 1LL);
    return {w, std::max(1LL, roundedSide(static_cast<double>(height) * static_cast<double>(w) /
                                         static_cast<double>(width)))};
  }
  return {width, height};
}

}  // namespace VideoPlan

}  // namespace kelvo
