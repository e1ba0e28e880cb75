/*
 * Works out from stored settings when an unattended cleanup is due and which items it may touch,
 * and writes both records as JSON and reads them back. A timed run goes from isDue through nextRun
 * to the calendar, while lowDiskDue decides separately from disk figures. Both scope and takes
 * admit just the autoCategories and hold back the same review-only folders. Exclusions are matched
 * in the written and the resolved form of a path, because the stored set can hold either.
 */
#include "Health/CleanupSchedule.h"

#include <algorithm>

#include "Platform/ByteCount.h"
#include "Platform/CalendarValue.h"
#include "Platform/Numeric.h"
#include "Platform/RecordJson.h"

namespace kelvo {

namespace {

constexpr double kDay = 86'400;
constexpr double kWeek = 604'800;

// Falls back to the path as written when it cannot be resolved, so an item that is missing can
// still be excluded.
std::string canonicalForm(const std::string& path, const files::FileSystem& fileSystem) {
  if (auto real = CleanupSafety::canonical(path, fileSystem)) return *real;
  return path;
}

// The added slash keeps siblings apart: "/a/bc" is not below "/a/b", but "/a/b/c" is. A folder is
// not below itself, so callers test equality separately.
bool below(const std::string& path, const std::string& folder) {
  return path.starts_with(folder + "/");
}

}  // namespace

std::string toString(CleanupSchedule::Frequency frequency) {
  switch (frequency) {
    case CleanupSchedule::Frequency::off:
      return "off";
    case CleanupSchedule::Frequency::daily:
      return "daily";
    case CleanupSchedule::Frequency::weekly:
      return "weekly";
  }
  // Reached only by a value outside the enum.
  return "off";
}

std::optional<CleanupSchedule::Frequency> frequencyFromString(std::string_view text) {
  if (text == "off") return CleanupSchedule::Frequency::off;
  if (text == "daily") return CleanupSchedule::Frequency::daily;
  if (text == "weekly") return CleanupSchedule::Frequency::weekly;
  return std::nullopt;
}

void CleanupExclusions::add(const std::string& path, const files::FileSystem& fileSystem) {
  paths.insert(canonicalForm(path, fileSystem));
}

void CleanupExclusions::remove(const std::string& path, const files::FileSystem& fileSystem) {
  paths.erase(canonicalForm(path, fileSystem));
  // The entry may be stored as written, if it could not be resolved when added or came in through
  // fromJSON, so both forms are erased.
  paths.erase(path);
}

bool CleanupExclusions::excludes(const std::string& path,
                                 const files::FileSystem& fileSystem) const {
  std::string canonical = canonicalForm(path, fileSystem);
  if (paths.contains(canonical) || paths.contains(path)) return true;
  // An excluded folder covers everything inside it, at any depth.
  return std::any_of(paths.begin(), paths.end(), [&](const std::string& stored) {
    return below(canonical, stored) || below(path, stored);
  });
}

std::string CleanupExclusions::toJSON() const {
  recordjson::Out object = recordjson::Out::object();
  object["paths"] = recordjson::Out::array();
  for (const auto& p : paths) object["paths"].push_back(p);
  return recordjson::encode(object);
}

std::optional<CleanupExclusions> CleanupExclusions::fromJSON(std::string_view text) {
  auto decoded = recordjson::decode<CleanupExclusions>(text, {}, [](const recordjson::In& doc) {
    const auto& object = recordjson::requireObject(doc);
    CleanupExclusions exclusions;
    for (const auto& p : recordjson::requireArray(recordjson::required(object, "paths"))) {
      // Paths are taken as stored, without resolving them, since no file system is at hand here;
      // repeated ones collapse in the set.
      exclusions.paths.insert(recordjson::readString(p));
    }
    return exclusions;
  });
  return std::move(decoded.value);
}

const std::vector<StorageCategory>& CleanupSchedule::autoCategories() {
  static const std::vector<StorageCategory> categories{
      StorageCategory::appCaches, StorageCategory::logs, StorageCategory::xcode,
      StorageCategory::devCaches};
  return categories;
}

std::optional<double> CleanupSchedule::nextRun(double after, const calendar::Calendar& cal) const {
  switch (frequency) {
    case Frequency::off:
      return std::nullopt;
    case Frequency::daily:
      return calendar::nextDate(cal, after, hour, 0);
    case Frequency::weekly:
      return calendar::nextDate(cal, after, hour, 0, weekday);
  }
  return std::nullopt;
}

bool CleanupSchedule::isDue(std::optional<double> lastRun, double now,
                            const calendar::Calendar& cal) const {
  if (frequency == Frequency::off) return false;
  // With no earlier run, counting starts one period back. For a daily run at 10, first checked at
  // 09:00, the base is 09:00 yesterday and the next time is 10:00 yesterday, so it is due at once.
  // Only the first scheduled time after the base matters, so several missed runs lead to a single
  // one.
  double base = lastRun ? *lastRun : now - (frequency == Frequency::daily ? kDay : kWeek);
  auto next = nextRun(base, cal);
  return next && *next <= now;
}

bool CleanupSchedule::lowDiskDue(std::int64_t free, std::int64_t total,
                                 std::optional<double> lastLowDiskRun, double now,
                                 bool waitingOnTrash) const {
  if (!whenDiskLow || total < 1 || waitingOnTrash) return false;
  // The larger limit wins. With the default 15 GB, a 1 TB disk counts as low under 50 GB, while a
  // 200 GB disk, whose five percent is 10 GB, keeps the 15 GB limit. Free space equal to the limit
  // is not low.
  auto fivePercent = numeric::saturating<std::int64_t>(static_cast<double>(total) * 0.05);
  std::int64_t threshold = std::max(lowDiskBytes, fivePercent);
  if (free >= threshold) return false;
  // A disk that stays low starts a run at most once in 24 hours, counted from the last low-disk
  // run.
  return !lastLowDiskRun || now - *lastLowDiskRun > kDay;
}

std::optional<CleanupScope> CleanupSchedule::scope(StorageCategory category,
                                                   const std::string& home) {
  const auto& allowed = autoCategories();
  if (std::find(allowed.begin(), allowed.end(), category) == allowed.end()) return std::nullopt;
  auto own = storage::scope(category, home);
  if (!own) return std::nullopt;
  // An unattended run has nobody to look items over, so review-only folders join the folders the
  // category already excludes.
  for (auto& root : storage::reviewOnlyRoots(category, home)) own->excludedRoots.push_back(root);
  return own;
}

// Tests one path against the same exclusions that scope sets. It does not check that the path
// belongs to the category, so true means only that nothing here holds it back.
bool CleanupSchedule::takes(const std::string& path, StorageCategory category,
                            const std::string& home, const files::FileSystem& fileSystem) {
  const auto& allowed = autoCategories();
  if (std::find(allowed.begin(), allowed.end(), category) == allowed.end()) return false;
  auto roots = storage::reviewOnlyRoots(category, home);
  for (auto& root : storage::excludedRoots(category, home)) roots.push_back(root);
  return !storage::isUnder(path, roots, home, fileSystem);
}

std::string CleanupSchedule::summary(const TrashReport& report) {
  if (report.moved.empty()) return "Nothing needed cleaning.";
  return report.summary() +
         ". The space comes back when you empty the Trash; until then you can put anything back.";
}

bool CleanupSchedule::trashStillHolds(std::int64_t moved, std::int64_t freeAtRun,
                                      std::int64_t freeNow) {
  if (moved <= 0) return false;
  // Judges by free space alone: growth under half of what was moved means the Trash was not
  // emptied. With 10 GB moved and 50 GB free at the run, 54 GB now gives true and 55 GB gives
  // false.
  return numeric::subtractSaturating(freeNow, freeAtRun) < moved / 2;
}

std::string CleanupSchedule::emptyTrashHint(std::int64_t moved) {
  return bytecount::text(moved, bytecount::Style::file) +
         " from the last cleanup is still in the Trash. Space is only freed when you empty it.";
}

std::string CleanupSchedule::toJSON() const {
  recordjson::Out object = recordjson::Out::object();
  object["frequency"] = toString(frequency);
  object["hour"] = hour;
  object["weekday"] = weekday;
  object["whenDiskLow"] = whenDiskLow;
  object["lowDiskBytes"] = lowDiskBytes;
  return recordjson::encode(object);
}

std::optional<CleanupSchedule> CleanupSchedule::fromJSON(std::string_view text) {
  auto decoded = recordjson::decode<CleanupSchedule>(text, {}, [](const recordjson::In& doc) {
    const auto& object = recordjson::requireObject(doc);
    CleanupSchedule schedule;
    auto frequency = frequencyFromString(recordjson::requiredString(object, "frequency"));
    if (!frequency) {
      // An unknown word rejects the whole record instead of passing as "off".
      throw recordjson::DecodeError(recordjson::ErrorKind::dataCorrupted,
                                    "Unknown cleanup frequency.");
    }
    schedule.frequency = *frequency;
    schedule.hour = recordjson::readInteger<int>(recordjson::required(object, "hour"));
    schedule.weekday = recordjson::readInteger<int>(recordjson::required(object, "weekday"));
    schedule.whenDiskLow = recordjson::readBool(recordjson::required(object, "whenDiskLow"));
    schedule.lowDiskBytes = recordjson::readInt64(recordjson::required(object, "lowDiskBytes"));
    return schedule;
  });
  return std::move(decoded.value);
}

}  // namespace kelvo
