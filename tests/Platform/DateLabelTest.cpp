#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Calendar.h"
#include "support/Subprocess.h"

namespace kelvo {
namespace {

using calendar::TimeZone;

TEST(DateLabelTest, EnglishLabelAndEmptyForDatesThatAreNotFinite) {
  const TimeZone utc = TimeZone::utc();
  // 2026-01-05 12:00 UTC.
  EXPECT_EQ(calendar::dateLabel(1767614400.0, "en_US", utc), "Jan 5, 2026");
  EXPECT_EQ(calendar::dateLabel(std::nan(""), "en_US", utc), "");
  EXPECT_EQ(calendar::dateLabel(std::numeric_limits<double>::infinity(), "en_US", utc), "");
}

// Instants around both clock changes of 2026 in Berlin and New York and around midnights.
std::vector<double> sampleDates() {
  std::vector<double> dates;
  for (double base : {1767614400.0, 1774746000.0, 1792890000.0, 1773000000.0, 1.0e9, -1.0e9}) {
    for (int hour = -26; hour <= 26; hour += 3) dates.push_back(base + hour * 3600.0 + 17);
  }
  return dates;
}

// The labels agree with an independent PyICU formatting (Debian's own interpreter: the PATH's
// python3 may lack the binding), Thai and Japanese forced onto the Gregorian calendar. One run
// of the oracle serves the whole table.
TEST(DateLabelTest, AgreesWithPyICUInFourLocalesAndTwoZones) {
  const std::vector<std::string> locales = {"de_DE", "fr_FR", "ja_JP", "th_TH", "en_US"};
  const std::vector<std::string> zones = {"Europe/Berlin", "America/New_York"};
  std::ostringstream input;
  std::vector<std::string> ours;
  for (const std::string& locale : locales) {
    for (const std::string& zoneName : zones) {
      const TimeZone zone = *TimeZone::named(zoneName);
      for (double date : sampleDates()) {
        input << locale << '\t' << zoneName << '\t' << std::to_string(date) << '\n';
        ours.push_back(calendar::dateLabel(date, locale, zone));
      }
    }
  }
  test::RunOptions options;
  options.input = input.str();
  test::RunResult result =
      test::run({"/usr/bin/python3",
                 std::string(KELVO_SOURCE_DIR) + "/tests/Intents/data/date_label_oracle.py"},
                options);
  ASSERT_EQ(result.status, 0) << result.err;
  std::istringstream lines(result.out);
  std::string line;
  std::size_t i = 0;
  while (std::getline(lines, line)) {
    ASSERT_LT(i, ours.size());
    EXPECT_EQ(ours[i], line) << "row " << i;
    ++i;
  }
  EXPECT_EQ(i, ours.size());
  // Thai years stay Gregorian (2026, not 2569).
  EXPECT_NE(calendar::dateLabel(1767614400.0, "th_TH", TimeZone::utc()).find("2026"),
            std::string::npos);
}

TEST(DateLabelTest, PosixRuleZoneGivesItsNamedTwinsLabels) {
  const TimeZone rule = *TimeZone::posixRule("CET-1CEST,M3.5.0,M10.5.0/3");
  const TimeZone named = *TimeZone::named("Europe/Berlin");
  const TimeZone eastRule = *TimeZone::posixRule("EST5EDT,M3.2.0,M11.1.0");
  const TimeZone eastNamed = *TimeZone::named("America/New_York");
  for (double date : sampleDates()) {
    if (date < 1.2e9) continue;  // the rules state today's changes only
    for (const char* locale : {"en_US", "de_DE"}) {
      EXPECT_EQ(calendar::dateLabel(date, locale, rule), calendar::dateLabel(date, locale, named))
          << date;
      EXPECT_EQ(calendar::dateLabel(date, locale, eastRule),
                calendar::dateLabel(date, locale, eastNamed))
          << date;
    }
  }
  // 23:30 UTC on 4 January is already 5 January in Berlin's rule, still the 4th in UTC.
  EXPECT_EQ(calendar::dateLabel(1767569400.0, "en_US", rule), "Jan 5, 2026");
  EXPECT_EQ(calendar::dateLabel(1767569400.0, "en_US", TimeZone::utc()), "Jan 4, 2026");
}

}  // namespace
}  // namespace kelvo
