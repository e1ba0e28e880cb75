// Feeds a tool name and input bytes, as a model sends them, to the voice router's reader of tool
// calls: the first line is the tool name, the rest the input. Nothing may crash or throw; a
// command that comes back holds valid UTF-8 and, for a text field, a text within its limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Platform/Text.h"
#include "Voice/VoiceRouter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvo;
  static const ReversibleRedaction redaction("mail sam@example.com about card 4111 1111 1111 1111");
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = bytes.find('\n');
  const std::string_view tool = bytes.substr(0, newline);
  const std::string_view input =
      newline == std::string_view::npos ? std::string_view() : bytes.substr(newline + 1);
  for (const ReversibleRedaction* r :
       {static_cast<const ReversibleRedaction*>(nullptr), &redaction}) {
    auto command = VoiceRouterAPI::command(tool, input, {"media.play", "tool.clear"}, r);
    if (!command) continue;
    (void)command->progressTitle();
    if (const auto* app = std::get_if<VoiceCommandCase::OpenApp>(&*command)) {
      if (!text::isValidUTF8(app->name) || app->name.empty()) std::abort();
      if (text::graphemeCount(app->name) > 200) std::abort();
    }
    if (const auto* dictate = std::get_if<VoiceCommandCase::Dictate>(&*command)) {
      if (!text::isValidUTF8(dictate->text)) std::abort();
    }
    if (const auto* volume = std::get_if<VoiceCommandCase::Volume>(&*command)) {
      if (volume->level < 0 || volume->level > 100) std::abort();
    }
  }
  return 0;
}
