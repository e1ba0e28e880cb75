// kelvo-mcp: the command-line door through which AI coding tools reach the assistant.
//
// This program answers the informational modes and forwards hook events itself, and hands
// serve mode over to the server program (kelvo-mcp-serve) by replacing itself with it, with
// the same arguments, descriptors and environment. A hook runs on every prompt of an agent,
// which waits for it: keeping the server's libraries out of this program is what makes a
// hook cost little more than starting a process.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "AI/CommandLine.h"
#include "AI/KelvoBridge.h"
#include "Hook.h"
#include "Platform/Process.h"

#ifndef KELVO_SERVER_INSTALLED_DIR
#define KELVO_SERVER_INSTALLED_DIR ""
#endif

namespace {

using kelvo::CommandLine;

void print(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// Returns only when no server program could be started.
int serve(int argc, char** argv) {
  const auto self = kelvo::process::executablePath();
  std::string reason = "the path of kelvo-mcp is unknown";
  if (self) {
    std::vector<std::string> words(argv, argv + argc);
    for (const auto& candidate : CommandLine::serverCandidates(*self, KELVO_SERVER_INSTALLED_DIR)) {
      words.front() = candidate;
      const int error = kelvo::process::replaceWith(candidate, words);
      reason = candidate + ": " + std::strerror(error);
    }
  }
  print(stderr, CommandLine::serverMissingText(reason));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The hook's deadline counts from here.
  const auto start = kelvo::hook::Clock::now();
  const CommandLine line = CommandLine::scan(argc, argv);
  switch (line.mode) {
    case CommandLine::Mode::version:
      print(stdout, CommandLine::versionText(kelvo::KelvoBridge::version));
      return 0;
    case CommandLine::Mode::help:
      print(stdout, CommandLine::helpText(kelvo::KelvoBridge::version));
      return 0;
    case CommandLine::Mode::unknown:
      print(stderr, CommandLine::unknownCommandText(line.commandWord()));
      return 2;
    case CommandLine::Mode::hook:
      kelvo::hook::forward(line, start);
      return 0;  // whatever happened
    case CommandLine::Mode::serve:
      return serve(argc, argv);
  }
  return 0;
}
