// The storage scanner: one scan's settings, the folder walks that turn the storage categories'
// folders into items (the child listing, the old-downloads walk, the node_modules search), the
// rule each category follows, and the driver that scans a list of categories one after the
// other.
//
// A `StorageScanner` is a plain value, read-only while it scans. Scanning blocks: the caller
// runs `scanAll` on a worker of its own (a `BoundedDispatcher` task or a `std::jthread`) and
// cancels it through the `std::stop_token` it passes; `progress` is called on that thread.
// The size cache it shares is locked internally, and the project-activity source, the
// snapshot lister and the file system must be safe from any thread. The only failure is
// `Cancelled`: polled before each category, before each listed child and every 256 entries
// of a walk; nothing of an interrupted scan is returned. Unreadable things count 0 bytes or
// show as a note.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "Health/CleanupSchedule.h"
#include "Health/ProjectActivitySource.h"
#include "Health/SizeCache.h"
#include "Health/StorageCategory.h"
#include "Platform/Calendar.h"
#include "Platform/FileSystem.h"

namespace kelvo {

class StorageScanner {
 public:
  // Lists the local backup snapshots; called on the scan's thread, which the token may stop.
  using SnapshotLister = std::function<std::string(std::stop_token)>;
  using Progress = std::function<void(const StorageCategoryResult&)>;

  StorageScanner(std::string home, std::shared_ptr<SizeCache> cache, SizeMode mode,
                 std::int64_t downloadsOlderThanDays, Date now, std::int64_t minItemBytes,
                 int nodeModulesDepth, SnapshotLister snapshotLister);

  const std::string& home() const { return home_; }
  const std::shared_ptr<SizeCache>& cache() const { return cache_; }

  SizeMode mode;
  std::int64_t downloadsOlderThanDays;
  Date now;
  std::int64_t minItemBytes;
  int nodeModulesDepth;
  SnapshotLister snapshotLister;
  // Bundle identifiers of the installed apps; none until the desktop program has listed them.
  std::optional<std::set<std::string>> installedBundleIDs;
  CleanupExclusions exclusions;
  // None: node_modules folders are dated by their project folder's own date.
  std::shared_ptr<const ProjectActivitySource> projectActivity;
  std::int64_t inactiveAfterDays = 60;
  // The user's zone and ICU locale, for reading the snapshot list and writing its note.
  calendar::TimeZone timeZone = calendar::TimeZone::utc();
  std::string locale = "en_US_POSIX";
  // The disk (the POSIX one unless a test hands in another; it must outlive the scanner).
  const files::FileSystem* fileSystem = &files::posixFileSystem();
  // Stamps the size cache's entries; none: `now`.
  std::function<Date()> clock;

  // `path` with the home folder written as "~" (also when reached through its real path).
  static std::string tilde(const std::string& path, const std::string& home,
                           const files::FileSystem& fileSystem = files::posixFileSystem());
  // "13 days", "2 weeks", "2 months", "2 years".
  static std::string age(std::int64_t days);

  // The standard snapshot lister: "/usr/bin/tmutil listlocalsnapshots /". The empty text when
  // the tool is missing (always so on Linux) or the token stops it.
  static std::string listSnapshots(std::stop_token stop);
  // Runs a lister tool: its output (repaired UTF-8, at most 1 MiB of whole lines), standard
  // error to the null device. A tool still running at `timeout` or when `stop` is requested is
  // ended (SIGTERM to its group, then SIGKILL) and reaped; what it printed before is kept,
  // except after a stop, which gives the empty text.
  static std::string runLister(const std::string& executable,
                               const std::vector<std::string>& arguments,
                               std::chrono::milliseconds timeout, std::stop_token stop);

  // The title of an item at `url` in `category`.
  std::string title(const std::string& url, StorageCategory category) const;
  // Every non-hidden child of `roots` as an item (smaller ones counted in `infoBytes`).
  StorageCategoryResult childListing(const std::vector<std::string>& roots,
                                     StorageCategory category, std::stop_token stop) const;
  // The entries of `roots` added (or, without that date, modified) before the cut-off.
  StorageCategoryResult oldDownloads(const std::vector<std::string>& roots,
                                     std::stop_token stop) const;
  // The node_modules folders of the projects below the home folder.
  StorageCategoryResult nodeModules(std::stop_token stop) const;

  // One result per category, in order; `progress` (may be empty) sees each as it is done.
  std::vector<StorageCategoryResult> scanAll(const std::vector<StorageCategory>& categories,
                                             const Progress& progress, std::stop_token stop) const;
  // One category by its rule, without the excluded items.
  StorageCategoryResult scan(StorageCategory category, std::stop_token stop) const;

 private:
  // The note of a listing none of whose folders could be read.
  static constexpr const char* kFullDiskAccessNote = "Kelvo needs Full Disk Access to look here.";

  std::int64_t measure(const std::string& path, std::stop_token stop, bool useCache = true) const;
  // Whether `entry`, listed in a folder on `folderDevice`, is another file system mounted
  // there.
  bool mountedInside(const std::string& child, const files::DirectoryEntry& entry,
                     const std::optional<std::uint64_t>& folderDevice) const;
  std::optional<std::uint64_t> deviceOf(const std::string& folder) const;
  std::vector<std::string> existingRoots(StorageCategory category) const;
  StorageCategoryResult rawScan(StorageCategory category, std::stop_token stop) const;
  StorageCategoryResult appCaches(const std::vector<std::string>& roots,
                                  std::stop_token stop) const;
  StorageCategoryResult aiTools(const std::vector<std::string>& roots, std::stop_token stop) const;
  StorageCategoryResult leftovers(std::stop_token stop) const;
  StorageCategoryResult startupItems(const std::vector<std::string>& roots) const;
  StorageCategoryResult folderTotals(StorageCategory category,
                                     const std::vector<std::string>& roots,
                                     std::stop_token stop) const;
  StorageCategoryResult snapshots(std::stop_token stop) const;
  StorageCategoryResult modelPacks() const;

  std::string home_;
  std::shared_ptr<SizeCache> cache_;
};

}  // namespace kelvo
