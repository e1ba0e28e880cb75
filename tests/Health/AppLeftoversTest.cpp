/*
 * Checks how the files an app leaves in a Library folder are found, by bundle identifier or by
 * name, and which folders a cleanup may touch. A search applies a Match rule suited to each
 * folder, and it runs here on a MemoryFileSystem, so the paths need not exist on disk. Many cases
 * are refusals, because a match that is too wide would claim another app's files.
 */
#include "Health/AppLeftovers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using AppLeftovers::Match;

// Refused are Apple's own identifiers in either case, names without a dot, empty components, and
// spaces, slashes or wildcards. Two plain components are enough to pass.
TEST(AppLeftoversTest, SafeBundleIdentifiers) {
  for (const char* id : {"com.apple.Safari", "COM.APPLE.mail", "com.example.my app",
                         "com/example.app", "myapp", "com..app", ".com.app", "com.app.", "com.*"}) {
    EXPECT_FALSE(AppLeftovers::isSafeBundleID(id)) << id;
  }
  EXPECT_TRUE(AppLeftovers::isSafeBundleID("com.example"));
}

TEST(AppLeftoversTest, MatchTableForOneIdentifier) {
  const std::string id = "com.example.App";
  const std::vector<Match> all{Match::exact,   Match::exactOrSuffixed, Match::groupSuffix,
                               Match::plist,   Match::byHost,          Match::savedState,
                               Match::cookies, Match::launchAgent};
  struct Case {
    std::string entry;
    std::vector<Match> matching;
  };
  // Case is ignored throughout. byHost allows one component between the identifier and .plist,
  // while launchAgent also takes several, as x.y shows. A suffix must begin with a dot, so
  // com.example.apple belongs to another app.
  const std::vector<Case> cases{
      {"com.example.app", {Match::exact, Match::exactOrSuffixed}},
      {"com.example.app.binarycookies", {Match::exactOrSuffixed, Match::cookies}},
      {"com.example.app.plist", {Match::plist, Match::byHost, Match::launchAgent}},
      {"com.example.app.1A2B-3C.plist", {Match::byHost, Match::launchAgent}},
      {"com.example.app.x.y.plist", {Match::launchAgent}},
      {"com.example.app.updater.plist", {Match::byHost, Match::launchAgent}},
      {"com.example.App.savedState", {Match::savedState}},
      {"ABCDE12345.com.example.app", {Match::groupSuffix}},
      {"group.com.example.app", {Match::groupSuffix}},
      {"com.example.apple", {}},
  };
  for (const auto& c : cases) {
    for (Match rule : all) {
      bool expected = std::find(c.matching.begin(), c.matching.end(), rule) != c.matching.end();
      EXPECT_EQ(AppLeftovers::matches(c.entry, id, rule), expected)
          << c.entry << " rule " << static_cast<int>(rule);
    }
  }
  // The same two prefixes matched a three-part identifier above; one of two parts is too general
  // for the groupSuffix rule.
  EXPECT_FALSE(AppLeftovers::matches("group.example.app", "example.app", Match::groupSuffix));
  EXPECT_FALSE(AppLeftovers::matches("ABCDE12345.example.app", "example.app", Match::groupSuffix));
}

TEST(AppLeftoversTest, FindsByIdentifierAndByName) {
  const std::string lib = "/Users/u/Library";
  files::MemoryFileSystem fs;
  fs.addFolder(lib + "/Caches/com.example.app");
  // Absent from the expected list: this name counts as a leftover in Cookies but not in Caches.
  fs.addFile(lib + "/Caches/com.example.app.binarycookies");
  fs.addFile(lib + "/Application Support/com.example.App");
  fs.addFile(lib + "/LaunchAgents/com.example.app.updater.plist");
  fs.addFile(lib + "/Cookies/com.example.app.binarycookies");
  fs.addFile(lib + "/Logs/com.example.app");
  // An unreadable folder is passed over and the others are still searched.
  fs.fail(lib + "/Logs", EACCES);
  std::vector<std::string> expected{lib + "/Application Support/com.example.App",
                                    lib + "/Caches/com.example.app",
                                    lib + "/Cookies/com.example.app.binarycookies",
                                    lib + "/LaunchAgents/com.example.app.updater.plist"};
  EXPECT_EQ(AppLeftovers::find("com.example.App", lib, fs), expected);
  EXPECT_TRUE(AppLeftovers::find("com.apple.Safari", lib, fs).empty());

  files::MemoryFileSystem named;
  // Google and App exist as folders but are not reported, even when asked for by name. Zoom and
  // zoom ask for the same thing, and each folder found is listed once, with its case as on disk.
  named.addFolder(lib + "/Application Support/Google");
  named.addFolder(lib + "/Application Support/App");
  named.addFolder(lib + "/Caches/zoom");
  named.addFolder(lib + "/Logs/ZOOM");
  EXPECT_EQ(AppLeftovers::findByName({"Zoom", "App", "Google", "zoom"}, lib, named),
            (std::vector<std::string>{lib + "/Caches/zoom", lib + "/Logs/ZOOM"}));
  EXPECT_TRUE(AppLeftovers::findByName({"App", "Google"}, lib, named).empty());
}

TEST(AppLeftoversTest, Scopes) {
  auto uninstall = AppLeftovers::scope("/Users/u");
  // The uninstall scope takes any item under its 15 roots, whereas appScope covers the two
  // Applications folders and just items ending in app.
  ASSERT_EQ(uninstall.allowedRoots.size(), 15u);
  EXPECT_EQ(uninstall.allowedRoots[0], "/Applications");
  EXPECT_EQ(uninstall.allowedRoots[1], "/Users/u/Applications");
  EXPECT_EQ(uninstall.allowedRoots[2], "/Users/u/Library/Application Support");
  EXPECT_EQ(uninstall.allowedRoots[14], "/Users/u/Library/Application Scripts");
  EXPECT_EQ(uninstall.rule, CleanupScope::ItemRule{CleanupScope::Any{}});
  CleanupScope apps{"Applications",
                    {"/Applications", "/Users/u/Applications"},
                    CleanupScope::PathExtension{"app"},
                    {}};
  EXPECT_EQ(AppLeftovers::appScope("/Users/u"), apps);
}

}  // namespace
}  // namespace kelvo
