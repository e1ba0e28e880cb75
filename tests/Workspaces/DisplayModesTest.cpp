#include "Workspaces/DisplayModes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kelvo {
namespace {

using Mode = DisplayModeSpec;

// Pixels are twice the points in both directions, so 1440 by 900 points become 2880 by 1800
// pixels.
Mode hidpi(std::int64_t w, std::int64_t h, double hz) {
  return {w, h, 2 * w, 2 * h, hz};
}
Mode lowres(std::int64_t w, std::int64_t h, double hz) {
  return {w, h, w, h, hz};
}

std::vector<Mode> options(const std::vector<Mode>& modes, bool low) {
  return DisplayModeCatalog::options(std::span<const Mode>(modes), low);
}

TEST(DisplayModeCatalog, Options) {
  const std::vector<Mode> macbook{hidpi(1440, 900, 60), hidpi(1440, 900, 120),
                                  lowres(1440, 900, 60)};
  // Size in points, refresh rate and HiDPI kind agree between these two. The single pixel between
  // 2880 and 2881 is what lets the row see which of them was kept.
  Mode firstOfTie{1440, 900, 2880, 1800, 60};
  Mode secondOfTie{1440, 900, 2881, 1800, 60};
  struct Case {
    const char* name;
    std::vector<Mode> modes;
    bool low;
    std::vector<Mode> expected;
  };
  // Modes collapse per point size and kind: the two HiDPI entries of macbook leave just the 120 Hz
  // one. Its low-resolution entry is hidden unless asked for, because a HiDPI mode of the same
  // size exists.
  const Case cases[] = {
      {"highest refresh, no low resolution", macbook, false, {hidpi(1440, 900, 120)}},
      {"with low resolution", macbook, true, {hidpi(1440, 900, 120), lowres(1440, 900, 60)}},
      {"low resolution without a HiDPI twin stays",
       {lowres(1024, 768, 60), hidpi(1440, 900, 60)},
       false,
       {hidpi(1440, 900, 60), lowres(1024, 768, 60)}},
      {"largest first",
       {lowres(1920, 1080, 60), lowres(2560, 1440, 60), lowres(1920, 1200, 60)},
       false,
       {lowres(2560, 1440, 60), lowres(1920, 1200, 60), lowres(1920, 1080, 60)}},
      {"empty sizes dropped",
       {lowres(0, 900, 60), lowres(1440, 0, 60), lowres(-5, 10, 60)},
       true,
       {}},
      {"first of equal highest refresh kept", {firstOfTie, secondOfTie}, false, {firstOfTie}},
      {"low resolution first in input still after HiDPI",
       {lowres(1440, 900, 60), hidpi(1440, 900, 60)},
       true,
       {hidpi(1440, 900, 60), lowres(1440, 900, 60)}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(options(c.modes, c.low), c.expected) << c.name;
  }
}

TEST(DisplayModeCatalog, Closest) {
  const Mode wanted = hidpi(1440, 900, 60);
  Mode otherPixelHeight = wanted;
  // The wanted mode has 1800 pixel rows, so 1801 rules out an exact match. It still wins on
  // refresh, 0 Hz away against 1 Hz for the 59 Hz mode.
  otherPixelHeight.pixelHeight = 1801;
  struct Case {
    const char* name;
    std::vector<Mode> available;
    std::optional<Mode> expected;
  };
  // The choice narrows in steps: an exact match, then the same size and kind with the smallest
  // refresh gap, then the same size in the other kind at its highest refresh. In the tie, 50 and
  // 70 both lie 10 Hz from 60, so input order decides.
  const Case cases[] = {
      {"exact match first", {hidpi(1440, 900, 59.94), wanted}, wanted},
      {"nearest refresh of same kind",
       {hidpi(1440, 900, 59.94), hidpi(1440, 900, 120)},
       hidpi(1440, 900, 59.94)},
      {"nearest tie goes to the earliest",
       {hidpi(1440, 900, 50), hidpi(1440, 900, 70)},
       hidpi(1440, 900, 50)},
      {"other kind: highest refresh",
       {lowres(1440, 900, 60), lowres(1440, 900, 75)},
       lowres(1440, 900, 75)},
      {"same kind preferred over a nearer other kind",
       {lowres(1440, 900, 60), hidpi(1440, 900, 120)},
       hidpi(1440, 900, 120)},
      {"other size never", {hidpi(1512, 982, 60), lowres(1280, 800, 60)}, std::nullopt},
      {"nothing available", {}, std::nullopt},
      {"pixel height differs: no exact match, still nearest",
       {hidpi(1440, 900, 59), otherPixelHeight},
       otherPixelHeight},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DisplayModeCatalog::closest(wanted, std::span<const Mode>(c.available)), c.expected)
        << c.name;
  }
}

}  // namespace
}  // namespace kelvo
