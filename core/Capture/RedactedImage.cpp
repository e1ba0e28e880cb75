/*
 * Prepares the file name, footer, PNG bytes and metadata report for a redacted screenshot; these
 * four jobs do not depend on each other. The name is cut while it is still the raw title and
 * slugged only afterwards, since the ranges are byte offsets into that title. The whole footer
 * layout follows from the image height: it sets the strip height, which sets the font size, which
 * sets the margin and the measured text.
 */
#include "Capture/RedactedImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Naming.h"
#include "Platform/ImageMetadata.h"
#include "Platform/TextRaster.h"

namespace kelvo::RedactedImage {

namespace {

bool isBoundary(const std::string& s, std::size_t offset) {
  // In UTF-8 the continuation bytes have the form 10xxxxxx, so an offset pointing at one lies
  // inside a character. For a two-byte character at offset 0, offset 1 is refused and 2 accepted.
  // The end of the string counts, because a range may stop there.
  return offset == s.size() ||
         (offset < s.size() && (static_cast<unsigned char>(s[offset]) & 0xC0) != 0x80);
}

}  // namespace

std::string fileBaseName(const std::optional<std::string>& title, std::string_view fallback,
                         long long maxLength,
                         const std::function<std::vector<Range>(const std::string&)>& extraRanges) {
  std::string working = title.value_or("");
  std::vector<Range> ranges;
  for (const auto& m : Redactor::matches(working)) ranges.push_back(m.range);
  if (extraRanges) {
    // The callback gets the title before anything is cut, so its offsets refer to the same string
    // as those from `Redactor::matches`.
    for (const auto& r : extraRanges(working))
      if (r.begin <= r.end && r.end <= working.size() && isBoundary(working, r.begin) &&
          isBoundary(working, r.end))
        ranges.push_back(r);
  }
  // Working from the back keeps the remaining offsets valid: erasing bytes 10 to 14 does not shift
  // a range at 2 to 5.
  std::stable_sort(ranges.begin(), ranges.end(),
                   [](const Range& a, const Range& b) { return a.begin > b.begin; });
  std::vector<Range> removed;
  for (const auto& r : ranges) {
    const bool clash = std::any_of(removed.begin(), removed.end(), [&](const Range& done) {
      return r.end > r.begin && done.end > done.begin && r.begin < done.end && done.begin < r.end;
    });
    if (clash) continue;
    working.erase(r.begin, r.end - r.begin);
    removed.push_back(r);
  }
  std::string slug = Slug::slugify(working);
  const auto limit = static_cast<std::size_t>(std::max(maxLength, 0LL));
  if (slug.size() > limit) {  // a slug is ASCII: characters are bytes
    slug.resize(limit);
    // Backing up to a dash avoids ending in half a word, but only past the middle, so that a long
    // last word does not cost most of the name. With a limit of 20, a dash at 14 shortens the slug
    // to 14, while one at 8 leaves all 20.
    const auto dash = slug.rfind('-');
    if (dash != std::string::npos && dash > limit / 2) slug.resize(dash);
  }
  // Reached for a missing title, one with nothing left to slug, or a limit of 0. The limit applies
  // to the title part alone; the suffix comes on top.
  if (slug.empty()) {
    slug = Slug::slugify(fallback);
    if (slug.empty()) slug = "screenshot";
  }
  return slug + "-redacted";
}

int footerHeight(int height) {
  // A height of 1000 gives 40; 500 would give 20 and is raised to 28; 4000 would give 160 and is
  // held at 120.
  const long long f = std::llround(static_cast<double>(height) * 0.04);
  return static_cast<int>(std::clamp(f, 28LL, 120LL));
}

double footerFontSize(int stripHeight) {
  // The smallest strip from `footerHeight`, 28, already gives 11.76, so the floor of 11 matters
  // only for thinner strips passed in directly.
  return std::max(stripHeight * 0.42, 11.0);
}

std::optional<image::Raster> addingFooter(const image::Raster& img, std::string_view text) {
  if (!img.isValid()) return std::nullopt;
  const int w = img.width, h = img.height;
  const int f = footerHeight(h);
  auto out = image::Raster::make(w, h + f, {0, 0, 0, 0});
  if (!out) return std::nullopt;
  out->hasAlpha = img.hasAlpha;
  // One block copy is enough because the width is unchanged and the strip lies below: the source
  // bytes are exactly the first h rows of the result.
  std::memcpy(out->rgba.data(), img.rgba.data(), img.rgba.size());
  for (int y = h; y < h + f; ++y)
    for (int x = 0; x < w; ++x) out->set(x, y, footerBackground);
  const double size = footerFontSize(f);
  const auto bounds = image::measureLine(text, footerFontFamily, size);
  if (!bounds) return std::nullopt;
  const double penX = w - bounds->width - size;
  // Measured upward from the strip's bottom edge, as the text's own bounds are.
  const double baselineUp = (f - bounds->height()) * 0.5 + bounds->descent;
  // Subtracting from the full height turns the upward distance into a y counted from the top. With
  // a strip of 40, text 14 high and a descent of 3, the baseline lies 16 above the bottom edge, at
  // h + 24.
  if (!image::drawLine(*out, text, footerFontFamily, size, footerTextColor, penX,
                       (h + f) - baselineUp))
    return std::nullopt;
  return out;
}

std::optional<std::string> encodePNG(const image::Raster& img, bool stripMetadata,
                                     const std::optional<image::ImageProperties>& properties) {
  if (!stripMetadata && properties) return image::encodePNG(img, *properties);
  return image::encodePNG(img, {});
}

std::vector<std::string> metadataGroups(std::string_view bytes) {
  // This is a list of exceptions: a tag not named here makes the Exif group count as revealing, so
  // an unfamiliar tag is reported rather than passed over.
  static const std::set<std::uint16_t> harmlessExif = {
      0xA001,  // ColorSpace
      0xA002,  // PixelXDimension
      0xA003,  // PixelYDimension
      0x9101,  // ComponentsConfiguration
      0x9000,  // ExifVersion
      0xA000,  // FlashPixVersion
  };
  const image::MetadataFound found = image::readMetadata(bytes);
  std::vector<std::string> groups;
  if (found.gps) groups.emplace_back(gpsGroup);
  if (found.tiff) groups.emplace_back(tiffGroup);
  if (found.iptc) groups.emplace_back(iptcGroup);
  if (std::any_of(found.exifTags.begin(), found.exifTags.end(),
                  [](std::uint16_t tag) { return !harmlessExif.count(tag); }))
    groups.emplace_back(exifGroup);
  if (found.pngText) groups.emplace_back(pngGroup);
  return groups;
}

}  // namespace kelvo::RedactedImage
