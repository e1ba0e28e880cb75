/*
 * Tests how a shared workspace is fitted to the displays of another machine. The first tests cover
 * matching: pairScore rates one shared display against one current display, and match picks the
 * pairs, grades the result and words it for the user. The others cover the conversions around it:
 * make turns a local workspace into a shareable one with window frames as fractions of a display,
 * and instantiate turns such fractions back into frames on the displays at hand.
 */
#include "Sharing/WorkspaceShape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using Quality = DisplayShapeMatch::Quality;

// The visible frame starts 25 lower and is 25 shorter than the full frame, so the window numbers
// further down are worked out from h - 25. The id also serves as the serial, which makes displays
// with different ids distinct.
DisplayInfo display(std::uint32_t id, double x, double y, double w, double h, bool main = false,
                    bool builtin = false) {
  DisplayInfo d;
  d.id = id;
  d.name = "Display " + std::to_string(id);
  d.vendor = 10;
  d.model = 20;
  d.serial = id;
  d.isBuiltin = builtin;
  d.isMain = main;
  d.frame = {x, y, w, h};
  d.visibleFrame = {x, y + 25, w, h - 25};
  return d;
}

// Arguments are in a different order from the fields of ShapeDisplay, where the two flags come
// before the size. By default the display is main, external and at the origin.
ShapeDisplay shape(std::int64_t w, std::int64_t h, bool main = true, std::int64_t x = 0,
                   std::int64_t y = 0, bool builtin = false) {
  return ShapeDisplay{"S", builtin, main, w, h, x, y};
}

TEST(WorkspaceShape, PairScores) {
  struct Case {
    const char* what;
    ShapeDisplay s;
    DisplayInfo c;
    std::int64_t want;
  };
  // A score of -100 rules a pair out, even when size and position agree, as in the built-in row.
  // The first two rows differ just in the size of the current display at the same 16:9 shape,
  // which costs one point. In the last row the shapes are about 6 % apart (2.0 against 1.88),
  // which is still let through, but main flag, position and width differ and 4 points remain.
  const Case cases[] = {
      {"same display", shape(2560, 1440), display(1, 0, 0, 2560, 1440, true), 11},
      {"no width bonus", shape(2560, 1440), display(1, 0, 0, 1920, 1080, true), 10},
      {"built-in never pairs", shape(2560, 1440, true, 0, 0, true),
       display(1, 0, 0, 2560, 1440, true), -100},
      {"aspect 12 % off", shape(1600, 1000), display(1, 0, 0, 1600, 1130, true), -100},
      {"base only", shape(2000, 1000, false, -2000, -500), display(1, 0, 0, 1600, 850, true), 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WorkspaceShape::pairScore(c.s, c.c, {0, 0}), c.want) << c.what;
  }
}

TEST(WorkspaceShape, GradesAndSentences) {
  struct Case {
    const char* what;
    std::vector<ShapeDisplay> shared;
    std::vector<DisplayInfo> current;
    Quality quality;
    std::string summary;
  };
  // The last row uses the pair that scores 4 above: a positive score alone is not enough to pair
  // two displays.
  const Case cases[] = {
      {"exact",
       {shape(2560, 1440)},
       {display(1, 0, 0, 2560, 1440, true)},
       Quality::exact,
       "Fits your setup: 1 display in the same arrangement."},
      {"close",
       {shape(2560, 1440)},
       {display(1, 0, 0, 1920, 1080, true)},
       Quality::close,
       "Close to your setup: windows are scaled to your 1 display."},
      {"partial",
       {shape(2560, 1440), shape(2560, 1440, false, 2560)},
       {display(1, 0, 0, 2560, 1440, true)},
       Quality::partial,
       "Made for 2 displays; you have 1 display. Windows from a missing display go to your main "
       "display."},
      {"none, empty",
       {},
       {display(1, 0, 0, 2560, 1440, true)},
       Quality::none,
       "No display layout in this workspace."},
      {"none, unpaired",
       {shape(2560, 1440, true, 0, 0, true)},
       {display(1, 0, 0, 2560, 1440, true)},
       Quality::none,
       "Made for 1 display; none of yours match, so windows go to your main display."},
      {"base score never pairs",
       {shape(2000, 1000, false, -2000, -500)},
       {display(1, 0, 0, 1600, 850, true)},
       Quality::none,
       "Made for 1 display; none of yours match, so windows go to your main display."},
  };
  for (const auto& c : cases) {
    auto m = WorkspaceShape::match(c.shared, c.current);
    EXPECT_EQ(m.quality, c.quality) << c.what;
    EXPECT_EQ(m.summary(), c.summary) << c.what;
    // The raw value must lead back to the same quality for every grade in the table.
    EXPECT_EQ(DisplayShapeQuality::fromRawValue(DisplayShapeQuality::rawValue(c.quality)),
              c.quality);
  }
  // Raw values are matched with case.
  EXPECT_EQ(DisplayShapeQuality::fromRawValue("Exact"), std::nullopt);
}

TEST(WorkspaceShape, MatchLimitsAndTies) {
  // Seven current displays: only the first six count.
  std::vector<DisplayInfo> seven;
  for (std::uint32_t i = 0; i < 7; ++i) seven.push_back(display(i + 1, i * 2560.0, 0, 2560, 1440));
  // The shared display sits at x = 15360, exactly where the seventh current display is, so the
  // best fit is the one that must be left out.
  auto m = WorkspaceShape::match({shape(2560, 1440, false, 2560 * 6)}, seven);
  EXPECT_EQ(m.currentCount, 6);
  EXPECT_EQ(m.sharedCount, 1);

  // Equal scores: the first shared display takes the lower current index.
  std::vector<DisplayInfo> two = {display(1, 0, 0, 2560, 1440), display(2, 0, 0, 2560, 1440)};
  m = WorkspaceShape::match({shape(2560, 1440, false), shape(2560, 1440, false)}, two);
  // Maps a shared index to a current index.
  EXPECT_EQ(m.mapping, (std::map<std::int64_t, std::int64_t>{{0, 0}, {1, 1}}));

  // More than six shared displays: the first six are searched, the rest stay unpaired, and
  // the count stays whole.
  std::vector<ShapeDisplay> eight(8, shape(2560, 1440, false));
  std::vector<DisplayInfo> eightCurrent;
  for (std::uint32_t i = 0; i < 8; ++i) eightCurrent.push_back(display(i + 1, 0, 0, 2560, 1440));
  m = WorkspaceShape::match(eight, eightCurrent);
  EXPECT_EQ(m.sharedCount, 8);
  EXPECT_EQ(m.currentCount, 6);
  EXPECT_EQ(m.mapping.size(), 6u);
  // Indexes 0 to 5 are searched, so 6 is the first shared display left without a partner, and that
  // makes the match partial.
  EXPECT_EQ(m.mapping.count(6), 0u);
  EXPECT_EQ(m.quality, Quality::partial);
}

TEST(WorkspaceShape, MakeClampsAndCuts) {
  Workspace w;
  w.name = std::string(100, 'n');
  DisplayInfo right = display(2, 2560, 0, 1920.5, 1080);
  DisplayInfo main = display(1, 0, 0, 2560, 1440, true);
  main.name = std::string(130, 'd');
  // The right display is put first so that the test shows make sorting them.
  w.displays = {right, main};
  // The visible frame is x 0, y 25, width 2560, height 1415, and the window fractions are measured
  // against it.
  const auto& v = main.visibleFrame;
  auto window = [&](double x, double y, double width, double height) {
    return WindowSnapshot{"com.a", "A", "title", {x, y, width, height}, std::nullopt, 0};
  };
  // The first window starts one width left of the frame and is three wide: -1.0 is raised to -0.5,
  // 3.0 is cut to 2.0, and the height of 0.001 is raised to 0.01. The second starts two widths to
  // the right, so its 2.0 is cut to 1.5.
  w.windows = {
      window(v.minX() - v.width(), v.minY(), v.width() * 3, v.height() * 0.001),
      window(v.minX() + 2 * v.width(), v.minY(), 10, 10),  // midpoint on the right display
      window(v.minX(), v.minY(), 100, 100),
  };
  w.windows[1].displayKey = main.key();  // the key wins over the midpoint
  // Makes 123 windows in all, and 60 apps on the next line, to go over the limits of 100 and 50.
  for (int i = 0; i < 120; ++i) w.windows.push_back(window(10, 30, 100, 100));
  for (int i = 0; i < 60; ++i) w.appsToOpen.push_back({"com.app", "App"});
  w.audioOutput = AudioDeviceRef{"uid-1", "Speakers"};

  auto s = WorkspaceShape::make(w);
  EXPECT_EQ(s.name.size(), 80u);
  ASSERT_EQ(s.displays.size(), 2u);
  EXPECT_EQ(s.displays[0].name.size(), 120u);  // sorted by x: the main display first
  EXPECT_TRUE(s.displays[0].main);
  EXPECT_EQ(s.displays[1].width, 1921);  // halves away from zero
  EXPECT_EQ(s.displays[1].x, 2560);
  ASSERT_EQ(s.windows.size(), 100u);
  EXPECT_EQ(s.windows[0].x, -0.5);
  EXPECT_EQ(s.windows[0].width, 2.0);
  EXPECT_EQ(s.windows[0].height, 0.01);
  EXPECT_EQ(s.windows[1].x, 1.5);
  EXPECT_EQ(s.windows[1].display, 0);
  EXPECT_EQ(s.apps.size(), 50u);
  // The device name is all that is shared; uid-1 belongs to this machine.
  EXPECT_EQ(s.audioOutput, "Speakers");
  EXPECT_EQ(s.audioInput, std::nullopt);
}

TEST(WorkspaceShape, MakeToleratesWildFrames) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  Workspace w;
  // A finite value that is too large is cut to 1,000,000,000, but a value that isn't finite
  // becomes 0: the infinite height below ends as 0, not as the maximum.
  w.displays = {display(1, 0, 0, 2560, 1440, true), display(2, 1e300, nan, 1e300, inf)};
  w.windows = {{"com.a", "A", "", {nan, inf, nan, 100}, std::nullopt, 0}};
  auto s = WorkspaceShape::make(w);
  ASSERT_EQ(s.displays.size(), 2u);
  EXPECT_EQ(s.displays[1].x, 1'000'000'000);
  EXPECT_EQ(s.displays[1].y, 0);
  EXPECT_EQ(s.displays[1].width, 1'000'000'000);
  EXPECT_EQ(s.displays[1].height, 0);
  ASSERT_EQ(s.windows.size(), 1u);
  EXPECT_TRUE(std::isfinite(s.windows[0].x));
  EXPECT_TRUE(std::isfinite(s.windows[0].width));
}

TEST(WorkspaceShape, Instantiate) {
  SharedWorkspace sw;
  sw.name = "Desk";
  sw.displays = {shape(2560, 1440), shape(2560, 1440, false, 2560)};
  // The second window names display 1, which has no partner when a single display is present. The
  // third starts at 0.9 and is 0.5 wide, so it would end at 3584 on a display 2560 wide.
  sw.windows = {{"com.a", "A", 0, 0, 0, 0.5, 0.5},
                {"com.a", "A", 1, 0.5, 0.5, 0.5, 0.5},
                {"com.a", "A", 0, 0.9, 0.9, 0.5, 0.5},
                {"com.b", "B", 0, 0, 0, 1, 1}};
  sw.audioInput = "Mic";
  sw.parts.displays = true;
  DisplayInfo main = display(1, 0, 0, 2560, 1440, true);
  auto r = WorkspaceShape::instantiate(sw, {main}, 1000);
  EXPECT_EQ(r.match.quality, Quality::partial);
  ASSERT_EQ(r.workspace.windows.size(), 4u);
  // Order counts separately for each app: the three com.a windows get 0, 1 and 2, and com.b starts
  // again at 0.
  EXPECT_EQ(r.workspace.windows[0].order, 0);
  EXPECT_EQ(r.workspace.windows[1].order, 1);
  EXPECT_EQ(r.workspace.windows[2].order, 2);
  EXPECT_EQ(r.workspace.windows[3].order, 0);
  // Half of 2560 is 1280, and half of the visible height 1415 is 707.5, which rounds to 708. The y
  // of 25 is the top of the visible frame.
  EXPECT_EQ(r.workspace.windows[0].frame, geometry::Rect(0, 25, 1280, 708));
  // Pushed back inside the visible frame.
  EXPECT_EQ(r.workspace.windows[2].frame.maxX(), 2560);
  // The window from the unmatched display goes to the main one.
  EXPECT_EQ(r.workspace.windows[1].displayKey, main.key());
  EXPECT_EQ(r.workspace.displays.size(), 1u);
  // The shared workspace asked for its display arrangement, but here it comes back switched off.
  EXPECT_FALSE(r.workspace.parts.displays);
  // A shared workspace knows an audio device by name alone, so the uid stays empty.
  EXPECT_EQ(r.workspace.audioInput, (AudioDeviceRef{"", "Mic"}));
  EXPECT_EQ(r.workspace.createdAt, 1000);
  EXPECT_EQ(r.workspace.updatedAt, 1000);

  // Without a current display there is nowhere to place a window, so the result has no windows.
  auto none = WorkspaceShape::instantiate(sw, {}, 1000);
  EXPECT_TRUE(none.workspace.windows.empty());
  EXPECT_TRUE(none.workspace.displays.empty());
}

}  // namespace
}  // namespace kelvo
