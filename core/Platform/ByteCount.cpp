/*
 * Writes a byte count as short text by dividing it down to the largest fitting unit and rounding
 * to one decimal.
 */
#include "Platform/ByteCount.h"

#include <charconv>
#include <cmath>

namespace kelvo::bytecount {

std::string format(std::int64_t bytes, Style style) {
  if (bytes == 0) return "Zero KB";
  const double base = style == Style::file ? 1000.0 : 1024.0;
  // The magnitude as a double: exact below 2^53, and |INT64_MIN| does not overflow.
  double magnitude = std::fabs(static_cast<double>(bytes));
  std::string sign = bytes < 0 ? "-" : "";
  if (magnitude < base) {
    return sign + std::to_string(static_cast<std::int64_t>(magnitude)) +
           (magnitude == 1 ? " byte" : " bytes");
  }
  static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  std::size_t unit = 0;
  double value = magnitude / base;
  // The rounded value decides the step, so 1000 never appears in a file-style KB figure: 999,960
  // bytes is 999.96, rounds to 1000.0, moves on to MB and prints "1 MB".
  while (unit + 1 < std::size(units) && std::round(value * 10) / 10 >= base) {
    value /= base;
    ++unit;
  }
  double tenths = std::round(value * 10);
  char buffer[32];
  auto whole = static_cast<long long>(tenths / 10);
  auto fraction = static_cast<long long>(tenths) % 10;
  auto end = std::to_chars(buffer, buffer + sizeof buffer, whole).ptr;
  std::string text(buffer, end);
  if (fraction != 0) text += "." + std::to_string(fraction);
  return sign + text + " " + units[unit];
}

}  // namespace kelvo::bytecount
