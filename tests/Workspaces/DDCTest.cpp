/*
 * Checks the byte frames sent to and read from a monitor, and the arithmetic around them. Expected
 * packets come both from literals and from a CSV fixture whose rows are turned into bytes by
 * fromHex, while toVector gives the fixed-size packets the same type for comparison. Replies are
 * tested by altering one valid frame, so a case differs from it only in the bytes it names. The
 * remaining tests cover scaling between fractions and raw values, brightness steps and the gamma
 * floor.
 */
#include "Workspaces/DDC.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads two digits at a time, so a lone last character is dropped; a pair that does not start with
// a hex digit makes std::stoul throw.
Bytes fromHex(const std::string& hex) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

template <std::size_t N>
Bytes toVector(const std::array<std::uint8_t, N>& packet) {
  return Bytes(packet.begin(), packet.end());
}

TEST(DDC, FeatureCodes) {
  EXPECT_EQ(DDC::vcp(0x10), DDC::VCP::brightness);
  EXPECT_EQ(DDC::vcp(0x12), DDC::VCP::contrast);
  EXPECT_EQ(DDC::vcp(0x62), DDC::VCP::volume);
  EXPECT_EQ(DDC::vcp(0x8D), DDC::VCP::mute);
  // The loop uses int because a uint8_t would be printed as a character in the failure message.
  for (int raw : {0x00, 0x11, 0x60, 0x8C, 0xFF}) {
    EXPECT_EQ(DDC::vcp(static_cast<std::uint8_t>(raw)), std::nullopt) << raw;
  }
}

TEST(DDC, PacketVectors) {
  // The value is sent high byte first, so 50 becomes 0x00, 0x32. The last byte is the XOR of 0x6E,
  // 0x51 and the bytes before it: 0x3F for the two addresses, then 0xBB, 0xB8, 0xA8, 0xA8 and
  // 0x9A.
  EXPECT_EQ(toVector(DDC::setPacket(DDC::VCP::brightness, 50)),
            (Bytes{0x84, 0x03, 0x10, 0x00, 0x32, 0x9A}));
  EXPECT_EQ(toVector(DDC::getPacket(DDC::VCP::brightness)), (Bytes{0x82, 0x01, 0x10, 0xAC}));
}

// The fixture's checksums come from an independent script (make_ddc_packets.py), so a
// checksum that leaves out the addresses or a byte would show here for every code.
TEST(DDC, PacketsAndRepliesMatchIndependentChecksums) {
  std::ifstream in(std::string(KELVO_SOURCE_DIR) + "/tests/Workspaces/data/ddc-packets.csv");
  ASSERT_TRUE(in) << "missing fixture";
  std::string line;
  int sets = 0, gets = 0, replies = 0;
  // Each row is kind,code,value,hex with a decimal code. A header or blank line would make
  // std::stoul throw, so the fixture can have neither.
  while (std::getline(in, line)) {
    std::stringstream row(line);
    std::string kind, code, value, hex;
    std::getline(row, kind, ',');
    std::getline(row, code, ',');
    std::getline(row, value, ',');
    std::getline(row, hex, ',');
    auto vcp = DDC::vcp(static_cast<std::uint8_t>(std::stoul(code)));
    ASSERT_TRUE(vcp) << line;
    Bytes expected = fromHex(hex);
    if (kind == "set") {
      ++sets;
      EXPECT_EQ(toVector(DDC::setPacket(*vcp, static_cast<std::uint16_t>(std::stoul(value)))),
                expected)
          << line;
    } else if (kind == "get") {
      ++gets;
      EXPECT_EQ(toVector(DDC::getPacket(*vcp)), expected) << line;
    } else if (kind == "reply") {
      ++replies;
      // A reply row stores its value as maximum:present, and its hex column is the input to parse
      // rather than the expected output.
      auto colon = value.find(':');
      auto max = static_cast<std::uint16_t>(std::stoul(value.substr(0, colon)));
      auto present = static_cast<std::uint16_t>(std::stoul(value.substr(colon + 1)));
      // The present value is capped at the maximum, as parseReply does.
      EXPECT_EQ(DDC::parseReply(expected, *vcp), (DDC::Reading{std::min(present, max), max, true}))
          << line;
    } else {
      ADD_FAILURE() << "unknown row " << line;
    }
  }
  // The totals keep an empty or truncated fixture from passing without comparing anything; there
  // is one get row for each of the four feature codes.
  EXPECT_EQ(gets, 4);
  EXPECT_GT(sets, 4 * 60);
  EXPECT_GT(replies, 4 * 5);
}

TEST(DDC, ParseReply) {
  const Bytes good{0x6E, 0x88, 0x02, 0x00, 0x10, 0x00, 0x00, 0x64, 0x00, 0x32, 0xF2};
  // Leaves the checksum as it was, so a changed frame that still parses must come back with its
  // last field false.
  auto with = [&](std::size_t index, std::uint8_t byte) {
    Bytes copy = good;
    copy[index] = byte;
    return copy;
  };
  auto prefixed = [&](Bytes prefix) {
    prefix.insert(prefix.end(), good.begin(), good.end());
    return prefix;
  };
  Bytes trailing = good;
  trailing.push_back(0x6E);
  trailing.push_back(0x99);
  Bytes contrast = with(4, 0x12);
  // XOR lets the checksum be patched by the difference between old and new byte: 0xF2 becomes
  // 0xF0.
  contrast[10] ^= 0x10 ^ 0x12;  // a valid contrast reply

  const DDC::Reading fifty{50, 100, true};
  struct Case {
    const char* name;
    Bytes reply;
    std::optional<DDC::Reading> expected;
  };
  // A bad checksum only clears the flag, while a wrong header, feature code or zero maximum yields
  // no reading. The frame is taken from the first 0x6E: with a stray one in front, the next byte
  // is 0x6E instead of 0x88 and the search does not resume.
  const Case cases[] = {
      {"valid", good, fifty},
      {"wrong checksum kept", with(10, 0x00), DDC::Reading{50, 100, false}},
      {"leading bytes", prefixed({0x00, 0x51, 0xFF}), fifty},
      {"trailing bytes ignored", trailing, fifty},
      {"stray 0x6E before the frame", prefixed({0x6E}), std::nullopt},
      {"too short", Bytes(good.begin(), good.end() - 1), std::nullopt},
      {"empty", Bytes{}, std::nullopt},
      {"no 0x6E", Bytes(good.begin() + 1, good.end()), std::nullopt},
      {"present above max", with(9, 120), DDC::Reading{100, 100, false}},
      {"contrast reply for brightness", contrast, std::nullopt},
      {"length byte", with(1, 0x89), std::nullopt},
      {"opcode", with(2, 0x03), std::nullopt},
      {"result code", with(3, 0x01), std::nullopt},
      {"type code not examined", with(5, 0x01), DDC::Reading{50, 100, false}},
      {"maximum 0", with(7, 0x00), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DDC::parseReply(c.reply, DDC::VCP::brightness), c.expected) << c.name;
  }
  EXPECT_EQ(DDC::parseReply(contrast, DDC::VCP::contrast), fifty);
}

TEST(DDC, ValueAndFraction) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double fraction;
    std::uint16_t max, expected;
  };
  // Halves round up, so 0.25 of 2 gives 1, and fractions are clamped to 0..1 first. NaN has to map
  // to 0 explicitly, since converting it to an integer is undefined.
  const Case values[] = {
      {0.255, 200, 51}, {1.5, 100, 100}, {-1, 100, 0},      {0, 100, 0},
      {0.5, 1, 1},      {0.25, 2, 1},    {1, 65535, 65535}, {nan, 100, 0},
      {inf, 100, 100},  {-inf, 100, 0},  {0.7, 0, 0},
  };
  for (const auto& c : values) {
    EXPECT_EQ(DDC::value(c.fraction, c.max), c.expected) << c.fraction << " of " << c.max;
  }
  EXPECT_DOUBLE_EQ(DDC::fraction(150, 100), 1.0);
  EXPECT_DOUBLE_EQ(DDC::fraction(30, 0), 0.0);
  EXPECT_DOUBLE_EQ(DDC::fraction(25, 100), 0.25);
}

TEST(BrightnessMath, StepsAndGamma) {
  struct Case {
    double from;
    bool up, fine;
    double expected;
  };
  // A coarse step is 1/16 and a fine one 1/64. The start is rounded to the step grid before
  // moving: 0.55 * 16 = 8.8 rounds to 9, and one step up gives 10/16 = 0.625.
  const Case steps[] = {
      {0.5, true, false, 0.5625}, {0.5, false, true, 0.484375}, {0.03, false, false, 0},
      {1, true, false, 1},        {1, true, true, 1},           {0, false, true, 0},
      {0.55, true, false, 0.625},  // snaps to 0.5625 first
  };
  for (const auto& c : steps) {
    EXPECT_DOUBLE_EQ(BrightnessMath::step(c.from, c.up, c.fine), c.expected)
        << c.from << (c.up ? " up" : " down") << (c.fine ? " fine" : " coarse");
  }
  // The scale runs linearly from 0.08 to 1, so zero brightness never blacks out the picture: 0.08
  // + 0.92 * 0.5 = 0.54.
  EXPECT_DOUBLE_EQ(BrightnessMath::gammaScale(0), 0.08);
  EXPECT_DOUBLE_EQ(BrightnessMath::gammaScale(-1), 0.08);
  EXPECT_DOUBLE_EQ(BrightnessMath::gammaScale(0.5), 0.54);
  EXPECT_DOUBLE_EQ(BrightnessMath::gammaScale(2), 1.0);
}

}  // namespace
}  // namespace kelvo
