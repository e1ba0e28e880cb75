// Feeds arbitrary on-device model replies to the voice router: nothing may crash or throw, at
// most six commands come back, and every app name is valid UTF-8 and not empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Platform/Text.h"
#include "Voice/VoiceRouter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvo;
  static const VoiceMatcher matcher(
      {{"Safari", {}, std::nullopt, true}, {"Notes", {"memo"}, std::nullopt, false}},
      {{"tool.clearClipboard", "Clear Clipboard"}}, [] { return Date{1797336000}; },
      calendar::TimeZone::utc());
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  for (bool lenient : {false, true}) {
    const auto commands = VoiceRouterAPI::commands(reply, matcher, lenient);
    if (commands.size() > 6) std::abort();
    for (const VoiceCommand& command : commands) {
      (void)command.progressTitle();
      if (const auto* app = std::get_if<VoiceCommandCase::OpenApp>(&command)) {
        if (app->name.empty() || !text::isValidUTF8(app->name)) std::abort();
      }
      if (const auto* app = std::get_if<VoiceCommandCase::QuitApp>(&command)) {
        if (app->name.empty() || !text::isValidUTF8(app->name)) std::abort();
      }
    }
  }
  return 0;
}
