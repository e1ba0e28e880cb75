// The process-status tool's detail lines: any bytes give details stored under their own pid
// with a finite elapsed time; any text gives an elapsed time that is finite or none.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Health/ListeningPorts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const auto& [pid, detail] : kelvo::PSDetailParser::parse(bytes)) {
    if (pid != detail.pid || !std::isfinite(detail.elapsed)) __builtin_trap();
  }
  auto elapsed = kelvo::PSDetailParser::elapsedSeconds(bytes.substr(0, 64));
  if (elapsed && !std::isfinite(*elapsed)) __builtin_trap();
  return 0;
}
