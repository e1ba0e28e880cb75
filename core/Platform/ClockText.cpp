#include "Platform/ClockText.h"

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace kelvo::ClockText {
namespace {

// 2001-01-01T00:00:00Z: any day does, since only the time of day shows.
constexpr double kReferenceDay = 978307200.0;

// The locale's patterns for the skeletons "j" (the hour) and "jmm" (hour and minutes). The
// pattern generator is costly to build and not safe to share, so it is used once per locale,
// under the lock.
std::pair<icu::UnicodeString, icu::UnicodeString> patterns(const std::string& locale) {
  static std::mutex lock;
  static std::map<std::string, std::pair<icu::UnicodeString, icu::UnicodeString>> known;
  std::lock_guard guard(lock);
  auto it = known.find(locale);
  if (it != known.end()) return it->second;
  std::pair<icu::UnicodeString, icu::UnicodeString> found(u"HH", u"HH:mm");
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(icu::Locale(locale.c_str()), status));
  if (U_SUCCESS(status) && generator) {
    icu::UnicodeString hour = generator->getBestPattern(u"j", status);
    icu::UnicodeString hourMinute = generator->getBestPattern(u"jmm", status);
    if (U_SUCCESS(status)) found = {hour, hourMinute};
  }
  if (known.size() >= 64) known.clear();
  return known.emplace(locale, std::move(found)).first->second;
}

// This thread's formatter for the locale and skeleton; null when ICU cannot build one.
icu::SimpleDateFormat* formatter(const std::string& locale, bool withMinutes) {
  thread_local std::map<std::pair<std::string, bool>, std::unique_ptr<icu::SimpleDateFormat>>
      formatters;
  auto key = std::make_pair(locale, withMinutes);
  auto it = formatters.find(key);
  if (it != formatters.end()) return it->second.get();
  auto [hour, hourMinute] = patterns(locale);
  UErrorCode status = U_ZERO_ERROR;
  auto made = std::make_unique<icu::SimpleDateFormat>(withMinutes ? hourMinute : hour,
                                                      icu::Locale(locale.c_str()), status);
  if (U_FAILURE(status)) return nullptr;
  made->adoptTimeZone(icu::TimeZone::createTimeZone(u"UTC"));
  if (formatters.size() >= 32) formatters.clear();
  return formatters.emplace(std::move(key), std::move(made)).first->second.get();
}

}  // namespace

std::string string(std::int64_t minute, const calendar::Calendar& calendar) {
  std::int64_t inDay = minute % 1440;
  if (inDay < 0) inDay += 1440;
  const std::int64_t hours = inDay / 60;
  const std::int64_t minutes = inDay % 60;
  icu::SimpleDateFormat* format = formatter(calendar.locale(), minutes != 0);
  if (!format) return {};
  icu::UnicodeString text;
  format->format((kReferenceDay + static_cast<double>(hours * 3600 + minutes * 60)) * 1000.0, text);
  text.findAndReplace(icu::UnicodeString(static_cast<UChar>(0x202F)), u" ");
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace kelvo::ClockText
