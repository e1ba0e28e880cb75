/*
 * Decides which events belong to a day, where an event stands against the current time, which one
 * can be joined, what location text is shown and what the countdown says. The current time comes
 * in as an argument, and nothing but constant tables and one compiled pattern outlives a call.
 * Lists are worked on through pointers into the caller's vector, and events are copied only when
 * returned. The countdown first reduces its list to one next and one running event, then builds
 * its text from the shortened title and the duration.
 */
#include "Agenda/AgendaLogic.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "ControlLogic.h"
#include "Platform/Numeric.h"
#include "Platform/Regex.h"
#include "Platform/Text.h"

namespace kelvo {
namespace {

// Indexed by the numeric value of AgendaTitleStyle in both directions, so the order must match the
// enumerators.
constexpr std::array<std::string_view, 3> kStyleNames = {"titleAndTime", "timeOnly", "iconOnly"};

// Whole minutes from a span of seconds, rounded up; a far-off end (or one at infinity) stops
// at the largest count instead of overflowing.
std::int64_t minutesUp(double seconds) {
  return numeric::saturating<std::int64_t>(std::ceil(seconds / 60.0));
}

bool isLocationEdge(char32_t c) {
  switch (c) {
    case U' ':
    case U',':
    case U';':
    case U'\u00B7':
    case U'-':
    case U'\u2013':
    case U'|':
    case U'\n':
    case U'\t':
      return true;
    default:
      return false;
  }
}

bool isColon(char32_t c) {
  return c == U':';
}

}  // namespace

std::string_view toString(AgendaTitleStyle style) {
  return kStyleNames[static_cast<std::size_t>(style)];
}

std::optional<AgendaTitleStyle> agendaTitleStyleFromString(std::string_view text) {
  for (std::size_t i = 0; i < kStyleNames.size(); ++i) {
    if (kStyleNames[i] == text) return static_cast<AgendaTitleStyle>(i);
  }
  return std::nullopt;
}

namespace Agenda {

AgendaPhase phase(const AgendaEvent& event, Date now) {
  // The end is tested first, so an event is over at the very instant it ends: 10:00 to 10:30 is
  // past at 10:30. An event without length goes straight from upcoming to past.
  if (event.end <= now) return AgendaPhase::past;
  if (event.start <= now) return AgendaPhase::now;
  return AgendaPhase::upcoming;
}

double progress(const AgendaEvent& event, Date now) {
  double length = event.end - event.start;
  // The negated test also catches a NaN length, which `length <= 0` would let through.
  if (!(length > 0)) return 0;
  double fraction = (now - event.start) / length;
  // Infinite times can still give infinity over infinity, and clamp would hand the NaN back
  // unchanged.
  if (std::isnan(fraction)) return 0;
  return std::clamp(fraction, 0.0, 1.0);
}

std::vector<AgendaEvent> events(Date day, const std::vector<AgendaEvent>& all,
                                const calendar::Calendar& calendar) {
  std::optional<Date> dayStart = calendar.startOfDay(day);
  // Asked of the calendar instead of adding 86400 seconds, because a day with a clock change can
  // last 23 or 25 hours.
  std::optional<Date> dayEnd = calendar.startOfDay(day, 1);
  if (!dayStart || !dayEnd) return {};
  struct Keyed {
    std::string title;  // canonically composed, so equal titles compare equal
    const AgendaEvent* event;
  };
  std::vector<Keyed> keyed;
  // Both tests are strict: an event ending exactly at midnight stays out of the day that begins
  // there, while one from 23:00 to 01:00 appears on both days.
  for (const AgendaEvent& event : all) {
    // A start or end that is not a number fails both tests, so no NaN reaches the sort.
    if (event.start < *dayEnd && event.end > *dayStart) {
      keyed.push_back({text::nfc(event.title), &event});
    }
  }
  // UTF-8 bytes order as code points do.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.event->isAllDay != b.event->isAllDay) return a.event->isAllDay;
    if (a.event->start != b.event->start) return a.event->start < b.event->start;
    return a.title < b.title;
  });
  std::vector<AgendaEvent> out;
  out.reserve(keyed.size());
  for (const Keyed& k : keyed) out.push_back(*k.event);
  return out;
}

// DayStatus::joinable makes the choice on slots that carry only four fields, so the event is found
// again by comparing those four. When two timed events agree in all of them, the earlier in the
// list is returned, even if their ids differ.
std::optional<AgendaEvent> joinable(const std::vector<AgendaEvent>& events, Date now) {
  std::vector<const AgendaEvent*> timed;
  std::vector<CalendarSlot> slots;
  for (const AgendaEvent& event : events) {
    if (event.isAllDay) continue;
    timed.push_back(&event);
    slots.push_back({event.title, event.start, event.end, event.link});
  }
  std::optional<CalendarSlot> picked = DayStatus::joinable(now, slots);
  if (!picked) return std::nullopt;
  for (const AgendaEvent* event : timed) {
    if (event->title == picked->title && event->start == picked->start &&
        event->end == picked->end && event->link == picked->link) {
      return *event;
    }
  }
  return std::nullopt;
}

std::optional<std::string> displayLocation(const std::optional<std::string>& location) {
  if (!location) return std::nullopt;
  static const Regex kWebAddress("https?://\\S+");
  RegexText searched(*location);
  auto removed = kWebAddress.replaceAll(searched, "", Regex::timeLimitFor(searched.utf16().size()));
  // A search cut short shows nothing rather than a text that may still hold an address.
  if (removed.timedOut) return std::nullopt;
  std::string trimmed(text::trim(removed.text, isLocationEdge));
  // Lower-cased for the comparison only; the returned text keeps its capitals. `name` is a view
  // into `lower`, which must outlive it.
  std::string lower = text::lowercased(trimmed);
  std::string_view name = text::trim(lower, isColon);
  static constexpr std::string_view kHidden[] = {
      "zoom",
      "zoom meeting",
      "google meet",
      "microsoft teams meeting",
      "microsoft teams",
      "teams",
      "webex",
      "meet",
      "",
  };
  // Only a whole match hides the location. "Zoom:" followed by an address shrinks to "Zoom:", then
  // "zoom", and is hidden, while "Zoom room 4" is shown. The empty entry covers a location that
  // held nothing but an address.
  if (std::find(std::begin(kHidden), std::end(kHidden), name) != std::end(kHidden)) {
    return std::nullopt;
  }
  return trimmed;
}

}  // namespace Agenda

namespace AgendaCountdown {

std::string duration(std::int64_t minutes) {
  if (minutes < 0) minutes = 0;
  if (minutes <= 59) return std::to_string(minutes) + "m";
  std::int64_t hours = minutes / 60;
  std::int64_t rest = minutes % 60;
  if (rest == 0) return std::to_string(hours) + "h";
  return std::to_string(hours) + "h " + std::to_string(rest) + "m";
}

std::string shortTitle(std::string_view title, int maxTitle) {
  std::string_view trimmed = text::trimWhitespaceAndNewlines(title);
  // A limit below 2 leaves no room for a character plus the ellipsis, so it turns cutting off.
  if (maxTitle < 2 || text::graphemeCount(trimmed) <= static_cast<std::size_t>(maxTitle)) {
    return std::string(trimmed);
  }
  // One character is kept back for the ellipsis. With a limit of 8, "Design review" is cut to
  // "Design " and, once trimmed, becomes "Design…".
  std::string_view cut = text::graphemePrefix(trimmed, static_cast<std::size_t>(maxTitle - 1));
  return std::string(text::trimWhitespace(cut)) + "\u2026";
}

std::optional<std::string> text(Date now, const std::vector<AgendaEvent>& events,
                                AgendaTitleStyle style, double near, int maxTitle,
                                const calendar::Calendar& calendar) {
  if (style == AgendaTitleStyle::iconOnly) return std::nullopt;
  std::vector<const AgendaEvent*> candidates;
  for (const AgendaEvent& event : events) {
    // An event whose start is not a number is neither next nor running: leaving it out keeps
    // NaN from the sort.
    if (!event.isAllDay && event.end > now && !std::isnan(event.start)) {
      candidates.push_back(&event);
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const AgendaEvent* a, const AgendaEvent* b) { return a->start < b->start; });
  const AgendaEvent* next = nullptr;
  const AgendaEvent* running = nullptr;
  for (const AgendaEvent* event : candidates) {
    // Candidates are in start order, so the first one after `now` is the next event. Among running
    // events the earliest end wins, and a tie stays with the earlier start.
    if (event->start > now) {
      if (!next) next = event;
    } else if (!running || event->end < running->end) {
      running = event;
    }
  }
  const bool withTitle = style == AgendaTitleStyle::titleAndTime;
  if (next) {
    double seconds = next->start - now;
    // A next event takes over from a running one only in its last five minutes, and `near` limits
    // it in either case. With a meeting running and another 10 minutes away, the time left is
    // shown; at 4 minutes the next one is, if `near` is at least 240.
    if ((seconds <= 300 || !running) && seconds <= near) {
      std::string time = "in " + duration(std::max<std::int64_t>(1, minutesUp(seconds)));
      return withTitle ? shortTitle(next->title, maxTitle) + " " + time : time;
    }
  }
  if (running) {
    std::string time = duration(minutesUp(running->end - now)) + " left";
    return withTitle ? shortTitle(running->title, maxTitle) + " \u00B7 " + time : time;
  }
  if (next) {
    // Reached when nothing is running and the next event lies beyond `near`. Only a start on
    // today's date is shown, as a bare clock time without the title in either style.
    std::optional<Date> nextDay = calendar.startOfDay(next->start);
    std::optional<Date> today = calendar.startOfDay(now);
    if (nextDay && today && *nextDay == *today) return DayStatus::clock(next->start, calendar);
  }
  return std::nullopt;
}

}  // namespace AgendaCountdown
}  // namespace kelvo
