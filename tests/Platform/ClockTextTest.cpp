/*
 * Checks the clock text made from a minute of the day, first against literal strings, then against
 * Node's Intl, then from several threads at once. The calendars come from in(), which varies the
 * locale and keeps one time zone. The Intl comparison also covers the calendar's weekends and
 * weekday names, and needs a node program that can be run.
 */
#include "Platform/ClockText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "support/Subprocess.h"

namespace kelvo {
namespace {

using calendar::Calendar;
using calendar::TimeZone;

Calendar in(const char* locale) {
  // Chatham's standard time is 12 hours 45 minutes ahead of UTC, so a zone offset leaking into the
  // text would change the minutes as well as the hour.
  return Calendar(TimeZone::named("Pacific/Chatham").value(), locale);
}

// Minutes wrap around a 1440-minute day in both directions: -5 becomes 1435, or 11:55 PM. The
// smallest int64 leaves a remainder of -1088, which wraps to 352, or 5:52 AM.
TEST(ClockText, ShowsTheHourAloneOrWithMinutes) {
  struct Case {
    const char* locale;
    std::int64_t minute;
    const char* text;
  } cases[] = {
      {"en_US", 540, "9 AM"},
      {"en_US", 545, "9:05 AM"},
      {"en_US", 570, "9:30 AM"},
      {"en_US", 0, "12 AM"},
      {"en_US", 1439, "11:59 PM"},
      {"en_US", 1440, "12 AM"},
      {"en_US", -5, "11:55 PM"},
      {"en_US", std::numeric_limits<std::int64_t>::min(), "5:52 AM"},
      {"en_US", std::numeric_limits<std::int64_t>::max(), "6:07 PM"},
      {"en_US_POSIX", 555, "9:15 AM"},
      {"de_DE", 540, "09 Uhr"},
      {"de_DE", 545, "09:05"},
      {"ja_JP", 540, "9時"},
      {"ja_JP", 545, "9:05"},
      {"en_GB", 1350, "22:30"},
  };
  for (const auto& c : cases) {
    const std::string text = ClockText::string(c.minute, in(c.locale));
    EXPECT_EQ(text, c.text) << c.locale << " " << c.minute;
    // ICU may put a narrow no-break space before AM or PM; the text must hold an ordinary space
    // instead.
    EXPECT_EQ(text.find("\u202F"), std::string::npos);
  }
}

// Node's Intl (its own ICU) as a second opinion on the clock texts, weekends and weekday
// names; the literal values above keep the test meaningful whichever Node is installed.
TEST(ClockText, AgreesWithNodeIntl) {
  // Intl numbers weekdays from Monday as 1 to Sunday as 7, so d % 7 + 1 converts them to Sunday as
  // 1: 7 becomes 1 and 6 becomes 7. The names start from 8 June 2025, a Sunday.
  const char* script = R"(
    const out = {clock: {}, weekend: {}, names: {}};
    const at = (h, m) => new Date(Date.UTC(2001, 0, 1, h, m));
    for (const loc of ["en-US", "de-DE", "ja-JP"]) {
      out.clock[loc] = [
        new Intl.DateTimeFormat(loc, {hour: "numeric", timeZone: "UTC"}).format(at(9, 0)),
        new Intl.DateTimeFormat(loc, {timeStyle: "short", timeZone: "UTC"}).format(at(9, 5)),
      ].map(s => s.replace(/\u202f/g, " "));
    }
    for (const loc of ["en-US", "he-IL", "en-IN"]) {
      const l = new Intl.Locale(loc);
      out.weekend[loc] = (l.getWeekInfo?.() ?? l.weekInfo).weekend.map(d => d % 7 + 1).sort();
      out.names[loc] = [...Array(7).keys()].map(i =>
        new Intl.DateTimeFormat(loc, {weekday: "long", timeZone: "UTC"})
          .format(new Date(Date.UTC(2025, 5, 8 + i, 12))));
    }
    console.log(JSON.stringify(out));
  )";
  auto result = test::run({"node", "-e", script});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto node = nlohmann::json::parse(result.out);
  for (const char* loc : {"en-US", "de-DE", "ja-JP"}) {
    std::string icu(loc);
    // Node takes "en-US" where ICU uses "en_US". Index 2 is the separator only because these
    // language codes all have two letters.
    icu[2] = '_';
    EXPECT_EQ(ClockText::string(540, in(icu.c_str())), node["clock"][loc][0].get<std::string>());
    EXPECT_EQ(ClockText::string(545, in(icu.c_str())), node["clock"][loc][1].get<std::string>());
  }
  for (const char* loc : {"en-US", "he-IL", "en-IN"}) {
    std::string icu(loc);
    icu[2] = '_';
    const Calendar cal = in(icu.c_str());
    std::vector<int> weekend;
    std::vector<std::string> names;
    for (int day = 0; day < 7; ++day) {
      // Day 0 is Sunday 8 June, so day + 1 is the weekday number, and the weekend list comes out
      // ascending like Node's sorted one.
      const Date noon = calendar::date({2025, 6, 8 + day, 12, 0, 0}, cal.zone()).value();
      if (cal.isWeekend(noon).value()) weekend.push_back(day + 1);
      names.push_back(cal.weekdayName(day + 1));
    }
    EXPECT_EQ(weekend, node["weekend"][loc].get<std::vector<int>>()) << loc;
    EXPECT_EQ(names, node["names"][loc].get<std::vector<std::string>>()) << loc;
  }
}

TEST(ClockText, ThreadsFormatAtTheSameTime) {
  std::vector<std::thread> threads;
  // Each thread writes only its own element, and the vector is read after the joins, so the
  // counters need no lock.
  std::vector<int> wrong(4, 0);
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      const Calendar us = in("en_US");
      const Calendar de = in("de_DE");
      for (int k = 0; k < 500; ++k) {
        // Odd threads format in English and even ones in German, so state mixed up between threads
        // would show as the wrong text.
        if (ClockText::string(545, i % 2 ? us : de) != (i % 2 ? "9:05 AM" : "09:05")) ++wrong[i];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace kelvo
