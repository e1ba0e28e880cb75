/*
 * These tests cover turning a capture into PNG, JPEG or HEIC, working out its new size and name,
 * and planning the frames of a GIF made from a video. Images are built in memory, written to a
 * temporary folder, converted, then decoded again or read by an outside tool, so the result is
 * judged from the bytes produced. The size, name and timing rules are plain arithmetic and are
 * checked with tables of edge cases.
 */
#include "Capture/ImageFormats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "Platform/ImageCodec.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using image::Raster;
using image::Rgba;
using ImageSize = ImageConversion::Size;

TEST(CaptureFormat, NamesAndExtensions) {
  EXPECT_EQ(allCaptureFormats().size(), 3u);
  for (auto f : allCaptureFormats()) EXPECT_EQ(captureFormatFromString(toString(f)), f);
  EXPECT_EQ(CaptureFormats::fileExtension(CaptureFormat::jpeg), "jpg");
  EXPECT_EQ(CaptureFormats::uti(CaptureFormat::heic), "public.heic");
  EXPECT_EQ(CaptureFormats::title(CaptureFormat::png), "PNG");
  EXPECT_FALSE(CaptureFormats::isLossy(CaptureFormat::png));
  EXPECT_TRUE(CaptureFormats::isLossy(CaptureFormat::heic));
  struct Case {
    const char* ext;
    std::optional<CaptureFormat> format;
  } cases[] = {{"JPG", CaptureFormat::jpeg},  {"Jpeg", CaptureFormat::jpeg},
               {"HEIF", CaptureFormat::heic}, {"png", CaptureFormat::png},
               {"gif", std::nullopt},         {"", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(CaptureFormats::from(c.ext), c.format) << c.ext;
  // This needs a platform with a working encoder for all three formats, HEIC included.
  for (auto f : allCaptureFormats()) EXPECT_TRUE(CaptureFormats::isAvailable(f)) << toString(f);
}

TEST(CaptureFormat, JpegFromTransparencyIsWhite) {
  // A PNG whose right half is transparent and left half is opaque blue, converted to JPEG.
  Raster img = *Raster::make(16, 16, {0, 0, 0, 0});
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 16; ++y) img.set(x, y, {0, 0, 200, 255});
  test::TempDir dir;
  const std::string source = dir.file("half.png");
  std::ofstream(source, std::ios::binary) << *image::encodePNG(img);
  const auto bytes = ImageConversion::convert(source, CaptureFormat::jpeg, std::nullopt, 0.9);
  ASSERT_TRUE(bytes);
  const auto back = image::decode(*bytes);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->hasAlpha);
  // The sampled points all lie in the right half, which was transparent black. JPEG is lossy, so
  // near-white is accepted; losing the alpha without blending onto white would give values near 0.
  for (const auto& [x, y] : {std::pair{15, 15}, std::pair{12, 0}, std::pair{9, 8}}) {
    const Rgba p = back->at(x, y);
    EXPECT_GE(p.r, 245) << x << "," << y;
    EXPECT_GE(p.g, 245) << x << "," << y;
    EXPECT_GE(p.b, 245) << x << "," << y;
  }
  EXPECT_LE(back->at(0, 0).r, 20);
  EXPECT_GE(back->at(0, 0).b, 180);
  EXPECT_FALSE(CaptureFormats::flattened(img)->hasAlpha);
  // An image already marked opaque must come back unchanged, without another pass over its pixels
  // showing in the result.
  Raster opaque = img;
  opaque.hasAlpha = false;
  EXPECT_EQ(CaptureFormats::flattened(opaque), opaque);
}

TEST(CaptureFormat, QualityAndResolution) {
  Raster img = *Raster::make(64, 64, {0, 0, 0, 255});
  img.hasAlpha = false;
  // The fast-changing red channel gives the encoder detail to lose, so different JPEG qualities
  // would normally give different bytes. On a flat image the equalities below would prove little.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      img.set(x, y,
              {static_cast<std::uint8_t>((x * 37 + y * 11) % 256), static_cast<std::uint8_t>(x * 4),
               static_cast<std::uint8_t>(y * 4), 255});
  // Quality 0 is held at 0.05 and 3 at 1.0; PNG ignores it.
  EXPECT_EQ(CaptureFormats::encode(CaptureFormat::jpeg, img, 0, std::nullopt),
            CaptureFormats::encode(CaptureFormat::jpeg, img, 0.05, std::nullopt));
  EXPECT_EQ(CaptureFormats::encode(CaptureFormat::jpeg, img, 3, std::nullopt),
            CaptureFormats::encode(CaptureFormat::jpeg, img, 1.0, std::nullopt));
  EXPECT_EQ(CaptureFormats::encode(CaptureFormat::png, img, 0.1, std::nullopt),
            CaptureFormats::encode(CaptureFormat::png, img, 0.9, std::nullopt));

  test::TempDir dir;
  // PNG stores its resolution per metre: 144 dots per inch divided by 0.0254 is 5669.3, stored as
  // 5669. The other two formats hold 144 directly.
  struct Case {
    CaptureFormat format;
    const char* file;
    std::vector<std::string> expected;
  } cases[] = {
      {CaptureFormat::png,
       "a.png",
       {"\"PNG-pHYs:PixelsPerUnitX\": 5669", "\"PNG-pHYs:PixelsPerUnitY\": 5669"}},
      {CaptureFormat::jpeg, "a.jpg", {"\"JFIF:XResolution\": 144", "\"JFIF:YResolution\": 144"}},
      {CaptureFormat::heic, "a.heic", {"\"IFD0:XResolution\": 144", "\"IFD0:YResolution\": 144"}},
  };
  for (const auto& c : cases) {
    const auto bytes = CaptureFormats::encode(c.format, img, 0.8, 144);
    ASSERT_TRUE(bytes) << c.file;
    const std::string path = dir.file(c.file);
    std::ofstream(path, std::ios::binary) << *bytes;
    // The exiftool program must be installed. The -G1 option puts the group name in front of each
    // key, which the expected strings rely on.
    const auto r = test::run({"exiftool", "-j", "-G1", path});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const auto& e : c.expected) EXPECT_NE(r.out.find(e), std::string::npos) << c.file << r.out;
  }
}

TEST(ImageConversion, SizeArithmetic) {
  // The percentage is held between 1 and 100, and NaN counts as 1. Halves round up, so 1001 at 50
  // percent is 500.5 and becomes 501, and no side falls below 1.
  struct Scale {
    long long w, h;
    double percent;
    ImageSize expected;
  } scales[] = {{1000, 500, 0, {10, 5}},
                {1000, 500, 150, {1000, 500}},
                {3, 3, 10, {1, 1}},
                {1001, 501, 50, {501, 251}},
                {1000, 500, NAN, {10, 5}}};
  for (const auto& c : scales)
    EXPECT_EQ(ImageConversion::scaled(c.w, c.h, c.percent), c.expected) << c.percent;
  // The limit applies to the longer side and never enlarges: 4000 to 1600 is a factor of 0.4,
  // which takes 3000 to 1200. An edge of 0 means no limit, and a side of 1 scaled by 0.01 is held
  // at 1.
  struct Fit {
    long long w, h, edge;
    ImageSize expected;
  } fits[] = {{4000, 3000, 1600, {1600, 1200}},
              {4000, 3000, 0, {4000, 3000}},
              {4000, 3000, 5000, {4000, 3000}},
              {3000, 4000, 1600, {1200, 1600}},
              {10000, 1, 100, {100, 1}}};
  for (const auto& c : fits)
    EXPECT_EQ(ImageConversion::fit(c.w, c.h, c.edge), c.expected) << c.edge;
}

TEST(ImageConversion, LoadConvertAndName) {
  test::TempDir dir;
  Raster img = *Raster::make(400, 200, {30, 60, 90, 255});
  const std::string source = dir.file("Shot.png");
  std::ofstream(source, std::ios::binary) << *image::encodePNG(img);
  const auto loaded = ImageConversion::load(source);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->width, 400);
  // The 100 limits the longer side, so 400 by 200 becomes 100 by 50.
  const auto jpeg = ImageConversion::convert(source, CaptureFormat::jpeg, 100, 0.8);
  ASSERT_TRUE(jpeg);
  const auto back = image::decode(*jpeg);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 100);
  EXPECT_EQ(back->height, 50);
  EXPECT_FALSE(ImageConversion::load(dir.file("missing.png")));
  EXPECT_FALSE(ImageConversion::convert(dir.file("missing.png"), CaptureFormat::png, {}, 1));
  // The name ends in .png, but the content has to decode for the load to succeed.
  std::ofstream(dir.file("junk.png")) << "not an image";
  EXPECT_FALSE(ImageConversion::load(dir.file("junk.png")));
  EXPECT_FALSE(ImageConversion::resized(img, 0, 10));
  EXPECT_EQ(ImageConversion::resized(img, 400, 200), img);

  EXPECT_EQ(ImageConversion::outputName("/x/Shot.png", CaptureFormat::jpeg, "-small", {}),
            "Shot-small.jpg");
  // Taken names are compared without regard to case, since "shot-small.JPG" blocks
  // "Shot-small.jpg". The first number tried is 2.
  EXPECT_EQ(
      ImageConversion::outputName("/x/Shot.png", CaptureFormat::jpeg, "-small", {"shot-small.JPG"}),
      "Shot-small 2.jpg");
  EXPECT_EQ(ImageConversion::outputName("Shot", CaptureFormat::heic, "", {}), "Shot.heic");
}

TEST(VideoPlan, GifTimingAndSizes) {
  EXPECT_EQ(VideoPlan::allCompressions().size(), 3u);
  for (auto c : VideoPlan::allCompressions())
    EXPECT_EQ(VideoPlan::compressionFromString(VideoPlan::toString(c)), c);
  EXPECT_EQ(VideoPlan::title(VideoPlan::Compression::small), "Smallest (540p)");
  // These preset names are AVFoundation identifiers and must match letter for letter.
  EXPECT_EQ(VideoPlan::preset(VideoPlan::Compression::high), "AVAssetExportPreset1920x1080");

  // Two seconds at 10 frames per second give 20 slots, and each time is the middle of its slot:
  // 0.05, 0.15 and so on to 1.95.
  const auto twenty = VideoPlan::gifFrameTimes(2, 10, 300);
  ASSERT_EQ(twenty.size(), 20u);
  EXPECT_NEAR(twenty.front(), 0.05, 1e-12);
  EXPECT_NEAR(twenty[1], 0.15, 1e-12);
  EXPECT_NEAR(twenty.back(), 1.95, 1e-12);
  // Half a frame is raised to one, taken at the middle of the clip.
  EXPECT_EQ(VideoPlan::gifFrameTimes(0.05, 10, 300), std::vector<double>{0.025});
  // When the cap cuts 30 frames to 10, the slots widen to 0.1 s so the frames still span the whole
  // second instead of stopping early.
  const auto ten = VideoPlan::gifFrameTimes(1, 30, 10);
  ASSERT_EQ(ten.size(), 10u);
  EXPECT_NEAR(ten.back(), 0.95, 1e-12);
  EXPECT_TRUE(VideoPlan::gifFrameTimes(0, 10, 10).empty());
  EXPECT_TRUE(VideoPlan::gifFrameTimes(1, NAN, 10).empty());
  EXPECT_TRUE(VideoPlan::gifFrameTimes(1, 10, 0).empty());
  // The requested cap is itself limited, so huge inputs can't ask for an enormous list.
  EXPECT_EQ(VideoPlan::gifFrameTimes(1e9, 1e9, 1LL << 40).size(),
            static_cast<std::size_t>(VideoPlan::kMaxGifFrames));
  // One very short slot: the time is held at duration − 0.001, never below 0.
  EXPECT_EQ(VideoPlan::gifFrameTimes(0.0004, 1, 5), std::vector<double>{0.0});

  // One second over 100 frames would be 0.01 s each and is raised to 0.02. With no frames the
  // result is 0.1, which avoids a division by zero.
  EXPECT_DOUBLE_EQ(VideoPlan::gifDelay(1, 100), 0.02);
  EXPECT_DOUBLE_EQ(VideoPlan::gifDelay(1, 0), 0.1);
  EXPECT_DOUBLE_EQ(VideoPlan::gifDelay(2, 10), 0.2);
  EXPECT_EQ(VideoPlan::gifSize(1920, 1080, 640), (ImageSize{640, 360}));
  EXPECT_EQ(VideoPlan::gifSize(320, 240, 640), (ImageSize{320, 240}));
  // A negative width gives the smallest image, unlike an edge of 0 in fit, which leaves the size
  // alone.
  EXPECT_EQ(VideoPlan::gifSize(320, 240, -5), (ImageSize{1, 1}));
}

}  // namespace
}  // namespace kelvo
