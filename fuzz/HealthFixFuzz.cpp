// Reads arbitrary bytes as a stored health fix and as a stored alert kind; whatever reads must
// write out and read back as an equal value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Health/HealthFinding.h"

namespace {

template <class Read>
void roundTrip(std::string_view text, Read read) {
  auto first = read(text);
  if (!first) return;
  auto second = read(kelvo::toJSON(*first.value));
  if (!second || !(*second.value == *first.value)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  roundTrip(text, kelvo::healthFixFromJSON);
  roundTrip(text, kelvo::healthAlertKindFromJSON);
  if (auto fix = kelvo::healthFixFromJSON(text)) (void)fix.value->buttonTitle();
  return 0;
}
