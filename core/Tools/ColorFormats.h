// A colour in sRGB and its four text forms: hexadecimal, CSS-style RGB and HSL, and the colour
// initialiser of the declarative interface framework.
//
// Components are meant to lie between 0 and 1; the constructors clamp (a value that is not a
// finite number becomes 0), and the text forms clamp again, since a colour decoded from JSON or
// assigned field by field may hold anything. Rounding to whole numbers goes half away from
// zero. Plain values and pure functions, safe from any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo {

enum class ColorFormat { hex, rgb, hsl, swiftUI };

// "HEX", "RGB", "HSL", "SwiftUI".
std::string_view toString(ColorFormat format);
std::optional<ColorFormat> colorFormatFromString(std::string_view raw);

namespace ColorFormatInfo {
inline constexpr std::array<ColorFormat, 4> allCases{ColorFormat::hex, ColorFormat::rgb,
                                                     ColorFormat::hsl, ColorFormat::swiftUI};
}  // namespace ColorFormatInfo

struct SRGBColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;

  struct HSL {
    double h = 0;  // degrees, 0 up to 360
    double s = 0;  // 0 to 1
    double l = 0;  // 0 to 1
    bool operator==(const HSL&) const = default;
  };

  SRGBColor() = default;
  // Each component clamped to 0…1; one that is not a finite number becomes 0.
  SRGBColor(double red, double green, double blue, double alpha = 1);

  // "#RGB", "#RRGGBB" or "#RRGGBBAA" (the "#" optional, white space around ignored, digits in
  // either case); nothing for any other text, a sign included.
  static std::optional<SRGBColor> fromHex(std::string_view text);
  // Hue in degrees (any value, negative ones included), saturation, lightness and alpha.
  static SRGBColor fromHSL(double h, double s, double l, double alpha = 1);

  HSL hsl() const;

  std::string hex() const;        // "#FF8000", "#FFFFFF80"
  std::string rgbString() const;  // "rgb(255, 128, 0)", "rgba(255, 128, 0, 0.5)"
  std::string hslString() const;  // "hsl(30, 100%, 50%)", "hsla(30, 100%, 50%, 0.5)"
  std::string swiftUI() const;    // "Color(red: 1.0, green: 0.5, blue: 0.0)"
  std::string string(ColorFormat format) const;

  bool operator==(const SRGBColor&) const = default;
};

// The record as JSON: an object with the numbers "red", "green", "blue", "alpha" in that
// order. Nothing when a component is not finite (JSON cannot carry it).
std::optional<std::string> encodeSRGBColor(const SRGBColor& color);
// All four keys are required and taken as they are (no clamping); nothing otherwise.
std::optional<SRGBColor> decodeSRGBColor(std::string_view text);

}  // namespace kelvo
