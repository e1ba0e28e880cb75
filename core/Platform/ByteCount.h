// Byte counts written for people, the same text wherever the assistant shows a size.
//
// The file style counts in units of 1,000 (1 KB is 1,000 bytes, as file sizes are shown); the
// memory style in units of 1,024 (1 KB is 1,024 bytes). The text never follows the process
// locale:
// - below one unit: the exact count and "bytes" ("0 bytes", "1 byte", "999 bytes");
// - then the largest unit the count reaches (KB, MB, GB, TB, PB, EB), rounded to the nearest
//   (halves away from zero) with no fraction digit for KB and one for MB and above, a fraction
//   of zero left out ("12 KB", "1.2 MB", "3 GB", "245.3 GB"); a count that rounds up to a
//   whole next unit is written in it (999,999 bytes are "1 MB", not "1000 KB");
// - "." as the decimal mark, no grouping, "-" before a negative count.
// Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace kelvo::bytecount {

enum class Style { file, memory };

std::string text(std::int64_t bytes, Style style);

}  // namespace kelvo::bytecount
