/*
 * Exercises WorkspaceStore through real files in temporary folders: what it writes, what it reads
 * back, and what happens when either fails. A test builds workspaces with the small helpers,
 * changes them through the store, then compares the contents in memory, the lastSave() result and
 * the bytes or names on disk. Memory and disk are checked apart because a change stays in memory
 * even when its save fails. Several tests delete the file and look whether it returns, which tells
 * a change that saved from one that did not.
 */
#include "Workspaces/WorkspaceStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Directory.h"
#include "Platform/Files.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using Trigger = WorkspaceRule::Trigger;

// 2027-01-15T08:00:00.25Z: names a moved-aside copy "…corrupt-20270115T080000".
constexpr Date kWorkspaceNow = 1800000000.25;
const char* const kAside = "workspaces.json.corrupt-20270115T080000";

// The same instant comes back on each call, so the name of a moved-aside copy is known beforehand
// and two copies made in one test are bound to want the same name.
files::OrderedFile::Clock fixedClock() {
  return [] { return kWorkspaceNow; };
}

// A fixture that cannot be opened shows up as empty text and is reported under its name. EXPECT is
// used because gtest's ASSERT macros cannot return from a function that gives back a value.
std::string storeFixture(const std::string& name) {
  std::ifstream in(std::string(KELVO_SOURCE_DIR) + "/tests/Workspaces/fixtures/store-" + name +
                   ".json");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_FALSE(text.str().empty()) << name;
  return text.str();
}

// A failed read becomes the text "(none)", so a missing file shows as a plain mismatch in the
// comparison instead of ending the test run. The limit is 16 MiB.
std::string readAll(const std::string& path) {
  return files::readFile(path, 1 << 24).value_or("(none)");
}

// Sorted, because a folder is listed in no fixed order. A folder that cannot be listed gives an
// empty list.
std::vector<std::string> names(const std::string& folder) {
  auto list = files::listNames(folder).value_or(std::vector<std::string>{});
  std::sort(list.begin(), list.end());
  return list;
}

// The result of parse is dereferenced unchecked, so the text must be a valid UUID literal.
uuid::Uuid workspaceId(const char* text) {
  return *uuid::Uuid::parse(text);
}

// Each call draws a new random id, so two workspaces with equal names are still told apart by the
// store.
Workspace named(const std::string& name, Date createdAt = kWorkspaceNow) {
  return Workspace(uuid::Uuid::random(), name, createdAt);
}

// Monitors share vendor 4321 and model 9876, so the serial alone decides their key: display(5) has
// the key "4321-9876-5". A built-in display has the key "builtin" whatever its serial.
DisplayInfo display(std::uint32_t serial, bool builtin = false) {
  DisplayInfo info;
  info.id = serial;
  info.name = builtin ? "Built-in" : "Monitor";
  info.vendor = builtin ? 0 : 4321;
  info.model = builtin ? 0 : 9876;
  info.serial = serial;
  info.isBuiltin = builtin;
  info.frame = geometry::Rect(0, 0, 1920, 1080);
  info.visibleFrame = geometry::Rect(0, 25, 1920, 1055);
  return info;
}

// Keeps the stored order, unlike names() above, since the order is part of what the tests check.
std::vector<std::string> namesOf(const WorkspaceStore& store) {
  std::vector<std::string> list;
  for (const auto& workspace : store.workspaces()) list.push_back(workspace.name);
  return list;
}

// Writes a rich store and has Python's own JSON, Base64 and date code judge the file, so that a
// mistake shared by the encoder and decoder cannot hide. The round trip through decode and encode
// comes after that.
TEST(WorkspaceStore, FileIsReadByPythonAfterAddsRenamesAndRules) {
  test::TempDir dir;
  // Neither folder a nor a/b exists yet. The first save has to make both, and the script later
  // expects mode 0700 on each and 0600 on the file.
  const std::string path = dir.file("a/b/workspaces.json");
  WorkspaceStore store(path, fixedClock());
  EXPECT_EQ(store.contents(), WorkspaceStore::Contents());
  EXPECT_EQ(store.lastSave(), std::nullopt);
  EXPECT_FALSE(files::exists(dir.file("a")));  // nothing is made until a save

  Workspace desk = named("Desk", kWorkspaceNow);
  DisplayInfo external = display(555);
  external.mode = DisplayModeSpec{2560, 1440, 5120, 2880, 59.94};
  desk.displays = {display(0, true), external};
  desk.windows = {WindowSnapshot{"com.example.editor", "Editor", "notes",
                                 geometry::Rect(10, 40, 800, 600), "4321-9876-555", 0},
                  WindowSnapshot{"com.example.term", "Term", "", geometry::Rect(-5.5, 0, 300, 200),
                                 std::nullopt, 1}};
  desk.audioOutput = AudioDeviceRef{"out-1", "Speakers"};
  desk.focusOn = true;
  desk.appsToOpen = {AppRef{"com.example.mail", "Mail"}};
  std::string blob;
  // All 256 byte values, including zero and bytes that are not valid UTF-8, so the extras survive
  // only if they are written as Base64 and not as plain text.
  for (int b = 0; b < 256; ++b) blob.push_back(static_cast<char>(b));
  desk.extras = {{"blob", blob}, {"empty", ""}};
  // The returned workspace replaces the local one because add may alter it: the two adds below
  // come back under the names "desk 2" and "Café".
  desk = store.add(desk);
  EXPECT_EQ(store.lastSave(), true);
  // "desk" equals "Desk" when case is ignored, so it is numbered. The next one loses the blanks
  // and the newline around it. Its date, 978307200, is the start of 2001, which the file stores as
  // 0.
  const Workspace second = store.add(named("desk", 1700000000.5));
  const Workspace third = store.add(named("  Caf\u00e9 \n", 978307200));
  EXPECT_EQ(namesOf(store), (std::vector<std::string>{"Desk", "desk 2", "Caf\u00e9"}));
  store.rename(second.id, "Studio");
  // The wake rule is switched on and off again and must leave no trace, so two rules remain, in
  // the order they were made.
  store.setRule(Trigger::displaysConnected, desk.id, true);
  store.setRule(Trigger::wake, desk.id, true);
  store.setRule(Trigger::wake, desk.id, false);
  store.setRule(Trigger::displaysDisconnected, third.id, true);
  ASSERT_EQ(store.rules().size(), 2u);
  EXPECT_TRUE(store.save());

  // The check hook runs on each JSON object, so sorted keys are required at all depths. The second
  // parse keeps the raw pairs to see the order at the top level. Times are rebuilt from seconds
  // since 2001: Desk is stored as 1800000000.25 - 978307200 = 821692800.25. Absent optionals must
  // be missing keys, not nulls. A failed assert leaves stdout without "ok" and puts its message in
  // stderr, which is printed with the failure.
  const std::string script = R"PY(
import base64, json, os, re, sys
from datetime import datetime, timezone, timedelta
path, created = sys.argv[1], json.loads(sys.argv[2])
raw = open(path, encoding='utf-8').read()
assert '\n' in raw, 'not pretty'
def check(pairs):
    keys = [k for k, _ in pairs]
    assert keys == sorted(keys), keys
    return dict(pairs)
doc = json.loads(raw, object_pairs_hook=check)
top = [k for k, _ in json.loads(raw, object_pairs_hook=lambda p: p)]
assert top == ['rules', 'version', 'workspaces'], top
assert doc['version'] == 1
upper = re.compile(r'[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}')
epoch = datetime(2001, 1, 1, tzinfo=timezone.utc)
names = []
for w in doc['workspaces']:
    assert upper.fullmatch(w['id']), w['id']
    names.append(w['name'])
    for key in ('createdAt', 'updatedAt'):
        when = (epoch + timedelta(seconds=w[key])).isoformat()
        assert when == created[w['name']], (w['name'], key, when)
assert names == ['Desk', 'Studio', 'Café'], names
desk = doc['workspaces'][0]
assert base64.b64decode(desk['extras']['blob'], validate=True) == bytes(range(256))
assert base64.b64decode(desk['extras']['empty'], validate=True) == b''
assert desk['windows'][1]['frame'] == [[-5.5, 0], [300, 200]]
assert 'displayKey' not in desk['windows'][1] and 'audioInput' not in desk
assert doc['workspaces'][1]['extras'] == {} and 'focusOn' not in doc['workspaces'][1]
for r in doc['rules']:
    assert upper.fullmatch(r['id']) and upper.fullmatch(r['workspaceID']), r
assert [(r['trigger'], sorted(r['displayKeys']), r['enabled']) for r in doc['rules']] == [
    ('displaysConnected', ['4321-9876-555', 'builtin'], True),
    ('displaysDisconnected', [], True)], doc['rules']
assert doc['rules'][0]['workspaceID'] == desk['id']
folder = os.path.dirname(path)
modes = [oct(os.stat(p).st_mode & 0o777) for p in (path, folder, os.path.dirname(folder))]
assert modes == ['0o600', '0o700', '0o700'], modes
print('ok')
)PY";
  // Keyed by final name, so "Studio" stands for the workspace added as "desk". isoformat() leaves
  // out the fraction when it is zero, which is why the last time has none.
  const std::string created =
      R"({"Desk": "2027-01-15T08:00:00.250000+00:00", )"
      R"("Studio": "2023-11-14T22:13:20.500000+00:00", "Café": "2001-01-01T00:00:00+00:00"})";
  const auto result = test::run({"python3", "-c", script, path, created});
  EXPECT_EQ(result.out, "ok\n") << result.err;

  // Decode, encode, decode: equal contents, and equal to what the store holds.
  auto first = WorkspaceStore::decode(readAll(path), 0);
  // The second argument is 0, far from the stored times, so equality with the store also shows
  // that it took the place of none of them.
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, store.contents());
  auto text = WorkspaceStore::encode(*first);
  ASSERT_TRUE(text);
  // Encoding what was just read gives the same bytes, so loading and saving an unchanged store
  // does not alter the file.
  EXPECT_EQ(*text, readAll(path));
  EXPECT_EQ(WorkspaceStore::decode(*text, 0), first);
  EXPECT_EQ(WorkspaceStore(path).contents(), store.contents());
}

// Covers files the store did not write itself: one with no bytes, one with an empty object, and
// one whose version is 7.
TEST(WorkspaceStore, ReadsFilesWrittenByPython) {
  test::TempDir dir;
  const std::string path = dir.file("workspaces.json");
  for (const std::string& bytes : {std::string(), storeFixture("empty-object")}) {
    ASSERT_TRUE(files::writeFileAtomically(path, bytes));
    {
      // The inner scope ends the store before the folder is listed. While a store is alive a
      // workspaces.json.lock can lie beside the file, as the FIFO test below shows.
      WorkspaceStore store(path, fixedClock());
      EXPECT_EQ(store.contents(), WorkspaceStore::Contents());
      // Removing an unknown id changes nothing but still saves, which makes it a handy way to
      // force a write of unchanged contents.
      store.remove(uuid::Uuid::random());
      EXPECT_EQ(store.lastSave(), true);
    }
    // A file that read, or an empty one, is replaced, not kept aside.
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"workspaces.json"});
    EXPECT_EQ(WorkspaceStore::decode(readAll(path), 0), WorkspaceStore::Contents());
  }

  ASSERT_TRUE(files::writeFileAtomically(path, storeFixture("version-7")));
  WorkspaceStore store(path, fixedClock());
  // The version is carried along as read: it is 7 after loading and is written as 7 again after
  // the rename, not reset to the 1 that a new store writes.
  EXPECT_EQ(store.contents().version, 7);
  ASSERT_EQ(store.workspaces().size(), 1u);
  const Workspace& desk = store.workspaces()[0];
  EXPECT_EQ(desk.id, workspaceId("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
  // The file counts seconds from 2001 and memory counts from 1970, 978307200 seconds earlier, so
  // 700000000.5 in the file becomes 1678307200.5.
  EXPECT_EQ(desk.createdAt, 700000000.5 + 978307200);
  // The length is given because the first byte is zero; without it the constructor would stop
  // there and compare with an empty string.
  EXPECT_EQ(desk.extras.at("blob"), std::string("\x00\x01\xfe\xff", 4));
  ASSERT_EQ(store.rules().size(), 1u);
  EXPECT_EQ(store.rules()[0].trigger, Trigger::wake);
  EXPECT_EQ(store.rules()[0].workspaceID, desk.id);
  store.rename(desk.id, "Office");
  EXPECT_EQ(store.lastSave(), true);
  const std::string written = readAll(path);
  // The pretty-printed form has a blank on both sides of the colon, unlike the compact text that
  // encodeWorkspace gives.
  EXPECT_NE(written.find("\"version\" : 7"), std::string::npos) << written;
  EXPECT_EQ(written.find("addedLater"), std::string::npos);
  EXPECT_EQ(WorkspaceStore(path).contents(), store.contents());
}

// One bad element, or a cut-short or oversized file, reads as empty; the next change, even one
// that names nothing stored, keeps the original beside the fresh file instead of writing over
// it. A second bad file moved aside at the same moment takes the next free name.
TEST(WorkspaceStore, UnreadableFileIsKeptAsideBeforeTheFirstSave) {
  // Used for two cases: cut in half it is broken JSON, and uncut it is a good file refused for its
  // size alone.
  const std::string whole = storeFixture("version-7");
  struct Case {
    const char* name;
    std::string bytes;
    std::uint64_t maxBytes;
    bool removeUnknown;  // else switch on a rule for an unknown workspace
  } cases[] = {
      {"a rule with trigger Wake", storeFixture("rule-Wake"), WorkspaceStore::maxFileBytes, true},
      {"parts without focus", storeFixture("parts-without-focus"), WorkspaceStore::maxFileBytes,
       false},
      {"bad Base64 in extras", storeFixture("bad-extras"), WorkspaceStore::maxFileBytes, true},
      {"workspaces not a list", storeFixture("workspaces-not-a-list"), WorkspaceStore::maxFileBytes,
       false},
      {"version not whole", storeFixture("version-not-whole"), WorkspaceStore::maxFileBytes, true},
      {"truncated", whole.substr(0, whole.size() / 2), WorkspaceStore::maxFileBytes, true},
      // The cap is lowered so that a small file shows it; the store's own is 256 MiB.
      {"over the cap", whole, whole.size() - 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = dir.file("workspaces.json");
    // Two rounds in one folder. The second puts the bad bytes back and, with the clock standing
    // still, asks for the same name again, so its copy ends in "-2".
    for (const std::string& asideName : {std::string(kAside), std::string(kAside) + "-2"}) {
      ASSERT_TRUE(files::writeFileAtomically(path, c.bytes));
      // A new store for each round, since having moved a bad file aside is remembered by the store
      // that loaded it.
      WorkspaceStore store(path, fixedClock(), c.maxBytes);
      EXPECT_EQ(store.contents(), WorkspaceStore::Contents());
      EXPECT_EQ(readAll(path), c.bytes);  // reading moves and writes nothing
      if (c.removeUnknown) {
        store.remove(uuid::Uuid::random());
      } else {
        store.setRule(Trigger::wake, uuid::Uuid::random(), true);
      }
      EXPECT_EQ(store.lastSave(), true);
      EXPECT_EQ(readAll(dir.file(asideName)), c.bytes);
      EXPECT_EQ(WorkspaceStore::decode(readAll(path), 0), WorkspaceStore::Contents());
      // Moved aside once: the next save only replaces the fresh file.
      store.add(named("After"));
      EXPECT_EQ(store.lastSave(), true);
      // In the first round this is the name the second round will use, and in the second it ends
      // in "-2-2". Finding neither shows that the later save made no further copy.
      EXPECT_FALSE(files::exists(dir.file(asideName + "-2")));
    }
    EXPECT_EQ(names(dir.path()),
              (std::vector<std::string>{"workspaces.json", kAside, std::string(kAside) + "-2"}));
  }
}

TEST(WorkspaceStore, WhileTheBadFileCannotBeMovedAsideNothingIsWritten) {
  test::TempDir dir;
  const std::string path = dir.file("workspaces.json");
  const std::string bad = storeFixture("rule-Wake");
  ASSERT_TRUE(files::writeFileAtomically(path, bad));
  // Every name the copy could take is taken.
  const std::string base = dir.file(kAside);
  // Plain empty files, without the fsync of every store write: a thousand of those take seconds.
  for (int n = 1; n <= 1000; ++n) {
    ASSERT_TRUE(std::ofstream(n == 1 ? base : base + "-" + std::to_string(n)));
  }
  WorkspaceStore store(path, fixedClock());
  const Workspace desk = store.add(named("Desk"));
  // Writing now would destroy the only copy of the unreadable contents, so the save has to fail
  // while no name is free.
  EXPECT_EQ(store.lastSave(), false);
  EXPECT_EQ(namesOf(store), std::vector<std::string>{"Desk"});  // the change stays
  EXPECT_EQ(readAll(path), bad);
  // Frees the very last name, so the retry succeeds only if the search goes all the way to 1000.
  std::filesystem::remove(base + "-1000");
  store.rename(desk.id, "Office");  // the next save tries again
  EXPECT_EQ(store.lastSave(), true);
  EXPECT_EQ(readAll(base + "-1000"), bad);
  auto saved = WorkspaceStore::decode(readAll(path), 0);
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->workspaces.size(), 1u);
  EXPECT_EQ(saved->workspaces[0].name, "Office");
}

TEST(WorkspaceStore, SomethingOtherThanAFileAtThePath) {
  test::TempDir dir;
  {
    // A FIFO reads as empty without blocking, is never moved aside, and is never replaced:
    // the saves fail.
    const std::string path = dir.file("fifo/workspaces.json");
    ASSERT_TRUE(files::makeDirectories(dir.file("fifo")));
    // Opening a FIFO for reading normally waits for a writer, and none exists here, so a plain
    // open in the constructor would hang the test.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    WorkspaceStore store(path, fixedClock());
    EXPECT_EQ(store.contents(), WorkspaceStore::Contents());
    store.add(named("Desk"));
    EXPECT_EQ(store.lastSave(), false);
    // Looks at the entry itself without opening it, so the check cannot block either. The listing
    // below then shows no moved-aside copy.
    auto info = files::linkStat(path);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->type, files::FileType::fifo);
    EXPECT_EQ(names(dir.file("fifo")),
              (std::vector<std::string>{"workspaces.json", "workspaces.json.lock"}));
  }
  // The setup is a function so that it runs inside the loop, under the case's trace, just before
  // the store is built.
  struct Case {
    const char* name;
    std::string path;
    std::function<bool()> prepare;
  } cases[] = {
      {"a folder at the path", dir.file("folder/workspaces.json"),
       [&] { return files::makeDirectories(dir.file("folder/workspaces.json/inside")); }},
      {"the folder's parent is a regular file", dir.file("plain/sub/workspaces.json"),
       [&] { return files::writeFileAtomically(dir.file("plain"), "x"); }},
  };
  // Neither can be written, not even by root: the failure is reported and the change kept.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.prepare());
    WorkspaceStore store(c.path, fixedClock());
    EXPECT_EQ(store.contents(), WorkspaceStore::Contents());
    const Workspace desk = store.add(named("Desk"));
    EXPECT_EQ(store.lastSave(), false);
    store.rename(desk.id, "Office");
    EXPECT_EQ(store.lastSave(), false);
    // An explicit save() reports the same failure through its return value, with no change needed
    // to set it off.
    EXPECT_FALSE(store.save());
    EXPECT_EQ(namesOf(store), std::vector<std::string>{"Office"});
  }
  // After the failed saves both obstacles are as they were: the folder was neither replaced nor
  // moved aside, and the plain file kept its one byte.
  EXPECT_EQ(files::linkStat(dir.file("folder/workspaces.json"))->type, files::FileType::directory);
  EXPECT_EQ(names(dir.file("folder")), std::vector<std::string>{"workspaces.json"});
  EXPECT_EQ(readAll(dir.file("plain")), "x");
}

TEST(WorkspaceStore, NeverWritesWhatTheNextLoadWouldRefuse) {
  test::TempDir dir;
  const std::string path = dir.file("workspaces.json");
  // A small cap stands for the 256 MiB one, so the test stays small.
  WorkspaceStore store(path, fixedClock(), 4096);
  const Workspace small = store.add(named("Small"));
  EXPECT_EQ(store.lastSave(), true);
  const std::string before = readAll(path);
  Workspace large = named("Large");
  // Base64 turns 4096 bytes into 5464 characters, so this entry alone is over the limit before the
  // rest of the JSON is counted.
  large.extras["blob"] = std::string(4096, 'x');
  large = store.add(large);
  EXPECT_EQ(store.lastSave(), false);
  EXPECT_EQ(store.workspaces().size(), 2u);
  EXPECT_EQ(readAll(path), before);
  // Dropping the large workspace makes the contents fit again, and this save clears the failure.
  store.remove(large.id);
  EXPECT_EQ(store.lastSave(), true);

  // A number that is not finite cannot be written either.
  store.modify(small.id, [](Workspace& w) {
    w.windows.push_back(WindowSnapshot{
        "b", "a", "t", geometry::Rect(std::numeric_limits<double>::infinity(), 0, 1, 1),
        std::nullopt, 0});
  });
  EXPECT_EQ(store.lastSave(), false);
  EXPECT_EQ(store.workspaces()[0].windows.size(), 1u);
  EXPECT_EQ(WorkspaceStore(path, fixedClock(), 4096).workspaces().size(), 1u);
}

TEST(WorkspaceStore, UniqueNames) {
  test::TempDir dir;
  WorkspaceStore store(dir.file("workspaces.json"), fixedClock());
  // The rows build on one another in a single store, so their order matters. Blank names become
  // "Workspace". A taken name gets the lowest free number from 2 and keeps the case it was given
  // in: "DESK" becomes "DESK 4" because Desk, Desk 2 and Desk 3 exist. A number already in the
  // name is not counted on, so "Desk 2" becomes "Desk 2 2".
  struct Case {
    const char* proposed;
    const char* stored;
  } adds[] = {
      {"   ", "Workspace"},         {"\n\t", "Workspace 2"},
      {"workspace", "workspace 3"}, {" Desk ", "Desk"},
      {"Desk 2", "Desk 2"},         {"Desk", "Desk 3"},
      {"Desk 2", "Desk 2 2"},       {"DESK", "DESK 4"},
      {"Caf\u00e9", "Caf\u00e9"},   {"cafe", "cafe"},  // accents count in naming
      {"CAF\u00c9", "CAF\u00c9 2"},
  };
  for (const auto& c : adds) EXPECT_EQ(store.add(named(c.proposed)).name, c.stored) << c.proposed;
  // Only proposes a name and stores nothing, so the next call still sees the same workspaces.
  // Index 3 there is the plain "Desk".
  EXPECT_EQ(store.uniqueName("desk"), "desk 5");
  // Left out, "Desk" no longer takes the name.
  EXPECT_EQ(store.uniqueName("desk", store.workspaces()[3].id), "desk");
}

TEST(WorkspaceStore, RenameAndLookups) {
  test::TempDir dir;
  WorkspaceStore store(dir.file("workspaces.json"), fixedClock());
  const Workspace desk = store.add(named("Desk"));
  const Workspace cafe = store.add(named("Caf\u00e9"));
  const Workspace other = store.add(named("Other"));
  // Applied in turn to one store. A null name marks the unknown id, for which there is no
  // workspace to look at afterwards.
  struct Case {
    uuid::Uuid id;
    const char* to;
    const char* name;
  } renames[] = {
      {desk.id, "desk", "desk"},             // its own name in another case
      {other.id, " DESK ", "DESK 2"},        // another's name gets a number
      {other.id, " \n", "DESK 2"},           // blank: nothing changes
      {uuid::Uuid::random(), "X", nullptr},  // unknown: nothing
      {cafe.id, "cafe", "cafe"},             // accents count
  };
  for (const auto& c : renames) {
    store.rename(c.id, c.to);
    if (c.name) {
      EXPECT_EQ(store.workspace(c.id)->name, c.name) << c.to;
    }
  }
  EXPECT_EQ(namesOf(store), (std::vector<std::string>{"desk", "cafe", "DESK 2"}));
  // A rename leaves the update time alone.
  EXPECT_EQ(store.workspace(desk.id)->updatedAt, desk.updatedAt);

  store.rename(cafe.id, "Caf\u00e9");
  // Looking up by name ignores case and accents; the given name is not trimmed.
  EXPECT_EQ(store.workspace(std::string_view("CAFE"))->id, cafe.id);
  EXPECT_EQ(store.workspace(std::string_view("cafe\u0301"))->id, cafe.id);
  EXPECT_EQ(store.workspace(std::string_view("Desk"))->id, desk.id);
  EXPECT_EQ(store.workspace(std::string_view(" desk")), std::nullopt);
  EXPECT_EQ(store.workspace(std::string_view("Nothing")), std::nullopt);

  // Slots count from 1, so slot 2 is the second workspace in the list. Zero, negatives and numbers
  // past the third give nothing. The smallest integer is included because taking 1 from it would
  // overflow.
  struct Slot {
    std::int64_t slot;
    std::optional<uuid::Uuid> id;
  } slots[] = {{0, std::nullopt},
               {1, desk.id},
               {2, cafe.id},
               {4, std::nullopt},
               {10, std::nullopt},
               {-1, std::nullopt},
               {std::numeric_limits<std::int64_t>::min(), std::nullopt}};
  for (const auto& s : slots) {
    auto found = store.workspace(s.slot);
    EXPECT_EQ(found ? std::optional<uuid::Uuid>(found->id) : std::nullopt, s.id) << s.slot;
  }
  EXPECT_EQ(store.workspace(uuid::Uuid::random()), std::nullopt);
}

TEST(WorkspaceStore, Move) {
  // The offset is relative to the present place, and a target outside the list stops at the nearer
  // end: index 1 moved by 100 among four ends up at 3. When the order stays the same, nothing is
  // saved. Index -1 stands for an id the store does not know.
  struct Case {
    const char* name;
    int index;
    std::int64_t offset;
    std::vector<std::string> order;
    bool saves;
  } cases[] = {
      {"down one", 0, 1, {"B", "A", "C", "D"}, true},
      {"up one", 2, -1, {"A", "C", "B", "D"}, true},
      {"past the end", 1, 100, {"A", "C", "D", "B"}, true},
      {"past the front", 2, -100, {"C", "A", "B", "D"}, true},
      {"up from the first", 0, -1, {"A", "B", "C", "D"}, false},
      {"down from the last", 3, 1, {"A", "B", "C", "D"}, false},
      {"by nothing", 1, 0, {"A", "B", "C", "D"}, false},
      {"the largest offset",
       0,
       std::numeric_limits<std::int64_t>::max(),
       {"B", "C", "D", "A"},
       true},
      {"the smallest offset",
       3,
       std::numeric_limits<std::int64_t>::min(),
       {"D", "A", "B", "C"},
       true},
      {"unknown id", -1, 1, {"A", "B", "C", "D"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = dir.file("workspaces.json");
    WorkspaceStore store(path, fixedClock());
    for (const char* name : {"A", "B", "C", "D"}) store.add(named(name));
    std::filesystem::remove(path);  // shows whether the move saved
    store.move(c.index < 0 ? uuid::Uuid::random() : store.workspaces()[c.index].id, c.offset);
    EXPECT_EQ(namesOf(store), c.order);
    EXPECT_EQ(files::exists(path), c.saves);
  }
}

TEST(WorkspaceStore, UpdateModifyAndDelete) {
  test::TempDir dir;
  const std::string path = dir.file("workspaces.json");
  WorkspaceStore store(path, fixedClock());
  Workspace stored = named("Desk", 1000);
  // Differs both from the default, where focus is off, and from the captured parts, which are all
  // off, so keeping it cannot happen by chance.
  stored.parts.focus = true;
  stored.extras["old"] = "1";
  stored = store.add(stored);
  const Workspace other = store.add(named("Other"));

  Workspace captured = named("Captured", 5000);
  captured.displays = {display(7)};
  captured.focusOn = false;
  captured.parts = Workspace::Parts{false, false, false, false, false};
  captured.extras = {{"new", "2"}};
  // What was captured (displays, focus, extras) replaces the old values, while id, name, creation
  // time and parts stay. The extras are replaced whole, so "old" is gone and not merged with
  // "new". The last argument becomes the update time.
  store.update(stored.id, captured, 9000);
  const Workspace updated = *store.workspace(stored.id);
  EXPECT_EQ(updated.id, stored.id);
  EXPECT_EQ(updated.name, "Desk");
  EXPECT_EQ(updated.createdAt, 1000);
  EXPECT_EQ(updated.updatedAt, 9000);
  EXPECT_EQ(updated.parts, stored.parts);
  EXPECT_EQ(updated.displays, captured.displays);
  EXPECT_EQ(updated.focusOn, false);
  EXPECT_EQ(updated.extras, captured.extras);
  EXPECT_EQ(store.workspaces()[0].id, stored.id);  // same place

  // Unknown ids change nothing and write nothing.
  std::filesystem::remove(path);
  store.update(uuid::Uuid::random(), captured, 1);
  store.modify(uuid::Uuid::random(), [](Workspace& w) { w.name = "X"; });
  store.rename(uuid::Uuid::random(), "X");
  EXPECT_FALSE(files::exists(path));

  // An edit may break uniqueness; nothing else changes.
  store.modify(other.id, [](Workspace& w) { w.name = "desk"; });
  EXPECT_EQ(namesOf(store), (std::vector<std::string>{"Desk", "desk"}));
  EXPECT_EQ(store.workspace(other.id)->updatedAt, other.updatedAt);
  EXPECT_TRUE(files::exists(path));

  store.setRule(Trigger::wake, stored.id, true);
  store.setRule(Trigger::wake, other.id, true);
  std::filesystem::remove(path);
  // Unlike update, modify and rename above, remove writes the file even for an unknown id.
  store.remove(uuid::Uuid::random());  // unknown: still saves
  EXPECT_TRUE(files::exists(path));
  EXPECT_EQ(store.rules().size(), 2u);
  store.remove(stored.id);  // its rules go with it
  EXPECT_EQ(namesOf(store), std::vector<std::string>{"desk"});
  ASSERT_EQ(store.rules().size(), 1u);
  EXPECT_EQ(store.rules()[0].workspaceID, other.id);
  EXPECT_EQ(WorkspaceStore(path).contents(), store.contents());
}

TEST(WorkspaceStore, SetRule) {
  test::TempDir dir;
  const std::string path = dir.file("workspaces.json");
  WorkspaceStore store(path, fixedClock());
  Workspace desk = named("Desk");
  // Two displays with serial 5 share one key, so the three displays give a rule just two keys.
  desk.displays = {display(0, true), display(5), display(5)};
  desk = store.add(desk);
  const std::set<std::string> keys = {"builtin", "4321-9876-5"};

  store.setRule(Trigger::wake, desk.id, true);
  ASSERT_EQ(store.rules().size(), 1u);
  // A copy, not a reference, because the calls below change and remove the rule and its first id
  // is needed for comparison.
  const WorkspaceRule first = store.rules()[0];
  EXPECT_EQ(first.workspaceID, desk.id);
  EXPECT_EQ(first.displayKeys, keys);
  EXPECT_TRUE(first.enabled);
  EXPECT_TRUE(store.hasRule(Trigger::wake, desk.id));
  EXPECT_FALSE(store.hasRule(Trigger::displaysConnected, desk.id));

  // Switching on again keeps the one rule and follows the displays last captured.
  store.modify(desk.id, [](Workspace& w) { w.displays = {display(9)}; });
  store.setRule(Trigger::wake, desk.id, true);
  ASSERT_EQ(store.rules().size(), 1u);
  EXPECT_EQ(store.rules()[0].id, first.id);
  EXPECT_EQ(store.rules()[0].displayKeys, std::set<std::string>{"4321-9876-9"});

  store.setRule(Trigger::displaysConnected, desk.id, true);
  store.setRule(Trigger::wake, desk.id, false);  // off removes it
  ASSERT_EQ(store.rules().size(), 1u);
  EXPECT_EQ(store.rules()[0].trigger, Trigger::displaysConnected);
  EXPECT_FALSE(store.hasRule(Trigger::wake, desk.id));
  store.setRule(Trigger::wake, desk.id, true);  // on again: a new rule, at the end
  ASSERT_EQ(store.rules().size(), 2u);
  EXPECT_EQ(store.rules()[1].trigger, Trigger::wake);
  EXPECT_NE(store.rules()[1].id, first.id);
  // There is only one workspace, so asking for its rules gives the full list in the same order.
  EXPECT_EQ(store.rules(desk.id), store.rules());
  EXPECT_TRUE(store.rules(uuid::Uuid::random()).empty());

  // An unknown workspace gets no rule, off changes nothing, and both still save.
  const auto before = store.contents();
  for (bool on : {true, false}) {
    std::filesystem::remove(path);
    store.setRule(Trigger::wake, uuid::Uuid::random(), on);
    EXPECT_EQ(store.contents(), before);
    EXPECT_TRUE(files::exists(path));
  }
  EXPECT_EQ(WorkspaceStore(path).contents(), store.contents());
}

}  // namespace
}  // namespace kelvo
