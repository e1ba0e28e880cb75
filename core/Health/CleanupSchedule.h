// The user's cleanup exclusions and the automatic-cleanup schedule, with the decisions the
// desktop program asks of them (is a run due, is the disk low, what may be taken) and the
// texts it shows. Both records are stored by the desktop program as strict JSON.
//
// Plain values and pure functions, safe from any thread; the current time and the calendar
// are parameters, and only `CleanupExclusions` asks the file system (for real paths).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Health/SafeTrash.h"
#include "Health/StorageCategory.h"
#include "Platform/Calendar.h"

namespace kelvo {

struct CleanupExclusions {
  std::set<std::string> paths;

  void add(const std::string& path, const files::FileSystem& fileSystem);
  void remove(const std::string& path, const files::FileSystem& fileSystem);
  bool excludes(const std::string& path, const files::FileSystem& fileSystem) const;

  std::string toJSON() const;
  static std::optional<CleanupExclusions> fromJSON(std::string_view text);
  bool operator==(const CleanupExclusions&) const = default;
};

struct CleanupSchedule {
  enum class Frequency { off, daily, weekly };

  Frequency frequency = Frequency::off;
  int hour = 10;
  int weekday = 2;  // 1 is Sunday
  bool whenDiskLow = false;
  std::int64_t lowDiskBytes = 15'000'000'000;

  static const std::vector<StorageCategory>& autoCategories();

  bool isOn() const { return frequency != Frequency::off || whenDiskLow; }
  // None when off, or when a stored hour or weekday is out of range (never due).
  std::optional<double> nextRun(double after, const calendar::Calendar& cal) const;
  bool isDue(std::optional<double> lastRun, double now, const calendar::Calendar& cal) const;
  bool lowDiskDue(std::int64_t free, std::int64_t total, std::optional<double> lastLowDiskRun,
                  double now, bool waitingOnTrash) const;

  static std::optional<CleanupScope> scope(StorageCategory category, const std::string& home);
  static bool takes(const std::string& path, StorageCategory category, const std::string& home,
                    const files::FileSystem& fileSystem);
  static std::string summary(const TrashReport& report);
  static bool trashStillHolds(std::int64_t moved, std::int64_t freeAtRun, std::int64_t freeNow);
  static std::string emptyTrashHint(std::int64_t moved);

  std::string toJSON() const;
  static std::optional<CleanupSchedule> fromJSON(std::string_view text);
  bool operator==(const CleanupSchedule&) const = default;
};

std::string toString(CleanupSchedule::Frequency frequency);
std::optional<CleanupSchedule::Frequency> frequencyFromString(std::string_view text);

}  // namespace kelvo
