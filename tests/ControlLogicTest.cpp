/*
 * Covers the text logic behind the control bar: the status line for a day's meetings, the search
 * for a meeting link and its service name, and the parsing of typed commands. Nearly every test is
 * a table of inputs and exact expected results, with the row's input or name printed on failure.
 * The current time, zone and calendar are passed in as arguments, so the day status results do not
 * depend on when or where the tests run. The time tests share two zones and the calendars built
 * from them, and one test reads its rows from a CSV file in the source tree.
 */
#include "ControlLogic.h"

#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

// Initialised in the order written, and the calendars are built from the zones, so the zones have
// to stay above them.
const calendar::TimeZone kNewYorkZone = *calendar::TimeZone::named("America/New_York");
const calendar::TimeZone kBerlinZone = *calendar::TimeZone::named("Europe/Berlin");
const calendar::Calendar kNewYork(kNewYorkZone, "en_US");
const calendar::Calendar kBerlin(kBerlinZone, "de_DE");

// Gives the instant at which clocks in the zone show this time in March 2025. The result is
// dereferenced unchecked, so the fields must form a date that calendar::date accepts.
Date at(const calendar::TimeZone& zone, int day, int hour, int minute, int second = 0) {
  return *calendar::date({2025, 3, day, hour, minute, second}, zone);
}

TEST(DayStatus, JoinableFromFifteenMinutesBeforeTheStartUntilTheEnd) {
  for (const calendar::TimeZone* zone : {&kNewYorkZone, &kBerlinZone}) {
    const Date start = at(*zone, 4, 10, 0);
    // Dates count in seconds, so this meeting runs from 10:00 to 10:30.
    const CalendarSlot meeting{"Standup", start, start + 1800, "https://example.com/j/1"};
    // Under way from 9:00 to 11:00, so at the time tested only the absent link can rule it out.
    const CalendarSlot noLink{"Lunch", start - 3600, start + 3600, std::nullopt};
    // The window includes its first second and excludes its last: 9:45:00 is in, 9:44:59 is out,
    // 10:29:59 is in and 10:30:00 is out.
    EXPECT_EQ(DayStatus::joinable(start - 900, {meeting}), meeting);
    EXPECT_EQ(DayStatus::joinable(start - 901, {meeting}), std::nullopt);
    EXPECT_EQ(DayStatus::joinable(start + 1799, {meeting}), meeting);
    EXPECT_EQ(DayStatus::joinable(start + 1800, {meeting}), std::nullopt);
    EXPECT_EQ(DayStatus::joinable(start, {noLink}), std::nullopt);
    CalendarSlot earlier = meeting;
    earlier.title = "Earlier";
    earlier.start -= 60;
    CalendarSlot twin = meeting;
    twin.title = "Twin";
    // Both slots are joinable now, so the earlier start, 9:59, decides although it is given
    // second.
    EXPECT_EQ(DayStatus::joinable(start, {meeting, earlier}), earlier);
    // Equal starts fall back to the order given, so the twin wins by being listed first.
    EXPECT_EQ(DayStatus::joinable(start, {twin, meeting}), twin);
  }
}

TEST(DayStatus, StatusLines) {
  struct Case {
    const char* name;
    const calendar::Calendar* calendar;
    Date now;
    std::vector<CalendarSlot> slots;
    const char* line;
  };
  // The same clock reading in two zones is two instants, six hours apart here: 10am in Berlin is
  // 4am in New York. A row has to pair its base with the matching calendar, or the expected clock
  // texts no longer fit.
  const Date ny10 = at(kNewYorkZone, 4, 10, 0);
  const Date be10 = at(kBerlinZone, 4, 10, 0);
  const std::optional<std::string> none;
  // A running slot gives "In ... until" its end. Otherwise the next start decides: up to 60
  // minutes away it is counted down, beyond that the line says "Free until" and the start's clock.
  // Part minutes count upwards: 30 seconds reads 1m, and 3601 seconds is already past the limit,
  // though its clock, 11:00:01, still reads 11am. A start on another day adds "tomorrow", also
  // when it is two days ahead.
  const Case cases[] = {
      {"no slots", &kNewYork, ny10, {}, "No more meetings"},
      {"all ended",
       &kNewYork,
       ny10,
       {{"Standup", ny10 - 3600, ny10 - 60, none}},
       "No more meetings"},
      {"at the start, no link",
       &kNewYork,
       ny10,
       {{"Standup", ny10, ny10 + 1800, none}},
       "In Standup \u00B7 until 10:30am"},
      {"in progress",
       &kBerlin,
       be10 + 60,
       {{"Review", be10 + 3600, be10 + 7200, none}, {"Standup", be10, be10 + 3600, none}},
       "In Standup \u00B7 until 11am"},
      {"sorted by start, equal starts in given order",
       &kNewYork,
       ny10,
       {{"Later", ny10 + 600, ny10 + 900, none},
        {"A", ny10 + 300, ny10 + 900, none},
        {"B", ny10 + 300, ny10 + 900, none}},
       "A in 5m"},
      {"exactly 60 minutes",
       &kNewYork,
       ny10,
       {{"Review", ny10 + 3600, ny10 + 7200, none}},
       "Review in 60m"},
      {"61 minutes",
       &kNewYork,
       ny10,
       {{"Review", ny10 + 3601, ny10 + 7200, none}},
       "Free until 11am"},
      {"30 seconds", &kBerlin, be10, {{"Review", be10 + 30, be10 + 600, none}}, "Review in 1m"},
      {"the next day",
       &kNewYork,
       ny10,
       {{"Planning", at(kNewYorkZone, 5, 9, 0), at(kNewYorkZone, 5, 10, 0), none}},
       "Free until 9am tomorrow"},
      {"two days later",
       &kBerlin,
       be10,
       {{"Planning", at(kBerlinZone, 6, 9, 0), at(kBerlinZone, 6, 10, 0), none}},
       "Free until 9am tomorrow"},
      {"later the same day",
       &kBerlin,
       be10,
       {{"Planning", at(kBerlinZone, 4, 15, 30), at(kBerlinZone, 4, 16, 0), none}},
       "Free until 3:30pm"},
      // Midnight in Berlin is 6pm in New York: the day is the calendar's, not UTC's.
      {"the zone's day",
       &kNewYork,
       at(kNewYorkZone, 4, 17, 0),
       {{"Late", at(kNewYorkZone, 4, 23, 0), at(kNewYorkZone, 4, 23, 30), none}},
       "Free until 11pm"},
  };
  // In the last row 5pm and 11pm in New York are 22:00 and 04:00 UTC, so counting days in UTC
  // would add "tomorrow" to the line.
  for (const Case& c : cases) {
    EXPECT_EQ(DayStatus::text(c.now, c.slots, *c.calendar), c.line) << c.name;
  }
}

// Runs each time through both overloads, by calendar and by zone. The de_DE calendar has to give
// the same am and pm text as the en_US one, so the locale must not leak into the format.
TEST(DayStatus, ShortClock) {
  struct Case {
    int hour, minute;
    const char* text;
  };
  const Case cases[] = {{0, 0, "12am"},    {12, 0, "12pm"},  {13, 5, "1:05pm"}, {23, 59, "11:59pm"},
                        {0, 5, "12:05am"}, {9, 5, "9:05am"}, {15, 0, "3pm"},    {15, 30, "3:30pm"}};
  for (const Case& c : cases) {
    for (const calendar::Calendar* calendar : {&kNewYork, &kBerlin}) {
      // Built in the calendar's own zone, so that reading it back in that zone returns the row's
      // hour and minute.
      const Date date = at(calendar->zone(), 4, c.hour, c.minute);
      EXPECT_EQ(DayStatus::clock(date, *calendar), c.text) << c.hour << ":" << c.minute;
      EXPECT_EQ(DayStatus::clock(date, calendar->zone()), c.text) << c.hour << ":" << c.minute;
    }
  }
  // The zone is the one passed, never the process's; an unreadable date counts as midnight.
  EXPECT_EQ(DayStatus::clock(0, calendar::TimeZone::utc()), "12am");
  EXPECT_EQ(DayStatus::clock(0, *calendar::TimeZone::named("Asia/Tokyo")), "9am");
  EXPECT_EQ(DayStatus::clock(std::numeric_limits<double>::quiet_NaN(), kNewYorkZone), "12am");
  EXPECT_EQ(DayStatus::clock(std::numeric_limits<double>::quiet_NaN(), kNewYork), "12am");
}

// tests/ControlLogic/clock_oracle.py writes the rows from Python's zoneinfo: instants within a
// day and a half of the clock changes of 2024 to 2027, each with a start more than an hour
// later, so that the status line names the start's clock and says whether it is another day.
TEST(DayStatus, AgreesWithZoneinfoAroundClockChanges) {
  // KELVO_SOURCE_DIR has to be defined by the build as a string naming the source root; the test
  // then works from any working directory.
  std::ifstream file(std::string(KELVO_SOURCE_DIR) + "/tests/ControlLogic/clock_oracle.csv");
  ASSERT_TRUE(file) << "clock_oracle.csv is missing";
  std::string line;
  // The first line is dropped unread, so the file has to begin with a line that holds no data.
  std::getline(file, line);
  int rows = 0;
  // std::from_chars ignores the process locale, and the check on the end pointer refuses fields
  // with text left over, such as "12x". EXPECT is used because ASSERT returns without a value,
  // which a lambda returning double cannot do.
  auto number = [](const std::string& field) {
    double value = 0;
    auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    EXPECT_TRUE(error == std::errc() && end == field.data() + field.size()) << field;
    return value;
  };
  while (std::getline(file, line)) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    // Splits on plain commas without any quoting. An empty last field produces no entry, so such a
    // row fails the count of six below.
    for (std::string field; std::getline(split, field, ',');) fields.push_back(field);
    ASSERT_EQ(fields.size(), 6u) << line;
    // Any zone name other than Europe/Berlin is taken as New York, so a third zone in the file
    // needs a change here.
    const calendar::Calendar& calendar = fields[0] == "Europe/Berlin" ? kBerlin : kNewYork;
    const Date now = number(fields[1]);
    const Date start = number(fields[2]);
    EXPECT_EQ(DayStatus::clock(now, calendar), fields[3]) << line;
    // The fields are zone, now, start, the clock of now, the clock of start, and a flag that is 1
    // when both fall on the same day.
    const std::string expected = "Free until " + fields[4] + (fields[5] == "1" ? "" : " tomorrow");
    EXPECT_EQ(DayStatus::text(now, {{"Next", start, start + 60, std::nullopt}}, calendar), expected)
        << line;
    ++rows;
  }
  // A file cut short would otherwise pass, since the loop checks only the rows it finds. The
  // number has to change together with the file.
  EXPECT_EQ(rows, 3000);
}

TEST(MeetingLink, FindsOnlyMeetingLinks) {
  struct Case {
    const char* text;
    std::optional<std::string> link;
  };
  // The link keeps its query and its letter case but loses closing punctuation: "98765.)" ends at
  // 98765 and "jo," at jo. Google Meet codes need letters in groups of three, four and three,
  // which is why abcd-efg-hij and ab1-defg-hij give nothing.
  const Case cases[] = {
      {"Join: https://zoom.us/j/123456789?pwd=abc", "https://zoom.us/j/123456789?pwd=abc"},
      {"https://us02web.zoom.us/my/room", "https://us02web.zoom.us/my/room"},
      {"https://ZOOM.US/w/42 later", "https://ZOOM.US/w/42"},
      {"(dial in at https://acme.zoom.us/j/98765.)", "https://acme.zoom.us/j/98765"},
      {"https://meet.google.com/abc-defg-hij", "https://meet.google.com/abc-defg-hij"},
      {"<https://meet.google.com/abc-defg-hij?authuser=0>",
       "https://meet.google.com/abc-defg-hij?authuser=0"},
      {"https://teams.microsoft.com/l/meetup-join/19%3ameeting_x%40thread.v2/0",
       "https://teams.microsoft.com/l/meetup-join/19%3ameeting_x%40thread.v2/0"},
      {"https://teams.live.com/meet/9381234", "https://teams.live.com/meet/9381234"},
      {"https://acme.webex.com/meet/jo,", "https://acme.webex.com/meet/jo"},
      {"https://around.co/r/team", "https://around.co/r/team"},
      {"\"https://whereby.com/room\"", "https://whereby.com/room"},
      {"https://app.slack.com/huddle/T01/C02;", "https://app.slack.com/huddle/T01/C02"},
      // An ordinary link first does not hide the meeting link after it.
      {"Agenda https://example.com/doc then https://zoom.us/j/1", "https://zoom.us/j/1"},
      // Look-alike hosts, a plain-text scheme, Webex without its label, a bad room code.
      {"https://zoom.us.evil.example/j/1", std::nullopt},
      {"https://evilzoom.us/j/1", std::nullopt},
      {"http://zoom.us/j/1", std::nullopt},
      {"https://webex.com/meet/jo", std::nullopt},
      {"https://meet.google.com/abcd-efg-hij", std::nullopt},
      {"https://meet.google.com/ab1-defg-hij", std::nullopt},
      {"https://zoom.us/x/1", std::nullopt},
      {"https://example.com/j/1", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MeetingLink::find({std::string(c.text)}), c.link) << c.text;
  }
  // Missing and empty texts are skipped; the first text with a link wins.
  EXPECT_EQ(
      MeetingLink::find({std::nullopt, std::string(), std::string("Room 4"),
                         std::string("https://zoom.us/j/2"), std::string("https://zoom.us/j/3")}),
      "https://zoom.us/j/2");
  // A first match that is no valid URL ends that text; later matches in it are not tried.
  EXPECT_EQ(MeetingLink::find({std::string("https://zoom.us/j/{1} https://zoom.us/j/2"),
                               std::string("https://whereby.com/next")}),
            "https://whereby.com/next");
  // The same text alone gives nothing, which proves that the link above came from the second text.
  EXPECT_EQ(MeetingLink::find({std::string("https://zoom.us/j/{1} https://zoom.us/j/2")}),
            std::nullopt);
  EXPECT_EQ(MeetingLink::find({}), std::nullopt);
}

// The name follows from the host, whatever its letter case. Zoom also takes subdomains, but only
// after a dot, so evilzoom.us fails; Google Meet takes no subdomain. "call" is the fallback, both
// for text that is no web address and for links such as whereby.com that MeetingLink::find
// accepts.
TEST(MeetingLink, ServiceNames) {
  struct Case {
    const char* url;
    const char* name;
  };
  const Case cases[] = {
      {"https://zoom.us/j/1", "Zoom"},
      {"https://US02WEB.Zoom.us/j/1", "Zoom"},
      {"https://evilzoom.us/j/1", "call"},
      {"https://meet.google.com/abc-defg-hij", "Google Meet"},
      {"https://x.meet.google.com/abc-defg-hij", "call"},
      {"https://teams.microsoft.com/l/meetup-join/1", "Teams"},
      {"https://teams.live.com/meet/1", "Teams"},
      {"https://acme.webex.com/meet/jo", "Webex"},
      {"https://app.slack.com/huddle/T01/C02", "Slack huddle"},
      {"https://around.co/r/team", "call"},
      {"https://whereby.com/room", "call"},
      {"mailto:someone@example.com", "call"},
      {"not a url at all", "call"},
  };
  for (const Case& c : cases) EXPECT_EQ(MeetingLink::service(c.url), c.name) << c.url;
}

TEST(ControlIntentParse, Commands) {
  using I = ControlIntent;
  struct Case {
    const char* text;
    std::optional<ControlIntent> intent;
  };
  // Numbers are clamped, not refused: volume 150 becomes 100, and timers stay within 1 to 240
  // minutes, so 0 gives 1 and 300 gives 240. A volume of four digits does not match at all, so
  // "vol 1000" is no command instead of 100. The space before the number is optional, as in
  // "sound50". The whole text has to match, so a trailing "please" spoils it.
  const Case cases[] = {
      {"vol 40", I{I::Volume{40}}},
      {"Volume 150%", I{I::Volume{100}}},
      {"sound50", I{I::Volume{50}}},
      {"vol 1000", std::nullopt},
      {" \tbri 30 \t", I{I::Brightness{30}}},
      {"screen 70 %", I{I::Brightness{70}}},
      {"BRIGHTNESS 0", I{I::Brightness{0}}},
      {"timer 25", I{I::Timer{25}}},
      {"pomodoro 0", I{I::Timer{1}}},
      {"focus timer 300 minutes", I{I::Timer{240}}},
      {"45m timer", I{I::Timer{45}}},
      {"25 min timer", I{I::Timer{25}}},
      {"1 minute timer", I{I::Timer{1}}},
      {"timer 5 minute", std::nullopt},
      // Digits of another script satisfy "\d" but are no decimal integer, and no later rule
      // takes them.
      {"vol \u0664\u0660", std::nullopt},
      // The trailing "\s*" takes a line feed that trimming (spaces and tabs only) left.
      {"vol 40\n", I{I::Volume{40}}},
      {"\nvol 40", std::nullopt},
      {"vol 40 please", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ControlIntent::parse(c.text), c.intent) << c.text;
}

}  // namespace
}  // namespace kelvo
