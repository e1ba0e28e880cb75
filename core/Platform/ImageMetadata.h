// Which metadata groups an image file carries, read straight from its bytes.
//
// The groups are named by the platform's image-property keys: "{GPS}", "{TIFF}", "{IPTC}",
// "{Exif}" and "{PNG}". Found in:
// - Exif blocks (JPEG APP1 "Exif", PNG eXIf, the HEIC Exif item): GPS = a GPS IFD with at
//   least one tag; TIFF = any IFD0 tag other than the pointers to the Exif, GPS and
//   interoperability IFDs; Exif = every tag of the Exif IFD, kept separately from the ones
//   that reveal nothing.
// - IPTC: a JPEG APP13 Photoshop "8BIM" resource 0x0404 holding at least one dataset.
// - PNG: the tEXt, zTXt, iTXt and tIME chunks (gAMA, cHRM, sRGB, pHYs and interlacing are
//   not counted).
//
// The parser is written for hostile input: every offset and count is checked, IFD chains are
// followed at most a few steps and never in a loop. Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace kelvo::image {

struct MetadataFound {
  bool gps = false;                  // a GPS IFD with at least one tag
  bool tiff = false;                 // IFD0 tags besides the sub-IFD pointers
  bool iptc = false;                 // an IPTC dataset
  std::set<std::uint16_t> exifTags;  // tags of the Exif IFD
  bool pngText = false;              // tEXt, zTXt, iTXt or tIME
  bool operator==(const MetadataFound&) const = default;
};

// What metadata the bytes of a PNG, JPEG or HEIC file hold; nothing found for anything else.
MetadataFound readMetadata(std::string_view bytes);

// The groups of an Exif block that starts with a TIFF header ("II*\0" or "MM\0*").
void readExif(std::string_view tiff, MetadataFound& found);

}  // namespace kelvo::image
