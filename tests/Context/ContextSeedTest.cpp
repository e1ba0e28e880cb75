/*
 * Checks the demo events against values that don't come from the code that makes them. The seed
 * gets a noon, a calendar, a number of days and a home folder, and returns the events of the days
 * before that noon in time order. Python's time zone rules judge the wall times, and the facts
 * learned from four weeks of events are compared with text files kept beside the tests. The last
 * test runs several learning passes at once over one shared input.
 */
#include "Context/ContextSeed.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "Context/ContextLearners.h"
#include "support/Subprocess.h"

namespace kelvo {
namespace {

using calendar::Calendar;
using calendar::TimeZone;

// The wall times of each schedule, written out by hand.
const std::vector<std::string> kWeekendTimes = {
    "10:25", "10:25", "10:26", "10:26", "10:30", "10:30", "10:50", "11:10", "11:30", "11:50",
    "12:10", "12:40", "21:50", "21:50", "21:52", "21:52", "22:12", "22:32", "22:41"};

// Builds one working day in time order. The first block has 36 times and the evening block 15,
// which makes 51; the six afternoon times between them on Tuesday and Thursday make 57. A repeated
// time is a separate event in the same minute, so duplicates count.
std::vector<std::string> weekdayTimes(bool tuesdayOrThursday) {
  std::vector<std::string> times = {
      "08:50", "08:50", "08:50", "08:50", "08:55", "08:56", "08:57", "09:30", "09:30",
      "09:30", "09:31", "09:45", "09:50", "09:50", "10:10", "10:30", "10:50", "11:10",
      "11:30", "11:50", "12:00", "12:00", "12:20", "12:30", "12:30", "12:50", "13:10",
      "13:30", "13:30", "13:50", "14:10", "14:11", "14:15", "14:15", "14:35", "14:55"};
  if (tuesdayOrThursday) {
    for (const char* t : {"15:00", "15:00", "15:20", "15:40", "16:00", "16:20"}) {
      times.push_back(t);
    }
  }
  for (const char* t : {"16:30", "16:30", "16:50", "17:10", "17:30", "17:30", "18:00", "21:40",
                        "21:40", "21:40", "21:42", "21:42", "22:02", "22:22", "22:31"}) {
    times.push_back(t);
  }
  return times;
}

// Noon is wall time in the calendar's zone, so one date gives different instants: 9 June 2025 is
// 16:00 UTC for New York and 10:00 UTC for Berlin.
Date noonOn(const Calendar& cal, int y, int m, int d) {
  return calendar::date({y, m, d, 12, 0, 0}, cal.zone()).value();
}

TEST(ContextSeed, CountsAndWallTimesAcrossZonesAndLocales) {
  struct Locale {
    const char* id;
    std::set<std::string> weekend;  // as python's %a writes them
    // Events in seven days, at 51 for a plain working day, 57 for Tuesday and Thursday and 19 for
    // a weekend day. en_US gives 3 * 51 + 2 * 57 + 2 * 19 = 305. en_IN also works on Saturday: 4 *
    // 51 + 2 * 57 + 19 = 337.
    std::size_t count;
  } locales[] = {
      {"en_US", {"Sat", "Sun"}, 305},
      {"he_IL", {"Fri", "Sat"}, 305},
      {"en_IN", {"Sun"}, 337},
  };
  struct Run {
    std::string label;
    std::string zone;
    const Locale* locale;
    std::vector<ContextEvent> events;
  };
  std::vector<Run> runs;
  for (const char* zone : {"UTC", "America/New_York", "Europe/Berlin"}) {
    for (const auto& locale : locales) {
      // A Monday in June, and the Monday after Berlin's clocks went forward on 30 March 2025.
      for (auto [m, d] : {std::pair{6, 9}, std::pair{3, 31}}) {
        const Calendar cal(TimeZone::named(zone).value(), locale.id);
        auto events = ContextSeed::demo(noonOn(cal, 2025, m, d), cal, 7, "/Users/ann");
        std::string label = std::string(zone) + " " + locale.id + " " + std::to_string(m);
        EXPECT_EQ(events.size(), locale.count) << label;
        for (std::size_t i = 1; i < events.size(); ++i) {
          EXPECT_LE(events[i - 1].time, events[i].time) << label << " #" << i;
        }
        runs.push_back({label, zone, &locale, std::move(events)});
      }
    }
  }
  // python3's zoneinfo names the local weekday, day and time of every event.
  std::string input;
  // One python process answers for all 18 runs. Its answers carry no label and are matched by
  // order alone, so the loop that reads them must walk runs and events exactly as this one does.
  for (const auto& run : runs) {
    for (const auto& e : run.events) {
      char number[32];
      // to_chars writes no terminating zero, so the string is cut at the returned pointer. The
      // cast drops any fraction of a second, which int() in the script would refuse.
      auto end = std::to_chars(number, number + sizeof number, static_cast<long long>(e.time)).ptr;
      input += run.zone + " " + std::string(number, end) + "\n";
    }
  }
  const char* script =
      "import sys, datetime, zoneinfo\n"
      "for line in sys.stdin:\n"
      "    zone, t = line.split()\n"
      "    d = datetime.datetime.fromtimestamp(int(t), zoneinfo.ZoneInfo(zone))\n"
      "    print(d.strftime('%Y-%m-%d %a %H:%M'))\n";
  test::RunOptions options;
  options.input = input;
  auto result = test::run({"python3", "-c", script}, options);
  ASSERT_EQ(result.status, 0) << result.err;
  std::istringstream lines(result.out);
  for (const auto& run : runs) {
    std::map<std::string, std::pair<std::string, std::vector<std::string>>> days;  // date
    for (std::size_t i = 0; i < run.events.size(); ++i) {
      std::string date, weekday, time;
      ASSERT_TRUE(lines >> date >> weekday >> time);
      days[date].first = weekday;
      days[date].second.push_back(time);
    }
    // An event pushed past midnight by a wrong offset could open an eighth date.
    EXPECT_EQ(days.size(), 7u) << run.label;
    for (const auto& [date, day] : days) {
      const auto& [weekday, times] = day;
      const auto expected = run.locale->weekend.contains(weekday)
                                ? kWeekendTimes
                                : weekdayTimes(weekday == "Tue" || weekday == "Thu");
      EXPECT_EQ(times, expected) << run.label << " " << date << " " << weekday;
    }
  }
  // Sunday 30 March 2025, 10:25 in Berlin, the day its clocks went forward.
  const Calendar berlin(TimeZone::named("Europe/Berlin").value(), "en_US");
  auto week = ContextSeed::demo(noonOn(berlin, 2025, 3, 31), berlin, 1, "/h");
  ASSERT_EQ(week.size(), 19u);
  // Berlin is two hours ahead of UTC by then, so 10:25 is 08:25 UTC. With the winter offset the
  // value would be 3600 higher.
  EXPECT_EQ(week.front().time, 1743323100);
}

TEST(ContextSeed, DaysPathsAndDisplays) {
  const Calendar cal(TimeZone::named("America/New_York").value(), "en_US");
  const Date tuesday = noonOn(cal, 2025, 6, 10);
  EXPECT_TRUE(ContextSeed::demo(tuesday, cal, 0, "/h").empty());
  EXPECT_TRUE(ContextSeed::demo(tuesday, cal, -1, "/h").empty());
  auto yesterday = ContextSeed::demo(tuesday, cal, 1, "/Users/ann");
  ASSERT_EQ(yesterday.size(), 51u);
  EXPECT_GE(yesterday.front().time, noonOn(cal, 2025, 6, 9) - 12 * 3600);
  // Trailing slashes on the home folder are dropped, so they change nothing in the events.
  EXPECT_EQ(ContextSeed::demo(tuesday, cal, 1, "/Users/ann/"), yesterday);
  EXPECT_EQ(ContextSeed::demo(tuesday, cal, 1, "/Users/ann//"), yesterday);
  std::size_t withPath = 0;
  for (const auto& e : yesterday) {
    if (e.path) {
      ++withPath;
      EXPECT_EQ(*e.path, "/Users/ann/code/kelvo");
      EXPECT_EQ(e.subject, "com.apple.dt.Xcode");
    }
    if (e.kind == ContextEvent::Kind::displays && e.value == 1) {
      EXPECT_EQ(DisplaySet::fromSignature(e.subject), ContextSeed::desk());
      EXPECT_EQ(e.detail, "LG UltraFine");
    }
  }
  // The checks in the loop also pass when no event has a path; this count proves that some do.
  EXPECT_EQ(withPath, 16u);
  EXPECT_EQ(ContextSeed::desk().signature(), "LG UltraFine#5b1c|builtin");
  EXPECT_EQ(ContextSeed::laptop().summary(), "Built-in display");
}

// ---- The learning pass over four weeks of the seed ----------------------------------------------

std::string numberContextSeed(double value) {
  char buffer[64];
  // Without a precision, to_chars gives the shortest text that reads back as the same double,
  // whatever the locale: 0.1 becomes "0.1", where std::to_string gives "0.100000". Even a tiny
  // change in a confidence shows in the golden text.
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

std::string describeContextSeed(const std::vector<LearnedFact>& facts) {
  std::string out;
  for (const auto& f : facts) {
    out += "id: " + f.id + "\n";
    out += "kind: " + std::string(toString(f.kind)) + "\n";
    out += "label: " + f.label + "\n";
    out += "reason: " + f.reason + "\n";
    out += "evidence: " + std::to_string(f.evidence) + "\n";
    out += "confidence: " + numberContextSeed(f.confidence) + "\n";
    out += "seen: " + calendar::iso8601UTC(f.firstSeen) + " to " +
           calendar::iso8601UTC(f.lastSeen) + "\n";
    for (const auto& [key, value] : f.attributes) out += "  " + key + ": " + value + "\n";
    out += "\n";
  }
  return out;
}

TEST(ContextSeed, LearningPassOverFourWeeksMatchesTheReviewedFacts) {
  for (const char* zone : {"UTC", "Europe/Berlin"}) {
    const Calendar cal(TimeZone::named(zone).value(), "en_US");
    // Monday 14 April 2025: the four weeks before it hold Berlin's spring clock change.
    const Date now = noonOn(cal, 2025, 4, 14);
    LearnerInput input(ContextSeed::demo(now, cal, 28, "/Users/ann"), cal, now);
    const std::string text = describeContextSeed(ContextLearning::learnAll(input));
    std::string name = zone;
    std::replace(name.begin(), name.end(), '/', '-');
    const std::string path =
        std::string(KELVO_SOURCE_DIR) + "/tests/Context/data/learned-seed-" + name + ".txt";
    // Setting the variable, even to an empty value, rewrites the golden file. The temporary stream
    // closes at the end of its statement, so the read below sees the full new text and compares it
    // with itself; the new facts must then be judged by reading the file.
    if (std::getenv("KELVO_UPDATE_GOLDEN")) {
      std::ofstream(path) << text;
    }
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(text, golden.str()) << zone;
  }
}

TEST(ContextSeed, PassesOverOneInputRunTogether) {
  const Calendar cal(TimeZone::named("America/New_York").value(), "en_US");
  const Date now = noonOn(cal, 2025, 4, 14);
  const LearnerInput input(ContextSeed::demo(now, cal, 14, "/Users/ann"), cal, now);
  const auto expected = ContextLearning::learnAll(input);
  // Two empty lists are equal, so without this the threads could agree on nothing.
  ASSERT_FALSE(expected.empty());
  std::vector<std::thread> threads;
  // One element a thread: std::vector<bool> packs its elements into shared words, so
  // threads writing neighbours would race and lose each other's answers.
  std::vector<char> same(4, 0);
  for (std::size_t i = 0; i < same.size(); ++i) {
    // i is captured by value because the loop changes it while the threads run. The rest is shared
    // by reference and stays alive until the joins below, which must also come before same is
    // read.
    threads.emplace_back([&, i] { same[i] = ContextLearning::learnAll(input) == expected; });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(same, std::vector<char>(4, 1));
}

}  // namespace
}  // namespace kelvo
