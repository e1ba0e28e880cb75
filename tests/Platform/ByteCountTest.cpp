/*
 * Checks how byte counts become short texts, with a table of counts around the rounding and unit
 * boundaries.
 */
#include "Platform/ByteCount.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelvo::bytecount {
namespace {

TEST(ByteCount, WritesFileAndMemoryCounts) {
  // File style steps by 1000 and memory style by 1024, under the same unit names. Kilobytes are
  // whole; larger units keep at most one decimal. Rounding can move a count up a unit: 999,500
  // bytes round to 1000 KB and so read 1 MB. The int64 minimum is here because its magnitude does
  // not fit in int64.
  const std::tuple<std::int64_t, Style, std::string> cases[] = {
      {0, Style::file, "0 bytes"},
      {1, Style::file, "1 byte"},
      {999, Style::file, "999 bytes"},
      {1000, Style::file, "1 KB"},
      {1499, Style::file, "1 KB"},
      {1500, Style::file, "2 KB"},
      {12'000, Style::file, "12 KB"},
      {12'345, Style::file, "12 KB"},
      {999'499, Style::file, "999 KB"},
      {999'500, Style::file, "1 MB"},  // rounds up to a whole next unit
      {1'000'000, Style::file, "1 MB"},
      {1'234'567, Style::file, "1.2 MB"},
      {1'250'000, Style::file, "1.3 MB"},  // halves away from zero
      {999'950'000, Style::file, "1 GB"},
      {245'300'000'000, Style::file, "245.3 GB"},
      {3'000'000'000'000, Style::file, "3 TB"},
      {std::numeric_limits<std::int64_t>::max(), Style::file, "9.2 EB"},
      {-12'000, Style::file, "-12 KB"},
      {-1, Style::file, "-1 byte"},
      {std::numeric_limits<std::int64_t>::min(), Style::file, "-9.2 EB"},
      {1023, Style::memory, "1023 bytes"},
      {1024, Style::memory, "1 KB"},
      {1'048'575, Style::memory, "1 MB"},
      {1'572'864, Style::memory, "1.5 MB"},
      {8LL << 30, Style::memory, "8 GB"},
      {std::numeric_limits<std::int64_t>::max(), Style::memory, "8 EB"},
  };
  for (const auto& [bytes, style, expected] : cases) {
    EXPECT_EQ(text(bytes, style), expected) << bytes;
  }
}

}  // namespace
}  // namespace kelvo::bytecount
