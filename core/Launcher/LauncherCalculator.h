// The launcher's inline answers: whatever the user types is tried against the calculators in
// a fixed order (number bases, money, time zones, dates, units, arithmetic), and the first
// that recognises it gives ready-to-show answers. Also the three number forms every answer
// uses: the display form, the plain form that is copied, and the money form.
//
// Pure functions; the caller passes the current time, the zones and the cached rates. Safe to
// call from any thread at the same time.
#pragma once

#include "Launcher/Currency.h"
#include "Platform/Calendar.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

struct CalcAnswer {
  enum class Kind { math, unit, currency, timezone, date, base };
  Kind kind = Kind::math;
  std::string title;        // the result, shown large
  std::string subtitle;     // what was computed
  std::string copyText;     // what is copied when the answer is chosen (may be empty)
  bool needsRates = false;  // the placeholder money answer shown while no rates are cached

  bool operator==(const CalcAnswer&) const = default;

  static std::string_view rawValue(Kind kind);
  static std::optional<Kind> kindFromRawValue(std::string_view raw);
};

namespace LauncherCalculator {

// Queries shorter or longer than these many user-perceived characters, once trimmed, get no
// answer.
inline constexpr std::size_t kMinLength = 2;
inline constexpr std::size_t kMaxLength = 200;

// The answers to a launcher query, in display order: usually none or one, several only for
// money with several targets. `calendarZone` is the zone of the user's calendar (days and
// dates), `local` the zone a time is read in when none is named.
std::vector<CalcAnswer> answers(std::string_view query, Date now,
                                const calendar::TimeZone& calendarZone,
                                const calendar::TimeZone& local,
                                const std::optional<CurrencyRates>& rates);

// The display form: "1,234,567.891", "0.3333333333", "1e+15", "5e-07".
std::string number(double x);
// The copied form: no grouping, at most `maxFraction` fraction digits (and 15 significant
// digits when that is 10), "%.10g" for very large or small values.
std::string plain(double x, int maxFraction);
// Two decimals with grouping: "1,234.50".
std::string money(double x);

// "255 in hex", "0xff to dec": the trimmed query to a number-base answer.
std::optional<CalcAnswer> baseConversion(std::string_view query);

}  // namespace LauncherCalculator
}  // namespace kelvo
