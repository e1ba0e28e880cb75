/*
 * Turns folders on disk into sized and titled storage items. The child listing and the downloads
 * listing read one level of each root and measure every kept child as a whole, while the
 * node_modules search first walks the home tree to collect folders and then measures them. All
 * sizes come from `measure`, which shares one cache between the listings. They differ on small
 * entries: the child listing adds them to `infoBytes`, the downloads listing keeps them as items
 * and the node_modules search drops them. A requested stop leaves each of them as a `Cancelled`
 * exception, without a partial result.
 */
#include "Health/StorageScanner.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>

#include "Health/ProjectActivity.h"
#include "Platform/Files.h"
#include "Platform/Numeric.h"
#include "Platform/Text.h"
#include "Platform/Url.h"

namespace kelvo {

namespace {

constexpr double kSecondsADay = 86400;
// Joins a project's path and its idle time, as in "~/work/shop · untouched 2 months".
constexpr const char* kIdleMarker = " \u00b7 untouched ";

// Whole days from `from` to `to`, truncated toward zero.
std::int64_t wholeDays(Date from, Date to) {
  // A span of 1.9 days gives 1, and half a day into the future gives 0. The saturating conversion
  // matters because casting a double that doesn't fit the integer type is undefined.
  return numeric::saturating<std::int64_t>(std::trunc((to - from) / kSecondsADay));
}

}  // namespace

// The parameters share the members' names, so `std::move(snapshotLister)` moves from the
// parameter. Settings without a parameter start with their defaults, and the caller changes them
// before the scan starts.
StorageScanner::StorageScanner(std::string home, std::shared_ptr<SizeCache> cache, SizeMode mode,
                               std::int64_t downloadsOlderThanDays, Date now,
                               std::int64_t minItemBytes, int nodeModulesDepth,
                               SnapshotLister snapshotLister)
    : mode(mode),
      downloadsOlderThanDays(downloadsOlderThanDays),
      now(now),
      minItemBytes(minItemBytes),
      nodeModulesDepth(nodeModulesDepth),
      snapshotLister(std::move(snapshotLister)),
      projectActivity(std::make_shared<FileSystemProjectActivity>()),
      home_(std::move(home)),
      cache_(std::move(cache)) {}

std::string StorageScanner::tilde(const std::string& path, const std::string& home,
                                  const files::FileSystem& fileSystem) {
  auto shortened = [&](const std::string& folder) -> std::optional<std::string> {
    // The slash test keeps a sibling with a longer name apart: with the home "/home/ann", the path
    // "/home/annex/a" stays whole, while "/home/ann/a" becomes "~/a". The home folder itself is
    // not shortened either.
    if (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/') {
      return "~" + path.substr(folder.size());
    }
    return std::nullopt;
  };
  if (auto out = shortened(home)) return *out;
  // The real path is asked for only when the plain comparison failed, which saves a file system
  // call in the usual case. A relative home is not resolved, as the answer would depend on the
  // working directory.
  if (home.starts_with('/')) {
    auto real = fileSystem.realPath(home);
    if (real.ok()) {
      if (auto out = shortened(*real.value)) return *out;
    }
  }
  return path;
}

// The limits are set so that weeks, months and years start at 2 and the plural fits: 14 days give
// "2 weeks", 59 give "8 weeks", 60 give "2 months", 729 give "24 months" and 730 give "2 years".
std::string StorageScanner::age(std::int64_t days) {
  if (days <= 13) return std::to_string(days) + " days";
  if (days < 60) return std::to_string(days / 7) + " weeks";
  if (days < 730) return std::to_string(days / 30) + " months";
  return std::to_string(days / 365) + " years";
}

// Without a `clock`, cache entries are stamped with the scan's fixed `now`, so one scan uses the
// same time throughout. `useCache` set to false passes a null cache.
std::int64_t StorageScanner::measure(const std::string& path, std::stop_token stop,
                                     bool useCache) const {
  std::function<Date()> stamp = clock;
  if (!stamp) stamp = [at = now] { return at; };
  DirectorySize::Environment environment{*fileSystem, std::move(stamp), std::move(stop)};
  return DirectorySize::measure(path, mode, useCache ? cache_.get() : nullptr, environment);
}

std::string StorageScanner::title(const std::string& url, StorageCategory category) const {
  const std::string name = files::lastPathComponent(url);
  const std::string parentFolder = files::parentPath(url);
  const std::string parent = files::lastPathComponent(parentFolder);
  switch (category) {
    // Cuts the long suffix from a build folder's name: "my-app-" followed by 28 letters becomes
    // "my-app". Searching for the last dash keeps the dashes of the project's own name, and a
    // short tail such as "app" in "my-app" is no suffix, so that name stays whole.
    case StorageCategory::xcode: {
      std::size_t dash = name.rfind('-');
      if (parent == "DerivedData" && dash != std::string::npos &&
          text::graphemeCount(std::string_view(name).substr(dash + 1)) >= 20) {
        return name.substr(0, dash);
      }
      return name;
    }
    case StorageCategory::devCaches:
    case StorageCategory::aiTools: {
      std::string label = parent;
      // These folder names say nothing on their own, so the folder above is added without its
      // outer dots: ".foo/cache/bar" becomes "foo cache: bar", while "models/bar" is simply
      // "models: bar".
      if (parent == "cache" || parent == "caches" || parent == "store" || parent == "hub") {
        const std::string grandparent = files::lastPathComponent(files::parentPath(parentFolder));
        std::string_view trimmed = grandparent;
        while (!trimmed.empty() && trimmed.front() == '.') trimmed.remove_prefix(1);
        while (!trimmed.empty() && trimmed.back() == '.') trimmed.remove_suffix(1);
        label = std::string(trimmed) + " " + parent;
      }
      return label + ": " + name;
    }
    case StorageCategory::iosBackups:
      // Counts graphemes and not bytes, so a character is never split. "abcdefghijkl" becomes
      // "Backup abcdefgh…".
      return "Backup " + std::string(text::graphemePrefix(name, 8)) + "\u2026";
    default:
      return name;
  }
}

// A listing measures each child as a walk of its own, which stays on that child's device. A
// network or FUSE share mounted right inside a scanned folder would be walked whole, and could
// hang the scan, so the listings leave such children out, as the walk leaves out mounts below.
bool StorageScanner::mountedInside(const std::string& child, const files::DirectoryEntry& entry,
                                   const std::optional<std::uint64_t>& folderDevice) const {
  // When the device of the folder or the child is unknown, the child counts as not mounted and is
  // measured as usual. Plain files return early and cost no extra call.
  if (!entry.isDirectory || !folderDevice) return false;
  auto facts = fileSystem->linkStat(child);
  return facts.ok() && facts.value->device != *folderDevice;
}

std::optional<std::uint64_t> StorageScanner::deviceOf(const std::string& folder) const {
  auto facts = fileSystem->linkStat(folder);
  if (!facts.ok()) return std::nullopt;
  return facts.value->device;
}

// `present` follows from the roots passed in, so a folder that exists but can't be read is still
// shown, with its note.
StorageCategoryResult StorageScanner::childListing(const std::vector<std::string>& roots,
                                                   StorageCategory category,
                                                   std::stop_token stop) const {
  std::vector<StorageItem> items;
  std::int64_t infoBytes = 0;
  bool unreadable = false;
  for (const auto& root : roots) {
    auto listed = fileSystem->list(root);
    if (!listed.ok()) {
      unreadable = true;
      continue;
    }
    const std::string detail = tilde(root, home_, *fileSystem);
    const auto device = deviceOf(root);
    for (const auto& entry : *listed.value) {
      if (entry.isHidden()) continue;
      throwIfScanStopped(stop);
      const std::string child = files::join(root, entry.name);
      // Has to come before `measure`, which would otherwise start its walk inside the mounted file
      // system.
      if (mountedInside(child, entry, device)) continue;
      const std::int64_t size = measure(child, stop);
      if (size < minItemBytes) {
        infoBytes = numeric::addSaturating(infoBytes, size);
        continue;
      }
      items.emplace_back(child, size, entry.modified, title(child, category), detail, false);
    }
  }
  std::optional<std::string> note;
  // If another root gave items, the note is left out and the readable part stands alone.
  if (unreadable && items.empty()) note = kFullDiskAccessNote;
  return StorageCategoryResult(category, std::move(items), infoBytes, std::move(note),
                               !roots.empty());
}

StorageCategoryResult StorageScanner::oldDownloads(const std::vector<std::string>& roots,
                                                   std::stop_token stop) const {
  // With a limit of 30 days, an entry dated exactly 30 days before `now` is not old yet, because
  // the comparison below is strict. One dated 30.5 days before is listed as "30 days old".
  const Date cutoff = now - static_cast<double>(downloadsOlderThanDays) * kSecondsADay;
  std::vector<StorageItem> items;
  bool unreadable = false;
  for (const auto& root : roots) {
    auto listed = fileSystem->list(root);
    if (!listed.ok()) {
      unreadable = true;
      continue;
    }
    const auto device = deviceOf(root);
    for (const auto& entry : *listed.value) {
      if (entry.isHidden()) continue;
      throwIfScanStopped(stop);
      // Linux records no added date, so on disk an old download goes by its modification date.
      std::optional<Date> date = entry.added ? entry.added : entry.modified;
      // An entry without a date is left out, since its age can't be shown. Checking the date
      // before measuring spares the walk through recent folders.
      if (!date || !(*date < cutoff)) continue;
      const std::string child = files::join(root, entry.name);
      if (mountedInside(child, entry, device)) continue;
      const std::int64_t size = measure(child, stop);
      items.emplace_back(child, size, date, entry.name,
                         std::to_string(wholeDays(*date, now)) + " days old", false);
    }
  }
  std::optional<std::string> note;
  // Unlike in `childListing`, one unreadable root sets the note even when items were found
  // elsewhere.
  if (unreadable) {
    note = "Kelvo needs access to your Downloads folder to look here.";
  } else if (items.empty()) {
    note = "Nothing older than " + std::to_string(downloadsOlderThanDays) + " days.";
  }
  return StorageCategoryResult(StorageCategory::downloads, std::move(items), 0, std::move(note),
                               !roots.empty());
}

StorageCategoryResult StorageScanner::nodeModules(std::stop_token stop) const {
  static constexpr std::array<std::string_view, 6> kSkippedAtTop{
      "Library", "Applications", "Pictures", "Movies", "Music", ".Trash"};
  files::VisitOptions options;
  options.skipHidden = true;
  options.skipPackageInsides = true;
  options.statNonFolders = false;  // only folders matter here
  std::vector<std::string> found;
  std::uint64_t seen = 0;
  bool cancelled = false;
  // A negative depth counts as 0, since a direct conversion to the unsigned type would give a huge
  // limit.
  const std::size_t depthLimit =
      nodeModulesDepth < 0 ? 0 : static_cast<std::size_t>(nodeModulesDepth);
  const files::VisitEnd end =
      fileSystem->walk(home_, options, [&](const files::VisitedEntry& entry) {
        // Sets a flag and stops the walk, and `Cancelled` is thrown only after `walk` has
        // returned.
        if (++seen % kScanPollEvery == 0 && stop.stop_requested()) {
          cancelled = true;
          return files::VisitStep::stop;
        }
        // Applies only directly below the home folder, so a project at "code/Music" is still
        // searched.
        if (entry.depth == 1) {
          for (std::string_view skipped : kSkippedAtTop) {
            if (entry.name == skipped) return files::VisitStep::skipDescendants;
          }
        }
        if (entry.info.type != files::FileType::directory) return files::VisitStep::proceed;
        // The name is tested before the depth. With a limit of 4, a node_modules folder at depth 4
        // is therefore still found, while other folders at that depth are not entered.
        if (entry.name != "node_modules") {
          return entry.depth >= depthLimit ? files::VisitStep::skipDescendants
                                           : files::VisitStep::proceed;
        }
        found.emplace_back(entry.path);  // nested node_modules folders are never visited
        return files::VisitStep::skipDescendants;
      });
  if (cancelled) throw Cancelled();
  if (end == files::VisitEnd::rootUnreadable) {
    return StorageCategoryResult(StorageCategory::nodeModules, {}, 0, std::nullopt, false);
  }
  std::vector<StorageItem> items;
  for (const auto& folder : found) {
    throwIfScanStopped(stop);
    const std::int64_t size = measure(folder, stop);
    if (size < minItemBytes) continue;  // counted nowhere
    const std::string project = files::parentPath(folder);
    std::optional<Date> date;
    // The age is that of the project, not of node_modules itself. The project folder's own
    // modification date is used only when no activity source is set or the source has no answer.
    if (projectActivity) date = projectActivity->lastActive(url::fileURL(project, true));
    if (!date) {
      auto info = fileSystem->linkStat(project);
      if (info.ok()) date = info.value->modified;
    }
    // Stays 0 for an unknown date, and a date in the future is raised to 0, so neither looks idle.
    std::int64_t idle = 0;
    if (date) idle = std::max<std::int64_t>(0, wholeDays(*date, now));
    std::string detail = tilde(project, home_, *fileSystem);
    // Fourteen days is where `age` changes to weeks, so shorter idle times are not mentioned.
    if (date && idle >= 14) detail += kIdleMarker + age(idle);
    // Titled after the project, as the found folders all have the same name. With the default of
    // 60 days, a project idle for 75 days reads "untouched 2 months" and is suggested, while one
    // idle for 20 days reads "untouched 2 weeks" and is not.
    items.emplace_back(folder, size, date, files::lastPathComponent(project), std::move(detail),
                       idle >= inactiveAfterDays);
  }
  return StorageCategoryResult(StorageCategory::nodeModules, std::move(items), 0, std::nullopt,
                               true);
}

}  // namespace kelvo
