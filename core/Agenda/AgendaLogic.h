// The agenda of a day: which calendar events it shows and in what order, where each stands
// against the current time, the meeting that can be joined now, the location text to show,
// and the one-line countdown of the menu bar.
//
// Pure functions over values; call them from any thread. The current time and the user's
// calendar are parameters. Nothing fails: odd input gives no events, no text or progress 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Calendar.h"

namespace kelvo {

// One calendar event as the desktop program hands it over; identified by `id`.
struct AgendaEvent {
  std::string id;
  std::string title;
  Date start = 0;
  Date end = 0;
  bool isAllDay = false;
  std::string calendarTitle;
  // The calendar's packed colour, carried for display only.
  std::optional<std::uint32_t> color;
  std::optional<std::string> location;
  int attendeeCount = 0;
  std::optional<std::string> link;
  bool operator==(const AgendaEvent&) const = default;
};

enum class AgendaPhase { past, now, upcoming };

enum class AgendaTitleStyle { titleAndTime, timeOnly, iconOnly };

std::string_view toString(AgendaTitleStyle style);
std::optional<AgendaTitleStyle> agendaTitleStyleFromString(std::string_view text);
// Every style, in order.
inline constexpr AgendaTitleStyle kAgendaTitleStyles[] = {
    AgendaTitleStyle::titleAndTime, AgendaTitleStyle::timeOnly, AgendaTitleStyle::iconOnly};

namespace Agenda {

AgendaPhase phase(const AgendaEvent& event, Date now);
// How far the event has run, 0 to 1; 0 for an event without length.
double progress(const AgendaEvent& event, Date now);
// The events that touch the day holding `day`: all-day ones first, then by start, then by
// title; stable.
std::vector<AgendaEvent> events(Date day, const std::vector<AgendaEvent>& all,
                                const calendar::Calendar& calendar);
// The timed event whose meeting can be joined now.
std::optional<AgendaEvent> joinable(const std::vector<AgendaEvent>& events, Date now);
// The location without web addresses and without names of meeting services alone.
std::optional<std::string> displayLocation(const std::optional<std::string>& location);

}  // namespace Agenda

namespace AgendaCountdown {

// "Standup in 5m", "Design review · 25m left", "3pm" (trimmed by style), or nothing.
// `near` is the nearness threshold in seconds, `maxTitle` the longest title in characters.
std::optional<std::string> text(Date now, const std::vector<AgendaEvent>& events,
                                AgendaTitleStyle style, double near, int maxTitle,
                                const calendar::Calendar& calendar);
// "45m", "1h 5m", "2h"; a negative count reads as 0.
std::string duration(std::int64_t minutes);
// The title trimmed and, when longer than `maxTitle` characters, cut with an ellipsis.
// (`short` in the model; a reserved word here.)
std::string shortTitle(std::string_view title, int maxTitle);

}  // namespace AgendaCountdown
}  // namespace kelvo
