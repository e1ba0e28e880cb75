// Feeds arbitrary bytes to the date readers that see outside text (tool arguments, file
// names): nothing may crash, and every date read is a finite number.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Naming.h"
#include "Platform/Calendar.h"

namespace {

void requireFinite(const std::optional<kelvo::Date>& date) {
  if (date && !std::isfinite(*date)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvo::calendar;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  static const TimeZone berlin = TimeZone::named("Europe/Berlin").value();
  auto instant = parseISO8601(text);
  requireFinite(instant);
  requireFinite(parseISO8601(text, &berlin));
  // A whole-second instant in the four-digit years reads back from its own UTC form.
  if (instant && *instant == std::floor(*instant) && *instant >= -62135596800.0 &&
      *instant < 253402300800.0) {
    if (parseISO8601(iso8601UTC(*instant)) != instant) std::abort();
  }
  requireFinite(parseDay(text, berlin, false));
  requireFinite(parseDay(text, berlin, true));
  requireFinite(kelvo::CaptureTime::parse(text, berlin));
  return 0;
}
