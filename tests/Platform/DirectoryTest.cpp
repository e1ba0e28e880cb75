#include "Platform/Directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/TempDir.h"

namespace kelvo::files {
namespace {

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
    std::ofstream(dir.file(name)) << "12345";
  }
  fs::create_directory_symlink(dir.path(), dir.file("a/loop"));         // never followed
  fs::create_symlink(dir.file("top.jsonl"), dir.file("a/link.jsonl"));  // a link to a file counts
  fs::create_symlink(dir.file("missing"), dir.file("a/dangling.jsonl"));

  auto names = listNames(dir.path());
  ASSERT_TRUE(names);
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{".hidden", "a", "jsonl", "top.jsonl"}));
  EXPECT_EQ(listNames(dir.file("none")), std::nullopt);
  EXPECT_EQ(listNames(dir.file("top.jsonl")), std::nullopt);

  auto found = walk(dir.path(), {"jsonl", true, 64});
  ASSERT_TRUE(found);
  EXPECT_EQ(
      sortedPaths(*found, dir.path()),
      (std::vector<std::string>{"a/b/c/deep.jsonl", "a/link.jsonl", "a/one.jsonl", "top.jsonl"}));
  for (const auto& f : *found) EXPECT_EQ(f.info.size, 5u);

  auto everything = walk(dir.path(), {"", false, 1});
  ASSERT_TRUE(everything);
  EXPECT_EQ(sortedPaths(*everything, dir.path()),
            (std::vector<std::string>{".hidden/in.jsonl", "a/.dot.jsonl", "a/link.jsonl",
                                      "a/one.jsonl", "a/x.json", "jsonl", "top.jsonl"}));
  EXPECT_EQ(walk(dir.file("none")), std::nullopt);
}

}  // namespace
}  // namespace kelvo::files
