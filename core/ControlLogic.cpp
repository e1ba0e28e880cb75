#include "ControlLogic.h"

#include <cstdio>

namespace kelvo::DayStatus {

std::optional<CalendarSlot> joinable(Date now, const std::vector<CalendarSlot>& slots) {
  const CalendarSlot* best = nullptr;
  for (const CalendarSlot& slot : slots) {
    if (!slot.link || !(slot.start - 900 <= now && now < slot.end)) continue;
    if (!best || slot.start < best->start) best = &slot;
  }
  if (!best) return std::nullopt;
  return *best;
}

std::string clock(Date date, const calendar::Calendar& calendar) {
  int hour = calendar.hour(date).value_or(0);
  std::optional<int> minute = calendar.minute(date);
  int twelve = hour % 12 == 0 ? 12 : hour % 12;
  char text[16];
  if (minute && *minute != 0) {
    std::snprintf(text, sizeof text, "%d:%02d", twelve, *minute);
  } else {
    std::snprintf(text, sizeof text, "%d", twelve);
  }
  return std::string(text) + (hour < 12 ? "am" : "pm");
}

}  // namespace kelvo::DayStatus
