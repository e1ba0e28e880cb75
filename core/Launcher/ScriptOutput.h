// The outcome of one script command run, and the text the launcher shows for it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Launcher/ScriptCommand.h"

namespace kelvo {

struct ScriptOutput {
  std::int32_t status = 0;     // exit code or ending signal; -1 after a time-out or a failed start
  std::string standardOutput;  // at most the first 1 MiB of what the script printed, decoded
  std::string standardError;   // the same for its error stream, or the runner's own message
  bool timedOut = false;

  bool succeeded() const { return status == 0 && !timedOut; }
  bool operator==(const ScriptOutput&) const = default;

  // The output of a successful run, else the error text unless it is empty; terminal escape
  // sequences removed; then the whole text trimmed (`fullOutput`), the last non-empty line
  // (`compact`, `silent`) or the first (`inline`).
  std::string display(ScriptCommand::Mode mode) const;

  // `text` without terminal escape sequences (ESC "[" parameters, intermediates, final).
  static std::string stripANSI(std::string_view text);
};

}  // namespace kelvo
