/*
 * Checks the listing of folders and the walking of trees on real temporary folders, and the
 * visiting walk on an in-memory tree too. The first test builds a tree with hidden names and links
 * and states what the listing and the collecting walk return. The second builds one tree in both
 * places and expects the same visits, depths and end results from both file systems. It closes
 * with the facts taken from a stat record and the names that count as packages.
 */
#include "Platform/Directory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "Platform/FileSystem.h"
#include "support/TempDir.h"

namespace kelvo::files {
namespace {

// Cuts off the base and the slash after it: with base "/t", the path "/t/a/x" becomes "a/x". Every
// path must therefore lie below the base. The sort is needed because a folder gives its names in
// no fixed order.
std::vector<std::string> sortedPaths(const std::vector<FoundFile>& found, const std::string& base) {
  std::vector<std::string> out;
  for (const auto& f : found) out.push_back(f.path.substr(base.size() + 1));
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Directory, ListsNamesAndWalksTreesForOneExtension) {
  test::TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir.file("a/b/c"));
  fs::create_directories(dir.file(".hidden"));
  for (const char* name : {"top.jsonl", "a/one.jsonl", "a/b/c/deep.jsonl", "a/x.json",
                           "a/.dot.jsonl", ".hidden/in.jsonl", "jsonl", "a/b/.jsonl"}) {
    // Five bytes in each file, which the size check below counts on.
    std::ofstream(dir.file(name)) << "12345";
  }
  fs::create_directory_symlink(dir.path(), dir.file("a/loop"));         // never followed
  fs::create_symlink(dir.file("top.jsonl"), dir.file("a/link.jsonl"));  // a link to a file counts
  fs::create_symlink(dir.file("missing"), dir.file("a/dangling.jsonl"));

  auto names = listNames(dir.path());
  ASSERT_TRUE(names);
  std::sort(names->begin(), names->end());
  // Direct children only, folders and files alike, and hidden names are included.
  EXPECT_EQ(*names, (std::vector<std::string>{".hidden", "a", "jsonl", "top.jsonl"}));
  EXPECT_EQ(listNames(dir.file("none")), std::nullopt);
  EXPECT_EQ(listNames(dir.file("top.jsonl")), std::nullopt);

  // Hidden files and folders are skipped here, and the file named just "jsonl" is left out because
  // it has no extension. The dangling link has the right extension but leads to no file.
  auto found = walk(dir.path(), {"jsonl", true, 64});
  ASSERT_TRUE(found);
  EXPECT_EQ(
      sortedPaths(*found, dir.path()),
      (std::vector<std::string>{"a/b/c/deep.jsonl", "a/link.jsonl", "a/one.jsonl", "top.jsonl"}));
  // This holds for "a/link.jsonl" too, so a link reports the size of the file it points to and not
  // its own.
  for (const auto& f : *found) EXPECT_EQ(f.info.size, 5u);

  // An empty extension lets every file name through, and hidden ones now count. The limit of 1
  // allows one folder below the root: "a/x.json" is found, while "a/b/.jsonl" and
  // "a/b/c/deep.jsonl" lie too deep.
  auto everything = walk(dir.path(), {"", false, 1});
  ASSERT_TRUE(everything);
  EXPECT_EQ(sortedPaths(*everything, dir.path()),
            (std::vector<std::string>{".hidden/in.jsonl", "a/.dot.jsonl", "a/link.jsonl",
                                      "a/one.jsonl", "a/x.json", "jsonl", "top.jsonl"}));
  EXPECT_EQ(walk(dir.file("none")), std::nullopt);
}

// The visiting walk on disk and on the in-memory tree, over the same tree: what each option
// visits and enters, the depth count, and a stop.
TEST(Directory, VisitingWalkOnDiskAndInMemory) {
  test::TempDir dir;
  const std::string root = dir.file("home");
  MemoryFileSystem memory;
  std::filesystem::create_directories(root);
  // Folders and files go into both trees through the same two helpers, so a difference in the
  // visits comes from the walks and not from the set-up.
  auto folder = [&](const std::string& rel) {
    std::filesystem::create_directories(root + "/" + rel);
    memory.addFolder(root + "/" + rel);
  };
  auto file = [&](const std::string& rel) {
    std::ofstream(root + "/" + rel) << "abc";
    memory.addFile(root + "/" + rel, "abc");
  };
  folder("a/b/c");
  file("a/b/c/f");
  file("a/top");
  folder(".hidden");
  file(".hidden/h");
  folder("Tool.app/Contents");
  file("Tool.app/Contents/bin");
  folder("outside");
  std::filesystem::create_directory_symlink(root + "/outside", root + "/link");
  memory.addLink(root + "/link", root + "/outside");

  struct Case {
    const char* name;
    VisitOptions options;
    std::size_t skipAtDepth;  // folders at this depth are not entered (0: none)
    std::vector<std::string> want;
  };
  VisitOptions plain;
  VisitOptions hidden;
  hidden.skipHidden = true;
  VisitOptions packages;
  packages.skipPackageInsides = true;
  packages.skipHidden = true;
  VisitOptions noStat;
  // Entries other than folders then come without facts, which the wanted lists mark with "?";
  // folders keep theirs.
  noStat.statNonFolders = false;
  // A wanted entry reads depth, path below the root and kind. The root is not visited itself, and
  // its children have depth 1. The link to a folder appears as "l" with nothing below it, so the
  // walk does not enter it.
  const std::vector<Case> cases{
      {"everything",
       plain,
       0,
       {"1 .hidden d", "1 Tool.app d", "1 a d", "1 link l", "1 outside d", "2 .hidden/h f",
        "2 Tool.app/Contents d", "2 a/b d", "2 a/top f", "3 Tool.app/Contents/bin f", "3 a/b/c d",
        "4 a/b/c/f f"}},
      {"hidden skipped",
       hidden,
       0,
       {"1 Tool.app d", "1 a d", "1 link l", "1 outside d", "2 Tool.app/Contents d", "2 a/b d",
        "2 a/top f", "3 Tool.app/Contents/bin f", "3 a/b/c d", "4 a/b/c/f f"}},
      {"package insides skipped",
       packages,
       0,
       {"1 Tool.app d", "1 a d", "1 link l", "1 outside d", "2 a/b d", "2 a/top f", "3 a/b/c d",
        "4 a/b/c/f f"}},
      {"descendants skipped at depth 2",
       hidden,
       2,
       {"1 Tool.app d", "1 a d", "1 link l", "1 outside d", "2 Tool.app/Contents d", "2 a/b d",
        "2 a/top f"}},
      {"files without their facts",
       noStat,
       0,
       {"1 .hidden d", "1 Tool.app d", "1 a d", "1 link l?", "1 outside d", "2 .hidden/h f?",
        "2 Tool.app/Contents d", "2 a/b d", "2 a/top f?", "3 Tool.app/Contents/bin f?", "3 a/b/c d",
        "4 a/b/c/f f?"}},
  };
  for (const auto& c : cases) {
    // The cast gives both pointers the same type, without which the braced list could not deduce
    // its element type.
    for (const FileSystem* fs : {&posixFileSystem(), static_cast<const FileSystem*>(&memory)}) {
      std::vector<std::string> seen;
      auto end = fs->walk(root, c.options, [&](const VisitedEntry& e) {
        std::string kind = e.info.type == FileType::directory ? "d"
                           : e.info.type == FileType::symlink ? "l"
                                                              : "f";
        if (!e.hasFacts) kind += "?";
        EXPECT_EQ(e.name, lastPathComponent(e.path));
        seen.push_back(std::to_string(e.depth) + " " + std::string(e.path.substr(root.size() + 1)) +
                       " " + kind);
        // Depths start at 1, so a skipAtDepth of 0 never matches. At depth 2 the answer goes to
        // files as well as folders, and the siblings are still visited.
        return e.depth == c.skipAtDepth ? VisitStep::skipDescendants : VisitStep::proceed;
      });
      EXPECT_EQ(end, VisitEnd::finished);
      // The two file systems may visit siblings in different orders, so the order is taken out
      // before the lists are compared.
      std::sort(seen.begin(), seen.end());
      EXPECT_EQ(seen, c.want) << c.name << (fs == &memory ? " in memory" : " on disk");
    }
  }
  // A folder left unentered for its depth makes the walk incomplete: a sum of what it saw
  // falls short. The deepest folder here, a/b/c, lies at depth 3.
  for (const FileSystem* fs : {&posixFileSystem(), static_cast<const FileSystem*>(&memory)}) {
    // The limit counts the folders entered and not the entries seen: 3 is enough although the file
    // "a/b/c/f" lies at depth 4, while 2 leaves "a/b/c" unentered.
    for (std::size_t maxDepth : {2, 3}) {
      VisitOptions shallow;
      shallow.maxDepth = maxDepth;
      EXPECT_EQ(fs->walk(root, shallow, [](const VisitedEntry&) { return VisitStep::proceed; }),
                maxDepth == 2 ? VisitEnd::incomplete : VisitEnd::finished)
          << maxDepth << (fs == &memory ? " in memory" : " on disk");
    }
  }
  for (const FileSystem* fs : {&posixFileSystem(), static_cast<const FileSystem*>(&memory)}) {
    int visited = 0;
    EXPECT_EQ(fs->walk(root, plain,
                       [&](const VisitedEntry&) {
                         // The count rises before the test, so the third visit answers stop, and
                         // the total of 3 proves that no fourth one followed.
                         return ++visited == 3 ? VisitStep::stop : VisitStep::proceed;
                       }),
              VisitEnd::stopped);
    EXPECT_EQ(visited, 3);
    // A missing root and a root that is a plain file end the same way, apart from a walk that
    // finished or was stopped.
    EXPECT_EQ(
        fs->walk(root + "/none", plain, [](const VisitedEntry&) { return VisitStep::proceed; }),
        VisitEnd::rootUnreadable);
    EXPECT_EQ(
        fs->walk(root + "/a/top", plain, [](const VisitedEntry&) { return VisitStep::proceed; }),
        VisitEnd::rootUnreadable);
  }
  struct ::stat st {};
  ASSERT_EQ(::lstat((root + "/a/top").c_str(), &st), 0);
  auto facts = fromStat(st);
  EXPECT_EQ(facts.links, 1u);
  // On Linux st_blocks counts units of 512 bytes whatever the block size of the file system, so 8
  // blocks are 4096 bytes. This is the space taken on disk, which can differ from the size of the
  // content.
  EXPECT_EQ(facts.allocated, static_cast<std::uint64_t>(st.st_blocks) * 512);
  // A package name needs something before the dot and its extension in the exact case, so ".app"
  // and "X.APP" both fail.
  EXPECT_TRUE(isPackageName("X.app"));
  EXPECT_TRUE(isPackageName("Lib.photoslibrary"));
  EXPECT_FALSE(isPackageName(".app"));
  EXPECT_FALSE(isPackageName("X.APP"));
  EXPECT_FALSE(isPackageName("app"));
}

}  // namespace
}  // namespace kelvo::files
