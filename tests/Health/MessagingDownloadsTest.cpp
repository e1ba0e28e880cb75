/*
 * Checks the rules that find old files left by messaging apps, from their ids and folder scopes to
 * the items they propose. Two sources lead to a candidate: an app's own download folders, and the
 * shared Downloads folder, where a quarantine record has to name the app. One test builds a real
 * tree and dates it with touch; another uses a file system in memory, where arrival and
 * modification dates can differ. The current time is passed in as kNow, so ages do not depend on
 * the clock.
 */
#include "Health/MessagingDownloads.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "Platform/Files.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using files::MemoryFileSystem;
using std::nullopt;

constexpr Date kNow = 1'800'000'000;
constexpr double kDay = 86400;

// Throws on an unknown id, so a misspelt one fails the test with its name. The reference returned
// points into what all() hands out, which must therefore outlive the call.
const MessagingDownloadsRule& rule(const std::string& id) {
  for (const auto& r : MessagingDownloadsRule::all()) {
    if (r.id == id) return r;
  }
  throw std::runtime_error("no rule " + id);
}

// Answers from a map by exact path. A path that was not entered gives nullopt, as for a file with
// no known downloading app.
struct FakeQuarantineMessagingDownloads final : QuarantineSource {
  std::map<std::string, Quarantine> byPath;
  std::optional<Quarantine> agent(const std::string& path) const override {
    auto found = byPath.find(path);
    if (found == byPath.end()) return nullopt;
    return found->second;
  }
};

std::vector<std::string> names(const std::vector<StorageItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.title);
  return out;
}

TEST(MessagingDownloadsTest, RulesAndScopes) {
  std::vector<std::string> ids;
  for (const auto& r : MessagingDownloadsRule::all()) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"slack", "whatsapp", "telegram", "signal", "discord",
                                           "teams"}));
  // The app's own folders come first and the shared Downloads folder last. That folder is named
  // again in DownloadedBy, together with the agent names that count.
  EXPECT_EQ(rule("telegram").scope("/home/me"),
            (CleanupScope{
                "Telegram downloads",
                {"/home/me/Downloads/Telegram Desktop",
                 "/home/me/Library/Containers/ru.keepcoder.Telegram/Data/Downloads",
                 "/home/me/Downloads"},
                CleanupScope::DownloadedBy{{"Telegram", "Telegram Desktop"}, "/home/me/Downloads"},
                {}}));
  EXPECT_EQ(rule("signal").scope("/home/me"),
            (CleanupScope{"Signal downloads",
                          {"/home/me/Downloads"},
                          CleanupScope::DownloadedBy{{"Signal"}, "/home/me/Downloads"},
                          {}}));
  MemoryFileSystem fs;
  fs.addFolder("/home/me/Downloads/Slack");
  // This rule's scope holds just the shared Downloads folder, which is not reported here even
  // though a folder below it was added.
  EXPECT_TRUE(rule("signal").existingFolders("/home/me", fs).empty());
  EXPECT_EQ(rule("slack").existingFolders("/home/me", fs),
            (std::vector<std::string>{"/home/me/Downloads/Slack"}));
}

// Dates set on disk by touch, one run for the whole tree.
TEST(MessagingDownloadsTest, OldAttachmentsOnDisk) {
  test::TempDir dir;
  const std::string home = dir.path();
  const std::string own = home + "/Downloads/Slack";
  const std::string box = home + "/Library/Containers/com.tinyspeck.slackmacgap/Data/Downloads";
  const std::string downloads = home + "/Downloads";
  ASSERT_TRUE(files::makeDirectories(own + "/folder"));
  ASSERT_TRUE(files::makeDirectories(box));
  ASSERT_TRUE(files::makeDirectories(downloads + "/dir-from-slack"));
  // Gives touch a date in whole seconds since 1970: 31 days ago is 1800000000 - 31 * 86400 =
  // 1797321600. The spaces at both ends let the pieces be joined.
  auto at = [](double daysAgo) {
    return " -d @" + std::to_string(static_cast<long long>(kNow - daysAgo * kDay)) + " ";
  };
  // The file inside the folder is written before the folder is dated, because creating an entry
  // resets the folder's modification time. With set -e the first failing step fails the whole
  // script.
  std::string script = "set -e; cd \"$1\"; head -c 5000 /dev/zero > Downloads/Slack/folder/big; ";
  // Ages of 31 and 29 days lie on either side of the 30-day limit. The unfinished downloads, the
  // hidden file, the file without a quarantine record and the directory in the shared folder must
  // all stay out, however old they are.
  struct Entry {
    std::string path;
    double daysAgo;
  } entries[] = {
      {"Downloads/Slack/old.pdf", 31},
      {"Downloads/Slack/new.pdf", 29},
      {"Downloads/Slack/report.pdf.crdownload", 31},
      {"Downloads/Slack/clip.PART", 31},
      {"Downloads/Slack/.hidden", 31},
      {"Downloads/Slack/folder", 40},
      {"Library/Containers/com.tinyspeck.slackmacgap/Data/Downloads/boxed.zip", 45},
      {"Downloads/from-slack.png", 60},
      {"Downloads/unknown.png", 60},
      {"Downloads/dir-from-slack", 60},
  };
  for (const auto& e : entries) {
    // These two were made as directories above, so they are dated but not created; redirecting
    // into a directory would fail.
    if (e.path != "Downloads/Slack/folder" && e.path != "Downloads/dir-from-slack") {
      script += ": > '" + e.path + "'; ";
    }
    script += "touch" + at(e.daysAgo) + "'" + e.path + "'; ";
  }
  // The -h option dates the link itself; without it touch would follow the link and change
  // old.pdf. The link is old enough but must not be listed.
  script +=
      "ln -s old.pdf Downloads/Slack/link.pdf; touch -h" + at(90) + "Downloads/Slack/link.pdf";
  auto run = test::run({"sh", "-c", script, "sh", home});
  ASSERT_EQ(run.status, 0) << run.err;

  FakeQuarantineMessagingDownloads quarantine;
  // The two records spell the agent differently, and the first still matches, so case does not
  // count.
  quarantine.byPath[downloads + "/from-slack.png"] = {"slack", kNow - 60 * kDay};
  quarantine.byPath[downloads + "/dir-from-slack"] = {"Slack", kNow - 60 * kDay};
  const auto& fs = files::posixFileSystem();
  auto slack = rule("slack").candidates(home, 30, nullopt, kNow, fs, quarantine);
  std::vector<std::string> found = names(slack);
  std::sort(found.begin(), found.begin() + 2);  // the listing's own order within a folder
  EXPECT_EQ(found, (std::vector<std::string>{"folder", "old.pdf", "boxed.zip", "from-slack.png"}));
  for (const auto& item : slack) {
    EXPECT_EQ(item.detail, "Slack");
    EXPECT_FALSE(item.suggested);
    if (item.title == "folder") {
      EXPECT_GE(item.size, 4096);
      // The folder's own date is reported, not that of the file inside, which keeps the time of
      // the run.
      EXPECT_EQ(item.modified, kNow - 40 * kDay);
    }
  }
  // Both records name another app, so the old files in the shared folder are not offered here.
  EXPECT_TRUE(rule("discord").candidates(home, 30, nullopt, kNow, fs, quarantine).empty());
  // The system's own reader knows no downloading app on Linux.
  EXPECT_EQ(
      names(rule("slack").candidates(home, 30, nullopt, kNow, fs, NoQuarantineSource())).size(),
      3u);
}

TEST(MessagingDownloadsTest, ArrivalDatesOnTheFake) {
  MemoryFileSystem fs;
  const std::string own = "/home/me/Downloads/Slack";
  const std::string downloads = "/home/me/Downloads";
  fs.addFile(own + "/added-new-modified-old", "x", kNow - 40 * kDay);
  // It arrived 10 days ago, so the modification date of 40 days ago does not make it old enough.
  fs.setAdded(own + "/added-new-modified-old", kNow - 10 * kDay);
  fs.addFile(own + "/added-old-modified-35", "x", kNow - 35 * kDay);
  fs.setAdded(own + "/added-old-modified-35", kNow - 40 * kDay);
  fs.addFile(own + "/unmeasurable", "xyz", kNow - 50 * kDay);
  // An entry whose size cannot be read stays in the list and reports 0 bytes instead of 3.
  fs.fail(own + "/unmeasurable", EACCES);
  auto items = rule("slack").candidates("/home/me", 30, nullopt, kNow, fs, NoQuarantineSource());
  ASSERT_EQ(names(items), (std::vector<std::string>{"added-old-modified-35", "unmeasurable"}));
  EXPECT_EQ(items[0].modified, kNow - 35 * kDay);
  EXPECT_EQ(items[1].size, 0);

  // `since`: what arrived before it is skipped; an entry without an arrival date passes.
  MemoryFileSystem recent;
  recent.addFile(downloads + "/ten-days", "x", kNow - 10 * kDay);
  recent.addFile(downloads + "/three-days", "x", kNow - 3 * kDay);
  recent.addFile(own + "/no-added", "x", kNow - 1);
  FakeQuarantineMessagingDownloads quarantine;
  quarantine.byPath[downloads + "/ten-days"] = {"SLACK", kNow - 10 * kDay};
  quarantine.byPath[downloads + "/three-days"] = {"Slack", kNow - 3 * kDay};
  // With a minimum age of 0 days, the limit of 7 days back decides between the files of ten and
  // three days. Entries from the app's own folder come before those of the shared one.
  EXPECT_EQ(
      names(rule("slack").candidates("/home/me", 0, kNow - 7 * kDay, kNow, recent, quarantine)),
      (std::vector<std::string>{"no-added", "three-days"}));
}

}  // namespace
}  // namespace kelvo
