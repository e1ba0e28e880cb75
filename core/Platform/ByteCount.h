// Byte counts written for people: the file style counts in units of 1,000 (as file sizes
// are shown), the memory style in units of 1,024. Pure, safe from any thread, never
// following the process locale.
#pragma once

#include <cstdint>
#include <string>

namespace kelvo::bytecount {

enum class Style { file, memory };

// "Zero KB", "1 byte", "999 bytes", "1.5 MB", "245.3 GB": below one kilo-unit the exact
// count, above it one decimal (dropped when it is 0). A negative count keeps its sign.
std::string format(std::int64_t bytes, Style style = Style::file);

}  // namespace kelvo::bytecount
