// The open-files tool's field output: any bytes give sockets with a pid above 0, sorted by
// port, one per process and port.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>
#include <utility>

#include "Health/ListeningPorts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto ports = kelvo::LsofParser::parse(bytes);
  std::set<std::pair<std::int32_t, std::int64_t>> keys;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    if (ports[i].pid <= 0) __builtin_trap();
    if (i > 0 && ports[i - 1].port > ports[i].port) __builtin_trap();
    if (!keys.insert({ports[i].pid, ports[i].port}).second) __builtin_trap();
    (void)ports[i].isPublic();
  }
  return 0;
}
