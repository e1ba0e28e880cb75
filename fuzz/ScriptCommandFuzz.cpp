// A script file's head as found in the scripts folder or in a shared file: any bytes must
// give a command or nothing, and a command's typed values must cut and encode safely.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Launcher/ScriptCommand.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto command = kelvo::ScriptCommand::parse(bytes, "/fuzz/script.sh");
  if (!command) return 0;
  if (command->title.empty() || command->schemaVersion < 1 || command->arguments.size() > 3) {
    __builtin_trap();
  }
  auto values = command->splitArguments(bytes);
  if (values.size() > command->arguments.size()) __builtin_trap();
  (void)command->missingArguments(values);
  if (command->processArguments(values).size() != command->arguments.size()) __builtin_trap();
  return 0;
}
