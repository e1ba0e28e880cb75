// The calendar side of the quick controls: the one record for a calendar event of the day
// (which the agenda, meeting mode and the spoken day summary all take), the meeting that can
// be joined now, the day's one-line status and its short 12-hour clock, the video-meeting
// link of an event, and the short typed commands ("vol 40", "25 min timer").
//
// Pure functions over values; call them from any thread at the same time. The current time
// and the user's calendar are always parameters. The regular expressions behind MeetingLink
// and ControlIntent are compiled once, on first use.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Platform/Calendar.h"

namespace kelvo {

// One calendar event of the day. No order between `start` and `end` is enforced.
struct CalendarSlot {
  std::string title;  // shown unchanged
  Date start = 0;
  Date end = 0;
  // The video-meeting link, as its URL text; absent unless given.
  std::optional<std::string> link;
  bool operator==(const CalendarSlot&) const = default;
};

namespace DayStatus {

// Of the slots with a link that run from 15 minutes before their start until their end at
// `now`, the one with the earliest start (the earlier in the list on equal starts).
std::optional<CalendarSlot> joinable(Date now, const std::vector<CalendarSlot>& slots);

// The notch's status line: "In Standup · until 10am", "Review in 12m", "Free until 3:30pm"
// (with " tomorrow" when that start lies on a later day in the calendar's zone), or
// "No more meetings".
std::string text(Date now, const std::vector<CalendarSlot>& slots,
                 const calendar::Calendar& calendar);

// The 12-hour clock of `date` in the calendar: "9am", "9:05am", "12pm". A date the calendar
// cannot read counts as midnight.
std::string clock(Date date, const calendar::Calendar& calendar);
// The same, for callers that hold only the time zone.
std::string clock(Date date, const calendar::TimeZone& zone);

}  // namespace DayStatus

namespace MeetingLink {

// The first video-meeting link of an event's texts (location, notes, …): each present,
// non-empty text gives at most its first match, trimmed of closing punctuation, and only when
// that forms a valid URL. Nothing when no text gives one.
std::optional<std::string> find(const std::vector<std::optional<std::string>>& texts);

// The name of the service behind `url`: "Zoom", "Google Meet", "Teams", "Webex",
// "Slack huddle", or "call" for anything else.
std::string service(std::string_view url);

}  // namespace MeetingLink

// A short typed command for the volume, the brightness or a focus timer.
struct ControlIntent {
  struct Volume {
    int percent = 0;  // 0...100
    bool operator==(const Volume&) const = default;
  };
  struct Brightness {
    int percent = 0;  // 0...100
    bool operator==(const Brightness&) const = default;
  };
  struct Timer {
    int minutes = 1;  // 1...240
    bool operator==(const Timer&) const = default;
  };
  std::variant<Volume, Brightness, Timer> value;
  bool operator==(const ControlIntent&) const = default;

  // The command `text` asks for ("vol 40", "bri 70%", "timer 25", "25 min timer"), or
  // nothing.
  static std::optional<ControlIntent> parse(std::string_view text);
};

}  // namespace kelvo
