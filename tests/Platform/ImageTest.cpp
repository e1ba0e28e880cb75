/*
 * Checks raster creation, flattening onto a background and resizing, mostly with pictures of one
 * or two pixels whose results can be worked out by hand. Calls that cannot give a valid picture
 * return an empty optional.
 */
#include "Platform/Image.h"

#include <gtest/gtest.h>

namespace kelvo::image {
namespace {

TEST(Image, MakeChecksSidesAndCap) {
  EXPECT_TRUE(Raster::make(4, 3, {1, 2, 3, 4}));
  EXPECT_EQ(Raster::make(4, 3, {1, 2, 3, 4})->at(3, 2), (Rgba{1, 2, 3, 4}));
  EXPECT_FALSE(Raster::make(0, 3));
  EXPECT_FALSE(Raster::make(-4, 3));
  EXPECT_FALSE(Raster::make(100000, 100000));  // refused before any allocation
  // 11 × 10 = 110 pixels is over the cap of 100, while 10 × 10 meets it exactly and is allowed.
  EXPECT_FALSE(Raster::make(11, 10, {}, 100));
  EXPECT_TRUE(Raster::make(10, 10, {}, 100));
  // Multiplying these sides would overflow, so the check must reach its answer without relying on
  // that product.
  EXPECT_FALSE(fitsCap(INT64_MAX, 2));
  // Four RGBA pixels need 16 bytes; one fewer makes the raster invalid.
  Raster broken{2, 2, true, std::vector<std::uint8_t>(15)};
  EXPECT_FALSE(broken.isValid());
}

TEST(Image, FlattenOnWhite) {
  Raster r = *Raster::make(2, 1, {0, 0, 0, 0});
  r.set(1, 0, {200, 100, 0, 128});
  const Raster flat = flattened(r, {255, 255, 255, 255});
  EXPECT_FALSE(flat.hasAlpha);
  EXPECT_EQ(flat.at(0, 0), (Rgba{255, 255, 255, 255}));
  // Each channel is (colour × 128 + 255 × 127) / 255, so red is 57985 / 255 = 227.4, rounded to
  // 227.
  EXPECT_EQ(flat.at(1, 0), (Rgba{227, 177, 127, 255}));
  Raster opaque = r;
  opaque.hasAlpha = false;
  EXPECT_EQ(flattened(opaque, {255, 255, 255, 255}), opaque);  // no alpha: unchanged
}

TEST(Image, ResamplingKeepsFlatColourAndDoesNotBleedTransparency) {
  const Raster flat = *Raster::make(40, 30, {10, 120, 240, 255});
  const auto small = resampled(flat, 13, 7);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->width, 13);
  EXPECT_EQ(small->height, 7);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) EXPECT_EQ(small->at(x, y), (Rgba{10, 120, 240, 255}));
  const auto big = resampled(flat, 100, 90);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->at(99, 89), (Rgba{10, 120, 240, 255}));

  // Red next to fully transparent black: the average keeps pure red, half covered.
  Raster half = *Raster::make(2, 1, {0, 0, 0, 0});
  half.set(0, 0, {255, 0, 0, 255});
  const auto one = resampled(half, 1, 1);
  ASSERT_TRUE(one);
  // Colours are weighted by alpha, so the clear pixel adds no black; coverage averages to 127.5
  // and rounds to 128.
  EXPECT_EQ(one->at(0, 0), (Rgba{255, 0, 0, 128}));

  // A black and white checkerboard halves to mid grey.
  Raster board = *Raster::make(8, 8, {0, 0, 0, 255});
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if ((x + y) % 2) board.set(x, y, {255, 255, 255, 255});
  const auto grey = resampled(board, 4, 4);
  ASSERT_TRUE(grey);
  EXPECT_NEAR(grey->at(1, 1).r, 128, 2);

  EXPECT_EQ(resampled(flat, 40, 30), flat);
  EXPECT_FALSE(resampled(flat, 0, 5));
  EXPECT_FALSE(resampled(flat, 100000, 100000));
  // The source claims 2 × 2 pixels but holds no bytes, so it is refused before being read.
  EXPECT_FALSE(resampled(Raster{2, 2, true, {}}, 1, 1));
}

}  // namespace
}  // namespace kelvo::image
