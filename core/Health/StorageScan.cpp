// The scan driver and the rule each storage category follows.
#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "Health/LeftoverDetector.h"
#include "Health/StorageScanner.h"
#include "Platform/ChildProcess.h"
#include "Platform/Files.h"
#include "Platform/Numeric.h"
#include "Platform/Text.h"

namespace kelvo {

namespace {

// Paths relative to the home folder, without a leading slash, because `aiTools` joins each one to
// `home_`.
constexpr std::array<std::string_view, 3> kLocalModelFolders{".ollama/models", ".lmstudio/models",
                                                             ".cache/lm-studio/models"};
// The last path component by which `appCaches` tells npm's cache from the other cache roots. That
// folder becomes one item, and its children are not listed.
constexpr std::string_view kNpmCacheName = "_cacache";
// Children of a cache root whose names start with this are skipped before they are measured, so
// they appear neither as items nor in `infoBytes`.
constexpr std::string_view kPlatformCachePrefix = "com.apple.";
constexpr std::string_view kModelPackPrefix = "com_apple_MobileAsset_UAF_FM_";
constexpr std::int64_t kLeftoverQuietDays = 30;
// A snapshot list is a few lines per snapshot; more than this is no list of ours.
constexpr std::size_t kListerBytes = 1 << 20;
// Thirty seconds for the whole run, reading and exit together, since `runLister` turns it into a
// single deadline.
constexpr std::chrono::milliseconds kListerTimeout{30'000};
constexpr std::chrono::milliseconds kListerGrace{200};

}  // namespace

// Collects output chunk by chunk until the tool closes its output, the size limit is reached, the
// deadline passes or a stop is requested. A tool that can't be started gives the empty text, so
// `snapshots` reports it the same way as a tool that listed nothing.
std::string StorageScanner::runLister(const std::string& executable,
                                      const std::vector<std::string>& arguments,
                                      std::chrono::milliseconds timeout, std::stop_token stop) {
  process::ChildOptions options;
  options.executable = executable;
  options.arguments = arguments;
  options.pipeInput = false;
  options.pipeOutput = true;
  // Standard error gets no pipe because nothing here reads it, and a full unread pipe would block
  // the tool.
  options.pipeError = false;
  auto child = process::ChildProcess::spawn(options);
  if (!child) return {};
  // Fixed once before the loop, so a tool that keeps printing small chunks can't extend its time.
  // The final wait for its exit uses the same deadline.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string text;
  bool ended = false;
  while (true) {
    auto chunk = child->read(deadline, stop);
    using Kind = process::ChildProcess::Chunk::Kind;
    if (chunk.kind == Kind::output) {
      text += chunk.bytes;
      if (text.size() >= kListerBytes) break;  // cut below, at the last whole line
      continue;
    }
    // This returns before the trimming below, so a stop discards even the complete lines already
    // read.
    if (chunk.kind == Kind::stopped) {
      child->stop(kListerGrace);
      return {};
    }
    // Only a normal end sets `ended`. With any other kind that gets here, the last line may be
    // incomplete, and the trimming below relies on this flag to know it.
    ended = chunk.kind == Kind::end;
    break;
  }
  // When the output was cut, the tool is stopped without waiting for it. When the output ended,
  // the tool has until the deadline to exit by itself. If it doesn't, it is stopped too, but its
  // text is complete and stays untrimmed.
  if (!ended || !child->wait(deadline)) child->stop(kListerGrace);
  // The search for the last newline starts inside the limit, so "a\nb\nc" is cut to "a\nb\n". For
  // empty text the subtraction wraps to the largest size, which `rfind` accepts as "from the end".
  // It then finds nothing and the text stays empty.
  if (!ended || text.size() > kListerBytes) {
    // What came before a cut is kept in whole lines only, so no half-read date is taken.
    std::size_t lineEnd = text.rfind('\n', std::min(text.size(), kListerBytes) - 1);
    text.resize(lineEnd == std::string::npos ? 0 : lineEnd + 1);
  }
  return text::repairUTF8(text);
}

// The signature matches `SnapshotLister`, so this function can be given to the constructor as it
// is.
std::string StorageScanner::listSnapshots(std::stop_token stop) {
  return runLister("/usr/bin/tmutil", {"listlocalsnapshots", "/"}, kListerTimeout, std::move(stop));
}

// Keeps the order of `storage::roots`. The callers that set `present` from `!roots.empty()` depend
// on missing folders being dropped here. A folder that exists but can't be listed stays in, so
// that its rule can show the access note.
std::vector<std::string> StorageScanner::existingRoots(StorageCategory category) const {
  std::vector<std::string> out;
  for (auto& root : storage::roots(category, home_)) {
    if (fileSystem->linkStat(root).ok()) out.push_back(std::move(root));
  }
  return out;
}

// Runs the categories strictly one after another. `Cancelled` leaves through here and drops the
// whole vector, but `progress` has by then already seen the categories finished earlier.
std::vector<StorageCategoryResult> StorageScanner::scanAll(
    const std::vector<StorageCategory>& categories, const Progress& progress,
    std::stop_token stop) const {
  std::vector<StorageCategoryResult> results;
  results.reserve(categories.size());
  for (StorageCategory category : categories) {
    throwIfScanStopped(stop);
    StorageCategoryResult result = scan(category, stop);
    // Must come before the move below, which empties `result`.
    if (progress) progress(result);
    results.push_back(std::move(result));
  }
  return results;
}

// Exclusions are applied after the category's rule has run, so excluded items are still measured.
// Their bytes leave the result and are not moved to `infoBytes`, and the note stays as the rule
// wrote it.
StorageCategoryResult StorageScanner::scan(StorageCategory category, std::stop_token stop) const {
  StorageCategoryResult result = rawScan(category, stop);
  if (!exclusions.paths.empty()) {
    std::erase_if(result.items, [&](const StorageItem& item) {
      return exclusions.excludes(item.url, *fileSystem);
    });
  }
  return result;
}

StorageCategoryResult StorageScanner::rawScan(StorageCategory category,
                                              std::stop_token stop) const {
  // There is no default case, so a compiler can warn when a new category has no rule. The return
  // after the switch only serves a value outside the enumeration.
  switch (category) {
    case StorageCategory::xcode:
    case StorageCategory::devCaches:
    case StorageCategory::logs:
    case StorageCategory::iosBackups:
      return childListing(existingRoots(category), category, stop);
    case StorageCategory::nodeModules:
      return nodeModules(stop);
    case StorageCategory::appCaches:
      return appCaches(existingRoots(category), stop);
    case StorageCategory::downloads:
      return oldDownloads(existingRoots(category), stop);
    case StorageCategory::aiTools:
      return aiTools(existingRoots(category), stop);
    case StorageCategory::leftovers:
      return leftovers(stop);
    case StorageCategory::startupItems:
      return startupItems(existingRoots(category));
    case StorageCategory::docker:
    case StorageCategory::simulators:
    case StorageCategory::trash:
      return folderTotals(category, existingRoots(category), stop);
    case StorageCategory::timeMachine:
      return snapshots(stop);
    case StorageCategory::appleIntelligence:
      return modelPacks();
  }
  return StorageCategoryResult(category, {});
}

// Works in two passes over the same roots: first the ordinary cache folders, child by child, then
// npm's cache as a single item. The note is settled between them, so an npm item doesn't hide that
// the other folders were unreadable.
StorageCategoryResult StorageScanner::appCaches(const std::vector<std::string>& roots,
                                                std::stop_token stop) const {
  const auto excluded = storage::excludedRoots(StorageCategory::appCaches, home_);
  std::vector<StorageItem> items;
  std::int64_t infoBytes = 0;
  bool unreadable = false;
  bool anyCacheRoot = false;
  for (const auto& root : roots) {
    if (files::lastPathComponent(root) == kNpmCacheName) continue;
    anyCacheRoot = true;
    auto listed = fileSystem->list(root);
    if (!listed.ok()) {
      unreadable = true;
      continue;
    }
    const std::string detail = tilde(root, home_, *fileSystem);
    const auto device = deviceOf(root);
    for (const auto& entry : *listed.value) {
      // The name tests come first because they need no file system call, unlike the exclusion and
      // mount checks. All of them come before `measure`, which may walk a large tree.
      if (entry.isHidden() || entry.name.starts_with(kPlatformCachePrefix)) continue;
      const std::string child = files::join(root, entry.name);
      if (storage::isUnder(child, excluded, home_, *fileSystem)) continue;
      if (mountedInside(child, entry, device)) continue;
      throwIfScanStopped(stop);
      const std::int64_t size = measure(child, stop);
      if (size < minItemBytes) {
        // Small children are too many to list, but their bytes still count towards the category.
        // With a minimum of 100, children of 40 and 30 bytes add 70 here.
        infoBytes = numeric::addSaturating(infoBytes, size);
        continue;
      }
      items.emplace_back(child, size, entry.modified, entry.name, detail, false);
    }
  }
  std::optional<std::string> note;
  if (unreadable && items.empty()) note = kFullDiskAccessNote;
  for (const auto& root : roots) {
    if (files::lastPathComponent(root) != kNpmCacheName) continue;
    const std::int64_t size = measure(root, stop);
    if (size >= minItemBytes) {
      items.emplace_back(root, size, std::nullopt, "npm cache", "~/.npm/_cacache", false);
    }
  }
  return StorageCategoryResult(StorageCategory::appCaches, std::move(items), infoBytes,
                               std::move(note), anyCacheRoot);
}

StorageCategoryResult StorageScanner::aiTools(const std::vector<std::string>& roots,
                                              std::stop_token stop) const {
  StorageCategoryResult listing = childListing(roots, StorageCategory::aiTools, stop);
  // Local models are counted but never offered: they are removed inside their own app.
  for (std::string_view relative : kLocalModelFolders) {
    const std::string folder = files::join(home_, relative);
    if (!fileSystem->linkStat(folder).ok()) continue;
    listing.infoBytes = numeric::addSaturating(listing.infoBytes, measure(folder, stop));
  }
  // A model folder with content makes the category present even when none of its own roots exist.
  listing.present = listing.present || listing.infoBytes > 0;
  return listing;
}

// Needs the list of installed apps to tell which folders are left over. An unset list means not
// known yet and ends with a note, while an empty set counts as a real list and is passed to the
// detector. Candidates below the minimum size are dropped without being counted.
StorageCategoryResult StorageScanner::leftovers(std::stop_token stop) const {
  if (!installedBundleIDs) {
    return StorageCategoryResult(StorageCategory::leftovers, {}, 0,
                                 "Checked once Kelvo has listed your apps.", false);
  }
  std::vector<StorageItem> items;
  for (const auto& candidate :
       LeftoverDetector::candidates(files::join(home_, "Library"), *installedBundleIDs, now,
                                    kLeftoverQuietDays, *fileSystem)) {
    throwIfScanStopped(stop);
    const std::int64_t size = measure(candidate, stop);
    if (size < minItemBytes) continue;
    items.emplace_back(candidate, size, std::nullopt, files::lastPathComponent(candidate),
                       tilde(files::parentPath(candidate), home_, *fileSystem), false);
  }
  return StorageCategoryResult(StorageCategory::leftovers, std::move(items), 0, std::nullopt, true);
}

// Agents are listed whatever their size, since the reason to show them is the missing program and
// not the space they take. The size cache is bypassed for these files.
StorageCategoryResult StorageScanner::startupItems(const std::vector<std::string>& roots) const {
  std::vector<StorageItem> items;
  for (const auto& root : roots) {
    for (const auto& agent : OrphanedLaunchAgents::find(root, *fileSystem)) {
      // A property list is tiny and never a folder: no cancellation to honour here.
      const std::int64_t size = measure(agent.url, std::stop_token{}, false);
      items.emplace_back(agent.url, size, std::nullopt, agent.label,
                         "runs " + files::lastPathComponent(agent.program) + ", which is gone",
                         false);
    }
  }
  std::optional<std::string> note;
  if (items.empty()) note = "None found.";
  return StorageCategoryResult(StorageCategory::startupItems, std::move(items), 0, std::move(note),
                               true);
}

// Gives one total and no items, so nothing in these categories can be picked singly.
StorageCategoryResult StorageScanner::folderTotals(StorageCategory category,
                                                   const std::vector<std::string>& roots,
                                                   std::stop_token stop) const {
  std::int64_t total = 0;
  bool unreadable = false;
  for (const auto& root : roots) {
    // The listing is only a probe and its entries are not used. Without it, an unreadable folder
    // would count as 0 bytes and look empty. One unreadable root is enough for the note, even when
    // the others were measured.
    if (!fileSystem->list(root).ok()) {
      unreadable = true;
      continue;
    }
    total = numeric::addSaturating(total, measure(root, stop));
  }
  std::optional<std::string> note;
  if (unreadable) note = "Kelvo needs Full Disk Access to measure this.";
  return StorageCategoryResult(category, {}, total, std::move(note), !roots.empty());
}

// Reports a count and the newest date in the note, with no bytes. Without a lister the text is
// empty, which gives the same result as having no snapshots.
StorageCategoryResult StorageScanner::snapshots(std::stop_token stop) const {
  std::string text = snapshotLister ? snapshotLister(stop) : std::string();
  // A lister cut short by the stop gives no result, never a partial one.
  throwIfScanStopped(stop);
  std::vector<Date> dates = TimeMachineSnapshots::parse(text, timeZone);
  if (dates.empty()) {
    return StorageCategoryResult(StorageCategory::timeMachine, {}, 0,
                                 "No local snapshots right now.", false);
  }
  // Takes the maximum, so the note doesn't depend on the order in which the tool printed the
  // snapshots.
  const Date newest = *std::max_element(dates.begin(), dates.end());
  std::string note = std::to_string(dates.size()) + " snapshot" + (dates.size() == 1 ? "" : "s") +
                     ", newest " +
                     calendar::format(newest, calendar::FormatStyle::mediumStyle,
                                      calendar::FormatStyle::shortStyle, timeZone, locale) +
                     ". macOS doesn't report their size.";
  return StorageCategoryResult(StorageCategory::timeMachine, {}, 0, std::move(note), true);
}

// Counts matching names in the first root only and measures nothing.
StorageCategoryResult StorageScanner::modelPacks() const {
  const auto roots = storage::roots(StorageCategory::appleIntelligence, home_);
  std::size_t count = 0;
  if (!roots.empty()) {
    auto listed = fileSystem->list(roots.front());
    if (listed.ok()) {
      for (const auto& entry : *listed.value) {
        if (entry.name.starts_with(kModelPackPrefix)) ++count;
      }
    }
  }
  if (count == 0) {
    return StorageCategoryResult(StorageCategory::appleIntelligence, {}, 0, "Not installed.",
                                 false);
  }
  return StorageCategoryResult(StorageCategory::appleIntelligence, {}, 0,
                               std::to_string(count) +
                                   " model packs installed. macOS protects their folder, so the "
                                   "size isn't shown (usually several GB).",
                               true);
}

}  // namespace kelvo
