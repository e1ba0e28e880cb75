/*
 * Checks how entries of a window list are read, which windows count as documents, which of them
 * stay bright for the focused process, and where the menu bar and Dock lie on a screen. Windows
 * come either from property list fixtures or from a small builder, and are then passed to the plan
 * and geometry functions as a list whose order matters, since the first suitable window becomes
 * the front one. The functions work on values alone, so no real window or screen is needed.
 */
#include "ScreenModes/FocusDimming.h"

#include <gtest/gtest.h>

#include <string>

#include "Platform/Files.h"

namespace kelvo {
namespace {

using geometry::Point;
using geometry::Rect;

// Keeps the entries that can be read, in file order, and leaves out the others without a failure.
// The file may be at most 1 MiB.
std::vector<ScreenWindow> windowsIn(const std::string& name) {
  auto bytes =
      files::readFile(std::string(KELVO_SOURCE_DIR) + "/tests/ScreenModes/data/" + name, 1 << 20);
  // A missing fixture also returns an empty list, which is just what the malformed test expects.
  // This failure is what tells the two apart. ASSERT cannot be used, as it needs a function
  // returning void.
  EXPECT_TRUE(bytes) << name;
  if (!bytes) return {};
  auto list = plist::parse(*bytes);
  EXPECT_TRUE(list && list->array()) << name;
  if (!list || !list->array()) return {};
  std::vector<ScreenWindow> out;
  for (const auto& entry : *list->array()) {
    if (auto w = ScreenWindow::fromInfo(entry)) out.push_back(*w);
  }
  return out;
}

// Takes the bounds before the layer, unlike the struct, so that layer and alpha can be left out.
// The defaults describe an opaque window on layer 0.
ScreenWindow window(std::uint32_t id, std::int32_t pid, Rect bounds, std::int64_t layer = 0,
                    double alpha = 1) {
  return ScreenWindow{id, pid, layer, bounds, alpha};
}

// The fixtures hold entries shaped like the window server's, numbers as integers and as
// reals; the .bplist files are the same lists made binary by plistutil (make-binary.sh).
TEST(ScreenWindow, ReadsWindowListEntriesFromXmlAndBinaryAlike) {
  // The last entries sit at the edges of their types: 4294967295 is the largest 32-bit id, the
  // process ids are the smallest and largest 32-bit integers, and the last layer lies just below
  // the 64-bit maximum.
  const std::vector<ScreenWindow> expected = {
      window(7, 501, Rect(0, 25, 800, 600)),
      window(9, 501, Rect(100.5, 50.25, 640, 480), 0, 0.8),
      window(12, 77, Rect(10, 20, 300, 200)),      // no layer, no alpha
      window(13, 501, Rect(1, 2, 3, 4), -3, 0.5),  // reals truncated toward zero
      window(20, 88, Rect(0, 0, 1440, 25), 25),
      window(21, 88, Rect(5, 5, 50, 50)),  // a layer that is no number counts as missing
      window(4294967295u, 1, Rect(0, 0, 40, 40)),
      window(30, INT32_MIN, Rect(0, 0, 40, 40)),
      window(4294967295u, 2, Rect(0, 0, 40, 40)),
      window(31, INT32_MAX, Rect(-100, -50, 40, 40), 9'200'000'000'000'000'000),
  };
  EXPECT_EQ(windowsIn("window-list.xml"), expected);
  EXPECT_EQ(windowsIn("window-list.bplist"), expected);
}

// Missing keys, wrong types, numbers out of range or not finite: every entry is skipped,
// never read with a wrapped value.
TEST(ScreenWindow, SkipsMalformedEntries) {
  EXPECT_EQ(windowsIn("window-list-malformed.xml"), std::vector<ScreenWindow>{});
  EXPECT_EQ(windowsIn("window-list-malformed.bplist"), std::vector<ScreenWindow>{});
}

// A document window lies on layer 0, measures at least 40 by 40 and has an alpha above 0.01. The
// rows sit on both sides of each bound.
TEST(ScreenWindow, DocumentWindow) {
  struct Case {
    ScreenWindow w;
    bool document;
  };
  const Case cases[] = {
      {window(1, 1, Rect(0, 0, 40, 40)), true},
      {window(1, 1, Rect(0, 0, 39.9, 40)), false},
      {window(1, 1, Rect(0, 0, 40, 39.9)), false},
      {window(1, 1, Rect(0, 0, 400, 400), 0, 0.01), false},
      {window(1, 1, Rect(0, 0, 400, 400), 0, 0.011), true},
      {window(1, 1, Rect(0, 0, 400, 400), 3), false},
      {window(1, 1, Rect(400, 400, -400, -400)), true},  // measured standardised
  };
  for (const auto& c : cases) EXPECT_EQ(c.w.isDocumentWindow(), c.document) << c.w.id;
}

// Equal values must hash alike or hashed containers lose them. A rectangle with negative size
// equals its standardised form, and -0.0 equals 0 although their bits differ, so hashing the raw
// fields would break this.
TEST(ScreenWindow, EqualWindowsHashAlike) {
  const ScreenWindow a = window(1, 2, Rect(0, 0, 40, 40));
  const ScreenWindow flipped = window(1, 2, Rect(40, 40, -40, -40));
  const ScreenWindow negativeZero = window(1, 2, Rect(-0.0, 0, 40, 40));
  EXPECT_EQ(a, flipped);
  EXPECT_EQ(std::hash<ScreenWindow>{}(a), std::hash<ScreenWindow>{}(flipped));
  EXPECT_EQ(std::hash<ScreenWindow>{}(a), std::hash<ScreenWindow>{}(negativeZero));
  EXPECT_NE(a, window(1, 2, Rect(0, 0, 40, 40), 1));
}

// The first document window of the process in list order becomes the front one; the flag decides
// whether its other document windows stay bright as well. The panel on layer 25 and the 20 by 20
// window never qualify.
TEST(FocusPlan, ResolvesBrightWindows) {
  const std::vector<ScreenWindow> list = {
      window(3, 9, Rect(0, 0, 1440, 25), 25),  // a panel above
      window(5, 1, Rect(0, 0, 500, 500)),     window(6, 2, Rect(0, 0, 500, 500)),
      window(7, 1, Rect(10, 10, 500, 500)),   window(8, 1, Rect(0, 0, 20, 20)),  // too small
      window(9, 1, Rect(20, 20, 500, 500)),
  };
  EXPECT_EQ(FocusPlan::resolve(list, std::nullopt, {}, true), FocusPlan::none());
  FocusPlan one = FocusPlan::resolve(list, 1, {}, false);
  EXPECT_EQ(one.bright(), (std::vector<ScreenWindow>{list[1]}));
  FocusPlan all = FocusPlan::resolve(list, 1, {}, true);
  EXPECT_EQ(all.bright(), (std::vector<ScreenWindow>{list[1], list[3], list[5]}));
  // Process 2 has only window 6, and that id is excluded, so nothing is left to focus.
  EXPECT_EQ(FocusPlan::resolve(list, 2, {6}, true), FocusPlan::none());
  // With window 5 excluded, the next suitable window of the process, 7, moves up to the front.
  EXPECT_EQ(FocusPlan::resolve(list, 1, {5}, false).front, list[3]);
  // Without a front window the companions alone are bright.
  EXPECT_EQ((FocusPlan{std::nullopt, {list[3]}}).bright(), (std::vector<ScreenWindow>{list[3]}));
}

// Finds the window that was in front before and is no longer bright. It is looked up in the new
// list by identity, not by value, because it may have moved in the meantime.
TEST(FocusPlan, Receded) {
  const ScreenWindow seven = window(7, 1, Rect(0, 0, 500, 500));
  const ScreenWindow nine = window(9, 1, Rect(50, 50, 500, 500));
  const ScreenWindow sevenMoved = window(7, 1, Rect(300, 300, 500, 500));
  const std::vector<ScreenWindow> before = {seven, nine};
  const std::vector<ScreenWindow> after = {nine, sevenMoved};
  FocusPlan from = FocusPlan::resolve(before, 1, {}, true);
  EXPECT_EQ(FocusPlan::receded(from, FocusPlan::resolve(after, 1, {}, true), after),
            std::nullopt);  // 7 stays bright as a companion
  // Without companions 7 loses its brightness to 9, and it is returned with its new bounds.
  EXPECT_EQ(FocusPlan::receded(FocusPlan::resolve(before, 1, {}, false),
                               FocusPlan::resolve(after, 1, {}, false), after),
            sevenMoved);
  EXPECT_EQ(FocusPlan::receded(FocusPlan::resolve(before, 1, {}, false),
                               FocusPlan::resolve({nine}, 1, {}, false), {nine}),
            std::nullopt);  // closed
  // When the new plan is empty, no window has given way to another, so nothing is reported.
  EXPECT_EQ(FocusPlan::receded(from, FocusPlan::none(), after), std::nullopt);
  EXPECT_EQ(FocusPlan::receded(from, from, after), std::nullopt);
}

// The bars are the strips between the frame and its visible part, with y growing upwards: in the
// first row the visible part ends at 70 + 805 = 875, which leaves 25 points for the menu bar. Gaps
// of half a point count as no bar. The last row has an origin other than zero, so the strips must
// be measured from the frame's own edges.
TEST(ScreenGeometry, Bars) {
  struct Case {
    Rect frame;
    Rect visible;
    std::optional<Rect> menuBar;
    std::optional<Rect> dock;
  };
  const Case cases[] = {
      {Rect(0, 0, 1440, 900), Rect(0, 70, 1440, 805), Rect(0, 875, 1440, 25), Rect(0, 0, 1440, 70)},
      {Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 875), Rect(0, 875, 1440, 25), std::nullopt},
      {Rect(0, 0, 1440, 900), Rect(60, 1, 1380, 874), Rect(0, 875, 1440, 25),
       Rect(0, 1, 60, 874)},  // a left Dock beats a 1-point bottom gap
      {Rect(0, 0, 1440, 900), Rect(0, 0, 1380, 900), std::nullopt, Rect(1380, 0, 60, 900)},
      {Rect(0, 0, 1440, 900), Rect(0.5, 0.5, 1439, 899), std::nullopt, std::nullopt},
      {Rect(1440, -200, 1920, 1080), Rect(1440, -200, 1920, 1055), Rect(1440, 855, 1920, 25),
       std::nullopt},
  };
  for (const auto& c : cases) {
    auto b = ScreenGeometry::bars(c.frame, c.visible);
    EXPECT_EQ(b.menuBar, c.menuBar) << c.visible.minX();
    EXPECT_EQ(b.dock, c.dock) << c.visible.minX();
  }
}

TEST(ScreenGeometry, FlipLocalRevealsCovered) {
  const Rect r(10, 20, 300, 200);
  // The new y is the height less the old far edge: 900 - (20 + 200) = 680. Flipping twice gives
  // the start again, so one function serves both directions.
  EXPECT_EQ(ScreenGeometry::flip(r, 900), Rect(10, 680, 300, 200));
  EXPECT_EQ(ScreenGeometry::flip(ScreenGeometry::flip(r, 900), 900), r);

  const Rect display(1440, 0, 1920, 1080);
  // Clipped to the display first, then moved to its origin: the span from 1400 to 1500 keeps 1440
  // to 1500, which becomes 0 to 60.
  EXPECT_EQ(ScreenGeometry::local(Rect(1400, 100, 100, 100), display), Rect(0, 100, 60, 100));
  EXPECT_EQ(ScreenGeometry::local(Rect(0, 0, 100, 100), display), std::nullopt);
  EXPECT_EQ(ScreenGeometry::local(Rect(1340, 0, 100, 100), display), std::nullopt);  // touches

  const Rect band(0, 875, 1440, 25);
  // The lower edges belong to the band and the upper ones do not, so x = 1440 and y = 900 fall
  // outside.
  EXPECT_TRUE(ScreenGeometry::reveals(Point{0, 875}, band, 0));
  EXPECT_FALSE(ScreenGeometry::reveals(Point{1440, 880}, band, 0));
  EXPECT_FALSE(ScreenGeometry::reveals(Point{100, 900}, band, 0));
  // The slack widens the band downwards, from 875 to 870.
  EXPECT_TRUE(ScreenGeometry::reveals(Point{100, 870}, band, 5));
  EXPECT_FALSE(ScreenGeometry::reveals(Point{100, 869.9}, band, 5));

  const std::vector<ScreenWindow> list = {
      window(1, 1, Rect(0, 0, 500, 500)), window(2, 2, Rect(0, 0, 500, 500)),
      window(3, 1, Rect(0, 0, 500, 500), 0, 0), window(4, 3, Rect(0, 0, 500, 500))};
  // The set holds process ids, not window ids: 1 and 3 select windows 1 and 4. Window 3 belongs to
  // process 1 too, but with alpha 0 it is no document window.
  EXPECT_EQ(ScreenGeometry::covered(list, {1, 3}), (std::vector<ScreenWindow>{list[0], list[3]}));
  EXPECT_EQ(ScreenGeometry::covered(list, {}), std::vector<ScreenWindow>{});
}

}  // namespace
}  // namespace kelvo
