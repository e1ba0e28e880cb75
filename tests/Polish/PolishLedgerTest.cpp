/*
 * Exercises the record of polish runs from single entry to file: pricing and token totals of one
 * record, the figures for today and this week drawn from many, and the ledger that stores them.
 * PolishStats gets its records, time, zone and first weekday as arguments, so its results do not
 * hang on the machine's clock. The ledger tests write a file by hand, open a ledger on it, and
 * often open a second one on the same path to see what reached the disk. Python serves as an
 * independent judge of the file format and of week starts.
 */
#include "Polish/PolishLedger.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using Outcome = PolishRecord::Outcome;
using std::nullopt;

const calendar::TimeZone utc = calendar::TimeZone::utc();
// Weekdays count from Sunday as 1, as the calendar functions expect; 8 is refused further down.
constexpr int sunday = 1;
constexpr int monday = 2;

// The defaults keep expected values easy to work out: 10 input tokens at 1 dollar per million cost
// 10e-6, and the local time is half the total.
PolishRecord run(Date date, Outcome outcome = Outcome::accepted, std::int64_t totalMs = 100,
                 std::string model = "claude-haiku-4-5", std::int64_t tokens = 10) {
  return PolishRecord::make(date, "mail", std::move(model), tokens, 0, 0, 0, 0, outcome, totalMs,
                            totalMs / 2);
}

std::string readAllPolishLedger(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void writeAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> asideCopiesPolishLedger(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.find(".corrupt-") != std::string::npos) names.push_back(name);
  }
  return names;
}

// The cache counts are left out, as in a file that does not have them. Anything passed as extra
// lands before the closing brace and must begin with a comma.
std::string recordText(int n, const std::string& extra = "") {
  return R"({"date":)" + std::to_string(n) +
         R"(,"app":"a","model":"m","inputTokens":1,"outputTokens":2,"outcome":"accepted","totalMs":3,"localMs":4)" +
         extra + "}";
}

std::string fileOf(int count) {
  std::string text = "[";
  // The number is the date as stored, counted from 2001, so records read from these files carry
  // dates far above the small ones the tests add.
  for (int i = 0; i < count; ++i) text += (i ? "," : "") + recordText(i);
  return text + "]";
}

TEST(PolishRecord, CapsTheOneHourCountOnlyWhenBuiltAndPricesFileRecordsSafely) {
  // A one-hour count is part of the writes, so 250 out of 100 is cut to 100.
  EXPECT_EQ(PolishRecord::make(0, "a", "m", 0, 0, 0, 100, 250, Outcome::accepted, 0, 0)
                .cacheWrite1hTokens,
            100);
  // haiku 4.5: input 1, output 5 dollars per million; 5-minute writes at 1.25, 1-hour at 2.
  const auto priced = [](std::int64_t in, std::int64_t out, std::int64_t read, std::int64_t write,
                         std::int64_t write1h) {
    // Fields are set after building, which goes around the cap in make and yields records such as
    // decoding can produce.
    PolishRecord record = run(0);
    record.inputTokens = in;
    record.outputTokens = out;
    record.cacheReadTokens = read;
    record.cacheWriteTokens = write;
    record.cacheWrite1hTokens = write1h;  // as a file may hold it
    return record;
  };
  // Of a million writes 400,000 are one-hour ones: 1 + 5 + 0.75 + 0.8 = 7.55 dollars.
  EXPECT_DOUBLE_EQ(*priced(1'000'000, 1'000'000, 0, 1'000'000, 400'000).cost(),
                   1 + 5 + 0.6 * 1.25 + 0.4 * 2);
  // More one-hour writes than writes: the writes are all one-hour, never a negative 5-minute
  // part.
  EXPECT_DOUBLE_EQ(*priced(0, 0, 0, 1'000'000, 3'000'000).cost(), 2.0);
  // Negative counts read as 0.
  EXPECT_DOUBLE_EQ(*priced(-5'000'000, 1'000'000, -1, -7, -9).cost(), 5.0);
  // The negative counts add nothing, so 10 + 3 = 13. The next total stops at the largest value
  // instead of overflowing.
  EXPECT_EQ(priced(-5, 10, -1, 3, 0).totalTokens(), 13);
  const std::int64_t big = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(priced(big, big, 1, 1, 0).totalTokens(), big);

  // Zero and nullopt mean different things: running on the device is free, while an unknown model
  // has no known price. The name is compared with case, so "ON-DEVICE" is unknown.
  EXPECT_EQ(run(0, Outcome::accepted, 0, "on-device", 5000).cost(), 0.0);
  EXPECT_EQ(run(0, Outcome::accepted, 0, "ON-DEVICE", 5000).cost(), nullopt);
  EXPECT_EQ(run(0, Outcome::accepted, 0, "no-such-model").cost(), nullopt);
}

TEST(PolishStats, WindowsCountsAndAverages) {
  // Wednesday 2025-01-15 12:00 UTC; today starts 1736899200, the Monday week 1736726400, the
  // Sunday week 1736640000.
  const Date now = 1736942400;
  const Date today = 1736899200;
  const Date mondayWeek = 1736726400;
  const Date sundayWeek = 1736640000;
  struct Case {
    const char* name;
    std::vector<PolishRecord> records;
    int firstWeekday;
    PolishStats expected;
  };
  PolishStats empty;
  // Expected values are count, tokens and cost for today, the same for the week, then average
  // total and local milliseconds and the number undone. The averages and the undone count ignore
  // the windows, which is why a run outside the week still gives 100 and 50. Failed and rejected
  // runs are not timed: (100 + 101) / 2 gives 100 and the failed 9 is skipped. A negative duration
  // still counts as a run of 0, so -1000 and 100 average 50.
  const std::vector<Case> cases = {
      {"empty", {}, monday, empty},
      {"start of today counts twice",
       {run(today)},
       monday,
       {1, 10, 10e-6, 1, 10, 10e-6, 100, 50, 0}},
      {"a second before today: week only",
       {run(today - 1)},
       monday,
       {0, 0, 0, 1, 10, 10e-6, 100, 50, 0}},
      {"preceding Sunday is outside a Monday week",
       {run(sundayWeek + 3600)},
       monday,
       {0, 0, 0, 0, 0, 0, 100, 50, 0}},
      {"but inside a Sunday week",
       {run(sundayWeek + 3600)},
       sunday,
       {0, 0, 0, 1, 10, 10e-6, 100, 50, 0}},
      {"future records count; undone of last month counts",
       {run(now + 86400 * 30), run(mondayWeek - 86400 * 30, Outcome::undone)},
       monday,
       {1, 10, 10e-6, 1, 10, 10e-6, 100, 50, 1}},
      {"on-device and unpriced add tokens, no cost",
       {run(today, Outcome::failed, 0, "on-device", 5000),
        run(today, Outcome::rejected, 0, "no-such-model", 7)},
       monday,
       {2, 5007, 0, 2, 5007, 0, nullopt, nullopt, 0}},
      {"averages drop the remainder",
       {run(0, Outcome::accepted, 100), run(0, Outcome::unchanged, 101),
        run(0, Outcome::failed, 9)},
       monday,
       {0, 0, 0, 0, 0, 0, 100, 50, 0}},
      {"negative durations read as 0",
       {run(0, Outcome::accepted, -1000), run(0, Outcome::accepted, 100)},
       monday,
       {0, 0, 0, 0, 0, 0, 50, 25, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PolishStats::make(c.records, now, utc, c.firstWeekday), c.expected) << c.name;
  }
  // 51 timed runs: the oldest (10,000 ms) is left out.
  std::vector<PolishRecord> many{run(0, Outcome::accepted, 10'000)};
  for (int i = 0; i < 50; ++i) many.push_back(run(0, Outcome::undone, 200));
  EXPECT_EQ(PolishStats::make(many, now, utc, monday).averageMs, 200);
  // Sums saturate instead of wrapping.
  const std::int64_t big = std::numeric_limits<std::int64_t>::max();
  PolishStats saturated = PolishStats::make(
      {run(today, Outcome::accepted, big, "m", big), run(today, Outcome::accepted, big, "m", big)},
      now, utc, monday);
  EXPECT_EQ(saturated.todayTokens, big);
  // The sum of the two durations stops at the maximum before it is divided, hence half of it and
  // not the full value.
  EXPECT_EQ(saturated.averageMs, big / 2);
}

TEST(PolishStats, MondayWeeksInBerlinAcrossADaylightSavingChangeAgreeWithZoneinfo) {
  const auto berlin = calendar::TimeZone::named("Europe/Berlin");
  ASSERT_TRUE(berlin);
  // Sunday 2026-03-29 12:00 local, the day clocks go forward, and a Tuesday after it.
  for (const Date now : {1774778400.0, 1774951200.0}) {
    const char* script = R"(
import sys, datetime, zoneinfo
z = zoneinfo.ZoneInfo("Europe/Berlin")
now = datetime.datetime.fromtimestamp(float(sys.argv[1]), z)
today = now.replace(hour=0, minute=0, second=0, microsecond=0)
week = today - datetime.timedelta(days=today.weekday())
print(int(today.timestamp()), int(week.timestamp()))
)";
    const test::RunResult result = test::run({"python3", "-c", script, std::to_string(now)});
    ASSERT_EQ(result.status, 0) << result.err;
    std::istringstream in(result.out);
    Date today = 0;
    Date week = 0;
    in >> today >> week;
    EXPECT_EQ(calendar::startOfWeek(now, *berlin, monday), week);
    // One record on each side of both boundaries: the first lies a second before the week, the
    // other three inside it, and just the last is from today.
    const std::vector<PolishRecord> records = {run(week - 1), run(week), run(today - 1),
                                               run(today)};
    const PolishStats stats = PolishStats::make(records, now, *berlin, monday);
    EXPECT_EQ(stats.weekCount, 3) << now;
    EXPECT_EQ(stats.todayCount, 1) << now;
  }
  // An unusable time or a weekday outside the range gives no result instead of a made-up date.
  EXPECT_EQ(calendar::startOfWeek(std::numeric_limits<double>::quiet_NaN(), utc, monday), nullopt);
  EXPECT_EQ(calendar::startOfWeek(0, utc, 8), nullopt);
}

TEST(Calendar, FirstWeekdayOfTheEnvironmentsLocale) {
  // The arguments are tried in order and the first one set decides. An empty string counts as
  // unset, which is how the second argument wins in the next line. The encoding after the dot and
  // the modifier after @ are dropped, and C becomes en_US_POSIX.
  EXPECT_EQ(calendar::timeLocale(nullptr, nullptr, nullptr), "en_US_POSIX");
  EXPECT_EQ(calendar::timeLocale("", "de_DE.UTF-8", "en_US.UTF-8"), "de_DE");
  EXPECT_EQ(calendar::timeLocale("fr_FR@euro", "de_DE", nullptr), "fr_FR");
  EXPECT_EQ(calendar::timeLocale(nullptr, nullptr, "C.UTF-8"), "en_US_POSIX");
  EXPECT_EQ(calendar::firstWeekday("de_DE"), monday);
  EXPECT_EQ(calendar::firstWeekday("en_US"), sunday);
}

TEST(PolishLedger, FileIsCompactWithElevenKeysOwnerOnlyAndKeepsTheNewest500) {
  test::TempDir dir;
  const std::string path = dir.file("sub/ledger.json");
  PolishLedger ledger(path);
  // The stray byte must be replaced before writing, or the file would not be valid UTF-8 and
  // Python could not read it.
  PolishRecord first = PolishRecord::make(765015900.5 + 978307200, "Mail \xff", "claude-haiku-4-5",
                                          1, 2, 3, 4, 1, Outcome::undone, 5, 6);
  ledger.add(first);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask removes the file type but keeps the special bits, so those must be clear as well.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(dir.file("sub").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // The numbers differ for nearly every field, so swapped fields would show. Keys are compared
  // sorted, which leaves their order in the file open.
  const char* script = R"(
import json, sys
raw = open(sys.argv[1], encoding="utf-8").read()
data = json.loads(raw)
assert raw == json.dumps(data, separators=(",", ":"), ensure_ascii=False), raw
r = data[0]
assert sorted(r) == sorted(["date", "app", "model", "inputTokens", "outputTokens",
    "cacheReadTokens", "cacheWriteTokens", "cacheWrite1hTokens", "outcome", "totalMs",
    "localMs"]), r
assert r["date"] == 765015900.5 and r["app"] == "Mail \ufffd" and r["outcome"] == "undone", r
assert [r[k] for k in ["inputTokens", "outputTokens", "cacheReadTokens", "cacheWriteTokens",
    "cacheWrite1hTokens", "totalMs", "localMs"]] == [1, 2, 3, 4, 1, 5, 6], r
print("ok")
)";
  const test::RunResult result = test::run({"python3", "-c", script, path});
  EXPECT_EQ(result.out, "ok\n") << result.err;

  // The cap is reached from a full file rather than through 500 adds: each add rewrites and
  // syncs the whole file, so filling it one by one costs seconds and shows nothing more.
  const std::string full = dir.file("full.json");
  writeAll(full, fileOf(499));
  PolishLedger capped(full);
  const auto loaded = capped.records();
  ASSERT_EQ(loaded.size(), 499u);
  // 499 + 1 reaches the limit without dropping anything; the next add pushes out the first loaded
  // record, so loaded[1] moves to the front.
  capped.add(run(1000));
  EXPECT_EQ(capped.records().size(), 500u);
  capped.add(run(1001));
  const auto records = capped.records();
  ASSERT_EQ(records.size(), 500u);
  EXPECT_EQ(records.front(), loaded[1]);
  EXPECT_EQ(records[498].date, 1000);
  EXPECT_EQ(records.back().date, 1001);
  EXPECT_EQ(PolishLedger(full).records(), records);
}

TEST(PolishLedger, LoadsAsWrittenAndMarkLastWaitsForTheNextAdd) {
  test::TempDir dir;
  const std::string path = dir.file("ledger.json");
  // More records than the limit of 500, and without cache counts: loading must neither trim the
  // list nor reject the missing keys, which read as 0.
  writeAll(path, fileOf(600));
  PolishLedger ledger(path);
  EXPECT_EQ(ledger.records().size(), 600u);
  EXPECT_EQ(ledger.records()[0].cacheWriteTokens, 0);
  // This changes memory only. The second ledger opened on the path below still finds the old
  // outcome, so a mark is lost if no add follows.
  ledger.markLast(Outcome::undone);
  EXPECT_EQ(PolishLedger(path).records().back().outcome, Outcome::accepted);
  ledger.add(run(1000));
  // The add saves the mark and trims 601 records to the newest 500, which puts the marked record
  // at 498 and the new one at 499.
  const auto reread = PolishLedger(path).records();
  ASSERT_EQ(reread.size(), 500u);
  EXPECT_EQ(reread[498].outcome, Outcome::undone);
  EXPECT_EQ(reread.back().date, 1000);

  PolishLedger empty(std::nullopt);
  // With no records there is nothing to mark, and the call must have no effect.
  empty.markLast(Outcome::undone);
  empty.add(run(1));
  EXPECT_EQ(empty.records().size(), 1u);

  // A record from the file keeps more one-hour writes than writes.
  auto decoded = PolishLedgerFile::decode(
      "[" + recordText(1, R"(,"cacheWriteTokens":1,"cacheWrite1hTokens":5,"x":[])") + "]");
  ASSERT_TRUE(decoded);
  EXPECT_EQ((*decoded)[0].cacheWrite1hTokens, 5);
}

TEST(PolishLedger, AFileThatDoesNotDecodeIsMovedAsideBeforeTheFirstWrite) {
  // An unknown outcome, a missing outcome and a text that breaks off: each makes the whole file
  // undecodable, even where the first record is sound. All elements must be std::string, because
  // the loop's braced list needs a single type.
  for (
      const std::string& bad :
      {"[" + recordText(1) + "," + recordText(2, R"(,"outcome":"great")") + "]",
       std::string(
           R"([{"date":1,"app":"a","model":"m","inputTokens":1,"outputTokens":2,"totalMs":3,"localMs":4}])"),
       std::string("[1.5")}) {
    test::TempDir dir;
    const std::string path = dir.file("ledger.json");
    writeAll(path, bad);
    PolishLedger ledger(path, [] { return 1765000000.0; });
    EXPECT_TRUE(ledger.records().empty());
    // Opening and reading leave the file where it is; the first add moves it.
    EXPECT_TRUE(asideCopiesPolishLedger(dir.path()).empty());
    ledger.add(run(7));
    ASSERT_EQ(asideCopiesPolishLedger(dir.path()),
              std::vector<std::string>{"ledger.json.corrupt-20251206T054640"});
    EXPECT_EQ(readAllPolishLedger(dir.file("ledger.json.corrupt-20251206T054640")), bad);
    ledger.add(run(8));
    EXPECT_EQ(asideCopiesPolishLedger(dir.path()).size(), 1u);
    // Both adds are in the new file and nothing from the old one was carried over.
    EXPECT_EQ(PolishLedger(path).records().size(), 2u);
  }
}

TEST(PolishLedger, AFifoReadsAsEmptyAndIsNeverMovedAside) {
  test::TempDir dir;
  const std::string path = dir.file("ledger.json");
  // If this failed, the path would be empty and the checks below would say nothing about FIFOs.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  PolishLedger ledger(path);  // must not block
  EXPECT_TRUE(ledger.records().empty());
  ledger.add(run(1));
  EXPECT_TRUE(asideCopiesPolishLedger(dir.path()).empty());
}

TEST(PolishLedger, ConcurrentAddsLeaveTheNewestListInTheFile) {
  test::TempDir dir;
  const std::string path = dir.file("ledger.json");
  PolishLedger ledger(path);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&ledger, t] {
      // 4 threads with 50 adds each make 200 records, well below the limit, so a missing record
      // means a lost update and not trimming.
      for (int i = 0; i < 50; ++i) ledger.add(run(t * 1000 + i));
    });
  }
  for (auto& thread : threads) thread.join();
  // Besides the count, the order must agree: the last save has to hold the same list as memory.
  EXPECT_EQ(PolishLedger(path).records(), ledger.records());
  EXPECT_EQ(ledger.records().size(), 200u);
}

}  // namespace
}  // namespace kelvo
