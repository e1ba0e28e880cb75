#include "Platform/Files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/FakeDesktop.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo::files {
namespace {

TEST(Files, ExpandTilde) {
  std::string home = homeDirectory();
  EXPECT_EQ(expandTilde("~"), home);
  EXPECT_EQ(expandTilde("~/a/b"), home + "/a/b");
  EXPECT_EQ(expandTilde("~root"), "/root");
  EXPECT_EQ(expandTilde("~root/x"), "/root/x");
  EXPECT_EQ(expandTilde("~no-such-user-kelvo/x"), "~no-such-user-kelvo/x");
  EXPECT_EQ(expandTilde("/abs/~"), "/abs/~");
  EXPECT_EQ(expandTilde("rel"), "rel");
}

TEST(Files, MakeDirectoriesUsesModeDespiteUmask) {
  test::TempDir dir;
  mode_t old = ::umask(022);
  ASSERT_TRUE(makeDirectories(dir.file("a/b/c"), 0700));
  ::umask(old);
  for (const char* p : {"a", "a/b", "a/b/c"}) {
    auto st = stat(dir.file(p));
    ASSERT_TRUE(st);
    EXPECT_EQ(st->type, FileType::directory);
    EXPECT_EQ(st->mode, 0700u) << p;
  }
  ASSERT_TRUE(writeFileAtomically(dir.file("f"), "x"));
  EXPECT_FALSE(makeDirectories(dir.file("f")));
}

TEST(Files, AtomicWriteReplacesWholeAndSetsMode) {
  test::TempDir dir;
  std::string p = dir.file("data.json");
  ASSERT_TRUE(writeFileAtomically(p, std::string("one\0two", 7), 0600));
  EXPECT_EQ(readFile(p, 100), std::string("one\0two", 7));
  EXPECT_EQ(stat(p)->mode, 0600u);
  ASSERT_TRUE(writeFileAtomically(p, "second"));
  EXPECT_EQ(readFile(p, 100), "second");
  EXPECT_FALSE(writeFileAtomically(dir.file("missing/x"), "y"));
}

TEST(Files, ReadFileRefusesLargeAndNonRegular) {
  test::TempDir dir;
  std::string p = dir.file("f");
  ASSERT_TRUE(writeFileAtomically(p, "12345"));
  EXPECT_EQ(readFile(p, 5), "12345");
  EXPECT_EQ(readFile(p, 4), std::nullopt);
  EXPECT_EQ(readFile(dir.path(), 100), std::nullopt);
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  EXPECT_EQ(readFile(dir.file("fifo"), 100), std::nullopt);  // must not block
  EXPECT_EQ(readFile(dir.file("none"), 100), std::nullopt);
}

TEST(Files, CopyFileMakesANewRegularFileOnly) {
  test::TempDir dir;
  std::string bytes(200000, 'x');  // several read blocks
  bytes[7] = '\0';
  ASSERT_TRUE(writeFileAtomically(dir.file("from"), bytes, 0644));
  ASSERT_TRUE(copyFile(dir.file("from"), dir.file("to")));
  EXPECT_EQ(readFile(dir.file("to"), 1 << 20), bytes);
  EXPECT_EQ(stat(dir.file("to"))->mode, 0600u);
  // Never over an existing name, nor through a link there.
  ASSERT_TRUE(writeFileAtomically(dir.file("taken"), "old"));
  EXPECT_FALSE(copyFile(dir.file("from"), dir.file("taken")));
  EXPECT_EQ(readFile(dir.file("taken"), 100), "old");
  ASSERT_EQ(::symlink(dir.file("target").c_str(), dir.file("link").c_str()), 0);
  EXPECT_FALSE(copyFile(dir.file("from"), dir.file("link")));
  EXPECT_FALSE(exists(dir.file("target")));
  // Only a regular file is copied; a FIFO does not block.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  EXPECT_FALSE(copyFile(dir.file("fifo"), dir.file("fifo-copy")));
  EXPECT_FALSE(copyFile(dir.path(), dir.file("folder-copy")));
  EXPECT_FALSE(copyFile(dir.file("missing"), dir.file("missing-copy")));
  EXPECT_FALSE(exists(dir.file("fifo-copy")));
  EXPECT_FALSE(exists(dir.file("folder-copy")));
}

// What the cases of FollowTrustedLinksTakesOnlyLinksNoOtherUserCouldHaveChosen leave out: an
// absolute link, the chain's end in a folder of its own (sticky, or another user's), a folder
// open to the group alone or to others alone, an untrusted second link of a chain, and a path
// that is no link, which is itself whatever its folder.
TEST(Files, FollowTrustedLinksChecksEveryHopAndTheEndsOwnFolder) {
  const bool root = ::geteuid() == 0;
  const auto them = test::otherUserIds();
  struct Case {
    const char* name;
    bool followed;
    bool needsOtherUser = false;
    mode_t linkFolderMode = 0700;
    mode_t fileFolderMode = 0700;
    bool theirFileFolder = false;    // the folder of the file it leads to is the other user's
    bool throughOpenFolder = false;  // by way of a second link in a folder anyone writes
    bool missingFile = false;
    bool theirGroup = false;  // the link's folder is of the other user's private group
  };
  const Case cases[] = {
      {"our absolute link, our folders", true},
      {"an absolute link to a missing file", true, false, 0700, 0700, false, false, true},
      {"the file's folder sticky and open to all", true, false, 0700, 01777},
      {"the link's folder writable by our private group", true, false, 0770},
      {"the link's folder writable by their group", false, true, 0770, 0700, false, false, false,
       true},
      {"the link's folder writable by others alone", false, false, 0703},
      {"the file's folder writable by others", false, false, 0700, 0707},
      {"a chain through a folder anyone writes", false, false, 0700, 0700, false, true},
      {"their folder holding the file", false, true, 0700, 0700, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsOtherUser && (!root || !them)) continue;
    test::TempDir dir;
    const std::string links = dir.file("links");
    const std::string folder = dir.file("files");
    const std::string file = folder + "/kelvo.sqlite";
    const std::string link = links + "/kelvo.sqlite";
    ASSERT_TRUE(makeDirectories(links, 0700));
    ASSERT_TRUE(makeDirectories(folder, 0700));
    if (!c.missingFile) {
      ASSERT_TRUE(writeFileAtomically(file, "x"));
    }
    std::string leadsTo = file;
    if (c.throughOpenFolder) {
      ASSERT_TRUE(makeDirectories(dir.file("open"), 0700));
      ASSERT_EQ(::chmod(dir.file("open").c_str(), 0777), 0);
      ASSERT_EQ(::symlink(file.c_str(), dir.file("open/middle").c_str()), 0);
      leadsTo = dir.file("open/middle");
    }
    ASSERT_EQ(::symlink(leadsTo.c_str(), link.c_str()), 0);
    ASSERT_EQ(::chmod(links.c_str(), c.linkFolderMode), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.fileFolderMode), 0);
    if (c.theirFileFolder) {
      ASSERT_EQ(::lchown(folder.c_str(), them->uid, them->gid), 0);
    }
    if (c.theirGroup) {
      ASSERT_EQ(::lchown(links.c_str(), ::geteuid(), them->gid), 0);
    }

    const auto target = followTrustedLinks(link);
    if (!c.followed) {
      EXPECT_EQ(target, std::nullopt);
      continue;
    }
    ASSERT_TRUE(target);
    EXPECT_EQ(resolvedPath(*target), resolvedPath(file));
    EXPECT_NE(linkStat(*target).value_or(FileStat{}).type, FileType::symlink);
  }
  // A path that is no link is itself, whatever its folder.
  test::TempDir dir;
  ASSERT_TRUE(writeFileAtomically(dir.file("plain"), "x"));
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  EXPECT_EQ(followTrustedLinks(dir.file("plain")), dir.file("plain"));
  EXPECT_EQ(followTrustedLinks(dir.file("missing")), dir.file("missing"));
}

TEST(Files, JoinAndAbsolute) {
  EXPECT_EQ(join("/a", "b"), "/a/b");
  EXPECT_EQ(join("/a/", "/b"), "/a/b");
  EXPECT_EQ(absolutePath("/x"), "/x");
  char cwd[4096];
  ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
  EXPECT_EQ(absolutePath("rel/d"), std::string(cwd) + "/rel/d");
}

TEST(Files, PathComponentsAndExtension) {
  struct Case {
    std::string_view path, last, parent, extension;
  };
  const Case cases[] = {
      {"/", "/", "/", ""},
      {"///", "/", "/", ""},
      {"", "", "", ""},
      {"/a", "a", "/", ""},
      {"/a/b/", "b", "/a", ""},
      {"/a//b", "b", "/a", ""},
      {"a", "a", "", ""},
      {"a/b.txt", "b.txt", "a", "txt"},
      {"/a/.github", ".github", "/a", ""},
      {"/a/b.tar.gz", "b.tar.gz", "/a", "gz"},
      {"/a/b.", "b.", "/a", ""},
      {"/a/..", "..", "/a", ""},
      {"/x.app/", "x.app", "/", "app"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lastPathComponent(c.path), c.last) << c.path;
    EXPECT_EQ(parentPath(c.path), c.parent) << c.path;
    EXPECT_EQ(pathExtension(c.path), c.extension) << c.path;
  }
}

// Absolute paths are checked against coreutils' lexical resolution (no links looked at), run
// once for the whole table.
TEST(Files, StandardizedPathMatchesRealpathWithoutLinks) {
  const std::vector<std::string> paths = {
      "/",         "//",          "///",        "/.",         "/..",       "/../..",
      "/./",       "/a",          "/a/",        "/a//",       "//a",       "///a//b///",
      "/a/.",      "/a/./",       "/a/./b",     "/a/..",      "/a/../",    "/a/../..",
      "/a/b/..",   "/a/b/../..",  "/a/b/../c",  "/../a",      "/./../a/.", "/a/.../b",
      "/a/..b/c.", "/a/.b/../c",  "/a/b/./../", "/a b/c d/",  "/ü/./é/..", "/a/b/c/../../../..",
      "/-n",       "/a/./.././b", "/..a/b..",   "/a/\\/../c",
  };
  const auto resolved = test::lexicalRealpaths(paths);
  ASSERT_TRUE(resolved.has_value());
  const std::vector<std::string>& expected = *resolved;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(standardizedPath(paths[i]), expected[i]) << paths[i];
    EXPECT_EQ(standardizedPath(expected[i]), expected[i]) << paths[i];
  }
  // Relative paths stay relative.
  EXPECT_EQ(standardizedPath(""), "");
  EXPECT_EQ(standardizedPath("a/.."), ".");
  EXPECT_EQ(standardizedPath("./a//b/"), "a/b");
  EXPECT_EQ(standardizedPath("../a/./b/.."), "../a");
}

// "~" stands for the home text given, then the path is standardised as above: checked against
// coreutils on the expanded texts, run once for the whole table.
TEST(Files, StandardizedPathWithHomeMatchesRealpathAfterExpansion) {
  struct Case {
    std::string path;
    std::string home;
    std::string expanded;  // what coreutils is given
  };
  const std::vector<Case> cases = {
      {"~", "/Users/me", "/Users/me"},
      {"~/", "/Users/me", "/Users/me/"},
      {"~/Documents//Invoices/", "/Users/me", "/Users/me/Documents//Invoices/"},
      {"~/Documents/../Library/x", "/Users/me", "/Users/me/Documents/../Library/x"},
      {"~/../../..", "/Users/me", "/Users/me/../../.."},
      {"~/./a/./b/..", "/Users/me/", "/Users/me/./a/./b/.."},
      {"~", "/Users/./me/..//you/", "/Users/./me/..//you/"},
      {"~//x", "/", "///x"},
      {"~/~/x", "/h", "/h/~/x"},
      {"/a/~/b", "/h", "/a/~/b"},
      {"/~", "/h", "/~"},
      {"~/caf\xc3\xa9/\xff", "/h", "/h/caf\xc3\xa9/\xff"},
  };
  std::vector<std::string> expanded;
  for (const Case& c : cases) expanded.push_back(c.expanded);
  const auto resolved = test::lexicalRealpaths(expanded);
  ASSERT_TRUE(resolved.has_value());
  const std::vector<std::string>& expected = *resolved;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(standardizedPath(cases[i].path, cases[i].home), expected[i]) << cases[i].path;
  }
  // Any other "~" is a character; relative texts stay relative; the home text is only used.
  EXPECT_EQ(standardizedPath("~name/./x", "/h"), "~name/x");
  EXPECT_EQ(standardizedPath("~name", "/h"), "~name");
  EXPECT_EQ(standardizedPath("a/~/..", "/h"), "a");
  EXPECT_EQ(standardizedPath("~/x", ""), "/x");
  EXPECT_EQ(standardizedPath("~/x", "rel"), "rel/x");
}

// Shortening is the inverse of expanding only at a component boundary, and never for a home
// text that every absolute path would lie in.
TEST(FilesAbbreviatedPath, WritesTheHomeFolderAsTilde) {
  struct Case {
    std::string path;
    std::string home;
    std::string expected;
  };
  const Case cases[] = {
      {"/Users/me", "/Users/me", "~"},
      {"/Users/me/Documents/Taxes", "/Users/me", "~/Documents/Taxes"},
      {"/Users/me/", "/Users/me", "~/"},
      {"/Users/me/a", "/Users/me//", "~/a"},
      {"/Users/meg/a", "/Users/me", "/Users/meg/a"},
      {"/Users", "/Users/me", "/Users"},
      {"Users/me/a", "/Users/me", "Users/me/a"},
      {"~/a", "/Users/me", "~/a"},
      {"/x", "", "/x"},
      {"", "", ""},
      {"/", "/", "/"},
      {"/x", "/", "/x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(abbreviatedPath(c.path, c.home), c.expected) << c.path << " home " << c.home;
    // What was shortened expands back to the same text.
    if (c.expected.starts_with('~') && !c.path.starts_with('~')) {
      EXPECT_EQ(standardizedPath(c.expected, c.home), standardizedPath(c.path)) << c.path;
    }
  }
}

}  // namespace
}  // namespace kelvo::files

namespace kelvo {
namespace {

TEST(Files, MoveAsideKeepsEveryEarlierCopy) {
  test::TempDir dir;
  const std::string path = dir.file("store.json");
  const double now = 1'800'000'000.9;  // 2027-01-15T08:00:00Z
  const std::string stamped = path + ".corrupt-20270115T080000";
  for (const char* bytes : {"first", "second", "third"}) {
    ASSERT_TRUE(files::writeFileAtomically(path, bytes));
    files::moveAside(path, now);
  }
  EXPECT_FALSE(files::exists(path));
  EXPECT_EQ(files::readFile(stamped, 100), "first");
  EXPECT_EQ(files::readFile(stamped + "-2", 100), "second");
  EXPECT_EQ(files::readFile(stamped + "-3", 100), "third");
  // Nothing to move, or something that is not a regular file.
  EXPECT_EQ(files::moveAside(path, now), std::nullopt);
  ASSERT_TRUE(files::makeDirectories(path));
  EXPECT_EQ(files::moveAside(path, now), std::nullopt);
  EXPECT_TRUE(files::exists(path));
}

}  // namespace
}  // namespace kelvo

namespace kelvo::files {
namespace {

// Where a path leads is followed through links no other user could have made or redirected:
// the link is the user's and each folder holding a link or the file is the user's or root's,
// open to no one else unless sticky. Anything else leads nowhere.
TEST(Files, FollowTrustedLinksTakesOnlyLinksNoOtherUserCouldHaveChosen) {
  const auto them = test::otherUserIds();
  ASSERT_TRUE(them) << "run scripts/setup.sh --test first";
  test::TempDir dir;
  // Each case builds its own folder, named after it, with the path "at" in it.
  struct Case {
    const char* name;
    std::function<bool(const std::string& folder)> build;
    std::optional<std::string> leadsTo;  // in the case's folder; nothing: nowhere
    std::string why = {};                // when nowhere: `whyNotFollowed`, after "at "
  } cases[] = {
      {"no link", [](const std::string& f) { return writeFileAtomically(f + "/at", "x"); }, "at"},
      {"nothing there", [](const std::string&) { return true; }, "at"},
      {"a relative chain of ours",
       [](const std::string& f) {
         return ::symlink("b", (f + "/at").c_str()) == 0 && ::symlink("c", (f + "/b").c_str()) == 0;
       },
       "c"},
      {"their link",
       [&](const std::string& f) {
         return ::symlink("c", (f + "/at").c_str()) == 0 &&
                ::lchown((f + "/at").c_str(), them->uid, them->gid) == 0;
       },
       std::nullopt, "is a link another user could have made"},
      {"ours, then theirs",
       [&](const std::string& f) {
         return ::symlink("b", (f + "/at").c_str()) == 0 &&
                ::symlink("c", (f + "/b").c_str()) == 0 &&
                ::lchown((f + "/b").c_str(), them->uid, them->gid) == 0;
       },
       std::nullopt, "is a link another user could have made"},
      {"ours, in a folder open to others",
       [](const std::string& f) {
         return ::symlink("c", (f + "/at").c_str()) == 0 && ::chmod(f.c_str(), 0777) == 0;
       },
       std::nullopt, "is a link another user could have made"},
      {"ours, in a sticky folder open to others",
       [](const std::string& f) {
         return ::symlink("c", (f + "/at").c_str()) == 0 && ::chmod(f.c_str(), 01777) == 0;
       },
       "c"},
      {"ours, in their folder",
       [&](const std::string& f) {
         return ::symlink("c", (f + "/at").c_str()) == 0 &&
                ::chown(f.c_str(), them->uid, them->gid) == 0;
       },
       std::nullopt, "is a link another user could have made"},
      {"ours, to a folder open to others",
       [](const std::string& f) {
         return makeDirectories(f + "/open") && ::chmod((f + "/open").c_str(), 0777) == 0 &&
                ::symlink("open/c", (f + "/at").c_str()) == 0;
       },
       std::nullopt, "leads into FOLDER/open, which can be written by other users"},
      {"a loop",
       [](const std::string& f) {
         return ::symlink("b", (f + "/at").c_str()) == 0 &&
                ::symlink("at", (f + "/b").c_str()) == 0;
       },
       std::nullopt, "can't be followed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir.file(c.name);
    ASSERT_TRUE(makeDirectories(folder, 0700));
    ASSERT_TRUE(c.build(folder));
    EXPECT_EQ(followTrustedLinks(folder + "/at"),
              c.leadsTo ? std::optional<std::string>(folder + "/" + *c.leadsTo) : std::nullopt);
    std::string why = c.why;
    if (auto at = why.find("FOLDER"); at != std::string::npos) why.replace(at, 6, folder);
    EXPECT_EQ(whyNotFollowed(folder + "/at"),
              c.leadsTo ? std::nullopt : std::optional<std::string>("at " + why));
  }
}

// A group lets another user in unless its one member is the user: the users whose primary group
// it is and the names it lists count, a group without members or that cannot be looked up lets
// others in. Through the system's databases, the user's own private group (root's, for the tests'
// process) and the other user's are told apart.
TEST(Files, AGroupIsTheUsersAloneOnlyWhenItsOneMemberIsTheUser) {
  const uid_t user = 1000;
  const std::map<gid_t, std::optional<std::vector<uid_t>>> groups = {
      {1, std::vector<uid_t>{user}},                          // the user's private group
      {2, std::vector<uid_t>{user, user}},                    // primary, and listed too
      {3, std::vector<uid_t>{}},                              // no member at all
      {4, std::vector<uid_t>{user, 1001}},                    // the user and another
      {5, std::vector<uid_t>{1001}},                          // another user's private group
      {6, std::vector<uid_t>{user, static_cast<uid_t>(-1)}},  // a listed name naming no one
      {7, std::nullopt},                                      // cannot be looked up
  };
  setGroupMembersForTesting([&](gid_t group) { return groups.at(group); });
  const std::map<gid_t, bool> alone = {{1, true},  {2, true},  {3, false}, {4, false},
                                       {5, false}, {6, false}, {7, false}};
  for (const auto& [group, expected] : alone) {
    EXPECT_EQ(groupIsTheUsersAlone(group, user), expected) << group;
  }
  // What the group's write bit means for a file and a folder, and the other two questions.
  struct Case {
    const char* name;
    FileStat facts;
    Root root;
    Mode mode;
    Sticky sticky;
    std::optional<OthersCan> file, folder;
  };
  auto facts = [](uid_t uid, gid_t gid, mode_t mode, FileType type = FileType::regular) {
    FileStat f;
    f.uid = uid;
    f.gid = gid;
    f.mode = mode;
    f.type = type;
    return f;
  };
  using B = OthersCan::Because;
  const OthersCan owner{B::anotherOwner, 0};
  const OthersCan others{B::othersWrite, 0};
  const Case cases[] = {
      {"closed", facts(user, 4, 0700), Root::counts, Mode::binds, Sticky::leavesOpen, {}, {}},
      {"private group writes",
       facts(user, 1, 0770),
       Root::counts,
       Mode::binds,
       Sticky::leavesOpen,
       {},
       {}},
      {"shared group writes", facts(user, 4, 0770), Root::counts, Mode::binds, Sticky::leavesOpen,
       OthersCan{B::groupWrites, 4}, OthersCan{B::groupWrites, 4}},
      {"memberless group writes", facts(user, 3, 0660), Root::counts, Mode::binds,
       Sticky::leavesOpen, OthersCan{B::groupWrites, 3}, OthersCan{B::groupWrites, 3}},
      {"others write", facts(user, 1, 0666), Root::counts, Mode::binds, Sticky::leavesOpen, others,
       others},
      {"another owner", facts(1001, 5, 0600), Root::counts, Mode::binds, Sticky::leavesOpen, owner,
       owner},
      {"root's, root counts",
       facts(0, 0, 0644),
       Root::counts,
       Mode::binds,
       Sticky::leavesOpen,
       {},
       {}},
      {"root's, root is another user",
       facts(0, 0, 0644),
       Root::isAnotherUser,
       Mode::binds,
       Sticky::leavesOpen,
       owner,
       {}},
      {"root's, open to others", facts(0, 0, 0666), Root::counts, Mode::narrowedByWriter,
       Sticky::leavesOpen, others, others},
      {"the user's, open, narrowed by its writer",
       facts(user, 4, 0666),
       Root::counts,
       Mode::narrowedByWriter,
       Sticky::leavesOpen,
       {},
       others},
      {"sticky and open, closing",
       facts(user, 4, 01777),
       Root::counts,
       Mode::binds,
       Sticky::closes,
       others,
       {}},
      {"sticky and open, left open", facts(user, 4, 01777), Root::counts, Mode::binds,
       Sticky::leavesOpen, others, others},
      {"the user's link",
       facts(user, 4, 0777, FileType::symlink),
       Root::counts,
       Mode::binds,
       Sticky::leavesOpen,
       {},
       others},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(othersCanChange(c.facts, user, c.root, c.mode), c.file);
    EXPECT_EQ(othersCanFill(c.facts, user, c.sticky), c.folder);
  }
  setGroupMembersForTesting({});

  const auto them = test::otherUserIds();
  ASSERT_TRUE(them) << "run scripts/setup.sh --test first";
  EXPECT_TRUE(groupIsTheUsersAlone(them->gid, them->uid));
  EXPECT_FALSE(groupIsTheUsersAlone(them->gid, them->uid + 1));
  EXPECT_EQ(saidOf("x", OthersCan{B::groupWrites, them->gid}),
            std::string("x can be written by the group ") + test::otherUser);
  EXPECT_EQ(saidOf("x", owner), "x belongs to another user");
  EXPECT_EQ(saidOf("x", others), "x can be written by other users");
}

// A store's folder that others can write to, sticky or not, is narrowed when it is the user's
// (the write of the user's own private group stays); another user's folder, open or not, and a
// link are refused; one nobody else can change, and a missing one, are left.
TEST(Files, NarrowStoreFolderClosesOnlyTheUsersOwnOpenFolder) {
  const auto them = test::otherUserIds();
  ASSERT_TRUE(them) << "run scripts/setup.sh --test first";
  test::TempDir dir;
  struct Case {
    const char* name;
    mode_t mode;
    bool theirs;
    bool link;
    bool safe;
    mode_t after;
    bool theirGroup = false;  // of the other user's private group, not ours
  } cases[] = {
      {"ours, closed", 0700, false, false, true, 0700},
      {"ours, open to all", 0777, false, false, true, 0775},
      {"ours, open to all and their group", 0777, false, false, true, 0755, true},
      {"ours, open to our private group", 0770, false, false, true, 0770},
      {"ours, open to their group", 0770, false, false, true, 0750, true},
      {"ours, sticky and open", 01777, false, false, true, 01775},
      {"theirs, open to all", 0777, true, false, false, 0777},
      {"theirs, sticky and open", 01777, true, false, false, 01777},
      {"theirs, closed", 0755, true, false, false, 0755},
      {"a link to our open folder", 0777, false, true, false, 0777},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir.file(c.name);
    ASSERT_TRUE(makeDirectories(folder));
    ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
    if (c.theirs) {
      ASSERT_EQ(::chown(folder.c_str(), them->uid, them->gid), 0);
    }
    if (c.theirGroup) {
      ASSERT_EQ(::chown(folder.c_str(), ::geteuid(), them->gid), 0);
    }
    std::string given = folder;
    if (c.link) {
      given = folder + " link";
      ASSERT_EQ(::symlink(folder.c_str(), given.c_str()), 0);
    }
    EXPECT_EQ(narrowStoreFolder(given), c.safe);
    EXPECT_EQ(stat(folder)->mode, c.after);
  }
  EXPECT_TRUE(narrowStoreFolder(dir.file("missing")));
}

}  // namespace
}  // namespace kelvo::files
