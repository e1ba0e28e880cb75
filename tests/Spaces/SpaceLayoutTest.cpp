/*
 * Turns property lists of displays and their Spaces into DisplaySpaces values and compares them
 * with values built by hand. Fixture files go through bothForms and readList into
 * SpaceLayout::parse, so the two fixture tests need plistutil at run time; the others build their
 * input in memory. The desktop and fullscreen helpers make the expected Spaces, and display makes
 * short lists for comparing an earlier state with a later one. The file-reading helpers record a
 * failure and carry on, so one missing fixture can show up as several failed checks.
 */
#include "Spaces/SpaceLayout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "Platform/Files.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

const std::string kDisplayA = "37D8832A-2D66-02CA-B9F7-8F30A301B230";
const std::string kDisplayB = "6B1E0F2C-3D4A-4B5C-8D6E-7F8091A2B3C4";

std::string dataPath(const std::string& name) {
  return std::string(KELVO_SOURCE_DIR) + "/tests/Spaces/data/" + name;
}

// A gtest ASSERT needs a function that returns void, so a failure is recorded with EXPECT and an
// empty value handed back. The early return keeps a failed read from being dereferenced.
plist::Value readList(const std::string& path) {
  auto bytes = files::readFile(path, 1 << 20);
  EXPECT_TRUE(bytes) << path;
  if (!bytes) return {};
  auto value = plist::parse(*bytes);
  EXPECT_TRUE(value) << path;
  return value ? *value : plist::Value{};
}

// A fixture as written (XML) and as plistutil makes it binary: the window server hands the
// desktop program either form, and both must read alike. plistutil runs once per fixture file.
struct BothForms {
  plist::Value xml;
  plist::Value binary;
};

// Parses both files in the return statement, while dir is still in scope. The result holds parsed
// values and no paths, so callers don't depend on the temporary directory.
BothForms bothForms(const std::string& name) {
  test::TempDir dir;
  const std::string binaryPath = dir.file("fixture.bplist");
  test::RunResult converted =
      test::run({"plistutil", "-i", dataPath(name), "-o", binaryPath, "-f", "bin"});
  EXPECT_EQ(converted.status, 0) << "plistutil (libplist-utils) is needed: " << converted.err;
  auto bytes = files::readFile(binaryPath, 1 << 20);
  // Binary property lists begin with these eight characters. Were the output XML again, both
  // halves of each later comparison would exercise the same reader and prove nothing about the
  // binary form.
  EXPECT_TRUE(bytes && bytes->starts_with("bplist00")) << name;
  return BothForms{readList(dataPath(name)), readList(binaryPath)};
}

// Here number counts desktops within one display and global counts them across displays: the first
// desktop of the second display below has 1 and 4.
SpaceInfo desktop(std::uint64_t id, std::string uuid, const std::string& displayID,
                  std::int64_t number, std::int64_t global, bool current = false) {
  SpaceInfo s;
  s.id = id;
  s.uuid = uuid;
  s.kind = SpaceKind::desktop;
  s.displayID = displayID;
  // Several Spaces without uuid on one display share a key such as main:Main, so in the edge cases
  // below their ids tell them apart.
  s.key = uuid.empty() ? "main:" + displayID : uuid;
  s.desktopNumber = number;
  s.globalNumber = global;
  s.isCurrent = current;
  return s;
}

// Leaves desktopNumber and globalNumber at their defaults, since a full-screen Space takes no
// number: the desktops on either side of Space 5 below are 1 and 2.
SpaceInfo fullscreen(std::uint64_t id, std::string uuid, const std::string& displayID,
                     std::optional<std::string> appName, std::optional<std::int32_t> pid,
                     std::optional<std::uint32_t> window, bool current = false) {
  SpaceInfo s;
  s.id = id;
  s.uuid = uuid;
  s.kind = SpaceKind::fullscreen;
  s.displayID = displayID;
  s.key = uuid.empty() ? "main:" + displayID : uuid;
  s.appName = std::move(appName);
  s.appPID = pid;
  s.windowID = window;
  s.isCurrent = current;
  return s;
}

// Two displays: the first lists a desktop without uuid, a full-screen Space of two tiles
// (its "pid" a text), a desktop known only by "ManagedSpaceID", a type 2 Space, a Space
// whose ids are negative and one more desktop; the second a desktop, a full-screen Space
// whose tiles name no app and a desktop without uuid.
TEST(SpaceLayout, ParsesTheWindowServersList) {
  // The last member of each display is its current id and must agree with the Space flagged as
  // current, here 3 and 13. The first display uses global numbers 1 to 3, so the second starts at
  // 4 and passes over its full-screen Space to give 5 to id 14.
  const std::vector<DisplaySpaces> expected = {
      DisplaySpaces{kDisplayA,
                    {
                        desktop(1, "", kDisplayA, 1, 1),
                        fullscreen(5, "E1F3A5C7-0B2D-4F6E-9A8C-7B6D5E4F3A21", kDisplayA,
                                   "Safari & Notes", 612, 301),
                        desktop(3, "4C6E2B1A-9F0D-4E3C-8B7A-6D5C4B3A2F10", kDisplayA, 2, 2, true),
                        desktop(6, "A0B7C6D5-E4F3-4A2B-9C1D-0E9F8A7B6C5D", kDisplayA, 3, 3),
                    },
                    3},
      DisplaySpaces{kDisplayB,
                    {
                        desktop(12, "C3D2E1F0-A9B8-4C7D-8E6F-5A4B3C2D1E0F", kDisplayB, 1, 4),
                        fullscreen(13, "F00DCAFE-1234-4567-89AB-CDEF01234567", kDisplayB,
                                   std::nullopt, 733, 410, true),
                        desktop(14, "", kDisplayB, 2, 5),
                    },
                    13},
  };
  const BothForms list = bothForms("display-spaces.xml");
  const auto fromXml = SpaceLayout::parse(&list.xml);
  EXPECT_EQ(fromXml, expected);
  EXPECT_EQ(SpaceLayout::parse(&list.binary), expected);

  ASSERT_EQ(fromXml.size(), 2u);
  EXPECT_EQ(fromXml[0].desktopCount(), 3u);
  EXPECT_EQ(fromXml[1].desktopCount(), 2u);
  ASSERT_TRUE(fromXml[0].current());
  EXPECT_EQ(fromXml[0].current()->key, "4C6E2B1A-9F0D-4E3C-8B7A-6D5C4B3A2F10");
  EXPECT_EQ(fromXml[1].current()->appPID, 733);
  EXPECT_EQ(fromXml[0].spaces[0].key, "main:" + kDisplayA);
  EXPECT_EQ(SpaceLayout::mainKey("Main"), "main:Main");

  // Flattening keeps the order of displays and of the Spaces within them. The first display fills
  // places 0 to 3, so place 4 holds id 12 and place 6 id 14.
  const auto all = SpaceLayout::flattened(fromXml);
  ASSERT_EQ(all.size(), 7u);
  EXPECT_EQ(all[4].id, 12u);
  EXPECT_EQ(SpaceLayout::space(14, fromXml), all[6]);
  EXPECT_EQ(SpaceLayout::space(8, fromXml), std::nullopt);  // the type 2 Space was left out
  EXPECT_EQ(SpaceLayout::space(4, fromXml), std::nullopt);

  std::unordered_set<SpaceInfo> set(all.begin(), all.end());
  EXPECT_EQ(set.size(), all.size());
  EXPECT_TRUE(set.count(all[1]));
}

// Edge cases, one list each, read from XML and from binary alike.
TEST(SpaceLayout, ParsesEdgeCasesOfTheList) {
  const std::string main = "Main";
  // The id is 2^63-1, the top of the signed 64-bit range. This is the seventh Space of its list
  // but the sixth desktop, because the full-screen Space 30 takes no number.
  SpaceInfo top = desktop(9223372036854775807u, "", main, 6, 6, true);
  const std::map<std::string, std::vector<DisplaySpaces>> expected = {
      // "ManagedSpaceID" wins in "Current Space"; a Space's own "id64" wins over its
      // "ManagedSpaceID", which stands in when "id64" is negative.
      {"currentPrefersManagedSpaceID",
       {DisplaySpaces{main,
                      {desktop(1, "", main, 1, 1), desktop(2, "", main, 2, 2, true),
                       desktop(3, "", main, 3, 3)},
                      2}}},
      // No tiles, a tile list that starts with a non-dictionary, pid and window numbers above
      // 32 bits, unreadable Space numbers that fall back to the first tile's.
      {"fullscreenWithoutTiles",
       {DisplaySpaces{main,
                      {
                          fullscreen(20, "X", main, std::nullopt, std::nullopt, std::nullopt),
                          fullscreen(21, "", main, "Mail", std::nullopt, 9),
                          fullscreen(22, "", main, "Maps", -1, 7),
                          fullscreen(23, "", main, "Maps", 5, 6),
                          fullscreen(24, "", main, std::nullopt, std::nullopt, std::nullopt),
                      },
                      std::nullopt}}},
      // Reals truncate, texts read as decimals, a boolean as 0 or 1; a negative value, one
      // beyond 2^63-1 or a text that is not whole digits is unreadable.
      {"numbersOfOtherTypes",
       {DisplaySpaces{main,
                      {
                          desktop(7, "", main, 1, 1),
                          desktop(8, "", main, 2, 2),
                          desktop(0, "", main, 3, 3),
                          desktop(1, "", main, 4, 4),
                          desktop(0, "", main, 5, 5),
                          fullscreen(30, "", main, std::nullopt, std::nullopt, std::nullopt),
                          top,
                      },
                      9223372036854775807u}}},
      // Only the display with a readable Space remains; a "Current Space" that is no
      // dictionary gives no current id.
      {"malformedDisplays", {DisplaySpaces{"Z", {desktop(3, "", "Z", 1, 1)}, std::nullopt}}},
      {"notAnArray", {}},
  };
  const BothForms table = bothForms("display-spaces-cases.xml");
  ASSERT_TRUE(table.xml.dictionary());
  // A list added to the fixture without an expected result fails here; the loop alone would pass
  // over it.
  ASSERT_EQ(table.xml.dictionary()->size(), expected.size());
  for (const auto& [name, displays] : expected) {
    EXPECT_EQ(SpaceLayout::parse(table.xml.find(name)), displays) << name;
    EXPECT_EQ(SpaceLayout::parse(table.binary.find(name)), displays) << name << " (binary)";
  }
  EXPECT_EQ(SpaceLayout::parse(nullptr), std::vector<DisplaySpaces>{});
  EXPECT_EQ(SpaceLayout::parse(std::optional<plist::Value>()), std::vector<DisplaySpaces>{});
}

// Takes the raw 64 bits, so a negative integer goes in as its two's complement: -5 becomes
// 18446744073709551611.
plist::Value bitsValue(std::uint64_t bits) {
  return plist::Value{plist::Integer{bits}};
}

plist::Value text(std::string t) {
  return plist::Value{std::move(t)};
}

// Integers and reals are read from 0 up to but not including 2^63, while a text may reach 2^64-1.
// A real is truncated before its sign counts, so -0.9 gives 0 and -1.0 gives nothing. A text is
// one optional sign and then ASCII digits to the end, with a minus accepted before zeros alone.
TEST(SpaceLayout, ReadsNumbersAsThePlatformDoes) {
  struct Case {
    plist::Value value;
    std::optional<std::uint64_t> expected;
  };
  const std::uint64_t max63 = 9223372036854775807u;
  const Case cases[] = {
      {bitsValue(0), 0},
      {bitsValue(42), 42},
      {bitsValue(max63), max63},
      {bitsValue(max63 + 1), std::nullopt},
      {bitsValue(static_cast<std::uint64_t>(-5)), std::nullopt},
      {plist::Value{true}, 1},
      {plist::Value{false}, 0},
      {plist::Value{7.9}, 7},
      {plist::Value{-0.9}, 0},
      {plist::Value{-1.0}, std::nullopt},
      {plist::Value{9.2e18}, 9200000000000000000u},
      {plist::Value{9223372036854775808.0}, std::nullopt},
      {plist::Value{std::numeric_limits<double>::quiet_NaN()}, std::nullopt},
      {plist::Value{std::numeric_limits<double>::infinity()}, std::nullopt},
      {text("18446744073709551615"), 18446744073709551615u},
      {text("18446744073709551616"), std::nullopt},
      {text("+12"), 12},
      {text("++12"), std::nullopt},
      {text("+-0"), std::nullopt},
      {text("-0"), 0},
      {text("-000"), 0},
      {text("-"), std::nullopt},
      {text("-1"), std::nullopt},
      {text("-01"), std::nullopt},
      {text("-+0"), std::nullopt},
      {text("+"), std::nullopt},
      {text(""), std::nullopt},
      {text(" 1"), std::nullopt},
      {text("1 "), std::nullopt},
      {text("0x10"), std::nullopt},
      {text("1e3"), std::nullopt},
      {text("\xd9\xa3"), std::nullopt},  // an Arabic-Indic digit
      {plist::Value{plist::Data{"1"}}, std::nullopt},
      {plist::Value{plist::Date{5}}, std::nullopt},
      {plist::Value{plist::Array{bitsValue(1)}}, std::nullopt},
      {plist::Value{plist::Dictionary{}}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SpaceLayout::number(&c.value), c.expected) << testing::PrintToString(c.value.value);
  }
  EXPECT_EQ(SpaceLayout::number(nullptr), std::nullopt);
}

// Numbers the desktops from 1 in the order given. A current id that isn't among spaceIDs is still
// stored, though no Space gets the flag; the unlisted cases below rely on this.
DisplaySpaces display(std::string id, std::vector<std::uint64_t> spaceIDs,
                      std::optional<std::uint64_t> current) {
  DisplaySpaces d{id, {}, current};
  std::int64_t n = 0;
  for (std::uint64_t s : spaceIDs) {
    ++n;
    // An empty optional is unequal to any number, so without a current id no Space is flagged.
    d.spaces.push_back(desktop(s, "", id, n, n, current == s));
  }
  return d;
}

// Displays are matched by id between the two lists. One that is new, or whose new current Space is
// unchanged, absent or unlisted, gives no arrival. If just the old current Space can't be found,
// the arrival is still reported with an empty from: with Spaces 1 and 2, going from 9 to 2 does
// this.
TEST(SpaceLayout, ReportsArrivals) {
  struct Case {
    const char* name;
    std::vector<DisplaySpaces> from;
    std::vector<DisplaySpaces> to;
    std::vector<std::pair<std::optional<std::uint64_t>, std::uint64_t>> expected;
  };
  // In the last case two old displays are called A. The first already has Space 2 as current, so
  // nothing changed; matching the second would report a move from 1 to 2.
  const Case cases[] = {
      {"changed", {display("A", {1, 2}, 1)}, {display("A", {1, 2}, 2)}, {{1, 2}}},
      {"unchanged", {display("A", {1, 2}, 1)}, {display("A", {1, 2}, 1)}, {}},
      {"new display", {display("A", {1}, 1)}, {display("A", {1}, 1), display("B", {5}, 5)}, {}},
      {"no previous current",
       {display("A", {1, 2}, std::nullopt)},
       {display("A", {1, 2}, 2)},
       {{std::nullopt, 2}}},
      {"previous current not listed",
       {display("A", {1, 2}, 9)},
       {display("A", {1, 2}, 2)},
       {{std::nullopt, 2}}},
      {"no new current", {display("A", {1, 2}, 1)}, {display("A", {1, 2}, std::nullopt)}, {}},
      {"new current not listed", {display("A", {1, 2}, 1)}, {display("A", {1, 2}, 7)}, {}},
      {"two displays in the new order",
       {display("A", {1, 2}, 1), display("B", {3, 4}, 3)},
       {display("B", {3, 4}, 4), display("A", {1, 2}, 2)},
       {{3, 4}, {1, 2}}},
      {"first previous display of that id",
       {display("A", {1, 2}, 2), display("A", {1, 2}, 1)},
       {display("A", {1, 2}, 2)},
       {}},
  };
  for (const auto& c : cases) {
    const auto arrivals = SpaceLayout::arrivals(c.from, c.to);
    std::vector<std::pair<std::optional<std::uint64_t>, std::uint64_t>> got;
    for (const auto& a : arrivals) {
      got.emplace_back(a.from ? std::optional<std::uint64_t>(a.from->id) : std::nullopt, a.to.id);
      // In the first case Space 2 is flagged in the new list alone, so the flag shows that to
      // comes from that list.
      EXPECT_TRUE(a.to.isCurrent) << c.name;
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// Reading a kind back depends on letter case, and an unknown spelling gives no value instead of a
// default.
TEST(SpaceLayout, KindRawValues) {
  EXPECT_EQ(toString(SpaceKind::desktop), "desktop");
  EXPECT_EQ(toString(SpaceKind::fullscreen), "fullscreen");
  EXPECT_EQ(spaceKindFromString("fullscreen"), SpaceKind::fullscreen);
  EXPECT_EQ(spaceKindFromString("Desktop"), std::nullopt);
}

}  // namespace
}  // namespace kelvo
