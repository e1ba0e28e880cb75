#include "Platform/ByteCount.h"

#include <array>
#include <string_view>

namespace kelvo::bytecount {
namespace {

using U128 = unsigned __int128;

constexpr std::array<std::string_view, 6> kUnits = {"KB", "MB", "GB", "TB", "PB", "EB"};

// `numerator` ÷ `denominator`, rounded to the nearest with halves away from zero, in whole
// integers (a double would blur counts above 2^53).
U128 roundedQuotient(U128 numerator, U128 denominator) {
  return (numerator + denominator / 2) / denominator;
}

}  // namespace

std::string text(std::int64_t bytes, Style style) {
  const bool negative = bytes < 0;
  // The magnitude without overflow, INT64_MIN included.
  const std::uint64_t magnitude = negative ? std::uint64_t{0} - static_cast<std::uint64_t>(bytes)
                                           : static_cast<std::uint64_t>(bytes);
  const std::string sign = negative ? "-" : "";
  const unsigned base = style == Style::file ? 1000U : 1024U;
  if (magnitude < base) {
    return sign + std::to_string(magnitude) + (magnitude == 1 ? " byte" : " bytes");
  }
  U128 unit = base;
  std::size_t index = 0;
  while (index + 1 < kUnits.size() && magnitude >= unit * base) {
    unit *= base;
    ++index;
  }
  for (;;) {
    const unsigned tenths = index == 0 ? 1U : 10U;  // fraction digits: none for KB, one above
    const U128 scaled = roundedQuotient(U128{magnitude} * tenths, unit);
    if (scaled >= U128{base} * tenths && index + 1 < kUnits.size()) {
      unit *= base;  // rounded up to a whole next unit
      ++index;
      continue;
    }
    const auto whole = static_cast<std::uint64_t>(scaled / tenths);
    const auto fraction = static_cast<unsigned>(scaled % tenths);
    std::string out = sign + std::to_string(whole);
    if (fraction != 0) out += "." + std::to_string(fraction);
    return out + " " + std::string(kUnits[index]);
  }
}

}  // namespace kelvo::bytecount
