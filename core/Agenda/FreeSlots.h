// Free meeting slots: the working-day window and its test, the search for free slots that lie
// inside the working hours of every zone involved and avoid the busy times, and the lines
// that propose them in a message.
//
// Pure functions over values; call them from any thread. The search start, the zones and the
// busy times are parameters. Impossible settings give no slots; reading the stored working
// hours fails as a whole and says why.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Calendar.h"
#include "Platform/CalendarValue.h"

namespace kelvo {

// The working-day window, the same in every zone, each measured from its own midnight.
struct WorkingHours {
  // Minutes from local midnight: 540 is 9:00. A slot must start at or after `start` and end
  // at or before `end`.
  int start = 0;
  int end = 0;
  // Slots starting on Saturday or Sunday are refused.
  bool weekdaysOnly = false;

  // Whether `interval` lies within the working hours in `zone`.
  bool contains(const calendar::DateInterval& interval, const calendar::TimeZone& zone) const;
  // The same with a calendar made once by the caller (only its zone counts).
  bool contains(const calendar::DateInterval& interval, const calendar::Calendar& calendar) const;
  bool operator==(const WorkingHours&) const = default;
};

struct WorkingHoursDecoded {
  std::optional<WorkingHours> value;
  std::optional<std::string> error;
  explicit operator bool() const { return value.has_value(); }
};

// {"start": 540, "end": 1020, "weekdaysOnly": true}; all three keys are required.
std::string toJSON(const WorkingHours& hours);
WorkingHoursDecoded workingHoursFromJSON(std::string_view json);

namespace FreeSlotFinder {

// Free slots in time order. `duration`, `gap` (least distance between two slots' starts) and
// `lead` (least time from `from` to the first slot) are seconds; `step` is the minutes between
// candidate starts; the first zone's days and clock steer the search. No slots when the
// duration is not positive, there is no zone, the limit is not positive or the step is below
// one minute.
std::vector<calendar::DateInterval> find(const std::vector<calendar::DateInterval>& busy,
                                         double duration,
                                         const std::vector<calendar::TimeZone>& zones,
                                         const WorkingHours& hours, Date from, int horizonDays,
                                         int limit, int perDay, double gap, double lead, int step);

// `date` moved up to the next multiple of `step` minutes counted from the start of its hour
// in the calendar's zone; unchanged when already on one (within a millisecond). The boundary
// below is found from the instant itself, so inside an hour that a clock change repeats the
// result stays in the same occurrence. A step below 1 leaves the date alone.
Date align(Date date, int step, const calendar::Calendar& calendar);

}  // namespace FreeSlotFinder

namespace SlotFormatter {

// "Tue Mar 4 · 10:00–10:30 ET / 12:00–12:30 Tokyo (Wed)"; zones with the offset of an earlier
// one are left out; the empty text without zones.
std::string line(const calendar::DateInterval& slot, const std::vector<calendar::TimeZone>& zones);
// One line per slot, joined by line feeds.
std::string message(const std::vector<calendar::DateInterval>& slots,
                    const std::vector<calendar::TimeZone>& zones);

}  // namespace SlotFormatter
}  // namespace kelvo
