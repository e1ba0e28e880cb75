/*
 * Pins down which events belong to a day and in what order, how far along an event is, when it can
 * be joined, and which short countdown line it gets. Events are built by hand from fixed instants
 * around one New York day, so no test reads the clock or depends on another. The larger checks are
 * tables of inputs and wanted results.
 */
#include "Agenda/AgendaLogic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "Platform/RecordJson.h"

namespace kelvo {
namespace {

const calendar::Calendar kNewYork(*calendar::TimeZone::named("America/New_York"), "en_US");

// 2025-03-04 00:00 in New York (UTC-5), a Tuesday.
constexpr Date kDay = 1741064400;
// Hours may be negative or above 24 to reach the neighbouring days: at(-1) is 23:00 on Monday and
// at(24 + 15) is 15:00 on Wednesday. New York's clock does not change on these days, so plain
// seconds suffice.
constexpr Date at(int hour, int minute = 0, int second = 0) {
  return kDay + hour * 3600 + minute * 60 + second;
}

AgendaEvent event(std::string title, Date start, Date end, bool allDay = false,
                  std::optional<std::string> link = std::nullopt) {
  AgendaEvent e;
  // The id is copied before the next line moves the title away; swapped, it would be read from a
  // moved-from string. Events with equal titles share an id.
  e.id = title;
  e.title = std::move(title);
  e.start = start;
  e.end = end;
  e.isAllDay = allDay;
  e.calendarTitle = "Work";
  e.link = std::move(link);
  return e;
}

std::vector<std::string> titles(const std::vector<AgendaEvent>& events) {
  std::vector<std::string> out;
  for (const AgendaEvent& e : events) out.push_back(e.title);
  return out;
}

TEST(Agenda, MembershipAndOrderOfADay) {
  const std::vector<AgendaEvent> all = {
      event("late", at(23), at(24 + 1)),       // reaches into the next day
      event("overnight", at(-1), at(1)),       // from the day before
      event("ends at start", at(-2), at(0)),   // touches only
      event("starts at end", at(24), at(25)),  // touches only
      event("beta", at(9), at(10)),
      event("Beta", at(9), at(10)),  // upper case first
      event("holiday", at(0), at(24), true),
      event("e\u0301cole", at(12), at(13)),
      event("\u00E9cole", at(12), at(13)),  // canonically equal: input order
      event("zero", at(8), at(8)),
  };
  // The all-day event leads although the overnight one starts an hour earlier; the rest follow by
  // start. Beta and beta start together, so the title decides. The event of zero length still
  // belongs to the day.
  EXPECT_EQ(titles(Agenda::events(at(15), all, kNewYork)),
            (std::vector<std::string>{"holiday", "overnight", "zero", "Beta", "beta", "e\u0301cole",
                                      "\u00E9cole", "late"}));
  // The day before holds the overnight event too.
  EXPECT_EQ(titles(Agenda::events(at(-5), all, kNewYork)),
            (std::vector<std::string>{"ends at start", "overnight"}));
  EXPECT_TRUE(Agenda::events(1e300, all, kNewYork).empty());
}

TEST(Agenda, PhaseProgressAndJoinable) {
  const AgendaEvent e = event("e", at(10), at(11));
  EXPECT_EQ(Agenda::phase(e, at(11)), AgendaPhase::past);
  EXPECT_EQ(Agenda::phase(e, at(10)), AgendaPhase::now);
  EXPECT_EQ(Agenda::phase(e, at(9)), AgendaPhase::upcoming);
  // A length of zero must not end in 0 / 0: progress is 0 even at the event's own start.
  EXPECT_EQ(Agenda::progress(event("z", at(10), at(10)), at(10)), 0);
  EXPECT_EQ(Agenda::progress(e, at(9)), 0);
  EXPECT_EQ(Agenda::progress(e, at(12)), 1);
  EXPECT_EQ(Agenda::progress(e, at(10, 15)), 0.25);
  EXPECT_EQ(Agenda::progress(event("r", at(11), at(10)), at(10, 30)), 0);

  const AgendaEvent meeting = event("m", at(10), at(10, 30), false, "https://x.test/j/1");
  // Joining opens 15 minutes before the start, inclusive: 9:45 for a 10:00 meeting, but not one
  // second sooner. It closes at the end itself, and an event without a link is not offered.
  EXPECT_EQ(Agenda::joinable({meeting}, at(9, 45)), meeting);
  EXPECT_EQ(Agenda::joinable({meeting}, at(9, 44, 59)), std::nullopt);
  EXPECT_EQ(Agenda::joinable({meeting}, at(10, 30)), std::nullopt);
  EXPECT_EQ(Agenda::joinable({event("n", at(10), at(11))}, at(10)), std::nullopt);
  AgendaEvent allDay = meeting;
  allDay.isAllDay = true;
  EXPECT_EQ(Agenda::joinable({allDay}, at(10)), std::nullopt);
  const AgendaEvent earlier = event("a", at(9, 50), at(11), false, "https://x.test/j/2");
  // Both can be joined at 10:00; the one with the earlier start wins, although it is second in the
  // list.
  EXPECT_EQ(Agenda::joinable({meeting, earlier}, at(10)), earlier);
}

TEST(Agenda, DisplayLocation) {
  struct Case {
    std::optional<std::string> location;
    std::optional<std::string> shown;
  };
  // Links go, along with a bare service name in upper or lower case, and so do separators left at
  // the edges. When nothing readable remains the result is nullopt, not an empty string.
  const Case cases[] = {
      {"Zoom: https://zoom.example/j/123", std::nullopt},
      {"Room 4, https://zoom.example/j/123", "Room 4"},
      {"MEET", std::nullopt},
      {"\u2013", std::nullopt},
      {std::nullopt, std::nullopt},
      {"Microsoft Teams Meeting", std::nullopt},
      {" | Café Bleu; ", "Café Bleu"},
      {"http://a.test/x \u00B7 Board room \u00B7 https://b.test", "Board room"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Agenda::displayLocation(c.location), c.shown) << c.location.value_or("(none)");
  }
}

TEST(AgendaCountdown, DurationsAndFittedTitles) {
  struct Case {
    std::int64_t minutes;
    const char* text;
  };
  // Hours are the largest unit: 1600 is 26 * 60 + 40, so it reads 26h 40m. A negative count reads
  // as 0m.
  const Case cases[] = {{0, "0m"},   {59, "59m"}, {60, "1h"},       {61, "1h 1m"},
                        {120, "2h"}, {-5, "0m"},  {1600, "26h 40m"}};
  for (const Case& c : cases) EXPECT_EQ(AgendaCountdown::duration(c.minutes), c.text);
  // The ellipsis counts towards the limit: of 10 characters 9 are kept. A space left at the cut is
  // dropped, so a limit of 7 shortens "Go to lunch" to "Go to" and the mark. Limits of 1 and 0
  // leave the title whole, only trimmed.
  EXPECT_EQ(AgendaCountdown::shortTitle("Quarterly planning", 10), "Quarterly\u2026");
  EXPECT_EQ(AgendaCountdown::shortTitle("  Quarterly planning\n", 1), "Quarterly planning");
  EXPECT_EQ(AgendaCountdown::shortTitle("Quarterly planning", 0), "Quarterly planning");
  EXPECT_EQ(AgendaCountdown::shortTitle("Standup", 7), "Standup");
  EXPECT_EQ(AgendaCountdown::shortTitle("Go to lunch", 7), "Go to\u2026");
  // Characters are user-perceived: a flag is one.
  EXPECT_EQ(AgendaCountdown::shortTitle("\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA ab", 3),
            "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA\u2026");
  EXPECT_EQ(agendaTitleStyleFromString("timeOnly"), AgendaTitleStyle::timeOnly);
  EXPECT_EQ(agendaTitleStyleFromString("TimeOnly"), std::nullopt);
  EXPECT_EQ(toString(AgendaTitleStyle::iconOnly), "iconOnly");
}

TEST(AgendaCountdown, Lines) {
  const auto timeOnly = AgendaTitleStyle::timeOnly;
  const auto titled = AgendaTitleStyle::titleAndTime;
  const std::vector<AgendaEvent> running = {event("Design review", at(10), at(10, 45)),
                                            event("Standup", at(10, 40), at(11))};
  struct Case {
    const char* name;
    Date now;
    std::vector<AgendaEvent> events;
    AgendaTitleStyle style;
    double near;
    std::optional<std::string> line;
  };
  const std::vector<AgendaEvent> afternoon = {event("Sync", at(15), at(15, 30))};
  const std::vector<AgendaEvent> tomorrow = {event("Sync", at(24 + 15), at(24 + 16))};
  // The next event replaces the running one once its start is at most near seconds away: at 10:36
  // Standup is 240 seconds off, so 240 switches and 200 does not. With nothing running, an event
  // later today shows its clock time, without a title, and tomorrow's shows nothing. Part minutes
  // round up, so one second reads "in 1m".
  const std::vector<Case> cases = {
      {"running", at(10, 20), running, timeOnly, 900, "25m left"},
      {"next takes over", at(10, 36), running, timeOnly, 240, "in 4m"},
      {"next beyond near", at(10, 36), running, timeOnly, 200, "9m left"},
      {"titled running", at(10, 20), running, titled, 900, "Design re\u2026 \u00B7 25m left"},
      {"titled next", at(10, 36), running, titled, 900, "Standup in 4m"},
      {"counting down", at(14, 50), afternoon, timeOnly, 900, "in 10m"},
      {"clock earlier", at(14), afternoon, timeOnly, 900, "3pm"},
      {"clock titled", at(14), afternoon, titled, 900, "3pm"},
      {"tomorrow", at(14), tomorrow, timeOnly, 900, std::nullopt},
      {"icon only", at(10, 20), running, AgendaTitleStyle::iconOnly, 900, std::nullopt},
      {"all-day", at(10), {event("Off", at(0), at(24), true)}, timeOnly, 900, std::nullopt},
      {"seconds round up", at(14, 59, 59), afternoon, timeOnly, 900, "in 1m"},
      {"long title",
       at(14, 55),
       {event("Quarterly planning", at(15), at(16))},
       titled,
       900,
       "Quarterly\u2026 in 5m"},
      // An event without end in sight counts its minutes up to the largest count.
      {"far-off end",
       at(10),
       {event("Forever", at(9), distantFuture)},
       timeOnly,
       900,
       "17319753h left"},
      {"infinite end",
       at(10),
       {event("Forever", at(9), INFINITY)},
       timeOnly,
       900,
       AgendaCountdown::duration(INT64_MAX) + " left"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AgendaCountdown::text(c.now, c.events, c.style, c.near, 10, kNewYork), c.line)
        << c.name;
  }
}

}  // namespace
}  // namespace kelvo
