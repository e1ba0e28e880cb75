// How many bytes files and folder trees take: `DirectorySize::measure`, the one measuring
// operation of the storage view, and `SizeCache`, the folder totals it remembers between
// scans so that a folder whose own modification date has not changed is not walked again
// until its total grows too old.
//
// A `SizeCache` is shared by reference between scans and threads: every member is safe from
// any thread, and its one lock is never held while a folder is walked or the disk touched.
// `measure` keeps no state; several may run at once against one cache.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "Platform/Calendar.h"
#include "Platform/FileSystem.h"
#include "Platform/OrderedFile.h"

namespace kelvo {

// A storage scan (or one measurement in it) was cancelled; nothing of it is stored or returned.
class Cancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "The storage scan was cancelled."; }
};

// A walk of the scan looks whether it was stopped every this many entries, not at each one.
inline constexpr std::uint64_t kScanPollEvery = 256;

inline void throwIfScanStopped(const std::stop_token& stop) {
  if (stop.stop_requested()) throw Cancelled();
}

// Which size of a file is counted: the bytes it occupies on disk (its logical length where
// the file system reports no allocation), or its logical length.
enum class SizeMode { allocated, logical };

class SizeCache {
 public:
  struct Entry {
    std::int64_t size = 0;
    std::optional<Date> modified;  // the folder's own modification date when measured
    Date measuredAt = 0;
    bool operator==(const Entry&) const = default;
  };

  explicit SizeCache(double maxAge) : maxAge_(maxAge) {}
  SizeCache(const SizeCache&) = delete;
  SizeCache& operator=(const SizeCache&) = delete;

  double maxAge() const;
  void setMaxAge(double seconds);

  // The remembered total of `path` when its entry has the same modification date (both
  // absent, or the same instant) and is younger than `maxAge` at `now` (strictly).
  std::optional<std::int64_t> lookup(const std::string& path, std::optional<Date> modified,
                                     Date now) const;
  void store(const std::string& path, std::int64_t size, std::optional<Date> modified, Date now);
  // Drops the entries a change at `path` makes stale: its own, those below it and those of
  // every folder that holds it ("/a/b" keeps "/a/bc").
  void forget(const std::string& path);
  std::size_t count() const;
  // A copy of the entries (for tests and diagnostics).
  std::map<std::string, Entry> entries() const;

  // The cache file is held from the first `load` or `save` of a path for as long as the cache
  // lives (`files::OrderedFile`; a later call with another path lets it go and holds that
  // one): both throw `files::FileInUseError` when another process holds the file. A link at
  // the path is followed: its target is read and replaced, and the link stays.
  //
  // Writes the cache file atomically at mode 0600 (it names every measured folder of the
  // user). A file that did not decode is moved aside first; one that could not be opened or
  // read fails the save until a load reads it whole. A failure leaves the old file;
  // true when the file now holds the entries.
  bool save(const std::string& path) const;
  // Replaces every entry with those of the cache file at `path`. A file that is missing,
  // not a regular file, larger than 64 MiB or not a cache file leaves the entries unchanged;
  // the first load sweeps away temporaries of saves that were killed.
  void load(const std::string& path);

  // The cache file's text of `entries` (compact JSON, dates as seconds since 2001), and its
  // reader (nothing when one value does not read).
  static std::string encode(const std::map<std::string, Entry>& entries);
  static std::optional<std::map<std::string, Entry>> decode(std::string_view text);

 private:
  // Holds the file at `path` in `file_` (under `fileLock_`, which orders the file's loads and
  // saves and is taken before `lock_`, never while holding it); true when it was just opened.
  bool holdFile(const std::string& path) const;

  mutable std::mutex lock_;
  std::map<std::string, Entry> entries_;
  double maxAge_;
  mutable std::mutex fileLock_;
  mutable std::unique_ptr<files::OrderedFile> file_;
};

namespace DirectorySize {

// What a measurement needs of its surroundings: the file system, the clock the cache entries
// are stamped with (read before the look-up and again after the walk), and the token that
// cancels it.
struct Environment {
  const files::FileSystem& fileSystem;
  std::function<Date()> clock;
  std::stop_token stop = {};
};

// The size of the file at `path`, or the sum of the sizes of every file below the folder at
// `path` (hidden files and package insides included; folders themselves, links and what
// lies on another file system are not counted). A file with several hard links counts once
// per walk. A link, a missing or unreadable item count 0; an unreadable subfolder is skipped.
// With a cache, a folder's remembered total is used while it holds, and a finished walk is
// stored. Throws `Cancelled` when `environment.stop` is requested (polled every 256 entries
// and after the walk); nothing is stored then.
std::int64_t measure(const std::string& path, SizeMode mode, SizeCache* cache,
                     const Environment& environment);

}  // namespace DirectorySize

}  // namespace kelvo
