/*
 * Walks the container structure of a PNG, JPEG or HEIC byte string and records in one
 * MetadataFound which metadata groups it meets. readMetadata picks a walker from the sniffed
 * format; each walker locates Exif payloads in its own way and hands them to readExif, while PNG
 * text chunks and the JPEG IPTC resource are flagged by the walkers themselves. Results only
 * accumulate: flags are set and tags inserted, so several Exif blocks in one file merge. The PNG
 * and JPEG walkers stop at a length that does not fit and keep what was found before it.
 */
#include "Platform/ImageMetadata.h"

#include <libheif/heif.h>

#include <cstring>
#include <vector>

#include "Platform/ImageCodec.h"

namespace kelvo::image {

namespace {

// Reads integers in either byte order; offsets count from the first byte of the TIFF header. u16
// and u32 do not check bounds, so a caller must have established the range first, normally through
// has.
struct Tiff {
  std::string_view data;
  bool little = true;

  // Compares by subtraction because offset + n could wrap around. With 10 bytes of data, (8, 2)
  // fits, (8, 3) does not, and (11, 0) fails on the first test before the subtraction could
  // underflow.
  bool has(std::size_t offset, std::size_t n) const {
    return offset <= data.size() && n <= data.size() - offset;
  }
  std::uint16_t u16(std::size_t o) const {
    const auto a = static_cast<unsigned char>(data[o]), b = static_cast<unsigned char>(data[o + 1]);
    return little ? static_cast<std::uint16_t>(a | (b << 8))
                  : static_cast<std::uint16_t>((a << 8) | b);
  }
  // Shifts bytes in from the most significant down, so little-endian data is read at indexes 3, 2,
  // 1, 0: the bytes 08 00 00 00 give 8.
  std::uint32_t u32(std::size_t o) const {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const auto byte = static_cast<unsigned char>(data[o + (little ? 3 - i : i)]);
      v = (v << 8) | byte;
    }
    return v;
  }
};

constexpr std::uint16_t kExifPointer = 0x8769;
constexpr std::uint16_t kGpsPointer = 0x8825;
constexpr std::uint16_t kInteropPointer = 0xA005;

// The tags of the IFD at `offset`, or none when it does not lie inside the block.
std::vector<std::pair<std::uint16_t, std::uint32_t>> ifdEntries(const Tiff& t,
                                                                std::uint32_t offset) {
  std::vector<std::pair<std::uint16_t, std::uint32_t>> out;
  // The header fills the first 8 bytes, so a smaller offset, zero included, cannot be a directory.
  if (offset < 8 || !t.has(offset, 2)) return out;
  const std::uint16_t count = t.u16(offset);
  // A count that promises more 12-byte entries than the block holds rejects the whole directory.
  // Two entries at offset 8 need bytes 10 to 33, so the block must have at least 34.
  if (!t.has(offset + 2, static_cast<std::size_t>(count) * 12)) return out;
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::size_t entry = offset + 2 + static_cast<std::size_t>(i) * 12;
    // The value field holds a pointer for the sub-IFD tags; only those are read as one.
    out.emplace_back(t.u16(entry), t.u32(entry + 8));
  }
  return out;
}

}  // namespace

// Goes two levels deep at most: IFD0, then the directories its pointers name. Pointers inside
// those are not followed, so a pointer back to IFD0 cannot cause a loop.
void readExif(std::string_view tiff, MetadataFound& found) {
  Tiff t{tiff};
  if (tiff.size() < 8) return;
  // The explicit length 4 matters: built from the bare literal, the view would end at the NUL and
  // never equal four bytes.
  if (tiff.substr(0, 4) == std::string_view("II*\0", 4)) {
    t.little = true;
  } else if (tiff.substr(0, 4) == std::string_view("MM\0*", 4)) {
    t.little = false;
  } else {
    return;
  }
  const auto ifd0 = ifdEntries(t, t.u32(4));
  for (const auto& [tag, value] : ifd0) {
    if (tag == kExifPointer) {
      for (const auto& entry : ifdEntries(t, value)) found.exifTags.insert(entry.first);
    } else if (tag == kGpsPointer) {
      if (!ifdEntries(t, value).empty()) found.gps = true;
    } else if (tag != kInteropPointer) {
      found.tiff = true;
    }
  }
}

namespace {

std::uint32_t be32(std::string_view b, std::size_t o) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[o])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b[o + 1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b[o + 2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[o + 3]));
}

void readPNG(std::string_view b, MetadataFound& found) {
  // Starts after the 8-byte signature. Each chunk costs 12 bytes besides its body (length, type
  // and checksum), so a body of 13 bytes moves on by 25. The checksum is skipped, not verified.
  std::size_t at = 8;
  while (at + 12 <= b.size()) {
    const std::uint32_t length = be32(b, at);
    const std::string_view type = b.substr(at + 4, 4);
    if (length > b.size() - at - 12) return;  // a chunk that runs past the end
    const std::string_view body = b.substr(at + 8, length);
    if (type == "tEXt" || type == "zTXt" || type == "iTXt" || type == "tIME") found.pngText = true;
    if (type == "eXIf") readExif(body, found);
    if (type == "IEND") return;
    at += 12 + static_cast<std::size_t>(length);
  }
}

// Photoshop image resources: "8BIM", id, a padded Pascal name, a size and padded data.
void readPhotoshop(std::string_view b, MetadataFound& found) {
  std::size_t at = 0;
  while (at + 12 <= b.size() && b.substr(at, 4) == "8BIM") {
    const auto id = static_cast<std::uint16_t>((static_cast<unsigned char>(b[at + 4]) << 8) |
                                               static_cast<unsigned char>(b[at + 5]));
    // The length byte and the name together take an even number of bytes: an empty name occupies 1
    // and is padded to 2, a name of 3 occupies 4 and needs no padding.
    std::size_t p = at + 6;
    const std::size_t nameLength = static_cast<unsigned char>(b[p]);
    p += 1 + nameLength;
    if ((1 + nameLength) % 2) ++p;
    // The loop condition covers only the shortest resource; a name of up to 255 bytes can carry p
    // past the end, so it is checked again before the size is read.
    if (p + 4 > b.size()) return;
    const std::uint32_t size = be32(b, p);
    p += 4;
    if (size > b.size() - p) return;
    // An IPTC block holds datasets, each opening with the tag marker 0x1C.
    if (id == 0x0404 && size >= 5 && static_cast<unsigned char>(b[p]) == 0x1C) found.iptc = true;
    // Odd data is padded to an even size. If that padding is absent at the end, this lands one
    // past the data, and the size test in the loop condition must run before substr, which throws
    // for such a position.
    at = p + size + (size % 2);
  }
}

void readJPEG(std::string_view b, MetadataFound& found) {
  std::size_t at = 2;
  while (at + 4 <= b.size()) {
    if (static_cast<unsigned char>(b[at]) != 0xFF) return;
    const auto marker = static_cast<unsigned char>(b[at + 1]);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return;  // end of image, start of scan
    // These markers stand alone without a length field, so only their two bytes are skipped.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    const std::size_t length =
        (static_cast<unsigned char>(b[at + 2]) << 8) | static_cast<unsigned char>(b[at + 3]);
    // The length counts its own two bytes, hence the minimum of 2. A length of 16 means a body of
    // 14 bytes, with the next marker 18 bytes after this one.
    if (length < 2 || length > b.size() - at - 2) return;
    const std::string_view body = b.substr(at + 4, length - 2);
    if (marker == 0xE1 && body.size() >= 6 && body.substr(0, 6) == std::string_view("Exif\0\0", 6))
      readExif(body.substr(6), found);
    if (marker == 0xED && body.size() >= 14 &&
        body.substr(0, 14) == std::string_view("Photoshop 3.0\0", 14))
      readPhotoshop(body.substr(14), found);
    at += 2 + length;
  }
}

void readHEIC(std::string_view b, MetadataFound& found) {
  initialiseHeif();
  heif_context* ctx = heif_context_alloc();
  if (ctx == nullptr) return;
  heif_image_handle* handle = nullptr;
  // The context refers to the caller's bytes instead of copying them, so they must stay alive
  // until it is freed below.
  if (heif_context_read_from_memory_without_copy(ctx, b.data(), b.size(), nullptr).code ==
          heif_error_Ok &&
      heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok) {
    const int count = heif_image_handle_get_number_of_metadata_blocks(handle, "Exif");
    if (count > 0 && count < 64) {
      std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
      const int got =
          heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", ids.data(), count);
      for (int i = 0; i < got && i < count; ++i) {
        const std::size_t size = heif_image_handle_get_metadata_size(handle, ids[i]);
        // be32 needs four bytes, and the subtraction below relies on this lower bound.
        if (size < 4 || size > b.size()) continue;  // cannot be larger than the file
        std::string data(size, '\0');
        if (heif_image_handle_get_metadata(handle, ids[i], data.data()).code != heif_error_Ok)
          continue;
        // The item opens with the offset of the TIFF header after its own four bytes.
        const std::uint32_t offset = be32(data, 0);
        // With a size of 100 and an offset of 6, the TIFF header starts at byte 10. An offset
        // equal to size - 4 gives an empty view, which readExif ignores.
        if (offset <= size - 4) readExif(std::string_view(data).substr(4 + offset), found);
      }
    }
  }
  heif_image_handle_release(handle);
  heif_context_free(ctx);
}

}  // namespace

MetadataFound readMetadata(std::string_view bytes) {
  MetadataFound found;
  const auto format = sniff(bytes);
  if (!format) return found;
  switch (*format) {
    case FileFormat::png:
      readPNG(bytes, found);
      break;
    case FileFormat::jpeg:
      readJPEG(bytes, found);
      break;
    case FileFormat::heic:
      readHEIC(bytes, found);
      break;
  }
  return found;
}

}  // namespace kelvo::image
