// Feeds arbitrary bytes to the readers of plan limits: the Claude desktop app's usage
// history and the answers of the claude and codex programs. None may crash; every window
// they give lies between 0 and 100 percent.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "AI/Usage/LimitParsers.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void checkReading(const std::optional<kelvo::LimitReading>& reading) {
  if (!reading) return;
  check(!reading->windows.empty() && std::isfinite(reading->observedAt));
  for (const auto& window : reading->windows) {
    check(window.usedPercent >= 0 && window.usedPercent <= 100);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvo;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const Date now = 1'700'003'600;
  checkReading(ClaudeDesktopLimits::parse(bytes, now));
  if (auto json = JSONValue::parse(bytes)) {
    checkReading(VendorLimitParser::claude(*json, now, 120));
    checkReading(VendorLimitParser::codex(*json, now));
    (void)VendorLimitParser::percentage(&*json);
  }
  (void)VendorLimitParser::camel(bytes);
  return 0;
}
