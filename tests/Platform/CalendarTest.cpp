/*
 * Checks the calendar layer from text to time and back: ISO 8601 and day parsing, wall times,
 * formatting, the choice of the user's zone, POSIX zone rules and the Calendar value. The parser
 * is first held to literal epoch seconds; later tests then write their expected instants as UTC
 * text through the helper utc and so depend on it. POSIX rules are compared with named zones, and
 * Calendar's results with the free functions.
 */
#include "Platform/Calendar.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/Files.h"
#include "support/TempDir.h"

namespace kelvo::calendar {
namespace {

// An unknown id records a failure and falls back to UTC, so the test goes on and reports its other
// cases as well.
TimeZone zone(const char* id) {
  auto z = TimeZone::named(id);
  EXPECT_TRUE(z) << id;
  return z.value_or(TimeZone::utc());
}

// Text that does not parse records a failure and yields -1, one second before the epoch, so the
// caller can still compare.
Date utc(const char* text) {
  auto d = parseISO8601(text);
  EXPECT_TRUE(d) << text;
  return d.value_or(-1);
}

TEST(Calendar, ParsesISO8601) {
  const TimeZone berlin = zone("Europe/Berlin");
  struct Case {
    const char* text;
    // Null means that text without a designator cannot be placed in time and must be refused. When
    // a zone is given, it is used only for text that has no Z or offset of its own.
    const TimeZone* zoneIfAbsent;
    // Seconds since 1970 in UTC. An offset is subtracted from the wall time: 05:30 at -04:30 is
    // 10:00 UTC, the same 1714557600 as the first row. The fractions .5 and .25 are exact in
    // binary, so they can be compared with plain equality.
    std::optional<Date> expected;
  } cases[] = {
      {"2024-05-01T10:00:00Z", nullptr, 1714557600},
      {"2024-05-01t10:00:00z", nullptr, 1714557600},
      {"2024-05-01T12:00:00+02:00", nullptr, 1714557600},
      {"2024-05-01T12:00:00+0200", nullptr, 1714557600},
      {"2024-05-01T12:00:00+02", nullptr, 1714557600},
      {"2024-05-01T05:30:00-04:30", nullptr, 1714557600},
      {"2024-05-01T10:00:00.5Z", nullptr, 1714557600.5},
      {"2024-05-01T10:00:00.250+00:00", nullptr, 1714557600.25},
      {"2024-05-01T12:00:00", &berlin, 1714557600},  // wall time in the given zone
      {"2024-05-01T12:00:00.5", &berlin, 1714557600.5},
      {"2024-05-01T12:00:00Z", &berlin, 1714564800},  // a designator wins over the zone
      {"2024-02-29T00:00:00Z", nullptr, 1709164800},
      {"1970-01-01T00:00:00Z", nullptr, 0},
      {"1969-12-31T23:59:59Z", nullptr, -1},
      {"2024-05-01T12:00:00", nullptr, std::nullopt},  // no zone to read it in
      {"2023-02-29T00:00:00Z", nullptr, std::nullopt},
      {"2024-13-01T00:00:00Z", nullptr, std::nullopt},
      {"2024-05-01T24:00:00Z", nullptr, std::nullopt},
      {"2024-05-01T10:60:00Z", nullptr, std::nullopt},
      {"2024-05-01 10:00:00Z", nullptr, std::nullopt},
      {"2024-05-01T10:00Z", nullptr, std::nullopt},
      {"2024-05-01T10:00:00.Z", nullptr, std::nullopt},
      {"2024-05-01T10:00:00+2:00", nullptr, std::nullopt},
      {"2024-05-01T10:00:00+02:", nullptr, std::nullopt},
      {"2024-05-01T10:00:00Zjunk", nullptr, std::nullopt},
      {" 2024-05-01T10:00:00Z", nullptr, std::nullopt},
      {"2024-05-01", nullptr, std::nullopt},
      {"", nullptr, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseISO8601(c.text, c.zoneIfAbsent), c.expected) << c.text;
}

TEST(Calendar, ParsesDaysAsZoneBoundsAcrossDaylightSaving) {
  // The end is the start of the following day, not the last second of this one. Taking it from the
  // calendar rather than adding 86400 s gives Berlin 23 hours on 31 March and 25 on 27 October.
  // Unlike parseISO8601, parseDay accepts a month 13 or a 30 February and carries it over.
  struct Case {
    const char* zone;
    const char* day;
    const char* start;  // as UTC
    const char* end;
  } cases[] = {
      {"Europe/Berlin", "2024-05-01", "2024-04-30T22:00:00Z", "2024-05-01T22:00:00Z"},
      {"UTC", "2024-05-01", "2024-05-01T00:00:00Z", "2024-05-02T00:00:00Z"},
      // 23-hour and 25-hour days.
      {"Europe/Berlin", "2024-03-31", "2024-03-30T23:00:00Z", "2024-03-31T22:00:00Z"},
      {"Europe/Berlin", "2024-10-27", "2024-10-26T22:00:00Z", "2024-10-27T23:00:00Z"},
      // Midnight did not exist that day: the day starts at 01:00 local time.
      {"America/Sao_Paulo", "2018-11-04", "2018-11-04T03:00:00Z", "2018-11-05T02:00:00Z"},
      {"Asia/Kolkata", "2024-01-01", "2023-12-31T18:30:00Z", "2024-01-01T18:30:00Z"},
      // Out-of-range fields roll over.
      {"UTC", "2024-02-30", "2024-03-01T00:00:00Z", "2024-03-02T00:00:00Z"},
      {"UTC", "2024-13-01", "2025-01-01T00:00:00Z", "2025-01-02T00:00:00Z"},
      {"UTC", "2024-12-31", "2024-12-31T00:00:00Z", "2025-01-01T00:00:00Z"},
      {"UTC", "2024--5-01", "2024-05-01T00:00:00Z", "2024-05-02T00:00:00Z"},
  };
  for (const auto& c : cases) {
    TimeZone z = zone(c.zone);
    // The last argument chooses the bound: false for the start of the day, true for its end.
    EXPECT_EQ(parseDay(c.day, z, false), utc(c.start)) << c.zone << " " << c.day;
    EXPECT_EQ(parseDay(c.day, z, true), utc(c.end)) << c.zone << " " << c.day;
  }
  // Ten characters alone are not enough: "20240501.." and "1-2-3-4567" have that length and are
  // still refused. "2024-5-1" fails for its missing zeros.
  for (const char* bad : {"2024-5-1", "2024/05/01", "2024-05-01T", "2024-05-0x", "20240501..",
                          "2024-05-01-", "1-2-3-4567", ""}) {
    EXPECT_EQ(parseDay(bad, TimeZone::utc(), false), std::nullopt) << bad;
  }
}

TEST(Calendar, ComponentsAndWallTimes) {
  TimeZone berlin = zone("Europe/Berlin");
  EXPECT_EQ(components(utc("2024-05-01T21:59:59.9Z"), berlin),
            (DateComponents{2024, 5, 1, 23, 59, 59}));
  // This instant is -0.5. Fields are taken from the whole second at or below it; cutting toward
  // zero would give 1 January 1970.
  EXPECT_EQ(components(utc("1969-12-31T23:59:59.5Z"), TimeZone::utc()),
            (DateComponents{1969, 12, 31, 23, 59, 59}));
  // A repeated wall time takes its first occurrence; a skipped one the end of the gap.
  EXPECT_EQ(date({2024, 10, 27, 2, 30, 0}, berlin), utc("2024-10-27T00:30:00Z"));
  // 02:30 does not exist on this day, as 02:00 jumps to 03:00. The result is 03:00 summer time,
  // which is 01:00 UTC, and not 03:30.
  EXPECT_EQ(date({2024, 3, 31, 2, 30, 0}, berlin), utc("2024-03-31T01:00:00Z"));
  // date carries an hour of 25 into the next day, where parseISO8601 refuses even 24.
  EXPECT_EQ(date({2025, 1, 2, 25, 0, 0}, TimeZone::utc()), utc("2025-01-03T01:00:00Z"));
  // Gregorian all the way back, matching the plain day arithmetic.
  EXPECT_EQ(date({1582, 10, 10, 0, 0, 0}, TimeZone::utc()), utc("1582-10-10T00:00:00Z"));
  EXPECT_EQ(date({1000, 3, 1, 12, 0, 0}, TimeZone::utc()), utc("1000-03-01T12:00:00Z"));
  // The second argument counts days from the day that holds the instant. 31 March has 23 hours in
  // Berlin, so its start plus 86400 s would be 23:00 UTC, an hour after the real start of 1 April.
  EXPECT_EQ(startOfDay(utc("2024-03-31T12:00:00Z"), 1, berlin), utc("2024-03-31T22:00:00Z"));
  EXPECT_EQ(startOfDay(utc("2024-03-01T12:00:00Z"), -1, TimeZone::utc()),
            utc("2024-02-29T00:00:00Z"));
  // The offset belongs to an instant, not to the zone: Berlin is two hours ahead in May and one in
  // January.
  EXPECT_EQ(berlin.secondsFromGMT(utc("2024-05-01T00:00:00Z")), 7200);
  EXPECT_EQ(berlin.secondsFromGMT(utc("2024-01-01T00:00:00Z")), 3600);
  // 1e300 is finite but far outside the calendar's range, so a check for infinity and NaN alone
  // would let it through. Functions that return an optional give nullopt, format gives an empty
  // string.
  for (double bad : {std::numeric_limits<double>::infinity(), std::nan(""), 1e300}) {
    EXPECT_EQ(components(bad, berlin), std::nullopt);
    EXPECT_EQ(startOfDay(bad, berlin), std::nullopt);
    EXPECT_EQ(format(bad, "yyyy", berlin), "");
  }
}

TEST(Calendar, FormatsInPosixLocale) {
  Date d = utc("2024-05-01T10:04:05Z");
  TimeZone berlin = zone("Europe/Berlin");
  EXPECT_EQ(iso8601(d, berlin), "2024-05-01T12:04:05+02:00");
  EXPECT_EQ(iso8601(d, zone("Asia/Kolkata")), "2024-05-01T15:34:05+05:30");
  // An offset of zero is written as Z here, not as +00:00.
  EXPECT_EQ(iso8601(d, TimeZone::utc()), "2024-05-01T10:04:05Z");
  // The fraction is dropped downward and never rounds up, which also makes -0.5 the last second of
  // 1969 in the next check.
  EXPECT_EQ(iso8601UTC(d + 0.999), "2024-05-01T10:04:05Z");
  EXPECT_EQ(iso8601UTC(-0.5), "1969-12-31T23:59:59Z");
  EXPECT_EQ(format(d, "EEE d MMM yyyy h:mm a", berlin), "Wed 1 May 2024 12:04 PM");
  // Kiritimati is 14 hours ahead of UTC, so 10:04 UTC on Wednesday is already 00:04 on Thursday
  // there.
  EXPECT_EQ(format(d, "EEEE", zone("Pacific/Kiritimati")), "Thursday");
}

TEST(Calendar, StrictUTCFormsOfStoredDocuments) {
  const Date d = utc("2025-01-31T09:15:00Z");
  struct Written {
    Date date;
    const char* text;
  };
  // Unlike iso8601UTC, the millisecond form rounds to the nearest: 0.9996 s is 1000 ms, which must
  // carry into the seconds instead of printing four digits. A date that cannot be written gives an
  // empty text.
  const Written written[] = {
      {d + 0.25, "2025-01-31T09:15:00.250Z"},
      {d + 0.001, "2025-01-31T09:15:00.001Z"},
      {d + 0.9996, "2025-01-31T09:15:01.000Z"},  // nearest millisecond, carried
      {-0.25, "1969-12-31T23:59:59.750Z"},
      {std::nan(""), ""},
      {1e300, ""},
  };
  for (const Written& w : written) {
    EXPECT_EQ(iso8601UTCMilliseconds(w.date), w.text) << w.text;
    // The empty text stands for a date that has no written form, so there is nothing to read back.
    if (w.text[0] != '\0') {
      auto back = parseISO8601UTCMilliseconds(w.text);
      ASSERT_TRUE(back) << w.text;
      // The texts are compared, not the dates: d + 0.9996 was rounded when written, so the date
      // read back differs from the one that went in.
      EXPECT_EQ(iso8601UTCMilliseconds(*back), w.text);
    }
  }
  EXPECT_EQ(parseISO8601UTCMilliseconds("2025-01-31T09:15:00.250Z"), d + 0.25);
  EXPECT_EQ(parseISO8601UTC("2025-01-31T09:15:00Z"), d);
  EXPECT_EQ(parseISO8601UTC("2024-02-29T23:59:59Z"), utc("2024-02-29T23:59:59Z"));
  // Several of these, such as the lower-case t and z or the +00:00 offset, are accepted by
  // parseISO8601. The strict form takes one spelling only, so any text it reads is the text
  // iso8601UTC would write.
  const char* const refusedSeconds[] = {
      "2025-01-31T09:15:00.250Z", "2025-01-31t09:15:00Z",
      "2025-01-31T09:15:00z",     "2025-01-31T09:15:00+00:00",
      "2025-01-31T09:15:00",      "2025-02-29T09:15:00Z",
      "2025-13-01T09:15:00Z",     "2025-01-31T24:00:00Z",
      "2025-01-31T09:60:00Z",     "2025-01-31T09:15:60Z",
      "2025-1-31T09:15:00Z",      " 2025-01-31T09:15:00Z",
      "2025-01-31T09:15:00Z ",    "",
  };
  for (const char* text : refusedSeconds) EXPECT_EQ(parseISO8601UTC(text), std::nullopt) << text;
  // Exactly three fraction digits are required. ".-50" has three characters and would pass a check
  // of the length alone, or a number reader that takes a sign.
  const char* const refusedMillis[] = {
      "2025-01-31T09:15:00Z",     "2025-01-31T09:15:00.25Z",  "2025-01-31T09:15:00.2500Z",
      "2025-01-31T09:15:00.250z", "2025-01-31t09:15:00.250Z", "2025-01-31T09:15:00.250+01:00",
      "2025-01-31T09:15:00,250Z", "2025-02-30T09:15:00.250Z", "2025-01-31T09:15:00.-50Z",
  };
  for (const char* text : refusedMillis) {
    EXPECT_EQ(parseISO8601UTCMilliseconds(text), std::nullopt) << text;
  }
}

// The locale's own styles and names, in the zone as this file computes it: a POSIX rule
// writes the same days and times as the named zone it states.
TEST(Calendar, FormatsInALocalesStyles) {
  // A Monday in UTC. The zone 14 hours ahead has reached Tuesday, so a formatter that ignored the
  // zone would print the wrong day as well as the wrong hour.
  const Date d = utc("2026-01-05T20:04:00Z");
  const TimeZone plus14 = *TimeZone::posixRule("<+14>-14");  // 10:04 on Tuesday the 6th
  // The rule has no city name to look up, so its clock changes must come from the rule text
  // itself.
  const TimeZone newYorkRule = *TimeZone::posixRule("EST5EDT,M3.2.0,M11.1.0");
  EXPECT_EQ(format(d, FormatStyle::mediumStyle, FormatStyle::none, plus14, "en_US"), "Jan 6, 2026");
  EXPECT_EQ(format(d, FormatStyle::none, FormatStyle::shortStyle, plus14, "de_DE"), "10:04");
  EXPECT_EQ(format(d, FormatStyle::mediumStyle, FormatStyle::none, plus14, "de_DE"), "06.01.2026");
  EXPECT_EQ(format(d, "EEEE", plus14, "fr_FR"), "mardi");
  EXPECT_EQ(format(d, "EEEE", zone("America/New_York"), "de_DE"), "Montag");
  EXPECT_EQ(format(d, FormatStyle::none, FormatStyle::shortStyle, zone("UTC"), "de_DE"), "20:04");
  // Across a daylight-saving change, the rule and the named zone agree style by style.
  const FormatStyle styles[] = {FormatStyle::none, FormatStyle::shortStyle,
                                FormatStyle::mediumStyle, FormatStyle::longStyle};
  // The last two instants are 01:59 standard time and, one minute later, 03:00 daylight time in
  // New York, so an error in the change shows up as a wrong hour.
  for (Date at : {d, utc("2026-03-08T06:59:00Z"), utc("2026-03-08T07:00:00Z")}) {
    for (FormatStyle dateStyle : styles) {
      for (FormatStyle timeStyle : {FormatStyle::none, FormatStyle::shortStyle}) {
        EXPECT_EQ(format(at, dateStyle, timeStyle, newYorkRule, "en_US"),
                  format(at, dateStyle, timeStyle, zone("America/New_York"), "en_US"))
            << at << " " << static_cast<int>(dateStyle) << static_cast<int>(timeStyle);
      }
    }
  }
  EXPECT_EQ(format(d, FormatStyle::none, FormatStyle::none, plus14, "en_US"), "");
  EXPECT_EQ(format(std::nan(""), FormatStyle::mediumStyle, FormatStyle::none, plus14, "en_US"), "");
  EXPECT_EQ(format(std::nan(""), "EEEE", plus14, "en_US"), "");
}

TEST(Calendar, NamesZonesAndFindsTheUsersZone) {
  EXPECT_TRUE(TimeZone::named("Europe/Berlin"));
  // An offset id also counts as a name. Its sign is the everyday one, +01:00 being east of
  // Greenwich, the opposite of a POSIX rule.
  EXPECT_TRUE(TimeZone::named("GMT+01:00"));
  EXPECT_FALSE(TimeZone::named("Nowhere/Nothing"));
  EXPECT_FALSE(TimeZone::named(""));

  test::TempDir dir;
  std::string link = dir.file("localtime");
  // The expected name for this link is Europe/Paris, so both the zoneinfo directory and the posix/
  // part must be taken off the target.
  ASSERT_EQ(::symlink("/usr/share/zoneinfo/posix/Europe/Paris", link.c_str()), 0);
  std::string named = dir.file("timezone");
  // The final newline must not become part of the zone's name.
  ASSERT_TRUE(files::writeFileAtomically(named, "Asia/Tokyo\n"));
  // This path is never created, so it plays the missing link and the missing file.
  std::string none = dir.file("none");
  // The sources are tried in order: TZ, the localtime link, the timezone file, then UTC. A null tz
  // is an unset variable and moves on to the link, while an empty one means UTC at once. A leading
  // colon allows a zone name but not a rule, so the same CET text is accepted without the colon
  // and passed over with it.
  struct Case {
    const char* tz;
    std::string localtime;
    std::string timezoneFile;
    const char* expected;
  } cases[] = {
      {"America/New_York", link, named, "America/New_York"},
      {":Asia/Kolkata", link, named, "Asia/Kolkata"},
      {"/usr/share/zoneinfo/Europe/Rome", link, named, "Europe/Rome"},
      {"", link, named, "UTC"},
      {":", link, named, "UTC"},
      {"Nowhere/Nothing", link, named, "Europe/Paris"},
      // Neither a name nor a file: a POSIX rule, or the system's zone when it is not one.
      {"CET-1CEST,M3.5.0,M10.5.0/3", link, named, "CET-1CEST,M3.5.0,M10.5.0/3"},
      {"<+0330>-3:30", link, named, "<+0330>-3:30"},
      {"GMT+5", link, named, "GMT+5"},
      {"EST5EDT", link, named, "EST5EDT"},
      {"CET-1CEST,M3.5.0", link, named, "Europe/Paris"},
      {":CET-1CEST,M3.5.0,M10.5.0/3", link, named, "Europe/Paris"},
      {nullptr, link, named, "Europe/Paris"},
      {nullptr, none, named, "Asia/Tokyo"},
      {nullptr, none, none, "UTC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(userTimeZone(c.tz, c.localtime, c.timezoneFile).id(), c.expected)
        << (c.tz ? c.tz : "(unset)");
  }
  // In TZ, "GMT+5" is five hours west, as the C library reads it (ICU would read it east).
  EXPECT_EQ(userTimeZone("GMT+5", link, named).secondsFromGMT(utc("2024-05-01T00:00:00Z")),
            -5 * 3600);
}

TEST(Calendar, ReadsPosixRulesAtKnownInstants) {
  // Most changes are tested as a pair, the last second before and the first second after. For
  // example, M3.4.4/26 is the fourth Thursday of March, 28 March 2024, plus 26 hours: 02:00 on the
  // 29th, which at two hours ahead of UTC is 00:00 UTC on the 29th.
  struct Case {
    // In a rule the offset is what must be added to local time to reach UTC, so its sign is the
    // reverse of the expected column: CET-1 is 3600 s east, and XYZ+1:02:03 is -3723.
    const char* rule;
    const char* instant;  // UTC
    int offset;           // seconds east of Greenwich
  } cases[] = {
      // Central Europe: 02:00 standard time to 03:00, and back at 03:00 daylight time.
      {"CET-1CEST,M3.5.0,M10.5.0/3", "2024-03-31T00:59:59Z", 3600},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "2024-03-31T01:00:00Z", 7200},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "2024-10-27T00:59:59Z", 7200},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "2024-10-27T01:00:00Z", 3600},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-03-29T01:00:00Z", 7200},  // the 29th is the last
      // The eastern United States; the time defaults to 02:00.
      {"EST5EDT,M3.2.0,M11.1.0", "2024-03-10T06:59:59Z", -5 * 3600},
      {"EST5EDT,M3.2.0,M11.1.0", "2024-03-10T07:00:00Z", -4 * 3600},
      {"EST5EDT,M3.2.0,M11.1.0", "2024-11-03T05:59:59Z", -4 * 3600},
      {"EST5EDT,M3.2.0,M11.1.0", "2024-11-03T06:00:00Z", -5 * 3600},
      {"<-05>+5<-04>+4,M3.2.0/2:00:00,M11.1.0/2:00:00", "2024-03-10T07:00:00Z", -4 * 3600},
      // Without dates: the same dates, and an hour ahead.
      {"ABC5DEF", "2024-03-10T07:00:00Z", -4 * 3600},
      {"ABC5DEF", "2024-01-10T07:00:00Z", -5 * 3600},
      // Southern hemisphere: daylight saving over the turn of the year.
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", "2024-04-06T15:59:59Z", 11 * 3600},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", "2024-04-06T16:00:00Z", 10 * 3600},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", "2024-10-05T15:59:59Z", 10 * 3600},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", "2024-10-05T16:00:00Z", 11 * 3600},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", "2025-01-01T00:00:00Z", 11 * 3600},
      // No daylight saving; quoted names; minutes and seconds.
      {"<+0330>-3:30", "2024-06-01T00:00:00Z", 12600},
      {"<-0230>2:30", "2024-06-01T00:00:00Z", -9000},
      {"JST-9", "2024-06-01T00:00:00Z", 9 * 3600},
      {"UTC0", "2024-06-01T00:00:00Z", 0},
      {"XYZ+1:02:03", "2024-06-01T00:00:00Z", -3723},
      // Times past midnight and before it move the date (Israel, Greenland).
      {"IST-2IDT,M3.4.4/26,M10.5.0", "2024-03-28T23:59:59Z", 2 * 3600},
      {"IST-2IDT,M3.4.4/26,M10.5.0", "2024-03-29T00:00:00Z", 3 * 3600},
      {"IST-2IDT,M3.4.4/26,M10.5.0", "2024-10-26T22:59:59Z", 3 * 3600},
      {"IST-2IDT,M3.4.4/26,M10.5.0", "2024-10-26T23:00:00Z", 2 * 3600},
      {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", "2024-03-31T00:59:59Z", -2 * 3600},
      {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", "2024-03-31T01:00:00Z", -1 * 3600},
      {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", "2024-10-27T00:59:59Z", -1 * 3600},
      {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", "2024-10-27T01:00:00Z", -2 * 3600},
      // A daylight time behind standard time (Ireland's winter).
      {"IST-1GMT0,M10.5.0,M3.5.0/1", "2024-03-31T00:59:59Z", 0},
      {"IST-1GMT0,M10.5.0,M3.5.0/1", "2024-03-31T01:00:00Z", 3600},
      {"IST-1GMT0,M10.5.0,M3.5.0/1", "2024-10-27T00:59:59Z", 3600},
      {"IST-1GMT0,M10.5.0,M3.5.0/1", "2024-10-27T01:00:00Z", 0},
      // Days of the year: J60 is 1 March in every year; zero-based 31 is 1 February.
      {"AAA3BBB,J60/0,J300/0", "2024-02-29T12:00:00Z", -3 * 3600},
      {"AAA3BBB,J60/0,J300/0", "2024-03-01T02:59:59Z", -3 * 3600},
      {"AAA3BBB,J60/0,J300/0", "2024-03-01T03:00:00Z", -2 * 3600},
      {"AAA3BBB,J60/0,J300/0", "2023-03-01T03:00:00Z", -2 * 3600},
      {"AAA3BBB,31/0,J300/0", "2024-02-01T02:59:59Z", -3 * 3600},
      {"AAA3BBB,31/0,J300/0", "2024-02-01T03:00:00Z", -2 * 3600},
      // Daylight saving all year.
      {"EST5EDT,0/0,J365/25", "2024-01-01T00:00:00Z", -4 * 3600},
      {"EST5EDT,0/0,J365/25", "2024-07-01T00:00:00Z", -4 * 3600},
      {"EST5EDT,0/0,J365/25", "2024-12-31T23:59:59Z", -4 * 3600},
  };
  for (const auto& c : cases) {
    auto zone = TimeZone::posixRule(c.rule);
    // Stops the test on a refused rule, because the lines below dereference the optional.
    ASSERT_TRUE(zone) << c.rule;
    EXPECT_TRUE(zone->isPosixRule());
    // The id is the rule exactly as given, so it can be stored and parsed again.
    EXPECT_EQ(zone->id(), c.rule);
    EXPECT_EQ(zone->secondsFromGMT(utc(c.instant)), c.offset) << c.rule << " at " << c.instant;
  }
}

TEST(Calendar, RefusesMalformedPosixRules) {
  // Besides bad syntax and ranges, this covers rules that parse but cannot be used. Daylight time
  // defaults to an hour ahead, so XYZ-24ABC would be 25 hours east. J59/25 is 28 February plus 25
  // hours, which falls on 29 February in leap years and on 1 March in others. J2/-24 is 00:00 on 1
  // January in disguise. Daylight saving that lasts all year is the exception: the test above
  // accepts its start at that moment.
  const char* cases[] = {
      "",
      "CET",                               // no offset
      "CE-1",                              // a name of two letters
      "<AB>-1",                            // a quoted one of two
      "<+0330-3:30",                       // unclosed
      "C3T-1",                             // a digit in a plain name
      "XYZ-24ABC",                         // daylight time 25 hours east
      "CET-25",                            // offsets are at most 24 hours
      "CET-24:00:01",                      //
      "CET-1:60",                          //
      "CET-1:",                            //
      "CET--1",                            //
      "CET-1CEST,M3.5.0",                  // one date
      "CET-1CEST,M3.5.0,",                 //
      "CET-1CEST,M3.5.0,M10.5.0,",         //
      "CET-1CEST,M3.5.0,M10.5.0/3junk",    //
      "CET-1 CEST",                        //
      "CET-1CEST,M13.5.0,M10.5.0",         // month 13
      "CET-1CEST,M0.5.0,M10.5.0",          //
      "CET-1CEST,M3.6.0,M10.5.0",          // week 6
      "CET-1CEST,M3.0.0,M10.5.0",          //
      "CET-1CEST,M3.5.7,M10.5.0",          // weekday 7
      "CET-1CEST,M3.5,M10.5.0",            //
      "CET-1CEST,J0,J300",                 // Julian days are 1...365
      "CET-1CEST,J366,J300",               //
      "CET-1CEST,366,300",                 // zero-based days are 0...365
      "CET-1CEST,M3.5.0/168,M10.5.0",      // times are at most 167 hours
      "CET-1CEST,M3.5.0/1:2:3:4,M10.5.0",  //
      "CET-1CEST-2:00:00:00",              //
      // Dates that are not the same day every year.
      "AAA3BBB,59,J300",         // zero-based day 59: 29 February or 1 March
      "AAA3BBB,J59/25,J300",     // 28 February + 25 hours
      "AAA3BBB,J60/-1,J300",     // 1 March - 1 hour
      "AAA3BBB,M2.5.0/-1,J300",  // before the last Sunday of February
      "AAA3BBB,M3.5.0/25,J300",  // after the last Sunday of March
      "AAA3BBB,M3.1.0/-1,J300",  // before the first Sunday of March
      "AAA3BBB,J365/25,J300",    // into the next year
      // Daylight saving that may start at 00:00 on January 1 (the day bounds would be wrong).
      "AAA-3BBB,J1/0,J100",
      "AAA-3BBB,0/0,6",
      "AAA-3BBB,M1.1.0/0,J100",
      "AAA-3BBB,J2/-24,J100",
      "IST-1GMT0,J100,J1/0",
  };
  for (const char* rule : cases) EXPECT_FALSE(TimeZone::posixRule(rule)) << rule;
}

// The instants where a zone's offset changes, to the second, and the offset after each,
// found by comparing the offset from day to day and then halving the day that changed.
std::vector<std::pair<Date, int>> transitions(const TimeZone& zone, Date from, int days) {
  // Works for zones whose changes lie more than a day apart; two changes within one 24-hour step
  // that cancel out would go unnoticed.
  std::vector<std::pair<Date, int>> out;
  int before = zone.secondsFromGMT(from);
  for (int day = 1; day <= days; ++day) {
    // Both ends are computed from the start date, so the steps join without gaps. They are 24-hour
    // spans, not calendar days, which is all the search needs.
    Date low = from + (day - 1) * 86400.0;
    Date high = from + day * 86400.0;
    int after = zone.secondsFromGMT(high);
    if (after == before) continue;
    // Throughout the loop, low still has the old offset and high no longer does. Halving 86400 s
    // takes about 17 rounds to bring them one second apart.
    while (high - low > 1) {
      // Rounding down keeps the search on whole seconds, provided from is one. With a gap of at
      // least 2 s, mid lies strictly between the ends, so the loop always ends.
      Date mid = std::floor((low + high) / 2);
      (zone.secondsFromGMT(mid) == before ? low : high) = mid;
    }
    // high is now the first second with the new offset.
    out.emplace_back(high, after);
    before = after;
  }
  return out;
}

TEST(Calendar, PosixRulesChangeWhereTheirNamedZonesDo) {
  struct Case {
    const char* rule;
    const char* named;
  } cases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", "Europe/Berlin"},
      {"EST5EDT,M3.2.0,M11.1.0", "America/New_York"},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", "Australia/Sydney"},
      {"NZST-12NZDT,M9.5.0,M4.1.0/3", "Pacific/Auckland"},
      {"IST-2IDT,M3.4.4/26,M10.5.0", "Asia/Jerusalem"},
      {"IST-1GMT0,M10.5.0,M3.5.0/1", "Europe/Dublin"},
      {"GMT0BST,M3.5.0/1,M10.5.0", "Europe/London"},
  };
  // 1460 days from here reach 31 December 2026, which takes in both clock changes of four years.
  const Date from = utc("2023-01-01T00:00:00Z");
  const int days = 4 * 365;
  for (const auto& c : cases) {
    auto rule = TimeZone::posixRule(c.rule);
    ASSERT_TRUE(rule) << c.rule;
    auto expected = transitions(zone(c.named), from, days);
    // Two changes a year over four years. Without this count, two empty lists would compare equal
    // and prove nothing.
    EXPECT_EQ(expected.size(), 8u) << c.named;
    // Each pair holds the instant and the new offset, so a rule that changes at the right second
    // to the wrong offset fails too.
    EXPECT_EQ(transitions(*rule, from, days), expected) << c.rule;
  }
}

TEST(Calendar, DayBoundsInAPosixRuleZone) {
  test::TempDir dir;
  // The link and the file do not exist, so the zone can come only from the rule; if the rule were
  // refused, the result would be UTC and the bounds below would be wrong.
  const TimeZone cet =
      userTimeZone("CET-1CEST,M3.5.0,M10.5.0/3", dir.file("none"), dir.file("none"));
  const TimeZone sydney =
      userTimeZone("AEST-10AEDT,M10.1.0,M4.1.0/3", dir.file("none"), dir.file("none"));
  // Sydney's changes come in the opposite order to Europe's: its April day has 25 hours, from
  // 13:00 UTC to 14:00 UTC, and its October day 23.
  struct Case {
    const TimeZone* zone;
    const char* day;
    const char* start;  // as UTC
    const char* end;
  } cases[] = {
      {&cet, "2024-05-01", "2024-04-30T22:00:00Z", "2024-05-01T22:00:00Z"},
      {&cet, "2024-01-15", "2024-01-14T23:00:00Z", "2024-01-15T23:00:00Z"},
      {&cet, "2024-03-31", "2024-03-30T23:00:00Z", "2024-03-31T22:00:00Z"},  // 23 hours
      {&cet, "2024-10-27", "2024-10-26T22:00:00Z", "2024-10-27T23:00:00Z"},  // 25 hours
      {&sydney, "2024-04-07", "2024-04-06T13:00:00Z", "2024-04-07T14:00:00Z"},
      {&sydney, "2024-10-06", "2024-10-05T14:00:00Z", "2024-10-06T13:00:00Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseDay(c.day, *c.zone, false), utc(c.start)) << c.zone->id() << " " << c.day;
    EXPECT_EQ(parseDay(c.day, *c.zone, true), utc(c.end)) << c.zone->id() << " " << c.day;
  }
  // The rule zone must serve format and iso8601 as well, with summer time in July and standard
  // time in January.
  EXPECT_EQ(format(utc("2024-07-01T10:00:00Z"), "yyyy-MM-dd HH:mm", cet), "2024-07-01 12:00");
  EXPECT_EQ(iso8601(utc("2024-01-01T10:00:00Z"), cet), "2024-01-01T11:00:00+01:00");
}

}  // namespace
}  // namespace kelvo::calendar

// ---- The Calendar value ---------------------------------------------------------------------

namespace kelvo::calendar {
namespace {

// Wall time in the calendar's own zone. Unlike the helper utc, it throws when the fields give no
// date.
Date wall(const Calendar& cal, int y, int m, int d, int hour = 0, int minute = 0) {
  return date({y, m, d, hour, minute, 0}, cal.zone()).value();
}

TEST(CalendarValueFields, WeekendAndWeekdayNamesFollowTheLocale) {
  // Every row uses the same Jerusalem zone, so the differences in weekend and names can come only
  // from the locale. India's weekend is Sunday alone, which a fixed pair of days would miss.
  struct Case {
    const char* locale;
    std::vector<int> weekend;  // 1 = Sunday
    const char* sunday;
    const char* monday;
  } cases[] = {
      {"en_US", {1, 7}, "Sunday", "Monday"},
      {"he_IL", {6, 7}, "יום ראשון", "יום שני"},
      {"en_IN", {1}, "Sunday", "Monday"},
      {"de_DE", {1, 7}, "Sonntag", "Montag"},
  };
  for (const auto& c : cases) {
    const Calendar cal(zone("Asia/Jerusalem"), c.locale);
    for (int day = 0; day < 7; ++day) {
      // 8 June 2025 is a Sunday; every hour of each day, so the weekend holds all day.
      for (int hour : {0, 12, 23}) {
        const Date when = wall(cal, 2025, 6, 8 + day, hour, 30);
        // Day 0 is Sunday the 8th and weekdays count from 1, so day 6, Saturday the 14th, is 7.
        const int weekday = day + 1;
        EXPECT_EQ(cal.weekday(when), weekday);
        const bool weekend =
            std::find(c.weekend.begin(), c.weekend.end(), weekday) != c.weekend.end();
        EXPECT_EQ(cal.isWeekend(when), weekend) << c.locale << " " << weekday << " " << hour;
        EXPECT_EQ(cal.isWeekdayDate(when), !weekend);
      }
    }
    EXPECT_EQ(cal.weekdayName(1), c.sunday) << c.locale;
    EXPECT_EQ(cal.weekdayName(2), c.monday) << c.locale;
    // Numbers outside 1 to 7 give an empty name instead of wrapping round or reading past the
    // list.
    EXPECT_EQ(cal.weekdayName(0), "");
    EXPECT_EQ(cal.weekdayName(8), "");
  }
}

TEST(CalendarValueFields, ReadsFieldsAndWallTimesAcrossClockChanges) {
  const Calendar berlin(zone("Europe/Berlin"), "en_US_POSIX");
  // Sunday 30 March 2025: 02:00 jumps to 03:00; Sunday 26 October: 03:00 falls back to 02:00.
  const Date springDay = wall(berlin, 2025, 3, 30, 12);
  EXPECT_EQ(berlin.date(springDay, 2, 30), utc("2025-03-30T01:00:00Z"));  // after the gap
  // The first argument only names the day; the hour and minute are then set on its wall clock.
  // 10:25 summer time is 08:25 UTC, and the literal number checks this without going through the
  // parser.
  EXPECT_EQ(berlin.date(springDay, 10, 25), 1743323100);
  const Date autumnDay = wall(berlin, 2025, 10, 26, 12);
  EXPECT_EQ(berlin.date(autumnDay, 2, 30), utc("2025-10-26T00:30:00Z"));  // first of two
  EXPECT_EQ(berlin.date(autumnDay, 24, 0), utc("2025-10-26T23:00:00Z"));  // rolls over

  const Date t = utc("2025-03-30T08:25:59Z");
  EXPECT_EQ(berlin.hour(t), 10);
  EXPECT_EQ(berlin.minute(t), 25);
  EXPECT_EQ(berlin.weekday(t), 1);
  // This is the clock reading, 10 times 60 plus 25, not the time elapsed. Since the night lost an
  // hour, only 565 minutes have passed since midnight.
  EXPECT_EQ(berlin.minuteOfDay(t), 625);
  EXPECT_EQ(berlin.weekdayNumber(t), 1);
  // Functions with an optional result give nullopt, those with a plain number give 0. A 0 from
  // weekdayNumber lies outside 1 to 7 and can be told apart; a 0 from minuteOfDay looks like
  // midnight. isWeekdayDate is true for a date that has no weekday.
  for (Date bad : {std::nan(""), std::numeric_limits<double>::infinity(), 1e300}) {
    EXPECT_EQ(berlin.hour(bad), std::nullopt);
    EXPECT_EQ(berlin.startOfDay(bad), std::nullopt);
    EXPECT_EQ(berlin.minuteOfDay(bad), 0);
    EXPECT_EQ(berlin.weekdayNumber(bad), 0);
    EXPECT_TRUE(berlin.isWeekdayDate(bad));
    EXPECT_EQ(berlin.date(bad, 1, 0), std::nullopt);
  }
}

TEST(CalendarValueFields, StartOfDayAgreesWithTheFreeFunctionsHourByHour) {
  // Walking hour by hour exercises the remembered day bounds, including 23- and 25-hour days
  // and a day whose midnight was skipped.
  for (const char* id : {"Europe/Berlin", "America/New_York", "America/Sao_Paulo", "UTC"}) {
    // One calendar serves the whole walk in its zone, so what it remembers from one step is put to
    // use, or misused, in the next.
    const Calendar cal(zone(id), "en_US");
    // This week holds 4 November 2018, when Sao Paulo skipped midnight and New York had a 25-hour
    // day. The free function, given the same instant, supplies the expected value.
    for (Date t = utc("2018-10-30T00:00:00Z"); t < utc("2018-11-06T00:00:00Z"); t += 1800) {
      EXPECT_EQ(cal.startOfDay(t), startOfDay(t, cal.zone())) << id << " " << t;
    }
    // These days hold Berlin's 23-hour 30 March. The jump back from 2018 also means that the
    // remembered bounds do not fit the first instant here.
    for (Date t = utc("2025-03-27T00:00:00Z"); t < utc("2025-04-01T00:00:00Z"); t += 1800) {
      EXPECT_EQ(cal.startOfDay(t), startOfDay(t, cal.zone())) << id << " " << t;
      // Asking for a day three days earlier between the plain calls checks that the offset does
      // not disturb what the next plain call returns.
      EXPECT_EQ(cal.startOfDay(t, -3), startOfDay(t, -3, cal.zone())) << id << " " << t;
    }
  }
}

TEST(CalendarValueFields, EqualityAndWeekRules) {
  const Calendar a(zone("Europe/Berlin"), "de_DE");
  // Equality is decided by value: two calendars built separately from the same zone and locale are
  // equal, and a difference in either one is enough to make them unequal.
  EXPECT_EQ(a, Calendar(zone("Europe/Berlin"), "de_DE"));
  EXPECT_NE(a, Calendar(zone("Europe/Berlin"), "en_US"));
  EXPECT_NE(a, Calendar(zone("Europe/Paris"), "de_DE"));
  // Weekdays count from 1 for Sunday, so German weeks start on Monday and American ones on Sunday.
  EXPECT_EQ(a.firstWeekday(), 2);
  EXPECT_EQ(a.minimumDaysInFirstWeek(), 4);
  EXPECT_EQ(Calendar(zone("UTC"), "en_US").firstWeekday(), 1);
  // This constructor takes the first weekday and the minimum days in the first week directly; its
  // locale is then en_US_POSIX.
  const Calendar rules(zone("UTC"), 2, 4);
  EXPECT_EQ(rules.locale(), "en_US_POSIX");
  // A first weekday of 0 is outside 1 to 7. The constructor still returns, and the calendar
  // answers nullopt when asked for a day.
  EXPECT_EQ(Calendar(zone("UTC"), 0, 4).startOfDay(0), std::nullopt);
}

TEST(CalendarValueFields, PosixRuleZonesKeepTheirRules) {
  // The same clock as Europe/Berlin, stated as a rule: its days start where Berlin's do.
  const Calendar rule(TimeZone::posixRule("CET-1CEST,M3.5.0,M10.5.0/3").value(), 1, 1);
  const Calendar named(zone("Europe/Berlin"), 1, 1);
  // Hourly steps over four days around 30 March 2025, so both calendars cross the change to summer
  // time.
  for (Date t = utc("2025-03-29T00:00:00Z"); t < utc("2025-04-02T00:00:00Z"); t += 3600) {
    EXPECT_EQ(rule.startOfDay(t), named.startOfDay(t)) << t;
    EXPECT_EQ(rule.hour(t), named.hour(t)) << t;
  }
}

TEST(CalendarValueFields, ThreadsWorkOnTheirOwnCopies) {
  // Both calendars are used by all the threads at once, through const calls, while other threads
  // are copying them.
  const Calendar berlin(zone("Europe/Berlin"), "de_DE");
  const Calendar tokyo(zone("Asia/Tokyo"), "ja_JP");
  // Filled before any thread starts and only read afterwards, so it needs no lock. The free
  // functions supply the values, independently of what a Calendar remembers.
  std::vector<std::pair<Date, Date>> expected;
  for (Date t = utc("2025-03-01T00:00:00Z"); t < utc("2025-05-01T00:00:00Z"); t += 5400) {
    expected.emplace_back(startOfDay(t, berlin.zone()).value(),
                          startOfDay(t, tokyo.zone()).value());
  }
  std::vector<std::thread> threads;
  // Several threads may add to this count at the same time, so it has to be atomic.
  std::atomic<int> mismatches{0};
  for (int i = 0; i < 4; ++i) {
    // i is captured by value because the loop goes on changing it while earlier threads run; the
    // rest is shared by reference and must outlive the join below.
    threads.emplace_back([&, i] {
      std::size_t k = 0;
      // The range and the 5400 s step must match the loop that filled expected, because k pairs
      // each instant with its entry: 61 days at 16 steps a day make 976.
      for (Date t = utc("2025-03-01T00:00:00Z"); t < utc("2025-05-01T00:00:00Z"); t += 5400, ++k) {
        // A new copy at each step, of berlin in odd threads and tokyo in even ones. It is made
        // while the originals are in use, so copying must cope with concurrent calls.
        const Calendar copy = i % 2 ? berlin : tokyo;
        if (berlin.startOfDay(t) != expected[k].first) ++mismatches;
        if (copy.startOfDay(t) != (i % 2 ? expected[k].first : expected[k].second)) ++mismatches;
        // Asking the shared originals before and after the copy is used shows that the three do
        // not disturb each other's remembered days.
        if (tokyo.startOfDay(t) != expected[k].second) ++mismatches;
      }
    });
  }
  // All threads must finish before the count is read and before the locals they refer to go away.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace kelvo::calendar
