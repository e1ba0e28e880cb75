#include "Platform/Calendar.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <limits>

#include "Platform/Files.h"
#include "support/TempDir.h"

namespace kelvo::calendar {
namespace {

TimeZone zone(const char* id) {
  auto z = TimeZone::named(id);
  EXPECT_TRUE(z) << id;
  return z.value_or(TimeZone::utc());
}

Date utc(const char* text) {
  auto d = parseISO8601(text);
  EXPECT_TRUE(d) << text;
  return d.value_or(-1);
}

TEST(Calendar, ParsesISO8601) {
  const TimeZone berlin = zone("Europe/Berlin");
  struct Case {
    const char* text;
    const TimeZone* zoneIfAbsent;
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
    EXPECT_EQ(parseDay(c.day, z, false), utc(c.start)) << c.zone << " " << c.day;
    EXPECT_EQ(parseDay(c.day, z, true), utc(c.end)) << c.zone << " " << c.day;
  }
  for (const char* bad : {"2024-5-1", "2024/05/01", "2024-05-01T", "2024-05-0x", "20240501..",
                          "2024-05-01-", "1-2-3-4567", ""}) {
    EXPECT_EQ(parseDay(bad, TimeZone::utc(), false), std::nullopt) << bad;
  }
}

TEST(Calendar, ComponentsAndWallTimes) {
  TimeZone berlin = zone("Europe/Berlin");
  EXPECT_EQ(components(utc("2024-05-01T21:59:59.9Z"), berlin),
            (DateComponents{2024, 5, 1, 23, 59, 59}));
  EXPECT_EQ(components(utc("1969-12-31T23:59:59.5Z"), TimeZone::utc()),
            (DateComponents{1969, 12, 31, 23, 59, 59}));
  // A repeated wall time takes its first occurrence; a skipped one the end of the gap.
  EXPECT_EQ(date({2024, 10, 27, 2, 30, 0}, berlin), utc("2024-10-27T00:30:00Z"));
  EXPECT_EQ(date({2024, 3, 31, 2, 30, 0}, berlin), utc("2024-03-31T01:00:00Z"));
  EXPECT_EQ(date({2025, 1, 2, 25, 0, 0}, TimeZone::utc()), utc("2025-01-03T01:00:00Z"));
  // Gregorian all the way back, matching the plain day arithmetic.
  EXPECT_EQ(date({1582, 10, 10, 0, 0, 0}, TimeZone::utc()), utc("1582-10-10T00:00:00Z"));
  EXPECT_EQ(date({1000, 3, 1, 12, 0, 0}, TimeZone::utc()), utc("1000-03-01T12:00:00Z"));
  EXPECT_EQ(startOfDay(utc("2024-03-31T12:00:00Z"), 1, berlin), utc("2024-03-31T22:00:00Z"));
  EXPECT_EQ(startOfDay(utc("2024-03-01T12:00:00Z"), -1, TimeZone::utc()),
            utc("2024-02-29T00:00:00Z"));
  EXPECT_EQ(berlin.secondsFromGMT(utc("2024-05-01T00:00:00Z")), 7200);
  EXPECT_EQ(berlin.secondsFromGMT(utc("2024-01-01T00:00:00Z")), 3600);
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
  EXPECT_EQ(iso8601(d, TimeZone::utc()), "2024-05-01T10:04:05Z");
  EXPECT_EQ(iso8601UTC(d + 0.999), "2024-05-01T10:04:05Z");
  EXPECT_EQ(iso8601UTC(-0.5), "1969-12-31T23:59:59Z");
  EXPECT_EQ(format(d, "EEE d MMM yyyy h:mm a", berlin), "Wed 1 May 2024 12:04 PM");
  EXPECT_EQ(format(d, "EEEE", zone("Pacific/Kiritimati")), "Thursday");
}

TEST(Calendar, NamesZonesAndFindsTheUsersZone) {
  EXPECT_TRUE(TimeZone::named("Europe/Berlin"));
  EXPECT_TRUE(TimeZone::named("GMT+01:00"));
  EXPECT_FALSE(TimeZone::named("Nowhere/Nothing"));
  EXPECT_FALSE(TimeZone::named(""));

  test::TempDir dir;
  std::string link = dir.file("localtime");
  ASSERT_EQ(::symlink("/usr/share/zoneinfo/posix/Europe/Paris", link.c_str()), 0);
  std::string named = dir.file("timezone");
  ASSERT_TRUE(files::writeFileAtomically(named, "Asia/Tokyo\n"));
  std::string none = dir.file("none");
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
      {nullptr, link, named, "Europe/Paris"},
      {nullptr, none, named, "Asia/Tokyo"},
      {nullptr, none, none, "UTC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(userTimeZone(c.tz, c.localtime, c.timezoneFile).id(), c.expected)
        << (c.tz ? c.tz : "(unset)");
  }
}

}  // namespace
}  // namespace kelvo::calendar
