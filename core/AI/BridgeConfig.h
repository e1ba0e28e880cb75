// BridgeConfig: the user's five switches for what AI tools may reach, kept in "bridge.json"
// in the data folder.
//
// The desktop program writes the file from its settings screen; kelvo-mcp only reads it, at
// every tool call (through BridgeConfigReader, which skips the read while the file provably
// has not changed), so a change takes effect at the next call. No file, an empty file and a
// missing key mean on. For the rest the two readings differ:
// - `load`, the desktop program's, never fails: a file that is not a regular file, is over
//   `maxFileBytes`, cannot be read or does not decode means all on (no key is taken from a
//   file that fails), as the settings screen then starts afresh.
// - `read` and BridgeConfigReader, kelvo-mcp's, give nothing for such a file: a file that may
//   hold a switch turned off never turns the tools on, so they refuse until it is written
//   again.
// All may run on any thread, many at once; `save` replaces the file atomically, so a reader
// sees the old or the new file, whole.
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

struct BridgeSettings;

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

  // The answer of a tool whose settings file exists but gave nothing to `read` (while the data
  // folder holding it is the user's).
  static constexpr std::string_view unreadableSentence =
      "Kelvo Bridge's settings file can't be read. Open Kelvo \u2192 Settings \u2192 AI and set "
      "the switches again.";

  // The settings in `dataDir`; never fails.
  static BridgeConfig load(const std::string& dataDir);
  // The settings in `dataDir` as kelvo-mcp takes them: all on for no file or an empty one (and
  // no data folder yet); no switches when the data folder is not the user's
  // (`files::folderNotTheUsers`) or may hide the file (`files::presence`: it, or a folder on the
  // way to it, cannot be searched, or is a link that leads nowhere), or the file is there but
  // cannot be read whole (a link of the user's that leads nowhere, not a regular file, over the
  // cap, no permission, a failed read, a symbolic link another user could have made or
  // redirected, a file another user has or can change) or does not decode.
  static BridgeSettings read(const std::string& dataDir);
  // Writes all five keys, pretty-printed and sorted, atomically with mode 0600. The folder
  // must exist. Throws BridgeConfigSaveError; an earlier file is then left as it was.
  void save(const std::string& dataDir) const;

  // The keyed JSON form on its own: a JSON object whose five keys hold true, false or null
  // (null or missing = true; other keys ignored). Nothing when the text fails anywhere.
  static std::optional<BridgeConfig> decode(std::string_view json);
  std::string encode() const;
};

// The settings as kelvo-mcp takes them for one tool call: the switches, or none, and then every
// tool refuses (`KelvoBridge::settingsRefusal`): the settings file cannot be read, or the data
// folder itself is why nothing in it can be taken for the user's.
struct BridgeSettings {
  std::optional<BridgeConfig> switches;
  // Why the data folder cannot be read, as a phrase without a final period ("Kelvo's data folder
  // belongs to another user"); empty when the settings file is the cause.
  std::string folderCause;

  // The switches read (a provider may hand its own).
  BridgeSettings(BridgeConfig config) : switches(config) {}  // NOLINT: implicit on purpose
  // A settings file that is there but cannot be read whole or does not decode.
  static BridgeSettings unreadableFile() { return BridgeSettings(); }
  // A data folder that is not the user's, or cannot be entered or reached.
  static BridgeSettings unreadableFolder(std::string cause);

  bool operator==(const BridgeSettings&) const = default;

 private:
  BridgeSettings() = default;
};

// The settings of one data folder, read at every call but parsed again only when the file may
// have changed. The last parse is reused while the file's (device, inode, size, modification
// time, status-change time) equal what `stat` said before that read and the modification time
// is over a second old, both now and at that read: a write within the file system's timestamp
// granularity could otherwise leave every one of those unchanged. What it gives is
// BridgeConfig::read's.
// `load` may run on any thread, many at once.
class BridgeConfigReader {
 public:
  // The wall clock, seconds since 1970 (what file times are compared with).
  using Clock = std::function<Date()>;

  explicit BridgeConfigReader(const std::string& dataDir, Clock now = systemNow);

  BridgeSettings load();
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
  std::optional<BridgeSettings> parsed_;
  std::uint64_t reads_ = 0;
};

}  // namespace kelvo
