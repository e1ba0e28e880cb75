// BridgeConfig: the user's five switches for what AI tools may reach, kept in "bridge.json"
// in the data folder.
//
// The desktop program writes the file from its settings screen; kelvo-mcp only reads it, afresh
// before every tool call, so a change takes effect at the next call. Anything missing or
// doubtful means on: no file, a missing key, a file that is not a regular file, a file over
// `maxFileBytes`, or a file that does not decode (no key is taken from a file that fails).
// `load` may run on any thread, many at once; `save` replaces the file atomically, so a
// reader sees the old or the new file, whole.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace kelvo
