// Feeds arbitrary model answers to the reading-aloud texts: nothing may crash, the result is
// valid UTF-8 for valid input, and a ready prefix always ends with a sentence mark.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Platform/Text.h"
#include "Voice/VoiceAnswerText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool valid = text::isValidUTF8(text);
  for (std::int64_t most : {-1, 1, 3, 1000}) {
    const std::string spoken = VoiceAnswerText::speakable(text, most);
    if (valid && !text::isValidUTF8(spoken)) std::abort();
    if (auto ready = VoiceAnswerText::readySentences(text, most)) {
      const char last = ready->empty() ? '\0' : ready->back();
      if (last != '.' && last != '!' && last != '?') std::abort();
    }
  }
  (void)VoiceAnswerText::spokenStatus(text);
  return 0;
}
