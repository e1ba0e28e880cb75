/*
 * Checks a size-limited notification log, its items, the snooze rules and the VIP filter. Tests
 * set up a log and read its item vector directly, so the order of that vector is part of what they
 * fix. The current time is passed in as an argument, which lets boundaries be tested to the
 * second. Small integers become item ids, so a test can name the survivors of a sort or purge. A
 * CSV of wake times and a Python reader of the JSON give results to compare against from outside
 * the C++ code.
 */
#include "Notifications/NotificationLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "support/Subprocess.h"

namespace kelvo {
namespace {

using calendar::Calendar;
using calendar::TimeZone;

// Stores the low 16 bits of n in the last two bytes, high byte first: 400 gives 0x01, 0x90. With a
// single byte, idOf(256) would equal idOf(0).
uuid::Uuid idOf(int n) {
  uuid::Uuid id;
  id.bytes[15] = static_cast<std::uint8_t>(n);
  id.bytes[14] = static_cast<std::uint8_t>(n >> 8);
  return id;
}

NotificationItem itemNotificationLog(int n, Date receivedAt, std::string appName = "Mail",
                                     std::optional<std::string> bundleID = std::nullopt) {
  NotificationItem result;
  result.id = idOf(n);
  result.appName = std::move(appName);
  result.bundleID = std::move(bundleID);
  result.title = "Title " + std::to_string(n);
  result.body = "Body";
  result.receivedAt = receivedAt;
  return result;
}

Calendar berlin() {
  return Calendar(*TimeZone::named("Europe/Berlin"), "en_US");
}

Date local(const Calendar& cal, int year, int month, int day, int hour, int minute) {
  return *calendar::date({year, month, day, hour, minute, 0}, cal.zone());
}

// Even i arrive at 1000 + i and odd i at 1800 - i, so the times run from 1000 to 1799, unsorted
// and without duplicates. The limit of 400 is reached without a drop.
TEST(NotificationLog, TheFourHundredAndFirstItemDropsTheOldestAndSorts) {
  NotificationLog log;
  for (int i = 0; i < 400; ++i)
    log.add(itemNotificationLog(i, 1000.0 + (i % 2 == 0 ? i : 800 - i)));
  EXPECT_EQ(log.items.size(), 400u);
  EXPECT_EQ(log.items[0].id, idOf(0));  // still in order of adding
  // 999 is older than the lowest stored time, 1000, so the newcomer itself is dropped: arrival
  // time decides, not the order of adding.
  log.add(itemNotificationLog(400, 999));
  ASSERT_EQ(log.items.size(), 400u);
  for (const auto& kept : log.items) EXPECT_NE(kept.id, idOf(400));
  for (std::size_t i = 1; i < log.items.size(); ++i) {
    EXPECT_LE(log.items[i - 1].receivedAt, log.items[i].receivedAt);
  }
}

// A NaN arrival must not break the sort's ordering (stable_sort needs a strict weak order).
TEST(NotificationLog, NaNArrivalsSortLast) {
  NotificationLog log;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Multiples of 3 get NaN, 134 of the 401 arrivals. The last add passes the limit and so sorts
  // both kinds together.
  for (int i = 0; i < 401; ++i) log.add(itemNotificationLog(i, i % 3 == 0 ? nan : double(i)));
  ASSERT_EQ(log.items.size(), 400u);
  std::size_t firstNaN = 0;
  while (firstNaN < log.items.size() && !std::isnan(log.items[firstNaN].receivedAt)) ++firstNaN;
  for (std::size_t i = firstNaN; i < log.items.size(); ++i) {
    EXPECT_TRUE(std::isnan(log.items[i].receivedAt));
  }
  for (std::size_t i = 1; i < firstNaN; ++i) {
    EXPECT_LT(log.items[i - 1].receivedAt, log.items[i].receivedAt);
  }
}

// An item goes once it is 86400 seconds old or more than 300 seconds ahead of now. The return
// value counts the removed items; the others keep their order.
TEST(NotificationLog, PurgeBounds) {
  const Date now = 1'000'000;
  NotificationLog log{{itemNotificationLog(1, now - 86400), itemNotificationLog(2, now - 86399),
                       itemNotificationLog(3, now + 301), itemNotificationLog(4, now + 300),
                       itemNotificationLog(5, now)}};
  EXPECT_EQ(log.purge(now), 2u);
  ASSERT_EQ(log.items.size(), 3u);
  EXPECT_EQ(log.items[0].id, idOf(2));
  EXPECT_EQ(log.items[1].id, idOf(4));
  EXPECT_EQ(log.items[2].id, idOf(5));
}

// The wake time is the earlier of the option's own time and 23 h 59 min after arrival, but not
// before now. The cap falls one minute before purge would remove the item.
TEST(NotificationLog, SnoozeCaps) {
  const Calendar cal = berlin();
  const Date now = local(cal, 2024, 6, 10, 12, 0);
  const Date minute = 60;
  struct Case {
    SnoozeOption option;
    Date now;
    Date receivedAt;
    Date expected;
  };
  const Date at23 = local(cal, 2024, 6, 10, 23, 0);
  // In the first row 23 h 30 min have passed, which leaves 29 minutes under the cap. In the second
  // the cap is 30 seconds past, so now wins. In the fourth 07:00 plus 23:59 gives 06:59, before
  // tomorrow's 08:00; in the fifth the cap is 21:59 and 08:00 stands.
  const Case cases[] = {
      {SnoozeOption::hour, now, now - 23 * 3600 - 30 * minute, now + 29 * minute},
      {SnoozeOption::hour, now, now - 24 * 3600 + 30, now},
      {SnoozeOption::hour, now, now, now + 3600},
      {SnoozeOption::tomorrow, at23, local(cal, 2024, 6, 10, 7, 0), local(cal, 2024, 6, 11, 6, 59)},
      {SnoozeOption::tomorrow, at23, local(cal, 2024, 6, 10, 22, 0), local(cal, 2024, 6, 11, 8, 0)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(snooze::wakeTime(c.option, c.now, c.receivedAt, cal), c.expected)
        << snooze::toString(c.option) << " " << c.receivedAt;
  }
}

// Wake times around clock changes against python3's zoneinfo (wake_times.py writes the CSV).
TEST(NotificationLog, TomorrowAroundClockChangesMatchesZoneinfo) {
  std::ifstream file(std::string(KELVO_SOURCE_DIR) + "/tests/Notifications/wake_times.csv");
  ASSERT_TRUE(file);
  std::string line;
  int rows = 0;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string zone, nowText, wakeText;
    std::getline(fields, zone, ',');
    std::getline(fields, nowText, ',');
    std::getline(fields, wakeText, ',');
    // The lookup is dereferenced unchecked, so the CSV may name only zones that TimeZone::named
    // can find.
    const Calendar cal(*TimeZone::named(zone), "en_US");
    const Date now = std::stod(nowText);
    // Arrival far enough ahead that the cap plays no part.
    EXPECT_EQ(snooze::wakeTime(SnoozeOption::tomorrow, now, now + 2 * 86400, cal),
              std::stod(wakeText))
        << line;
    ++rows;
  }
  // Catches a cut-off or empty CSV, which would otherwise pass with little or nothing compared.
  EXPECT_EQ(rows, 48);
}

TEST(NotificationLog, SnoozeGroupWakeUnsnoozeAndClear) {
  const Calendar cal = berlin();
  const Date now = local(cal, 2024, 6, 10, 12, 0);
  NotificationLog log{{itemNotificationLog(1, now - 10, "Mail", "com.mail"),
                       itemNotificationLog(2, now - 5, "Mail", "com.mail"),
                       itemNotificationLog(3, now - 1, "Chat")}};
  log.items[0].snoozedUntil = now + 100;
  // An item that is already snoozed keeps its time, so only the second one gets the hour. The
  // third is in another group.
  log.snooze(std::string_view("com.mail"), SnoozeOption::hour, now, cal);
  EXPECT_EQ(log.items[0].snoozedUntil, now + 100);
  EXPECT_EQ(log.items[1].snoozedUntil, now + 3600);
  EXPECT_FALSE(log.items[2].snoozedUntil);

  log.items[1].snoozedUntil = now + 101;
  log.items[2].snoozedUntil = now + 100;
  // A snooze ending exactly at now is due; one ending a second later is not. Woken items are
  // returned with the snooze cleared and also stay in the log.
  auto woken = log.wake(now + 100);
  ASSERT_EQ(woken.size(), 2u);
  EXPECT_EQ(woken[0].id, idOf(3));  // newest first
  EXPECT_EQ(woken[1].id, idOf(1));
  EXPECT_FALSE(woken[0].snoozedUntil);
  EXPECT_EQ(log.items.size(), 3u);
  EXPECT_EQ(log.items[1].snoozedUntil, now + 101);
  log.unsnooze(idOf(2));
  EXPECT_FALSE(log.items[1].snoozedUntil);
  log.unsnooze(idOf(99));

  log.items.push_back(itemNotificationLog(4, now, "CHAT"));
  log.clear(std::string_view("name:chat"));
  EXPECT_EQ(log.items.size(), 2u);
  log.clear(idOf(1));
  EXPECT_EQ(log.items.size(), 1u);
  log.clearAll();
  EXPECT_TRUE(log.isEmpty());
}

// A bundle id takes the place of the lowercased app name as group key. In the preview an empty
// subtitle counts as missing, line breaks become spaces, and separators stand only between parts
// that have text.
TEST(NotificationItem, GroupKeyAndPreview) {
  NotificationItem a = itemNotificationLog(1, 0, "Chat App");
  EXPECT_EQ(a.groupKey(), "name:chat app");
  a.bundleID = "com.chat";
  EXPECT_EQ(a.groupKey(), "com.chat");
  a.title = "Anna";
  a.subtitle = "";
  a.body = "line one\nline two";
  EXPECT_EQ(a.preview(), "Anna \u2014 line one line two");
  a.subtitle = "Team";
  EXPECT_EQ(a.preview(), "Anna \u00B7 Team \u2014 line one line two");
  a.title = "";
  a.subtitle.reset();
  EXPECT_EQ(a.preview(), "line one line two");
  a.title = "Only";
  a.body = "";
  EXPECT_EQ(a.preview(), "Only");
}

// The round trip alone would miss a mistake shared by writer and reader, such as a wrong time
// offset; the Python output shows it.
TEST(NotificationItem, JsonReadByPython) {
  std::vector<NotificationItem> items{itemNotificationLog(1, 1e9 + 0.5),
                                      itemNotificationLog(2, -5, "X", "com.x")};
  items[1].subtitle = "Sub";
  items[1].snoozedUntil = 1e9;
  items[1].redacted = true;
  items[1].id = *uuid::Uuid::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
  std::string lines;
  for (const auto& each : items) {
    const std::string text = toJSON(each);
    EXPECT_EQ(notificationItemFromJSON(text), each) << text;
    lines += text + "\n";
  }
  test::RunOptions options;
  options.input = lines;
  auto result = test::run(
      {"/usr/bin/python3", std::string(KELVO_SOURCE_DIR) + "/tests/Notifications/read_items.py"},
      options);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "1000000000.5|-|00000000-0000-0000-0000-000000000001|-|-|false\n"
            "-5|1000000000|0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D|com.x|Sub|true\n");
}

TEST(NotificationItem, JsonOptionalsMissingOrNullAndRequiredKeys) {
  // Has no outer braces, so each case can append keys before closing the object.
  const std::string base =
      R"("id":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","appName":"A","title":"T","body":"",)"
      R"("receivedAt":10,"redacted":false)";
  auto read = notificationItemFromJSON("{" + base + "}");
  ASSERT_TRUE(read);
  // Times in the JSON are 978307200 seconds lower than in memory, so 10 reads as 978307210.
  EXPECT_EQ(read->receivedAt, 10 + 978307200.0);
  EXPECT_FALSE(read->bundleID);
  read = notificationItemFromJSON("{" + base +
                                  R"(,"bundleID":null,"subtitle":null,"snoozedUntil":null})");
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->snoozedUntil);
  // Refused in turn: an id that is no UUID, a missing body (an empty one is accepted) and an
  // optional key of the wrong type.
  EXPECT_FALSE(notificationItemFromJSON(R"({"id":"x","appName":"A","title":"T","body":"",)"
                                        R"("receivedAt":10,"redacted":false})"));
  EXPECT_FALSE(notificationItemFromJSON(
      R"({"id":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","appName":"A","title":"T",)"
      R"("receivedAt":10,"redacted":false})"));
  EXPECT_FALSE(notificationItemFromJSON("{" + base + R"(,"subtitle":3})"));
}

TEST(SnoozeOption, RawValuesAndTitles) {
  EXPECT_EQ(snooze::fromString("hour"), SnoozeOption::hour);
  EXPECT_EQ(snooze::fromString("tomorrow"), SnoozeOption::tomorrow);
  EXPECT_FALSE(snooze::fromString("Hour"));
  EXPECT_EQ(snooze::title(SnoozeOption::hour), "For 1 hour");
  EXPECT_EQ(snooze::title(SnoozeOption::tomorrow), "Until tomorrow");
  EXPECT_EQ(snooze::allCases().size(), 2u);
}

// Case, accents and ß are folded, while full-width letters stay distinct. Digits belong to a word,
// so ops does not match ops2.
TEST(VIPFilter, WholeWordsFoldedWithoutWidth) {
  struct Case {
    std::string name;
    std::string title;
    std::optional<std::string> subtitle;
    bool vip;
  };
  // Names with dots, pluses or backslashes must be taken literally, not as a pattern. C++ also
  // ends in a non-word character, where a regex word boundary before a space would not match.
  const Case cases[] = {
      {"ops", "Ops alert", std::nullopt, true},     {"ops", "Server OPS: down", std::nullopt, true},
      {"ops", "Shops", std::nullopt, false},        {"ops", "ops2", std::nullopt, false},
      {"cafe", "Café open", std::nullopt, true},    {"Café", "CAFE open", std::nullopt, true},
      {"strasse", "Straße", std::nullopt, true},    {"ops", "ＯＰＳ alert", std::nullopt, false},
      {"a.b", "a.b here", std::nullopt, true},      {"a.b", "axb here", std::nullopt, false},
      {"C++", "learn c++ now", std::nullopt, true}, {"C++", "learn c now", std::nullopt, false},
      {"x\\Ey", "x\\Ey", std::nullopt, true},       {"x\\Ey", "xy", std::nullopt, false},
      {"x\\Ey", "x\\y", std::nullopt, false},       {"anna", "Hi", "from Anna", true},
  };
  for (const Case& c : cases) {
    VIPFilter filter({}, {c.name});
    NotificationItem it = itemNotificationLog(1, 0);
    it.title = c.title;
    it.subtitle = c.subtitle;
    EXPECT_EQ(filter.isVIP(it), c.vip) << c.name << " in " << c.title;
  }
}

TEST(VIPFilter, BuildingBodyAndApps) {
  // Names are trimmed first, then empty and one-character ones are dropped.
  VIPFilter filter({"com.vip"}, {"x", "  anna ", "", "bo"});
  EXPECT_EQ(filter.names(), (std::vector<std::string>{"anna", "bo"}));
  NotificationItem it = itemNotificationLog(1, 0);
  it.title = "Hello";
  // A name found only in the body does not count; the bundle id set below does.
  it.body = "anna";
  EXPECT_FALSE(filter.isVIP(it));
  it.bundleID = "com.vip";
  EXPECT_TRUE(filter.isVIP(it));
  EXPECT_TRUE(VIPFilter({}, {}).isEmpty());
  EXPECT_FALSE(filter.isEmpty());
  EXPECT_EQ(VIPFilter::namesFrom(" anna ,,bo , ,\tcy,"),
            (std::vector<std::string>{"anna", "bo", "cy"}));
}

}  // namespace
}  // namespace kelvo
