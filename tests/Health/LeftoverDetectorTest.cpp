/*
 * Checks the search for files left behind by removed apps and for launch agents whose program no
 * longer exists. The first tests pin the rules by which an entry name becomes a bundle identifier
 * and an identifier counts as protected or owned. Later ones run the whole search over a file
 * system in memory, where ages and read errors can be set exactly. The last test repeats the
 * search on the real disk in a child process without root rights. Throughout, whatever cannot be
 * examined must be left out of the results, since reporting it could mark something still in use.
 */
#include "Health/LeftoverDetector.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using files::MemoryFileSystem;

TEST(LeftoverDetectorTest, ReadsBundleIdentifiersFromEntryNames) {
  // Thirty-two hexadecimal digits, used below as a last part that looks like a generated value and
  // not like an app's name.
  const std::string hex32(32, 'a');
  struct Case {
    std::string entry;
    std::optional<std::string> id;
  };
  // Known endings are removed repeatedly, so ".savedState.plist" loses both. What remains needs at
  // least three parts, none of them empty, and a first part of lower-case letters: "jp" passes,
  // while one letter, six letters or a digit do not. A last part of 32 hexadecimal digits or in
  // the form of a UUID is refused; 31 times "a" and then "g" is equally long but not hexadecimal,
  // so it passes. Letters beyond ASCII are allowed, but the bytes must be valid UTF-8.
  const std::vector<Case> cases{
      {"com.vendor.App.plist", "com.vendor.App"},
      {"com.vendor.App.savedState", "com.vendor.App"},
      {"com.vendor.App.binarycookies", "com.vendor.App"},
      {"com.vendor.App.savedState.plist", "com.vendor.App"},
      {"com.vendor.App", "com.vendor.App"},
      {"com.vendor", std::nullopt},
      {"com..App", std::nullopt},
      {"com.vendor.My App", std::nullopt},
      {"com.vendor.App+", std::nullopt},
      {"c.vendor.App", std::nullopt},
      {"abcdef.vendor.App", std::nullopt},
      {"Com.vendor.App", std::nullopt},
      {"co1.vendor.App", std::nullopt},
      {"com.vendor.Files.localized", std::nullopt},
      {"com.vendor." + hex32, std::nullopt},
      {"com.vendor.12345678-1234-1234-1234-123456789abc", std::nullopt},
      {"com.vendor." + std::string(31, 'a') + "g", "com.vendor." + std::string(31, 'a') + "g"},
      {"com.vendor.App_2-x", "com.vendor.App_2-x"},
      {"jp.ベンダー.アプリ", "jp.ベンダー.アプリ"},
      {"com.vendor.\xff", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LeftoverDetector::bundleID(c.entry), c.id) << c.entry;
  }
}

TEST(LeftoverDetectorTest, ProtectionAndOwnership) {
  // Letter case does not matter, and "com.apple" protects an identifier even from the middle, as
  // in the bridge example.
  EXPECT_TRUE(LeftoverDetector::isProtected("group.com.vendor.shared"));
  EXPECT_TRUE(LeftoverDetector::isProtected("app.kelvo.helper"));
  EXPECT_TRUE(LeftoverDetector::isProtected("COM.APPLE.Safari"));
  EXPECT_TRUE(LeftoverDetector::isProtected("net.vendor.com.apple.bridge"));
  EXPECT_FALSE(LeftoverDetector::isProtected("com.vendor.App"));

  const std::set<std::string> installed{"com.Vendor.Editor", "com.github.Tool", "org.one"};
  struct Case {
    std::string id;
    bool owned;
  };
  // Sharing the first two parts with an installed app is normally enough: "com.vendor.Other" is
  // owned because of "com.Vendor.Editor". Under "com.github" that would tie unrelated authors
  // together, so there the identifier must belong to the installed app itself, as
  // "com.github.Tool.ext" does.
  const std::vector<Case> cases{
      {"com.vendor.editor", true},         // letter case only
      {"com.vendor.Editor.helper", true},  // a companion
      {"com.vendor", true},                // the app's namespace
      {"com.vendor.Other", true},          // same vendor
      {"com.github.Other", false},         // a hosting namespace says nothing
      {"com.github.Tool.ext", true},
      {"net.stranger.App", false},
      {"org.one.Thing", true},  // "org.one" is its own vendor
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LeftoverDetector::isOwned(c.id, installed), c.owned) << c.id;
  }
}

TEST(LeftoverDetectorTest, CandidatesKeepQuietUnownedEntriesInSearchOrder) {
  const double now = 2'000'000'000;
  const std::string lib = "/home/u/Library";
  MemoryFileSystem fs;
  // Seven days are 604,800 seconds. Exact is precisely that old and counts as quiet; Young is one
  // second short of it and does not.
  fs.addFolder(lib + "/Caches/com.gone.Exact", now - 7 * 86'400);
  fs.addFolder(lib + "/Caches/com.gone.Young", now - 7 * 86'400 + 1);
  // This is added after the Caches entries but expected before them, which shows that the order
  // comes from the search and not from the way the files were created.
  fs.addFile(lib + "/Application Support/com.gone.First", "", now - 30 * 86'400);
  // These three are dated 0, so age cannot be what keeps them out. The first belongs to an
  // installed app, the second is protected and the third has no readable identifier.
  fs.addFile(lib + "/Preferences/com.kept.App.plist", "", 0);
  fs.addFile(lib + "/Preferences/com.apple.finder.plist", "", 0);
  fs.addFile(lib + "/Preferences/notanid", "", 0);
  fs.addFolder(lib + "/Logs/com.gone.Logs", 0);
  // The Logs entry would otherwise qualify. The error must cost only this folder's entries and not
  // end the search of the others.
  fs.fail(lib + "/Logs", EACCES);
  const std::set<std::string> installed{"com.kept.App"};

  std::vector<std::string> expected{lib + "/Application Support/com.gone.First",
                                    lib + "/Caches/com.gone.Exact"};
  EXPECT_EQ(LeftoverDetector::candidates(lib, installed, now, 7, fs), expected);
  // With a limit of zero days Young qualifies too, while the entries that were excluded for other
  // reasons stay out.
  expected = {lib + "/Application Support/com.gone.First", lib + "/Caches/com.gone.Exact",
              lib + "/Caches/com.gone.Young"};
  EXPECT_EQ(LeftoverDetector::candidates(lib, installed, now, 0, fs), expected);
}

// Builds launch agents as the platform's plist tool writes them, XML and binary.
std::string xmlAgent(const std::string& label, const std::string& programKey,
                     const std::string& programValue) {
  // The label and the value go into the XML unescaped, so callers must pass text without markup
  // characters. The value is a complete element, which lets one helper write both a string and an
  // array.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>Label</key><string>" +
         label + "</string><key>" + programKey + "</key>" + programValue + "</dict></plist>";
}

TEST(LeftoverDetectorTest, FindsAgentsWhoseProgramIsGone) {
  const std::string dir = "/home/u/Library/LaunchAgents";
  MemoryFileSystem fs;
  fs.addFile("/opt/present/bin/run");
  fs.addFolder("/opt/locked");
  // The error leaves open whether the program exists. Only a path that is known to be missing
  // makes an agent orphaned, so locked.plist must not be reported.
  fs.fail("/opt/locked/run", EACCES);
  fs.addFile(dir + "/gone.plist", xmlAgent("com.x.gone", "Program", "<string>/opt/gone</string>"));
  // The program is just as absent as that of gone.plist; the upper-case file ending alone keeps
  // this agent out.
  fs.addFile(dir + "/caps.PLIST", xmlAgent("com.x.caps", "Program", "<string>/opt/gone</string>"));
  // The protection goes by the label inside the file, in any letter case, as the file name itself
  // says nothing of Apple's prefix.
  fs.addFile(dir + "/apple.plist",
             xmlAgent("COM.APPLE.thing", "Program", "<string>/opt/gone</string>"));
  // A relative path gives no fixed place on the disk to look at, so its absence cannot be
  // established.
  fs.addFile(dir + "/relative.plist",
             xmlAgent("com.x.rel", "Program", "<string>bin/gone</string>"));
  fs.addFile(dir + "/present.plist",
             xmlAgent("com.x.present", "Program", "<string>/opt/present/bin/run</string>"));
  fs.addFile(dir + "/locked.plist",
             xmlAgent("com.x.locked", "Program", "<string>/opt/locked/run</string>"));
  fs.addFile(dir + "/args.plist",
             xmlAgent("com.x.args", "ProgramArguments",
                      "<array><string>/opt/gone/tool</string><string>-d</string></array>"));
  // A file that does not parse is passed over and does not stop the agents beside it from being
  // found.
  fs.addFile(dir + "/broken.plist", "<plist><dict>");
  std::vector<OrphanedLaunchAgents::Agent> expected{
      {dir + "/gone.plist", "com.x.gone", "/opt/gone"},
      {dir + "/args.plist", "com.x.args", "/opt/gone/tool"}};
  EXPECT_EQ(OrphanedLaunchAgents::find(dir, fs), expected);
  EXPECT_TRUE(OrphanedLaunchAgents::find("/nowhere", fs).empty());
}

TEST(LeftoverDetectorTest, ProgramReadsProgramBeforeArguments) {
  auto text = [](std::string s) { return plist::Value{std::move(s)}; };
  // A Program entry settles the matter even when its path is unusable. Falling back to "/abs"
  // would examine a program that the agent does not name first.
  plist::Dictionary relative{{"Program", text("rel")},
                             {"ProgramArguments", plist::Value{plist::Array{text("/abs")}}}};
  EXPECT_EQ(OrphanedLaunchAgents::program(relative), std::nullopt);
  plist::Dictionary args{{"ProgramArguments", plist::Value{plist::Array{text("/abs")}}}};
  EXPECT_EQ(OrphanedLaunchAgents::program(args), "/abs");
  plist::Dictionary empty{{"ProgramArguments", plist::Value{plist::Array{}}}};
  EXPECT_EQ(OrphanedLaunchAgents::program(empty), std::nullopt);
  // A value of the wrong type is treated like a missing path, so the caller has just one case to
  // handle.
  plist::Dictionary nonText{{"Program", plist::Value{true}}};
  EXPECT_EQ(OrphanedLaunchAgents::program(nonText), std::nullopt);
}

TEST(LeftoverDetectorTest, NoQuarantineOnThisPlatform) {
  EXPECT_EQ(NoQuarantineSource().agent("/tmp/x"), std::nullopt);
}

}  // namespace
}  // namespace kelvo

namespace kelvo {
namespace {

// The real disk, seen by a user who may not look everywhere: an unreadable Library folder
// contributes nothing, and an agent whose program cannot be examined is not reported (it may
// well be running). Agents are written by python3's plistlib, XML and binary, in one run.
TEST(LeftoverDetectorTest, UnreadablePlacesOnTheRealDiskAsAnotherUser) {
  test::TempDir temp;
  const std::string home = temp.path();
  const std::string lib = home + "/Library";
  ASSERT_TRUE(files::makeDirectories(lib + "/Caches/com.gone.Cached", 0755));
  ASSERT_TRUE(files::makeDirectories(lib + "/Logs/com.gone.Logged", 0755));
  ASSERT_TRUE(files::makeDirectories(lib + "/LaunchAgents", 0755));
  ASSERT_TRUE(files::makeDirectories(home + "/locked", 0755));
  // The program does exist, so reporting its agent later would be wrong and not merely hasty.
  std::ofstream(home + "/locked/prog") << "#!/bin/sh\n";
  const std::string script =
      "import plistlib,sys\n"
      "d,h=sys.argv[1],sys.argv[2]\n"
      "open(d+'/locked.plist','wb').write(plistlib.dumps({'Label':'com.x.locked','Program':h+'/"
      "locked/prog'}))\n"
      "open(d+'/"
      "gone.plist','wb').write(plistlib.dumps({'Label':'com.x.gone','ProgramArguments':[h+'/"
      "gone','-x']},fmt=plistlib.FMT_BINARY))\n"
      "open(d+'/xmlgone.plist','wb').write(plistlib.dumps({'Label':'com.x.xml','Program':h+'/"
      "gone2'}))\n";
  auto made = test::run({"python3", "-c", script, lib + "/LaunchAgents", home});
  ASSERT_EQ(made.status, 0) << made.err;
  // The child may run as nobody, who needs access to this folder to reach anything below it.
  ASSERT_EQ(::chmod(home.c_str(), 0755), 0);
  // The rights are taken away only now, because an ordinary user could no longer create the
  // entries inside afterwards.
  ASSERT_EQ(::chmod((lib + "/Caches").c_str(), 0), 0);
  ASSERT_EQ(::chmod((home + "/locked").c_str(), 0), 0);

  // Giving up root cannot be undone in the same process, so a child does it and the test program
  // keeps its rights.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Root may read folders whatever their mode, which would make the closed ones look open. An
    // ordinary user is already held back by mode 0 and needs no change.
    if (::getuid() == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      const group* nogroup = ::getgrnam("nogroup");
      // The order matters: groups first, then the group id, and the user id last, since without
      // root the process may no longer change its groups.
      if (nobody == nullptr || nogroup == nullptr || ::setgroups(0, nullptr) != 0 ||
          ::setresgid(nogroup->gr_gid, nogroup->gr_gid, nogroup->gr_gid) != 0 ||
          ::setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0) {
        ::_exit(3);
      }
    }
    files::PosixFileSystem fs;
    // The time 2e9 lies in the year 2033, after the entries were made, and the limit is zero days,
    // so age keeps nothing out. Only the closed Caches folder explains the single result.
    auto leftovers = LeftoverDetector::candidates(lib, {}, 2e9, 0, fs);
    // A failed expectation in the child would be recorded only in the child's own memory, so the
    // exit code carries the outcome to the parent. Using _exit also skips the exit handlers that
    // were copied from the test program.
    if (leftovers != std::vector<std::string>{lib + "/Logs/com.gone.Logged"}) ::_exit(4);
    auto agents = OrphanedLaunchAgents::find(lib + "/LaunchAgents", fs);
    // The order in which a real folder lists its files is not fixed, so the labels are compared as
    // a set.
    std::set<std::string> labels;
    for (const auto& agent : agents) labels.insert(agent.label);
    if (labels != std::set<std::string>{"com.x.gone", "com.x.xml"}) ::_exit(5);
    ::_exit(0);
  }
  int status = 0;
  // The folders are opened again only after the child has ended, or it might see them readable.
  // That is done before the next ASSERT, which would leave the test on failure with the folders
  // still closed.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::chmod((lib + "/Caches").c_str(), 0755);
  ::chmod((home + "/locked").c_str(), 0755);
  // The exit code has a meaning only if the child exited normally and was not ended by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: could not become nobody, 4: leftovers, 5: agents";
}

}  // namespace
}  // namespace kelvo
