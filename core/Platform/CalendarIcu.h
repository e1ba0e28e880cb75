// The ICU side of the `Calendar` value, for the platform files that compute with it. Not for
// feature code: nothing outside core/Platform includes ICU.
//
// `working` hands out the calling thread's own clone of the value's ICU calendar, kept for
// later calls (a few calendars per thread), so no two threads ever share one. The pointer is
// valid until the same thread asks for another calendar's clone; its time and fields are
// whatever the last user left, so set the time before reading a field.
#pragma once

#include <unicode/gregocal.h>
#include <unicode/locid.h>

#include <limits>

#include "Platform/Calendar.h"

namespace kelvo::calendar::icuwork {

struct Working {
  icu::GregorianCalendar* cal = nullptr;
  // The last day whose start was computed here: [dayStart, dayEnd); NaN when none.
  Date dayStart = std::numeric_limits<double>::quiet_NaN();
  Date dayEnd = std::numeric_limits<double>::quiet_NaN();
};

// Null when the value has no ICU calendar (week rules out of range).
Working* working(const Calendar& calendar);

// Whether ICU computes `date` exactly (finite, within about 2.7 million years of 1970).
bool representable(Date date);

// The fixed locale of machine-readable dates ("en_US_POSIX").
const icu::Locale& posixLocale();

// `cal` set to `date`; false when the date is not representable or ICU refuses it.
bool setDate(icu::Calendar& cal, Date date);
// The instant `cal` stands at; nothing when it is not representable.
std::optional<Date> instant(icu::Calendar& cal);
// Moves `cal` to the first instant of its day.
bool toStartOfDay(icu::Calendar& cal);

}  // namespace kelvo::calendar::icuwork
