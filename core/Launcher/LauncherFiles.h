// The two rules every launcher file shares (frecency, quick links, hotkeys, the app grid):
// where the files live and how they are written, and the one file location a launcher store
// owns, which reads leniently, never destroys what it could not read, and lets the newest
// model reach the disk last.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Platform/OrderedFile.h"

namespace kelvo::LauncherFiles {

// The folder "Kelvo" in the user's application-support folder; not created here.
std::string defaultDirectory();

// Seconds since 1970 now; stores take a clock so tests can fix the time, and default to
// `systemNow`.
using Clock = std::function<double()>;

// Larger launcher files count as undecodable; they are never read whole.
inline constexpr std::uint64_t kMaxFileBytes = 16u << 20;

// One store's file, written through the one ordered writer of every JSON store
// (`files::OrderedFile`). `read` is called when the store is created, and again once the
// store's list no longer stands for the file; `markUndecodable` when the bytes did not decode.
// An existing regular file that could not be used (too large, not decodable) is moved aside
// as "<name>.corrupt-<UTC stamp>" just before the first write, so the user's file survives the
// store's starting value; one that could not be opened or read stays where it is, and writes
// fail until it is read again. A path that is not a regular file reads as nothing and is
// never moved. Every write says whether it reached the disk, and each store passes that on to
// its caller.
//
// Writes are ordered: a store takes a ticket while it holds its own lock and encodes the
// model, then writes outside it. A write older than one already written or waiting is dropped,
// so the file always ends with the newest model. Creating one takes the file's lock, and
// throws `files::FileInUseError` when another process holds it.
class File {
 public:
  explicit File(std::string path);

  const std::string& path() const { return *file_.path(); }

  // The file's bytes, or nothing when it is missing or cannot be used.
  std::optional<std::string> read();
  static std::optional<std::string> read(files::OrderedFile& file);
  // What `decode` (bytes to a std::optional model) makes of the file, or `starting` when the
  // file is missing or cannot be used; bytes that do not decode are marked undecodable.
  template <class Model, class Decode>
  static Model read(files::OrderedFile& file, Decode decode, Model starting) {
    if (auto bytes = read(file)) {
      if (auto model = decode(*bytes)) return std::move(*model);
      file.markUnreadable();
    }
    return starting;
  }
  void markUndecodable();
  // The ordered writer itself, for a store that makes its unwritten changes again on the file
  // as it is now (`files::UnwrittenChanges`).
  files::OrderedFile& ordered() { return file_; }

  std::uint64_t ticket();
  // `now` names the aside copy when one is needed (seconds since 1970). True when the file now
  // holds these bytes or a later ticket's; false when nothing reached the disk.
  bool write(std::uint64_t ticket, std::string_view bytes, double now);

 private:
  files::OrderedFile file_;
};

}  // namespace kelvo::LauncherFiles
