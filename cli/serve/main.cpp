// kelvo-mcp-serve: the MCP server of kelvo-mcp. kelvo-mcp replaces itself with this program
// for serve mode, with the same arguments, so only the data folder is taken from them here.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "AI/BridgeConfig.h"
#include "AI/BridgeProtocol.h"
#include "AI/CommandLine.h"
#include "AI/KelvoBridge.h"
#include "Memory/MemorySwitch.h"
#include "Platform/Concurrency.h"
#include "Platform/Presence.h"

namespace {

// What is wrong with the data folder, when the tools may read nothing from it, and what the
// tools will then answer.
struct FolderProblem {
  std::string what;
  std::string tools;
};
std::optional<FolderProblem> dataFolderProblem(const std::string& dataDir) {
  const std::string nothing = "the tools will find nothing in it";
  // A folder the tools cannot reach is not an empty one: they say that they cannot read it.
  const std::string unreadable = "the tools will answer that they can't read it";
  // By the rule the tools read the folder's settings by: only a folder surely not there is new.
  const kelvo::files::Presence found = kelvo::files::presence(dataDir);
  if (found.state == kelvo::files::Presence::State::missing) {
    return FolderProblem{"does not exist", nothing};
  }
  if (found.state == kelvo::files::Presence::State::hidden && found.error != EACCES) {
    return FolderProblem{kelvo::files::hiddenBecause(dataDir, found), unreadable};
  }
  struct ::stat info {};
  if (::stat(dataDir.c_str(), &info) != 0) {
    return FolderProblem{std::string("cannot be read (") + std::strerror(errno) + ")", unreadable};
  }
  if (!S_ISDIR(info.st_mode)) return FolderProblem{"is not a folder", nothing};
  // The tools open their files by name and never list the folder: only search permission counts.
  if (::access(dataDir.c_str(), X_OK) != 0) {
    return FolderProblem{std::string("cannot be read (") + std::strerror(errno) + ")", unreadable};
  }
  return std::nullopt;
}

// The path as one line: control characters are written as \xNN.
std::string shown(const std::string& path) {
  std::string out;
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const auto line = kelvo::CommandLine::scan(argc, argv);
  std::signal(SIGPIPE, SIG_IGN);
  const std::string dataDir = line.dataDir(kelvo::BridgePaths::defaultDataDir());
  // The tools answer a folder that is not there with empty lists, like a new one, and one they
  // cannot read with a sentence that says so; the AI tool's server log is where the user can
  // learn that the folder itself is wrong.
  if (auto problem = dataFolderProblem(dataDir)) {
    const std::string warning = "kelvo-mcp: the data folder " + shown(dataDir) + " " +
                                problem->what + "; " + problem->tools + ".\n";
    std::fwrite(warning.data(), 1, warning.size(), stderr);
    std::fflush(stderr);
  }
  const auto server = kelvo::KelvoBridge::makeServer(
      dataDir,
      [settings = std::make_shared<kelvo::BridgeConfigReader>(dataDir)] {
        return settings->load();
      },
      [] { return kelvo::MemorySwitch::read(std::string(kelvo::MemorySwitch::appDomain)); });
  server.runStdio();
  // Tasks may still run: flush and leave without running static destructors under them.
  kelvo::exitProcess(0);
}
