// Feeds arbitrary bytes to the usage ledger reader: it never fails, a ledger it reads is
// written again and reads back equal, and its reports never overflow (the sanitizers see it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Ship/UsageLedger.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto ledger = UsageLedger::decode(text);
  if (!ledger) return 0;
  if (UsageLedger::decode(ledger->encoded()) != ledger) std::abort();
  const WeeklyReport all = ledger->allTime();
  (void)all.totalEvents();
  if (all.secondsSaved() < 0) std::abort();
  for (const auto& line : all.lines()) {
    if (line.count <= 0 || line.seconds <= 0) std::abort();
  }
  (void)TimeSaved::format(all.secondsSaved());
  ledger->prune(2, 1767225600.0, UsageLedger::calendar(calendar::TimeZone::utc()));
  return 0;
}
