/*
 * Checks the path rules that the folder lists rest on. Normalising trims the text, decodes a file
 * URL, expands "~" and then resolves dots and slashes by text alone, giving nothing when the
 * result is no absolute path. The other functions work on such paths: they name them for display,
 * shorten them with "~", decide whether to suggest them, and find the folder of a document. Where
 * possible the expected values come from realpath, and the directory test is passed in, so the
 * listed folders need not exist.
 */
#include "FileDialogs/FolderPaths.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/Subprocess.h"

namespace kelvo {
namespace {

const std::string kHomeFolderPaths = "/Users/ann";

TEST(FolderPaths, NormalizeExamples) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  // In the first row trimming leaves the URL, decoding turns %20 into a space, and the last slash
  // goes. The NUL row gives a length of 4 because a plain literal would end at the NUL and test
  // "/a" instead.
  const Case cases[] = {
      {"  file:///Users/ann/My%20Files/ \n", "/Users/ann/My Files"},
      {"~", "/Users/ann"},
      {"~/", "/Users/ann"},
      {"~/Work", "/Users/ann/Work"},
      {"Documents", std::nullopt},
      {"", std::nullopt},
      {" \t\n", std::nullopt},
      {"/", "/"},
      {"/Users/ann//x/./y/", "/Users/ann/x/y"},
      // "~" is the home folder only as the whole first component.
      {"~ann/x", std::nullopt},
      {"/a/~/b", "/a/~/b"},
      // A URL that does not parse stays text, and then is no absolute path.
      {"file:///a b", std::nullopt},
      {"file:///a%zz", std::nullopt},
      // Escapes that do not decode to UTF-8 are kept as written.
      {"file:///a/%FF/", "/a/%FF"},
      {"file://host/shared//x/", "/shared/x"},
      {"FILE:///x", std::nullopt},
      {"file:/x", std::nullopt},
      // A NUL cannot be part of a file name, decoded or not.
      {"file:///a%00b/", std::nullopt},
      {std::string("/a\0b", 4), std::nullopt},
      // Empty, hidden and punctuation-only names.
      {"/.hidden/./", "/.hidden"},
      {"/a/.../b/", "/a/.../b"},
      {"/-/_/!/", "/-/_/!"},
      {"/a/ /b", "/a/ /b"},
      {"/…/", "/…"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FolderPaths::normalize(c.text, kHomeFolderPaths), c.expected) << c.text;
  }
}

// After the URL and "~" steps, normalising is coreutils' lexical resolution (links not looked
// at). Each case gives the text and what those two steps make of it; realpath runs once for
// the whole table.
TEST(FolderPaths, NormalizeMatchesRealpathWithoutLinks) {
  struct Case {
    std::string text;
    // Written by hand, because realpath knows neither file URLs nor "~". For example "~/.."
    // becomes /Users/ann/.., which resolves to /Users.
    std::string afterSteps;
  };
  const std::vector<Case> cases = {
      {"/", "/"},
      {"//", "//"},
      {"///", "///"},
      {"/.", "/."},
      {"/..", "/.."},
      {"/../../x", "/../../x"},
      {"/./", "/./"},
      {"//a//b//", "//a//b//"},
      {"/a/.", "/a/."},
      {"/a/..", "/a/.."},
      {"/a/../", "/a/../"},
      {"/a/b/../../..", "/a/b/../../.."},
      {"/a/b/./../c/", "/a/b/./../c/"},
      {"/a/.../..b/b../", "/a/.../..b/b../"},
      {"/a/.b/../c", "/a/.b/../c"},
      {"/a b/ c /", "/a b/ c /"},
      {"/ü/./é/..//", "/ü/./é/..//"},
      {"/-/./-n", "/-/./-n"},
      {" /padded/ ", "/padded/"},
      {"~", kHomeFolderPaths},
      {"~/", kHomeFolderPaths + "/"},
      {"~/..", kHomeFolderPaths + "/.."},
      {"~/../..//..", kHomeFolderPaths + "/../..//.."},
      {"~//Work/./x/", kHomeFolderPaths + "//Work/./x/"},
      {"~/.config/../Documents", kHomeFolderPaths + "/.config/../Documents"},
      {"file:///", "/"},
      {"file:////", "//"},
      {"file:///a/./b/../c//", "/a/./b/../c//"},
      {"file:///a/%2E%2E/b", "/a/../b"},
      {"file:///Users/ann/My%20Files/", "/Users/ann/My Files/"},
      {"file://localhost/tmp//x/..", "/tmp//x/.."},
      {"file:///%E2%80%A6/./", "/\u2026/./"},
      {"\tfile:///a//b/\n", "/a//b/"},
  };
  std::vector<std::string> afterSteps;
  for (const Case& c : cases) afterSteps.push_back(c.afterSteps);
  const auto resolved = test::lexicalRealpaths(afterSteps);
  // Stops the test if realpath gave no answers, since the next line dereferences them.
  ASSERT_TRUE(resolved.has_value());
  const std::vector<std::string>& expected = *resolved;
  // Answers are paired with cases by index, so afterSteps must keep the order of the table.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(FolderPaths::normalize(cases[i].text, kHomeFolderPaths), expected[i])
        << cases[i].text;
  }
}

TEST(FolderPaths, DisplayNames) {
  // The home folder has a fixed label; other paths show their last component. The root has none
  // and shows itself. /Users/anna guards against matching the home folder as a mere text prefix.
  const std::pair<std::string, std::string> cases[] = {
      {kHomeFolderPaths, "Home"},
      {"/Volumes/Backup", "Backup"},
      {"/Volumes/Backup/Work", "Work"},
      {"/Volumes", "Volumes"},
      {"/", "/"},
      {"/Users/ann/Documents", "Documents"},
      {"/Users/anna", "anna"},
      {"/a/.hidden", ".hidden"},
      {"/a/...", "..."},
      {"", ""},
  };
  for (const auto& [path, name] : cases) {
    EXPECT_EQ(FolderPaths::displayName(path, kHomeFolderPaths), name) << path;
  }
}

TEST(FolderPaths, Abbreviations) {
  struct Case {
    std::string path;
    bool parentOnly;
    std::string expected;
  };
  // With parentOnly the last component is dropped before "~" is put in, so /Users/ann/x gives "~".
  // The root is its own parent. The home folder matches on whole components, which leaves
  // /Users/anna as it is.
  const Case cases[] = {
      {"/Users/ann/Documents/a.pdf", true, "~/Documents"},
      {"/Users/ann/Documents/Taxes", false, "~/Documents/Taxes"},
      {"/Users/ann", false, "~"},
      {"/Users/ann/x", true, "~"},
      {"/Users/anna", false, "/Users/anna"},
      {"/Users/anna/x", true, "/Users/anna"},
      {"/Users", false, "/Users"},
      {"/x", true, "/"},
      {"/", true, "/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FolderPaths::abbreviated(c.path, kHomeFolderPaths, c.parentOnly), c.expected)
        << c.path;
  }
}

TEST(FolderPaths, Suggestible) {
  // Names are compared as whole components and extensions in full, so /Systematic, Library2 and
  // .application pass. A hidden name or a bundle extension rules a path out wherever it stands,
  // and "..." counts as hidden because it starts with a dot. /Library itself is allowed, while the
  // Library in the home folder is not.
  const std::pair<std::string, bool> cases[] = {
      {"/Library/Application Support", true},
      {"/Library", true},
      {"/Users/ann", true},
      {"/Users/ann/Documents", true},
      {"/Systematic", true},
      {"/usrx/y", true},
      {"/Users/ann/Library2", true},
      {"/Users/ann/Docs/my.application", true},
      {"/Users/ann/Pictures/Photos Library.photoslibraryx", true},
      {"/a/-/!", true},
      {"/", false},
      {"/System", false},
      {"/System/Library", false},
      {"/private/tmp", false},
      {"/usr/local", false},
      {"/bin", false},
      {"/sbin/x", false},
      {"/var/log", false},
      {"/dev", false},
      {"/cores", false},
      {"/Library/Apple/x", false},
      {"/Users/ann/Library", false},
      {"/Users/ann/Library/Mail", false},
      {"/Users/ann/.Trash", false},
      {"/Users/ann/.config", false},
      {"/Users/ann/a/.git/b", false},
      {"/Users/ann/...", false},
      {"/Applications/Tool.app/Contents", false},
      {"/Applications/Tool.app", false},
      {"/x/Plugin.bundle", false},
      {"/Users/ann/Pictures/Photos Library.photoslibrary", false},
  };
  for (const auto& [path, suggestible] : cases) {
    EXPECT_EQ(FolderPaths::isSuggestible(path, kHomeFolderPaths), suggestible) << path;
  }
}

TEST(FolderPaths, FolderOfADocument) {
  // Keeps the paths in the order they were asked about, so the test can check the questions as
  // well as the answers.
  std::vector<std::string> asked;
  auto isDirectory = [&](const std::string& path) {
    asked.push_back(path);
    // Work is the single directory here. Even the root is answered with false, and folder() must
    // still return "/" for it.
    return path == "/Users/ann/Work";
  };
  EXPECT_EQ(FolderPaths::folder("~/Work/", isDirectory, kHomeFolderPaths), "/Users/ann/Work");
  EXPECT_EQ(FolderPaths::folder("file:///Users/ann/Work/a%20b.pdf", isDirectory, kHomeFolderPaths),
            "/Users/ann/Work");
  EXPECT_EQ(FolderPaths::folder("/a.pdf", isDirectory, kHomeFolderPaths), "/");
  EXPECT_EQ(FolderPaths::folder("/", isDirectory, kHomeFolderPaths), "/");
  EXPECT_EQ(FolderPaths::folder("a.pdf", isDirectory, kHomeFolderPaths), std::nullopt);
  // One question for each absolute input, put with the normalised path. The parent is returned
  // without being asked about, and "a.pdf" never gets as far as a question.
  EXPECT_EQ(asked, (std::vector<std::string>{"/Users/ann/Work", "/Users/ann/Work/a b.pdf", "/a.pdf",
                                             "/"}));
}

}  // namespace
}  // namespace kelvo
