#include "Capture/ScrollStitch.h"

#include <gtest/gtest.h>

#include <random>

namespace kelvo {
namespace {

using ScrollStitch::Plan;
using ScrollStitch::Segment;

constexpr int kWidth = 64;

// A page of `rows` rows of noise: every row differs clearly from every other.
std::vector<std::vector<std::uint8_t>> noisePage(int rows, unsigned seed = 7) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<std::vector<std::uint8_t>> page(rows, std::vector<std::uint8_t>(kWidth));
  for (auto& row : page)
    for (auto& v : row) v = static_cast<std::uint8_t>(byte(rng));
  return page;
}

GrayFrame frameOf(const std::vector<std::vector<std::uint8_t>>& rows) {
  GrayFrame f{kWidth, static_cast<int>(rows.size()), {}};
  for (const auto& r : rows) f.pixels.insert(f.pixels.end(), r.begin(), r.end());
  return f;
}

// Rows [first, first + count) of a page.
GrayFrame window(const std::vector<std::vector<std::uint8_t>>& page, int first, int count) {
  return frameOf({page.begin() + first, page.begin() + first + count});
}

TEST(ScrollStitch, MatchFindsTheMoveAndRefusesWhatCannotBeCompared) {
  const auto page = noisePage(400);
  const GrayFrame a = window(page, 0, 100);

  const auto still = ScrollStitch::match(a, a, std::nullopt, 0.6);
  ASSERT_TRUE(still);
  EXPECT_EQ(still->offset, 0);
  EXPECT_GE(still->confidence, 0.985);

  const auto moved = ScrollStitch::match(a, window(page, 37, 100), std::nullopt, 0.6);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->offset, 37);
  EXPECT_EQ(moved->confidence, 1.0);

  // For 100-row frames the least overlap is 12 rows: a move of 88 is found, 89 is not.
  EXPECT_EQ(ScrollStitch::match(a, window(page, 88, 100), std::nullopt, 0.6)->offset, 88);
  EXPECT_FALSE(ScrollStitch::match(a, window(page, 89, 100), std::nullopt, 0.6));
  // Below 96 rows the least overlap is fixed at 12.
  EXPECT_EQ(
      ScrollStitch::match(window(page, 0, 80), window(page, 68, 80), std::nullopt, 0.6)->offset,
      68);
  EXPECT_FALSE(ScrollStitch::match(window(page, 0, 80), window(page, 69, 80), std::nullopt, 0.6));

  EXPECT_FALSE(ScrollStitch::match(window(page, 0, 15), window(page, 0, 15), std::nullopt, 0));
  GrayFrame narrow = window(page, 0, 100);
  narrow.width = 32;
  narrow.pixels.resize(32 * 100);
  EXPECT_FALSE(ScrollStitch::match(a, narrow, std::nullopt, 0));
  GrayFrame broken = a;
  broken.pixels.pop_back();  // one value short of width × height
  EXPECT_FALSE(ScrollStitch::match(a, broken, std::nullopt, 0));
  EXPECT_FALSE(ScrollStitch::match(broken, broken, std::nullopt, 0));

  GrayFrame blank{kWidth, 100, std::vector<std::uint8_t>(kWidth * 100, 200)};
  EXPECT_FALSE(ScrollStitch::match(blank, blank, std::nullopt, 0.6));
}

TEST(ScrollStitch, ConfidenceThresholdIsInclusive) {
  // 20-row frames moved by 5: 15 overlapping rows, 9 of them left intact (9 / 15 = 0.6).
  const auto page = noisePage(25);
  const auto other = noisePage(25, 99);
  auto nextRows = std::vector<std::vector<std::uint8_t>>(page.begin() + 5, page.end());
  for (int r = 9; r < 15; ++r) nextRows[r] = other[r];
  const GrayFrame a = window(page, 0, 20), b = frameOf(nextRows);
  const auto m = ScrollStitch::match(a, b, std::nullopt, 0.6);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->offset, 5);
  EXPECT_EQ(m->confidence, 0.6);
  EXPECT_FALSE(ScrollStitch::match(a, b, std::nullopt, 0.6000001));
}

TEST(ScrollStitch, HintChoosesAmongTiedOffsets) {
  // A page repeating every `period` rows ties every offset that is the move plus a period.
  auto periodic = [](int period) {
    const auto tile = noisePage(period);
    std::vector<std::vector<std::uint8_t>> page;
    for (int r = 0; r < 400; ++r) page.push_back(tile[r % period]);
    return page;
  };
  struct Case {
    int period;
    std::optional<int> hint;
    int expected;
  } cases[] = {
      {60, 50, 20},            // tied 20, 80, 140: 20 and 80 equally near, the earlier wins
      {40, 50, 60},            // tied 20, 60, 100, 140
      {40, std::nullopt, 20},  // no hint: the first
      {40, 1000, 140},
  };
  for (const auto& c : cases) {
    const auto page = periodic(c.period);
    const auto m = ScrollStitch::match(window(page, 0, 200), window(page, 20, 200), c.hint, 0.6);
    ASSERT_TRUE(m) << c.period;
    EXPECT_EQ(m->offset, c.expected) << c.period << " hint " << c.hint.value_or(-1);
  }
}

TEST(ScrollStitch, StickyBandsNeedTexture) {
  // Two frames whose first `band` rows are equal (texture on the rows listed), the rest noise.
  auto frames = [](int height, int band, std::vector<int> texturedRows, bool atBottom) {
    auto a = noisePage(height, 1), b = noisePage(height, 2);
    for (int i = 0; i < band; ++i) {
      const int r = atBottom ? height - 1 - i : i;
      std::vector<std::uint8_t> row(kWidth, 128);
      if (std::find(texturedRows.begin(), texturedRows.end(), i) != texturedRows.end())
        for (int x = 0; x < kWidth; x += 2) row[x] = 10;
      a[r] = row;
      b[r] = row;
    }
    return std::pair{frameOf(a), frameOf(b)};
  };
  struct Case {
    const char* name;
    int height, band;
    std::vector<int> textured;
    bool atBottom;
    int expected;
  } cases[] = {
      {"10 rows, 2 textured", 60, 10, {0, 9}, false, 0},
      {"10 rows, 3 textured", 60, 10, {0, 5, 9}, false, 10},
      {"shrinks to the last textured row", 60, 10, {0, 3, 6}, false, 7},
      {"30 rows need 5", 120, 30, {0, 6, 12, 18, 29}, false, 30},
      {"30 rows with 4", 120, 30, {0, 12, 18, 29}, false, 0},
      {"band capped at a third", 30, 20, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, false, 10},
      {"footer", 100, 10, {0, 4, 9}, true, 10},
      {"footer shrinks from its top", 100, 10, {0, 2, 4}, true, 5},
  };
  for (const auto& c : cases) {
    const auto [a, b] = frames(c.height, c.band, c.textured, c.atBottom);
    const auto [top, bottom] = ScrollStitch::stickyRows(a, b);
    EXPECT_EQ(c.atBottom ? bottom : top, c.expected) << c.name;
    EXPECT_EQ(c.atBottom ? top : bottom, 0) << c.name;
  }
  const auto page = noisePage(10);
  EXPECT_EQ(ScrollStitch::stickyRows(window(page, 0, 2), window(page, 0, 2)),
            (std::pair<int, int>{0, 0}));
}

TEST(ScrollStitch, PlansAndStitches) {
  const auto page = noisePage(160);
  const std::vector<GrayFrame> plain = {window(page, 0, 100), window(page, 30, 100),
                                        window(page, 60, 100)};
  const Plan p = ScrollStitch::plan(plain, {});
  EXPECT_EQ(p.segments, (std::vector<Segment>{{0, 0, 100, 0}, {1, 70, 30, 100}, {2, 70, 30, 130}}));
  EXPECT_EQ(p.totalHeight, 160);
  EXPECT_EQ(p.framesUsed, 3);
  EXPECT_EQ(ScrollStitch::stitch(plain, p), window(page, 0, 160));

  // A fixed, textured 10-row footer under content that scrolls.
  const auto footer = noisePage(10, 42);
  auto withFooter = [&](int first) {
    auto rows =
        std::vector<std::vector<std::uint8_t>>(page.begin() + first, page.begin() + first + 90);
    rows.insert(rows.end(), footer.begin(), footer.end());
    return frameOf(rows);
  };
  const std::vector<GrayFrame> footed = {withFooter(0), withFooter(30), withFooter(60)};
  const Plan q = ScrollStitch::plan(footed, {30, 30});
  EXPECT_EQ(q.segments, (std::vector<Segment>{
                            {0, 0, 90, 0}, {1, 60, 30, 90}, {2, 60, 30, 120}, {2, 90, 10, 150}}));
  EXPECT_EQ(q.totalHeight, 160);
  auto expectedRows = std::vector<std::vector<std::uint8_t>>(page.begin(), page.begin() + 150);
  expectedRows.insert(expectedRows.end(), footer.begin(), footer.end());
  EXPECT_EQ(ScrollStitch::stitch(footed, q), frameOf(expectedRows));

  // A second frame equal to the first ends the plan at one frame.
  const Plan still = ScrollStitch::plan({plain[0], plain[0], plain[1]}, {});
  EXPECT_EQ(still.segments, (std::vector<Segment>{{0, 0, 100, 0}}));
  EXPECT_EQ(still.framesUsed, 1);

  EXPECT_EQ(ScrollStitch::plan({}, {}), Plan{});
  EXPECT_FALSE(ScrollStitch::stitch({}, p));
  EXPECT_FALSE(ScrollStitch::stitch(plain, Plan{}));
}

TEST(ScrollStitch, StitchSkipsRowsThatDoNotExist) {
  const auto page = noisePage(20);
  const std::vector<GrayFrame> frames = {window(page, 0, 10)};
  Plan p;
  p.totalHeight = 12;
  p.segments = {{0, 0, 10, 5},   // runs past the end of the image: cut
                {3, 0, 10, 0},   // no such frame
                {0, 8, 10, 0},   // runs past the end of the frame
                {0, -5, 7, 20},  // starts above the frame and lands below the image
                {0, 0, -4, 0}};  // no rows
  const auto out = ScrollStitch::stitch(frames, p);
  ASSERT_TRUE(out);
  const std::vector<std::uint8_t> uncovered(kWidth, 0);
  auto expected = std::vector<std::vector<std::uint8_t>>{page[8],   page[9], uncovered, uncovered,
                                                         uncovered, page[0], page[1],   page[2],
                                                         page[3],   page[4], page[5],   page[6]};
  EXPECT_EQ(*out, frameOf(expected));
  p.totalHeight = 1 << 30;
  EXPECT_FALSE(ScrollStitch::stitch(frames, p));  // beyond the pixel cap
}

}  // namespace
}  // namespace kelvo
