/*
 * Checks the grid's book of named app groups and hidden apps, first in memory and then as a JSON
 * file. The edit tests build a small book, apply a call and compare the whole order, since
 * position is part of the data. The file tests decode text key by key, then save through a store
 * with a fixed clock, so that the name given to a damaged file is predictable. Loading, saving and
 * setting aside run on real files in temporary folders, and one test has Python read the result,
 * so python3 must be available.
 */
#include "AppGrid/AppGridBook.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "Launcher/LauncherFiles.h"
#include "Platform/Files.h"
#include "Platform/Text.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

constexpr double kNow = 1'800'000'000;  // 2027-01-15T08:00:00Z

using Names = std::vector<std::string>;

Names namesOf(const AppGridBook& book) {
  Names names;
  for (const AppGroup& group : book.groups) names.push_back(group.name);
  return names;
}

// Names pass through addGroup, which cleans and numbers them, so give distinct, tidy names to get
// them back unchanged.
AppGridBook bookWith(const Names& names) {
  AppGridBook book;
  for (const std::string& name : names) book.addGroup(name, {});
  return book;
}

// A file that cannot be opened reads as an empty string, so a comparison with non-empty bytes also
// proves that the file exists.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(AppGridAppTest, IdComesFromTheBundleIdElseThePath) {
  EXPECT_EQ(AppGridApp("App", "/Applications/App.app", "com.example.App").id,
            "app:com.example.App");
  EXPECT_EQ(AppGridApp("Foo", "/Applications/Foo.app").id, "app:/Applications/Foo.app");
  // An empty bundle id counts as present: the path is not used in its place.
  EXPECT_EQ(AppGridApp("Empty", "/Applications/E.app", "").id, "app:");
  AppGridApp a("A", "/a", "x", {"k"});
  EXPECT_EQ(std::hash<AppGridApp>{}(a), std::hash<AppGridApp>{}(AppGridApp("A", "/a", "x", {"k"})));
  // The fourth argument takes part in equality although the id is the same, so two apps with one
  // id may still differ.
  EXPECT_NE(a, AppGridApp("A", "/a", "x", {"other"}));
}

// Trimming comes before the cut to 40 characters, which is why a cut name may end in a space. Runs
// of spaces inside a name are kept, and a name with nothing left gives nullopt rather than an
// empty string.
TEST(AppGridBookTest, CleanJoinsLinesTrimsAndCuts) {
  const std::string fifty(50, 'y');
  struct Case {
    std::string in;
    std::optional<std::string> out;
  } cases[] = {
      {"Dev\nTools", "Dev Tools"},
      {"a\r\nb", "a  b"},  // each line break is one space
      {"a\u2028b\u0085c\vd", "a b c d"},
      {"  \t Work \u00a0", "Work"},
      {"  Two  spaces  ", "Two  spaces"},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"\n\n", std::nullopt},
      {fifty, std::string(40, 'y')},
      {std::string(39, 'y') + " tail", std::string(39, 'y') + " "},  // a cut may end in a space
      // Characters, not bytes: 41 flags keep 40 whole.
      {[] {
         // Each flag is two code points of four bytes, so the 40 that remain take 320 bytes.
         // Cutting by code points would leave only 20 flags.
         std::string flags;
         for (int i = 0; i < 41; ++i) flags += "\U0001F1F8\U0001F1EA";
         return flags;
       }(),
       [] {
         std::string flags;
         for (int i = 0; i < 40; ++i) flags += "\U0001F1F8\U0001F1EA";
         return flags;
       }()},
  };
  for (const Case& c : cases) EXPECT_EQ(AppGridBook::clean(c.in), c.out) << c.in;
}

// Names are compared in lower case, but the result keeps the spelling asked for: "WORK" meets
// "Work" and then "work 2", so it becomes "WORK 3". Full case folding would turn "ß" into "ss" and
// make the last pair collide.
TEST(AppGridBookTest, UniqueNameNumbersPastEveryTakenName) {
  struct Case {
    const char* name;
    Names among;
    const char* out;
  } cases[] = {
      {"WORK", {"Work", "work 2"}, "WORK 3"},
      {"Work", {"Home"}, "Work"},
      {"Work", {"work"}, "Work 2"},
      {"New Group", {"New Group", "New Group 2"}, "New Group 3"},
      {"Straße", {"STRASSE"}, "Straße"},  // lower-casing, not folding
  };
  for (const Case& c : cases) EXPECT_EQ(AppGridBook::uniqueName(c.name, c.among), c.out) << c.name;
}

TEST(AppGridBookTest, AddGroupCleansNumbersAndDedups) {
  AppGridBook book;
  // A name that cleans to nothing falls back to "New Group", which is then numbered like any other
  // taken name.
  book.addGroup("  ", {});
  book.addGroup("", {});
  book.addGroup("\n", {});
  EXPECT_EQ(namesOf(book), (Names{"New Group", "New Group 2", "New Group 3"}));

  std::string id = book.addGroup("Dev\nTools", {"a", "b", "a"});
  EXPECT_EQ(book.group(id), (AppGroup{id, "Dev Tools", {"a", "b"}}));
  EXPECT_EQ(canonicalGroupID(id), id);  // fresh ids are canonical upper-case UUIDs

  AppGridBook cut;
  cut.addGroup(std::string(50, 'x'), {});
  EXPECT_EQ(cut.groups[0].name, std::string(40, 'x'));
  // The cut comes before the numbering, so the suffix is added to 40 characters and the stored
  // name has 42. Code that reads names must not take 40 as their upper bound.
  cut.addGroup(std::string(40, 'x'), {});
  EXPECT_EQ(cut.groups[1].name, std::string(40, 'x') + " 2");
  EXPECT_EQ(cut.groups[1].name.size(), 42u);

  // Ids are taken as given: hidden or grouped elsewhere.
  AppGridBook shared;
  shared.hide("h");
  std::string first = shared.addGroup("One", {"h", "x"});
  std::string second = shared.addGroup("Two", {"x"});
  // An app may be in several groups at once, and being hidden does not keep it out of a group.
  EXPECT_EQ(shared.groupsContaining("x").size(), 2u);
  EXPECT_TRUE(shared.isHidden("h"));
  EXPECT_NE(first, second);
}

// A blank name leaves the old one in place instead of falling back to "New Group". The group's own
// name is not counted as taken, so "Work" can become "work", while "HOME" collides with the other
// group and becomes "HOME 2".
TEST(AppGridBookTest, Rename) {
  struct Case {
    const char* label;
    const char* to;
    Names expected;
  } cases[] = {
      {"same name", "Work", {"Work", "Home"}},
      {"empty", "", {"Work", "Home"}},
      {"blank", "   ", {"Work", "Home"}},
      {"case only", "work", {"work", "Home"}},
      {"taken by another", "HOME", {"HOME 2", "Home"}},
      {"cleaned", " Deep\nWork ", {"Deep Work", "Home"}},
  };
  for (const Case& c : cases) {
    AppGridBook book = bookWith({"Work", "Home"});
    book.rename(book.groups[0].id, c.to);
    EXPECT_EQ(namesOf(book), c.expected) << c.label;
  }
  AppGridBook book = bookWith({"Work"});
  AppGridBook before = book;
  // A well-formed id that names no group changes nothing.
  book.rename("00000000-0000-4000-8000-000000000000", "Other");
  EXPECT_EQ(book, before);
}

TEST(AppGridBookTest, DeleteRemovesEveryGroupWithTheId) {
  AppGridBook book = bookWith({"A", "B"});
  book.hide("x");
  book.groups.push_back(book.groups[0]);  // a file may repeat an id
  book.deleteGroup(book.groups[0].id);
  EXPECT_EQ(namesOf(book), (Names{"B"}));
  // Deleting a group does not touch the hidden list.
  EXPECT_EQ(book.hidden, (Names{"x"}));
}

// Arguments may be the book's own texts, which the edit itself moves or erases.
TEST(AppGridBookTest, EditsTakeArgumentsFromTheBookItself) {
  AppGridBook book = bookWith({"A", "B", "C"});
  book.groups[0].appIDs = {"x", "y", "x"};
  // Both copies of "x" must go. If the argument were followed into the list after the first erase,
  // it could name "y" by then.
  book.remove(book.groups[0].appIDs[0], book.groups[0].id);
  EXPECT_EQ(book.groups[0].appIDs, (Names{"y"}));
  book.groups[0].appIDs = {"y", "z", "x"};
  // Puts "x" before "y": the list y, z, x becomes x, y, z, although both arguments sit in the list
  // being rearranged.
  book.add(book.groups[0].appIDs[2], book.groups[0].id, book.groups[0].appIDs[0]);
  EXPECT_EQ(book.groups[0].appIDs, (Names{"x", "y", "z"}));
  book.moveGroup(book.groups[0].id, book.groups[2].id);
  EXPECT_EQ(namesOf(book), (Names{"B", "A", "C"}));
  book.hidden = {"h", "i", "h"};
  // The same holds for the hidden list: both copies of "h" go and "i" stays.
  book.unhide(book.hidden[0]);
  EXPECT_EQ(book.hidden, (Names{"i"}));
}

// The moved group is placed in front of the target, so A before C gives B, A, C. A missing or
// unknown target means the end, and a group moved before itself stays put.
TEST(AppGridBookTest, MoveGroup) {
  const std::string missing = "00000000-0000-4000-8000-000000000000";
  struct Case {
    const char* label;
    int moving;  // index into A, B, C
    int before;  // index, -1 for none, 3 for an id naming no group
    Names expected;
  } cases[] = {
      {"before itself", 0, 0, {"A", "B", "C"}},   {"before a group", 2, 0, {"C", "A", "B"}},
      {"before the next", 0, 1, {"A", "B", "C"}}, {"before a later one", 0, 2, {"B", "A", "C"}},
      {"to the end", 0, -1, {"B", "C", "A"}},     {"before no group", 0, 3, {"B", "C", "A"}},
  };
  for (const Case& c : cases) {
    AppGridBook book = bookWith({"A", "B", "C"});
    std::optional<std::string> before;
    if (c.before == 3) before = missing;
    if (c.before >= 0 && c.before < 3) before = book.groups[static_cast<std::size_t>(c.before)].id;
    book.moveGroup(book.groups[static_cast<std::size_t>(c.moving)].id, before);
    EXPECT_EQ(namesOf(book), c.expected) << c.label;
  }
  AppGridBook book = bookWith({"A", "B"});
  // An unknown moving id is ignored, even where a known one would go to the end.
  book.moveGroup(missing, std::nullopt);
  EXPECT_EQ(namesOf(book), (Names{"A", "B"}));
}

// The offset is turned into a target index held within the list, and the two groups trade places.
// Index 1 plus the largest offset lands on 3, giving A, D, C, B. Adding before limiting would
// overflow there, and the smallest value cannot be negated, so both extremes are tried.
TEST(AppGridBookTest, NudgeGroupSwapsWithTheClampedTarget) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    int moving;
    std::int64_t by;
    Names expected;
  } cases[] = {
      {3, 1, {"A", "B", "C", "D"}},   // the last by +1
      {0, -1, {"A", "B", "C", "D"}},  // the first by -1
      {1, 1, {"A", "C", "B", "D"}},    {2, -1, {"A", "C", "B", "D"}},
      {0, 2, {"C", "B", "A", "D"}},  // a swap: the groups between stay
      {0, 0, {"A", "B", "C", "D"}},    {1, kMax, {"A", "D", "C", "B"}},  // huge offsets clamp
      {2, kMin, {"C", "B", "A", "D"}}, {3, kMin + 1, {"D", "B", "C", "A"}},
      {0, kMin, {"A", "B", "C", "D"}},
  };
  for (const Case& c : cases) {
    AppGridBook book = bookWith({"A", "B", "C", "D"});
    book.nudgeGroup(book.groups[static_cast<std::size_t>(c.moving)].id, c.by);
    EXPECT_EQ(namesOf(book), c.expected) << c.moving << " by " << c.by;
  }
}

// Adding drops the app's old places and inserts it before the first occurrence of the target, or
// at the end if the target is absent. Only the moved app's repeats collapse: x, y, x, y with "x"
// before "y" gives x, y, y. An app placed before itself must keep its position, though removing it
// first would lose the target.
TEST(AppGridBookTest, AddAndRemoveApps) {
  struct Case {
    const char* label;
    Names start;
    const char* app;
    std::optional<std::string> before;
    Names expected;
  } cases[] = {
      {"before a member", {"y", "x"}, "x", "y", {"x", "y"}},
      {"before a non-member", {"y", "x"}, "x", "z", {"y", "x"}},
      {"new, before a non-member", {"y"}, "x", "z", {"y", "x"}},
      {"no before", {"x", "y"}, "x", std::nullopt, {"y", "x"}},
      {"before itself", {"x", "y"}, "x", "x", {"x", "y"}},
      {"repeats collapse", {"x", "y", "x", "y"}, "x", "y", {"x", "y", "y"}},
      {"first occurrence", {"y", "z", "y"}, "x", "y", {"x", "y", "z", "y"}},
  };
  for (const Case& c : cases) {
    AppGridBook book;
    std::string id = book.addGroup("G", {});
    std::string other = book.addGroup("H", {"x"});
    // Set directly, because addGroup removes repeats and some cases need them.
    book.groups[0].appIDs = c.start;
    book.hide("x");
    book.add(c.app, id, c.before);
    EXPECT_EQ(book.groups[0].appIDs, c.expected) << c.label;
    // Adding to one group is not a move: the app stays in the other group and stays hidden.
    EXPECT_EQ(book.group(other)->appIDs, (Names{"x"})) << c.label;
    EXPECT_EQ(book.hidden, (Names{"x"})) << c.label;
  }

  AppGridBook book;
  std::string id = book.addGroup("G", {"a", "b", "a"});
  book.groups[0].appIDs = {"a", "b", "a"};
  book.remove("a", id);
  EXPECT_EQ(book.groups[0].appIDs, (Names{"b"}));
  AppGridBook unchanged = book;
  // With an id that names no group, neither adding nor removing may alter the book.
  book.add("c", "00000000-0000-4000-8000-000000000000", std::nullopt);
  book.remove("b", "00000000-0000-4000-8000-000000000000");
  EXPECT_EQ(book, unchanged);
}

TEST(AppGridBookTest, HideAndUnhide) {
  AppGridBook book;
  book.hide("a");
  book.hide("b");
  // Hiding an app again neither repeats it nor changes its place in the order.
  book.hide("a");
  EXPECT_EQ(book.hidden, (Names{"a", "b"}));
  book.unhide("c");
  EXPECT_EQ(book.hidden, (Names{"a", "b"}));
  // A repeat that hide would not create is put in by hand, since unhide must clear every copy or
  // the app would stay hidden.
  book.hidden.push_back("a");
  book.unhide("a");
  EXPECT_EQ(book.hidden, (Names{"b"}));
  EXPECT_FALSE(book.isHidden("a"));
  EXPECT_TRUE(book.isHidden("b"));
}

TEST(AppGridBookTest, DedupKeepsFirstOccurrences) {
  EXPECT_EQ(AppGridBook::dedup({"b", "a", "b", "c", "a"}), (Names{"b", "a", "c"}));
  EXPECT_EQ(AppGridBook::dedup({}), Names{});
}

// Reading accepts either letter case and gives upper case, so ids can then be compared as plain
// text.
TEST(AppGridBookTest, GroupIdsAreReadInEitherCase) {
  EXPECT_EQ(canonicalGroupID("6ba7b810-9dad-11d1-80b4-00c04fd430c8"),
            "6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
  EXPECT_EQ(canonicalGroupID("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"),
            "6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
  // These fail in different ways: no UUID shape, no text, a digit short, a wrong separator, a
  // letter that is not hexadecimal, and enclosing braces.
  for (const char* bad :
       {"not-a-uuid", "", "6ba7b810-9dad-11d1-80b4-00c04fd430c",
        "6ba7b810x9dad-11d1-80b4-00c04fd430c8", "6ba7b810-9dad-11d1-80b4-00c04fd430cg",
        "{6ba7b810-9dad-11d1-80b4-00c04fd430c8}"}) {
    EXPECT_EQ(canonicalGroupID(bad), std::nullopt) << bad;
  }
}

// ---- The file ------------------------------------------------------------------------------

constexpr const char* kGroupID = "6BA7B810-9DAD-11D1-80B4-00C04FD430C8";

// Each key is judged alone: a bad one falls back to its default while the others are kept, and the
// reading is marked incomplete. One bad group costs the whole group list, even the good group
// before it. Null counts as absent and unknown keys are ignored, so neither makes the reading
// incomplete. Names and repeated app ids come through as stored, without cleaning.
TEST(AppGridBookFileTest, DecodesKeyByKey) {
  // The "whole" case writes this id in lower case, so a match also shows that decoding makes it
  // canonical.
  AppGroup work{kGroupID, "Work", {"app:/A.app", "app:b"}};
  struct Case {
    const char* label;
    std::string json;
    AppGridBook expected;  // groups without an id are compared apart
    bool complete;
  } cases[] = {
      {"whole",
       R"({"groups":[{"appIDs":["app:\/A.app","app:b"],"id":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","name":"Work"}],"hidden":["h"],"suggestionDismissed":true,"other":1})",
       {{work}, {"h"}, true},
       true},
      {"not-a-uuid",
       R"({"groups":[{"id":"not-a-uuid","name":"Work"}],"hidden":["h"],"suggestionDismissed":true})",
       {{}, {"h"}, true},
       false},
      {"a number as a name",
       R"({"groups":[{"id":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","name":"W"},{"name":3}],"hidden":["h"]})",
       {{}, {"h"}, false},
       false},
      {"a bad hidden list",
       R"({"groups":[],"hidden":["h",2],"suggestionDismissed":true})",
       {{}, {}, true},
       false},
      {"a bad flag", R"({"hidden":["h"],"suggestionDismissed":"yes"})", {{}, {"h"}, false}, false},
      {"nulls", R"({"groups":null,"hidden":null,"suggestionDismissed":null})", {}, true},
      {"empty object", "{}", {}, true},
      {"JSON array", R"([{"groups":[]}])", {}, false},
      {"not JSON", "{\"groups\": [", {}, false},
      {"empty file", "", {}, false},
      {"kept as stored",
       R"({"groups":[{"appIDs":["x","x"],"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","name":"  Work  "}]})",
       {{AppGroup{kGroupID, "  Work  ", {"x", "x"}}}, {}, false},
       true},
  };
  for (const Case& c : cases) {
    AppGridBookFile::Reading reading = AppGridBookFile::decode(c.json);
    EXPECT_EQ(reading.book, c.expected) << c.label;
    EXPECT_EQ(reading.complete, c.complete) << c.label;
  }

  // An empty group object: named "Group", no apps, a fresh id at every reading.
  const std::string empty = R"({"groups":[{}]})";
  AppGridBookFile::Reading first = AppGridBookFile::decode(empty);
  AppGridBookFile::Reading second = AppGridBookFile::decode(empty);
  ASSERT_EQ(first.book.groups.size(), 1u);
  EXPECT_TRUE(first.complete);
  EXPECT_EQ(first.book.groups[0].name, "Group");
  EXPECT_TRUE(first.book.groups[0].appIDs.empty());
  EXPECT_EQ(canonicalGroupID(first.book.groups[0].id), first.book.groups[0].id);
  // An id made up while reading holds for that reading only, so it cannot be used to find the
  // group in a later one.
  EXPECT_NE(first.book.groups[0].id, second.book.groups[0].id);
}

TEST(AppGridBookFileTest, SavesAPrivateFilePythonReadsBack) {
  test::TempDir dir;
  const std::string path = dir.file("Kelvo/" + std::string(AppGridBookFile::name));
  // A missing file is an ordinary start and gives the empty book, not an error.
  EXPECT_EQ(AppGridBookFile::load(path), AppGridBook{});  // missing

  AppGridBook book;
  // Pushed directly to fix the id, since addGroup would make a fresh one and the printed text
  // below could not be known beforehand.
  book.groups.push_back(
      AppGroup{kGroupID, "Wörk \"quoted\"", {"app:/Applications/A.app", "app:b"}});
  book.addGroup("Empty", {});
  book.hide("app:h");
  book.suggestionDismissed = true;
  // The folder does not exist yet, so the save has to create it as well.
  EXPECT_TRUE(AppGridBookStore(path, [] { return kNow; }).save(book));
  EXPECT_EQ(AppGridBookFile::load(path), book);

  struct ::stat st {};
  ASSERT_EQ(::stat(dir.file("Kelvo").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: the owner alone may enter the
  // folder, and likewise read or write the file below.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Python keeps keys in file order when it loads them, so the dumps with and without sorting
  // agree only if the file itself is sorted. The line break is looked for inside the stripped
  // text, so a final newline alone would not count as pretty printing.
  test::RunResult result = test::run(
      {"python3", "-c",
       "import json,sys\n"
       "raw=open(sys.argv[1],encoding='utf-8').read()\n"
       "d=json.loads(raw)\n"
       "assert json.dumps(d,sort_keys=True,indent=2)==json.dumps(d,indent=2), 'keys unsorted'\n"
       "assert '\\n' in raw.strip(), 'not pretty'\n"
       "g=d['groups'][0]\n"
       "print(g['id'], g['name'], g['appIDs'], len(d['groups']), d['hidden'], "
       "d['suggestionDismissed'])",
       path});
  ASSERT_EQ(result.status, 0) << result.err;
  // The second group has a random id, so only the number of groups, 2, shows that it was written.
  EXPECT_EQ(result.out, std::string(kGroupID) +
                            " Wörk \"quoted\" ['app:/Applications/A.app', 'app:b'] 2 ['app:h'] "
                            "True\n");
}

TEST(AppGridBookFileTest, WhatCouldNotBeReadIsMovedAsideBeforeTheSave) {
  // This is kNow written as a UTC time, and it is added to the full file name.
  const std::string aside = ".corrupt-20270115T080000";
  struct Damage {
    const char* label;
    std::string bytes;
  };
  const std::vector<Damage> damages = {
      {"not JSON", "{\"groups\": ["},
      {"JSON array", "[]"},
      {"not-a-uuid", R"({"groups":[{"id":"not-a-uuid","name":"Work"}],"hidden":["h"]})"},
      {"a bad hidden entry", R"({"hidden":["h",2]})"},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.label);
    test::TempDir dir;
    const std::string path = dir.file("app-grid.json");
    files::writeFileAtomically(path, damage.bytes);
    AppGridBook book = AppGridBookFile::load(path);
    EXPECT_EQ(readAll(path), damage.bytes);  // loading alone leaves it untouched
    book.addGroup("New", {});
    AppGridBookStore(path, [] { return kNow; }).save(book);
    // The damaged bytes survive whole under the new name, so entries that decoding dropped can
    // still be recovered by hand.
    EXPECT_EQ(readAll(path + aside), damage.bytes);
    EXPECT_EQ(AppGridBookFile::load(path), book);
    AppGridBookStore(path, [] { return kNow; }).save(book);  // our own file is never moved
    // Two entries are the saved book and the one set aside. A temporary file left behind by a save
    // would make a third.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
  }

  // A readable file, and one that only lacks keys, is simply replaced.
  for (const char* fine : {"{}", R"({"groups":[{}],"other":true})"}) {
    test::TempDir dir;
    const std::string path = dir.file("app-grid.json");
    files::writeFileAtomically(path, fine);
    // Nothing loads the file before this save, so the store itself has to find out whether what is
    // on disk reads completely. Here it does, and no second file appears.
    AppGridBookStore(path, [] { return kNow; }).save(AppGridBook{});
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << fine;
  }

  // A file over the size cap is never read, and moved aside like any other.
  test::TempDir dir;
  const std::string path = dir.file("app-grid.json");
  files::writeFileAtomically(path, R"({"hidden":["h"]})");
  // Grows the file with zero bytes to one byte past the cap, the smallest size that must be
  // refused.
  std::filesystem::resize_file(path, LauncherFiles::kMaxFileBytes + 1);
  EXPECT_EQ(AppGridBookFile::load(path), AppGridBook{});
  AppGridBookStore(path, [] { return kNow; }).save(AppGridBook{});
  // The file set aside has the same size, so it was moved whole and not cut to the cap.
  EXPECT_EQ(std::filesystem::file_size(path + aside), LauncherFiles::kMaxFileBytes + 1);

  // Something that is not a regular file loads as the empty book and stays where it is.
  test::TempDir folderDir;
  const std::string folder = folderDir.file("app-grid.json");
  std::filesystem::create_directory(folder);
  EXPECT_EQ(AppGridBookFile::load(folder), AppGridBook{});
  // The save reports failure here instead of moving the folder away to make room.
  EXPECT_FALSE(AppGridBookStore(folder, [] { return kNow; }).save(AppGridBook{}));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST(AppGridBookFileTest, ABookTooLargeToReadBackIsNotWritten) {
  test::TempDir dir;
  const std::string path = dir.file("app-grid.json");
  AppGridBook small;
  small.hide("h");
  EXPECT_TRUE(AppGridBookStore(path, [] { return kNow; }).save(small));
  AppGridBook huge;
  // The text alone fills the cap, so the quotes and keys around it push the encoded file over.
  huge.hidden.assign(1, std::string(LauncherFiles::kMaxFileBytes, 'x'));
  EXPECT_EQ(AppGridBookFile::encode(huge), std::nullopt);
  // The size is checked before the old file is replaced. Otherwise a save that looked fine would
  // leave a book that the next load refuses, and the last good one would be lost.
  EXPECT_FALSE(AppGridBookStore(path, [] { return kNow; }).save(huge));
  EXPECT_EQ(AppGridBookFile::load(path), small);
}

// The byte 0xFF cannot occur in UTF-8, so encoding writes U+FFFD, the bytes EF BF BD, in its
// place. The file then reads back completely and is not taken for damaged, but the stored id no
// longer equals the one that was hidden.
TEST(AppGridBookFileTest, IllFormedTextIsWrittenRepaired) {
  AppGridBook book;
  book.hide("app:\xff");
  auto bytes = AppGridBookFile::encode(book);
  // Encoding can return nothing, so this must hold before the value is used below.
  ASSERT_TRUE(bytes);
  AppGridBookFile::Reading reading = AppGridBookFile::decode(*bytes);
  EXPECT_TRUE(reading.complete);
  EXPECT_EQ(reading.book.hidden, (Names{"app:\xef\xbf\xbd"}));
}

}  // namespace
}  // namespace kelvo
