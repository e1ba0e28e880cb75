/*
 * Pins down how screenshots and clips become one recents list and how a selection moves through
 * it. The helpers build records holding just an id and times, and turn merged entries into strings
 * such as "s2" or "c8", so that order and kind can be compared at once. The navigation checks need
 * no records: they work on lists of those same strings.
 */
#include "Capture/RecentsFeed.h"

#include <gtest/gtest.h>

#include <climits>

namespace kelvo {
namespace {

ScreenshotRecord shot(std::int64_t id, double created) {
  ScreenshotRecord r;
  r.id = id;
  r.createdAt = created;
  return r;
}

ClipRecord clip(std::int64_t id, double created, double lastUsed) {
  ClipRecord r;
  r.id = id;
  r.createdAt = created;
  r.lastUsedAt = lastUsed;
  return r;
}

std::vector<std::string> ids(const std::vector<RecentsFeed::Entry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.id());
  return out;
}

TEST(RecentsFilter, NamesAndSteps) {
  EXPECT_EQ(allRecentsFilters().size(), 3u);
  for (RecentsFilter f : allRecentsFilters()) EXPECT_EQ(recentsFilterFromString(toString(f)), f);
  EXPECT_EQ(recentsFilterFromString("All"), std::nullopt);
  EXPECT_EQ(title(RecentsFilter::copies), "Copies");
  EXPECT_EQ(RecentsFilters::effective(RecentsFilter::copies, false), RecentsFilter::screenshots);
  EXPECT_EQ(RecentsFilters::effective(RecentsFilter::all, false), RecentsFilter::screenshots);
  EXPECT_EQ(RecentsFilters::effective(RecentsFilter::copies, true), RecentsFilter::copies);
  EXPECT_FALSE(RecentsFilters::wantsShots(RecentsFilter::copies));
  EXPECT_FALSE(RecentsFilters::wantsCopies(RecentsFilter::screenshots));
  struct Case {
    RecentsFilter from;
    long long step;
    RecentsFilter to;
  } cases[] = {{RecentsFilter::all, 1, RecentsFilter::screenshots},
               {RecentsFilter::copies, 1, RecentsFilter::all},
               {RecentsFilter::all, -1, RecentsFilter::copies},
               {RecentsFilter::all, -4, RecentsFilter::copies},
               {RecentsFilter::screenshots, 0, RecentsFilter::screenshots},
               {RecentsFilter::copies, LLONG_MAX, RecentsFilter::all},  // 2^63 − 1 ≡ 1 (mod 3)
               {RecentsFilter::all, LLONG_MIN, RecentsFilter::screenshots}};
  // The filters form a ring of three: all, screenshots, copies. A step counts modulo 3 in both
  // directions, so -4 from all lands on copies, as -1 does. LLONG_MIN is -2^63, which is 1 modulo
  // 3, and must step without overflowing.
  for (const auto& c : cases) EXPECT_EQ(RecentsFilters::next(c.from, c.step), c.to) << c.step;
}

TEST(RecentsFeed, MergesNewestFirst) {
  const std::vector<ScreenshotRecord> shots = {shot(1, 100), shot(2, 300), shot(3, 200)};
  // Clip 7 was created at 10 but last used at 200, and it sorts by the later time. That ties it
  // with shot 3, and the shot comes first.
  const std::vector<ClipRecord> clips = {clip(7, 10, 200), clip(8, 50, 400)};
  EXPECT_EQ(ids(RecentsFeed::merge(shots, clips, RecentsFilter::all, 10)),
            (std::vector<std::string>{"c8", "s2", "s3", "c7", "s1"}));
  EXPECT_EQ(ids(RecentsFeed::merge(shots, clips, RecentsFilter::screenshots, 10)),
            (std::vector<std::string>{"s2", "s3", "s1"}));
  EXPECT_EQ(ids(RecentsFeed::merge(shots, clips, RecentsFilter::copies, 10)),
            (std::vector<std::string>{"c8", "c7"}));
  // The limit cuts the merged list, not each source: the two newest entries overall are one clip
  // and one shot.
  EXPECT_EQ(ids(RecentsFeed::merge(shots, clips, RecentsFilter::all, 2)),
            (std::vector<std::string>{"c8", "s2"}));
  EXPECT_TRUE(RecentsFeed::merge(shots, clips, RecentsFilter::all, 0).empty());
  EXPECT_TRUE(RecentsFeed::merge(shots, clips, RecentsFilter::all, -1).empty());
  EXPECT_EQ(RecentsFeed::merge(shots, clips, RecentsFilter::all, 1).front().date(), 400);
}

TEST(RecentsFeed, Navigation) {
  const std::vector<std::string> two = {"s3", "c7"};
  EXPECT_EQ(RecentsFeed::move("s3", -1, two), "s3");
  EXPECT_EQ(RecentsFeed::move("c7", 5, two), "c7");
  // With no current id, or one that is not in the list, a step lands on the first entry instead of
  // counting from a position.
  EXPECT_EQ(RecentsFeed::move(std::nullopt, 1, two), "s3");
  EXPECT_EQ(RecentsFeed::move("gone", 1, two), "s3");
  EXPECT_EQ(RecentsFeed::move("s3", LLONG_MAX, two), "c7");
  EXPECT_EQ(RecentsFeed::move("c7", LLONG_MIN, two), "s3");
  EXPECT_EQ(RecentsFeed::move("s3", 1, {}), std::nullopt);

  const std::vector<std::string> old = {"s3", "c7", "s1"};
  // "c7" stood at index 1 and is gone, so whatever now holds index 1 takes over. In the next case
  // index 1 is past the end and falls back to the last entry. An id that is still present keeps
  // the selection even if it moved.
  EXPECT_EQ(RecentsFeed::keep("c7", old, {"s3", "s1"}), "s1");
  EXPECT_EQ(RecentsFeed::keep("c7", old, {"s3"}), "s3");
  EXPECT_EQ(RecentsFeed::keep("c7", old, {"s1", "c7"}), "c7");
  EXPECT_EQ(RecentsFeed::keep(std::nullopt, old, {"s1"}), "s1");
  EXPECT_EQ(RecentsFeed::keep("x", old, {"s1", "s2"}), "s1");
  EXPECT_EQ(RecentsFeed::keep("c7", old, {}), std::nullopt);

  EXPECT_EQ(RecentsFeed::nth(0, old), std::nullopt);
  // Positions count from 1, and 10 is refused even though the list has 12 entries.
  EXPECT_EQ(RecentsFeed::nth(10, std::vector<std::string>(12, "x")), std::nullopt);
  EXPECT_EQ(RecentsFeed::nth(3, two), std::nullopt);
  EXPECT_EQ(RecentsFeed::nth(2, two), "c7");

  EXPECT_EQ(RecentsFeed::clipFetchLimit(20, 3), 23);
  // A negative operand counts as zero, and a sum that would overflow stays at LLONG_MAX.
  EXPECT_EQ(RecentsFeed::clipFetchLimit(-5, 3), 3);
  EXPECT_EQ(RecentsFeed::clipFetchLimit(20, -3), 20);
  EXPECT_EQ(RecentsFeed::clipFetchLimit(LLONG_MAX, 1), LLONG_MAX);
}

}  // namespace
}  // namespace kelvo
