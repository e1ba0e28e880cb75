// Feeds arbitrary key events to the keystroke filter: the first two bytes are the key code,
// the third the modifiers, the fourth the policy, secure input and whether characters are
// present; the rest are the typed characters. Nothing may crash, and a shown key is never
// empty and carries no control character.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Platform/Text.h"
#include "ScreenModes/Keystrokes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvo;
  if (size < 4) return 0;
  const auto keyCode = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
  const KeyModifiers modifiers{data[2] & 0x0F};
  const auto policy =
      (data[3] & 1) ? KeystrokePolicy::shortcutsAndKeys : KeystrokePolicy::shortcuts;
  const bool secure = (data[3] & 2) != 0;
  std::optional<std::string> characters;
  if ((data[3] & 4) == 0) characters.emplace(reinterpret_cast<const char*>(data + 4), size - 4);
  auto shown = KeystrokeFilter::display(keyCode, characters, modifiers, policy, secure);
  if (!shown) return 0;
  if (secure || shown->key.empty() || !text::isValidUTF8(shown->key) ||
      text::any(shown->key, text::isControl) || !(shown->modifiers == modifiers)) {
    std::abort();
  }
  return 0;
}
