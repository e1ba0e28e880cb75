/*
 * Finds old chat-app attachments that could be cleaned up. A fixed rule per app gives its own
 * folders and the names it downloads under; candidates() first goes through those folders, then
 * through Downloads, where the quarantine record must name the app. Both phases feed one filter
 * for age, arrival and partial files, and share one set of seen paths. scope() builds its roots
 * from the same folders, so the two must stay in step.
 */
#include "Health/MessagingDownloads.h"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

#include "Health/SizeCache.h"
#include "Platform/Files.h"
#include "Platform/Text.h"

namespace kelvo {

namespace {

// In lower case, because isPartial lowercases a name's extension before comparing:
// "movie.CRDOWNLOAD" counts as partial.
constexpr std::array<std::string_view, 5> kPartialExtensions{"download", "part", "partial",
                                                             "crdownload", "tmp"};

bool isPartial(const std::string& name) {
  const std::string extension = text::lowercased(files::pathExtension(name));
  return std::find(kPartialExtensions.begin(), kPartialExtensions.end(), extension) !=
         kPartialExtensions.end();
}

}  // namespace

// Built on the first call and shared afterwards. A rule without folders can only yield files from
// Downloads, through its agent names.
const std::vector<MessagingDownloadsRule>& MessagingDownloadsRule::all() {
  static const std::vector<MessagingDownloadsRule> rules{
      {"slack",
       "Slack",
       {"Downloads/Slack", "Library/Containers/com.tinyspeck.slackmacgap/Data/Downloads"},
       {"Slack"}},
      {"whatsapp",
       "WhatsApp",
       {"Downloads/WhatsApp", "Library/Containers/net.whatsapp.WhatsApp/Data/Downloads"},
       {"WhatsApp"}},
      {"telegram",
       "Telegram",
       {"Downloads/Telegram Desktop", "Library/Containers/ru.keepcoder.Telegram/Data/Downloads"},
       {"Telegram", "Telegram Desktop"}},
      {"signal", "Signal", {}, {"Signal"}},
      {"discord", "Discord", {}, {"Discord"}},
      {"teams", "Microsoft Teams", {}, {"Microsoft Teams", "Microsoft Teams (work or school)"}},
  };
  return rules;
}

CleanupScope MessagingDownloadsRule::scope(const std::string& home) const {
  std::vector<std::string> roots;
  for (const auto& folder : folders) roots.push_back(files::join(home, folder));
  const std::string downloads = files::join(home, "Downloads");
  // Downloads also holds files from other sources, so DownloadedBy pairs this root with the app's
  // agent names.
  roots.push_back(downloads);
  return CleanupScope{
      app + " downloads", std::move(roots), CleanupScope::DownloadedBy{agents, downloads}, {}};
}

std::vector<std::string> MessagingDownloadsRule::existingFolders(
    const std::string& home, const files::FileSystem& fileSystem) const {
  std::vector<std::string> out;
  for (const auto& folder : folders) {
    std::string path = files::join(home, folder);
    if (fileSystem.linkStat(path).ok()) out.push_back(std::move(path));
  }
  return out;
}

std::vector<StorageItem> MessagingDownloadsRule::candidates(
    const std::string& home, std::int64_t olderThanDays, std::optional<Date> since, Date now,
    const files::FileSystem& fileSystem, const QuarantineSource& quarantine) const {
  // With 30 days the cutoff is 2,592,000 seconds before `now`.
  const Date cutoff = now - static_cast<double>(olderThanDays) * 86400.0;
  std::set<std::string> seen;
  std::vector<StorageItem> out;
  // The measurement gets the same fixed `now` as the cutoff, not a running clock.
  const DirectorySize::Environment environment{fileSystem, [now] { return now; }};

  auto consider = [&](const std::string& folder, const files::DirectoryEntry& entry,
                      std::optional<Date> quarantined) {
    if (entry.isSymlink || isPartial(entry.name)) return;
    const std::string path = files::join(folder, entry.name);
    if (!seen.insert(path).second) return;
    // A quarantine date takes precedence over the directory entry's own arrival date; the
    // app-folder phase passes none.
    const std::optional<Date> added = quarantined ? quarantined : entry.added;
    std::optional<Date> latest = added;
    // The later date counts: a file that arrived 90 days ago but was edited 5 days ago stays out
    // under a 30-day limit. An entry with neither date is left out, as its age is unknown.
    if (entry.modified && (!latest || *entry.modified > *latest)) latest = entry.modified;
    if (!latest || !(*latest < cutoff)) return;
    // Only arrival is compared with `since`; an entry whose arrival is unknown passes.
    if (since && added && *added < *since) return;
    // Measured last, so that only entries which passed every filter cost a size measurement.
    const std::int64_t size =
        DirectorySize::measure(path, SizeMode::allocated, nullptr, environment);
    out.emplace_back(path, size, latest, entry.name, app, false);
  };

  for (const auto& folder : existingFolders(home, fileSystem)) {
    auto listed = fileSystem.list(folder);
    // One unreadable folder does not stop the others or the Downloads phase.
    if (!listed.ok()) continue;
    for (const auto& entry : *listed.value) {
      if (!entry.isHidden()) consider(folder, entry, std::nullopt);
    }
  }

  std::set<std::string> names;
  for (const auto& agent : agents) names.insert(text::lowercased(agent));
  const std::string downloads = files::join(home, "Downloads");
  auto listed = fileSystem.list(downloads);
  if (listed.ok()) {
    for (const auto& entry : *listed.value) {
      // Folders are skipped here, which also keeps an app's own folder inside Downloads, such as
      // Downloads/Slack, from becoming a candidate as a whole.
      if (entry.isHidden() || entry.isDirectory) continue;
      auto recorded = quarantine.agent(files::join(downloads, entry.name));
      // Whole names are compared, ignoring case, so each variant an app records needs its own
      // entry in `agents`.
      if (!recorded || !names.contains(text::lowercased(recorded->name))) continue;
      consider(downloads, entry, recorded->date);
    }
  }
  return out;
}

}  // namespace kelvo
