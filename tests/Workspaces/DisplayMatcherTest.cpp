#include "Workspaces/DisplayMatcher.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace kelvo {
namespace {

using geometry::Rect;

DisplayInfo monitor(std::uint32_t id, std::uint32_t model, std::uint32_t serial, Rect frame,
                    std::string name = "Monitor") {
  DisplayInfo display;
  display.id = id;
  display.name = std::move(name);
  display.vendor = 4321;
  display.model = model;
  display.serial = serial;
  display.frame = frame;
  display.visibleFrame = Rect(frame.minX(), frame.minY() + 25, frame.width(), frame.height() - 25);
  return display;
}

DisplayInfo builtin(std::uint32_t id, Rect frame = Rect(0, 0, 1512, 982)) {
  DisplayInfo display = monitor(id, 41005, 0, frame, "Built-in Retina Display");
  display.vendor = 1552;
  display.isBuiltin = true;
  return display;
}

const Rect left(-1920, 0, 1920, 1080);
const Rect centre(0, 0, 1920, 1080);
const Rect right(1920, 0, 1920, 1080);

// The pairing as saved key -> current display id, which is all a case needs to show.
std::map<std::string, std::uint32_t> pairedIDs(const std::vector<DisplayInfo>& saved,
                                               const std::vector<DisplayInfo>& current) {
  std::map<std::string, std::uint32_t> ids;
  for (const auto& [key, display] : DisplayMatcher::pair(saved, current)) ids[key] = display.id;
  return ids;
}

TEST(DisplayMatcher, PairsByUnitThenModelThenPlace) {
  struct Case {
    const char* name;
    std::vector<DisplayInfo> saved;
    std::vector<DisplayInfo> current;
    std::map<std::string, std::uint32_t> expected;
  } cases[] = {
      {"same units in another order",
       {builtin(1), monitor(2, 100, 5, right)},
       {monitor(12, 100, 5, left), builtin(11)},
       {{"builtin", 11}, {"4321-100-5", 12}}},
      {"another unit of the same model",
       {monitor(1, 100, 5, centre)},
       {monitor(11, 300, 0, centre), monitor(12, 100, 6, right)},
       {{"4321-100-5", 12}}},
      // List order, not place: the first saved takes the first current though it stands
      // where the second saved stood.
      {"two units of one model with new serials",
       {monitor(1, 100, 5, left), monitor(2, 100, 6, centre)},
       {monitor(11, 100, 7, centre), monitor(12, 100, 8, left)},
       {{"4321-100-5", 11}, {"4321-100-6", 12}}},
      {"new monitors in old places",
       {monitor(1, 100, 5, left), monitor(2, 200, 5, centre)},
       {monitor(11, 300, 5, centre), monitor(12, 400, 5, left)},
       {{"4321-100-5", 12}, {"4321-200-5", 11}}},
      // Served from the left whatever the list order: the two leftmost saved displays take
      // both current ones, the second however far away, and the rightmost (which stood
      // nearest to the far display) is left over.
      {"more saved than current, served by place",
       {monitor(1, 100, 5, Rect(4000, 0, 1920, 1080)), monitor(2, 200, 5, left),
        monitor(3, 300, 5, centre)},
       {monitor(11, 400, 5, Rect(5000, 0, 1920, 1080)), monitor(12, 500, 5, centre)},
       {{"4321-200-5", 12}, {"4321-300-5", 11}}},
      {"saved built-in against only external displays",
       {builtin(1)},
       {monitor(11, 100, 5, centre)},
       {}},
      {"saved external against only the built-in panel",
       {monitor(1, 100, 5, centre)},
       {builtin(11)},
       {{"4321-100-5", 11}}},
      // Lid closed: the saved panel stays unpaired, the external finds its place.
      {"built-in pairs only with built-in",
       {builtin(1), monitor(2, 100, 5, right)},
       {monitor(11, 200, 5, centre), monitor(12, 300, 5, right)},
       {{"4321-100-5", 12}}},
      {"equal distance goes to the earlier free display",
       {monitor(1, 100, 5, centre)},
       {monitor(11, 200, 5, right), monitor(12, 300, 5, left)},
       {{"4321-100-5", 11}}},
      // Identical monitors that report no serial share one key: the second saved one is
      // never paired, and the second current one is left over.
      {"identical monitors without serial numbers",
       {monitor(1, 100, 0, left), monitor(2, 100, 0, centre)},
       {monitor(11, 100, 0, left), monitor(12, 100, 0, centre)},
       {{"4321-100-monitor", 11}}},
      {"nothing saved", {}, {monitor(11, 100, 5, centre)}, {}},
      {"nothing attached", {monitor(1, 100, 5, centre)}, {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pairedIDs(c.saved, c.current), c.expected) << c.name;
  }
}

TEST(DisplayMatcher, PartnerIsTheWholeCurrentRecord) {
  DisplayInfo now = monitor(11, 100, 7, right, "New Name");
  now.mode = DisplayModeSpec{2560, 1440, 5120, 2880, 60};
  auto pairs = DisplayMatcher::pair(std::vector{monitor(1, 100, 5, centre)}, std::vector{now});
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs.at("4321-100-5"), now);
}

TEST(DisplayMatcher, SameSetup) {
  const DisplayInfo a = monitor(1, 100, 5, centre);
  struct Case {
    const char* name;
    std::vector<DisplayInfo> saved;
    std::vector<DisplayInfo> current;
    bool same;
  } cases[] = {
      {"the same display", {a}, {monitor(11, 100, 5, right)}, true},
      {"another unit of the model", {a}, {monitor(11, 100, 6, centre)}, true},
      {"another model in the same place", {a}, {monitor(11, 200, 5, centre)}, false},
      {"fewer displays now", {a, builtin(2)}, {monitor(11, 100, 5, centre)}, false},
      {"more displays now", {a}, {monitor(11, 100, 5, centre), builtin(12)}, false},
      {"both empty", {}, {}, true},
      {"built-in and external in another order",
       {builtin(1), a},
       {monitor(11, 100, 5, centre), builtin(12)},
       true},
      {"saved displays sharing a key",
       {monitor(1, 100, 0, left), monitor(2, 100, 0, centre)},
       {monitor(11, 100, 0, left), monitor(12, 100, 0, centre)},
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DisplayMatcher::sameSetup(c.saved, c.current), c.same) << c.name;
  }
}

}  // namespace
}  // namespace kelvo
