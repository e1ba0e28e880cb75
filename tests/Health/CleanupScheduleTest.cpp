/*
 * Checks when an automatic cleanup runs, what it may take, what it reports and how its settings
 * are stored. Times are passed in as Unix seconds with a calendar for the zone, so the expected
 * results don't depend on the current time. Runs around clock changes are compared with answers
 * computed by a Python process. The remaining tests cover disk space limits, category scopes,
 * exclusions on a real temporary folder and JSON that must be complete to be accepted.
 */
#include "Health/CleanupSchedule.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

// The zone must be a name the lookup knows, since its result is dereferenced directly.
calendar::Calendar calendarIn(const std::string& zone) {
  return calendar::Calendar(*calendar::TimeZone::named(zone), 1, 1);
}

// A new schedule has no frequency, so it has no next run and isn't due even when no cleanup has
// ever run. The low disk option alone is enough to turn it on.
TEST(CleanupScheduleTest, OffAndOn) {
  CleanupSchedule schedule;
  auto cal = calendarIn("UTC");
  EXPECT_FALSE(schedule.isOn());
  EXPECT_FALSE(schedule.isDue(std::nullopt, 1'700'000'000, cal));
  EXPECT_EQ(schedule.nextRun(1'700'000'000, cal), std::nullopt);
  schedule.whenDiskLow = true;
  EXPECT_TRUE(schedule.isOn());
}

TEST(CleanupScheduleTest, DueTimes) {
  auto cal = calendarIn("UTC");
  const double mondayTen = 1'705'312'800;  // Monday 15 January 2024 10:00 UTC
  CleanupSchedule daily;
  daily.frequency = CleanupSchedule::Frequency::daily;
  // The next run is counted from the last one: after Monday 10:00 it falls on Tuesday 10:00,
  // 86,400 seconds later. A minute before that it isn't due; at that very second it is.
  EXPECT_FALSE(daily.isDue(mondayTen, mondayTen + 86'400 - 60, cal));
  EXPECT_TRUE(daily.isDue(mondayTen, mondayTen + 86'400, cal));
  // With no earlier run the schedule is due straight away, here at 11:00 and not at its set hour.
  EXPECT_TRUE(daily.isDue(std::nullopt, mondayTen + 3600, cal));
  CleanupSchedule weekly;
  weekly.frequency = CleanupSchedule::Frequency::weekly;
  // Only the frequency was set, so this also fixes the defaults: hour 10 and weekday 2, which is
  // Monday when Sunday is 1.
  EXPECT_EQ(weekly.nextRun(mondayTen - 1, cal), mondayTen);
  EXPECT_FALSE(weekly.isDue(mondayTen, mondayTen + 7 * 86'400 - 1, cal));
  EXPECT_TRUE(weekly.isDue(mondayTen, mondayTen + 7 * 86'400, cal));
  EXPECT_TRUE(weekly.isDue(std::nullopt, mondayTen + 3 * 86'400, cal));
  // Stored values out of range never make a run due.
  for (auto [hour, weekday] :
       std::vector<std::pair<int, int>>{{24, 2}, {-1, 2}, {10, 0}, {10, 8}}) {
    // Each copy has one bad field. Hours run from 0 to 23 and weekdays from 1 to 7, so the four
    // pairs lie just outside each end.
    CleanupSchedule bad = weekly;
    bad.hour = hour;
    bad.weekday = weekday;
    EXPECT_EQ(bad.nextRun(mondayTen, cal), std::nullopt) << hour << " " << weekday;
    // A missing last run normally makes a weekly schedule due, as above, but not when no next run
    // can be worked out.
    EXPECT_FALSE(bad.isDue(std::nullopt, mondayTen, cal));
  }
}

// Next runs around both daylight-saving changes of two zones, against python3's zoneinfo
// (a skipped 02:00 becomes 03:00; a repeated 02:00 counts once, at its first occurrence).
TEST(CleanupScheduleTest, NextRunsMatchZoneinfo) {
  // For each zone and date the script tries three start times and two hours, printing the next
  // daily, Sunday and Monday runs. isoweekday() % 7 + 1 turns Python's Sunday 7 into 1 and Monday
  // 1 into 2, the numbering the schedule uses. The search goes past a week because a weekly run
  // whose hour has passed today is found seven days on.
  const std::string script = R"(
import sys, datetime, zoneinfo
def wall(z, y, m, d, h, mi):
  return datetime.datetime(y, m, d, h, mi, tzinfo=z).timestamp()
def next_run(z, after, hour, weekday):
  day = datetime.datetime.fromtimestamp(after, z).date()
  for k in range(0, 9):
    d = day + datetime.timedelta(days=k)
    if weekday is not None and d.isoweekday() % 7 + 1 != weekday: continue
    t = wall(z, d.year, d.month, d.day, hour, 0)
    if t > after: return int(t)
for line in sys.stdin.read().split():
  name, date = line.split('|')
  z = zoneinfo.ZoneInfo(name)
  y, m, d = map(int, date.split('-'))
  for h, mi in ((1, 30), (2, 30), (3, 30)):
    after = wall(z, y, m, d, h, mi)
    for hour in (10, 2):
      print(int(after), hour, next_run(z, after, hour, None), next_run(z, after, hour, 1), next_run(z, after, hour, 2))
)";
  // All four dates are Sundays, so the Sunday column can land on the day of the change itself.
  const std::vector<std::pair<std::string, std::string>> days{{"America/New_York", "2024-03-10"},
                                                              {"America/New_York", "2024-11-03"},
                                                              {"Europe/Berlin", "2024-03-31"},
                                                              {"Europe/Berlin", "2024-10-27"}};
  std::string input;
  for (const auto& [zone, day] : days) input += zone + "|" + day + "\n";
  test::RunOptions options;
  options.input = input;
  auto oracle = test::run({"python3", "-c", script}, options);
  ASSERT_EQ(oracle.status, 0) << oracle.err;
  std::istringstream rows(oracle.out);
  int checked = 0;
  // The output rows carry no zone name, so this loop must go through the days in the order they
  // were written to the input.
  for (const auto& [zone, day] : days) {
    auto cal = calendarIn(zone);
    // Three start times by two hours make six rows for each day.
    for (int row = 0; row < 6; ++row) {
      long long after = 0, daily = 0, sunday = 0, monday = 0;
      int hour = 0;
      rows >> after >> hour >> daily >> sunday >> monday;
      CleanupSchedule schedule;
      schedule.hour = hour;
      schedule.frequency = CleanupSchedule::Frequency::daily;
      EXPECT_EQ(schedule.nextRun(static_cast<double>(after), cal), static_cast<double>(daily))
          << zone << " after " << after << " hour " << hour;
      schedule.frequency = CleanupSchedule::Frequency::weekly;
      schedule.weekday = 1;
      EXPECT_EQ(schedule.nextRun(static_cast<double>(after), cal), static_cast<double>(sunday))
          << zone << " after " << after << " hour " << hour << " Sundays";
      schedule.weekday = 2;
      EXPECT_EQ(schedule.nextRun(static_cast<double>(after), cal), static_cast<double>(monday))
          << zone << " after " << after << " hour " << hour << " Mondays";
      ++checked;
    }
  }
  // Four days of six rows each; this catches loops that compare fewer rows than intended.
  EXPECT_EQ(checked, 24);
}

TEST(CleanupScheduleTest, LowDiskAndTrashBoundaries) {
  CleanupSchedule schedule;
  schedule.whenDiskLow = true;
  const double now = 1'700'000'000;
  // The limit fits the smaller of 50 GB and 15 percent of the disk: 1 TB gives 150 GB, so 50 GB
  // applies, while 100 GB gives 15 GB. Free space exactly at the limit is not low.
  EXPECT_TRUE(schedule.lowDiskDue(49'999'999'999, 1'000'000'000'000, std::nullopt, now, false));
  EXPECT_FALSE(schedule.lowDiskDue(50'000'000'000, 1'000'000'000'000, std::nullopt, now, false));
  EXPECT_TRUE(schedule.lowDiskDue(14'999'999'999, 100'000'000'000, std::nullopt, now, false));
  EXPECT_FALSE(schedule.lowDiskDue(15'000'000'000, 100'000'000'000, std::nullopt, now, false));
  // Another low disk run has to wait until more than a day has passed; exactly 86,400 seconds is
  // still too soon.
  EXPECT_FALSE(schedule.lowDiskDue(1, 100'000'000'000, now - 86'400, now, false));
  EXPECT_TRUE(schedule.lowDiskDue(1, 100'000'000'000, now - 86'401, now, false));
  EXPECT_FALSE(schedule.lowDiskDue(1, 100'000'000'000, std::nullopt, now, true));
  // A total of zero gives no share to compare with, so even one free byte doesn't start a run.
  EXPECT_FALSE(schedule.lowDiskDue(1, 0, std::nullopt, now, false));
  // Multiplying this total by 15 would overflow 64 bits, so the share has to be worked out another
  // way.
  EXPECT_TRUE(schedule.lowDiskDue(1, INT64_MAX, std::nullopt, now, false));
  // With 1000 as the first argument the answer changes when the third reaches 500, half of it.
  EXPECT_TRUE(CleanupSchedule::trashStillHolds(1000, 0, 499));
  EXPECT_FALSE(CleanupSchedule::trashStillHolds(1000, 0, 500));
  // Zero needs a rule of its own: -5 is below half of zero, yet the answer is false.
  EXPECT_FALSE(CleanupSchedule::trashStillHolds(0, 0, -5));
  // Sizes use decimal units: 1,500,000 bytes is 1.5 MB, not 1.4.
  EXPECT_EQ(CleanupSchedule::emptyTrashHint(1'500'000),
            "1.5 MB from the last cleanup is still in the Trash. Space is only freed when you "
            "empty it.");
  TrashReport refusedOnly;
  // Refusals alone are not reported; the summary reads as if there had been nothing to do.
  refusedOnly.refused = {{"/a", "System folder"}};
  EXPECT_EQ(CleanupSchedule::summary(refusedOnly), "Nothing needed cleaning.");
  TrashReport moved;
  moved.moved = {"/a"};
  moved.bytes = 2000;
  EXPECT_EQ(CleanupSchedule::summary(moved),
            "Moved 1 item (2 KB) to the Trash. The space comes back when you empty the Trash; "
            "until then you can put anything back.");
}

TEST(CleanupScheduleTest, ScopesAndTakes) {
  files::MemoryFileSystem fs;
  const std::string home = "/Users/u";
  // These three categories have no scope, so a scheduled run has no folders to take from for them.
  EXPECT_EQ(CleanupSchedule::scope(StorageCategory::nodeModules, home), std::nullopt);
  EXPECT_EQ(CleanupSchedule::scope(StorageCategory::downloads, home), std::nullopt);
  EXPECT_EQ(CleanupSchedule::scope(StorageCategory::trash, home), std::nullopt);
  auto xcode = CleanupSchedule::scope(StorageCategory::xcode, home);
  ASSERT_TRUE(xcode);
  EXPECT_EQ(xcode->excludedRoots,
            std::vector<std::string>{"/Users/u/Library/Developer/Xcode/Archives"});
  // The file system is empty, so takes decides from the path alone and doesn't require it to
  // exist. Archives lies in an excluded root; DerivedData beside it doesn't.
  EXPECT_FALSE(CleanupSchedule::takes("/Users/u/Library/Developer/Xcode/Archives/2024/x",
                                      StorageCategory::xcode, home, fs));
  EXPECT_TRUE(CleanupSchedule::takes("/Users/u/Library/Developer/Xcode/DerivedData/App-abc",
                                     StorageCategory::xcode, home, fs));
  EXPECT_FALSE(
      CleanupSchedule::takes("/Users/u/Library/Logs/x", StorageCategory::downloads, home, fs));
}

TEST(CleanupScheduleTest, ExclusionsFollowLinksAndWholeNames) {
  test::TempDir temp;
  files::PosixFileSystem fs;
  ASSERT_TRUE(files::makeDirectories(temp.file("real/keep/inner")));
  ASSERT_TRUE(files::makeDirectories(temp.file("real/keeper")));
  ASSERT_EQ(::symlink(temp.file("real").c_str(), temp.file("link").c_str()), 0);
  // The temporary folder may itself be reached through a link, so the expected path is built from
  // its resolved form.
  auto real = fs.realPath(temp.path()).value.value();
  CleanupExclusions exclusions;
  // Adding through the link stores the resolved path, so both spellings of the folder are covered
  // afterwards.
  exclusions.add(temp.file("link/keep"), fs);
  EXPECT_EQ(exclusions.paths, std::set<std::string>{real + "/real/keep"});
  EXPECT_TRUE(exclusions.excludes(temp.file("link/keep/inner"), fs));
  EXPECT_TRUE(exclusions.excludes(real + "/real/keep/inner", fs));
  // "keeper" begins with "keep" but is a different folder, so a plain prefix comparison would
  // wrongly exclude it.
  EXPECT_FALSE(exclusions.excludes(temp.file("real/keeper"), fs));
  // remove has to resolve the path just as add did, or the link's spelling would not match the
  // stored entry.
  exclusions.remove(temp.file("link/keep"), fs);
  EXPECT_TRUE(exclusions.paths.empty());
  // A relative path can't be resolved, so it is matched as written and still covers what lies
  // below it.
  exclusions.add("relative/x", fs);
  EXPECT_TRUE(exclusions.excludes("relative/x/y", fs));
}

TEST(CleanupScheduleTest, StrictDocuments) {
  CleanupSchedule schedule;
  schedule.frequency = CleanupSchedule::Frequency::weekly;
  // Hour and frequency differ from the defaults, so a field lost in writing or reading would make
  // the round trip fail.
  schedule.hour = 3;
  EXPECT_EQ(CleanupSchedule::fromJSON(schedule.toJSON()), schedule);
  // Only lowDiskBytes is absent here, and that is enough to reject the document.
  EXPECT_EQ(CleanupSchedule::fromJSON(
                R"({"frequency":"daily","hour":10,"weekday":2,"whenDiskLow":false})"),
            std::nullopt);
  // Frequency names are case-sensitive, so "Weekly" isn't read as weekly.
  EXPECT_EQ(
      CleanupSchedule::fromJSON(
          R"({"frequency":"Weekly","hour":10,"weekday":2,"whenDiskLow":false,"lowDiskBytes":1})"),
      std::nullopt);
  EXPECT_EQ(
      CleanupSchedule::fromJSON(
          R"({"frequency":"weekly","hour":"10","weekday":2,"whenDiskLow":false,"lowDiskBytes":1})"),
      std::nullopt);
  CleanupExclusions exclusions{{"/a", "/b c"}};
  EXPECT_EQ(CleanupExclusions::fromJSON(exclusions.toJSON()), exclusions);
  EXPECT_EQ(CleanupExclusions::fromJSON(R"({"other":[]})"), std::nullopt);
  // One entry of the wrong type rejects the whole list, so a damaged document can't pass as a
  // shorter list of exclusions.
  EXPECT_EQ(CleanupExclusions::fromJSON(R"({"paths":[1]})"), std::nullopt);
}

}  // namespace
}  // namespace kelvo
