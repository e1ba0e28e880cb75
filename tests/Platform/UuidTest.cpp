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

}  // namespace
}  // namespace kelvo::uuid
