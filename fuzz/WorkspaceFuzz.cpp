// One stored workspace, read leniently. Whatever decodes is written again and must read back
// as the same workspace, and no input may crash or hang the reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Workspaces/Workspace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // A fixed moment, so that a workspace without dates reads the same twice.
  constexpr kelvo::Date now = 1.8e9;
  auto workspace = kelvo::decodeWorkspace(bytes, now);
  if (!workspace) return 0;
  (void)workspace->displayKeys();
  auto text = kelvo::encodeWorkspace(*workspace);
  if (!text) std::abort();  // decoded numbers are always finite
  auto again = kelvo::decodeWorkspace(*text, now);
  if (!again || !(*again == *workspace)) std::abort();
  return 0;
}
