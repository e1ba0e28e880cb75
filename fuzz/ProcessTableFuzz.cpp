// The process-status tool's six-column table: any bytes give rows, and the walk below any
// process ends.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "Health/ProcessTable.h"
#include "Launcher/ScriptCommandLibrary.h"
#include "Platform/Process.h"

// Walks down from the first row's parent twice, over bare pid links and over full rows, and bounds
// the second result by the first.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto rows = kelvo::process::parsePsTable(bytes);
  std::vector<kelvo::ScriptCommandLibrary::ParentLink> links;
  for (const auto& row : rows) links.push_back({row.pid, row.ppid});
  if (!rows.empty()) {
    auto found = kelvo::ScriptCommandLibrary::descendantLinks(rows.front().ppid, links);
    // Parent links in the input can form a loop; more results than links would mean a repeat.
    if (found.size() > links.size()) __builtin_trap();
    auto tree = kelvo::ProcessTable::tree(rows.front().ppid, rows);
    // The extra one is for the root, which must come last: 5 under 1 and 6 under 5 allow three
    // entries, ending in 1.
    if (tree.size() > found.size() + 1 || tree.back() != rows.front().ppid) __builtin_trap();
    for (const auto& row : rows) (void)kelvo::ProcessTable::canKill(row, 501, 700);
  }
  return 0;
}
