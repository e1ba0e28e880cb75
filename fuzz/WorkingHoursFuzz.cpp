// Reads arbitrary bytes as stored working hours; whatever reads must write out and read back
// as an equal value, and a search with them must end.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Agenda/FreeSlots.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto first = kelvo::workingHoursFromJSON(text);
  if (!first) return 0;
  auto second = kelvo::workingHoursFromJSON(kelvo::toJSON(*first.value));
  if (!second || !(*second.value == *first.value)) std::abort();
  // One day from a Tuesday 09:00 in New York, in quarter hours.
  static const auto zone = kelvo::calendar::TimeZone::named("America/New_York");
  (void)kelvo::FreeSlotFinder::find({}, 1800, {*zone}, *first.value, 1741096800, 1, 8, 8, 0, 0, 15);
  return 0;
}
