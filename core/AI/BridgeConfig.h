// BridgeConfig: the user's five switches for what AI tools may reach, kept in "bridge.json"
// in the data folder.
//
// The desktop program writes the file from its settings screen; kelvo-mcp only reads it, at
// every tool call (through BridgeConfigReader, which skips the read while the file provably
// has not changed), so a change takes effect at the next call. Anything missing or doubtful
// means on: no file, a missing key, a file that is not a regular file, a file over
// `maxFileBytes`, or a file that does not decode (no key is taken from a file that fails).
// `load` may run on any thread, many at once; `save` replaces the file atomically, so a
// reader sees the old or the new file, whole.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Calendar.h"
#include "Platform/Clock.h"

namespace kelvo {

// Thrown by BridgeConfig::save when the settings could not be written.
struct BridgeConfigSaveError : std::exception {
  const char* what() const noexcept override { return "The bridge settings could not be written."; }
};

struct BridgeConfig {
  bool enabled = true;      // the bridge as a whole; when off every tool refuses
  bool redact = true;       // sensitive values in tool results become placeholders
  bool writeTools = true;   // tools that act on the desktop may run
  bool screenshots = true;  // screenshot search may run
  bool clipboard = true;    // clipboard history and snippets may be read

  bool operator==(const BridgeConfig&) const = default;

  static constexpr std::string_view fileName = "bridge.json";
  // A larger file is not read at all (a FIFO or a huge file would stall every tool call).
  static constexpr std::uint64_t maxFileBytes = 64 * 1024;

  // The settings in `dataDir`; never fails.
  static BridgeConfig load(const std::string& dataDir);
  // Writes all five keys, pretty-printed and sorted, atomically with mode 0600. The folder
  // must exist. Throws BridgeConfigSaveError; an earlier file is then left as it was.
  void save(const std::string& dataDir) const;

  // The keyed JSON form on its own: a JSON object whose five keys hold true, false or null
  // (null or missing = true; other keys ignored). Nothing when the text fails anywhere.
  static std::optional<BridgeConfig> decode(std::string_view json);
  std::string encode() const;
};

// The settings of one data folder, read at every call but parsed again only when the file may
// have changed. The last parse is reused while the file's (device, inode, size, modification
// time, status-change time) equal what `stat` said before that read and the modification time
// is over a second old, both now and at that read: a write within the file system's timestamp
// granularity could otherwise leave every one of those unchanged. A file
// that is missing, not regular or too large is all on, as in BridgeConfig::load.
// `load` may run on any thread, many at once.
class BridgeConfigReader {
 public:
  // The wall clock, seconds since 1970 (what file times are compared with).
  using Clock = std::function<Date()>;

  explicit BridgeConfigReader(const std::string& dataDir, Clock now = systemNow);

  BridgeConfig load();
  // How many times the file has been read and parsed.
  std::uint64_t reads() const;

 private:
  struct Seen {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    bool operator==(const Seen&) const = default;
  };

  const std::string path_;
  const Clock now_;
  mutable std::mutex mutex_;
  std::optional<Seen> seen_;  // set only while `parsed_` may be reused
  BridgeConfig parsed_;
  std::uint64_t reads_ = 0;
};

}  // namespace kelvo
