/*
 * Checks how colours are read, clamped, converted between RGB and HSL, written as text and carried
 * through JSON. Small hand-worked tables pin the edge cases, then a grid of 4096 colours is
 * compared with a Python script that works out the same values on its own. The grid test writes
 * each colour as one input line, runs Python once and reads the answers back in the same order, so
 * the colour list and the output lines must stay in step.
 */
#include "Tools/ColorFormats.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>

#include "support/Subprocess.h"

namespace kelvo {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Three, six or eight hex digits are taken, with white space around them and one leading #
// allowed. The short form doubles each digit: f0a means FF, 00 and AA, and AA is 170 / 255. Four
// or five digits give nothing.
TEST(SRGBColor, ReadsHex) {
  const std::pair<std::string, std::optional<SRGBColor>> cases[] = {
      {"  #FFF ", SRGBColor(1, 1, 1, 1)},
      {"fff", SRGBColor(1, 1, 1, 1)},
      {"#ff8000", SRGBColor(1, 128 / 255.0, 0, 1)},
      {"#FF800080", SRGBColor(1, 128 / 255.0, 0, 128 / 255.0)},
      {"#f0a\n", SRGBColor(1, 0, 170 / 255.0, 1)},
      {"#FFFF", std::nullopt},
      {"#FFFFF", std::nullopt},
      {"#GGGGGG", std::nullopt},
      {"", std::nullopt},
      {"#", std::nullopt},
      {"##FFF", std::nullopt},
      // A sign is no digit, although an integer parser would take one.
      {"+FFFFF", std::nullopt},
      {"-FFFFF", std::nullopt},
      {"#+FF", std::nullopt},
      {"0xFFFF", std::nullopt},
      {"FF FF FF", std::nullopt},
  };
  for (const auto& [text, color] : cases) EXPECT_EQ(SRGBColor::fromHex(text), color) << text;
}

TEST(SRGBColor, ClampsComponents) {
  // Infinity becomes 0 like NaN, not 1, so a component that is not finite does not go to the
  // nearer end. NaN never equals itself, so the comparison also proves that none is left.
  const SRGBColor c(1.5, -0.2, kNaN, std::numeric_limits<double>::infinity());
  EXPECT_EQ(c, SRGBColor(1, 0, 0, 0));
  EXPECT_EQ(SRGBColor::fromHSL(kNaN, kNaN, kNaN, kNaN), SRGBColor(0, 0, 0, 0));
}

TEST(SRGBColor, TextForms) {
  // The strings fix the rounding. A component of 0.5 is 127.5 of 255 and gives 80 in hex. Alpha
  // 0.998 gives 254.49, hence FE, while 0.9995 rounds to full both as a byte and to three
  // decimals, so every form leaves it out.
  struct Case {
    SRGBColor color;
    std::string hex, rgb, hsl, ui;
  } cases[] = {
      {SRGBColor(1, 1, 1), "#FFFFFF", "rgb(255, 255, 255)", "hsl(0, 0%, 100%)",
       "Color(red: 1.0, green: 1.0, blue: 1.0)"},
      {SRGBColor(1, 1, 1, 0.5), "#FFFFFF80", "rgba(255, 255, 255, 0.5)", "hsla(0, 0%, 100%, 0.5)",
       "Color(red: 1.0, green: 1.0, blue: 1.0, opacity: 0.5)"},
      {SRGBColor(1, 128 / 255.0, 0), "#FF8000", "rgb(255, 128, 0)", "hsl(30, 100%, 50%)",
       "Color(red: 1.0, green: 0.502, blue: 0.0)"},
      {SRGBColor(1, 0.5, 0, 0.25), "#FF800040", "rgba(255, 128, 0, 0.25)",
       "hsla(30, 100%, 50%, 0.25)", "Color(red: 1.0, green: 0.5, blue: 0.0, opacity: 0.25)"},
      {SRGBColor(0.1234, 0, 0, 0.9995), "#1F0000", "rgb(31, 0, 0)", "hsl(0, 100%, 6%)",
       "Color(red: 0.123, green: 0.0, blue: 0.0)"},
      {SRGBColor(0, 0, 0, 0.998), "#000000FE", "rgba(0, 0, 0, 0.998)", "hsla(0, 0%, 0%, 0.998)",
       "Color(red: 0.0, green: 0.0, blue: 0.0, opacity: 0.998)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.color.hex(), c.hex);
    EXPECT_EQ(c.color.rgbString(), c.rgb);
    EXPECT_EQ(c.color.hslString(), c.hsl);
    EXPECT_EQ(c.color.swiftUI(), c.ui);
    EXPECT_EQ(c.color.string(ColorFormat::hex), c.hex);
    EXPECT_EQ(c.color.string(ColorFormat::rgb), c.rgb);
    EXPECT_EQ(c.color.string(ColorFormat::hsl), c.hsl);
    EXPECT_EQ(c.color.string(ColorFormat::swiftUI), c.ui);
  }
  // A hue that rounds to 360 is written as 0.
  EXPECT_EQ(SRGBColor::fromHSL(359.6, 1, 0.5).hslString(), "hsl(0, 100%, 50%)");
}

// Components set directly (or decoded from JSON) may lie outside 0…1 or be no number: every
// text form clamps them first, NaN reading as 0.
TEST(SRGBColor, TextFormsClampComponentsSetDirectly) {
  SRGBColor c;
  c.red = 2;
  c.green = kNaN;
  c.blue = -1;
  c.alpha = kNaN;
  EXPECT_EQ(c.hex(), "#FF000000");
  EXPECT_EQ(c.rgbString(), "rgba(255, 0, 0, 0.0)");
  EXPECT_EQ(c.hslString(), "hsla(0, 100%, 50%, 0.0)");
  EXPECT_EQ(c.swiftUI(), "Color(red: 1.0, green: 0.0, blue: 0.0, opacity: 0.0)");
  // Huge but finite, this alpha clamps to 1, and a full alpha is not written.
  c.alpha = 1e300;
  EXPECT_EQ(c.hex(), "#FF0000");
}

TEST(SRGBColor, HSL) {
  // Hue is in degrees, saturation and lightness in 0…1. For (1, 0, 0.5) red is the largest
  // component, so the hue is 60 * (0 - 0.5) = -30, and one full turn more makes 330. A grey has no
  // hue and reads as 0.
  struct Case {
    SRGBColor color;
    SRGBColor::HSL hsl;
  } cases[] = {
      {SRGBColor(0.4, 0.4, 0.4), {0, 0, 0.4}}, {SRGBColor(1, 0, 0), {0, 1, 0.5}},
      {SRGBColor(0, 1, 0), {120, 1, 0.5}},     {SRGBColor(0, 0, 1), {240, 1, 0.5}},
      {SRGBColor(1, 0, 0.5), {330, 1, 0.5}},  // computes to -30
  };
  for (const Case& c : cases) EXPECT_EQ(c.color.hsl(), c.hsl) << c.hsl.h;
  EXPECT_EQ(SRGBColor::fromHSL(-30, 1, 0.5), SRGBColor::fromHSL(330, 1, 0.5));
  EXPECT_EQ(SRGBColor::fromHSL(720, 1, 0.5), SRGBColor::fromHSL(0, 1, 0.5));
  EXPECT_EQ(SRGBColor::fromHSL(330, 1, 0.5), SRGBColor(1, 0, 0.5));
}

TEST(ColorFormat, RawValuesAndJSON) {
  const std::string raw[] = {"HEX", "RGB", "HSL", "SwiftUI"};
  // One index walks both lists, so raw must keep the order of allCases.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(toString(ColorFormatInfo::allCases[i]), raw[i]);
    EXPECT_EQ(colorFormatFromString(raw[i]), ColorFormatInfo::allCases[i]);
  }
  EXPECT_EQ(colorFormatFromString("hex"), std::nullopt);

  const SRGBColor color(1, 0.5, 0.25, 0.75);
  // Each component is an exact binary fraction, so its decimal text is short and exact.
  EXPECT_EQ(encodeSRGBColor(color), R"({"red":1,"green":0.5,"blue":0.25,"alpha":0.75})");
  EXPECT_EQ(decodeSRGBColor(*encodeSRGBColor(color)), color);
  // Taken as they are: no clamping on decoding.
  const auto loud = decodeSRGBColor(R"({"alpha":1,"blue":0,"green":0,"red":1.5})");
  ASSERT_TRUE(loud);
  EXPECT_EQ(loud->red, 1.5);
  EXPECT_EQ(decodeSRGBColor(R"({"red":1,"green":0,"blue":0})"), std::nullopt);
  EXPECT_EQ(decodeSRGBColor(R"({"red":"1","green":0,"blue":0,"alpha":1})"), std::nullopt);
  SRGBColor nan;
  nan.red = kNaN;
  // JSON has no number for NaN, so encoding gives nothing.
  EXPECT_EQ(encodeSRGBColor(nan), std::nullopt);
}

// Gives the shortest text that reads back as the same double, so Python works on exactly the
// colour tested here. to_chars writes no closing NUL, so the string ends at ptr.
std::string shortest(double v) {
  char buffer[64];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
}

// A 16 × 16 × 16 grid against Python: colorsys's HLS, the way back through fromHSL, and the
// four text forms as rewritten there. Python runs once for the whole grid.
TEST(SRGBColor, GridMatchesPython) {
  const double alphas[] = {1, 0.5, 0.9995, 0.998, 0.25, 0, 0.1234, 0.0005};
  std::vector<SRGBColor> colors;
  std::string input;
  for (int r = 0; r < 16; ++r)
    for (int g = 0; g < 16; ++g)
      for (int b = 0; b < 16; ++b) {
        // The digit sum modulo 8 cycles through the alphas, so full, partial and zero alpha all
        // meet many different colours.
        const SRGBColor c(r / 15.0, g / 15.0, b / 15.0, alphas[(r + g + b) % 8]);
        colors.push_back(c);
        input += shortest(c.red) + " " + shortest(c.green) + " " + shortest(c.blue) + " " +
                 shortest(c.alpha) + "\n";
      }
  test::RunOptions options;
  options.input = input;
  const test::RunResult result = test::run(
      {"python3", std::string(KELVO_SOURCE_DIR) + "/tests/Tools/oracles/colors.py"}, options);
  ASSERT_EQ(result.status, 0) << result.err;
  std::istringstream lines(result.out);
  std::string line;
  for (const SRGBColor& c : colors) {
    ASSERT_TRUE(std::getline(lines, line));
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string part; std::getline(fields, part, '\t');) f.push_back(part);
    // Python answers with hue, lightness and saturation, then the hex, rgb, hsl and SwiftUI texts.
    // Its hue is a fraction of a turn, hence the division by 360 below.
    ASSERT_EQ(f.size(), 7u) << line;
    const SRGBColor::HSL hsl = c.hsl();
    EXPECT_NEAR(hsl.h / 360, std::stod(f[0]), 1e-9) << line;
    EXPECT_NEAR(hsl.l, std::stod(f[1]), 1e-9) << line;
    EXPECT_NEAR(hsl.s, std::stod(f[2]), 1e-9) << line;
    const SRGBColor back = SRGBColor::fromHSL(hsl.h, hsl.s, hsl.l, c.alpha);
    EXPECT_NEAR(back.red, c.red, 1e-9) << line;
    EXPECT_NEAR(back.green, c.green, 1e-9) << line;
    EXPECT_NEAR(back.blue, c.blue, 1e-9) << line;
    // Numbers may differ by 1e-9, but the texts must match exactly.
    EXPECT_EQ(c.hex(), f[3]);
    EXPECT_EQ(c.rgbString(), f[4]);
    EXPECT_EQ(c.hslString(), f[5]);
    EXPECT_EQ(c.swiftUI(), f[6]);
  }
}

}  // namespace
}  // namespace kelvo
