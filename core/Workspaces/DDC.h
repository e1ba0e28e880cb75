// DDC/CI packets for the four features we control on external displays (brightness,
// contrast, speaker volume, mute), the reading parsed from a display's reply, and the two
// brightness rules (step size and gamma floor).
//
// The desktop program owns the I2C transport: it writes the packets built here after the
// display (0x6E) and host (0x51) addresses, and hands the bytes it reads back to
// `parseReply`. Pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace kelvo {

namespace DDC {

// MCCS feature codes.
enum class VCP : std::uint8_t {
  brightness = 0x10,
  contrast = 0x12,
  volume = 0x62,
  mute = 0x8D,
};

// The feature with this code, or nothing for a code we do not control.
std::optional<VCP> vcp(std::uint8_t raw);

struct Reading {
  std::uint16_t current = 0;  // never above `max`
  std::uint16_t max = 0;      // never 0
  bool checksumOK = false;    // a reading with a bad checksum is still returned

  bool operator==(const Reading&) const = default;
};

// Set VCP Feature: length, opcode, code, value high and low byte, checksum.
std::array<std::uint8_t, 6> setPacket(VCP code, std::uint16_t value);

// Get VCP Feature: length, opcode, code, checksum.
std::array<std::uint8_t, 4> getPacket(VCP code);

// The reading in a Get VCP Feature Reply for `code`. Only the frame at the first 0x6E is
// tried; a short, malformed or foreign reply, or one reporting a maximum of 0, gives nothing.
std::optional<Reading> parseReply(std::span<const std::uint8_t> reply, VCP code);

// The raw value for a fraction (clamped to 0...1) of `max`, halves rounding away from zero.
// NaN gives 0.
std::uint16_t value(double fraction, std::uint16_t max);

// The fraction of `max` that `raw` is (capped at 1); 0 for a maximum of 0.
double fraction(std::uint16_t raw, std::uint16_t max);

}  // namespace DDC

namespace BrightnessMath {

inline constexpr double minimumGamma = 0.08;

// The next brightness on a grid of 16 coarse or 64 fine steps; a value between steps first
// snaps to the nearest one. Stays within 0...1.
double step(double brightness, bool up, bool fine);

// The factor for a display's gamma ramp: 0.08 at brightness 0 up to 1 at full brightness.
double gammaScale(double brightness);

}  // namespace BrightnessMath

}  // namespace kelvo
