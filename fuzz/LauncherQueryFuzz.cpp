// Whatever a user types into the launcher reaches the calculators' parsers.
#include "Launcher/CalcExpression.h"
#include "Launcher/Currency.h"
#include "Launcher/TimeZoneConversion.h"
#include "Launcher/UnitConversion.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)kelvo::CalcExpression::tokenize(text);
  (void)kelvo::CalcExpression::evaluate(text);
  (void)kelvo::UnitConversion::parse(text);
  (void)kelvo::TimeZoneConversion::parse(text, 1736967600, kelvo::calendar::TimeZone::utc());
  (void)kelvo::CurrencyConversion::parse(text, kelvo::CurrencyConversion::knownCodes());
  return 0;
}
