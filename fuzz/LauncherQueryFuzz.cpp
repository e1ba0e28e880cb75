// Whatever a user types into the launcher, or says to voice, reaches the calculators' parsers.
#include "Launcher/CalcExpression.h"
#include "Launcher/Currency.h"
#include "Launcher/DateMath.h"
#include "Launcher/LauncherCalculator.h"
#include "Launcher/TimeZoneConversion.h"
#include "Launcher/UnitConversion.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace {

using kelvo::calendar::TimeZone;

// The lookup runs once, on the first call, and every later input shares the zone. Its result is
// dereferenced at once, so the name must resolve on the machine that runs this.
const TimeZone& newYork() {
  static const TimeZone zone = *TimeZone::named("America/New_York");
  return zone;
}

// Fixed rates keep a run repeatable from its input alone. The optional wrapper lets the table
// stand where the other call passes std::nullopt.
const std::optional<kelvo::CurrencyRates>& rates() {
  static const std::optional<kelvo::CurrencyRates> table = kelvo::CurrencyRates{
      "EUR", "2025-05-02", {{"USD", 1.1}, {"GBP", 0.85}, {"SEK", 11.0}, {"JPY", 160.0}}, 0};
  return table;
}

}  // namespace

// Results are dropped and nothing is compared, so a run fails only by a crash, a hang, an escaping
// exception or a sanitizer report.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The bytes go on unrepaired and without a terminator, so parsers meet invalid UTF-8 and
  // embedded zeros and must stop at the view's size.
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // 2025-03-09 10:00 in New York, the day clocks go forward.
  const double now = 1741528800;
  (void)kelvo::CalcExpression::tokenize(text);
  (void)kelvo::CalcExpression::evaluate(text);
  (void)kelvo::UnitConversion::parse(text);
  (void)kelvo::TimeZoneConversion::parse(text, now, TimeZone::utc());
  (void)kelvo::CurrencyConversion::parse(text, kelvo::CurrencyConversion::knownCodes());
  (void)kelvo::DateMath::parse(text, now, newYork());
  (void)kelvo::DateMath::date(text, now, newYork(), true);
  (void)kelvo::DateMath::date(text, now, newYork(), false);
  (void)kelvo::LauncherCalculator::answers(text, now, newYork(), newYork(), std::nullopt);
  (void)kelvo::LauncherCalculator::answers(text, now, newYork(), TimeZone::utc(), rates());
  return 0;
}
