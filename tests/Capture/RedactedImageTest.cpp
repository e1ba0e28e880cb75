/*
 * Checks the parts of a redacted export: its file name, the footer strip, the PNG encoding and the
 * search for metadata groups. Names, footer and encoding are tested on values in memory. The group
 * search is also run on real files: a plain JPEG or PNG is written to a temporary directory,
 * exiftool adds tags to it, and the bytes are read back, so that test needs exiftool to be
 * available.
 */
#include "Capture/RedactedImage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Platform/ImageCodec.h"
#include "Platform/TextRaster.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using image::Raster;
using image::Rgba;
using Range = RedactedImage::Range;

TEST(RedactedImage, FileBaseNames) {
  // This std::function is empty, and calling it would throw. The e-mail cases therefore also show
  // that addresses are found without a detector from the caller.
  auto none = std::function<std::vector<Range>(const std::string&)>();
  // The limit of 20 applies before "-redacted" is added. "abcdefghijklmn-opqrs" has its last dash
  // at index 14, past half, so the cut goes back to it. "abcdefghij-klmnopqrs" has it at index 10,
  // exactly half, and keeps all 20 characters. The fallback is not cut to the limit: with a limit
  // of 0 it appears in full. If it has no usable characters either, the name becomes "screenshot".
  struct Case {
    const char* name;
    std::optional<std::string> title;
    const char* fallback;
    long long maxLength;
    std::string expected;
  } cases[] = {
      {"e-mail removed", "Invoice for john.doe@example.com March", "x", 60,
       "invoice-for-march-redacted"},
      {"only sensitive", "john.doe@example.com", "Safari window", 60, "safari-window-redacted"},
      {"no title, empty fallback", std::nullopt, "!!!", 60, "screenshot-redacted"},
      {"cut at the last dash past half", "abcdefghijklmn opqrstuvwxyz", "x", 20,
       "abcdefghijklmn-redacted"},
      {"dash at half is kept", "abcdefghij klmnopqrstuvwxyz", "x", 20,
       "abcdefghij-klmnopqrs-redacted"},
      {"zero length uses the fallback", "Some title", "Fallback name that is long", 0,
       "fallback-name-that-is-long-redacted"},
      {"negative length counts as zero", "Some title", "", -3, "screenshot-redacted"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RedactedImage::fileBaseName(c.title, c.fallback, c.maxLength, none), c.expected)
        << c.name;

  // Overlapping ranges: the one that starts later is removed, the other skipped whole.
  const std::string title = "Mail john@example.com now please";
  // The address covers bytes 5 to 21, end excluded, so {0, 10} overlaps it, is dropped, and "Mail"
  // survives. {22, 26} removes "now ". {30, 500} runs past the 32 bytes of the title and {3, 1} is
  // reversed; both are ignored, which leaves "please" whole.
  auto extra = [](const std::string&) {
    return std::vector<Range>{{0, 10}, {22, 26}, {30, 500}, {3, 1}};
  };
  EXPECT_EQ(RedactedImage::fileBaseName(title, "x", 60, extra), "mail-please-redacted");
  // A range that splits a character is ignored.
  auto split = [](const std::string&) { return std::vector<Range>{{1, 2}}; };
  // In UTF-8 the first letter takes bytes 0 and 1, so an offset of 1 falls inside it. The letter
  // is then reduced to a plain "e" in the name.
  EXPECT_EQ(RedactedImage::fileBaseName(std::string("é tude"), "x", 60, split), "e-tude-redacted");
}

TEST(RedactedImage, FooterStrip) {
  // The cases agree with a strip of 4 % of the height, held between 28 and 120: 1500 gives 60, 500
  // would give 20 and is raised, 4000 would give 160 and is lowered. The font is 0.42 of the
  // strip, so 28 gives 11.76.
  struct Case {
    int height, strip;
    double font;
  } cases[] = {
      {500, 28, 11.76}, {1500, 60, 25.2}, {4000, 120, 50.4}, {100, 28, 11.76}, {10, 28, 11.76}};
  for (const auto& c : cases) {
    EXPECT_EQ(RedactedImage::footerHeight(c.height), c.strip) << c.height;
    EXPECT_NEAR(RedactedImage::footerFontSize(c.strip), c.font, 1e-9) << c.height;
  }
  // 0.42 of 20 would be 8.4, so this value comes from a lower limit of 11.
  EXPECT_EQ(RedactedImage::footerFontSize(20), 11);

  Raster img = *Raster::make(320, 500, {10, 200, 30, 255});
  // A half-transparent pixel tells copying from blending: composed over an opaque background, its
  // colour and alpha would change.
  img.set(5, 5, {1, 2, 3, 128});
  const auto out = RedactedImage::addingFooter(img);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->width, 320);
  ASSERT_EQ(out->height, 528);
  EXPECT_EQ(out->at(5, 5), (Rgba{1, 2, 3, 128}));  // the image is drawn unchanged
  EXPECT_EQ(out->at(319, 499), (Rgba{10, 200, 30, 255}));
  EXPECT_EQ(out->at(0, 500), RedactedImage::footerBackground);
  EXPECT_EQ(out->at(319, 527), RedactedImage::footerBackground);

  // The ink: right-aligned one font size from the edge, centred in the strip, in the text
  // colour at its darkest.
  int minX = 320, maxX = -1, minY = 528, maxY = -1;
  Rgba darkest = RedactedImage::footerBackground;
  for (int y = 500; y < 528; ++y)
    for (int x = 0; x < 320; ++x) {
      const Rgba p = out->at(x, y);
      if (p == RedactedImage::footerBackground) continue;
      minX = std::min(minX, x), maxX = std::max(maxX, x);
      minY = std::min(minY, y), maxY = std::max(maxY, y);
      // Smoothed glyph edges mix text and background colours, so only the darkest pixel can be
      // expected to equal the text colour.
      if (p.r < darkest.r) darkest = p;
    }
  ASSERT_GE(maxX, 0) << "no text drawn";
  const auto bounds = image::measureLine(RedactedImage::footerText, "DejaVu Sans", 11.76);
  ASSERT_TRUE(bounds);
  // maxX is the index of a pixel, and adding 1 gives its right edge. The text should end near 320
  // - 11.76 = 308.24; the slack of 3 pixels leaves room for glyph spacing and smoothing.
  EXPECT_NEAR(maxX + 1, 320 - 11.76, 3);
  EXPECT_NEAR(minX, 320 - 11.76 - bounds->width, 3);
  EXPECT_GE(minY, 500 + 3);
  EXPECT_LE(maxY, 527 - 3);
  // The strip covers rows 500 to 527, so its middle is 500 + 28 / 2 = 514.
  EXPECT_NEAR((minY + maxY) / 2.0, 514, 4);
  EXPECT_EQ(darkest, RedactedImage::footerTextColor);

  EXPECT_FALSE(RedactedImage::addingFooter(Raster{}));
  // The raster itself can be created with its 134,217,728 pixels, but the footer would add rows to
  // it. The call must then return nothing, as it does for an empty raster.
  EXPECT_FALSE(RedactedImage::addingFooter(*Raster::make(16384, 8192)));  // over the cap
}

TEST(RedactedImage, EncodePngWithOrWithoutProperties) {
  const Raster img = *Raster::make(8, 8, {1, 2, 3, 255});
  image::ImageProperties props;
  props.textItems = {{"Author", "me"}};
  props.exif = image::resolutionExif(72);
  const auto stripped = RedactedImage::encodePNG(img, true, props);
  ASSERT_TRUE(stripped);
  // With stripping on, the given properties must leave no trace: the bytes equal those of a plain
  // encode. Having no properties to keep gives the same bytes.
  EXPECT_EQ(*stripped, *image::encodePNG(img));
  EXPECT_TRUE(RedactedImage::metadataGroups(*stripped).empty());
  EXPECT_EQ(RedactedImage::encodePNG(img, false, std::nullopt), stripped);
  const auto kept = RedactedImage::encodePNG(img, false, props);
  ASSERT_TRUE(kept);
  // The resolution Exif is reported as "{TIFF}" and the text item as "{PNG}". The comparison also
  // fixes the order of the groups.
  EXPECT_EQ(RedactedImage::metadataGroups(*kept), (std::vector<std::string>{"{TIFF}", "{PNG}"}));
}

std::string readImageFile(const std::string& path) {
  // Binary mode keeps the bytes as they are; newline translation on some platforms would damage
  // the image data.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(RedactedImage, MetadataGroupsOfExiftoolFixtures) {
  test::TempDir dir;
  const Raster img = *Raster::make(16, 16, {100, 100, 100, 255});
  const std::string jpeg = *image::encodeJPEG(img, 0.8);
  const std::string png = *image::encodePNG(img);
  // Exiftool adds resolution and YCbCrPositioning tags of its own when it creates IFD0, which is
  // why setting only GPS tags also yields "{TIFF}". The cases that must not report that group
  // clear those tags with empty assignments.
  struct Case {
    const char* name;
    bool isPng;
    std::vector<std::string> args;
    std::vector<std::string> groups;
  } cases[] = {
      {"plain.jpg", false, {}, {}},
      {"gps.jpg", false, {"-GPSLatitude=10", "-GPSLatitudeRef=N"}, {"{GPS}", "{TIFF}"}},
      {"all.jpg",
       false,
       {"-GPSLatitude=10", "-GPSLatitudeRef=N", "-IFD0:Make=Cam", "-IPTC:Keywords=secret",
        "-ExifIFD:DateTimeOriginal=2024:01:01 10:00:00"},
       {"{GPS}", "{TIFF}", "{IPTC}", "{Exif}"}},
      {"iptc.jpg", false, {"-IPTC:Keywords=secret"}, {"{IPTC}"}},
      {"harmless.jpg",
       false,
       {"-ExifIFD:ColorSpace=sRGB", "-ExifIFD:ExifVersion=0232", "-IFD0:XResolution=",
        "-IFD0:YResolution=", "-IFD0:ResolutionUnit=", "-IFD0:YCbCrPositioning="},
       {}},
      {"exif.jpg",
       false,
       {"-ExifIFD:UserComment=hello", "-IFD0:XResolution=", "-IFD0:YResolution=",
        "-IFD0:ResolutionUnit=", "-IFD0:YCbCrPositioning="},
       {"{Exif}"}},
      {"harmless.png",
       true,
       {"-PNG:Gamma=2.2", "-PNG:PixelsPerUnitX=5669", "-PNG:PixelsPerUnitY=5669",
        "-PNG:PixelUnits=meters"},
       {}},
      {"title.png", true, {"-PNG:Title=hello"}, {"{PNG}"}},
      {"time.png", true, {"-PNG:ModifyDate=2024:01:01 00:00:00"}, {"{PNG}"}},
      {"gps.png",
       true,
       {"-GPSLatitude=10", "-GPSLatitudeRef=N", "-PNG:Title=x"},
       {"{GPS}", "{TIFF}", "{PNG}"}},
  };
  // One exiftool process writes every fixture: its -execute runs each file's own command.
  std::vector<std::string> argv = {"exiftool"};
  for (const auto& c : cases) {
    const std::string path = dir.file(c.name);
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before exiftool opens it.
    std::ofstream(path, std::ios::binary) << (c.isPng ? png : jpeg);
    if (c.args.empty()) continue;
    // Options belong to one command and are repeated for each file. Without -overwrite_original,
    // exiftool would leave a backup copy beside each fixture.
    argv.insert(argv.end(), {"-q", "-overwrite_original"});
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.insert(argv.end(), {path, "-execute"});
  }
  const auto r = test::run(argv);
  // Stop here if exiftool failed, since the fixtures would lack their tags and every later
  // mismatch would mislead.
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& c : cases) {
    EXPECT_EQ(RedactedImage::metadataGroups(readImageFile(dir.file(c.name))), c.groups) << c.name;
  }
  EXPECT_TRUE(RedactedImage::metadataGroups("").empty());
  EXPECT_TRUE(RedactedImage::metadataGroups("not an image").empty());
}

}  // namespace
}  // namespace kelvo
