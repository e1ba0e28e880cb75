// Feeds arbitrary bytes to the reader of the polish ledger file and checks what must always
// hold: it never fails, a list it reads is written again and reads back equal, and the
// derived figures of any record it reads stay in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Polish/PolishLedger.h"

namespace {

void requirePolishLedger(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto records = PolishLedgerFile::decode(text);
  if (!records) return 0;
  for (const PolishRecord& record : *records) {
    requirePolishLedger(record.totalTokens() >= 0);
    const auto cost = record.cost();
    requirePolishLedger(!cost || *cost >= 0);
  }
  const PolishStats stats = PolishStats::make(*records, 0, calendar::TimeZone::utc(), 2);
  requirePolishLedger(stats.todayTokens >= 0 && stats.weekTokens >= 0 && stats.todayCost >= 0);
  requirePolishLedger(!stats.averageMs || *stats.averageMs >= 0);
  const auto encoded = PolishLedgerFile::encode(*records);
  requirePolishLedger(encoded.has_value());
  const auto again = PolishLedgerFile::decode(*encoded);
  requirePolishLedger(again.has_value() && again->size() == records->size());
  for (std::size_t i = 0; i < records->size(); ++i) {
    const PolishRecord& a = (*records)[i];
    const PolishRecord& b = (*again)[i];
    // Text with stray bytes is written repaired; everything else comes back as it was.
    requirePolishLedger(a.date == b.date && a.inputTokens == b.inputTokens &&
                        a.outcome == b.outcome && a.cacheWrite1hTokens == b.cacheWrite1hTokens &&
                        a.localMs == b.localMs);
  }
  return 0;
}
