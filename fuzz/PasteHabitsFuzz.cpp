// The stored paste-habit ledger is read back from a file any process of the user could have
// written: decoding must never crash, and what decodes must encode and decode to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "PasteHabits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view json(reinterpret_cast<const char*>(data), size);
  auto habits = kelvo::PasteHabits::decode(json);
  if (!habits) return 0;
  auto again = kelvo::PasteHabits::decode(habits->encoded());
  if (!again || again->entries.size() != habits->entries.size()) std::abort();
  habits->prune(1.75e9);
  (void)habits->suggestions(1.75e9, {}, {}, 1);
  return 0;
}
