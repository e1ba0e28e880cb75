// The one policy every removal passes before anything is moved: whether an item may leave
// the disk under a cleanup's scope, and if not, the short reason shown beside it.
//
// Pure functions over the `files::FileSystem` and `QuarantineSource` they are given; safe
// from any thread. The check resolves real paths, tests existence, reads link destinations
// and quarantine facts; it never opens or changes an item. Comparisons are case-sensitive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Health/LeftoverDetector.h"
#include "Platform/FileSystem.h"

namespace kelvo {

struct CleanupScope {
  struct Named {
    std::string name;
    bool operator==(const Named&) const = default;
  };
  struct PathExtension {
    std::string extension;
    bool operator==(const PathExtension&) const = default;
  };
  struct DownloadedBy {
    std::vector<std::string> agents;
    std::string downloadsRoot;
    bool operator==(const DownloadedBy&) const = default;
  };
  struct Any {
    bool operator==(const Any&) const = default;
  };
  struct BundleIDNamed {
    bool operator==(const BundleIDNamed&) const = default;
  };
  using ItemRule = std::variant<Named, PathExtension, DownloadedBy, Any, BundleIDNamed>;

  std::string id;
  std::vector<std::string> allowedRoots;
  ItemRule rule;
  std::vector<std::string> excludedRoots;
  bool operator==(const CleanupScope&) const = default;
};

struct CleanupVerdict {
  std::optional<std::string> refusal;  // none means allowed
  static CleanupVerdict allowed() { return {}; }
  static CleanupVerdict refused(std::string reason) { return {std::move(reason)}; }
  bool isAllowed() const { return !refusal.has_value(); }
  bool operator==(const CleanupVerdict&) const = default;
};

// The real folder an allowed item was judged in, so that the move can insist on that very
// folder (same device and inode) and never follow a link swapped in after the check.
struct CheckedParent {
  std::string realPath;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const CheckedParent&) const = default;
};

struct CleanupSafety {
  static const std::vector<std::string>& systemPrefixes();
  static const std::vector<std::string>& exactRefusals();
  static const std::vector<std::string>& homeFolders();

  static CleanupVerdict check(const std::string& path, const CleanupScope& scope,
                              const std::string& home, const files::FileSystem& fileSystem,
                              const QuarantineSource& quarantine);
  // The same verdict, with the real parent folder when the item is allowed.
  static std::pair<CleanupVerdict, std::optional<CheckedParent>> checkWithParent(
      const std::string& path, const CleanupScope& scope, const std::string& home,
      const files::FileSystem& fileSystem, const QuarantineSource& quarantine);

  // A folder path that may not exist yet, resolved through its nearest existing ancestor;
  // the missing tail stays as written. `home` expands a leading "~".
  static std::string canonicalRoot(const std::string& path, const std::string& home,
                                   const files::FileSystem& fileSystem);
  // The real path of an existing absolute path; none for a relative or unresolvable one.
  static std::optional<std::string> canonical(const std::string& path,
                                              const files::FileSystem& fileSystem);
};

}  // namespace kelvo
