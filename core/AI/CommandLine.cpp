/*
 * Sorts the words given to the program into options and positional words, picks the run mode from
 * the first positional word, and composes the messages for the user. A scan must come first:
 * option and dataDir read the full args, while eventName and commandWord read positional. The
 * other static functions need no scan and work out hook time limits, server paths and texts from
 * their arguments alone.
 */
#include "AI/CommandLine.h"

#include "Platform/Files.h"

#include <charconv>

namespace kelvo {

CommandLine CommandLine::scan(std::vector<std::string> args) {
  CommandLine out;
  out.args = std::move(args);
  bool skip = false;
  // For "--data-dir /x hook Stop" this leaves "hook" and "Stop". Another dash word stays
  // positional, so a leading "--foo" selects the unknown mode.
  for (const auto& word : out.args) {
    if (skip) {
      skip = false;  // an option's value, even when it looks like an option or a command
    } else if (word == "--data-dir" || word == "--agent") {
      skip = true;
    } else {
      out.positional.push_back(word);
    }
  }
  if (out.positional.empty()) {
    out.mode = Mode::serve;
  } else {
    const std::string& first = out.positional.front();
    if (first == "--version" || first == "-v" || first == "version") {
      out.mode = Mode::version;
    } else if (first == "--help" || first == "-h" || first == "help") {
      out.mode = Mode::help;
    } else if (first == "hook") {
      out.mode = Mode::hook;
    } else if (first == "serve") {
      out.mode = Mode::serve;
    } else {
      out.mode = Mode::unknown;
    }
  }
  return out;
}

CommandLine CommandLine::scan(int argc, const char* const* argv) {
  std::vector<std::string> args;
  // A null entry becomes an empty word, since a string can't be built from a null pointer.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  return scan(std::move(args));
}

std::optional<std::string> CommandLine::option(std::string_view name) const {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == name) {
      if (i + 1 < args.size()) return args[i + 1];
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::string CommandLine::dataDir(const std::string& defaultDataDir) const {
  // The tilde is expanded first: "~/x" doesn't begin with a slash, so it would otherwise count as
  // relative.
  if (auto value = option("--data-dir")) return files::absolutePath(files::expandTilde(*value));
  return defaultDataDir;
}

std::string CommandLine::eventName() const {
  return positional.size() > 1 ? positional[1] : std::string("Unknown");
}

std::string CommandLine::commandWord() const {
  return positional.empty() ? std::string() : positional.front();
}

std::chrono::milliseconds CommandLine::hookDeadline(const std::optional<std::string>& override) {
  if (override && !override->empty()) {
    long long ms = 0;
    const char* end = override->data() + override->size();
    auto [ptr, ec] = std::from_chars(override->data(), end, ms);
    // Requiring ptr to reach the end rejects trailing text such as "500ms", and a number too large
    // for long long is reported in ec. So "800" gives 800 ms, while "0" and "2000" give the
    // default.
    if (ec == std::errc() && ptr == end && ms >= 1 && ms <= defaultHookDeadline.count()) {
      return std::chrono::milliseconds(ms);
    }
  }
  return defaultHookDeadline;
}

std::chrono::milliseconds CommandLine::hookInputShare(std::chrono::milliseconds deadline) {
  // Whole milliseconds, rounded down: 1,500 gives 1,000 and 100 gives 66. The multiplication must
  // come first, as 2 / 3 alone is 0.
  return deadline * 2 / 3;
}

std::vector<std::string> CommandLine::serverCandidates(const std::string& executablePath,
                                                       std::string_view installedDir) {
  const auto slash = executablePath.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string(".") : executablePath.substr(0, slash);
  const std::string name(serverProgram);
  std::vector<std::string> out{folder + "/" + name};
  // Either value would name the first candidate's folder again. With "/a/bin/kelvo-mcp" and
  // "../lib" the list is "/a/bin/kelvo-mcp-serve", then "/a/bin/../lib/kelvo-mcp-serve"; the dots
  // aren't resolved.
  if (!installedDir.empty() && installedDir != ".") {
    out.push_back(folder + "/" + std::string(installedDir) + "/" + name);
  }
  return out;
}

std::string CommandLine::serverMissingText(std::string_view reason) {
  return "kelvo-mcp: cannot start the MCP server: " + std::string(reason) + "\n";
}

std::string CommandLine::versionText(std::string_view version) {
  return "kelvo-mcp " + std::string(version) + "\n";
}

std::string CommandLine::helpText(std::string_view version) {
  // The options and the default agent are spelled out by hand, so a change to either must be made
  // here as well.
  return "kelvo-mcp " + std::string(version) +
         ": Kelvo Bridge for AI tools\n"
         "  kelvo-mcp                 run the MCP server on stdio\n"
         "  kelvo-mcp hook <Event>    forward an agent hook event to Kelvo's notch "
         "(--agent <name>, default claude)\n"
         "  --data-dir <path>         use another Kelvo data folder\n";
}

std::string CommandLine::unknownCommandText(std::string_view word) {
  return "kelvo-mcp: unknown command " + std::string(word) + ". Try --help.\n";
}

}  // namespace kelvo
