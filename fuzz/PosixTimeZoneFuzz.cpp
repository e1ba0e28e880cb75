// Feeds arbitrary bytes to the reader of POSIX TZ rules (the TZ variable is outside input):
// nothing may crash, and a zone that is made keeps its offsets within a day of Greenwich and
// its days in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Platform/Calendar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvo::calendar;
  std::string text(reinterpret_cast<const char*>(data), size);
  auto zone = TimeZone::posixRule(text);
  // The same text as TZ, with no system zone to fall back on.
  TimeZone user = userTimeZone(text.c_str(), "/nonexistent/localtime", "/nonexistent/timezone");
  if (!zone) return 0;
  if (zone->id() != text || !zone->isPosixRule()) std::abort();
  // A few instants around the year: offsets stay within 24 hours (a rule states no more), and
  // every instant lies in its own day.
  for (kelvo::Date instant : {0.0, 1709251200.0, 1719792000.0, 1735603200.0, -2208988800.0}) {
    int offset = zone->secondsFromGMT(instant);
    if (offset < -86400 || offset > 86400) std::abort();
    auto start = startOfDay(instant, *zone);
    auto next = startOfDay(instant, 1, *zone);
    if (!start || !next || *start > instant || *next <= instant) std::abort();
    (void)user.secondsFromGMT(instant);
  }
  return 0;
}
