/*
 * Checks the parts of storage reporting that mostly turn values into values: the scope a category
 * may clean, how a result orders and adds up its items, how totals become shares, and how snapshot
 * names become instants. Only the questions about where a path lies need a file system, and an
 * in-memory one serves. The expected instants come from a single python3 run, and are read back in
 * the order of zones and stamps in which they were sent.
 */
#include "Health/StorageCategory.h"

#include <gtest/gtest.h>

#include <charconv>
#include <sstream>
#include <string>
#include <vector>

#include "support/Subprocess.h"

namespace kelvo {
namespace {

using files::MemoryFileSystem;

TEST(StorageCategoryTest, CasesAndScopes) {
  ASSERT_EQ(storage::allCases().size(), 15u);
  for (auto c : storage::allCases()) EXPECT_EQ(storage::fromString(storage::toString(c)), c);
  EXPECT_EQ(storage::fromString("Xcode"), std::nullopt);
  EXPECT_EQ(storage::fromString(""), std::nullopt);
  // These categories have no scope at all, which is nullopt and not an empty scope, so a caller
  // must check before using the result.
  for (auto c : {StorageCategory::docker, StorageCategory::simulators, StorageCategory::timeMachine,
                 StorageCategory::appleIntelligence, StorageCategory::trash}) {
    EXPECT_EQ(storage::scope(c, "/Users/u"), std::nullopt);
  }
  CleanupScope node{"node_modules folders",
                    {"/Users/u"},
                    CleanupScope::Named{"node_modules"},
                    {"/Users/u/Library", "/Users/u/.Trash", "/Users/u/Applications"}};
  EXPECT_EQ(storage::scope(StorageCategory::nodeModules, "/Users/u"), node);
  auto leftovers = storage::scope(StorageCategory::leftovers, "/Users/u");
  ASSERT_TRUE(leftovers);
  EXPECT_EQ(leftovers->allowedRoots.size(), 9u);
  EXPECT_EQ(leftovers->allowedRoots[1], "/Users/u/Library/Caches");
  EXPECT_EQ(storage::scope(StorageCategory::startupItems, "/Users/u")->rule,
            CleanupScope::ItemRule{CleanupScope::PathExtension{"plist"}});

  MemoryFileSystem fs;
  fs.addFolder("/Users/u/Library/Caches/app.kelvo.Kelvo/x");
  fs.addFolder("/Users/u/Library/Caches/app.kelvo.KelvoHelper");
  EXPECT_TRUE(storage::excludes(StorageCategory::appCaches,
                                "/Users/u/Library/Caches/app.kelvo.Kelvo/x", "/Users/u", fs));
  // KelvoHelper only begins like the excluded folder's name; the comparison is by whole path
  // components.
  EXPECT_FALSE(storage::excludes(StorageCategory::appCaches,
                                 "/Users/u/Library/Caches/app.kelvo.KelvoHelper", "/Users/u", fs));
  // A folder counts as lying under itself, and a slash at the end of the root changes nothing.
  EXPECT_TRUE(
      storage::isUnder("/Users/u/Library/Caches", {"/Users/u/Library/Caches/"}, "/Users/u", fs));
  EXPECT_FALSE(
      storage::isUnder("/Users/u/Library/CachesOld", {"/Users/u/Library/Caches"}, "/Users/u", fs));
  // With no roots given, nothing is under them.
  EXPECT_FALSE(storage::isUnder("/Users/u/x", {}, "/Users/u", fs));
}

// The largest item comes first, and the two of 5 bytes keep the order they were given in. The 4
// informational bytes belong to no item: they are in total, 19 + 4 = 23, but not in itemBytes.
TEST(StorageCategoryTest, ResultsOrderItemsAndMathAddsUp) {
  StorageCategoryResult result(
      StorageCategory::logs,
      {StorageItem("/a/first", 5), StorageItem("/a/big", 9), StorageItem("/a/second", 5)}, 4);
  ASSERT_EQ(result.items.size(), 3u);
  EXPECT_EQ(result.items[0].title, "big");
  EXPECT_EQ(result.items[1].title, "first");
  EXPECT_EQ(result.items[2].title, "second");
  EXPECT_EQ(result.itemBytes(), 19);
  EXPECT_EQ(result.total(), 23);
  StorageCategoryResult docker(StorageCategory::docker, {StorageItem("/d", 1000)}, 7);
  // Only the items of logs count as reclaimable, 5 + 9 + 5. The docker item of 1000 bytes does
  // not, nor do the informational bytes of either result, though all of them are in the total.
  EXPECT_EQ(StorageMath::reclaimable({result, docker}), 19);
  EXPECT_EQ(StorageMath::total({result, docker}), 23 + 1007);

  using Shares = std::vector<std::pair<std::optional<StorageCategory>, double>>;
  EXPECT_TRUE(StorageMath::shares({}, 2).empty());
  StorageCategoryResult a(StorageCategory::xcode, {}, 60), b(StorageCategory::logs, {}, 30),
      c(StorageCategory::trash, {}, 10), zero(StorageCategory::docker, {}, 0),
      negative(StorageCategory::simulators, {}, -5);
  // Results of zero or less are dropped and the rest sorted by size. The two largest keep their
  // names, and what remains is joined under nullopt: 60, 30 and 10 of 100.
  EXPECT_EQ(
      StorageMath::shares({c, zero, a, negative, b}, 2),
      (Shares{{StorageCategory::xcode, 0.6}, {StorageCategory::logs, 0.3}, {std::nullopt, 0.1}}));
  // With room for no names, everything falls into the joined share.
  EXPECT_EQ(StorageMath::shares({a, b}, 0), (Shares{{std::nullopt, 1.0}}));
}

// Snapshot stamps around both daylight-saving changes, checked against python3's zoneinfo
// (fold=0, the first of a repeated hour), run once for the whole table.
TEST(StorageCategoryTest, SnapshotInstantsMatchZoneinfo) {
  const std::vector<std::string> zones{"America/New_York", "Europe/Berlin"};
  // 01:30 and 03:30 lie on either side of the skipped hour, on 10 March in New York and 31 March
  // in Berlin. 01:30 on 3 November in New York and 02:30 on 27 October in Berlin happen twice, and
  // the first is wanted.
  const std::vector<std::string> stamps{
      "2024-01-15-093000", "2024-03-10-013000", "2024-03-10-033000", "2024-11-03-013000",
      "2024-03-31-013000", "2024-03-31-033000", "2024-10-27-023000", "2024-02-29-120000"};
  std::string script =
      "import sys,datetime,zoneinfo\n"
      "for line in sys.stdin.read().split():\n"
      "  z,s=line.split('|')\n"
      "  d=datetime.datetime.strptime(s,'%Y-%m-%d-%H%M%S').replace(tzinfo=zoneinfo.ZoneInfo(z))\n"
      "  print(int(d.timestamp()))\n";
  std::string input;
  for (const auto& z : zones) {
    for (const auto& s : stamps) input += z + "|" + s + "\n";
  }
  test::RunOptions options;
  options.input = input;
  auto oracle = test::run({"python3", "-c", script}, options);
  ASSERT_EQ(oracle.status, 0) << oracle.err;
  // Read on across both zones without starting again, so the loops below must run in the same
  // order as those that built the input.
  std::istringstream expected(oracle.out);
  for (const auto& z : zones) {
    auto zone = calendar::TimeZone::named(z);
    ASSERT_TRUE(zone);
    // The heading has no snapshot name and must yield no instant, or every later index would be
    // off by one.
    std::string text = "Snapshots for disk /:\n";
    for (const auto& s : stamps) text += "  com.apple.TimeMachine." + s + ".local\n";
    auto instants = TimeMachineSnapshots::parse(text, *zone);
    ASSERT_EQ(instants.size(), stamps.size()) << z;
    for (std::size_t i = 0; i < stamps.size(); ++i) {
      long long want = 0;
      expected >> want;
      // The stamps are not in order of time, so this also shows that parse keeps the order of the
      // listing.
      EXPECT_EQ(instants[i], static_cast<double>(want)) << z << " " << stamps[i];
    }
  }
  auto utc = calendar::TimeZone::utc();
  // Fields are checked against the calendar: 29 February fails in 2023 but passes above in 2024,
  // and hour 24 is refused. A time of five digits is refused as well.
  for (const char* bad : {"com.apple.TimeMachine.2024-13-01-000000.local",
                          "com.apple.TimeMachine.2024-02-30-000000.local",
                          "com.apple.TimeMachine.2023-02-29-000000.local",
                          "com.apple.TimeMachine.2024-01-01-240000.local",
                          "com.apple.TimeMachine.2024-01-0x-000000.local",
                          "com.apple.TimeMachine.2024-01-01-00000.local", "no marker here"}) {
    EXPECT_TRUE(TimeMachineSnapshots::parse(bad, utc).empty()) << bad;
  }
  // The name may start anywhere in the line. 1705311000 is 09:30 UTC on 15 January 2024.
  EXPECT_EQ(TimeMachineSnapshots::parse("x com.apple.TimeMachine.2024-01-15-093000.local", utc),
            std::vector<double>{1705311000});
}

}  // namespace
}  // namespace kelvo
