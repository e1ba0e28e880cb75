// The one file of a JSON store that keeps its list in memory and rewrites the file whole after
// each change: read once when the store starts, written in the order of the changes, and never
// destroying a file it could not read.
//
// Every member is safe to call from any thread. A store changes its list under its own lock,
// takes a `ticket` under that same lock, encodes outside it and then calls `write`: writes run
// one at a time, and one whose ticket is older than the last written is dropped, so an older
// list never replaces a newer one on disk. Nothing is queued: a write returns once its own bytes
// are on disk, were dropped as stale, or could not be written.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::files {

class OrderedFile {
 public:
  // Seconds since 1970, for naming the copy of an unreadable file.
  using Clock = std::function<double()>;

  // Without a path the store lives in memory: `load` gives nothing and `write` does nothing.
  // `now` is the system clock when not given.
  explicit OrderedFile(std::optional<std::string> path, Clock now = {});
  OrderedFile(const OrderedFile&) = delete;
  OrderedFile& operator=(const OrderedFile&) = delete;

  const std::optional<std::string>& path() const { return path_; }

  // What `decode` (bytes to a std::optional) makes of the regular file at the path, read once
  // when the store starts. Nothing when there is no regular file there (a link is not
  // followed); anything else at the path is never moved aside. A regular file that is larger
  // than `maxBytes`, cannot be read or does not decode gives nothing and is moved aside before
  // the first write. Temporaries left beside the file by writers that were killed mid-write
  // (see `removeAbandonedTemporaries`) are removed first.
  template <class Decode>
  auto load(std::uint64_t maxBytes, Decode decode) -> decltype(decode(std::string_view())) {
    auto bytes = read(maxBytes);
    if (!bytes) return std::nullopt;
    auto decoded = decode(std::string_view(*bytes));
    if (!decoded) markUnreadable();
    return decoded;
  }

  // For a store that decodes the file itself: what was read could not be used, so it is moved
  // aside before the first write.
  void markUnreadable();

  // The place of a change among all changes; take it under the lock the change was made under.
  std::uint64_t ticket();

  // Replaces the file with `bytes` unless a later ticket's bytes are already there: creates the
  // parent folder (0700) when missing, first moves an unreadable file aside with `moveAside`
  // (once; while that fails nothing is written), then writes atomically with mode 0600.
  // Failures are not reported: the store keeps its list and the next change writes it whole.
  void write(std::uint64_t ticket, std::string_view bytes);
  // The same, with `now` (seconds since 1970) naming the aside copy instead of the clock.
  void write(std::uint64_t ticket, std::string_view bytes, double now);

 private:
  std::optional<std::string> read(std::uint64_t maxBytes);
  void writeAt(std::uint64_t ticket, std::string_view bytes, std::optional<double> now);

  const std::optional<std::string> path_;
  const Clock now_;
  std::atomic<std::uint64_t> issued_{0};

  std::mutex writeLock_;  // one writer at a time; guards the file and the fields below
  std::uint64_t written_ = 0;
  bool moveAsideFirst_ = false;
};

}  // namespace kelvo::files
