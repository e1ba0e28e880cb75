// The Trash on a disk other than the home's: the item goes to a trash at the top of its own
// file system, laid out and described exactly as the desktop's own trash tool does it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Health/SafeTrash.h"
#include "Platform/Files.h"
#include "support/FakeDesktop.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

void touch(const std::string& path, const std::string& bytes = "x") {
  std::ofstream(path) << bytes;
}

// A small ext4 image mounted through a loop device (the desktop tool refuses tmpfs). The
// image is unmounted and removed whatever happens to the test.
class LoopDisk {
 public:
  LoopDisk(std::string image, std::string mountPoint)
      : image_(std::move(image)), mountPoint_(std::move(mountPoint)) {
    if (!files::makeDirectories(mountPoint_)) {
      failure_ = "cannot create the mount point";
      return;
    }
    // 16 MB: about the smallest image mkfs.ext4 makes with a journal.
    for (const std::vector<std::string>& step :
         {std::vector<std::string>{"truncate", "-s", "16M", image_},
          std::vector<std::string>{"mkfs.ext4", "-q", image_},
          std::vector<std::string>{"mount", "-o", "loop", image_, mountPoint_}}) {
      auto result = test::run(step);
      if (result.status != 0) {
        failure_ = step[0] + " failed: " + result.err;
        return;
      }
    }
    mounted_ = true;
  }
  ~LoopDisk() {
    if (mounted_ && test::run({"umount", mountPoint_}).status != 0) {
      test::run({"umount", "-l", mountPoint_});
    }
    ::unlink(image_.c_str());
  }
  LoopDisk(const LoopDisk&) = delete;
  LoopDisk& operator=(const LoopDisk&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& failure() const { return failure_; }

 private:
  std::string image_;
  std::string mountPoint_;
  bool mounted_ = false;
  std::string failure_;
};

double deletionTime(const std::string& info) {
  auto at = info.find("DeletionDate=");
  if (at == std::string::npos) return 0;
  const std::string stamp = info.substr(at + 13, 19);
  calendar::DateComponents fields{std::stoi(stamp.substr(0, 4)),  std::stoi(stamp.substr(5, 2)),
                                  std::stoi(stamp.substr(8, 2)),  std::stoi(stamp.substr(11, 2)),
                                  std::stoi(stamp.substr(14, 2)), std::stoi(stamp.substr(17, 2))};
  return calendar::date(fields, calendar::TimeZone::utc()).value_or(0);
}

std::uint32_t modeOf(const std::string& path) {
  auto info = files::linkStat(path);
  return info ? static_cast<std::uint32_t>(info->mode) : 0xffffffffu;
}

// For each of the two trashes a disk can hold, the desktop tool trashes a table of items in
// one run; its trash folder is set aside, and we trash the same items (with the tool's
// deletion times) into a fresh one: folders, modes, names and ".trashinfo" bytes must match.
TEST(SafeTrashDiskTest, TopOfDiskTrashesMatchTheDesktopTool) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a disk image needs root";
  test::TempDir temp;
  const std::string home = temp.path() + "/home";
  const std::string homeTrash = home + "/.local/share/Trash";
  const std::string disk = temp.path() + "/disk";
  ASSERT_TRUE(files::makeDirectories(home));
  LoopDisk loop(temp.path() + "/disk.img", disk);
  if (!loop.mounted()) GTEST_SKIP() << "no loop-mounted disk: " << loop.failure();

  // Relative to the top of the disk; a name with a space, "%", "é", "+=(…)", one in a subfolder.
  const std::vector<std::string> items{"a b", "50%", "\xc3\xa9t\xc3\xa9", "+=(x)",
                                       "sub/in \xc3\xa9"};
  ASSERT_TRUE(files::makeDirectories(disk + "/sub"));
  const std::string uid = std::to_string(::getuid());
  files::PosixFileSystem fs;
  NoQuarantineSource quarantine;
  CleanupScope scope{"Test", {disk}, CleanupScope::Any{}, {}};
  test::RunOptions options;
  options.environment = {{"HOME", home}, {"XDG_DATA_HOME", home + "/.local/share"}, {"TZ", "UTC"}};

  struct Case {
    const char* what;
    std::string trash;     // where both must put the items
    std::string setAside;  // where the tool's trash is moved before ours runs
  };
  const std::vector<Case> cases{
      {"no shared .Trash", disk + "/.Trash-" + uid, disk + "/tool-Trash-" + uid},
      {"sticky shared .Trash", disk + "/.Trash/" + uid, disk + "/.Trash/tool-" + uid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.trash.find("/.Trash/") != std::string::npos) {
      ASSERT_TRUE(files::makeDirectories(disk + "/.Trash", 0777));
      ASSERT_EQ(::chmod((disk + "/.Trash").c_str(), 01777), 0);
    }
    std::vector<std::string> argv{"gio", "trash"};
    for (const auto& item : items) {
      touch(disk + "/" + item, item);
      argv.push_back(disk + "/" + item);
    }
    auto tool = test::run(argv, options);
    ASSERT_EQ(tool.status, 0) << tool.err;
    ASSERT_TRUE(files::rename(c.trash, c.setAside));

    for (const auto& item : items) {
      const std::string name = files::lastPathComponent(item);
      auto theirs = files::readFile(c.setAside + "/info/" + name + ".trashinfo", 4096);
      ASSERT_TRUE(theirs) << item;
      const double when = deletionTime(*theirs);
      SystemTrasher ours([when] { return when; }, calendar::TimeZone::utc(), homeTrash);
      touch(disk + "/" + item, item);
      auto report = SafeTrash::trash({{disk + "/" + item, 1}}, scope, home, ours, fs, quarantine);
      ASSERT_EQ(report.moved.size(), 1u) << item << " " << report.summary();
      EXPECT_EQ(files::readFile(c.trash + "/info/" + name + ".trashinfo", 4096), theirs) << item;
      EXPECT_EQ(files::readFile(c.trash + "/files/" + name, 4096), item);
    }
    for (const char* part : {"", "/files", "/info"}) {
      EXPECT_EQ(modeOf(c.trash + part), modeOf(c.setAside + part)) << part;
    }
    EXPECT_TRUE(!files::exists(homeTrash + "/files") ||
                std::filesystem::is_empty(homeTrash + "/files"))
        << "nothing goes to the home's trash";
  }

  // A shared .Trash that is not a sticky folder is passed over for the user's own one.
  const std::string own = disk + "/.Trash-" + uid;
  const std::vector<std::pair<const char*, std::function<void()>>> unusable{
      {"not sticky", [&] { ASSERT_EQ(::chmod((disk + "/.Trash").c_str(), 0777), 0); }},
      {"a link to a sticky folder",
       [&] {
         ASSERT_TRUE(files::rename(disk + "/.Trash", disk + "/shared"));
         ASSERT_EQ(::chmod((disk + "/shared").c_str(), 01777), 0);
         ASSERT_EQ(::symlink("shared", (disk + "/.Trash").c_str()), 0);
       }},
  };
  int n = 0;
  for (const auto& [what, arrange] : unusable) {
    SCOPED_TRACE(what);
    arrange();
    const std::string name = "late" + std::to_string(++n);
    touch(disk + "/" + name);
    SystemTrasher ours([] { return 1'700'000'000.0; }, calendar::TimeZone::utc(), homeTrash);
    auto report = SafeTrash::trash({{disk + "/" + name, 1}}, scope, home, ours, fs, quarantine);
    ASSERT_EQ(report.moved.size(), 1u) << report.summary();
    EXPECT_TRUE(files::exists(own + "/files/" + name));
    EXPECT_EQ(files::readFile(own + "/info/" + name + ".trashinfo", 4096),
              "[Trash Info]\nPath=" + name + "\nDeletionDate=2023-11-14T22:13:20\n");
  }
}

// Another user may prepare, on a disk everyone can write to, the folder our Trash would use
// there. Only a folder of our own that nobody else can write to, reached without a link, is
// taken; else one is made, else nothing is moved.
TEST(SafeTrashDiskTest, TakesOnlyATrashFolderOfItsOwnOnAnotherDisk) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a disk image needs root";
  const auto them = test::otherUserIds();
  ASSERT_TRUE(them) << "run scripts/setup.sh --test first";
  const std::string uid = std::to_string(::getuid());
  auto theirFolder = [&](const std::string& path, mode_t mode) {
    return ::mkdir(path.c_str(), mode) == 0 && ::chmod(path.c_str(), mode) == 0 &&
           ::chown(path.c_str(), them->uid, them->gid) == 0;
  };
  auto ourFolder = [](const std::string& path, mode_t mode) {
    return ::mkdir(path.c_str(), mode) == 0 && ::chmod(path.c_str(), mode) == 0;
  };
  auto theirLink = [&](const std::string& target, const std::string& path) {
    return ::symlink(target.c_str(), path.c_str()) == 0 &&
           ::lchown(path.c_str(), them->uid, them->gid) == 0;
  };
  struct Case {
    const char* name;
    // Prepares the disk's top; false when that failed.
    std::function<bool(const std::string& top)> prepare;
    // The folder, relative to the top, that receives the item; nothing when none may.
    std::optional<std::string> trash;
  };
  const std::string own = ".Trash-" + uid;
  const Case cases[] = {
      {"no folder yet", [](const std::string&) { return true; }, own},
      {"their open folder",
       [&](const std::string& top) { return theirFolder(top + "/" + own, 0777); }, std::nullopt},
      {"their closed folder",
       [&](const std::string& top) { return theirFolder(top + "/" + own, 0700); }, std::nullopt},
      {"our folder open to all",
       [&](const std::string& top) { return ourFolder(top + "/" + own, 0777); }, std::nullopt},
      {"our folder open to the group",
       [&](const std::string& top) { return ourFolder(top + "/" + own, 0770); }, std::nullopt},
      {"their link to our folder",
       [&](const std::string& top) {
         return ourFolder(top + "/ours", 0700) && theirLink(top + "/ours", top + "/" + own);
       },
       std::nullopt},
      {"their link as our files folder",
       [&](const std::string& top) {
         return ourFolder(top + "/" + own, 0700) && theirFolder(top + "/theirs", 0777) &&
                theirLink(top + "/theirs", top + "/" + own + "/files");
       },
       std::nullopt},
      {"their folder as our info folder",
       [&](const std::string& top) {
         return ourFolder(top + "/" + own, 0700) && theirFolder(top + "/" + own + "/info", 0777);
       },
       std::nullopt},
      {"our folder", [&](const std::string& top) { return ourFolder(top + "/" + own, 0700); }, own},
      {"their folder in the shared trash",
       [&](const std::string& top) {
         return ourFolder(top + "/.Trash", 01777) && theirFolder(top + "/.Trash/" + uid, 0777);
       },
       own},
      {"our folder in the shared trash",
       [&](const std::string& top) {
         return ourFolder(top + "/.Trash", 01777) && ourFolder(top + "/.Trash/" + uid, 0700);
       },
       ".Trash/" + uid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir temp;
    const std::string home = temp.path();
    const std::string caches = home + "/Library/Caches";
    LoopDisk disk(temp.path() + "/disk.img", caches);
    if (!disk.mounted()) GTEST_SKIP() << "no loop-mounted disk: " << disk.failure();
    // A disk everyone may write to, as a shared one is.
    ASSERT_EQ(::chmod(caches.c_str(), 01777), 0);
    ASSERT_TRUE(c.prepare(caches));
    ASSERT_TRUE(ourFolder(caches + "/private", 0700));
    touch(caches + "/private/secret", "s");
    files::PosixFileSystem fs;
    NoQuarantineSource quarantine;
    CleanupScope scope{"App caches", {"~/Library/Caches"}, CleanupScope::Any{}, {}};
    SystemTrasher trasher([] { return 1'700'000'000.0; }, calendar::TimeZone::utc(),
                          home + "/.local/share/Trash");
    auto report =
        SafeTrash::trash({{caches + "/private/secret", 1}}, scope, home, trasher, fs, quarantine);
    if (c.trash) {
      EXPECT_EQ(report.moved, std::vector<std::string>{caches + "/private/secret"})
          << report.summary();
      const std::string folder = caches + "/" + *c.trash;
      EXPECT_EQ(files::readFile(folder + "/files/secret", 10), "s");
      EXPECT_TRUE(files::exists(folder + "/info/secret.trashinfo"));
      struct ::stat st {};
      ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, ::geteuid());
      EXPECT_EQ(st.st_mode & 07777, 0700u);
    } else {
      EXPECT_TRUE(report.moved.empty());
      EXPECT_EQ(report.failed,
                (std::map<std::string, std::string>{
                    {caches + "/private/secret", "No Trash folder can be used on this disk."}}));
      EXPECT_EQ(files::readFile(caches + "/private/secret", 10), "s");
    }
  }
}

}  // namespace
}  // namespace kelvo
