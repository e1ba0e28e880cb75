/*
 * Formats an instant as a short 12-hour clock text in a time zone, so 13:05 becomes "1:05pm".
 */
#include "ControlLogic/DayStatus.h"

#include <string>

namespace kelvo::DayStatus {

std::string clock(Date date, const calendar::TimeZone& zone) {
  const auto fields = calendar::components(date, zone);
  const int hour = fields ? fields->hour : 0;
  const int minute = fields ? fields->minute : 0;
  // Midnight and noon both leave remainder 0 and show 12.
  const int twelve = hour % 12 == 0 ? 12 : hour % 12;
  std::string text = std::to_string(twelve);
  if (minute != 0) {
    text += ':';
    if (minute < 10) text += '0';
    text += std::to_string(minute);
  }
  text += hour < 12 ? "am" : "pm";
  return text;
}

}  // namespace kelvo::DayStatus
