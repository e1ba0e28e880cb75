// A stored ledger may be damaged or edited: any bytes must decode or fail without a crash,
// and a ledger that decodes writes a document that decodes to the same ledger.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Health/TrafficLedger.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto ledger =
      kelvo::TrafficLedger::fromJSON(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!ledger) return 0;
  auto again = kelvo::TrafficLedger::fromJSON(ledger->toJSON());
  if (!again || !(*again == *ledger)) std::abort();
  ledger->add(1, 1, "net", 0, kelvo::calendar::TimeZone::utc());
  return 0;
}
