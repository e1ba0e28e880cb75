/*
 * Runs whole scans and checks what a category lists, which bytes it only counts, the note it shows
 * and how a stop ends it. Most tests build a home folder in memory, give it to a scanner with a
 * fixed clock and read the result's titles, infoBytes, note and present. Settings such as
 * exclusions, installed apps or the snapshot lister are changed on the scanner between scans. The
 * last two tests run a driver program on real folders, where modes and mounts take effect, and
 * compare the lines it prints.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "Health/ProjectActivity.h"
#include "Health/StorageScanner.h"
#include "Platform/Files.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using files::MemoryFileSystem;
using std::nullopt;
using namespace std::chrono_literals;

// A fixed present, 15 January 2027 in Unix seconds, from which old files are dated back. The tests
// on disk repeat the number as a literal, so it has to change in both places.
constexpr Date kScanNow = 1'800'000'000;
constexpr double kScanDay = 86400;
const std::string kScanHome = "/home/me";

// The scanner keeps the address of the file system, which must therefore outlive it. Logical sizes
// make every expected number equal to the length of a string. The 10 is the size in bytes below
// which an item is not listed: files of 1, 3 and 5 bytes below stay out of the lists.
StorageScanner scannerOn(const MemoryFileSystem& fs, StorageScanner::SnapshotLister lister = {}) {
  StorageScanner scanner(kScanHome, std::make_shared<SizeCache>(3600), SizeMode::logical, 30,
                         kScanNow, 10, 4, std::move(lister));
  scanner.fileSystem = &fs;
  scanner.projectActivity = std::make_shared<FileSystemProjectActivity>(fs);
  return scanner;
}

// Keeps the order of the items, so comparing titles also checks the sorting.
std::vector<std::string> titles(const StorageCategoryResult& result) {
  std::vector<std::string> out;
  for (const auto& item : result.items) out.push_back(item.title);
  return out;
}

TEST(StorageScanTest, ScanAllOrderProgressAndCancellation) {
  MemoryFileSystem fs;
  fs.addFile(kScanHome + "/Library/Logs/a.log", std::string(100, 'x'));
  fs.addFile(kScanHome + "/.Trash/old", std::string(20, 'x'));
  auto scanner = scannerOn(fs);

  int calls = 0;
  StorageScanner::Progress counting = [&](const StorageCategoryResult&) { ++calls; };
  // An empty list of categories gives an empty result without a single progress call.
  EXPECT_TRUE(scanner.scanAll({}, counting, {}).empty());
  EXPECT_EQ(calls, 0);

  std::stop_source cancelled;
  cancelled.request_stop();
  // A stop requested beforehand throws before any category is reported.
  EXPECT_THROW(scanner.scanAll({StorageCategory::logs}, counting, cancelled.get_token()),
               Cancelled);
  EXPECT_EQ(calls, 0);

  // On a thread of the caller's own: progress runs there, once per category, in order.
  std::vector<std::string> seen;
  std::vector<std::thread::id> threads;
  std::vector<StorageCategoryResult> results;
  std::thread::id scanThread;
  {
    // The token is the jthread's own. The vectors are written by the worker and read only after
    // the join, so they need no lock.
    std::jthread worker([&](std::stop_token stop) {
      scanThread = std::this_thread::get_id();
      results = scanner.scanAll(
          {StorageCategory::logs, StorageCategory::trash, StorageCategory::logs},
          [&](const StorageCategoryResult& r) {
            seen.push_back(r.id());
            threads.push_back(std::this_thread::get_id());
          },
          stop);
    });
    worker.join();  // before the destructor asks it to stop
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"logs", "trash", "logs"}));
  for (auto id : threads) EXPECT_EQ(id, scanThread);
  ASSERT_EQ(results.size(), 3u);
  // A category asked for twice is reported twice, with equal results.
  EXPECT_EQ(results[0], results[2]);
  // What lies in the trash is only counted, not offered as items, so its 20 bytes appear here.
  EXPECT_EQ(results[1].infoBytes, 20);

  // A stop during the scan: the categories done before it were seen, nothing is returned.
  std::stop_source midway;
  std::vector<std::string> before;
  EXPECT_THROW(scanner.scanAll(
                   {StorageCategory::logs, StorageCategory::trash},
                   [&](const StorageCategoryResult& r) {
                     before.push_back(r.id());
                     // Asked for from inside the first progress call, so the scan must look at the
                     // token again before it reports trash.
                     midway.request_stop();
                   },
                   midway.get_token()),
               Cancelled);
  EXPECT_EQ(before, (std::vector<std::string>{"logs"}));
}

TEST(StorageScanTest, ExclusionsDropItemsButNotTheirBytes) {
  MemoryFileSystem fs;
  const std::string logs = kScanHome + "/Library/Logs";
  fs.addFile(logs + "/keep.log", std::string(100, 'x'));
  fs.addFolder(logs + "/Excluded");
  fs.addFile(logs + "/Excluded/x", std::string(200, 'x'));
  fs.addFile(logs + "/small", "x");
  auto scanner = scannerOn(fs);
  auto plain = scanner.scan(StorageCategory::logs, {});
  EXPECT_EQ(titles(plain), (std::vector<std::string>{"Excluded", "keep.log"}));
  scanner.exclusions.add(logs + "/Excluded", fs);
  auto excluded = scanner.scan(StorageCategory::logs, {});
  EXPECT_EQ(titles(excluded), (std::vector<std::string>{"keep.log"}));
  // The 1 byte belongs to the file small, which is under the listing size. The 200 bytes of the
  // excluded folder are not moved into infoBytes when its item goes.
  EXPECT_EQ(excluded.infoBytes, plain.infoBytes);
  EXPECT_EQ(excluded.infoBytes, 1);
  EXPECT_EQ(excluded.note, plain.note);
  EXPECT_EQ(excluded.present, plain.present);
}

TEST(StorageScanTest, AppCachesModelsLeftoversAgentsAndPacks) {
  MemoryFileSystem fs;
  const std::string caches = kScanHome + "/Library/Caches";
  fs.addFile(caches + "/com.apple.Safari/x", std::string(900, 'x'));
  fs.addFile(caches + "/app.kelvo.Kelvo/x", std::string(900, 'x'));
  fs.addFile(caches + "/org.swift.swiftpm/x", std::string(900, 'x'));
  fs.addFile(caches + "/org.example.Big/x", std::string(40, 'x'));
  fs.addFile(caches + "/org.example.Tiny/x", std::string(3, 'x'));
  fs.addFile(kScanHome + "/.cache/huggingface/hub/m", std::string(900, 'x'));
  fs.addFile(kScanHome + "/.cache/pip/w", std::string(20, 'x'));
  fs.addFile(kScanHome + "/.npm/_cacache/index", std::string(60, 'x'));
  auto scanner = scannerOn(fs);
  auto app = scanner.scan(StorageCategory::appCaches, {});
  // Sorted by size: 60, 40 and 20. The four folders of 900 bytes are left out altogether and show
  // up neither here nor in infoBytes, whose 3 bytes are those of org.example.Tiny.
  EXPECT_EQ(titles(app), (std::vector<std::string>{"npm cache", "org.example.Big", "pip"}));
  EXPECT_EQ(app.items[0].detail, "~/.npm/_cacache");
  // Most items show the folder that holds them, here the parent of pip, while the npm cache above
  // shows its own path.
  EXPECT_EQ(app.items[2].detail, "~/.cache");
  EXPECT_EQ(app.infoBytes, 3);
  EXPECT_TRUE(app.present);

  MemoryFileSystem npmOnly;
  npmOnly.addFile(kScanHome + "/.npm/_cacache/index", std::string(60, 'x'));
  auto npm = scannerOn(npmOnly).scan(StorageCategory::appCaches, {});
  EXPECT_EQ(titles(npm), (std::vector<std::string>{"npm cache"}));
  // The npm cache alone does not make the category present, although it is listed. Do not take
  // present to mean that there are items.
  EXPECT_FALSE(npm.present);
  npmOnly.addFile(kScanHome + "/.npm/_cacache/index", std::string(5, 'x'));
  MemoryFileSystem smallNpm;
  smallNpm.addFile(kScanHome + "/.npm/_cacache/index", std::string(5, 'x'));
  auto small = scannerOn(smallNpm).scan(StorageCategory::appCaches, {});
  EXPECT_TRUE(small.items.empty());
  // An npm cache below the listing size vanishes together with its bytes, unlike a small folder in
  // Library/Caches, which is still counted.
  EXPECT_EQ(small.infoBytes, 0);

  MemoryFileSystem ollama;
  ollama.addFile(kScanHome + "/.ollama/models/blob", std::string(70, 'x'));
  auto ai = scannerOn(ollama).scan(StorageCategory::aiTools, {});
  EXPECT_TRUE(ai.items.empty());
  // The models are counted but not offered as an item, so the category is present with an empty
  // list.
  EXPECT_EQ(ai.infoBytes, 70);
  EXPECT_TRUE(ai.present);

  MemoryFileSystem library;
  library.addFile(kScanHome + "/Library/Preferences/com.gone.App.plist", std::string(50, 'x'),
                  kScanNow - 90 * kScanDay);
  library.addFile(kScanHome + "/Library/Preferences/com.gone.Tiny.plist", "x",
                  kScanNow - 90 * kScanDay);
  library.addFile(kScanHome + "/Library/Preferences/com.here.App.plist", std::string(50, 'x'),
                  kScanNow - 90 * kScanDay);
  library.addFile(kScanHome + "/Library/LaunchAgents/com.gone.sync.plist",
                  "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Label</key>"
                  "<string>com.gone.sync</string><key>Program</key>"
                  "<string>/opt/sync/bin/syncd</string></dict></plist>");
  library.addFolder("/System/Library/AssetsV2");
  library.addFolder("/System/Library/AssetsV2/com_apple_MobileAsset_UAF_FM_Overrides");
  library.addFolder("/System/Library/AssetsV2/com_apple_MobileAsset_UAF_FM_Visual");
  library.addFolder("/System/Library/AssetsV2/com_apple_MobileAsset_Other");
  auto scanner2 = scannerOn(library);
  auto unlisted = scanner2.scan(StorageCategory::leftovers, {});
  EXPECT_EQ(unlisted.note, "Checked once Kelvo has listed your apps.");
  EXPECT_FALSE(unlisted.present);
  EXPECT_TRUE(unlisted.items.empty());
  // Until this set is given, the scan cannot tell a leftover from the settings of an installed
  // app, so it gives only a note and lists nothing.
  scanner2.installedBundleIDs = std::set<std::string>{"com.here.App"};
  auto left = scanner2.scan(StorageCategory::leftovers, {});
  // Of the three preference files one belongs to an installed app and one has a single byte, which
  // leaves one. The launch agent is not listed here but under startupItems.
  EXPECT_EQ(titles(left), (std::vector<std::string>{"com.gone.App.plist"}));
  EXPECT_EQ(left.items[0].detail, "~/Library/Preferences");
  EXPECT_TRUE(left.present);

  auto agents = scanner2.scan(StorageCategory::startupItems, {});
  ASSERT_EQ(agents.items.size(), 1u);
  EXPECT_EQ(agents.items[0].title, "com.gone.sync");
  // The agent is listed because its program, /opt/sync/bin/syncd, does not exist in this file
  // system; the detail names only the last part of that path.
  EXPECT_EQ(agents.items[0].detail, "runs syncd, which is gone");
  EXPECT_EQ(agents.note, nullopt);
  EXPECT_EQ(scanner.scan(StorageCategory::startupItems, {}).note, "None found.");

  auto packs = scanner2.scan(StorageCategory::appleIntelligence, {});
  // Two of the three asset folders count; com_apple_MobileAsset_Other does not, so the number
  // depends on the folder names and not on how many there are.
  EXPECT_EQ(packs.note,
            "2 model packs installed. macOS protects their folder, so the size isn't shown "
            "(usually several GB).");
  EXPECT_TRUE(packs.present);
  auto none = scanner.scan(StorageCategory::appleIntelligence, {});
  EXPECT_EQ(none.note, "Not installed.");
  EXPECT_FALSE(none.present);
}

TEST(StorageScanTest, SnapshotNotes) {
  MemoryFileSystem fs;
  // The text is captured by value, so a lister stays usable after the string it was made from is
  // gone.
  auto lister = [](std::string text) { return [text](std::stop_token) { return text; }; };
  const std::string one = "com.apple.TimeMachine.2027-01-10-093000.local\n";
  const std::string three = one +
                            "com.apple.TimeMachine.2027-01-12-181500.local\n"
                            "com.apple.TimeMachine.2027-01-11-000000.local\n";
  auto scanner = scannerOn(fs, lister(one));
  // Zone and locale are fixed, because the note shows a local time and would otherwise change with
  // the machine.
  scanner.timeZone = *calendar::TimeZone::named("America/New_York");
  scanner.locale = "en_US";
  auto single = scanner.scan(StorageCategory::timeMachine, {});
  ASSERT_TRUE(single.note);
  // The comparison ends at the minutes, so it does not depend on how the locale spaces and writes
  // AM or PM.
  EXPECT_TRUE(single.note->starts_with("1 snapshot, newest Jan 10, 2027, 9:30")) << *single.note;
  EXPECT_TRUE(single.note->ends_with(". macOS doesn't report their size.")) << *single.note;
  EXPECT_TRUE(single.present);
  scanner.snapshotLister = lister(three);
  auto many = scanner.scan(StorageCategory::timeMachine, {});
  // The newest is found by date and not by position: 12 January stands second of three. 18:15 is
  // shown as 6:15.
  EXPECT_TRUE(many.note->starts_with("3 snapshots, newest Jan 12, 2027, 6:15")) << *many.note;
  // On Linux the tool is missing: the standard lister gives nothing.
  scanner.snapshotLister = &StorageScanner::listSnapshots;
  auto empty = scanner.scan(StorageCategory::timeMachine, {});
  EXPECT_EQ(empty.note, "No local snapshots right now.");
  EXPECT_FALSE(empty.present);
  EXPECT_TRUE(empty.items.empty());
  // A lister cut short by a stop gives no result at all.
  std::stop_source stop;
  // This lister asks for the stop itself and still returns a valid name. The scan has to check the
  // token after the lister returns, or it would report a listing that may be incomplete.
  scanner.snapshotLister = [&](std::stop_token) {
    stop.request_stop();
    return one;
  };
  EXPECT_THROW(scanner.scan(StorageCategory::timeMachine, stop.get_token()), Cancelled);
}

// The lister tool is read with a cap and a deadline, and a stop ends it at once.
TEST(StorageScanTest, ListerToolIsBoundedAndStoppable) {
  // Only standard output is returned; "two" goes to standard error and is dropped.
  EXPECT_EQ(StorageScanner::runLister("/bin/sh", {"-c", "echo one; echo two >&2"}, 20s, {}),
            "one\n");
  // A tool that cannot be started gives the same empty text as one that prints nothing.
  EXPECT_EQ(StorageScanner::runLister("/nonexistent/tmutil", {}, 20s, {}), "");
  // yes never ends by itself, so only the cap can finish this call. With 11 bytes a line, 1048576
  // bytes end one byte into a new line, and that piece has to be cut off for the text to end in a
  // whole line.
  auto huge = StorageScanner::runLister("/usr/bin/yes", {"0123456789"}, 20s, {});
  EXPECT_LE(huge.size(), 1u << 20);
  EXPECT_GT(huge.size(), (1u << 20) - 100);
  EXPECT_TRUE(huge.ends_with("0123456789\n"));
  // At the deadline the lines already read are kept. The exec puts sleep in the shell's place, so
  // no separate child is left holding the pipe open after the tool is ended.
  auto slow = StorageScanner::runLister(
      "/bin/sh", {"-c", "echo early; echo half-line; exec sleep 30"}, 300ms, {});
  EXPECT_EQ(slow, "early\nhalf-line\n");
  std::stop_source stop;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
  });
  auto started = std::chrono::steady_clock::now();
  // A stop gives an empty text although "x" may already have been read, unlike the deadline, which
  // keeps what came.
  EXPECT_EQ(
      StorageScanner::runLister("/bin/sh", {"-c", "echo x; exec sleep 30"}, 20s, stop.get_token()),
      "");
  // Far above the 100 ms after which the stop comes and far below the 20 s deadline, so a slow
  // machine passes but a stop that is ignored does not.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

// Every category on a temporary home on disk, scanned by the driver as nobody so that a
// folder's mode is binding; one run for all three homes.
TEST(StorageScanTest, EveryCategoryOnDisk) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as nobody";
  test::TempDir dir;
  const std::string home = dir.file("home");
  // ASSERT_TRUE needs a function that returns void, and a failure leaves only this lambda, not the
  // test.
  auto put = [](const std::string& path, std::size_t bytes) {
    ASSERT_TRUE(files::makeDirectories(files::parentPath(path)));
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
  };
  put(home + "/Library/Developer/Xcode/DerivedData/App-" + std::string(28, 'h') + "/f", 100);
  put(home + "/.gradle/caches/modules/f", 50);
  put(home + "/code/p/node_modules/x/index.js", 10);
  put(home + "/Library/Caches/com.apple.Safari/x", 999);
  put(home + "/Library/Caches/app.kelvo.Kelvo/x", 999);
  put(home + "/Library/Caches/org.example/x", 40);
  put(home + "/.cache/huggingface/x", 999);
  put(home + "/.cache/pip/x", 20);
  put(home + "/Library/Logs/app.log", 30);
  put(home + "/Downloads/old.zip", 25);
  put(home + "/.colima/disk", 80);
  put(home + "/.orbstack/disk", 90);
  put(home + "/.Trash/y", 10);
  ASSERT_TRUE(files::makeDirectories(home + "/Library/LaunchAgents"));
  put(dir.file("npm/.npm/_cacache/index"), 60);
  put(dir.file("ollama/.ollama/models/blob"), 70);
  // 40 days before the fixed present, well past the limit of 30 days for downloads. The date is
  // set after the file is written, since writing would make it new again.
  const std::string old = std::to_string(static_cast<long long>(1'800'000'000 - 40 * kScanDay));
  ASSERT_EQ(test::run({"touch", "-d", "@" + old, home + "/Downloads/old.zip"}).status, 0);
  ASSERT_EQ(test::run({"chown", "-R", "nobody:nogroup", dir.path()}).status, 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  // With mode 0 the scan as nobody cannot measure this folder. The docker line below then shows
  // only the 80 bytes of .colima, with a note that access is needed.
  ASSERT_EQ(::chmod((home + "/.orbstack").c_str(), 0), 0);

  const std::string driver = std::string(KELVO_TOOLS_DIR) + "/kelvo-storage-driver";
  // The shell gets the driver as $0 and the three homes as $1 to $3. The runs are joined with &&,
  // so a failure in any of them shows in the exit status.
  std::vector<std::string> argv = {"setpriv",
                                   "--reuid=nobody",
                                   "--regid=nogroup",
                                   "--clear-groups",
                                   "--",
                                   "sh",
                                   "-c",
                                   "\"$0\" scan \"$1\" xcode devCaches nodeModules appCaches logs "
                                   "downloads iosBackups aiTools leftovers startupItems docker "
                                   "simulators timeMachine appleIntelligence trash && "
                                   "\"$0\" scan \"$2\" appCaches && \"$0\" scan \"$3\" aiTools",
                                   driver,
                                   home,
                                   dir.file("npm"),
                                   dir.file("ollama")};
  auto run = test::run(argv);
  ::chmod((home + "/.orbstack").c_str(), 0700);
  ASSERT_EQ(run.status, 0) << run.err;
  // Each line gives the category, the number of items, the informational bytes, whether it is
  // present, and the note or a dash. The folders of 999 bytes add nothing to any line.
  // startupItems is present with no items, because its folder exists but is empty.
  EXPECT_EQ(run.out,
            "xcode 1 0 1 -\n"
            "devCaches 1 0 1 -\n"
            "nodeModules 1 0 1 -\n"
            "appCaches 2 0 1 -\n"
            "logs 1 0 1 -\n"
            "downloads 1 0 1 -\n"
            "iosBackups 0 0 0 -\n"
            "aiTools 0 0 0 -\n"
            "leftovers 0 0 0 Checked once Kelvo has listed your apps.\n"
            "startupItems 0 0 1 None found.\n"
            "docker 0 80 1 Kelvo needs Full Disk Access to measure this.\n"
            "simulators 0 0 0 -\n"
            "timeMachine 0 0 0 No local snapshots right now.\n"
            "appleIntelligence 0 0 0 Not installed.\n"
            "trash 0 10 1 -\n"
            "appCaches 1 0 0 -\n"
            "aiTools 0 70 1 -\n");
}

// A file system mounted right inside a scanned folder is left out of the listings, as the walk
// leaves out mounts below: a network share there could hang the scan. Run in a mount namespace
// of its own, where the tmpfs mounts need no more than root.
TEST(StorageScanTest, ListingsLeaveOutFileSystemsMountedInside) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  test::TempDir dir;
  const std::string home = dir.file("home");
  ASSERT_TRUE(files::makeDirectories(home + "/Downloads/share"));
  ASSERT_TRUE(files::makeDirectories(home + "/.cache/remote"));
  // The mounts are made to look 40 days old and hold 20000 bytes each, so both would be listed if
  // the scan did not leave them out.
  const std::string old = std::to_string(static_cast<long long>(1'800'000'000 - 40 * kScanDay));
  const std::string driver = std::string(KELVO_TOOLS_DIR) + "/kelvo-storage-driver";
  // $1 is the home, $2 the driver and $3 the old date. The date is set after the file is written,
  // because creating a file changes the folder's own date. Exit status 77 stands for a mount that
  // failed, which the test turns into a skip and not a failure.
  const std::string script =
      "for m in \"$1/Downloads/share\" \"$1/.cache/remote\"; do "
      "mount -t tmpfs -o size=1m tmpfs \"$m\" || exit 77; "
      "head -c 20000 /dev/zero > \"$m/f\"; touch -d \"@$3\" \"$m\"; done; "
      "exec \"$2\" scan \"$1\" downloads appCaches";
  auto run = test::run({"unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh",
                        home, driver, old});
  if (run.status == 77) GTEST_SKIP() << "no tmpfs could be mounted here";
  ASSERT_EQ(run.status, 0) << run.err;
  // Both categories are present, as their folders exist, but neither lists an item or counts a
  // byte of what is mounted.
  EXPECT_EQ(run.out,
            "downloads 0 0 1 Nothing older than 30 days.\n"
            "appCaches 0 0 1 -\n");
}

}  // namespace
}  // namespace kelvo
