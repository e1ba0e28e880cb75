/*
 * Checks how groups of tabbed windows are stored, read back and matched to live windows, and when
 * the tab-cycling chord is taken over. An archive is built from groups, encoded to compact JSON
 * and decoded again, with Python as an independent reader of the format. After decoding, restoring
 * binds each saved member to at most one live window, and a group is worth restoring when enough
 * members were bound. The chord policy is separate and depends only on the values passed to it.
 */
#include "TabGroups/TabGroupArchive.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Context/ContextPrivacy.h"
#include "support/Subprocess.h"

namespace kelvo {
namespace {

using geometry::Rect;
using std::nullopt;
using Bound = std::vector<std::optional<std::uint32_t>>;

// The pid and app name are derived from the window number, so window 2 has pid 102 and the name
// "App 2". The script below relies on this.
TabMember tab(std::uint32_t windowID, std::optional<std::string> bundleID, std::string title) {
  TabMember member;
  member.windowID = windowID;
  member.pid = static_cast<std::int32_t>(windowID) + 100;
  member.bundleID = std::move(bundleID);
  member.appName = "App " + std::to_string(windowID);
  member.title = std::move(title);
  return member;
}

TabGroup groupOf(const char* id, std::vector<TabMember> members, Rect frame, Date lastUsed) {
  // The parsed id is dereferenced unchecked, so it must be well formed. No active tab is passed,
  // and the constructor then picks the first member: the script expects 2 for the group of windows
  // 2 and 3.
  return TabGroup(*uuid::Uuid::parse(id), std::move(members), nullopt, frame, lastUsed);
}

// 2026-12-15 06:30:00.25 UTC, as seconds since 1970.
constexpr Date lastUsed = 1797316200.25;

// The groups have 1, 2, 3 and 0 members, so the first and last fall below the minimum and the two
// in the middle remain.
std::vector<TabGroup> sampleGroups() {
  return {
      groupOf("00000000-0000-4000-8000-000000000001", {tab(1, "com.apple.Safari", "One")},
              Rect(0, 0, 10, 10), lastUsed),
      groupOf("6f1c2a4e-0b7d-4c55-9a3e-2d8f00c1e7b9",
              {tab(2, "com.apple.Safari", "Docs"), tab(3, nullopt, "Notes")},
              Rect(100.5, -20, 800, 600.25), lastUsed),
      groupOf("a0b1c2d3-e4f5-4a6b-8c7d-9e0f1a2b3c4d",
              {tab(4, "com.apple.Terminal", "zsh"), tab(5, "dev.zed.Zed", "main.cpp — kelvo"),
               tab(6, "com.apple.finder", "Downloads")},
              Rect(0, 39, 1440, 861), lastUsed + 60),
      groupOf("a0b1c2d3-e4f5-4a6b-8c7d-9e0f1a2b3c4e", {}, Rect(), lastUsed),
  };
}

TEST(TabGroupsArchive, KeepsGroupsOfTwoOrMore) {
  const TabGroupsArchive archive(sampleGroups());
  EXPECT_EQ(archive.version, 1);
  ASSERT_EQ(archive.groups.size(), 2u);
  // Groups that are kept stay in order and unchanged.
  EXPECT_EQ(archive.groups[0], sampleGroups()[1]);
  EXPECT_EQ(archive.groups[1], sampleGroups()[2]);
}

// Python's own JSON reader and date arithmetic check the stored form.
TEST(TabGroupsArchive, StoredFormReadsInPython) {
  const auto text = TabGroupsArchive(sampleGroups()).encoded();
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find('\n'), std::string::npos);  // compact
  // Stored times count from the start of 2001, not 1970: 1797316200.25 less 978307200 gives
  // 819009000.25. The quarter second is exact in binary, so the script can compare for equality.
  // It also checks that ids are written in upper case, although the second sample was parsed from
  // lower case, and that a missing bundle id has no key.
  const char* script = R"(
import json, re, sys
from datetime import datetime, timedelta, timezone
archive = json.loads(sys.stdin.read())
assert archive["version"] == 1, archive["version"]
groups = archive["groups"]
assert [len(g["members"]) for g in groups] == [2, 3], groups
reference = datetime(2001, 1, 1, tzinfo=timezone.utc)
used = datetime(2026, 12, 15, 6, 30, 0, 250000, tzinfo=timezone.utc)
assert groups[0]["lastUsed"] == (used - reference).total_seconds(), groups[0]["lastUsed"]
assert groups[1]["lastUsed"] == (used + timedelta(seconds=60) - reference).total_seconds()
assert groups[0]["id"] == "6F1C2A4E-0B7D-4C55-9A3E-2D8F00C1E7B9", groups[0]["id"]
assert all(re.fullmatch(r"[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}", g["id"]) for g in groups)
assert groups[0]["frame"] == [[100.5, -20], [800, 600.25]], groups[0]["frame"]
assert groups[1]["frame"] == [[0, 39], [1440, 861]], groups[1]["frame"]
assert groups[0]["activeID"] == 2
first, second = groups[0]["members"]
assert first == {"windowID": 2, "pid": 102, "bundleID": "com.apple.Safari", "appName": "App 2",
                 "title": "Docs"}, first
assert "bundleID" not in second, second
assert groups[1]["members"][1]["title"] == "main.cpp \u2014 kelvo"
print("ok")
)";
  test::RunOptions input;
  // The text goes in through standard input and does not need to be quoted for the script.
  input.input = *text;
  const test::RunResult result = test::run({"python3", "-c", script}, input);
  EXPECT_EQ(result.out, "ok\n") << result.err << *text;
}

TEST(TabGroupsArchive, DecodesWhatItWrites) {
  TabGroupsArchive archive(sampleGroups());
  // An absent active tab must stay absent, and not be replaced by the first member as in the
  // constructor.
  archive.groups[0].activeID = nullopt;
  archive.groups[1].lastUsed = 0.1;  // a fraction that does not survive the 2001 shift exactly
  const auto text = archive.encoded();
  ASSERT_TRUE(text);
  const auto decoded = TabGroupsArchive::decode(*text);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->groups[0], archive.groups[0]);
  EXPECT_NEAR(decoded->groups[1].lastUsed, 0.1, 1e-6);
  // Takes over the decoded time so that the comparison of whole archives can be exact for
  // everything else.
  archive.groups[1].lastUsed = decoded->groups[1].lastUsed;
  EXPECT_EQ(*decoded, archive);
  // The rounding happens once. A second round trip must return the same values, or times would
  // drift with each save.
  EXPECT_EQ(TabGroupsArchive::decode(*decoded->encoded()), decoded);

  // Pins the key order as well as the form of an empty archive.
  EXPECT_EQ(TabGroupsArchive().encoded(), R"({"version":1,"groups":[]})");
  // JSON has no infinity, and one such number makes the whole archive unencodable instead of being
  // replaced or left out.
  archive.groups[0].frame.size.width = std::numeric_limits<double>::infinity();
  EXPECT_EQ(archive.encoded(), nullopt);
}

TEST(TabGroupsArchive, DecodingRefusesNewerAndBrokenArchives) {
  // Deliberately odd but well formed: the same member twice, and an active id that belongs to no
  // member. Decoding checks the form, not the sense, so both survive.
  const std::string group = R"({"id":"6f1c2a4e-0b7d-4c55-9a3e-2d8f00c1e7b9","members":[)"
                            R"({"windowID":1,"pid":5,"appName":"A","title":"x"},)"
                            R"({"windowID":1,"pid":5,"appName":"A","title":"x"}],)"
                            R"("activeID":9,"frame":[[0,0],[10,10]],"lastUsed":0})";
  // Older and odd versions read as stored: one group, its repeated member and foreign active
  // id kept.
  for (const char* version : {"1", "0", "-3"}) {
    // The version comes last here, so the reader must not depend on the order of the keys.
    const auto decoded = TabGroupsArchive::decode(std::string(R"({"groups":[)") + group +
                                                  R"(],"version":)" + version + "}");
    ASSERT_TRUE(decoded) << version;
    EXPECT_EQ(decoded->version, std::stoll(version));
    ASSERT_EQ(decoded->groups.size(), 1u);
    EXPECT_EQ(decoded->groups[0].members.size(), 2u);
    EXPECT_EQ(decoded->groups[0].activeID, 9u);
    EXPECT_EQ(decoded->groups[0].id.text(), "6F1C2A4E-0B7D-4C55-9A3E-2D8F00C1E7B9");
    // A stored 0 is the start of 2001, which is 978307200 seconds after 1970.
    EXPECT_EQ(decoded->groups[0].lastUsed, 978307200.0);
  }
  // A version above 1 is refused even with no groups in it, and so is a missing, quoted or
  // fractional one. A fault in a single group or member, such as the window number -1 or a missing
  // title, rejects the whole archive.
  const std::string bad[] = {
      R"({"version":2,"groups":[]})",
      R"({"version":17,"groups":[)" + group + "]}",
      R"({"groups":[]})",
      R"({"version":1})",
      R"({"version":"1","groups":[]})",
      R"({"version":1.5,"groups":[]})",
      R"({"version":1,"groups":[{"id":"not-a-uuid","members":[],"frame":[[0,0],[1,1]],"lastUsed":0}]})",
      R"({"version":1,"groups":[{"id":"6f1c2a4e-0b7d-4c55-9a3e-2d8f00c1e7b9","members":[],"frame":[0,0,1,1],"lastUsed":0}]})",
      R"({"version":1,"groups":[{"id":"6f1c2a4e-0b7d-4c55-9a3e-2d8f00c1e7b9","members":[{"windowID":-1,"pid":1,"appName":"A","title":""}],"frame":[[0,0],[1,1]],"lastUsed":0}]})",
      R"({"version":1,"groups":[{"id":"6f1c2a4e-0b7d-4c55-9a3e-2d8f00c1e7b9","members":[{"windowID":1,"pid":1,"appName":"A"}],"frame":[[0,0],[1,1]],"lastUsed":0}]})",
      R"({"version":1,"groups":[{"id":"6f1c2a4e-0b7d-4c55-9a3e-2d8f00c1e7b9","members":[],"frame":[[0,0],[1,1]]}]})",
      "{\"version\":1,\"groups\":[]",
      "",
      "null",
  };
  for (const auto& text : bad) EXPECT_EQ(TabGroupsArchive::decode(text), nullopt) << text;
  EXPECT_EQ(TabGroupsArchive::decode(nullopt), nullopt);
}

TEST(TabGroupRestore, MatchesByWindowThenByUniqueTitle) {
  const std::optional<std::string> safari = "com.apple.Safari";
  const std::optional<std::string> notes = "com.apple.Notes";
  using Candidate = TabGroupRestore::Candidate;
  // The expected list has one entry per member in member order, empty where no live window was
  // bound.
  struct Case {
    const char* name;
    std::vector<TabMember> members;
    std::vector<Candidate> live;
    Bound expected;
  } cases[] = {
      {"same window, title changed", {tab(5, safari, "Old")}, {{5, safari, "New"}}, {5}},
      {"same window in another app, not by title either",
       {tab(5, safari, "Docs")},
       {{5, notes, "Docs"}},
       {nullopt}},
      {"both without a bundle", {tab(5, nullopt, "Docs")}, {{5, nullopt, "Other"}}, {5}},
      {"by title when the window number changed",
       {tab(5, safari, "Docs"), tab(6, safari, "Mail")},
       {{15, safari, "Mail"}, {16, safari, "Docs"}},
       {16, 15}},
      {"two members, two live windows of one title",
       {tab(5, safari, "Docs"), tab(6, safari, "Docs")},
       {{15, safari, "Docs"}, {16, safari, "Docs"}},
       {nullopt, nullopt}},
      {"two members, one live window of their title",
       {tab(5, safari, "Docs"), tab(6, safari, "Docs")},
       {{15, safari, "Docs"}},
       {15, nullopt}},
      {"blank titles never bind by title",
       {tab(5, safari, " \t"), tab(6, safari, "")},
       {{15, safari, " \t"}, {16, safari, ""}},
       {nullopt, nullopt}},
      {"a window bound by number is not offered again",
       {tab(5, safari, "Docs"), tab(6, safari, "Docs")},
       {{5, safari, "Docs"}},
       {5, nullopt}},
      {"titles compare exactly", {tab(5, safari, "Docs ")}, {{15, safari, "Docs"}}, {nullopt}},
      {"title in another app", {tab(5, safari, "Docs")}, {{15, notes, "Docs"}}, {nullopt}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TabGroupRestore::match(c.members, c.live), c.expected) << c.name;
  }
  // Two bound members are enough, however many are missing. One alone would not make a group.
  EXPECT_TRUE(TabGroupRestore::restorable({5, nullopt, 7}));
  EXPECT_FALSE(TabGroupRestore::restorable({5, nullopt, nullopt}));
  EXPECT_FALSE(TabGroupRestore::restorable({}));
}

TEST(TabCyclePolicy, ClaimsTheChordOnlyWhereItBelongsToTheGroup) {
  using S = TabCycleShortcut;
  const std::optional<std::string> safari = "com.apple.Safari";
  const std::optional<std::string> mail = "com.apple.mail";
  // The flag before the switcher's own chord says whether apps with their own tabs keep theirs.
  struct Case {
    S shortcut;
    bool grouped;
    std::optional<std::string> front;
    bool leave;
    std::optional<S> switcher;
    bool expected;
  } cases[] = {
      {S::controlTab, true, safari, true, nullopt, false},
      {S::controlOptionTab, true, safari, true, nullopt, true},
      {S::controlTab, true, safari, false, nullopt, true},
      {S::controlTab, true, mail, true, nullopt, true},
      {S::controlTab, true, nullopt, true, nullopt, true},
      {S::controlTab, true, std::string(ProjectResolver::ghosttyBundleID), true, nullopt, false},
      {S::controlTab, true, std::string(ProjectResolver::kittyBundleID), true, nullopt, false},
      {S::controlTab, true, mail, false, S::controlTab, false},
      {S::controlOptionTab, true, mail, false, S::controlOptionTab, false},
      {S::controlOptionTab, true, mail, false, S::controlTab, true},
      {S::off, true, mail, false, nullopt, false},
      {S::controlOptionTab, false, mail, false, nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TabCyclePolicy::shouldClaim(c.shortcut, c.grouped, c.front, c.leave, c.switcher),
              c.expected)
        << toString(c.shortcut) << " " << c.grouped << " " << c.front.value_or("-") << " "
        << c.leave;
  }
  // Pins the size of the list, so adding or removing an app has to be repeated here.
  EXPECT_EQ(TabCyclePolicy::appsWithOwnTabs().size(), 23u);

  for (auto value : allTabCycleShortcuts) {
    // The stored names must survive a round trip for each value, and the next check shows that
    // case matters.
    EXPECT_EQ(tabCycleShortcutFromString(toString(value)), value);
  }
  EXPECT_EQ(tabCycleShortcutFromString("ControlTab"), nullopt);
  EXPECT_EQ(title(S::controlTab), "⌃⇥");
  EXPECT_EQ(title(S::controlOptionTab), "⌃⌥⇥");
  EXPECT_EQ(title(S::off), "Off");
}

}  // namespace
}  // namespace kelvo
