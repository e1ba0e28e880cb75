// The share library's ledger file, as another program or a damaged disk may leave it. Whatever
// decodes is written again and must read back the same; no input may crash the reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Sharing/ShareLibrary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto ledger = kelvo::LibraryLedger::decode(bytes);
  if (!ledger) return 0;
  auto again = kelvo::LibraryLedger::decode(ledger->encoded());
  if (!again || !(*again == *ledger)) std::abort();
  for (const auto& [path, fingerprint] : ledger->added) (void)ledger->offer(path, fingerprint);
  return 0;
}
