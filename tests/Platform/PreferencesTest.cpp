#include "Platform/Preferences.h"

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "Platform/Directory.h"
#include "Platform/Files.h"
#include "support/FakeDesktop.h"
#include "support/OtherUser.h"
#include "support/TempDir.h"

namespace kelvo::preferences {
namespace {

std::string xmlPlist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">" +
         body + "</plist>\n";
}

std::string nestedArrays(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "<array>";
  for (int i = 0; i < depth; ++i) s += "</array>";
  return s;
}

// A binary property list built by hand: each object is a list of references (an array) or,
// when `scalar` is set, the boolean true. Object 0 is the top object.
struct BinObject {
  std::vector<std::uint16_t> refs;
  bool scalar = false;
};

std::string binaryPlist(const std::vector<BinObject>& objects, bool asDict = false) {
  std::string out = "bplist00";
  std::vector<std::uint32_t> offsets;
  auto be = [&](std::uint64_t v, int width) {
    for (int k = width - 1; k >= 0; --k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
  };
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    const auto& o = objects[i];
    if (o.scalar) {
      out.push_back(static_cast<char>(0x09));
      continue;
    }
    bool dict = asDict && i == 0;
    size_t n = dict ? o.refs.size() / 2 : o.refs.size();
    unsigned char kind = dict ? 0xD0 : 0xA0;
    if (n < 15) {
      out.push_back(static_cast<char>(kind | n));
    } else {
      out.push_back(static_cast<char>(kind | 0x0F));
      out.push_back(static_cast<char>(0x11));
      be(n, 2);
    }
    for (auto r : o.refs) be(r, 2);
  }
  std::uint64_t table = out.size();
  for (auto off : offsets) be(off, 4);
  out.append(6, '\0');
  out.push_back(4);  // offset size
  out.push_back(2);  // reference size
  be(objects.size(), 8);
  be(0, 8);
  be(table, 8);
  return out;
}

std::vector<BinObject> chain(int containers) {
  std::vector<BinObject> objs;
  for (int i = 0; i < containers; ++i) objs.push_back({{static_cast<std::uint16_t>(i + 1)}});
  objs.push_back({{}, true});
  return objs;
}

TEST(Preferences, ReadsScalarsFromXmlAndBinary) {
  test::TempDir dir;
  const std::string body =
      "<dict><key>on</key><true/><key>off</key><false/><key>n</key><integer>-7</integer>"
      "<key>r</key><real>2.5</real><key>s</key><string>caf\xC3\xA9</string>"
      "<key>a</key><array><true/></array><key>d</key><dict/></dict>";
  ASSERT_TRUE(files::writeFileAtomically(dir.file("x.plist"), xmlPlist(body)));

  plist_t root = nullptr;
  plist_from_xml(xmlPlist(body).data(), static_cast<uint32_t>(xmlPlist(body).size()), &root);
  ASSERT_TRUE(root);
  char* bin = nullptr;
  uint32_t length = 0;
  plist_to_bin(root, &bin, &length);
  ASSERT_TRUE(files::writeFileAtomically(dir.file("b.plist"), std::string(bin, length)));
  plist_to_bin_free(bin);
  plist_free(root);

  for (const char* file : {"x.plist", "b.plist"}) {
    std::string p = dir.file(file);
    EXPECT_EQ(readFile(p, "on"), Value{true}) << file;
    EXPECT_EQ(readFile(p, "off"), Value{false}) << file;
    EXPECT_EQ(readFile(p, "n"), Value{std::int64_t{-7}}) << file;
    EXPECT_EQ(readFile(p, "r"), Value{2.5}) << file;
    EXPECT_EQ(readFile(p, "s"), Value{std::string("caf\xC3\xA9")}) << file;
    EXPECT_EQ(readFile(p, "a"), Value{OtherValue{}}) << file;
    EXPECT_EQ(readFile(p, "d"), Value{OtherValue{}}) << file;
    EXPECT_EQ(readFile(p, "missing"), std::nullopt) << file;
  }
}

TEST(Preferences, UnusableFilesGiveNothing) {
  test::TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty", ""},
      {"garbage", "not a property list"},
      {"array root", xmlPlist("<array><true/></array>")},
      {"cut off", xmlPlist("<dict><key>on</key><true/>").substr(0, 120)},
      {"bad binary", "bplist00\x01\x02"},
  };
  for (const auto& c : cases) {
    std::string p = dir.file("f.plist");
    ASSERT_TRUE(files::writeFileAtomically(p, c.bytes));
    EXPECT_EQ(readFile(p, "on"), std::nullopt) << c.name;
  }
  EXPECT_EQ(readFile(dir.file("none.plist"), "on"), std::nullopt);
  // Not a regular file: must neither block nor read.
  ASSERT_EQ(::mkfifo(dir.file("fifo.plist").c_str(), 0600), 0);
  EXPECT_EQ(readFile(dir.file("fifo.plist"), "on"), std::nullopt);
  // Over the size cap, even when the start is a valid list.
  std::string big = xmlPlist("<dict><key>on</key><true/><key>pad</key><string>" +
                             std::string(maxFileBytes, 'x') + "</string></dict>");
  ASSERT_TRUE(files::writeFileAtomically(dir.file("big.plist"), big));
  EXPECT_EQ(readFile(dir.file("big.plist"), "on"), std::nullopt);
}

TEST(Preferences, NestingIsCheckedBeforeParsing) {
  struct Case {
    const char* name;
    std::string bytes;
    bool safe;
  };
  std::vector<BinObject> cycle = {{{1}}, {{0}}};
  std::vector<BinObject> selfRef = {{{0}}};
  // Thirty levels of arrays that each hold the next one twice: tiny on disk, 2^30 objects
  // once unfolded by a parser that copies every reference.
  std::vector<BinObject> doubling;
  for (int i = 0; i < 30; ++i) {
    doubling.push_back({{static_cast<std::uint16_t>(i + 1), static_cast<std::uint16_t>(i + 1)}});
  }
  doubling.push_back({{}, true});
  std::vector<BinObject> badRef = {{{5}}};
  const Case cases[] = {
      {"xml 512", xmlPlist(nestedArrays(512)), true},
      {"xml 513", xmlPlist(nestedArrays(513)), false},
      {"xml 100000", xmlPlist(nestedArrays(100000)), false},
      {"xml comment", xmlPlist("<!-- <array><array> -->" + nestedArrays(512)), true},
      {"xml open comment", xmlPlist("<!-- <array>"), false},
      {"binary 512", binaryPlist(chain(512)), true},
      {"binary 513", binaryPlist(chain(513)), false},
      {"binary cycle", binaryPlist(cycle), false},
      {"binary self", binaryPlist(selfRef), false},
      {"binary doubling", binaryPlist(doubling), false},
      {"binary bad reference", binaryPlist(badRef), false},
      {"binary short", "bplist00", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isSafeToParse(c.bytes), c.safe) << c.name;
}

TEST(Preferences, DeepFilesAreRefusedNotParsed) {
  test::TempDir dir;
  std::string deep =
      xmlPlist("<dict><key>on</key><false/><key>x</key>" + nestedArrays(200000) + "</dict>");
  ASSERT_TRUE(files::writeFileAtomically(dir.file("deep.plist"), deep));
  EXPECT_EQ(readFile(dir.file("deep.plist"), "on"), std::nullopt);
  ASSERT_TRUE(files::writeFileAtomically(dir.file("deepbin.plist"), binaryPlist(chain(60000))));
  EXPECT_EQ(readFile(dir.file("deepbin.plist"), "on"), std::nullopt);
  std::string within =
      xmlPlist("<dict><key>on</key><false/><key>x</key>" + nestedArrays(511) + "</dict>");
  ASSERT_TRUE(files::writeFileAtomically(dir.file("within.plist"), within));
  EXPECT_EQ(readFile(dir.file("within.plist"), "on"), Value{false});
  // A hand-built binary dictionary within the limits passes.
  std::vector<BinObject> dict = {{{1, 2}}, {{}, true}, {{}, true}};
  EXPECT_TRUE(isSafeToParse(binaryPlist(dict, true)));
}

TEST(Preferences, DomainFileLivesInTheChosenFolderAndIsReadAfresh) {
  test::TempDir dir;
  ::setenv("KELVO_PREFERENCES_DIR", dir.path().c_str(), 1);
  EXPECT_EQ(directory(), dir.path());
  std::string p = dir.file("app.test.Domain.plist");
  ASSERT_TRUE(files::writeFileAtomically(p, xmlPlist("<dict><key>k</key><true/></dict>")));
  EXPECT_EQ(read("app.test.Domain", "k").value, Value{true});
  ASSERT_TRUE(files::writeFileAtomically(p, xmlPlist("<dict><key>k</key><false/></dict>")));
  EXPECT_EQ(read("app.test.Domain", "k").value, Value{false});
  for (const char* bad : {"", "../app.test.Domain", ".hidden", "a/b"}) {
    EXPECT_EQ(read(bad, "k"), Reading{}) << bad;
  }

  ::unsetenv("KELVO_PREFERENCES_DIR");
  ::setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
  EXPECT_EQ(directory(), "/xdg/config");
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  EXPECT_EQ(directory(), files::homeDirectory() + "/.config");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(directory(), files::homeDirectory() + "/.config");
}

// A domain file another user could have written is not the user's setting: its owner, or
// anyone when others may write it or its folder, could turn a switch the user never turned. Nor
// is a file that is there but was not read whole "no value": the reading says which file and
// why. The user's private group (root's own, for the tests' process) is the user's.
TEST(Preferences, ADomainFileThatIsThereButNotTheUsersOrNotWholeIsNotNoValue) {
  const auto them = test::otherUserIds();
  ASSERT_TRUE(them) << "run scripts/setup.sh --test first";
  ASSERT_TRUE(files::groupIsTheUsersAlone(::getegid(), ::geteuid()));
  const std::string list = xmlPlist("<dict><key>k</key><false/></dict>");
  const std::string name = "app.test.Domain.plist";
  struct Row {
    const char* name;
    mode_t folderMode;
    mode_t fileMode;
    std::string bytes;
    bool theirFile = false;
    bool theirGroup = false;  // the file's and the folder's group is the other user's
    std::string why;          // empty: read as the user's
  };
  const Row rows[] = {
      {"the user's file in a closed folder", 0700, 0600, list, false, false, ""},
      {"the private group may write the file", 0700, 0664, list, false, false, ""},
      {"the private group may write the folder", 0775, 0600, list, false, false, ""},
      {"another user's file", 0700, 0600, list, true, false, name + " belongs to another user"},
      {"the user's file others can write", 0700, 0666, list, false, false,
       name + " can be written by other users"},
      {"another user's group may write the file", 0700, 0664, list, false, true,
       name + " can be written by the group " + test::otherUser},
      {"another user's group may write the folder", 0775, 0600, list, false, true,
       name + "'s folder can be written by the group " + test::otherUser},
      {"a folder others can write", 0777, 0600, list, false, false,
       name + "'s folder can be written by other users"},
      {"a sticky folder others can write", 01777, 0600, list, false, false,
       name + "'s folder can be written by other users"},
      {"cut off", 0700, 0600, list.substr(0, list.size() - 20), false, false,
       name + " is cut off or not a property list"},
      {"empty", 0700, 0600, "", false, false, name + " is cut off or not a property list"},
      {"no dictionary", 0700, 0600, xmlPlist("<array><false/></array>"), false, false,
       name + " is cut off or not a property list"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::TempDir dir;
    const std::string folder = dir.file("prefs");
    ASSERT_TRUE(files::makeDirectories(folder, 0700));
    const std::string p = folder + "/" + name;
    ASSERT_TRUE(files::writeFileAtomically(p, row.bytes));
    ASSERT_EQ(::chmod(p.c_str(), row.fileMode), 0);
    if (row.theirFile) {
      ASSERT_EQ(::chown(p.c_str(), them->uid, them->gid), 0);
    }
    if (row.theirGroup) {
      ASSERT_EQ(::chown(p.c_str(), ::geteuid(), them->gid), 0);
      ASSERT_EQ(::chown(folder.c_str(), ::geteuid(), them->gid), 0);
    }
    ASSERT_EQ(::chmod(folder.c_str(), row.folderMode), 0);
    ::setenv("KELVO_PREFERENCES_DIR", folder.c_str(), 1);
    const Reading got = read("app.test.Domain", "k");
    if (row.why.empty()) {
      EXPECT_EQ(got, (Reading{Value{false}, std::nullopt}));
    } else {
      EXPECT_EQ(got, (Reading{std::nullopt, row.why}));
    }
    // In the user's folder, no file and no key hold no value; neither is a refusal.
    if (row.why.empty()) {
      EXPECT_EQ(read("app.test.Missing", "k"), Reading{});
      EXPECT_EQ(read("app.test.Domain", "other"), Reading{});
    }
    ::unsetenv("KELVO_PREFERENCES_DIR");
  }
}

// A reading as a short line: "value false", "nothing", or "refused <why>".
std::string preferencesTestLine(const Reading& got) {
  if (got.unreadable) return "refused " + *got.unreadable;
  if (!got.value) return "nothing";
  if (const bool* b = std::get_if<bool>(&*got.value)) return *b ? "value true" : "value false";
  return "another value";
}

// Only a domain file that is not there at all, in a folder the user can search, or in a
// preferences folder not made yet, holds no value. A link of the user's that leads nowhere (a
// dotfiles folder moved, the link left), at the file or at the folder, and a folder the user
// cannot search may hide the list that turned a switch off: the reading names it and why. Read
// as the tests' second user, the owner of every folder and link, for whom a folder of mode 0600
// cannot be searched.
TEST(Preferences, OnlyADomainFileThatCannotHideIsNoFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to read as another user";
  const auto them = test::otherUserIds();
  ASSERT_TRUE(them) << "scripts/setup.sh creates " << test::otherUser;
  const std::string off = xmlPlist("<dict><key>k</key><false/></dict>");
  const std::string name = "app.test.Domain.plist";
  test::TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string base = dir.file("home");
  ASSERT_TRUE(files::makeDirectories(base + "/dotfiles", 0700));
  ASSERT_TRUE(files::makeDirectories(base + "/closed", 0700));
  ASSERT_TRUE(files::writeFileAtomically(base + "/closed/" + name, off));
  std::vector<std::string> closed = {base + "/closed"};  // mode 0600 once the tree is theirs
  struct Row {
    const char* name;
    std::function<void(const std::string& folder)> make;  // given the row's preferences folder
    std::string said;
  };
  auto link = [](const std::string& to, const std::string& at) {
    ASSERT_EQ(::symlink(to.c_str(), at.c_str()), 0) << at;
  };
  auto folderWith = [](std::function<void(const std::string&)> then) {
    return [then](const std::string& folder) {
      ASSERT_TRUE(files::makeDirectories(folder, 0700));
      then(folder);
    };
  };
  const Row rows[] = {
      {"the file, switched off", folderWith([&](const std::string& f) {
         ASSERT_TRUE(files::writeFileAtomically(f + "/" + name, off));
       }),
       "value false"},
      {"the user's link to the file", folderWith([&](const std::string& f) {
         ASSERT_TRUE(files::writeFileAtomically(base + "/dotfiles/kept.plist", off));
         link(base + "/dotfiles/kept.plist", f + "/" + name);
       }),
       "value false"},
      {"no file in the user's folder", folderWith([](const std::string&) {}), "nothing"},
      {"no preferences folder yet", [](const std::string&) {}, "nothing"},
      {"no preferences folder, nor its folder", nullptr, "nothing"},
      {"the user's link that leads nowhere", folderWith([&](const std::string& f) {
         link(base + "/dotfiles/moved.plist", f + "/" + name);
       }),
       "refused " + name + " is a link that leads nowhere"},
      {"the user's link into a folder that is gone",
       folderWith([&](const std::string& f) { link(base + "/gone/" + name, f + "/" + name); }),
       "refused " + name + " can't be followed"},
      {"a preferences folder that is the user's link that leads nowhere",
       [&](const std::string& f) { link(base + "/gone", f); },
       "refused " + name + " is behind a link that leads nowhere"},
      {"a preferences folder the user cannot search", folderWith([&](const std::string& f) {
         ASSERT_TRUE(files::writeFileAtomically(f + "/" + name, off));
         closed.push_back(f);
       }),
       "refused " + name + " is behind a folder that can't be searched"},
      {"a preferences folder that is a link to a folder the user cannot search",
       [&](const std::string& f) { link(base + "/closed", f); },
       "refused " + name + " is behind a folder that can't be searched"},
      {"the user's link into a folder the user cannot search",
       folderWith([&](const std::string& f) { link(base + "/closed/" + name, f + "/" + name); }),
       "refused " + name + " is behind a folder that can't be searched"},
  };
  std::vector<std::string> folders;
  for (size_t i = 0; i < std::size(rows); ++i) {
    const std::string folder = base + "/prefs-" + std::to_string(i);
    folders.push_back(rows[i].make ? folder : folder + "/deeper");
    if (rows[i].make) rows[i].make(folder);
  }
  ASSERT_TRUE(test::giveTree(base, *them));
  for (const std::string& folder : closed) ASSERT_EQ(::chmod(folder.c_str(), 0600), 0);
  const std::vector<std::string> lines = test::seenAs(*them, [&] {
    std::vector<std::string> readings;
    for (const std::string& folder : folders) {
      ::setenv("KELVO_PREFERENCES_DIR", folder.c_str(), 1);
      readings.push_back(preferencesTestLine(preferences::read("app.test.Domain", "k")));
    }
    return readings;
  });
  ASSERT_EQ(lines.size(), std::size(rows)) << ::testing::PrintToString(lines);
  for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(lines[i], rows[i].said) << rows[i].name;
}

// The one file in `folder` whose name starts with `prefix`, read; "(none)" otherwise.
std::string preferencesTestAsideCopy(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& name : files::listNames(folder).value_or(std::vector<std::string>{})) {
    if (name.starts_with(prefix)) found.push_back(name);
  }
  if (found.size() != 1) return "(none)";
  return files::readFile(files::join(folder, found.front()), 2 * maxFileBytes)
      .value_or("(unreadable)");
}

// A damaged domain file would otherwise refuse every later write, silently and for good.
TEST(PreferencesStore, FileStoreMovesAsideWhatItCannotReadAndWritesAFreshList) {
  test::TempDir dir;
  const std::string notADictionary =
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>";
  struct Case {
    const char* domain;
    std::string damaged;
  } cases[] = {{"list", notADictionary},
               {"junk", "not a property list"},
               {"cut", "bplist00\xd1\x01\x02"},
               {"large", std::string(maxFileBytes + 1, ' ')}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.domain);
    const std::string file = dir.file(std::string(c.domain) + ".plist");
    ASSERT_TRUE(files::writeFileAtomically(file, c.damaged));
    FileStore store(c.domain, dir.path());
    EXPECT_TRUE(store.setBytes("k", "v"));
    EXPECT_EQ(store.bytes("k"), "v");
    EXPECT_TRUE(store.setBytes("l", "w"));
    EXPECT_EQ(store.bytes("k"), "v");
    EXPECT_TRUE(preferencesTestAsideCopy(dir.path(), std::string(c.domain) + ".plist.corrupt-") ==
                c.damaged);
  }
  // Nothing that is not a regular file is replaced, and a name that is no file writes nothing.
  ASSERT_EQ(::mkfifo(dir.file("fifo.plist").c_str(), 0600), 0);
  for (const char* domain : {"fifo", "", ".hidden", "a/b"}) {
    FileStore store(domain, dir.path());
    EXPECT_FALSE(store.setBytes("k", "v")) << domain;
    EXPECT_EQ(store.bytes("k"), std::nullopt) << domain;
  }
  EXPECT_EQ(files::stat(dir.file("fifo.plist"))->type, files::FileType::fifo);
}

// Stores of one process on one domain share its writer: none writes over another's keys.
TEST(PreferencesStore, EightStoresOnOneDomainKeepEveryKey) {
  test::TempDir dir;
  constexpr int kStores = 8, kKeys = 50;
  std::vector<std::thread> threads;
  std::atomic<int> refused{0};
  for (int s = 0; s < kStores; ++s) {
    threads.emplace_back([&, s] {
      FileStore store("shared", dir.path());
      for (int k = 0; k < kKeys; ++k) {
        if (!store.setBytes("s" + std::to_string(s) + "k" + std::to_string(k), "v")) ++refused;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(refused.load(), 0);
  FileStore reader("shared", dir.path());
  std::vector<std::string> missing;
  for (int s = 0; s < kStores; ++s) {
    for (int k = 0; k < kKeys; ++k) {
      std::string key = "s" + std::to_string(s) + "k" + std::to_string(k);
      if (reader.bytes(key) != "v") missing.push_back(key);
    }
  }
  EXPECT_EQ(missing, std::vector<std::string>{});
}

TEST(PreferencesStore, WritesKeepEveryOtherKey) {
  test::TempDir dir;
  FileStore store("app", dir.path());
  EXPECT_EQ(store.bytes("a"), std::nullopt);
  ASSERT_TRUE(store.setBytes("a", std::string("\0\x01", 2)));
  ASSERT_TRUE(store.setBytes("b", ""));
  ASSERT_TRUE(store.setBytes("a", "new"));
  EXPECT_EQ(store.bytes("a"), "new");
  EXPECT_EQ(store.bytes("b"), "");
  EXPECT_EQ(files::stat(store.path())->mode, 0600u);
  EXPECT_FALSE(store.setBytes(std::string("k\0", 2), "v"));
  // Past the read cap the whole domain would read as nothing: refused, the file as it was.
  EXPECT_FALSE(store.setBytes("big", std::string(maxFileBytes, 'x')));
  EXPECT_EQ(store.bytes("a"), "new");
  EXPECT_EQ(store.bytes("big"), std::nullopt);

  MemoryStore memory;
  memory.set("n", plist::Value{true});
  EXPECT_EQ(memory.bytes("n"), std::nullopt);  // not bytes
  EXPECT_TRUE(memory.setBytes("n", "x"));
  EXPECT_EQ(memory.bytes("n"), "x");
}

// Rewriting one key of an XML domain keeps each other key as it was read, or writes nothing:
// a member that would come back as something else leaves the whole file as it is.
TEST(PreferencesStore, AnXmlDomainIsRewrittenOnlyWithEveryOtherKeyAsRead) {
  const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
  struct Case {
    const char* name;
    std::string declaration;
    std::string member;  // the value beside the rewritten key
    bool kept;           // else refused
  };
  const std::vector<Case> cases = {
      {"2^64-1", utf8, "<integer>18446744073709551615</integer>", false},
      {"1900-01-01", utf8, "<date>1900-01-01T00:00:00Z</date>", false},
      {"2100-06-01", utf8, "<date>2100-06-01T00:00:00Z</date>", false},
      {"a Latin-1 byte in a list read as UTF-8", utf8, "<string>caf\xE9</string>", false},
      {"a negative zero", utf8, "<real>-0.0</real>", false},
      {"a Latin-1 text in a list that says so", latin1, "<string>caf\xE9</string>", true},
      {"2^63-1", utf8, "<integer>9223372036854775807</integer>", true},
      {"a date libplist holds", utf8, "<date>1934-01-01T00:00:00Z</date>", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = dir.file("app.plist");
    const std::string list = c.declaration + "<plist version=\"1.0\"><dict><key>other</key>" +
                             c.member + "<key>k</key><data>b2xk</data></dict></plist>\n";
    ASSERT_TRUE(files::writeFileAtomically(path, list, 0600));
    const auto asRead = plist::parse(list);
    ASSERT_TRUE(asRead && asRead->find("other"));
    const auto refusal = plist::withData(list, "k", "new");
    FileStore store("app", dir.path());
    EXPECT_EQ(store.setBytes("k", "new"), c.kept);
    if (c.kept) {
      EXPECT_EQ(refusal.index(), 0u);
      EXPECT_EQ(store.bytes("k"), "new");
      const auto written = plist::parse(files::readFile(path, maxFileBytes).value_or(""));
      ASSERT_TRUE(written && written->find("other"));
      EXPECT_EQ(*written->find("other"), *asRead->find("other"));
    } else {
      EXPECT_EQ(refusal,
                (std::variant<std::string, plist::WriteRefusal>(plist::WriteRefusal::notKept)));
      EXPECT_EQ(files::readFile(path, maxFileBytes), list);
    }
  }
}

}  // namespace
}  // namespace kelvo::preferences
