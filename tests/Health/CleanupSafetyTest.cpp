/*
 * Checks which paths a cleanup may take and the exact refusal shown for the others. Each row pairs
 * a path with a scope, and CleanupSafety::check judges it against an in-memory tree, a fixed home
 * folder and a fake record of downloads; no refusal means the path may go. Many paths break more
 * than one rule, so the expected texts also fix the order in which the rules are applied. The last
 * test repeats the link cases with real symbolic links.
 */
#include "Health/CleanupSafety.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Files.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using files::MemoryFileSystem;

// Answers by the end of the path, so the copy in Downloads/sub has the same agent as the one
// directly in Downloads. The agent is "CHAT" while the scope lists "Chat", so the accepted row
// also shows that case is ignored.
class FakeQuarantine final : public QuarantineSource {
 public:
  std::optional<Quarantine> agent(const std::string& path) const override {
    if (path.ends_with("from-chat.zip")) return Quarantine{"CHAT", std::nullopt};
    return std::nullopt;
  }
};

const std::string kHome = "/Users/u";

// The tree holds deliberate near misses: Down beside Downloads, node_modules beside Node_modules,
// /system beside /System. Paths that rows expect not to exist, such as Caches/missing, must stay
// out of it.
MemoryFileSystem macShapedTree() {
  MemoryFileSystem fs;
  for (const char* p : {"/Users/u/Library/Caches/com.gone.App",
                        "/Users/u/Library/Caches/x.txt",
                        "/Users/u/Library/Caches/sub/com.gone.Deep",
                        "/Users/u/Downloads/Down",
                        "/Users/u/Documents/report.txt",
                        "/Users/u/Documents/Downloads/x",
                        "/Users/u/Down/f",
                        "/Users/u/Downloads/a.zip",
                        "/Users/u/Downloads/from-chat.zip",
                        "/Users/u/Downloads/sub/from-chat.zip",
                        "/Users/u/Library/Preferences/x.PLIST",
                        "/Users/u/Library/Preferences/notes.txt",
                        "/Users/u/Library/Preferences/in.plist/inner.plist",
                        "/Users/u/Library/Caches/com.apple.Safari",
                        "/Users/u/Library/Caches/SLACK",
                        "/Users/u/Library/Caches/keep/x",
                        "/Users/u/proj/node_modules",
                        "/Users/u/proj/Node_modules",
                        "/Applications/Tool.app",
                        "/Applications/Utilities/Terminal.app",
                        "/Library/Caches/x",
                        "/System/Library/x",
                        "/private/var/db/x",
                        "/private/tmp/x",
                        "/system/x"}) {
    fs.addFile(p);
  }
  // The targets are relative, so they resolve from the root: /var/db/x leads to /private/var/db/x,
  // which is in the tree.
  fs.addLink("/var", "private/var");
  fs.addLink("/tmp", "private/tmp");
  // These links separate two cases. A link that is itself the candidate is judged where it lies,
  // even if its target is a system path or absent. A link among the parents is followed, so
  // linked/x becomes /System/Library/x and is refused.
  fs.addLink("/Users/u/Library/Caches/to-system", "/System/Library/x");
  fs.addLink("/Users/u/Library/Caches/dangling", "/nowhere");
  fs.addLink("/Users/u/Library/Caches/linked", "/System/Library");
  return fs;
}

TEST(CleanupSafetyTest, RefusesWithOneReasonPerTest) {
  MemoryFileSystem fs = macShapedTree();
  FakeQuarantine quarantine;
  const std::string caches = "/Users/u/Library/Caches";
  // The trailing slash must not matter: the Caches folder without it is still recognised as the
  // category folder itself.
  CleanupScope any{"Caches", {caches + "/"}, CleanupScope::Any{}, {caches + "/keep"}};
  // "/Users/u/Down" is a plain string prefix of "/Users/u/Downloads/a.zip", so this scope shows
  // that roots match whole path components.
  CleanupScope down{"Down", {"/Users/u/Down"}, CleanupScope::Any{}, {}};
  CleanupScope apps{"Apps", {"/Applications"}, CleanupScope::Any{}, {}};
  CleanupScope lower{"Lower", {"/system"}, CleanupScope::Any{}, {}};
  // A scope without roots contains nothing, so even an otherwise acceptable file is outside it.
  CleanupScope none{"Nothing", {}, CleanupScope::Any{}, {}};
  // "~" stands for the home passed to check. With the whole home in scope, only the rules for the
  // home and its main folders protect Documents, while a file inside it is allowed.
  CleanupScope homeScope{"Home", {"~"}, CleanupScope::Any{}, {}};
  CleanupScope named{"Node", {"/Users/u/proj"}, CleanupScope::Named{"node_modules"}, {}};
  // The extension matches in any case, so x.PLIST passes. An item inside a folder that itself ends
  // in .plist is refused, which keeps such a folder from being taken apart.
  CleanupScope plist{"Prefs", {"~/Library/Preferences"}, CleanupScope::PathExtension{"plist"}, {}};
  // The download record matters only under ~/Downloads, and only for items directly in it:
  // sub/from-chat.zip is refused despite its agent, while x.txt in Caches passes without one.
  CleanupScope chat{"Chat",
                    {"/Users/u/Downloads", caches},
                    CleanupScope::DownloadedBy{{"Chat"}, "~/Downloads"},
                    {}};
  CleanupScope leftovers{"Leftovers", {caches}, CleanupScope::BundleIDNamed{}, {}};
  struct Case {
    std::string path;
    const CleanupScope* scope;
    std::optional<std::string> refusal;
  };
  // Where several reasons apply, the row names the one that must win. /Users/u/Library is outside
  // the Caches scope, for example, but is reported as a main folder in the home.
  const std::vector<Case> cases{
      {"Users/u/Library/Caches/x.txt", &any, "Not an absolute path"},
      {"/Users/u/Library/Caches/../Caches/x.txt", &any, "Path contains .."},
      {"/", &any, "System folder"},
      {"//", &any, "System folder"},
      {"/Users/u/Library/Caches/missing", &any, "Doesn't exist"},
      {"/Users/u/nowhere/x", &any, "Doesn't exist"},
      {"/Applications", &apps, "System folder"},
      {"/tmp", &any, "System folder"},
      {"/Applications/Tool.app", &apps, std::nullopt},
      {"/Applications/Utilities/Terminal.app", &apps, "System folder"},
      {"/Library/Caches/x", &any, "System folder"},
      {"/var/db/x", &any, "System folder"},  // reached through /private/var/db
      {"/Users/u", &homeScope, "Your home folder"},
      {"/Users", &homeScope, "System folder"},
      {"/Users/u/Documents", &homeScope, "A main folder in your home"},
      {"/Users/u/Documents/report.txt", &homeScope, std::nullopt},
      {"/Users/u/Downloads/a.zip", &down, "Outside Down's folders"},
      {"/Users/u/Down/f", &down, std::nullopt},
      {"/Users/u/Library/Caches/x.txt", &none, "Outside Nothing's folders"},
      {"/Users/u/Library/Caches", &any, "The category folder itself"},
      {"/Users/u/Library", &any, "A main folder in your home"},
      {"/system/x", &lower, std::nullopt},  // names are compared case-sensitively
      {"/Users/u/Library/Caches/x.txt", &any, std::nullopt},
      {"/Users/u/Library/Caches/keep/x", &any, "Excluded folder"},
      {"/Users/u/Library/Caches/to-system", &any, std::nullopt},  // the link, not its target
      {"/Users/u/Library/Caches/dangling", &any, std::nullopt},
      {"/Users/u/Library/Caches/linked/x", &any, "System folder"},  // its parent is a link
      {"/Users/u/proj/node_modules", &named, std::nullopt},
      {"/Users/u/proj/Node_modules", &named, "Not a node_modules folder"},  // case-sensitive
      {"/Users/u/proj", &named, "The category folder itself"},
      {"/Users/u/Library/Preferences/x.PLIST", &plist, std::nullopt},
      {"/Users/u/Library/Preferences/notes.txt", &plist, "Not a .plist"},
      {"/Users/u/Library/Preferences/in.plist/inner.plist", &plist, "Inside another .plist"},
      {"/Users/u/Library/Caches/x.txt", &chat, std::nullopt},
      {"/Users/u/Downloads/a.zip", &chat, "Not downloaded by this app"},
      {"/Users/u/Downloads/from-chat.zip", &chat, std::nullopt},
      {"/Users/u/Downloads/sub/from-chat.zip", &chat, "Not downloaded by this app"},
      {"/Users/u/Library/Caches/com.gone.App", &leftovers, std::nullopt},
      {"/Users/u/Library/Caches/com.apple.Safari", &leftovers, "Not an app's leftover"},
      {"/Users/u/Library/Caches/SLACK", &leftovers, "Not an app's leftover"},
      {"/Users/u/Library/Caches/sub/com.gone.Deep", &leftovers, "Not directly in the folder"},
  };
  for (const auto& c : cases) {
    auto verdict = CleanupSafety::check(c.path, *c.scope, kHome, fs, quarantine);
    EXPECT_EQ(verdict.refusal, c.refusal) << c.path << " in " << c.scope->id;
  }
  // An ancestor of the home folder.
  CleanupScope root{"Root", {"/"}, CleanupScope::Any{}, {}};
  // /Users also contains this home, so the system folder rule has to come first.
  EXPECT_EQ(CleanupSafety::check("/Users", root, "/Users/u/deep", fs, quarantine).refusal,
            "System folder");
  // With the home moved below Library, the path is neither a system folder nor the home itself,
  // which leaves the rule for ancestors of the home.
  EXPECT_EQ(
      CleanupSafety::check("/Users/u/Library", root, "/Users/u/Library/x", fs, quarantine).refusal,
      "Contains your home folder");
}

// A root need not exist yet. /var/db is the deepest part that does, so it resolves to
// /private/var/db and "new/deeper" is appended unchanged, without the trailing slash.
TEST(CleanupSafetyTest, CanonicalRootResolvesTheNearestExistingAncestor) {
  MemoryFileSystem fs = macShapedTree();
  EXPECT_EQ(CleanupSafety::canonicalRoot("/var/db/new/deeper/", kHome, fs),
            "/private/var/db/new/deeper");
  EXPECT_EQ(CleanupSafety::canonicalRoot("~/Library//./Caches", kHome, fs),
            "/Users/u/Library/Caches");
  // canonicalRoot hands a relative path back as it came, whereas canonical returns no value for
  // one.
  EXPECT_EQ(CleanupSafety::canonicalRoot("relative/x", kHome, fs), "relative/x");
  EXPECT_EQ(CleanupSafety::canonical("relative", fs), std::nullopt);
  EXPECT_EQ(CleanupSafety::canonical("/tmp/x", fs), "/private/tmp/x");
}

// The real disk, for what only it shows: links and a missing file in a temporary home.
TEST(CleanupSafetyTest, JudgesLinksOnTheRealDisk) {
  test::TempDir temp;
  files::PosixFileSystem fs;
  NoQuarantineSource quarantine;
  const std::string home = temp.path();
  const std::string caches = home + "/Library/Caches";
  // This also creates the parent folders that the links below are placed in. Setup uses ASSERT
  // because the rows mean nothing without these entries.
  ASSERT_TRUE(files::makeDirectories(caches + "/real"));
  ASSERT_EQ(::symlink("/usr", (caches + "/to-usr").c_str()), 0);
  // Both links lead to /usr, but this one is used as a parent, so linked-parent/bin is judged as
  // /usr/bin.
  ASSERT_EQ(::symlink("/usr", (caches + "/linked-parent").c_str()), 0);
  // The link exists although its target doesn't, so it may be taken; "missing" has no entry at all
  // and is refused.
  ASSERT_EQ(::symlink((home + "/nowhere").c_str(), (caches + "/dangling").c_str()), 0);
  CleanupScope scope{"Caches", {"~/Library/Caches"}, CleanupScope::Any{}, {}};
  struct Case {
    std::string path;
    std::optional<std::string> refusal;
  };
  const std::vector<Case> cases{
      {caches + "/to-usr", std::nullopt},   {caches + "/linked-parent/bin", "System folder"},
      {caches + "/dangling", std::nullopt}, {caches + "/missing", "Doesn't exist"},
      {caches + "/real", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CleanupSafety::check(c.path, scope, home, fs, quarantine).refusal, c.refusal)
        << c.path;
  }
}

}  // namespace
}  // namespace kelvo
