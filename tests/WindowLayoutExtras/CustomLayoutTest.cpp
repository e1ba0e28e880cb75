/*
 * Checks custom window layouts and the tables around them: clamping to a unit rectangle, the JSON
 * form, the grouping of actions into families and the leader-key lookup. Small builders make
 * layouts from literals, and fixtures are read from disk as text, so the tests are largely tables
 * of inputs run through one call. The leader-key test joins the parts: custom layouts with a key
 * are laid over the default actions, and the ids of those layouts are what the lookup returns. The
 * tests share no state and do not depend on their order.
 */
#include "WindowLayoutExtras/CustomLayout.h"

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unordered_set>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

using A = WindowAction;

// The parse result is dereferenced directly, so `text` must be a well-formed UUID.
uuid::Uuid id(const char* text) {
  return *uuid::Uuid::parse(text);
}

// Without a UUID argument the id is the same on each call, so layouts that must be told apart by
// id, as in the leader-key test, need their own.
CustomLayout layoutCustom(double x, double y, double width, double height,
                          std::optional<std::string> key = std::nullopt,
                          const char* uuidText = "11111111-2222-4333-8444-555555555555") {
  return CustomLayout{id(uuidText), "Mine", x, y, width, height, std::move(key)};
}

// A file that cannot be opened gives an empty string here; fromJSON then returns nothing, and the
// ASSERT_TRUE on the decoded layout stops the test.
std::string layoutFixture(const char* name) {
  std::ifstream file(std::string(KELVO_SOURCE_DIR) + "/tests/WindowLayoutExtras/fixtures/" + name);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Size is settled first, to between 0.05 and 1, then the origin is moved so that the rectangle
// ends by 1. For the tiny layout the width 0.01 becomes 0.05, which leaves 0.95 as the largest x,
// so 0.99 becomes 0.95. With the width 1.5 cut to 1, x can only be 0.
TEST(CustomLayout, UnitIsClampedIntoTheVisibleFrame) {
  struct Case {
    const char* label;
    CustomLayout layout;
    UnitRect expected;
  } cases[] = {
      {"past the far corner", layoutCustom(0.9, 0.9, 0.3, 0.3), {0.7, 0.7, 1, 1}},
      {"too narrow", layoutCustom(0.2, 0.2, 0.01, 0.5), {0.2, 0.2, 0.25, 0.7}},
      {"too wide", layoutCustom(0.4, 0, 1.5, 0.5), {0, 0, 1, 0.5}},
      {"negative x", layoutCustom(-0.3, 0.1, 0.5, 0.5), {0, 0.1, 0.5, 0.6}},
      {"tiny in the corner", layoutCustom(0.99, 0.99, 0.01, 0.02), {0.95, 0.95, 1, 1}},
      {"NaN reads as the lower bound",
       layoutCustom(std::nan(""), 0, std::nan(""), 1),
       {0, 0, 0.05, 1}},
  };
  for (const auto& c : cases) {
    const UnitRect u = c.layout.unit();
    // Edges such as 1 - 0.3 are results of floating-point arithmetic, hence a tolerance instead of
    // exact equality.
    EXPECT_NEAR(u.x0, c.expected.x0, 1e-12) << c.label;
    EXPECT_NEAR(u.y0, c.expected.y0, 1e-12) << c.label;
    EXPECT_NEAR(u.x1, c.expected.x1, 1e-12) << c.label;
    EXPECT_NEAR(u.y1, c.expected.y1, 1e-12) << c.label;
  }
  // The stored values stay as they were set.
  EXPECT_EQ(layoutCustom(0.9, 0.9, 0.3, 0.3).width, 0.3);
}

// The same UUID is expected from upper-case and lower-case text, and a key of null is read like an
// absent key.
TEST(CustomLayout, ReadsJsonWrittenElsewhere) {
  const auto expectedId = id("6F9619FF-8B86-D011-B42D-00C04FC964FF");
  struct Case {
    const char* file;
    std::optional<std::string> key;
    const char* name;
  } cases[] = {
      {"custom_layout_key.json", "H", "Notes column"},
      {"custom_layout_no_key.json", std::nullopt, "Notes column"},  // lower-case id
      {"custom_layout_null_key.json", std::nullopt, "Écrire — 📝"},
  };
  for (const auto& c : cases) {
    const auto read = CustomLayout::fromJSON(layoutFixture(c.file));
    ASSERT_TRUE(read) << c.file;
    EXPECT_EQ(read->id, expectedId) << c.file;
    EXPECT_EQ(read->name, c.name) << c.file;
    EXPECT_EQ(read->x, 0.9);
    EXPECT_EQ(read->height, 0.3);
    EXPECT_EQ(read->key, c.key) << c.file;
    // Decode, encode, decode gives the same layout and the same text again.
    const auto text = read->json();
    // json() returns an optional, as a layout holding a NaN has no JSON text, so it must have a
    // value before it is decoded again.
    ASSERT_TRUE(text);
    const auto again = CustomLayout::fromJSON(*text);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *read);
    EXPECT_EQ(again->json(), text);
  }
  // These two must be refused as a whole: decoding gives no partly filled layout.
  EXPECT_FALSE(CustomLayout::fromJSON(layoutFixture("custom_layout_no_width.json")));
  EXPECT_FALSE(CustomLayout::fromJSON(layoutFixture("custom_layout_bad_id.json")));
}

// The text is fixed to the character: the id is written in upper case though it was parsed from
// lower case, members keep one order, and whole numbers such as 0 and 1 have no decimal point.
TEST(CustomLayout, JsonForm) {
  const auto keyed = layoutCustom(0.25, 0, 0.5, 1, "x", "abcdef01-2345-4678-9abc-def012345678");
  EXPECT_EQ(keyed.json(),
            R"({"id":"ABCDEF01-2345-4678-9ABC-DEF012345678","name":"Mine","x":0.25,"y":0,)"
            R"("width":0.5,"height":1,"key":"x"})");
  // An absent key is left out instead of being written as null.
  EXPECT_EQ(layoutCustom(0, 0, 1, 1).json()->find("key"), std::string::npos);
  // JSON has no way to write NaN, so encoding gives nothing.
  EXPECT_FALSE(layoutCustom(std::nan(""), 0, 1, 1).json());
  // Apart from the empty text and the array, each entry departs from a readable layout in one
  // place: height missing, key a number, name null, the id in braces, x as a string.
  const char* const bad[] = {
      "",
      "[]",
      R"({"id":"11111111-2222-4333-8444-555555555555","name":"a","x":0,"y":0,"width":1})",
      R"({"id":"11111111-2222-4333-8444-555555555555","name":"a","x":0,"y":0,"width":1,)"
      R"("height":1,"key":5})",
      R"({"id":"11111111-2222-4333-8444-555555555555","name":null,"x":0,"y":0,"width":1,)"
      R"("height":1})",
      R"({"id":"{11111111-2222-4333-8444-555555555555}","name":"a","x":0,"y":0,"width":1,)"
      R"("height":1})",
      R"({"id":"11111111-2222-4333-8444-555555555555","name":"a","x":"0","y":0,"width":1,)"
      R"("height":1})",
  };
  for (const char* text : bad) EXPECT_FALSE(CustomLayout::fromJSON(text)) << text;
}

TEST(WindowActionFamily, EveryActionIsInExactlyOneFamily) {
  // Counting, rather than collecting into a set, shows an action listed in two families as 2.
  std::map<A, int> seen;
  for (auto family : WindowActionFamilyInfo::allCases()) {
    for (A a : WindowActionFamilyInfo::actions(family)) ++seen[a];
  }
  ASSERT_EQ(seen.size(), 44u);
  // operator[] adds a zero for an action that no family listed, so an omission fails here as 0.
  for (A a : WindowActionInfo::allCases()) EXPECT_EQ(seen[a], 1) << toString(a);

  const char* const names[] = {"Halves", "Thirds", "Fourths", "Sixths", "Corners", "Actions"};
  // The loop below indexes six entries, so the size has to be settled first.
  ASSERT_EQ(WindowActionFamilyInfo::allCases().size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    const auto family = WindowActionFamilyInfo::allCases()[i];
    EXPECT_EQ(toString(family), names[i]);
    EXPECT_EQ(windowActionFamilyFromString(names[i]), family);
  }
  // Lookup is exact: case and trailing blanks count.
  for (const char* bad : {"halves", "HALVES", "", "Halves "}) {
    EXPECT_FALSE(windowActionFamilyFromString(bad)) << bad;
  }
  // The order within a family is pinned here too, not just its membership.
  const auto actions = WindowActionFamilyInfo::actions(WindowActionFamily::actions);
  EXPECT_EQ(std::vector<A>(actions.begin(), actions.end()),
            (std::vector<A>{A::maximize, A::almostMaximize, A::maximizeHeight, A::center,
                            A::toggleFullScreen, A::smaller, A::larger, A::restore, A::nextDisplay,
                            A::previousDisplay}));
  EXPECT_EQ(WindowActionFamilyInfo::actions(WindowActionFamily::halves).back(), A::centerHalf);
}

TEST(LeaderKeys, TablesAndTargets) {
  ASSERT_EQ(LeaderKeys::keys().size(), 38u);
  EXPECT_EQ(LeaderKeys::keys().front(), "a");
  EXPECT_EQ(LeaderKeys::keys()[26], "0");
  EXPECT_EQ(LeaderKeys::keys().back(), "=");
  ASSERT_EQ(LeaderKeys::defaults().size(), 28u);

  // The keys of `mine` and `later` differ only in case, so both claim the same leader key. "!" is
  // not in the key table, which separates what target() finds from what map() lists.
  const auto mine = layoutCustom(0, 0, 0.5, 0.5, "H", "11111111-2222-4333-8444-555555555555");
  const auto later = layoutCustom(0, 0, 0.5, 0.5, "h", "22222222-2222-4333-8444-555555555555");
  const auto offMap = layoutCustom(0, 0, 0.5, 0.5, "!", "33333333-2222-4333-8444-555555555555");
  const std::vector<CustomLayout> none;
  const std::vector<CustomLayout> custom = {mine, later, offMap};
  struct Case {
    const char* key;
    const std::vector<CustomLayout>* custom;
    std::optional<LeaderTarget> expected;
  } cases[] = {
      {"H", &none, LeaderTarget{A::leftHalf}},
      {"h", &none, LeaderTarget{A::leftHalf}},
      {"!", &none, std::nullopt},
      {"q", &none, std::nullopt},
      {" h", &none, std::nullopt},  // no trimming
      {"=", &none, LeaderTarget{A::larger}},
      {"h", &custom, LeaderTarget{mine.id}},  // the earlier custom layout wins
      {"!", &custom, LeaderTarget{offMap.id}},
      {"l", &custom, LeaderTarget{A::rightHalf}},
  };
  // The key is matched regardless of case, custom layouts come before the defaults, and a key with
  // neither gives no target: "!" finds nothing with `none` but offMap with `custom`.
  for (const auto& c : cases) {
    EXPECT_EQ(LeaderKeys::target(c.key, *c.custom), c.expected) << c.key;
  }

  const auto plain = LeaderKeys::map(none);
  ASSERT_EQ(plain.size(), 28u);
  EXPECT_EQ(plain[0], (std::pair<std::string, LeaderTarget>{"a", {A::almostMaximize}}));
  EXPECT_EQ(plain[1], (std::pair<std::string, LeaderTarget>{"b", {A::bottomLeft}}));
  EXPECT_EQ(plain[2], (std::pair<std::string, LeaderTarget>{"c", {A::center}}));
  const auto withCustom = LeaderKeys::map(custom);
  ASSERT_EQ(withCustom.size(), 28u);  // "h" taken over, "!" is no leader key
  // Taking over a key keeps its place: "h" is the eighth letter, so it stays at index 7.
  EXPECT_EQ(withCustom[7], (std::pair<std::string, LeaderTarget>{"h", {mine.id}}));

  // Targets key a set: equal targets are one entry, different cases or payloads two.
  const std::unordered_set<LeaderTarget> set = {{A::leftHalf}, {A::leftHalf}, {A::rightHalf},
                                                {mine.id},     {mine.id},     {later.id}};
  // The six initialisers leave two actions and two ids.
  EXPECT_EQ(set.size(), 4u);
  EXPECT_EQ(std::hash<LeaderTarget>{}({mine.id}), std::hash<LeaderTarget>{}({mine.id}));
}

}  // namespace
}  // namespace kelvo
