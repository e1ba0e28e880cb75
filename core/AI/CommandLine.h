// The command line of kelvo-mcp: the words scanned once at start-up, the mode they choose,
// and the fixed texts of the informational modes.
//
// Plain values and pure functions; the entry reads the process facts and passes them in.
#pragma once

#include <chrono>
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

  // Hook mode's one deadline, counted from the start of the process: reading the input,
  // connecting, writing and waiting for the reply all fit in it. Tests shorten it through
  // the environment variable `hookDeadlineVariable`, a whole number of milliseconds from 1
  // to 1,500; any other value is ignored, so it can never make an agent wait longer.
  static constexpr std::chrono::milliseconds defaultHookDeadline{1500};
  static constexpr std::string_view hookDeadlineVariable = "KELVO_HOOK_DEADLINE_MS";
  static std::chrono::milliseconds hookDeadline(const std::optional<std::string>& override);
  // How much of the hook's deadline reading its input may take: two thirds, so that the
  // bridge round trip keeps the rest even when the input pipe is never closed.
  static std::chrono::milliseconds hookInputShare(std::chrono::milliseconds deadline);

  // Serve mode runs in a program of its own, so that the hook, which runs on every prompt
  // of an agent, loads none of the server's libraries. Its file name, and the places it is
  // looked for in order: beside this program (a build folder), then in `installedDir`
  // taken relative to this program's folder (an installed package).
  static constexpr std::string_view serverProgram = "kelvo-mcp-serve";
  static std::vector<std::string> serverCandidates(const std::string& executablePath,
                                                   std::string_view installedDir);
  // What serve mode says when no server program could be started.
  static std::string serverMissingText(std::string_view reason);

  static std::string versionText(std::string_view version);
  static std::string helpText(std::string_view version);
  static std::string unknownCommandText(std::string_view word);
};

}  // namespace kelvo
