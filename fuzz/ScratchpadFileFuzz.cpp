// The scratchpad's notes file, read as the store reads it. Whatever decodes is written again
// and must read back as the same notes, and no input may crash or hang the reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Tools/ScratchpadStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto file = kelvo::ScratchpadStore::decode(bytes);
  if (!file) return 0;
  for (const auto& note : file->notes) (void)note.title();
  auto text = kelvo::ScratchpadStore::encode(*file);
  if (!text) std::abort();  // every date a file can hold can be written again
  auto again = kelvo::ScratchpadStore::decode(*text);
  if (!again || !(*again == *file)) std::abort();
  return 0;
}
