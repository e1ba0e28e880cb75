/*
 * Checks how free text and numbers from a request are turned into something usable. The layout
 * catalog lists built-in choices followed by the custom layouts handed in, and is read either by
 * exact identifier or by a query that filters the list. The limits bring numbers into range, and
 * the app matcher picks at most one app for a query.
 */
#include "Intents/WindowLayoutChoices.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// The parsed identifier is used without a check, so callers must pass a well-formed UUID.
CustomLayout layout(const char* id, const char* name) {
  CustomLayout made;
  made.id = *uuid::Uuid::parse(id);
  made.name = name;
  made.width = 0.5;
  made.height = 0.5;
  return made;
}

// Keeps the order of the choices, so the query table checks the order of results too.
std::vector<std::string> titles(const std::vector<WindowLayoutChoice>& choices) {
  std::vector<std::string> out;
  for (const auto& c : choices) out.push_back(c.title);
  return out;
}

TEST(WindowLayoutCatalogTest, AllChoices) {
  EXPECT_EQ(WindowLayoutCatalog::choices(std::span<const CustomLayout>()).size(), 20u);
  const std::vector<CustomLayout> custom = {
      layout("0b5a6c1e-2f3d-4a5b-8c7d-9e0f1a2b3c4d", "Wide Left"),
      layout("11111111-2222-4333-8444-555555555555", "Reading")};
  auto all = WindowLayoutCatalog::choices(custom);
  ASSERT_EQ(all.size(), 22u);
  EXPECT_EQ(
      all[0],
      (WindowLayoutChoice{
          "leftHalf", "Left Half", WindowAction::leftHalf, std::nullopt, {"left", "left side"}}));
  EXPECT_EQ(all[19].id, "previousDisplay");
  EXPECT_EQ(all[13].synonyms, (std::vector<std::string>{"full screen", "fill", "max"}));
  // A custom choice has a layout identifier and no action, the reverse of a built-in one. Its text
  // identifier is "custom:" with the UUID in upper case, although the layout was parsed from lower
  // case.
  EXPECT_EQ(all[20], (WindowLayoutChoice{"custom:0B5A6C1E-2F3D-4A5B-8C7D-9E0F1A2B3C4D",
                                         "Wide Left",
                                         std::nullopt,
                                         custom[0].id,
                                         {}}));
  EXPECT_EQ(all[21].id, "custom:11111111-2222-4333-8444-555555555555");

  EXPECT_EQ(WindowLayoutCatalog::choice("leftHalf", custom)->action, WindowAction::leftHalf);
  EXPECT_FALSE(WindowLayoutCatalog::choice("LeftHalf", custom));
  EXPECT_FALSE(WindowLayoutCatalog::choice("maximizeHeight", custom));
  EXPECT_EQ(
      WindowLayoutCatalog::choice("custom:0B5A6C1E-2F3D-4A5B-8C7D-9E0F1A2B3C4D", custom)->title,
      "Wide Left");
  // The same UUID in lower case finds nothing: identifiers are compared as exact text, as with
  // "LeftHalf" above.
  EXPECT_FALSE(WindowLayoutCatalog::choice("custom:0b5a6c1e-2f3d-4a5b-8c7d-9e0f1a2b3c4d", custom));
}

TEST(WindowLayoutCatalogTest, Queries) {
  const std::vector<CustomLayout> none;
  struct Case {
    const char* query;
    std::vector<std::string> titles;
  };
  // Matching runs both ways. "left" lies inside "Top Left", while the long sentence itself
  // contains "left side", a synonym of Left Half. "First Third" answers to "left" without having
  // it in its title. Case and outer blanks do not matter.
  const Case cases[] = {
      {"left", {"Left Half", "Top Left", "Bottom Left", "First Third", "First Two Thirds"}},
      {"Maximize", {"Maximize", "Almost Maximize"}},
      {"max", {"Maximize", "Almost Maximize"}},
      {" \tcenter ", {"Center", "Center Third", "Center Half"}},
      {"snap to the left side please", {"Left Half"}},
      {"zzz", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(titles(WindowLayoutCatalog::choices(c.query, none)), c.titles) << c.query;
  }
  // Only blanks remain, which counts as no query and gives the full list, not an empty one.
  EXPECT_EQ(WindowLayoutCatalog::choices("  \t ", none).size(), 20u);
}

// A custom layout without a name is in no query's words: it matched every query before.
TEST(WindowLayoutCatalogTest, EmptyCustomNameMatchesNothing) {
  const std::vector<CustomLayout> custom = {
      layout("11111111-2222-4333-8444-555555555555", ""),
      layout("22222222-2222-4333-8444-555555555555", "Wide Left")};
  // An empty string is contained in every string, so a plain containment test would return the
  // nameless layout here.
  EXPECT_EQ(titles(WindowLayoutCatalog::choices("zzz", custom)), std::vector<std::string>{});
  EXPECT_EQ(titles(WindowLayoutCatalog::choices("wide", custom)),
            (std::vector<std::string>{"Wide Left"}));
  // Without a query the nameless layout is still listed: 20 built-in choices plus 2 custom ones.
  EXPECT_EQ(WindowLayoutCatalog::choices("", custom).size(), 22u);
}

TEST(IntentLimitsTest, AwakeHoursAndMixerLevel) {
  // Minutes in, hours out, held between one minute and 24 hours: 90 / 60 = 1.5, while 5000 / 60 is
  // over 83 and becomes 24.
  EXPECT_DOUBLE_EQ(IntentLimits::awakeHours(0), 1.0 / 60.0);
  EXPECT_DOUBLE_EQ(IntentLimits::awakeHours(90), 1.5);
  EXPECT_DOUBLE_EQ(IntentLimits::awakeHours(5000), 24.0);
  // The lowest 64-bit value must end at the lower limit as well, without wrapping round.
  EXPECT_DOUBLE_EQ(IntentLimits::awakeHours(std::numeric_limits<std::int64_t>::min()), 1.0 / 60.0);
  // A percentage becomes a factor between 0 and the given maximum: 250 gives 2.5, cut to 2.0, and
  // 50 gives 0.5, cut to 0.25 when that is the maximum.
  EXPECT_FLOAT_EQ(IntentLimits::mixerLevel(150, 2.0f), 1.5f);
  EXPECT_FLOAT_EQ(IntentLimits::mixerLevel(250, 2.0f), 2.0f);
  EXPECT_FLOAT_EQ(IntentLimits::mixerLevel(-5, 2.0f), 0.0f);
  EXPECT_FLOAT_EQ(IntentLimits::mixerLevel(0, 2.0f), 0.0f);
  EXPECT_FLOAT_EQ(IntentLimits::mixerLevel(50, 0.25f), 0.25f);
}

TEST(AppNameMatcherTest, Best) {
  using App = AppNameMatcher::App;
  const std::vector<App> apps = {{"id.browser", "Browser"}, {"id.notes", "Notes"}};
  struct Case {
    const char* query;
    std::optional<std::string> id;
  };
  // A query may equal an identifier or name in any case, be a part of a name ("wser"), or contain
  // a whole name ("open notes now"). A blank query finds no app, whereas a blank layout query
  // lists everything.
  const Case cases[] = {
      {"notes", "id.notes"},          {"ID.BROWSER", "id.browser"},
      {"bro", "id.browser"},          {"wser", "id.browser"},
      {"open notes now", "id.notes"}, {"mail", std::nullopt},
      {"  Notes\t", "id.notes"},      {"", std::nullopt},
      {" \t", std::nullopt},
  };
  for (const Case& c : cases) {
    auto found = AppNameMatcher::best(c.query, apps);
    EXPECT_EQ(found ? std::optional<std::string>(found->id) : std::nullopt, c.id) << c.query;
  }
  EXPECT_FALSE(AppNameMatcher::best("notes", std::span<const App>()));
  // An app without a name is in every query; it must not win the containment pass.
  const std::vector<App> withBlank = {{"id.blank", ""}, {"id.notes", "Notes"}};
  EXPECT_FALSE(AppNameMatcher::best("mail", withBlank));
  EXPECT_EQ(AppNameMatcher::best("open notes", withBlank)->id, "id.notes");
  // The nameless app can still be reached through its identifier.
  EXPECT_EQ(AppNameMatcher::best("id.blank", withBlank)->id, "id.blank");
}

}  // namespace
}  // namespace kelvo
