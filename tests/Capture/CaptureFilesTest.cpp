/*
 * These tests decide which new files count as screen captures and which paths to hide because
 * their folder or volume is unavailable. Both questions are answered from names, times and
 * callbacks alone, so no real file is touched. The callbacks also record whether and with what
 * they were called, which pins down the order of the checks.
 */
#include "Capture/CaptureFiles.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(CaptureFiles, FreshCaptures) {
  struct Case {
    const char* name;
    double created;
    bool flag;
    bool fresh;
    bool flagAsked;
  } cases[] = {
      {"Screenshot 2025-01-02 at 10.11.12.png", 200, false, true, false},
      {"Screenshot.png", 200, false, true, false},
      {"CleanShot 2025-01-02 at 10.11.12.png", 200, false, true, false},
      {"Screenshots of app.png", 200, false, false, false},
      {"screenshot 1.png", 200, false, false, false},
      {"SCR-20250102-abcd.png", 200, false, true, false},
      {"scr-20250102-abcd.png", 200, false, false, false},
      {"SCR-2025-abcd.png", 200, false, false, false},
      {"Capture 2025-01-02 at 10.11.12.png", 200, true, true, true},
      {"Capture 2025-01-02 at 10.11.12.png", 200, false, false, true},
      {"holiday.png", 200, true, false, false},
      {"Screenshot 2025-01-02 at 10.11.12_redacted.png", 200, true, false, false},
      {"Screenshot_edited.png", 200, true, false, false},
      {"Screenshot.png", 100, true, false, false},  // created exactly at `since`
      {"Scan 12.png", 200, false, true, false},
      {"Scan.png", 200, false, true, false},
      {"Scanner.png", 200, false, false, false},
  };
  // The cheap checks on time and name come first. The flag callback runs only for a name that has
  // a timestamp but no known tool name, so "holiday.png" never reaches it even though its flag is
  // set. "Scan" is an extra tool name and must match as a whole word, which leaves out
  // "Scanner.png".
  for (const auto& c : cases) {
    bool asked = false;
    const bool fresh = CaptureFiles::isFreshCapture(c.name, c.created, 100,
                                                    [&] {
                                                      asked = true;
                                                      return c.flag;
                                                    },
                                                    {"", "Scan"});
    EXPECT_EQ(fresh, c.fresh) << c.name;
    EXPECT_EQ(asked, c.flagAsked) << c.name;
  }
  EXPECT_TRUE(CaptureFiles::hasCaptureToolName("Screen Shot", {}));
  // The word "at" is optional, the hour may have one digit and colons are accepted, but the
  // seconds are required.
  EXPECT_TRUE(CaptureFiles::hasCaptureTimestamp("x 2025-01-02 9:11:12"));
  EXPECT_FALSE(CaptureFiles::hasCaptureTimestamp("2025-01-02 at 10.11"));
  // With no callback to confirm it, a timestamp alone is not enough.
  EXPECT_FALSE(
      CaptureFiles::isFreshCapture("Capture 2025-01-02 at 10.11.12.png", 200, 100, nullptr, {}));
}

TEST(OfflineFolders, HidesUnavailableFoldersAndMissingVolumes) {
  auto none = [](const std::string&) { return false; };
  auto all = [](const std::string&) { return true; };
  const std::vector<std::string> remote = {"/Users/me/Remote"};
  // Here every volume exists, so only the list of remote folders can hide a path. It hides what
  // lies inside a folder, not the folder itself or a sibling such as Remote2.
  EXPECT_TRUE(OfflineFolders::hides("/Users/me/Remote/a.png", remote, all));
  EXPECT_FALSE(OfflineFolders::hides("/Users/me/Remote2/a.png", remote, all));
  EXPECT_FALSE(OfflineFolders::hides("/Users/me/Remote", remote, all));
  EXPECT_TRUE(OfflineFolders::hides("/Users/me/Remote/x", {"/Users/me/Remote/"}, all));

  // Captures the queried path to show that the volume's root is tested, not the file or its parent
  // folder.
  std::string asked;
  auto record = [&](const std::string& p) {
    asked = p;
    return false;
  };
  EXPECT_TRUE(OfflineFolders::hides("/Volumes/Backup/shots/a.png", {}, record));
  EXPECT_EQ(asked, "/Volumes/Backup");
  EXPECT_FALSE(OfflineFolders::hides("/Volumes/Backup/shots/a.png", {}, all));
  EXPECT_FALSE(OfflineFolders::hides("/Volumes/Backup", {}, none));
  // Repeated slashes are collapsed before the path is split; in the next case "Volumes" is not the
  // first component and so means nothing.
  EXPECT_TRUE(OfflineFolders::hides("//Volumes//Backup//a.png", {}, none));
  EXPECT_FALSE(OfflineFolders::hides("/Users/Volumes/Backup/a.png", {}, none));
  EXPECT_FALSE(OfflineFolders::hides("", {}, none));
}

}  // namespace
}  // namespace kelvo
