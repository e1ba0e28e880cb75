#include "Health/LeftoverDetector.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using files::MemoryFileSystem;

TEST(LeftoverDetectorTest, ReadsBundleIdentifiersFromEntryNames) {
  const std::string hex32(32, 'a');
  struct Case {
    std::string entry;
    std::optional<std::string> id;
  };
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
  fs.addFolder(lib + "/Caches/com.gone.Exact", now - 7 * 86'400);
  fs.addFolder(lib + "/Caches/com.gone.Young", now - 7 * 86'400 + 1);
  fs.addFile(lib + "/Application Support/com.gone.First", "", now - 30 * 86'400);
  fs.addFile(lib + "/Preferences/com.kept.App.plist", "", 0);
  fs.addFile(lib + "/Preferences/com.apple.finder.plist", "", 0);
  fs.addFile(lib + "/Preferences/notanid", "", 0);
  fs.addFolder(lib + "/Logs/com.gone.Logs", 0);
  fs.fail(lib + "/Logs", EACCES);
  const std::set<std::string> installed{"com.kept.App"};

  std::vector<std::string> expected{lib + "/Application Support/com.gone.First",
                                    lib + "/Caches/com.gone.Exact"};
  EXPECT_EQ(LeftoverDetector::candidates(lib, installed, now, 7, fs), expected);
  expected = {lib + "/Application Support/com.gone.First", lib + "/Caches/com.gone.Exact",
              lib + "/Caches/com.gone.Young"};
  EXPECT_EQ(LeftoverDetector::candidates(lib, installed, now, 0, fs), expected);
}

// Builds launch agents as the platform's plist tool writes them, XML and binary.
std::string xmlAgent(const std::string& label, const std::string& programKey,
                     const std::string& programValue) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>Label</key><string>" +
         label + "</string><key>" + programKey + "</key>" + programValue + "</dict></plist>";
}

TEST(LeftoverDetectorTest, FindsAgentsWhoseProgramIsGone) {
  const std::string dir = "/home/u/Library/LaunchAgents";
  MemoryFileSystem fs;
  fs.addFile("/opt/present/bin/run");
  fs.addFolder("/opt/locked");
  fs.fail("/opt/locked/run", EACCES);
  fs.addFile(dir + "/gone.plist", xmlAgent("com.x.gone", "Program", "<string>/opt/gone</string>"));
  fs.addFile(dir + "/caps.PLIST", xmlAgent("com.x.caps", "Program", "<string>/opt/gone</string>"));
  fs.addFile(dir + "/apple.plist",
             xmlAgent("COM.APPLE.thing", "Program", "<string>/opt/gone</string>"));
  fs.addFile(dir + "/relative.plist",
             xmlAgent("com.x.rel", "Program", "<string>bin/gone</string>"));
  fs.addFile(dir + "/present.plist",
             xmlAgent("com.x.present", "Program", "<string>/opt/present/bin/run</string>"));
  fs.addFile(dir + "/locked.plist",
             xmlAgent("com.x.locked", "Program", "<string>/opt/locked/run</string>"));
  fs.addFile(dir + "/args.plist",
             xmlAgent("com.x.args", "ProgramArguments",
                      "<array><string>/opt/gone/tool</string><string>-d</string></array>"));
  fs.addFile(dir + "/broken.plist", "<plist><dict>");
  std::vector<OrphanedLaunchAgents::Agent> expected{
      {dir + "/gone.plist", "com.x.gone", "/opt/gone"},
      {dir + "/args.plist", "com.x.args", "/opt/gone/tool"}};
  EXPECT_EQ(OrphanedLaunchAgents::find(dir, fs), expected);
  EXPECT_TRUE(OrphanedLaunchAgents::find("/nowhere", fs).empty());
}

TEST(LeftoverDetectorTest, ProgramReadsProgramBeforeArguments) {
  auto text = [](std::string s) { return plist::Value{std::move(s)}; };
  plist::Dictionary relative{{"Program", text("rel")},
                             {"ProgramArguments", plist::Value{plist::Array{text("/abs")}}}};
  EXPECT_EQ(OrphanedLaunchAgents::program(relative), std::nullopt);
  plist::Dictionary args{{"ProgramArguments", plist::Value{plist::Array{text("/abs")}}}};
  EXPECT_EQ(OrphanedLaunchAgents::program(args), "/abs");
  plist::Dictionary empty{{"ProgramArguments", plist::Value{plist::Array{}}}};
  EXPECT_EQ(OrphanedLaunchAgents::program(empty), std::nullopt);
  plist::Dictionary nonText{{"Program", plist::Value{true}}};
  EXPECT_EQ(OrphanedLaunchAgents::program(nonText), std::nullopt);
}

TEST(LeftoverDetectorTest, NoQuarantineOnThisPlatform) {
  EXPECT_EQ(NoQuarantineSource().agent("/tmp/x"), std::nullopt);
}

}  // namespace
}  // namespace kelvo
