#include "Tools/ToolGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "Platform/Base64.h"
#include "Platform/PropertyList.h"
#include "support/Subprocess.h"

namespace kelvo {
namespace {

constexpr double kNaNToolGeometry = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ShakeDetector, JitterTravelAndReversals) {
  ShakeDetector jitter;
  for (double x : {100.0, 100.4, 100.2}) EXPECT_FALSE(jitter.feed(x, 0));
  EXPECT_EQ(jitter.direction, 0);
  EXPECT_EQ(jitter.travel, 0);

  // Four reversals, each after 30 points, within 0.7 seconds: a shake on the fourth.
  ShakeDetector shake;
  const std::pair<double, double> samples[] = {{0, 0}, {30, 0.1}, {0, 0.2}, {30, 0.3}, {0, 0.4}};
  for (const auto& [x, t] : samples) EXPECT_FALSE(shake.feed(x, t)) << t;
  EXPECT_EQ(shake.reversals.size(), 3u);
  EXPECT_TRUE(shake.feed(30, 0.5));
  EXPECT_EQ(shake.reversals.size(), 0u);
  EXPECT_EQ(shake.direction, 0);
  EXPECT_EQ(shake.lastX, 30);
  EXPECT_FALSE(shake.feed(0, 0.6));  // starts from scratch
  EXPECT_EQ(shake.reversals.size(), 0u);

  // A reversal after 20 points changes the direction but does not count.
  ShakeDetector short_;
  short_.feed(0, 0);
  short_.feed(20, 0.1);
  short_.feed(0, 0.2);
  EXPECT_EQ(short_.direction, -1);
  EXPECT_EQ(short_.reversals.size(), 0u);

  // Reversals 0.3 seconds apart never gather four inside the window.
  ShakeDetector slow;
  double x = 0;
  for (int i = 0; i < 12; ++i) {
    x = x == 0 ? 30 : 0;
    EXPECT_FALSE(slow.feed(x, 0.3 * i)) << i;
  }
  // A reversal exactly 0.7 seconds old still counts.
  ShakeDetector edge;
  edge.reversalsNeeded = 2;
  edge.feed(0, 0);
  edge.feed(30, 0.5);
  edge.feed(0, 1.0);  // counted at 1.0
  EXPECT_TRUE(edge.feed(30, 1.7));

  edge.reversalsNeeded = 7;
  edge.reset();
  EXPECT_EQ(edge.reversalsNeeded, 7);
  EXPECT_EQ(edge.lastX, std::nullopt);
}

TEST(RadialLayout, SlotsAndOffsets) {
  struct Case {
    double dx, dy;
    std::optional<int> slot;
  } cases[] = {
      {0, -30, 0},
      {30, 0, 1},
      {0, 30, 2},
      {-30, 0, 3},
      {-30, -30.1, 0},
      {0, -10, std::nullopt},
      {kNaNToolGeometry, -30, std::nullopt},
      {0, kInf, std::nullopt},
      {kInf, kInf, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RadialLayout::slot(c.dx, c.dy, 4, 20), c.slot) << c.dx << "," << c.dy;
  EXPECT_EQ(RadialLayout::slot(0, -30, 0, 20), std::nullopt);
  EXPECT_EQ(RadialLayout::angle(1, 0), 0);
  EXPECT_DOUBLE_EQ(RadialLayout::angle(1, 4), std::numbers::pi / 2);
  const auto [x, y] = RadialLayout::offset(2, 8, 100);
  EXPECT_NEAR(x, 100, 1e-9);
  EXPECT_NEAR(y, 0, 1e-9);
}

TEST(HoldToExit, ProgressAndDone) {
  HoldToExit hold(2);
  EXPECT_EQ(hold.progress(10), 0);
  EXPECT_FALSE(hold.done(10));
  hold.press(10);
  EXPECT_EQ(hold.progress(11), 0.5);
  hold.press(11);  // no restart
  EXPECT_EQ(hold.progress(11), 0.5);
  EXPECT_FALSE(hold.done(11.9));
  EXPECT_TRUE(hold.done(12));
  EXPECT_EQ(hold.progress(20), 1);
  EXPECT_EQ(hold.progress(9), 0);
  EXPECT_EQ(hold.progress(kNaNToolGeometry), 0);
  hold.release();
  EXPECT_EQ(hold.progress(11), 0);
  EXPECT_FALSE(hold.done(30));

  // A duration that is no positive finite number completes at once.
  for (double duration : {0.0, -1.0, kNaNToolGeometry, kInf}) {
    HoldToExit odd(duration);
    EXPECT_FALSE(odd.done(5)) << duration;
    odd.press(5);
    EXPECT_EQ(odd.progress(5), 1) << duration;
    EXPECT_TRUE(odd.done(5)) << duration;
  }
}

TEST(DiskImageInfo, InstallableApp) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(DiskImageInfo::installableApp(Names{"Installer.app", ".hidden.app", "Read Me.txt"}),
            "Installer.app");
  EXPECT_EQ(DiskImageInfo::installableApp(Names{"A.app", "B.app"}), std::nullopt);
  EXPECT_EQ(DiskImageInfo::installableApp(Names{"Applications", "Read Me.txt"}), std::nullopt);
  EXPECT_EQ(DiskImageInfo::installableApp(Names{}), std::nullopt);
}

// Reports written by Python's plistlib, XML and binary alike; Python runs once for the table.
TEST(DiskImageInfo, ReportsWrittenByPlistlib) {
  using Map = std::map<std::string, std::string>;
  const std::map<std::string, Map> expected = {
      {"none", {}},
      {"one", {{"/Volumes/App", "/Users/me/Downloads/App.dmg"}}},
      {"two",
       {{"/Volumes/One", "/a/One.dmg"},
        {"/Volumes/Two", "/a/Two.dmg"},
        {"/Volumes/Two 1", "/a/Two.dmg"}}},
      {"no-entities", {}},
      {"later-wins", {{"/Volumes/X", "/a/Two.dmg"}}},
      {"wrong-types", {{"/Volumes/Ok", "/a/Ok.dmg"}}},
      {"images-not-a-list", {}},
      {"no-images", {}},
      {"top-is-a-list", {}},
  };
  const test::RunResult result =
      test::run({"python3", std::string(KELVO_SOURCE_DIR) + "/tests/Tools/oracles/disk_images.py"});
  ASSERT_EQ(result.status, 0) << result.err;
  std::istringstream lines(result.out);
  std::size_t seen = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string name, xml, binary;
    std::getline(fields, name, '\t');
    std::getline(fields, xml, '\t');
    std::getline(fields, binary, '\t');
    ASSERT_TRUE(expected.count(name)) << name;
    for (const std::string& encoded : {xml, binary}) {
      const auto bytes = base64::decode(encoded);
      ASSERT_TRUE(bytes) << name;
      EXPECT_EQ(DiskImageInfo::imagePaths(*bytes), expected.at(name)) << name;
    }
    ++seen;
  }
  EXPECT_EQ(seen, expected.size());
  for (std::string_view garbage : {"", "not a plist", "bplist00\xff\xff", "<plist><dict>"})
    EXPECT_TRUE(DiskImageInfo::imagePaths(garbage).empty()) << garbage;
}

// A report whose "images" holds `depth` nested arrays, as XML text.
std::string nestedXML(int depth) {
  std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>images</key>";
  for (int i = 0; i < depth; ++i) xml += "<array>";
  for (int i = 0; i < depth; ++i) xml += "</array>";
  return xml + "</dict></plist>";
}

// The same in binary form, built by hand: object 0 the top dictionary, 1 its key, 2 … the
// arrays, each holding the next, the last one empty.
std::string nestedBinary(int depth) {
  std::string binary = "bplist00";
  std::vector<std::uint32_t> offsets;
  auto bigEndian = [&](std::uint64_t value, int bytes) {
    for (int b = bytes - 1; b >= 0; --b) binary += static_cast<char>((value >> (8 * b)) & 0xFF);
  };
  offsets.push_back(static_cast<std::uint32_t>(binary.size()));
  binary += '\xD1';
  bigEndian(1, 4);
  bigEndian(2, 4);
  offsets.push_back(static_cast<std::uint32_t>(binary.size()));
  binary += "\x56images";
  for (int i = 0; i < depth; ++i) {
    offsets.push_back(static_cast<std::uint32_t>(binary.size()));
    if (i + 1 < depth) {
      binary += '\xA1';
      bigEndian(static_cast<std::uint64_t>(i) + 3, 4);
    } else {
      binary += '\xA0';
    }
  }
  const std::uint64_t table = binary.size();
  for (std::uint32_t offset : offsets) bigEndian(offset, 4);
  binary += std::string(6, '\0');
  binary += '\x04';  // offset size
  binary += '\x04';  // object reference size
  bigEndian(offsets.size(), 8);
  bigEndian(0, 8);
  bigEndian(table, 8);
  return binary;
}

// 100,000 levels of arrays, far past any parser's stack: refused, not a crash. Shallow copies
// of both forms parse, so the deep ones are refused for their depth alone.
TEST(DiskImageInfo, DeepNestingIsRefused) {
  constexpr int kDepth = 100'000;
  ASSERT_TRUE(plist::parse(nestedXML(3)));
  ASSERT_TRUE(plist::parse(nestedBinary(3)));
  EXPECT_FALSE(plist::parse(nestedXML(kDepth)));
  EXPECT_FALSE(plist::parse(nestedBinary(kDepth)));
  EXPECT_TRUE(DiskImageInfo::imagePaths(nestedXML(kDepth)).empty());
  EXPECT_TRUE(DiskImageInfo::imagePaths(nestedBinary(kDepth)).empty());
}

}  // namespace
}  // namespace kelvo
