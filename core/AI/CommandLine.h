// The command line of kelvo-mcp: the words scanned once at start-up, the mode they choose,
// and the fixed texts of the informational modes.
//
// Plain values and pure functions; the entry reads the process facts and passes them in.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

struct CommandLine {
  enum class Mode { serve, hook, version, help, unknown };

  // The words after the program's own path, in order.
  std::vector<std::string> args;
  // `args` without each "--data-dir" / "--agent" and the one word after it.
  std::vector<std::string> positional;
  Mode mode = Mode::serve;

  bool operator==(const CommandLine&) const = default;

  static CommandLine scan(std::vector<std::string> args);
  static CommandLine scan(int argc, const char* const* argv);

  // The word after the first word of `args` equal to `name`; nothing when there is no such
  // word or it is the last one (a later occurrence is not looked at).
  std::optional<std::string> option(std::string_view name) const;

  // The data folder: the "--data-dir" value with a leading tilde expanded, made absolute
  // against the current directory; `defaultDataDir` without the option. Not checked.
  std::string dataDir(const std::string& defaultDataDir) const;

  // Hook mode's event name: the word after "hook", or "Unknown".
  std::string eventName() const;

  // The first word of `positional` (the unknown command word).
  std::string commandWord() const;

  static std::string versionText(std::string_view version);
  static std::string helpText(std::string_view version);
  static std::string unknownCommandText(std::string_view word);
};

}  // namespace kelvo
