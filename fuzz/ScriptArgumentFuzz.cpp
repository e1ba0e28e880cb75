// One argument line's value from a script header: any bytes give an argument or nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Launcher/ScriptCommand.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto argument = kelvo::ScriptCommand::argument(bytes)) {
    kelvo::ScriptCommand command;
    command.arguments = {*argument, *argument};
    auto values = command.splitArguments(bytes);
    if (values.size() > 2) __builtin_trap();
    (void)command.processArguments(values);
  }
  return 0;
}
