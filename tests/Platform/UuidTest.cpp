/*
 * Checks identifiers in two forms: version 4 text made directly, and a `Uuid` value of 16 bytes
 * that is parsed, compared and written back. Fixed bytes pin down the exact layout, while random
 * ones can be checked just for shape and repeats. The direct text is in lower case and the value's
 * text in upper case.
 */
#include "Platform/Uuid.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace kelvo::uuid {
namespace {

TEST(Uuid, FormatSetsVersionAndVariant) {
  std::array<std::uint8_t, 16> zeros{};
  EXPECT_EQ(formatV4(zeros), "00000000-0000-4000-8000-000000000000");
  std::array<std::uint8_t, 16> ones;
  ones.fill(0xFF);
  EXPECT_EQ(formatV4(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  std::array<std::uint8_t, 16> counting;
  // Byte i is 0x11 times i, so a misplaced byte shows. Byte 6 turns from 66 into 46 for the
  // version; byte 8 is 88, whose top bits are already the variant's 10.
  for (int i = 0; i < 16; ++i) counting[i] = static_cast<std::uint8_t>(i * 17);
  EXPECT_EQ(formatV4(counting), "00112233-4455-4677-8899-aabbccddeeff");
}

TEST(Uuid, FreshValuesAreWellFormedAndDistinct) {
  const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string u = v4();
    ASSERT_TRUE(std::regex_match(u, shape)) << u;
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

// The sample's version digit is 6, so parsing must not insist on version 4.
TEST(Uuid, ValueParsesEitherCaseAndWritesUpperCase) {
  auto lower = Uuid::parse("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
  auto upper = Uuid::parse("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
  ASSERT_TRUE(lower && upper);
  EXPECT_EQ(*lower, *upper);
  EXPECT_EQ(lower->bytes[0], 0x0F);
  EXPECT_EQ(lower->bytes[15], 0xF0);
  EXPECT_EQ(lower->text(), "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
  EXPECT_EQ(Uuid::parse(lower->text()), lower);
}

// Several rows have the right length of 36, so a length check alone would let them through.
TEST(Uuid, ValueRefusesEveryOtherText) {
  for (const char* text : {
           "",
           "0f1e2d3c4b5a69788796a5b4c3d2e1f0",        // no hyphens
           "{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}",  // braces
           "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f",     // one digit short
           "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f00",   // one digit long
           "0f1e2d3c-4b5a-6978-8796+a5b4c3d2e1f0",    // wrong separator
           "0f1e2d3c-4b5a-6978-87-96a5b4c3d2e1f0",    // hyphen moved
           "0g1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0",    // not hexadecimal
           " 0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f",    // leading blank
       }) {
    EXPECT_FALSE(Uuid::parse(text)) << text;
  }
}

TEST(Uuid, RandomValuesAreVersionFourAndDistinct) {
  std::set<Uuid> seen;
  for (int i = 0; i < 200; ++i) {
    Uuid id = Uuid::random();
    EXPECT_EQ(id.bytes[6] >> 4, 4);
    EXPECT_EQ(id.bytes[8] & 0xC0, 0x80);
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace kelvo::uuid
