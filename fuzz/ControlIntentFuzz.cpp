// Typed commands come straight from the user: parsing must never crash, and every intent it
// gives stays in its range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "ControlLogic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto intent = kelvo::ControlIntent::parse(text);
  if (!intent) return 0;
  if (const auto* volume = std::get_if<kelvo::ControlIntent::Volume>(&intent->value)) {
    if (volume->percent < 0 || volume->percent > 100) std::abort();
  } else if (const auto* brightness =
                 std::get_if<kelvo::ControlIntent::Brightness>(&intent->value)) {
    if (brightness->percent < 0 || brightness->percent > 100) std::abort();
  } else {
    const auto& timer = std::get<kelvo::ControlIntent::Timer>(intent->value);
    if (timer.minutes < 1 || timer.minutes > 240) std::abort();
  }
  return 0;
}
