// kelvo-serve-given-time: kelvo-mcp's server on standard input and output, its reads of the data
// folder given a query time of the test's choosing, so that which calls of a burst answer with
// rows does not hang on how long a loaded machine takes to reach each one.
//
//   kelvo-serve-given-time <data-dir> <query-ms>
//
// The settings and the memory switch are read as kelvo-mcp reads them. Exit status 0, or 2 on
// bad usage.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "AI/BridgeConfig.h"
#include "AI/KelvoBridge.h"
#include "Memory/MemorySwitch.h"
#include "Platform/Concurrency.h"

int main(int argc, char** argv) {
  long long ms = 0;
  if (argc != 3 || std::sscanf(argv[2], "%lld", &ms) != 1 || ms <= 0) {
    std::fputs("usage: kelvo-serve-given-time <data-dir> <query-ms>\n", stderr);
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  const std::string dataDir = argv[1];
  const auto server = kelvo::KelvoBridge::makeServer(
      dataDir,
      [settings = std::make_shared<kelvo::BridgeConfigReader>(dataDir)] {
        return settings->load();
      },
      [] { return kelvo::MemorySwitch::read(std::string(kelvo::MemorySwitch::appDomain)); },
      std::chrono::milliseconds(ms));
  server.runStdio();
  kelvo::exitProcess(0);
}
