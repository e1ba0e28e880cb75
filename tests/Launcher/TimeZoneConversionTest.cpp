/*
 * Checks how typed time zone questions are read and how converted times are written. The helpers
 * turn zone names and wall clock times into the zones and instants that the tests compare. parse
 * gets a fixed current instant and a fixed local zone, so its results don't depend on the
 * machine's clock. The other tests exercise the pieces on their own: formatting with a day shift,
 * short zone names, clock reading, labels and zone lookup.
 */
#include "Launcher/TimeZoneConversion.h"

#include "Platform/CalendarMath.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kelvo::TimeZoneConversion {
namespace {

// Dereferences the lookup without a check, so the id must be one that TimeZone knows.
TimeZone named(const char* id) {
  return *TimeZone::named(id);
}
// Gives the instant at which clocks in the zone show this wall time; the date must exist there,
// since the result is dereferenced unchecked.
Date at(const char* zoneId, int y, int mo, int d, int h, int mi) {
  return *calendar::date({y, mo, d, h, mi, 0}, named(zoneId));
}

TEST(TimeZoneConversion, ReadsPlacesClocksAndConnectors) {
  const TimeZone local = named("America/New_York");
  // 14:00 in New York is 19:00 UTC, which is already 00:00 on January 16 at GMT+5. That is why
  // "3pm gmt+5 to utc" expects the 16th: a typed clock takes the current date of its source zone,
  // not of the local one.
  const Date now = at("America/New_York", 2025, 1, 15, 14, 0);
  // A text without a clock expects now as its source, and one with a single place converts from
  // the local zone, labelled "Local". Offset minutes carry over: "utc+5:75" is 5 h plus 75 min, so
  // GMT+06:15, while the label keeps the typed digits.
  struct Case {
    const char* text;
    Date source;
    const char* from;
    const char* to;
    const char* fromLabel;
    const char* toLabel;
  } cases[] = {
      {"tokyo time", now, "America/New_York", "Asia/Tokyo", "Local", "Tokyo"},
      {"time in tokyo", now, "America/New_York", "Asia/Tokyo", "Local", "Tokyo"},
      {"what time is it in Tokyo", now, "America/New_York", "Asia/Tokyo", "Local", "Tokyo"},
      {"3pm in london", at("America/New_York", 2025, 1, 15, 15, 0), "America/New_York",
       "Europe/London", "Local", "London"},
      {"10:30 pst to cet", at("America/Los_Angeles", 2025, 1, 15, 10, 30), "America/Los_Angeles",
       "Europe/Paris", "PST", "CET"},
      {"noon nyc -> paris", at("America/New_York", 2025, 1, 15, 12, 0), "America/New_York",
       "Europe/Paris", "NYC", "Paris"},
      {"midnight utc → ist", at("UTC", 2025, 1, 15, 0, 0), "UTC", "Asia/Kolkata", "UTC", "IST"},
      {"pst to cet", now, "America/Los_Angeles", "Europe/Paris", "PST", "CET"},
      {"12am utc to jst", at("UTC", 2025, 1, 15, 0, 0), "UTC", "Asia/Tokyo", "UTC", "JST"},
      {"12pm utc to jst", at("UTC", 2025, 1, 15, 12, 0), "UTC", "Asia/Tokyo", "UTC", "JST"},
      {"3 p.m. utc to jst", at("UTC", 2025, 1, 15, 15, 0), "UTC", "Asia/Tokyo", "UTC", "JST"},
      {"15:30 in berlin", at("America/New_York", 2025, 1, 15, 15, 30), "America/New_York",
       "Europe/Berlin", "Local", "Berlin"},
      {"new york time", now, "America/New_York", "America/New_York", "Local", "New York"},
      {"la time", now, "America/New_York", "America/Los_Angeles", "Local", "LA"},
      {"kolkata time", now, "America/New_York", "Asia/Kolkata", "Local", "Kolkata"},
      {"calcutta time", now, "America/New_York", "Asia/Calcutta", "Local", "Calcutta"},
      {"ho chi minh time", now, "America/New_York", "Asia/Ho_Chi_Minh", "Local", "Ho Chi Minh"},
      {"utc+5:30 time", now, "America/New_York", "GMT+05:30", "Local", "UTC+5:30"},
      {"utc-5 time", now, "America/New_York", "GMT-05:00", "Local", "UTC-5"},
      {"+5 time", now, "America/New_York", "GMT+05:00", "Local", "+5"},
      {"3pm gmt+5 to utc", at("GMT+05:00", 2025, 1, 16, 15, 0), "GMT+05:00", "UTC", "GMT+5", "UTC"},
      {"utc+5:75 time", now, "America/New_York", "GMT+06:15", "Local", "UTC+5:75"},
  };
  for (const auto& c : cases) {
    auto r = parse(c.text, now, local);
    ASSERT_TRUE(r.has_value()) << c.text;
    EXPECT_EQ(r->source, c.source) << c.text;
    EXPECT_EQ(r->from.id(), c.from) << c.text;
    EXPECT_EQ(r->to.id(), c.to) << c.text;
    EXPECT_EQ(r->fromLabel, c.fromLabel) << c.text;
    EXPECT_EQ(r->toLabel, c.toLabel) << c.text;
  }
  // A bare hour such as "3" needs am, pm or minutes to count as a clock. Out of range hours,
  // minutes and offsets are refused and not wrapped, and "-5 time" gives nothing although "+5
  // time" is read.
  for (const char* text :
       {"3 in tokyo", "13pm in tokyo", "24:00 in tokyo", "utc+15 time", "-5 time", "3:60 in tokyo",
        "0am utc to jst", "hello", "", "3pm in atlantis"}) {
    EXPECT_EQ(parse(text, now, local), std::nullopt) << text;
  }
}

TEST(TimeZoneConversion, WritesClockTimesWithTheDayShift) {
  const auto ny = named("America/New_York");
  const auto tokyo = named("Asia/Tokyo");
  const auto la = named("America/Los_Angeles");
  Date lateInNY = at("America/New_York", 2025, 1, 15, 23, 0);
  // 23:00 in New York is 04:00 UTC and 13:00 in Tokyo on the 16th. The last two arguments give the
  // instant and zone whose date the shift is measured against.
  EXPECT_EQ(format(lateInNY, tokyo, lateInNY, ny), "1:00 PM (next day)");
  Date morningInTokyo = at("Asia/Tokyo", 2025, 1, 15, 9, 0);
  // 09:00 in Tokyo is 00:00 UTC, which is 16:00 on January 14 in Los Angeles.
  EXPECT_EQ(format(morningInTokyo, la, morningInTokyo, tokyo), "4:00 PM (previous day)");
  EXPECT_EQ(format(lateInNY, ny, lateInNY, ny), "11:00 PM");
  // Both sides of the spring change in New York and London.
  Date beforeChange = at("America/New_York", 2025, 3, 9, 1, 30);
  // New York skips from 2:00 to 3:00 on this day, so 1:30 and 3:30 are one real hour apart: 6:30
  // and 7:30 UTC. London is still on UTC then.
  Date afterChange = at("America/New_York", 2025, 3, 9, 3, 30);
  EXPECT_EQ(format(beforeChange, named("Europe/London"), beforeChange, ny), "6:30 AM");
  EXPECT_EQ(format(afterChange, named("Europe/London"), afterChange, ny), "7:30 AM");
}

TEST(TimeZoneConversion, NamesZonesShortly) {
  Date winter = at("UTC", 2025, 1, 15, 12, 0);
  Date summer = at("UTC", 2025, 7, 15, 12, 0);
  EXPECT_EQ(abbreviation(named("America/Los_Angeles"), winter), "PST");
  EXPECT_EQ(abbreviation(named("America/Los_Angeles"), summer), "PDT");
  EXPECT_EQ(abbreviation(named("Asia/Tokyo"), winter), "GMT+9");
  // An offset zone drops the leading zero of its hours, but keeps its minutes when they aren't
  // zero.
  EXPECT_EQ(abbreviation(*offset("utc+5:30"), winter), "GMT+5:30");
  EXPECT_EQ(abbreviation(named("UTC"), winter), "UTC");
}

TEST(TimeZoneConversion, ReadsClocksAndLabels) {
  // An empty text and "now" succeed with a default Clock, which differs from nullopt, the answer
  // for text that can't be read as a clock.
  EXPECT_EQ(clock("now"), std::optional<Clock>(Clock{}));
  EXPECT_EQ(clock(""), std::optional<Clock>(Clock{}));
  EXPECT_EQ(clock("noon"), (Clock{{12, 0}}));
  EXPECT_EQ(clock("3:05 pm"), (Clock{{15, 5}}));
  EXPECT_EQ(clock("3:30"), (Clock{{3, 30}}));
  EXPECT_EQ(clock("3"), std::nullopt);
  EXPECT_EQ(label("uae"), "UAE");
  // Unlike "uae", this abbreviation gets just a capital first letter.
  EXPECT_EQ(label("cdmx"), "Cdmx");
  EXPECT_EQ(label("new york"), "New York");
  const auto& ids = calendar::zoneIdentifiers();
  // rfind with position 0 matches at the start alone, so this is a prefix test.
  EXPECT_TRUE(std::none_of(ids.begin(), ids.end(),
                           [](const std::string& id) { return id.rfind("Etc/", 0) == 0; }));
  EXPECT_NE(std::find(ids.begin(), ids.end(), "Asia/Kolkata"), ids.end());
  EXPECT_EQ(zone("kyiv")->zone.id(), "Europe/Kyiv");
  // An overlong place name must give nothing, like any unknown one.
  EXPECT_EQ(parse(std::string(2000, 'a') + " time", 0, TimeZone::utc()), std::nullopt);
}

}  // namespace
}  // namespace kelvo::TimeZoneConversion
