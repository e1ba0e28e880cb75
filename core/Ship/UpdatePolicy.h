// Whether the assistant should offer the user a newer release of itself: when a check is due,
// which addresses to fetch, and what one answer of the release service means. The desktop
// program makes the requests and acts on the outcome.
//
// Pure functions of their arguments (the running version text, the answer's status and bytes,
// whether pre-releases may be offered, the current time), safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Endpoints.h"
#include "Platform/Calendar.h"
#include "Ship/GitHubRelease.h"
#include "Ship/SemanticVersion.h"

namespace kelvo {

namespace UpdateCheckResult {

struct UpToDate {
  std::optional<SemanticVersion> latest;  // none when no release was usable
  bool operator==(const UpToDate&) const = default;
};
struct Available {
  GitHubRelease release;
  SemanticVersion version;
  bool operator==(const Available&) const = default;
};
struct NoInstallableAsset {
  GitHubRelease release;
  SemanticVersion version;
  std::string reason;  // why the release was passed over, an English sentence for the user
  bool operator==(const NoInstallableAsset&) const = default;
};
struct Failed {
  std::string message;  // an English sentence for the user
  bool operator==(const Failed&) const = default;
};
struct Unpublished {
  bool operator==(const Unpublished&) const = default;
};
struct RateLimited {
  bool operator==(const RateLimited&) const = default;
};

using Value =
    std::variant<UpToDate, Available, NoInstallableAsset, Failed, Unpublished, RateLimited>;

}  // namespace UpdateCheckResult

namespace UpdatePolicy {

inline const std::string latestReleaseURL =
    std::string(Endpoints::kelvoReleases) + "/api/apps/kelvo/releases/latest";
inline const std::string releasesURL =
    std::string(Endpoints::kelvoReleases) + "/api/apps/kelvo/releases";
inline const std::string releasesPage = std::string(Endpoints::kelvoReleases) + "/projects/kelvo";
inline constexpr double checkInterval = 86'400;

// Due with no last check, after `interval` seconds, and when the clock went backwards.
bool isDue(std::optional<Date> lastCheck, Date now, double interval);

UpdateCheckResult::Value interpret(std::int64_t status, std::string_view data,
                                   std::string_view current, bool allowPrerelease);
UpdateCheckResult::Value interpretList(std::int64_t status, std::string_view data,
                                       std::string_view current, bool allowPrerelease);
UpdateCheckResult::Value evaluate(std::string_view current, const GitHubRelease& release,
                                  bool allowPrerelease);

// The releases that may be offered at all (not drafts, a readable tag, pre-releases only when
// wanted), in input order.
std::vector<GitHubRelease> eligible(const std::vector<GitHubRelease>& releases,
                                    std::string_view current, bool allowPrerelease);
// The highest eligible release with an installable archive; the first of equal versions.
std::optional<GitHubRelease> pick(const std::vector<GitHubRelease>& releases,
                                  std::string_view current, bool allowPrerelease);
// The release to evaluate: a newer installable one before a still newer one that cannot be.
std::optional<GitHubRelease> choose(const std::vector<GitHubRelease>& releases,
                                    std::string_view current, bool allowPrerelease);

}  // namespace UpdatePolicy

}  // namespace kelvo
