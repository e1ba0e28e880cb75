/*
 * Tests launcher hotkeys from the single binding up to the saved file: which bindings clash, how a
 * list is turned into JSON and back, and how the store treats files that are damaged, unwritable
 * or changed by another process. One helper builds the bindings, and lists are compared whole, so
 * their order counts as well. The store tests build on the format tests, since a list that fails
 * to decode is what the store sees as damaged.
 */
#include "Launcher/LauncherHotkeys.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Platform/Files.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using KindLauncherHotkeys = LauncherHotkey::Target::Kind;

// The defaults describe an app binding, so tests about keys or ids need to give only those.
LauncherHotkey hotkey(const char* id, std::uint32_t key, std::uint32_t modifiers,
                      KindLauncherHotkeys kind = KindLauncherHotkeys::app,
                      const char* value = "com.example.App", bool toggles = false) {
  return LauncherHotkey{id, key, modifiers, {kind, value}, toggles};
}

// Reduces a group to its ids in order, which keeps the expected values short.
std::vector<std::string> ids(const std::vector<LauncherHotkey>& group) {
  std::vector<std::string> out;
  for (const auto& h : group) out.push_back(h.id);
  return out;
}

// Two bindings clash when key code and modifiers are both equal; the target and the toggles flag
// play no part.
TEST(LauncherHotkeyTest, ConflictsShareKeyCodeAndModifiers) {
  EXPECT_TRUE(LauncherHotkey::conflicts({}).empty());
  // The first two differ in modifiers and the third in key code. A binding that clashes with
  // nothing forms no group, so the result is empty.
  EXPECT_TRUE(
      LauncherHotkey::conflicts({hotkey("a", 49, 256), hotkey("b", 49, 512), hotkey("c", 50, 256)})
          .empty());
  // The two groups are interleaved on purpose: groups come in the order of their first member, and
  // members keep their order in the list.
  auto groups = LauncherHotkey::conflicts(
      {hotkey("a", 1, 2), hotkey("x", 49, 256, KindLauncherHotkeys::script, "/s.sh"),
       hotkey("b", 1, 2), hotkey("y", 49, 256, KindLauncherHotkeys::quickLink, "google", true),
       hotkey("c", 1, 2),
       hotkey("z", 49, 256, KindLauncherHotkeys::app, "com.example.App", false)});
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(ids(groups[0]), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(ids(groups[1]), (std::vector<std::string>{"x", "y", "z"}));
}

TEST(LauncherHotkeyTest, FileFormat) {
  // The values cover both ends of the 32-bit range, 0 and 4294967295, and each binding has a
  // different kind of target.
  const std::vector<LauncherHotkey> list = {
      hotkey("a", 4294967295u, 4294967295u, KindLauncherHotkeys::app, "com.example.App", true),
      hotkey("b", 0, 0, KindLauncherHotkeys::script, "/Users/a/Scripts/x.sh"),
      hotkey("c", 49, 256, KindLauncherHotkeys::quickLink, "google"),
      hotkey("d", 50, 256, KindLauncherHotkeys::systemCommand, "sleep")};
  auto json = encodeLauncherHotkeys(list);
  ASSERT_TRUE(json);
  // The target is an object whose single key names the kind and holds the payload under a key of
  // its own.
  EXPECT_NE(json->find("\"app\" : {\n        \"bundleID\" : \"com.example.App\""),
            std::string::npos)
      << *json;
  EXPECT_EQ(decodeLauncherHotkeys(*json).list, list);

  struct Case {
    const char* name;
    std::string json;
    // No value means that the whole list is refused, not that the bad binding is skipped.
    std::optional<std::vector<LauncherHotkey>> expected;
    // When left empty, the error text is not compared.
    const char* error = "";
  };
  // Put in front of a broken binding below, to show that a good one does not save the list.
  const std::string valid =
      R"({"id":"a","keyCode":1,"modifiers":2,"target":{"app":{"bundleID":"x"}},"toggles":false})";
  // Unknown keys are ignored, even inside the target, where "meaning" does not count as a second
  // kind. Two known kinds or none are an error, as is 4294967296, one more than 32 bits hold.
  const std::vector<Case> cases = {
      {"empty", "[]", std::vector<LauncherHotkey>{}},
      {"extra keys", R"([{"id":"a","keyCode":1,"modifiers":2,"toggles":true,"more":1,
          "target":{"app":{"bundleID":"x","y":1},"meaning":{}}}])",
       std::vector<LauncherHotkey>{hotkey("a", 1, 2, KindLauncherHotkeys::app, "x", true)}},
      {"second lacks toggles",
       "[" + valid + R"(,{"id":"b","keyCode":1,"modifiers":2,"target":{"app":{"bundleID":"x"}}}])",
       std::nullopt},
      {"two cases",
       R"([{"id":"a","keyCode":1,"modifiers":2,"toggles":true,
          "target":{"app":{"bundleID":"x"},"script":{"path":"/x"}}}])",
       std::nullopt, "Invalid number of keys found, expected one."},
      {"no case", R"([{"id":"a","keyCode":1,"modifiers":2,"toggles":true,"target":{}}])",
       std::nullopt, "Invalid number of keys found, expected one."},
      {"beyond 32 bits",
       R"([{"id":"a","keyCode":4294967296,"modifiers":2,"toggles":true,
          "target":{"app":{"bundleID":"x"}}}])",
       std::nullopt},
      {"payload not a string",
       R"([{"id":"a","keyCode":1,"modifiers":2,"toggles":true,"target":{"script":{"path":1}}}])",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecodedHotkeys decoded = decodeLauncherHotkeys(c.json);
    EXPECT_EQ(decoded.list, c.expected);
    if (*c.error) {
      EXPECT_EQ(decoded.error, c.error);
    }
  }
}

// Reads the raw bytes; a file that cannot be opened gives an empty string.
std::string readAllLauncherHotkeys(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(LauncherHotkeyStoreTest, SavesTheWholeListAndKeepsWhatItCouldNotRead) {
  test::TempDir dir;
  const std::string path = dir.file("hotkeys.json");
  const std::vector<LauncherHotkey> list = {
      hotkey("a", 4294967295u, 7), hotkey("b", 3, 4, KindLauncherHotkeys::systemCommand, "sleep")};
  {
    // The fixed clock decides the name of the file set aside further down: 1800000000 is
    // 2027-01-15 08:00:00 UTC, hence the ending 20270115T080000.
    LauncherHotkeyStore store(path, [] { return 1'800'000'000.0; });
    EXPECT_TRUE(store.hotkeys().empty());
    store.save(list);
    EXPECT_EQ(store.hotkeys(), list);
  }
  // A new store on the same path proves that the list came from the disk and not from memory.
  EXPECT_EQ(LauncherHotkeyStore(path).hotkeys(), list);

  // One bad binding empties the list, and the file is kept aside at the next save.
  const std::string damaged = R"([{"id":"a","keyCode":1,"modifiers":2,"toggles":true,
      "target":{"app":{"bundleID":"x"},"script":{"path":"/x"}}}])";
  files::writeFileAtomically(path, damaged);
  LauncherHotkeyStore store(path, [] { return 1'800'000'000.0; });
  // The damage shows only as an empty list. The old bytes must survive the save that follows, or
  // the user's bindings would be lost.
  EXPECT_TRUE(store.hotkeys().empty());
  store.save(list);
  EXPECT_EQ(readAllLauncherHotkeys(path + ".corrupt-20270115T080000"), damaged);
  EXPECT_EQ(LauncherHotkeyStore(path).hotkeys(), list);

  // A save that cannot reach the disk still changes the list in memory.
  files::writeFileAtomically(dir.file("file"), "x");
  // "file" is a regular file, so nothing can be created beneath it. Unlike a permission bit, this
  // stops root as well.
  LauncherHotkeyStore unwritable(dir.file("file/hotkeys.json"));
  unwritable.save(list);
  EXPECT_EQ(unwritable.hotkeys(), list);
}

// The desktop program saves the whole list after each edit. Once another process's save is
// found (this store's lock was lost: its lock file taken away, the file written), the save is
// refused; the next one reads the file and makes each refused edit on it binding by binding:
// a binding dropped is taken out, one changed or added is put in by its id, and the other
// process's bindings stay.
TEST(LauncherHotkeyStoreTest, EditsRefusedAfterAnotherProcesssSaveAreMadeOnIt) {
  test::TempDir dir;
  const std::string path = dir.file("hotkeys.json");
  LauncherHotkeyStore store(path, [] { return 1'800'000'000.0; });
  // This saved list is the base against which later edits are worked out, so the test cannot go on
  // without it.
  ASSERT_TRUE(store.save({hotkey("a", 1, 0), hotkey("b", 2, 0), hotkey("c", 3, 0)}));
  ASSERT_TRUE(files::removeFile(path + ".lock"));
  // Plays the other process: the same three bindings plus x, written behind the store's back.
  ASSERT_TRUE(
      files::writeFileAtomically(path, encodeLauncherHotkeys({hotkey("a", 1, 0), hotkey("b", 2, 0),
                                                              hotkey("c", 3, 0), hotkey("x", 9, 0)})
                                           .value_or("")));
  // Compared with the base, this drops a and moves b from key 2 to key 5. The save is refused, but
  // both edits are remembered.
  EXPECT_FALSE(store.save({hotkey("b", 5, 0), hotkey("c", 3, 0)}));
  EXPECT_TRUE(store.save({hotkey("b", 5, 0), hotkey("c", 3, 0), hotkey("d", 4, 0)}));
  // The edits are applied to the file's a, b, c, x: a goes, b changes in its place, c and x stay,
  // and the new d comes last.
  const std::vector<LauncherHotkey> expected = {hotkey("b", 5, 0), hotkey("c", 3, 0),
                                                hotkey("x", 9, 0), hotkey("d", 4, 0)};
  EXPECT_EQ(store.hotkeys(), expected);
  // The merged list must be on disk too, not only in the store that made it.
  EXPECT_EQ(LauncherHotkeyStore(path).hotkeys(), expected);
}

}  // namespace
}  // namespace kelvo
