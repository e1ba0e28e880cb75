// What the user picks in the launcher, and with which typed query: results picked often and
// lately rank higher (frecency), and more so for the query they were picked with.
//
// `FrecencyModel` is a plain value with pure operations; `FrecencyStore` owns one file and
// one lock, is safe to call from any thread, and never makes a reader wait on the disk.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Launcher/LauncherFiles.h"
#include "Platform/Calendar.h"
#include "Platform/UnwrittenChanges.h"

namespace kelvo {

struct FrecencyEntry {
  std::int64_t count = 0;                       // picks ever recorded; stops at the 64-bit maximum
  std::vector<Date> visits;                     // the latest picks, newest first, at most 10
  std::map<std::string, std::int64_t> queries;  // folded query -> picks, at most 12 keys
  bool operator==(const FrecencyEntry&) const = default;
};

struct FrecencyModel {
  std::map<std::string, FrecencyEntry> entries;  // by item identifier, used unchanged

  static constexpr std::size_t kMaxVisits = 10;
  static constexpr std::size_t kMaxQueries = 12;

  void record(const std::string& id, std::string_view query, Date at);
  void forget(const std::string& id);
  // The mean weight of the remembered visits by age, times the count; 0 without visits.
  double frecency(const std::string& id, Date now) const;
  // A multiplier of at least 1: exactly 1 for an item never picked.
  double boost(const std::string& id, std::string_view query, Date now) const;
  // Up to `limit` identifiers with a frecency above 0, highest first, ties by identifier.
  std::vector<std::string> top(std::int64_t limit, Date now) const;

  bool operator==(const FrecencyModel&) const = default;
};

// The file form: {"entries": {id: {"count", "queries", "visits"}}}, sorted keys, pretty, dates
// as ISO 8601 UTC in whole seconds. Every key is required when reading.
std::optional<std::string> encodeFrecency(const FrecencyModel& model);
std::optional<FrecencyModel> decodeFrecency(std::string_view json);

class FrecencyStore {
 public:
  using Clock = LauncherFiles::Clock;

  // Reads the file (again only when a save needs it); a missing or undecodable file gives an
  // empty model.
  // The clock defaults to the system's. Throws `files::FileInUseError` when another process
  // has the file open: it could only erase that process's changes or lose its own.
  explicit FrecencyStore(std::string path, Clock clock = {});

  FrecencyModel snapshot() const;
  // Each change writes the file and says whether the file now holds it (or a later change).
  // When it does not (a read-only folder, a file that could not be read or is another user's,
  // no lock), the change stays in memory and goes with the next save that succeeds, and the
  // desktop program shows that the launcher's picks could not be saved. Once the file can be
  // read again (or another process's save found since is read), the next change reads it and
  // counts this run's unsaved picks and forgets again on what it holds, item by item: an item
  // another process picked or forgot since keeps what that process saved
  // (`files::UnwrittenChanges`).
  //
  // Records a pick now (to the whole second, as the file keeps it) and writes the file.
  bool record(const std::string& id, std::string_view query);
  // Forgets the item and writes the file, also when there was nothing to forget.
  bool forget(const std::string& id);
  double boost(const std::string& id, std::string_view query) const;
  std::vector<std::string> top(std::int64_t limit) const;

 private:
  bool change(std::function<void(FrecencyModel&, Date)> apply);

  Clock clock_;
  mutable std::mutex mutex_;
  LauncherFiles::File file_;
  files::UnwrittenChanges<FrecencyModel> changes_;
  FrecencyModel model_;
};

}  // namespace kelvo
