/*
 * Decides what one answer of the release service means for the running version. `interpret`
 * handles a single release and `interpretList` a list; both turn any status but 200 into an
 * outcome at once, then decode the data and leave the judgement of a release to `evaluate`. For a
 * list, `choose` first narrows it to one release through `eligible`, `pick` and `highest`.
 */
#include "Ship/UpdatePolicy.h"

namespace kelvo::UpdatePolicy {

namespace R = UpdateCheckResult;

namespace {

// A running pre-release opts in by itself: on 1.2.0-rc.1, rc.2 can be offered without the setting.
// An unreadable running version doesn't.
bool wantsPrereleases(std::string_view current, bool allowPrerelease) {
  if (allowPrerelease) return true;
  auto running = SemanticVersion::parse(current);
  return running && running->isPrerelease();
}

bool countsAsPrerelease(const GitHubRelease& release, const SemanticVersion& version) {
  return release.prerelease || version.isPrerelease();
}

// The release with the highest version among `releases` (each with a readable tag), the first
// of equals: a later one replaces the best only when the best is strictly below it. `<` is no
// strict weak ordering, so no sort may stand in for this walk.
std::optional<GitHubRelease> highest(const std::vector<GitHubRelease>& releases) {
  std::optional<GitHubRelease> best;
  std::optional<SemanticVersion> bestVersion;
  for (const GitHubRelease& release : releases) {
    auto version = release.version();
    if (!version) continue;
    // `best` and `bestVersion` are set together, so the second holds a value whenever the first
    // does.
    if (!best || *bestVersion < *version) {
      best = release;
      bestVersion = std::move(version);
    }
  }
  return best;
}

R::Value byStatus(std::int64_t status) {
  if (status == 403 || status == 429) return R::RateLimited{};
  if (status == 404) return R::Unpublished{};
  return R::Failed{"The update server answered " + std::to_string(status) + "."};
}

}  // namespace

bool isDue(std::optional<Date> lastCheck, Date now, double interval) {
  if (!lastCheck) return true;
  const double elapsed = now - *lastCheck;
  // A negative elapsed time counts as due, or a clock set back by a month would hold off checks
  // for that month and the interval.
  return elapsed >= interval || elapsed < 0;
}

R::Value interpret(std::int64_t status, std::string_view data, std::string_view current,
                   bool allowPrerelease) {
  if (status != 200) return byStatus(status);
  auto decoded = GitHubRelease::decode(data);
  if (!decoded.release) return R::Failed{"The update server sent a release Kelvo couldn't read."};
  return evaluate(current, *decoded.release, allowPrerelease);
}

R::Value interpretList(std::int64_t status, std::string_view data, std::string_view current,
                       bool allowPrerelease) {
  if (status != 200) return byStatus(status);
  auto list = decodeReleaseList(data);
  if (!list) return R::Failed{"The update server sent a release list Kelvo couldn't read."};
  std::vector<GitHubRelease> releases;
  // An element that can't be read is skipped, so one bad entry doesn't spoil the list.
  for (auto& element : *list) {
    if (element.release) releases.push_back(std::move(*element.release));
  }
  if (auto chosen = choose(releases, current, allowPrerelease)) {
    return evaluate(current, *chosen, allowPrerelease);
  }
  // Readable releases of which none is eligible mean there is nothing to offer; a list with no
  // readable release counts as unpublished.
  if (!releases.empty()) return R::UpToDate{std::nullopt};
  return R::Unpublished{};
}

R::Value evaluate(std::string_view current, const GitHubRelease& release, bool allowPrerelease) {
  auto version = release.version();
  if (!version) {
    return R::Failed{"The latest release has an unreadable version (" + release.tagName + ")."};
  }
  // Drafts and unwanted pre-releases are tested here too, because `interpret` comes straight here
  // without `eligible`.
  if (release.draft) return R::UpToDate{std::nullopt};
  if (countsAsPrerelease(release, *version) && !wantsPrereleases(current, allowPrerelease)) {
    return R::UpToDate{version};
  }
  auto running = SemanticVersion::parse(current);
  // An unreadable running version can't be compared, so nothing is offered.
  if (!running || !(*running < *version)) return R::UpToDate{version};
  if (release.appArchive()) return R::Available{release, *version};
  return R::NoInstallableAsset{release, *version, release.archiveRefusal().value_or("")};
}

std::vector<GitHubRelease> eligible(const std::vector<GitHubRelease>& releases,
                                    std::string_view current, bool allowPrerelease) {
  const bool prereleases = wantsPrereleases(current, allowPrerelease);
  std::vector<GitHubRelease> out;
  for (const GitHubRelease& release : releases) {
    if (release.draft) continue;
    auto version = release.version();
    if (!version) continue;
    if (!prereleases && countsAsPrerelease(release, *version)) continue;
    out.push_back(release);
  }
  return out;
}

std::optional<GitHubRelease> pick(const std::vector<GitHubRelease>& releases,
                                  std::string_view current, bool allowPrerelease) {
  std::vector<GitHubRelease> installable;
  // `eligible` returns copies, so moving out of them leaves the caller's list intact.
  for (auto& release : eligible(releases, current, allowPrerelease)) {
    if (release.appArchive()) installable.push_back(std::move(release));
  }
  return highest(installable);
}

std::optional<GitHubRelease> choose(const std::vector<GitHubRelease>& releases,
                                    std::string_view current, bool allowPrerelease) {
  // With 1.0.0 running, an installable 1.1.0 wins over a 1.2.0 without an archive. With 1.1.0
  // running it is no longer newer, so 1.2.0 is chosen and `evaluate` reports it as not
  // installable.
  if (auto p = pick(releases, current, allowPrerelease)) {
    auto running = SemanticVersion::parse(current);
    // `eligible` kept only readable tags, so `version()` has a value here.
    if (!running || *running < *p->version()) return p;
  }
  return highest(eligible(releases, current, allowPrerelease));
}

}  // namespace kelvo::UpdatePolicy
