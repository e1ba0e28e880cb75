/*
 * Finds the newest modification date among a project's Git files and direct folder entries, and
 * turns such a date into whole days of inactivity. `install` and `source` share one locked slot,
 * while `inactiveDays` uses the source it is handed and never looks in that slot.
 */
#include "Health/ProjectActivity.h"

#include <array>
#include <cmath>
#include <mutex>
#include <string_view>
#include <utility>

#include "Platform/Files.h"
#include "Platform/Numeric.h"
#include "Platform/Url.h"

namespace kelvo {

namespace {

constexpr std::array<std::string_view, 9> kIgnoredNames{
    "node_modules", ".git", "dist", "build", ".next", ".turbo", ".cache", "coverage", ".DS_Store"};
constexpr std::array<std::string_view, 3> kVersionControlFiles{".git/index", ".git/HEAD",
                                                               ".git/FETCH_HEAD"};

// NaN must not get in: once stored as `latest`, it would make every later comparison false and
// block real dates.
void keepLatest(std::optional<Date>& latest, std::optional<Date> date) {
  if (date && std::isfinite(*date) && (!latest || *date > *latest)) latest = date;
}

struct Installed {
  std::mutex lock;
  std::shared_ptr<const ProjectActivitySource> source =
      std::make_shared<FileSystemProjectActivity>();
};

Installed& installed() {
  static Installed shared;
  return shared;
}

}  // namespace

std::optional<Date> FileSystemProjectActivity::lastActive(const std::string& projectAddress) const {
  std::optional<std::string> folder = url::localFilePath(projectAddress);
  if (!folder) return std::nullopt;
  std::optional<Date> latest;
  // A file that cannot be read is skipped, so a folder without Git is still dated by its entries.
  for (std::string_view relative : kVersionControlFiles) {
    auto info = fileSystem_.linkStat(files::join(*folder, relative));
    if (info.ok()) keepLatest(latest, info.value->modified);
  }
  auto entries = fileSystem_.list(*folder);
  if (entries.ok()) {
    for (const auto& entry : *entries.value) {
      bool ignored = false;
      for (std::string_view name : kIgnoredNames) ignored = ignored || entry.name == name;
      if (!ignored) keepLatest(latest, entry.modified);
    }
  }
  return latest;
}

namespace ProjectActivity {

void install(std::shared_ptr<const ProjectActivitySource> source) {
  // Replacing null here means `source` never returns an empty pointer.
  if (!source) source = std::make_shared<FileSystemProjectActivity>();
  Installed& shared = installed();
  std::lock_guard guard(shared.lock);
  shared.source = std::move(source);
}

std::shared_ptr<const ProjectActivitySource> source() {
  Installed& shared = installed();
  std::lock_guard guard(shared.lock);
  return shared.source;
}

std::optional<std::int64_t> inactiveDays(const std::string& projectAddress,
                                         const ProjectActivitySource& source, Date now) {
  std::optional<Date> last = source.lastActive(projectAddress);
  if (!last) return std::nullopt;
  // Truncation counts full days only: 172,799 seconds gives 1, 172,800 gives 2.
  std::int64_t days = numeric::saturating<std::int64_t>(std::trunc((now - *last) / 86400.0));
  return days < 0 ? 0 : days;
}

}  // namespace ProjectActivity

}  // namespace kelvo
