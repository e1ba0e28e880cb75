/*
 * Checks the path from a pointer position to an action at a display's corners and edges.
 * HotspotGeometry maps a point to a spot, DwellTracker turns a series of spots and times into
 * armed, fire and disarmed changes, and HotCornerBindings picks the action for a spot and the
 * front app. MacHotCorners is tested apart from these, as a reader of the Dock's corner settings.
 * The geometry is held against a table worked by hand and against a CSV of reference answers. The
 * tracker steps share one object, so their order matters.
 */
#include "Triggers/HotCorners.h"

#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using geometry::Point;
using geometry::Rect;

constexpr const char* kIdHotCorners = "6BA7B810-9DAD-11D1-80B4-00C04FD430C8";

// Gives an empty result the text "none", because the last CSV column is compared as text and needs
// a word for a point without a spot. It also makes a failed table row readable.
std::string name(std::optional<ScreenHotspot> spot) {
  return spot ? std::string(toString(*spot)) : "none";
}

TEST(HotspotGeometry, CornersEdgesAndNeighbouringDisplays) {
  const Rect first(0, 0, 1440, 900);
  const Rect second(1440, 0, 1920, 1080);
  const std::vector<Rect> one = {first};
  const std::vector<Rect> two = {first, second};
  struct Case {
    Point p;
    Rect screen;
    // A pointer, so that the rows share the lists above instead of copying them; those vectors
    // have to outlive the table.
    const std::vector<Rect>* all;
    bool edges;
    std::optional<ScreenHotspot> expected;
  };
  // y grows upwards, so 897 on a display 900 high is near the top and 1 is near the bottom.
  // Sideways the display is grown by 0.5 to run from -0.5, which is still in, up to 1440.5, which
  // is out. On the second display (1441, 1079) keeps its corner because the first ends at y = 900,
  // leaving nothing to the left at that height.
  const std::vector<Case> cases = {
      {{3, 897}, first, &one, false, ScreenHotspot::topLeft},
      {{6, 893}, first, &one, false, ScreenHotspot::topLeft},  // 6 <= 0 + 6, 893 >= 900 - 1 - 6
      {{7, 897}, first, &one, false, std::nullopt},
      {{1439, 1}, first, &one, false, ScreenHotspot::bottomRight},
      {{720, 898}, first, &one, true, ScreenHotspot::top},
      {{720 + 91, 898}, first, &one, true, std::nullopt},  // more than 90 from the middle
      {{720, 896}, first, &one, true, std::nullopt},       // deeper than the edge depth
      {{720, 1}, first, &one, true, ScreenHotspot::bottom},
      {{1, 450}, first, &one, true, ScreenHotspot::left},
      {{1440.4, 450}, first, &one, true, ScreenHotspot::right},  // inside the 0.5 margin
      {{1441, 450}, first, &one, true, std::nullopt},
      {{-0.5, 450}, first, &one, true, ScreenHotspot::left},
      {{1440.5, 450}, first, &one, true, std::nullopt},  // the grown maximum edge is out
      // Two displays side by side: the shared edge is never a spot.
      {{1439, 899}, first, &two, false, std::nullopt},
      {{1439, 1}, first, &two, false, std::nullopt},
      {{1439, 450}, first, &two, true, std::nullopt},
      {{1, 899}, first, &two, false, ScreenHotspot::topLeft},
      {{1441, 1}, second, &two, false, std::nullopt},  // (1438, 1) lies on the first display
      {{1441, 1079}, second, &two, false, ScreenHotspot::topLeft},
      // The screen itself, or a mirrored display with its frame, never blocks.
      {{3, 897}, first, &two, false, ScreenHotspot::topLeft},
  };
  const std::vector<Rect> mirrored = {first, first};
  for (const Case& c : cases) {
    const HotspotGeometry geometry(c.edges);
    EXPECT_EQ(name(geometry.hotspot(c.p, c.screen, *c.all)), name(c.expected))
        << c.p.x << ", " << c.p.y;
  }
  EXPECT_EQ(HotspotGeometry().hotspot({3, 897}, first, mirrored), ScreenHotspot::topLeft);
  // With an empty display list no neighbour can block, and the screen asked about need not be in
  // the list.
  EXPECT_EQ(HotspotGeometry().hotspot({3, 897}, first, {}), ScreenHotspot::topLeft);
  // Narrower than two corners: the left one wins (and on one this low, the top one).
  EXPECT_EQ(HotspotGeometry().hotspot({5, 5}, Rect(0, 0, 10, 8), {}), ScreenHotspot::topLeft);
  // On a width of 10 both bottom corners claim x = 5: it is at most 0 + 6 and at least 10 - 1 - 6
  // = 3. Left takes precedence, and y = 0 is far below the top zone of a display 100 high.
  EXPECT_EQ(HotspotGeometry().hotspot({5, 0}, Rect(0, 0, 10, 100), {}), ScreenHotspot::bottomLeft);

  // The reachable range is half-open, the opposite way round on each axis: x = 0 counts and x =
  // 1440 does not, while y = 900 counts and y = 0 does not.
  EXPECT_TRUE(HotspotGeometry::pointerCanReach({0, 900}, first));
  EXPECT_FALSE(HotspotGeometry::pointerCanReach({0, 0}, first));
  EXPECT_FALSE(HotspotGeometry::pointerCanReach({1440, 10}, first));
  // Anchors lie on the frame's outline: the right edge is at x = 1440 + 1920 = 3360 and halfway
  // up, at 1080 / 2 = 540.
  EXPECT_EQ(HotspotGeometry::anchor(ScreenHotspot::right, second), (Point{3360, 540}));
  EXPECT_EQ(HotspotGeometry::anchor(ScreenHotspot::topLeft, second), (Point{1440, 1080}));
  EXPECT_EQ(title(ScreenHotspot::bottom), "Bottom edge");
  // The direction uses the same upward y, so leaving through a bottom corner means -1.
  EXPECT_EQ(outward(ScreenHotspot::bottomRight), (Point{1, -1}));
  EXPECT_FALSE(isCorner(ScreenHotspot::left));
}

// The whole field must be a number: from_chars stops at the first character it can't use, so the
// end pointer is checked as well as the error. A field that doesn't start with a number fails the
// test and yields 0. EXPECT is used because ASSERT can't return from a function with a result.
double number(std::string_view text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_TRUE(error == std::errc() && end == text.data() + text.size()) << text;
  return value;
}

// hotspot_reference.py applies the rules on its own to random points over random layouts of
// one to three displays; its committed answers must be met everywhere.
TEST(HotspotGeometry, MatchesTheReferenceOnRandomLayouts) {
  std::ifstream file(std::string(KELVO_SOURCE_DIR) + "/tests/Triggers/hotspot-points.csv");
  ASSERT_TRUE(file) << "hotspot-points.csv is missing";
  std::string line;
  int rows = 0;
  int spots = 0;
  while (std::getline(file, line)) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, ',');) fields.push_back(field);
    // Column 0 switches edges on, 1 is the index of the display asked about and 2 the number of
    // displays. Columns 3 to 14 have room for three frames of four numbers, 15 and 16 are the
    // point and 17 is the expected name. Unused frame columns must still be there, or the point
    // would move.
    ASSERT_EQ(fields.size(), 18u) << line;
    const bool edges = fields[0] == "1";
    const auto index = static_cast<std::size_t>(number(fields[1]));
    const auto count = static_cast<std::size_t>(number(fields[2]));
    std::vector<Rect> frames;
    // Frame i starts at column 3 + 4 * i, so the third one takes 11 to 14 and ends just before the
    // point. A count above 3 would read the point as a frame.
    for (std::size_t i = 0; i < count; ++i) {
      frames.emplace_back(number(fields[3 + 4 * i]), number(fields[4 + 4 * i]),
                          number(fields[5 + 4 * i]), number(fields[6 + 4 * i]));
    }
    const Point p{number(fields[15]), number(fields[16])};
    // Stops before frames[index] can be read out of range.
    ASSERT_LT(index, frames.size());
    const auto got = HotspotGeometry(edges).hotspot(p, frames[index], frames);
    EXPECT_EQ(name(got), fields[17]) << "row " << rows + 1 << ": " << line;
    ++rows;
    spots += got.has_value();
  }
  // The exact count makes a shortened file fail, and the lower bound on spots keeps the comparison
  // from passing on points that nearly all miss.
  EXPECT_EQ(rows, 5000);
  EXPECT_GT(spots, 500);
}

TEST(DwellTracker, ArmsFiresOnceAndDisarms) {
  using Change = DwellTracker::Change;
  const auto tl = ScreenHotspot::topLeft;
  DwellTracker tracker(0.5);
  struct Step {
    std::optional<ScreenHotspot> spot;
    double t;
    Change expected;
  };
  // One visit arms at 10.0, fires once at 10.0 + 0.5 = 10.5 and then stays quiet until the pointer
  // leaves. Leaving resets it, so the return at 12.0 arms again. Moving straight to another spot
  // at 12.2 arms that one, with no disarmed change in between.
  const std::vector<Step> steps = {
      {tl, 10.0, Change::armed(tl)},
      {tl, 10.4, Change::none()},
      {tl, 10.5, Change::fire(tl)},
      {tl, 11.0, Change::none()},
      {std::nullopt, 11.2, Change::disarmed()},
      {std::nullopt, 11.3, Change::none()},
      {tl, 12.0, Change::armed(tl)},
      {ScreenHotspot::top, 12.2, Change::armed(ScreenHotspot::top)},
  };
  for (const Step& s : steps) EXPECT_EQ(tracker.update(s.spot, s.t), s.expected) << s.t;
  // The wait is counted from the switch to the top spot, 12.2 + 0.5, not from 12.0. Once the
  // update at 12.7 has used it up, there is no deadline left to wake for.
  EXPECT_EQ(tracker.deadline(), 12.7);
  tracker.update(ScreenHotspot::top, 12.7);
  EXPECT_EQ(tracker.deadline(), std::nullopt);

  // Without a dwell time the first update fires at once in place of arming, and staying on the
  // spot still doesn't fire again.
  DwellTracker now(0);
  EXPECT_EQ(now.update(tl, 1), Change::fire(tl));
  EXPECT_EQ(now.update(tl, 1.1), Change::none());
  EXPECT_EQ(DwellTracker(0.5).deadline(), std::nullopt);
}

TEST(HotCornerBindings, ActionSpotsAndJson) {
  const TriggerAction a{TriggerAction::Kelvo{"a"}};
  const TriggerAction b{TriggerAction::Kelvo{"b"}};
  const TriggerAction nothing{TriggerAction::Nothing{}};
  const auto tl = ScreenHotspot::topLeft;
  const std::vector<HotCornerBinding> bindings = {{kIdHotCorners, tl, a, std::nullopt},
                                                  {kIdHotCorners, tl, b, "X"}};
  // A binding for the front app beats the general one. Another app, or no known front app, falls
  // back to the general binding.
  EXPECT_EQ(HotCornerBindings::action(tl, "X", bindings), b);
  EXPECT_EQ(HotCornerBindings::action(tl, "Y", bindings), a);
  EXPECT_EQ(HotCornerBindings::action(tl, std::nullopt, bindings), a);
  EXPECT_EQ(HotCornerBindings::action(ScreenHotspot::top, "X", bindings), std::nullopt);
  const std::vector<HotCornerBinding> hidden = {
      {kIdHotCorners, tl, a, std::nullopt},
      {kIdHotCorners, tl, nothing, "X"},
      {kIdHotCorners, ScreenHotspot::right, nothing, std::nullopt}};
  // The front app's Nothing wins over the general action and then counts as no action, so it hides
  // that action in X alone. The top left spot is still listed because it does something elsewhere,
  // while the right edge, bound to Nothing, is left out.
  EXPECT_EQ(HotCornerBindings::action(tl, "X", hidden), std::nullopt);
  EXPECT_EQ(HotCornerBindings::spots(hidden), std::set<ScreenHotspot>{tl});

  for (const HotCornerBinding& binding : bindings) {
    const std::string json = toJSON(binding);
    auto back = hotCornerBindingFromJSON(json);
    ASSERT_TRUE(back) << json;
    EXPECT_EQ(*back.value, binding);
    // The app key is written just when the binding has an app; a general binding has no such key
    // at all.
    EXPECT_EQ(json.find("\"app\"") != std::string::npos, binding.app.has_value()) << json;
  }
  // The id here is the one that reads back correctly above, so the refusal rests on the
  // capitalised spot name. The next two leave out the id and then the spot.
  EXPECT_FALSE(hotCornerBindingFromJSON(
      R"({"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","spot":"TopLeft","action":{"nothing":{}}})"));
  EXPECT_FALSE(hotCornerBindingFromJSON(R"({"spot":"top","action":{"nothing":{}}})"));
  EXPECT_FALSE(hotCornerBindingFromJSON(
      R"({"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","action":{"nothing":{}}})"));
}

TEST(MacHotCorners, ParseTheDockCorners) {
  // A corner is kept when its code has a title. Code 1 has none, and a modifier without its corner
  // entry adds nothing, which leaves the bottom right one. Its 0x120000 holds two bits, read as
  // shift and command.
  const auto corners = MacHotCorners::parse({{"wvous-tl-corner", 1},
                                             {"wvous-br-corner", 5},
                                             {"wvous-br-modifier", 0x120000},
                                             {"wvous-tr-modifier", 0x100000}});
  ASSERT_EQ(corners.size(), 1u);
  const MacHotCorner& br = corners.at(ScreenHotspot::bottomRight);
  EXPECT_EQ(br.title, "Start Screen Saver");
  EXPECT_EQ(br.modifiers, (InputModifiers{InputModifiers::shift(), InputModifiers::command()}));

  // The low bit 1 in the modifier value matches no modifier and is dropped. Code 15 has no title,
  // so two of the three corners remain.
  const auto all = MacHotCorners::parse({{"wvous-tl-corner", 2},
                                         {"wvous-tl-modifier", 0x40000 | 0x80000 | 1},
                                         {"wvous-tr-corner", 14},
                                         {"wvous-bl-corner", 15}});
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all.at(ScreenHotspot::topLeft).modifiers,
            (InputModifiers{InputModifiers::control(), InputModifiers::option()}));
  EXPECT_EQ(all.at(ScreenHotspot::topRight).title, "Quick Note");
  for (std::int64_t code : {0, 1, 8, 9, -2, 15})
    EXPECT_EQ(MacHotCorners::title(code), std::nullopt);
  EXPECT_EQ(MacHotCorners::title(10), "Put Display to Sleep");
}

}  // namespace
}  // namespace kelvo
