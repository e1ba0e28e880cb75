// The workspace file, read as the store reads it. Whatever decodes is written again and must
// read back as the same contents, and no input may crash or hang the reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Workspaces/WorkspaceStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // A fixed moment, so that a workspace without dates reads the same twice.
  constexpr kelvo::Date now = 1.8e9;
  auto contents = kelvo::WorkspaceStore::decode(bytes, now);
  if (!contents) return 0;
  auto text = kelvo::WorkspaceStore::encode(*contents);
  if (!text) std::abort();  // decoded numbers are always finite
  auto again = kelvo::WorkspaceStore::decode(*text, now);
  if (!again || !(*again == *contents)) std::abort();
  return 0;
}
