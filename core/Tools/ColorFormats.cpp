/*
 * Turns an sRGB colour into hexadecimal, CSS-style and SwiftUI text, and builds one from
 * hexadecimal text, HSL numbers or JSON. Parsed and computed colours go through the clamping
 * constructor, but JSON decoding assigns the fields directly, so the text forms clamp again before
 * they print. They share two helpers, scaled for whole numbers and shortNumber for decimals. An
 * alpha of 0.999 or more counts as opaque in all of them and is left out.
 */
#include "Tools/ColorFormats.h"

#include <charconv>
#include <cmath>

#include "Platform/Numeric.h"
#include "Platform/RecordJson.h"
#include "Platform/Text.h"

namespace kelvo {
namespace {

double clamped(double value) {
  // Positive infinity gives 0, not 1, because the finite test comes before the upper limit.
  if (!std::isfinite(value) || value <= 0) return 0;
  return value > 1 ? 1 : value;
}

SRGBColor clampedColor(const SRGBColor& c) {
  return SRGBColor(c.red, c.green, c.blue, c.alpha);
}

// A whole number of 0…1 scaled, halves away from zero.
int scaled(double value, double scale) {
  return numeric::saturating<int>(std::round(clamped(value) * scale));
}

// Exactly three decimals, then trailing zeros dropped down to one: "0.5", "1.0", "0.123".
std::string shortNumber(double value) {
  // The conversion is not checked for an error because callers pass clamped values, which take
  // five characters at most, as in "0.500". An unclamped double can need over 300 digits.
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
  std::string out(buffer, result.ptr);
  while (out.ends_with("0") && !out.ends_with(".0")) out.pop_back();
  return out;
}

void appendHexByte(std::string& out, int byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += kDigits[(byte >> 4) & 0xF];
  out += kDigits[byte & 0xF];
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string_view toString(ColorFormat format) {
  switch (format) {
    case ColorFormat::hex:
      return "HEX";
    case ColorFormat::rgb:
      return "RGB";
    case ColorFormat::hsl:
      return "HSL";
    case ColorFormat::swiftUI:
      return "SwiftUI";
  }
  return "HEX";
}

std::optional<ColorFormat> colorFormatFromString(std::string_view raw) {
  // The match is exact, case included, so "hex" finds nothing.
  for (ColorFormat format : ColorFormatInfo::allCases)
    if (toString(format) == raw) return format;
  return std::nullopt;
}

SRGBColor::SRGBColor(double red, double green, double blue, double alpha)
    : red(clamped(red)), green(clamped(green)), blue(clamped(blue)), alpha(clamped(alpha)) {}

std::optional<SRGBColor> SRGBColor::fromHex(std::string_view input) {
  std::string_view text = text::trimWhitespaceAndNewlines(input);
  if (text.starts_with('#')) text.remove_prefix(1);
  // Digits only: a sign, which an integer parser would take, is no colour.
  for (char c : text)
    if (hexValue(c) < 0) return std::nullopt;
  std::string digits(text);
  // Each digit is doubled, so "F80" becomes "FF8800". The size is tested on the bare digits, after
  // the "#" is gone.
  if (digits.size() == 3) digits = {text[0], text[0], text[1], text[1], text[2], text[2]};
  if (digits.size() != 6 && digits.size() != 8) return std::nullopt;
  auto byte = [&](std::size_t i) { return hexValue(digits[i]) * 16 + hexValue(digits[i + 1]); };
  const double alpha = digits.size() == 8 ? byte(6) / 255.0 : 1.0;
  return SRGBColor(byte(0) / 255.0, byte(2) / 255.0, byte(4) / 255.0, alpha);
}

SRGBColor SRGBColor::fromHSL(double h, double s, double l, double alpha) {
  // The first remainder keeps the sign of h, so a turn is added and the remainder taken again: -30
  // gives 330, and sector 5.5.
  const double sector = std::fmod(std::fmod(h, 360) + 360, 360) / 60;
  const double c = s * (1 - std::fabs(2 * l - 1));
  const double sectorMod2 = sector - 2 * std::trunc(sector / 2);
  const double x = c * (1 - std::fabs(sectorMod2 - 1));
  double r = 0, g = 0, b = 0;
  if (sector < 1) {
    r = c, g = x;
  } else if (sector < 2) {
    r = x, g = c;
  } else if (sector < 3) {
    g = c, b = x;
  } else if (sector < 4) {
    g = x, b = c;
  } else if (sector < 5) {
    r = x, b = c;
  } else {
    r = c, b = x;
  }
  // Lifts the three channels to the wanted lightness. For h 30, s 1, l 0.5: c is 1, sector 0.5, x
  // 0.5 and m 0, which gives (1, 0.5, 0).
  const double m = l - c / 2;
  return SRGBColor(m + r, m + g, m + b, alpha);
}

SRGBColor::HSL SRGBColor::hsl() const {
  const double maxC = std::max({red, green, blue});
  const double minC = std::min({red, green, blue});
  const double l = (maxC + minC) / 2;
  const double delta = maxC - minC;
  // A grey has no hue, and a delta of zero would be divided by below. Written as a negation, so a
  // NaN delta returns here too.
  if (!(delta > 0.000000001)) return {0, 0, l};
  double h = 0;
  if (red == maxC) {
    h = (green - blue) / delta;
  } else if (green == maxC) {
    h = (blue - red) / delta + 2;
  } else {
    h = (red - green) / delta + 4;
  }
  h *= 60;
  // Red as the largest channel with more blue than green gives a negative hue: (1, 0, 0.5) gives
  // -30, which becomes 330.
  if (h < 0) h += 360;
  double s = delta / (1 - std::fabs(2 * l - 1));
  // Rounding can carry the quotient slightly past 1.
  if (s > 1) s = 1;
  return {h, s, l};
}

std::string SRGBColor::hex() const {
  std::string out = "#";
  appendHexByte(out, scaled(red, 255));
  appendHexByte(out, scaled(green, 255));
  appendHexByte(out, scaled(blue, 255));
  // An alpha of 0.5 times 255 is 127.5, rounded to 128, so the suffix is "80".
  if (clamped(alpha) < 0.999) appendHexByte(out, scaled(alpha, 255));
  return out;
}

std::string SRGBColor::rgbString() const {
  const std::string rgb = std::to_string(scaled(red, 255)) + ", " +
                          std::to_string(scaled(green, 255)) + ", " +
                          std::to_string(scaled(blue, 255));
  // Below this limit three decimals come to 0.999 at most, so rgba never shows an alpha of "1.0".
  if (clamped(alpha) >= 0.999) return "rgb(" + rgb + ")";
  return "rgba(" + rgb + ", " + shortNumber(clamped(alpha)) + ")";
}

std::string SRGBColor::hslString() const {
  const SRGBColor color = clampedColor(*this);
  const HSL v = color.hsl();
  // A hue of 359.6 rounds to 360, and the remainder turns it into 0.
  const std::string body = std::to_string(numeric::saturating<int>(std::round(v.h)) % 360) + ", " +
                           std::to_string(scaled(v.s, 100)) + "%, " +
                           std::to_string(scaled(v.l, 100)) + "%";
  if (color.alpha >= 0.999) return "hsl(" + body + ")";
  return "hsla(" + body + ", " + shortNumber(color.alpha) + ")";
}

std::string SRGBColor::swiftUI() const {
  const SRGBColor color = clampedColor(*this);
  std::string out = "Color(red: " + shortNumber(color.red) +
                    ", green: " + shortNumber(color.green) + ", blue: " + shortNumber(color.blue);
  if (color.alpha < 0.999) out += ", opacity: " + shortNumber(color.alpha);
  return out + ")";
}

std::string SRGBColor::string(ColorFormat format) const {
  switch (format) {
    case ColorFormat::hex:
      return hex();
    case ColorFormat::rgb:
      return rgbString();
    case ColorFormat::hsl:
      return hslString();
    case ColorFormat::swiftUI:
      return swiftUI();
  }
  return hex();
}

std::optional<std::string> encodeSRGBColor(const SRGBColor& color) {
  recordjson::Out out = recordjson::Out::object();
  out["red"] = color.red;
  out["green"] = color.green;
  out["blue"] = color.blue;
  out["alpha"] = color.alpha;
  return recordjson::tryEncode(out);
}

std::optional<SRGBColor> decodeSRGBColor(std::string_view text) {
  return recordjson::decode<SRGBColor>(
             text, {},
             [](const recordjson::In& document) {
               recordjson::requireObject(document);
               // Built with defaults and filled field by field, since the four-value constructor
               // would clamp: a stored red of 2 stays 2 here and prints as 255 in rgbString.
               SRGBColor color;
               color.red = recordjson::readDouble(recordjson::required(document, "red"));
               color.green = recordjson::readDouble(recordjson::required(document, "green"));
               color.blue = recordjson::readDouble(recordjson::required(document, "blue"));
               color.alpha = recordjson::readDouble(recordjson::required(document, "alpha"));
               return color;
             })
      .value;
}

}  // namespace kelvo
