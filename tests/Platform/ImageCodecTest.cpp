/*
 * Encodes generated pictures as PNG, JPEG and HEIC, decodes them again, and has outside tools
 * confirm what the files contain. Going through pngcheck, exiftool and heif-info matters because
 * an encoder and decoder that share a mistake would still agree with each other. Other tests feed
 * the decoder broken or oversized headers, built by hand from the chunk helpers here, and expect
 * no picture. Encoders and decoders report failure as an empty optional.
 */
#include "Platform/ImageCodec.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "Platform/ImageMetadata.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

// x265 (under libheif) keeps one small block of every encoder it opens, and fontconfig keeps
// its configuration for the life of the process; neither is ours to free, so the leak
// checker of sanitized test runs is told to pass over them.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer looks this function up by name, so it needs C linkage and must stay outside the
  // namespaces. Each line of the result is one "leak:" pattern.
  return "leak:libx265.so\nleak:libfontconfig.so\n";
}

namespace kelvo::image {
namespace {

// Red grows from 0 to 255 across and green does the same downwards, so a swapped axis or channel
// shows up. With alpha, opacity falls from 255 to 55 and never reaches 0, where colour could be
// lost. The max(…, 1) guards avoid dividing by zero for a side of one pixel.
Raster gradient(int w, int h, bool alpha) {
  Raster r = *Raster::make(w, h, {0, 0, 0, 255});
  r.hasAlpha = alpha;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      r.set(x, y,
            {static_cast<std::uint8_t>(x * 255 / std::max(w - 1, 1)),
             static_cast<std::uint8_t>(y * 255 / std::max(h - 1, 1)), 90,
             static_cast<std::uint8_t>(alpha ? 255 - x * 200 / std::max(w - 1, 1) : 255)});
  return r;
}

std::string write(const test::TempDir& dir, const std::string& name, const std::string& bytes) {
  const std::string path = dir.file(name);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before another program opens it.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::uint32_t crc32(std::string_view data) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : data) {
    c ^= b;
    // 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

std::string be32(std::uint32_t v) {
  // Most significant byte first, as PNG stores its numbers: 100000 is 0x000186A0 and becomes 00 01
  // 86 A0.
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

std::string pngChunk(std::string_view type, std::string_view data) {
  std::string body = std::string(type) + std::string(data);
  // The length counts the data alone, while the checksum covers type and data. Both must be right,
  // or a decoder could reject the chunk before it looks at the size claimed inside.
  return be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc32(body));
}

// The exiftool report of a file, with group names (family 1: IFD0, ExifIFD, GPS, PNG, ...).
std::string exiftool(const std::string& path) {
  // -a keeps repeated tags, so a second copy in another group cannot hide from the searches on the
  // report.
  const auto r = test::run({"exiftool", "-j", "-G1", "-a", path});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

TEST(ImageCodec, PngRoundTripAndStrippedChunks) {
  const Raster img = gradient(37, 21, true);
  const auto bytes = encodePNG(img);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(sniff(*bytes), FileFormat::png);
  // PNG is lossless, so the pixels must match exactly.
  EXPECT_EQ(decode(*bytes), img);
  Raster opaque = gradient(5, 4, false);
  EXPECT_EQ(decode(*encodePNG(opaque)), opaque);

  test::TempDir dir;
  const std::string path = write(dir, "plain.png", *bytes);
  const auto check = test::run({"pngcheck", "-v", path});
  ASSERT_EQ(check.status, 0) << check.out << check.err;
  for (const char* other : {"tEXt", "zTXt", "iTXt", "tIME", "eXIf", "pHYs", "gAMA", "sRGB"})
    EXPECT_EQ(check.out.find(std::string("chunk ") + other), std::string::npos) << other;
  for (const char* needed : {"chunk IHDR", "chunk IDAT", "chunk IEND"})
    EXPECT_NE(check.out.find(needed), std::string::npos) << needed;
  const std::string report = exiftool(path);
  for (const char* group : {"\"GPS:", "\"ExifIFD:", "\"IFD0:", "\"XMP"})
    EXPECT_EQ(report.find(group), std::string::npos) << group << report;
  EXPECT_EQ(readMetadata(*bytes), MetadataFound{});
}

TEST(ImageCodec, PngPropertiesAreWrittenWhenGiven) {
  ImageProperties properties;
  properties.dpi = 144;
  properties.textItems = {{"Title", "hello"}};
  // The Exif block says 72 while the dpi above says 144, so the report shows which value came from
  // which source.
  properties.exif = resolutionExif(72);
  const auto bytes = encodePNG(gradient(8, 8, false), properties);
  ASSERT_TRUE(bytes);
  test::TempDir dir;
  const std::string report = exiftool(write(dir, "props.png", *bytes));
  // PNG stores density in pixels per metre: 144 / 0.0254 = 5669.3, rounded to 5669.
  EXPECT_NE(report.find("\"PNG-pHYs:PixelsPerUnitX\": 5669"), std::string::npos) << report;
  EXPECT_NE(report.find("\"PNG:Title\": \"hello\""), std::string::npos) << report;
  EXPECT_NE(report.find("\"IFD0:XResolution\": 72"), std::string::npos) << report;
  const MetadataFound found = readMetadata(*bytes);
  EXPECT_TRUE(found.pngText);
  EXPECT_TRUE(found.tiff);
}

TEST(ImageCodec, JpegIsOpaqueAndCarriesDensity) {
  Raster img = gradient(32, 16, false);
  const auto bytes = encodeJPEG(img, 0.9, 144);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(sniff(*bytes), FileFormat::jpeg);
  const auto back = decode(*bytes);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->hasAlpha);
  EXPECT_EQ(back->width, 32);
  // The last column is full red in the gradient; the margin of 12 allows for lossy compression.
  EXPECT_NEAR(back->at(31, 15).r, 255, 12);
  test::TempDir dir;
  const std::string report = exiftool(write(dir, "d.jpg", *bytes));
  EXPECT_NE(report.find("\"JFIF:XResolution\": 144"), std::string::npos) << report;
  EXPECT_NE(report.find("\"JFIF:ResolutionUnit\": \"inches\""), std::string::npos) << report;
  // Quality changes the size.
  EXPECT_LT(encodeJPEG(gradient(64, 64, false), 0.05)->size(),
            encodeJPEG(gradient(64, 64, false), 1.0)->size());
}

TEST(ImageCodec, HeicEncodesWithResolutionExif) {
  // A build that cannot write HEIC fails here rather than skipping.
  ASSERT_TRUE(canEncode(FileFormat::heic));
  const Raster img = gradient(64, 48, false);
  const auto bytes = encodeHEIC(img, 0.8, 144);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(sniff(*bytes), FileFormat::heic);
  test::TempDir dir;
  const std::string path = write(dir, "a.heic", *bytes);
  const auto info = test::run({"heif-info", path});
  EXPECT_EQ(info.status, 0) << info.out << info.err;
  EXPECT_NE(info.out.find("64x48"), std::string::npos) << info.out;
  const std::string report = exiftool(path);
  EXPECT_NE(report.find("\"IFD0:XResolution\": 144"), std::string::npos) << report;
  EXPECT_NE(report.find("\"IFD0:YResolution\": 144"), std::string::npos) << report;
  EXPECT_NE(report.find("\"IFD0:ResolutionUnit\": \"inches\""), std::string::npos) << report;
  const auto back = decode(*bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 64);
  EXPECT_EQ(back->height, 48);
  // The top right pixel has full red, so a mirrored picture would fail even with this wide margin.
  EXPECT_NEAR(back->at(63, 0).r, 255, 20);
  EXPECT_TRUE(readMetadata(*bytes).tiff);

  const auto withAlpha = encodeHEIC(gradient(16, 16, true), 0.8);
  ASSERT_TRUE(withAlpha);
  EXPECT_TRUE(decode(*withAlpha)->hasAlpha);
}

TEST(ImageCodec, HugeHeadersAreRefusedBeforeAllocating) {
  // A PNG whose header claims 100,000 × 100,000 pixels (40 GB of RGBA) and holds nothing else.
  std::string png = "\x89PNG\r\n\x1a\n";
  // The explicit length of 5 keeps the zero bytes, giving the 13 bytes of data an IHDR chunk has:
  // two sides of 4 bytes and these 5.
  png += pngChunk("IHDR", be32(100000) + be32(100000) + std::string("\x08\x06\x00\x00\x00", 5));
  png += pngChunk("IEND", "");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(decode(png));
  // A JPEG frame header of 65,535 × 65,535.
  const std::string jpeg = std::string("\xFF\xD8\xFF\xC0\x00\x11\x08\xFF\xFF\xFF\xFF\x03", 12) +
                           std::string("\x01\x22\x00\x02\x11\x01\x03\x11\x01\xFF\xD9", 11);
  EXPECT_FALSE(decode(jpeg));
  // The time limit catches a decoder that refuses in the end but first works through the claimed
  // area.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

  // The cap is checked against the header: one pixel over is refused.
  const auto small = *encodePNG(gradient(10, 10, false));
  // The cap counts pixels, not bytes, and is inclusive: 10 × 10 = 100 passes at 100 and fails at
  // 99.
  EXPECT_TRUE(decode(small, 100));
  EXPECT_FALSE(decode(small, 99));
  const auto smallJpeg = *encodeJPEG(gradient(10, 10, false), 0.9);
  EXPECT_TRUE(decode(smallJpeg, 100));
  EXPECT_FALSE(decode(smallJpeg, 99));
  const auto smallHeic = *encodeHEIC(gradient(10, 10, false), 0.9);
  EXPECT_TRUE(decode(smallHeic, 100));
  EXPECT_FALSE(decode(smallHeic, 99));
}

TEST(ImageCodec, GarbageDecodesToNothing) {
  // Lengths are given where the bytes include NULs, since a plain literal would be cut short at
  // the first one.
  const std::string inputs[] = {"", "GIF89a", std::string("\x89PNG\r\n\x1a\n", 8) + "junk",
                                std::string("\xFF\xD8\xFF\xE0\x00\x02", 6),
                                std::string(4, '\0') + "ftypheic" + std::string(20, '\0')};
  for (const auto& bytes : inputs) EXPECT_FALSE(decode(bytes)) << bytes.size();
  // A default raster has no pixels, so each encoder must return nothing instead of an empty file.
  EXPECT_FALSE(encodePNG(Raster{}));
  EXPECT_FALSE(encodeJPEG(Raster{}, 0.5));
  EXPECT_FALSE(encodeHEIC(Raster{}, 0.5));
}

}  // namespace
}  // namespace kelvo::image
