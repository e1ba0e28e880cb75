// The process table as the process-status tool prints it: its argument list and a parser of
// its output into rows. Pure functions; safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

struct ProcessEntry {
  std::int32_t pid = 0;
  std::int32_t ppid = 0;
  std::int64_t uid = 0;
  double cpu = 0;          // percent of one core; may exceed 100
  std::int64_t rssKB = 0;  // resident size in KiB
  std::string path;        // the command column, inner spaces kept

  std::int32_t id() const { return pid; }
  bool operator==(const ProcessEntry&) const = default;
};

namespace ProcessTable {

// For /bin/ps: every process of every user, six columns, no header line.
const std::vector<std::string>& arguments();

// One row per line that reads as six columns with five numbers, in line order; every other
// line is passed over.
std::vector<ProcessEntry> parse(std::string_view text);

}  // namespace ProcessTable

}  // namespace kelvo
