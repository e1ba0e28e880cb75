// The displays of the desk: `DisplayInfo`, one attached display as the desktop program
// reports it, with the identity that recognises the same unit (`key`) or another unit of
// the same model (`modelKey`) again later; and `DisplayModeSpec`, one display mode.
//
// Both are plain values. Their JSON form lives in DisplayIdentityJson.h (for records that
// embed them) and behind `encodeDisplayInfo`/`decodeDisplayInfo` below (text). Pure functions, safe
// from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Geometry.h"

namespace kelvo {

struct DisplayModeSpec {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t pixelWidth = 0;
  std::int64_t pixelHeight = 0;
  // Hertz; 0 or less means unknown.
  double refresh = 0;

  // More pixels than points across; heights play no part.
  bool isHiDPI() const { return width < pixelWidth; }
  // Points, not pixels: "1512 × 982".
  std::string label() const;
  // The rate rounded half away from zero, "60 Hz"; nothing when the rate is unknown, not
  // finite, or too large to write as a whole number.
  std::optional<std::string> refreshLabel() const;

  bool operator==(const DisplayModeSpec&) const = default;
};

struct DisplayInfo {
  // Addresses the display while it is attached; never used to recognise it later.
  std::uint32_t id = 0;
  std::string name;
  std::uint32_t vendor = 0;
  std::uint32_t model = 0;
  // 0: the display reports none.
  std::uint32_t serial = 0;
  bool isBuiltin = false;
  bool isMain = false;
  // Global top-left-origin points.
  geometry::Rect frame;
  geometry::Rect visibleFrame;
  std::optional<DisplayModeSpec> mode;

  // "builtin"; else "vendor-model-serial", or "vendor-model-<lower-cased name>" without a serial.
  std::string key() const;
  // "builtin"; else "vendor-model".
  std::string modelKey() const;

  // Rectangles compare in their standardised form.
  bool operator==(const DisplayInfo&) const = default;
};

// The JSON text of a display; nothing when a rectangle or the refresh rate is not finite.
std::optional<std::string> encodeDisplayInfo(const DisplayInfo& display);
// The display held by `text`, or nothing when any required key is missing, null, of the
// wrong type or out of range.
std::optional<DisplayInfo> decodeDisplayInfo(std::string_view text);

}  // namespace kelvo
