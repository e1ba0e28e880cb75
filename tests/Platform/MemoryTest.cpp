/*
 * Checks that a large buffer is marked for transparent large pages and that small or missing ones
 * come through unharmed. The mark is read back from the kernel's own description of this process's
 * memory.
 */
#include "Platform/Memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kelvo::memory {
namespace {

// The VmFlags line of the mapping that holds `address`, from /proc/self/smaps.
std::string flagsOfMapping(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    std::uintptr_t from = 0;
    std::uintptr_t to = 0;
    char dash = 0;
    std::istringstream head(line);
    // Field names such as "AnonHugePages" also start with a hex digit, so the dash is checked
    // before a line counts as an address range.
    if (head >> std::hex >> from >> dash >> to && dash == '-') {
      inside = from <= at && at < to;
    } else if (inside && line.starts_with("VmFlags:")) {
      return line;
    }
  }
  return {};
}

TEST(Memory, LargeListIsMarkedForLargePagesAndKeepsItsContents) {
  if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled")) {
    GTEST_SKIP() << "this kernel has no transparent large pages";
  }
  std::vector<std::uint64_t> list;
  // 8 MiB shifted right by 3 gives 1,048,576 elements of 8 bytes each.
  reserveLarge(list, std::size_t{8} << 20 >> 3);  // 8 MiB: holds at least two whole blocks
  ASSERT_GE(list.capacity(), std::size_t{1} << 20);
  const auto begin = reinterpret_cast<std::uintptr_t>(list.data());
  const std::uintptr_t block = std::uintptr_t{2} << 20;
  // Rounds up to the next 2 MiB boundary, since large pages cover whole aligned blocks: 0x100010
  // becomes 0x200000.
  const void* firstBlock = reinterpret_cast<const void*>((begin + block - 1) & ~(block - 1));
  EXPECT_NE(flagsOfMapping(firstBlock).find(" hg"), std::string::npos)
      << flagsOfMapping(firstBlock);

  // Filling exactly to capacity avoids a reallocation, which would move the list out of the marked
  // memory.
  for (std::uint64_t i = 0; i < list.capacity(); ++i) list.push_back(i * 7);
  for (std::uint64_t i = 0; i < list.size(); i += 4099) ASSERT_EQ(list[i], i * 7);
}

TEST(Memory, SmallOrMissingBuffersAreLeftAlone) {
  preferLargePages(nullptr, std::size_t{64} << 20);
  std::vector<char> small(4096, 'x');
  preferLargePages(small.data(), small.size());
  preferLargePages(small.data(), 0);
  EXPECT_EQ(small[0], 'x');
  EXPECT_EQ(small[4095], 'x');
}

}  // namespace
}  // namespace kelvo::memory
