/*
 * Builds the byte packets that ask for or set one display feature, checks and unpacks the
 * display's reply, and converts between raw values and fractions. A caller sends a `getPacket`,
 * passes the bytes it reads to `parseReply` with the same code, and uses the reading's `max` in
 * `value` to get the number for `setPacket`. The brightness functions work on fractions alone, and
 * nothing here keeps state between calls.
 */
#include "Workspaces/DDC.h"

#include <algorithm>
#include <cmath>

#include "Platform/Geometry.h"

namespace kelvo {

namespace DDC {

namespace {

constexpr std::uint8_t displayAddress = 0x6E;
constexpr std::uint8_t hostAddress = 0x51;
// Enters only the reply's checksum; `parseReply` does not look for it among the bytes.
constexpr std::uint8_t replySource = 0x50;
constexpr std::size_t replyLength = 11;

}  // namespace

std::optional<VCP> vcp(std::uint8_t raw) {
  switch (raw) {
    case 0x10:
    case 0x12:
    case 0x62:
    case 0x8D:
      return static_cast<VCP>(raw);
    default:
      return std::nullopt;
  }
}

std::array<std::uint8_t, 6> setPacket(VCP code, std::uint16_t value) {
  std::array<std::uint8_t, 6> packet{0x84,
                                     0x03,
                                     static_cast<std::uint8_t>(code),
                                     static_cast<std::uint8_t>(value >> 8),
                                     static_cast<std::uint8_t>(value & 0xFF),
                                     0};
  // Both addresses count towards the checksum although the packet leaves them out: 0x6E ^ 0x51 is
  // 0x3F, and brightness set to 50 gives 84 03 10 00 32 with checksum 9A.
  std::uint8_t sum = displayAddress ^ hostAddress;
  for (std::size_t i = 0; i + 1 < packet.size(); ++i) sum ^= packet[i];
  packet.back() = sum;
  return packet;
}

std::array<std::uint8_t, 4> getPacket(VCP code) {
  std::array<std::uint8_t, 4> packet{0x82, 0x01, static_cast<std::uint8_t>(code), 0};
  std::uint8_t sum = displayAddress ^ hostAddress;
  for (std::size_t i = 0; i + 1 < packet.size(); ++i) sum ^= packet[i];
  packet.back() = sum;
  return packet;
}

std::optional<Reading> parseReply(std::span<const std::uint8_t> reply, VCP code) {
  auto start = std::find(reply.begin(), reply.end(), displayAddress);
  if (start == reply.end() || static_cast<std::size_t>(reply.end() - start) < replyLength) {
    return std::nullopt;
  }
  // The length check above keeps every index up to `frame[10]` in range; bytes after the frame are
  // ignored.
  std::span<const std::uint8_t> frame(start, replyLength);
  if (frame[1] != 0x88 || frame[2] != 0x02 || frame[3] != 0x00 ||
      frame[4] != static_cast<std::uint8_t>(code)) {
    return std::nullopt;
  }
  std::uint16_t max = static_cast<std::uint16_t>(frame[6] << 8 | frame[7]);
  std::uint16_t present = static_cast<std::uint16_t>(frame[8] << 8 | frame[9]);
  if (max == 0) return std::nullopt;
  std::uint8_t sum = replySource;
  for (std::size_t i = 0; i + 1 < replyLength; ++i) sum ^= frame[i];
  return Reading{std::min(present, max), max, sum == frame[10]};
}

std::uint16_t value(double fraction, std::uint16_t max) {
  // NaN would survive the clamp and make the conversion below undefined.
  if (std::isnan(fraction) || fraction <= 0) return 0;
  // Clamping first keeps the result within `max`, so it fits 16 bits; 0.5 of 255 is 127.5 and
  // becomes 128.
  double clamped = std::min(fraction, 1.0);
  return static_cast<std::uint16_t>(geometry::roundHalfAwayFromZero(clamped * max));
}

double fraction(std::uint16_t raw, std::uint16_t max) {
  if (max == 0) return 0;
  return static_cast<double>(std::min(raw, max)) / max;
}

}  // namespace DDC

namespace BrightnessMath {

double step(double brightness, bool up, bool fine) {
  double steps = fine ? 64 : 16;
  // Going up coarsely from 0.53 is 8.48 steps, which snaps to 8 and gives 9/16, or 0.5625.
  double next = (geometry::roundHalfAwayFromZero(brightness * steps) + (up ? 1 : -1)) / steps;
  if (!(next > 0)) return 0;  // NaN too
  return std::min(next, 1.0);
}

double gammaScale(double brightness) {
  if (!(brightness > 0)) return minimumGamma;
  return minimumGamma + (1 - minimumGamma) * std::min(brightness, 1.0);
}

}  // namespace BrightnessMath

}  // namespace kelvo
