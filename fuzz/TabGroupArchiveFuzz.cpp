// The stored tab-group archive. Whatever decodes is written again and must read back as the
// same archive, the group operations must cope with what was stored (a window listed twice,
// an active id of no member), and no input may crash or hang the reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "TabGroups/TabGroupArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto archive = kelvo::TabGroupsArchive::decode(bytes);
  if (!archive) return 0;
  if (archive->version >= 2) std::abort();
  auto text = archive->encoded();
  if (!text) std::abort();  // decoded numbers are always finite
  auto again = kelvo::TabGroupsArchive::decode(*text);
  if (!again || !(*again == *archive)) std::abort();

  for (auto group : archive->groups) {
    (void)group.neighbor(-1);
    (void)kelvo::TabGroupRestore::restorable(kelvo::TabGroupRestore::match(group.members, {}));
    if (group.members.empty()) continue;
    const std::uint32_t first = group.members.front().windowID;
    group.move(0, static_cast<std::int64_t>(group.members.size()));
    (void)group.remove(first);
    if (group.contains(first)) std::abort();
    (void)group.removeApp(group.members.empty() ? 0 : group.members.back().pid);
  }
  return 0;
}
