// The launcher's list of the user's running processes: the process-status tool's arguments,
// a parser of its output, and the filter and order of the rows to show. Pure functions; safe
// on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

struct ProcessInfoRow {
  std::int32_t pid = 0;
  double cpu = 0;          // percent of one core; may exceed 100
  std::int64_t rssKB = 0;  // resident size in KiB
  std::string user;
  std::string name;  // the command's name without its folder; may hold spaces

  std::int32_t id() const { return pid; }
  bool operator==(const ProcessInfoRow&) const = default;
  // "12 MB" below 1,024 MiB, else "1.5 GB"; never the user's locale.
  std::string memoryText() const;
};

namespace ProcessList {

// For /bin/ps. On Linux the user column is widened: procps cuts a longer name to seven
// characters and "+", which would match no user.
const std::vector<std::string>& psArguments();

// One row per line of five columns whose numbers read, in line order.
std::vector<ProcessInfoRow> parse(std::string_view text);

// The rows of `user` (pid above 1) whose folded name contains the folded query, busiest
// first (processor, then memory; ties keep their order), at most `limit` of them (none for a
// negative limit).
std::vector<ProcessInfoRow> matching(std::string_view query,
                                     const std::vector<ProcessInfoRow>& rows, std::string_view user,
                                     std::int64_t limit);

}  // namespace ProcessList

}  // namespace kelvo
