#include "Platform/CalendarMath.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/strenum.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

namespace kelvo::calendar {

const std::vector<std::string>& zoneIdentifiers() {
  static const std::vector<std::string> ids = [] {
    std::vector<std::string> out;
    std::unique_ptr<icu::StringEnumeration> all(icu::TimeZone::createEnumeration());
    if (!all) return out;
    UErrorCode status = U_ZERO_ERROR;
    while (const icu::UnicodeString* id = all->snext(status)) {
      if (U_FAILURE(status)) break;
      std::string utf8;
      id->toUTF8String(utf8);
      if (utf8.rfind("Etc/", 0) == 0) continue;
      out.push_back(std::move(utf8));
    }
    return out;
  }();
  return ids;
}

std::string shortZoneName(const TimeZone& zone, Date date) {
  if (!std::isfinite(date) || std::fabs(date) > 1e14) return {};
  // A POSIX rule has no entry in ICU's database: its name is the one Calendar.h writes.
  if (zone.isPosixRule()) return format(date, "zzz", zone);
  thread_local std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>> cache;
  auto it = cache.find(zone.id());
  if (it == cache.end()) {
    UErrorCode status = U_ZERO_ERROR;
    auto formatter = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString("zzz"),
                                                             icu::Locale("en_US"), status);
    if (U_FAILURE(status)) return {};
    formatter->adoptTimeZone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone.id())));
    if (cache.size() >= 64) cache.clear();
    it = cache.emplace(zone.id(), std::move(formatter)).first;
  }
  icu::UnicodeString text;
  it->second->format(std::floor(date * 1000.0), text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::optional<TimeZone> fixedOffsetZone(int seconds) {
  int minutes = std::abs(seconds) / 60;
  if (minutes >= 24 * 60) return std::nullopt;
  char id[16];
  std::snprintf(id, sizeof id, "GMT%c%02d:%02d", seconds < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  return TimeZone::named(id);
}

}  // namespace kelvo::calendar
