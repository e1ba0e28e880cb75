#include "Agenda/FreeSlots.h"

#include <gtest/gtest.h>

#include <charconv>
#include <climits>
#include <random>
#include <sstream>

#include <nlohmann/json.hpp>

#include "support/Subprocess.h"

namespace kelvo {
namespace {

using calendar::DateInterval;

calendar::TimeZone zone(const char* id) {
  return *calendar::TimeZone::named(id);
}

const calendar::TimeZone kNewYorkFreeSlots = zone("America/New_York");
const calendar::TimeZone kTokyo = zone("Asia/Tokyo");
const calendar::Calendar kNewYorkCalendar(kNewYorkFreeSlots, "en_US");

// 2025-03-04 00:00 in New York (UTC-5), a Tuesday.
constexpr Date kTuesday = 1741064400;
constexpr Date atFreeSlots(int hour, int minute = 0, int second = 0) {
  return kTuesday + hour * 3600 + minute * 60 + second;
}

const WorkingHours kNineToFive{540, 1020, true};
const WorkingHours kAllDay{0, 1440, false};

std::vector<DateInterval> findIn(const std::vector<calendar::TimeZone>& zones,
                                 const WorkingHours& hours, Date from, int limit,
                                 std::vector<DateInterval> busy = {}, int perDay = 100,
                                 double gap = 0, int step = 15, int horizonDays = 3,
                                 double duration = 1800, double lead = 0) {
  return FreeSlotFinder::find(busy, duration, zones, hours, from, horizonDays, limit, perDay, gap,
                              lead, step);
}

std::vector<Date> starts(const std::vector<DateInterval>& slots) {
  std::vector<Date> out;
  for (const auto& slot : slots) out.push_back(slot.start);
  return out;
}

TEST(WorkingHours, WindowWeekendsAndJson) {
  EXPECT_TRUE(kNineToFive.contains({atFreeSlots(16, 30), atFreeSlots(17)}, kNewYorkFreeSlots));
  EXPECT_FALSE(kNineToFive.contains({atFreeSlots(16, 45), atFreeSlots(17, 15)}, kNewYorkFreeSlots));
  EXPECT_FALSE(kNineToFive.contains({atFreeSlots(8, 59), atFreeSlots(9, 29)}, kNewYorkFreeSlots));
  // Saturday 1 March.
  EXPECT_FALSE(
      kNineToFive.contains({atFreeSlots(-72 + 10), atFreeSlots(-72 + 11)}, kNewYorkFreeSlots));
  EXPECT_TRUE((WorkingHours{540, 1020, false})
                  .contains({atFreeSlots(-72 + 10), atFreeSlots(-72 + 11)}, kNewYorkFreeSlots));
  // Past midnight counts from the same midnight.
  EXPECT_FALSE((WorkingHours{1380, 1440, false})
                   .contains({atFreeSlots(23, 30), atFreeSlots(24, 30)}, kNewYorkFreeSlots));
  EXPECT_TRUE((WorkingHours{1380, 1500, false})
                  .contains({atFreeSlots(23, 30), atFreeSlots(24, 30)}, kNewYorkFreeSlots));

  auto read = workingHoursFromJSON(R"({"start": 540, "end": 1020, "weekdaysOnly": true})");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read.value, kNineToFive);
  EXPECT_EQ(*workingHoursFromJSON(toJSON(kNineToFive)).value, kNineToFive);
  EXPECT_FALSE(workingHoursFromJSON(R"({"start": 540, "end": 1020})"));
  EXPECT_FALSE(workingHoursFromJSON(R"({"start": 540.5, "end": 1020, "weekdaysOnly": true})"));
  EXPECT_FALSE(workingHoursFromJSON(R"({"start": 1e12, "end": 1020, "weekdaysOnly": true})"));
  EXPECT_FALSE(workingHoursFromJSON(R"({"start": 540, "end": 1020, "weekdaysOnly": 1})"));
}

TEST(FreeSlots, Alignment) {
  struct Case {
    Date date;
    int step;
    Date aligned;
  };
  const Case cases[] = {
      {atFreeSlots(10, 7), 15, atFreeSlots(10, 15)},
      {atFreeSlots(10, 15), 15, atFreeSlots(10, 15)},
      {atFreeSlots(10, 15, 30), 15, atFreeSlots(10, 30)},
      {atFreeSlots(10, 55), 25, atFreeSlots(11, 15)},
      {atFreeSlots(10, 15) + 0.0005, 15, atFreeSlots(10, 15) + 0.0005},
      {atFreeSlots(10, 15) + 0.002, 15, atFreeSlots(10, 30)},
      {atFreeSlots(10, 59, 59), 1, atFreeSlots(11)},
      {atFreeSlots(10, 7), 0, atFreeSlots(10, 7)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FreeSlotFinder::align(c.date, c.step, kNewYorkCalendar), c.aligned)
        << c.date << " " << c.step;
  }
}

// 2 November 2025 repeats 1:00–2:00 in New York: first as EDT (05:00–06:00 UTC), then as EST.
TEST(FreeSlots, AlignmentStaysInTheSameOccurrenceOfARepeatedHour) {
  const Date firstOneAm = 1762059600;  // 01:00 EDT
  const Date secondOneAm = firstOneAm + 3600;
  EXPECT_EQ(FreeSlotFinder::align(firstOneAm + 37 * 60, 15, kNewYorkCalendar),
            firstOneAm + 45 * 60);
  EXPECT_EQ(FreeSlotFinder::align(secondOneAm + 37 * 60, 15, kNewYorkCalendar),
            secondOneAm + 45 * 60);
  // Through the repeated hour the slots follow one another, none twice and none skipped: a
  // 25-minute slot leaves the cursor off the 20-minute grid, so every step aligns again.
  auto slots =
      findIn({kNewYorkFreeSlots}, kAllDay, firstOneAm + 7 * 60, 6, {}, 100, 0, 20, 1, 1500);
  EXPECT_EQ(starts(slots),
            (std::vector<Date>{firstOneAm + 1200, secondOneAm, secondOneAm + 2400,
                               secondOneAm + 4800, secondOneAm + 7200, secondOneAm + 9600}));
}

TEST(FreeSlots, PartExamples) {
  // A free Tuesday from 10:07: 10:15 first, back to back with no gap.
  EXPECT_EQ(starts(findIn({kNewYorkFreeSlots}, kNineToFive, atFreeSlots(10, 7), 3)),
            (std::vector<Date>{atFreeSlots(10, 15), atFreeSlots(10, 45), atFreeSlots(11, 15)}));
  // A gap of an hour puts an hour between starts.
  EXPECT_EQ(starts(findIn({kNewYorkFreeSlots}, kNineToFive, atFreeSlots(10), 3, {}, 100, 3600)),
            (std::vector<Date>{atFreeSlots(10), atFreeSlots(11), atFreeSlots(12)}));
  // Two a day: the third candidate sends the search to the next day.
  EXPECT_EQ(starts(findIn({kNewYorkFreeSlots}, kNineToFive, atFreeSlots(16), 3, {}, 2)),
            (std::vector<Date>{atFreeSlots(16), atFreeSlots(16, 30), atFreeSlots(24 + 9)}));
  EXPECT_TRUE(findIn({kNewYorkFreeSlots}, kNineToFive, atFreeSlots(10), 3, {}, 0).empty());
  // A busy hour blocks 10:30 but neither 10:00 (ending at its start) nor 11:00.
  EXPECT_EQ(starts(findIn({kNewYorkFreeSlots}, kNineToFive, atFreeSlots(10), 3,
                          {{atFreeSlots(10, 15), atFreeSlots(11)}}, 100, 0, 15, 3, 900)),
            (std::vector<Date>{atFreeSlots(10), atFreeSlots(11), atFreeSlots(11, 15)}));
  EXPECT_EQ(starts(findIn({kNewYorkFreeSlots}, kNineToFive, atFreeSlots(10), 2,
                          {{atFreeSlots(10, 30), atFreeSlots(11)}})),
            (std::vector<Date>{atFreeSlots(10), atFreeSlots(11)}));
  // Horizon of 0 days, a lead beyond the horizon, and a slot running past the horizon's end.
  EXPECT_TRUE(
      findIn({kNewYorkFreeSlots}, kNineToFive, atFreeSlots(10), 3, {}, 100, 0, 15, 0).empty());
  EXPECT_TRUE(findIn({kNewYorkFreeSlots}, kNineToFive, atFreeSlots(10), 3, {}, 100, 0, 15, 1, 1800,
                     2 * 86400)
                  .empty());
  auto pastEnd = findIn({kNewYorkFreeSlots}, kAllDay, atFreeSlots(23, 40), 5, {}, 100, 0, 15, 1,
                        1800, 86400 - 1500);
  EXPECT_EQ(pastEnd,
            (std::vector<DateInterval>{{atFreeSlots(24 + 23, 15), atFreeSlots(24 + 23, 45)}}));
  // Working days that never overlap (New York and Tokyo, nine to five): nothing.
  EXPECT_TRUE(findIn({kNewYorkFreeSlots, kTokyo}, kNineToFive, atFreeSlots(0), 5).empty());
  // Friday afternoon in New York is Saturday in Tokyo: refused with weekdays only.
  const Date friday = atFreeSlots(72 + 14);
  const WorkingHours wide{0, 1440, true};
  EXPECT_TRUE(wide.contains({friday, friday + 1800}, kNewYorkFreeSlots));
  EXPECT_FALSE(wide.contains({friday, friday + 1800}, kTokyo));
  EXPECT_TRUE(findIn({kNewYorkFreeSlots, kTokyo}, wide, friday, 1, {}, 100, 0, 15, 1).empty());
  // Nothing for impossible settings.
  EXPECT_TRUE(findIn({}, kNineToFive, atFreeSlots(10), 3).empty());
  EXPECT_TRUE(findIn({kNewYorkFreeSlots}, kNineToFive, atFreeSlots(10), 0).empty());
  EXPECT_TRUE(
      findIn({kNewYorkFreeSlots}, kNineToFive, atFreeSlots(10), 3, {}, 100, 0, 15, 3, 0).empty());
}

TEST(FreeSlots, StepsBelowOneMinuteGiveNoSlotsInsteadOfLoopingForever) {
  for (int step : {0, -1, INT_MIN}) {
    EXPECT_TRUE(
        findIn({kNewYorkFreeSlots}, kNineToFive, atFreeSlots(10), 3, {}, 100, 0, step).empty())
        << step;
  }
}

TEST(FreeSlots, HugeSettingsStayFinite) {
  // The horizon in seconds is beyond 32 bits: computed in double, it cannot overflow.
  EXPECT_EQ(
      findIn({kNewYorkFreeSlots}, kNineToFive, atFreeSlots(10), 3, {}, 100, 0, 15, INT_MAX).size(),
      3u);
  // A search start the calendar cannot place, and one where a step no longer moves the clock.
  EXPECT_TRUE(findIn({kNewYorkFreeSlots}, kAllDay, 1e300, 3).empty());
  EXPECT_TRUE(findIn({kNewYorkFreeSlots}, kAllDay, 1e18, 3, {}, 100, 0, 1, 10).empty());
  EXPECT_TRUE(findIn({kNewYorkFreeSlots}, kAllDay, NAN, 3).empty());
  // Busy intervals holding NaN block nothing.
  EXPECT_EQ(starts(findIn({kNewYorkFreeSlots}, kNineToFive, atFreeSlots(10), 1,
                          {{NAN, atFreeSlots(11)}, {atFreeSlots(9), NAN}})),
            (std::vector<Date>{atFreeSlots(10)}));
}

TEST(FreeSlots, Lines) {
  const DateInterval slot{atFreeSlots(10), atFreeSlots(10, 30)};
  EXPECT_EQ(SlotFormatter::line(slot, {kNewYorkFreeSlots, kTokyo}),
            "Tue Mar 4 \u00B7 10:00\u201310:30 ET / 12:00\u201312:30 Tokyo (Wed)");
  // Toronto shares New York's offset: one part, the first zone's date.
  EXPECT_EQ(SlotFormatter::line(slot, {kNewYorkFreeSlots, zone("America/Toronto")}),
            "Tue Mar 4 \u00B7 10:00\u201310:30 ET");
  EXPECT_EQ(SlotFormatter::line(slot, {}), "");
  EXPECT_EQ(SlotFormatter::line({atFreeSlots(21, 30), atFreeSlots(22)}, {kNewYorkFreeSlots}),
            "Tue Mar 4 \u00B7 9:30\u201310:00 ET");
  EXPECT_EQ(SlotFormatter::message({slot, {atFreeSlots(24 + 10), atFreeSlots(24 + 10, 30)}},
                                   {kNewYorkFreeSlots}),
            "Tue Mar 4 \u00B7 10:00\u201310:30 ET\nWed Mar 5 \u00B7 10:00\u201310:30 ET");
  EXPECT_EQ(SlotFormatter::message({}, {kNewYorkFreeSlots}), "");
}

// Random busy calendars against a brute-force finder over python3's zoneinfo, run once for the
// whole table. Horizons stay at one to three days: the oracle checks every candidate the plain
// way, and that is enough to cross the clock changes the starts are chosen around.
TEST(FreeSlots, AgreeWithABruteForceFinder) {
  const char* const zoneIds[] = {"America/New_York",    "Europe/Berlin", "Asia/Tokyo",
                                 "America/Los_Angeles", "Asia/Kolkata",  "Australia/Sydney",
                                 "Europe/London"};
  // Midnight (UTC) of the days around the clock changes, and a plain Tuesday.
  const Date days[] = {1741478400 /* 9 Mar 2025 */, 1762041600 /* 2 Nov 2025 */,
                       1743292800 /* 30 Mar 2025 */, 1741046400 /* 4 Mar 2025 */};
  const WorkingHours windows[] = {{0, 1440, false}, {540, 1020, true},   {480, 1200, false},
                                  {60, 240, false}, {1320, 1500, false}, {540, 1020, false}};
  std::mt19937 random(20250309);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  struct Case {
    std::vector<DateInterval> busy;
    double duration;
    std::vector<std::string> zones;
    WorkingHours hours;
    Date from;
    int horizonDays, limit, perDay;
    double gap, lead;
    int step;
  };
  std::vector<Case> cases;
  nlohmann::json table = nlohmann::json::array();
  for (int i = 0; i < 60; ++i) {
    Case c;
    const Date day = days[i % 4];
    // The first zone is the one whose clock changes on that day, in most cases.
    const int zoneCount = 1 + pick(3);
    c.zones.push_back(i % 4 == 2 ? "Europe/Berlin"
                                 : (pick(4) ? "America/New_York" : zoneIds[pick(7)]));
    while (static_cast<int>(c.zones.size()) < zoneCount) c.zones.push_back(zoneIds[pick(7)]);
    c.hours = windows[pick(6)];
    c.from = day + pick(36 * 60) * 60 + (pick(3) == 0 ? pick(60) : 0);
    c.horizonDays = 1 + pick(2);
    c.limit = 1 + pick(40);
    c.perDay = pick(6) == 0 ? 1 + pick(3) : 50;
    c.step = std::array{1, 15, 25}[pick(3)];
    c.duration = std::array{900, 1500, 1800, 3600, 5400}[pick(5)];
    c.gap = std::array{0, 0, 1800, 3600, 7200}[pick(5)];
    c.lead = std::array{0, 0, 300, 3600, 86400}[pick(5)];
    // The last cases start inside the hours a clock change skips or repeats, with a slot
    // length off the grid, so that the cursor aligns there again and again.
    if (i >= 57) {
      c.zones = {i == 59 ? "Europe/Berlin" : "America/New_York"};
      c.hours = windows[0];
      c.from = std::array{1762059600.0 + 3600 + 7 * 60, 1741500000.0, 1743296400.0 - 600}[i - 57];
      c.step = std::array{15, 25, 25}[i - 57];
      c.duration = 1500;
      c.lead = 0;
      c.perDay = 50;
      c.limit = 12;
    }
    const int busyCount = pick(25);
    for (int b = 0; b < busyCount; ++b) {
      Date start = c.from - 7200 + pick(c.horizonDays * 24 * 60 + 240) * 60;
      c.busy.push_back({start, start + (5 + pick(180)) * 60});
    }
    nlohmann::json busy = nlohmann::json::array();
    for (const auto& b : c.busy) busy.push_back({b.start, b.end});
    table.push_back(
        {{"busy", busy},
         {"duration", c.duration},
         {"zones", c.zones},
         {"hours",
          {{"start", c.hours.start}, {"end", c.hours.end}, {"weekdaysOnly", c.hours.weekdaysOnly}}},
         {"from", c.from},
         {"horizonDays", c.horizonDays},
         {"limit", c.limit},
         {"perDay", c.perDay},
         {"gap", c.gap},
         {"lead", c.lead},
         {"step", c.step}});
    cases.push_back(std::move(c));
  }
  test::RunOptions options;
  options.input = table.dump();
  auto result = test::run(
      {"/usr/bin/python3", std::string(KELVO_SOURCE_DIR) + "/tests/Agenda/free_slots_oracle.py"},
      options);
  ASSERT_EQ(result.status, 0) << result.err;
  std::istringstream lines(result.out);
  std::string line;
  std::size_t index = 0;
  std::size_t slotCount = 0;
  while (std::getline(lines, line)) {
    ASSERT_LT(index, cases.size());
    const Case& c = cases[index++];
    std::vector<calendar::TimeZone> zones;
    for (const auto& id : c.zones) zones.push_back(zone(id.c_str()));
    auto found = FreeSlotFinder::find(c.busy, c.duration, zones, c.hours, c.from, c.horizonDays,
                                      c.limit, c.perDay, c.gap, c.lead, c.step);
    std::vector<DateInterval> expected;
    std::istringstream numbers(line);
    std::int64_t start = 0;
    std::int64_t end = 0;
    while (numbers >> start >> end) {
      expected.push_back({static_cast<Date>(start), static_cast<Date>(end)});
    }
    slotCount += expected.size();
    EXPECT_EQ(found, expected) << "case " << index - 1 << ": " << table[index - 1].dump();
  }
  EXPECT_EQ(index, cases.size());
  // The table must find slots, or it shows nothing.
  EXPECT_GT(slotCount, 100u);
}

}  // namespace
}  // namespace kelvo
