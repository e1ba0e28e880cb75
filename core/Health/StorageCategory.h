// The fifteen storage categories the storage view sorts disk space into, the record of one
// found item and one category's result, the view's arithmetic, and the reader of the local
// backup-snapshot list.
//
// Plain values and pure functions, safe from any thread; `isUnder` and `excludes` ask the
// file system given to them for real paths only. The home folder is always passed in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Health/CleanupSafety.h"
#include "Platform/Calendar.h"
#include "Platform/FileSystem.h"

namespace kelvo {

enum class StorageCategory {
  xcode,
  devCaches,
  nodeModules,
  appCaches,
  logs,
  downloads,
  iosBackups,
  aiTools,
  leftovers,
  startupItems,
  docker,
  simulators,
  timeMachine,
  appleIntelligence,
  trash,
};

namespace storage {

const std::vector<StorageCategory>& allCases();
std::string toString(StorageCategory category);  // the raw value, also the id
std::optional<StorageCategory> fromString(std::string_view rawValue);
std::string title(StorageCategory category);
std::string symbol(StorageCategory category);
std::string explanation(StorageCategory category);
bool cleanable(StorageCategory category);
const std::vector<std::string>& cacheModelStores();

std::vector<std::string> roots(StorageCategory category, const std::string& home);
std::vector<std::string> excludedRoots(StorageCategory category, const std::string& home);
std::vector<std::string> reviewOnlyRoots(StorageCategory category, const std::string& home);
// Whether `path`, made canonical, lies in one of `roots` (made canonical) at a "/" boundary.
bool isUnder(const std::string& path, const std::vector<std::string>& roots,
             const std::string& home, const files::FileSystem& fileSystem);
bool excludes(StorageCategory category, const std::string& path, const std::string& home,
              const files::FileSystem& fileSystem);
// None for the five information-only categories.
std::optional<CleanupScope> scope(StorageCategory category, const std::string& home);

}  // namespace storage

struct StorageItem {
  std::string url;
  std::int64_t size = 0;
  std::optional<double> modified;
  std::string title;
  std::optional<std::string> detail;
  bool suggested = false;

  // `title` defaults to the last component of `url`.
  StorageItem(std::string url, std::int64_t size, std::optional<double> modified = std::nullopt,
              std::optional<std::string> title = std::nullopt,
              std::optional<std::string> detail = std::nullopt, bool suggested = false);
  const std::string& id() const { return url; }
  bool operator==(const StorageItem&) const = default;
};

struct StorageCategoryResult {
  StorageCategory category;
  std::vector<StorageItem> items;  // largest first when built; equal sizes keep their order
  std::int64_t infoBytes = 0;
  std::optional<std::string> note;
  bool present = false;

  StorageCategoryResult(StorageCategory category, std::vector<StorageItem> items,
                        std::int64_t infoBytes = 0, std::optional<std::string> note = std::nullopt,
                        bool present = false);
  std::string id() const { return storage::toString(category); }
  std::int64_t itemBytes() const;  // saturating
  std::int64_t total() const;      // saturating
  bool operator==(const StorageCategoryResult&) const = default;
};

namespace StorageMath {
std::int64_t total(const std::vector<StorageCategoryResult>& results);
std::int64_t reclaimable(const std::vector<StorageCategoryResult>& results);
// The largest `limit` categories' shares, then one share (no category) for the rest.
std::vector<std::pair<std::optional<StorageCategory>, double>> shares(
    const std::vector<StorageCategoryResult>& results, std::size_t limit);
}  // namespace StorageMath

namespace TimeMachineSnapshots {
// The snapshot instants of the snapshot lister's text, read in `zone` (passed in rather
// than taken from the process so the result depends on the arguments alone).
std::vector<double> parse(std::string_view text, const calendar::TimeZone& zone);
}  // namespace TimeMachineSnapshots

}  // namespace kelvo
