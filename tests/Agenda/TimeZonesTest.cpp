/*
 * Checks how times in other zones are worded and which zones are proposed for a list of clients.
 * The clock half compares single readings with fixed texts, then a whole year of them with
 * Python's zoneinfo, run as a subprocess. The suggester half goes from finding one client's zone
 * in its name and keywords to a list without repeats for several clients, and last to the mapping
 * from old zone names to current ones. The tests share constants and helpers but no mutable state,
 * so their order does not matter.
 */
#include "Agenda/TimeZones.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>

#include "Platform/CalendarMath.h"
#include "support/Subprocess.h"

namespace kelvo {
namespace {

// The id must be a known one, since the lookup's result is dereferenced; a made-up name such as
// Mars/Olympus is passed to the tests as a plain string instead.
calendar::TimeZone zoneTimeZones(const char* id) {
  return *calendar::TimeZone::named(id);
}

// Zones whose rules have not changed between ICU's tz data and the system's.
const char* const kZones[] = {
    "America/New_York",    "America/Chicago",   "America/Denver",   "America/Phoenix",
    "America/Los_Angeles", "America/Anchorage", "Pacific/Honolulu", "Europe/London",
    "Europe/Berlin",       "Asia/Tokyo",        "Asia/Kolkata",     "Australia/Sydney",
    "Pacific/Auckland",
};

// 2025-03-03 (a Monday) 18:00 in Los Angeles.
constexpr Date kMondayEvening = 1741053600;

// Each call draws a fresh id, so clients with equal names stay distinct. Chosen zones are keyed by
// that id, so a test has to keep the client it built rather than build it again.
Client client(std::string name, std::vector<std::string> keywords = {}) {
  return Client{uuid::Uuid::random(), std::move(name), std::move(keywords)};
}

TEST(WorldClock, TextsAndPhases) {
  struct Offset {
    std::int64_t seconds;
    const char* text;
  };
  // Whole hours drop the minutes, leftover seconds are cut (3630 reads +1h), and no difference
  // gives an empty text. The minus is U+2212, not a hyphen. INT64_MIN has no positive counterpart
  // in 64 signed bits, so its magnitude cannot come from plain negation.
  const Offset offsets[] = {{19800, "+5:30"},
                            {-12600, "\u22123:30"},
                            {3600, "+1h"},
                            {3630, "+1h"},
                            {0, ""},
                            {20700, "+5:45"},
                            {-10800, "\u22123h"},
                            {INT64_MIN, "\u22122562047788015215:30"}};
  for (const Offset& o : offsets) EXPECT_EQ(WorldClock::offset(o.seconds), o.text) << o.seconds;

  const calendar::Calendar utc(calendar::TimeZone::utc(), "en_US");
  EXPECT_EQ(WorldClock::clock(0, utc), "12:00am");
  EXPECT_EQ(WorldClock::clock(12 * 3600, utc), "12:00pm");
  EXPECT_EQ(WorldClock::clock(13 * 3600 + 7 * 60, utc), "1:07pm");
  EXPECT_EQ(WorldClock::clock(5 * 60, utc), "12:05am");
  EXPECT_EQ(WorldClock::clock(23 * 3600 + 59 * 60, utc), "11:59pm");

  // Hours on both sides of each change of phase: 5 and 6, 8 and 9, 17 and 18, 20 and 21, plus 0 to
  // show that night continues past midnight.
  const std::pair<int, DayPhase> phases[] = {
      {5, DayPhase::night},    {6, DayPhase::morning}, {8, DayPhase::morning},
      {9, DayPhase::day},      {17, DayPhase::day},    {18, DayPhase::evening},
      {20, DayPhase::evening}, {21, DayPhase::night},  {0, DayPhase::night}};
  for (auto [hour, phase] : phases) EXPECT_EQ(WorldClock::phase(hour), phase) << hour;
  EXPECT_EQ(toString(DayPhase::evening), "evening");
  EXPECT_EQ(dayPhaseFromString("morning"), DayPhase::morning);

  // The last non-empty piece of the identifier is used, with underscores turned into spaces;
  // doubled and trailing slashes are passed over.
  EXPECT_EQ(WorldClock::city("America/New_York"), "New York");
  EXPECT_EQ(WorldClock::city("America/Argentina/Buenos_Aires"), "Buenos Aires");
  EXPECT_EQ(WorldClock::city("UTC"), "UTC");
  EXPECT_EQ(WorldClock::city("//a//b_c/"), "b c");
}

TEST(WorldClock, ReadingsAcrossTheDateLine) {
  // 18:00 in Los Angeles is 02:00 UTC on Tuesday and so 11:00 in Tokyo: 17 hours ahead and one
  // civil day later. The last argument is the zone the reading is compared with.
  WorldClockReading tokyo = WorldClock::reading(zoneTimeZones("Asia/Tokyo"), kMondayEvening,
                                                zoneTimeZones("America/Los_Angeles"));
  EXPECT_EQ(tokyo, (WorldClockReading{"Asia/Tokyo", "Tokyo", "11:00am", DayPhase::day, 1, "+17h",
                                      "Tokyo"}));
  // Tuesday 08:00 in Tokyo, still Monday in Los Angeles.
  WorldClockReading la = WorldClock::reading(
      zoneTimeZones("America/Los_Angeles"), kMondayEvening - 3 * 3600, zoneTimeZones("Asia/Tokyo"));
  EXPECT_EQ(la, (WorldClockReading{"America/Los_Angeles", "Los Angeles", "3:00pm", DayPhase::day,
                                   -1, "\u221217h", "PT"}));
}

TEST(WorldClock, Labels) {
  // One instant in standard time and one in daylight time for New York and London: the label
  // ignores the season, ET rather than EST or EDT.
  const Date winter = 1736000000;  // January 2025
  const Date summer = 1751000000;  // June 2025
  struct Case {
    const char* id;
    Date at;
    const char* label;
  };
  const Case cases[] = {
      {"America/New_York", winter, "ET"},
      {"America/New_York", summer, "ET"},
      {"Pacific/Honolulu", summer, "HT"},
      {"America/Phoenix", summer, "MT"},
      {"America/Anchorage", winter, "AKT"},
      {"America/Chicago", summer, "CT"},
      {"America/Los_Angeles", winter, "PT"},
      {"Asia/Tokyo", winter, "Tokyo"},
      {"Asia/Kolkata", winter, "Kolkata"},
      {"Europe/London", winter, "London"},
      {"Europe/London", summer, "London"},
      {"UTC", winter, "UTC"},
      {"GMT", summer, "UTC"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZoneLabel::shortLabel(zoneTimeZones(c.id), c.at), c.label) << c.id;
  }
  EXPECT_EQ(ZoneLabel::us().size(), 12u);
}

// python3's zoneinfo (the system's tz data) computes every hour of 2025 once for the table.
TEST(WorldClock, OffsetsAndDayOffsetsAgreeWithZoneinfoThroughoutTheYear) {
  nlohmann::json ids = nlohmann::json::array();
  for (const char* id : kZones) ids.push_back(id);
  // For each hour one home zone is picked by h % 3, then every zone adds two numbers: its offset
  // minus the home zone's, and its civil date minus the home date. The output carries no labels,
  // so the order of hours, home zones and zones must match the C++ loop and its locals array
  // below.
  const std::string script = R"PY(
import json, sys
from datetime import datetime, timedelta, timezone
from zoneinfo import ZoneInfo
zones = json.loads(sys.stdin.read())
locals_ = ["America/New_York", "Asia/Kolkata", "Pacific/Auckland"]
start = datetime(2025, 1, 1, tzinfo=timezone.utc)
instants = [start + timedelta(hours=h) for h in range(365 * 24)]
# Each zone's offset and civil date at every hour, computed once.
wall = {}
for z in set(zones) | set(locals_):
    info = ZoneInfo(z)
    seen = [u.astimezone(info) for u in instants]
    wall[z] = [(int(w.utcoffset().total_seconds()), w.toordinal()) for w in seen]
out = []
for h in range(len(instants)):
    for local in [locals_[h % 3]]:
        lo, ld = wall[local][h]
        for z in zones:
            zo, zd = wall[z][h]
            out.append("%d %d" % (zo - lo, zd - ld))
print(" ".join(out))
)PY";
  test::RunOptions options;
  options.input = ids.dump();
  auto result = test::run({"/usr/bin/python3", "-c", script}, options);
  ASSERT_EQ(result.status, 0) << result.err;
  // Pairs of numbers: the offset in seconds, then the day offset.
  std::vector<std::int64_t> expected;
  // from_chars does not skip blanks, so end + 1 steps over the single separator. After the last
  // number that is the newline from print, which leaves p exactly at the end of the output. If
  // parsing stops early, the table is short and at() throws in the loop below.
  for (const char* p = result.out.data(); p < result.out.data() + result.out.size();) {
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(p, result.out.data() + result.out.size(), value);
    if (error != std::errc()) break;
    expected.push_back(value);
    p = end + 1;
  }
  const char* const locals[] = {"America/New_York", "Asia/Kolkata", "Pacific/Auckland"};
  const Date start = 1735689600;  // 2025-01-01 00:00 UTC
  std::vector<calendar::TimeZone> zones;
  for (const char* id : kZones) zones.push_back(zoneTimeZones(id));
  std::size_t index = 0;
  std::size_t mismatches = 0;
  for (int hour = 0; hour < 365 * 24; ++hour) {
    const Date now = start + hour * 3600.0;
    // The user's zone takes turns hour by hour, so every hour is read and the table stays
    // at one reading per zone and hour (each costs a few zone look-ups under the sanitizers).
    {
      const calendar::TimeZone here = zoneTimeZones(locals[hour % 3]);
      for (const calendar::TimeZone& there : zones) {
        const std::int64_t offset = expected.at(index++);
        const std::int64_t days = expected.at(index++);
        WorldClockReading reading = WorldClock::reading(there, now, here);
        // The reading holds its offset as text, so the expected seconds go through
        // WorldClock::offset too; that wording has its own test above.
        if (reading.offset != WorldClock::offset(offset) || reading.dayOffset != days) {
          // Only the first nine mismatches are described, so a systematic error does not print
          // thousands of lines; the total is still counted and checked at the end.
          if (++mismatches < 10) {
            ADD_FAILURE() << there.id() << " from " << here.id() << " at " << now << ": "
                          << reading.offset << " " << reading.dayOffset << " vs " << offset << " "
                          << days;
          }
        }
      }
    }
  }
  // 8760 hours times 13 zones times 2 numbers makes 227760; numbers left over would mean the two
  // loops differ.
  EXPECT_EQ(index, expected.size());
  EXPECT_EQ(mismatches, 0u);
}

TEST(ZoneSuggester, ZonesOfClients) {
  struct Case {
    Client client;
    std::optional<std::string> zone;
  };
  // Case does not matter, a hyphen counts like a space, and both encodings of an accented letter
  // match. Only whole words count: uk finds London, while Duke finds nothing. A blank keyword is
  // passed over and the next one tried.
  const Case cases[] = {
      {client("Acme NYC"), "America/New_York"},
      {client("Acme", {"S\u00E3o Paulo office"}), "America/Sao_Paulo"},
      {client("Acme", {"Sa\u0303o Paulo office"}), "America/Sao_Paulo"},
      {client("New-York Times"), "America/New_York"},
      {client("Morgan Stanley"), std::nullopt},
      {client("Acme", {"uk"}), "Europe/London"},
      {client("Duke Labs"), std::nullopt},
      {client("SFX studios"), std::nullopt},
      {client("Acme", {" ", "Lake Tahoe cabin"}), "America/Los_Angeles"},
      {client("Big Winnipeg Co"), "America/Winnipeg"},  // from the city table
      // The city table holds the places' current names, not the old ones.
      {client("Kolkata office"), "Asia/Kolkata"},
      {client("Acme Kyiv"), "Europe/Kyiv"},
      {client("Ho Chi Minh Labs"), "Asia/Ho_Chi_Minh"},
      {client("Kathmandu Trek"), "Asia/Kathmandu"},
      {client("Yangon Co"), "Asia/Yangon"},
      {client("Nuuk Fish"), "America/Nuuk"},
      {client("Calcutta office"), std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = ZoneSuggester::zone(c.client);
    EXPECT_EQ(got ? std::optional<std::string>(got->id()) : std::nullopt, c.zone) << c.client.name;
  }
  EXPECT_EQ(ZoneSuggester::aliases().size(), 73u);
  const auto& cities = ZoneSuggester::cities();
  EXPECT_FALSE(cities.contains("stanley"));
  EXPECT_FALSE(cities.contains("pacific"));  // US/Pacific is a link, not a place
  EXPECT_FALSE(cities.contains("casey"));    // Antarctica is left out
  EXPECT_EQ(cities.at("new york"), "America/New_York");
  // Only two-piece identifiers enter (America/Argentina/Buenos_Aires would not).
  for (const auto& [key, id] : cities) {
    EXPECT_EQ(std::count(id.begin(), id.end(), '/'), 1) << id;
  }
  for (const char* old : {"calcutta", "kiev", "saigon", "katmandu", "rangoon", "godthab", "truk"}) {
    EXPECT_FALSE(cities.contains(old)) << old;
  }
  EXPECT_TRUE(std::is_sorted(calendar::canonicalLocationZoneIdentifiers().begin(),
                             calendar::canonicalLocationZoneIdentifiers().end()));
}

TEST(ZoneSuggester, Suggestions) {
  const Client chicago = client("First", {"Chicago"});
  const Client austin = client("Second", {"Austin"});
  const Client tokyo = client("Tokyo Partners");
  const Client unknownExplicit = client("Acme NYC");
  const Client validExplicit = client("Acme London");
  // Austin repeats Chicago's zone and Tokyo is excluded, so both drop out. Mars/Olympus is no
  // zone, so that client falls back to its name and gets New York; a valid choice beats the name,
  // Berlin over London. The result keeps the order of the clients.
  auto result = ZoneSuggester::suggestions(
      {chicago, austin, tokyo, unknownExplicit, validExplicit},
      {{unknownExplicit.id, "Mars/Olympus"}, {validExplicit.id, "Europe/Berlin"}}, {"Asia/Tokyo"});
  std::vector<std::pair<std::string, std::string>> got;
  for (const ZoneSuggestion& s : result) got.emplace_back(s.client.name, s.zone.id());
  EXPECT_EQ(got,
            (std::vector<std::pair<std::string, std::string>>{{"First", "America/Chicago"},
                                                              {"Acme NYC", "America/New_York"},
                                                              {"Acme London", "Europe/Berlin"}}));
}

// A zone reached under an old name and under its current one is one zone: proposed once, and
// kept out by either name.
TEST(ZoneSuggester, OldAndCurrentNamesAreOneZone) {
  const Client mumbai = client("Mumbai office");
  const Client calcutta = client("Calcutta office");
  const Client kiev = client("Kiev partners");
  const Client kyiv = client("Acme Kyiv");
  const Client kolkata = client("Kolkata office");
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    std::vector<Client> clients;
    std::map<uuid::Uuid, std::string> explicitZones;
    std::set<std::string> exclude;
    Pairs expected;
  };
  // The first client to reach a zone keeps it, under the identifier it was found by: Mumbai first
  // gives Asia/Kolkata, Calcutta first gives Asia/Calcutta, and the later client is dropped.
  // Exclusion works in both directions, Europe/Kyiv against a chosen Europe/Kiev and the reverse.
  const Case cases[] = {
      {"an alias, then the old name chosen",
       {mumbai, calcutta},
       {{calcutta.id, "Asia/Calcutta"}},
       {},
       {{"Mumbai office", "Asia/Kolkata"}}},
      {"the old name chosen, then an alias",
       {calcutta, mumbai},
       {{calcutta.id, "Asia/Calcutta"}},
       {},
       {{"Calcutta office", "Asia/Calcutta"}}},
      {"the current name excluded, the old one chosen",
       {kiev},
       {{kiev.id, "Europe/Kiev"}},
       {"Europe/Kyiv"},
       {}},
      {"the old name excluded", {kyiv, kolkata}, {}, {"Europe/Kiev", "Asia/Calcutta"}, {}},
      {"nothing shared",
       {kyiv, mumbai},
       {},
       {"Europe/Berlin"},
       {{"Acme Kyiv", "Europe/Kyiv"}, {"Mumbai office", "Asia/Kolkata"}}},
  };
  for (const Case& c : cases) {
    Pairs got;
    for (const ZoneSuggestion& s :
         ZoneSuggester::suggestions(c.clients, c.explicitZones, c.exclude)) {
      got.emplace_back(s.client.name, s.zone.id());
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// The system's zone data names each place once, by its current name, and leads every older
// name there.
TEST(ZoneSuggester, SystemZoneDataHasCurrentNames) {
  const auto& ids = calendar::canonicalLocationZoneIdentifiers();
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  // adjacent_find sees only neighbours, so it rules out duplicates just because the list is
  // sorted; the binary searches below need that order too.
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
  for (const char* current : {"Asia/Kolkata", "Europe/Kyiv", "America/Nuuk", "Asia/Yangon"}) {
    EXPECT_TRUE(std::binary_search(ids.begin(), ids.end(), std::string(current))) << current;
  }
  const std::pair<const char*, const char*> names[] = {
      {"Asia/Calcutta", "Asia/Kolkata"},   {"Europe/Kiev", "Europe/Kyiv"},
      {"Asia/Saigon", "Asia/Ho_Chi_Minh"}, {"America/Godthab", "America/Nuuk"},
      {"US/Eastern", "America/New_York"},  {"Asia/Kolkata", "Asia/Kolkata"},
      {"Mars/Olympus", "Mars/Olympus"},
  };
  for (const auto& [name, current] : names) {
    // The string_view makes this a comparison of characters, not of pointers. Current and unknown
    // names map to themselves and skip the check, since Asia/Kolkata does belong in the list.
    if (std::string_view(name) != current) {
      EXPECT_FALSE(std::binary_search(ids.begin(), ids.end(), std::string(name))) << name;
    }
    EXPECT_EQ(calendar::currentZoneIdentifier(name), current) << name;
  }
}

}  // namespace
}  // namespace kelvo
