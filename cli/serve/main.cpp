// kelvo-mcp-serve: the MCP server of kelvo-mcp. kelvo-mcp replaces itself with this program
// for serve mode, with the same arguments, so only the data folder is taken from them here.
#include <csignal>
#include <memory>

#include "AI/BridgeConfig.h"
#include "AI/BridgeProtocol.h"
#include "AI/CommandLine.h"
#include "AI/KelvoBridge.h"
#include "Memory/MemorySwitch.h"
#include "Platform/Concurrency.h"

int main(int argc, char** argv) {
  const auto line = kelvo::CommandLine::scan(argc, argv);
  std::signal(SIGPIPE, SIG_IGN);
  const std::string dataDir = line.dataDir(kelvo::BridgePaths::defaultDataDir());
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
