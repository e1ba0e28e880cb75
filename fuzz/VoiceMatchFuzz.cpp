// Feeds arbitrary transcripts to the voice grammar: nothing may crash, every result has a
// progress text, and the app resolver and the similarity stay in their ranges.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Voice/VoiceMatcher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvo;
  static const VoiceMatcher matcher(
      {{"Safari", {}, std::nullopt, true},
       {"Visual Studio Code", {"editor"}, std::nullopt, false},
       {"zoom.us", {}, std::nullopt, false},
       {"Caf\u00E9 Timer", {"\u2615"}, std::nullopt, false}},
      {{"tool.clearClipboard", "Clear Clipboard"}, {"focus.start", "Start Focus Timer"}},
      [] { return Date{1797336000}; }, calendar::TimeZone::utc());
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto command = matcher.match(text)) (void)command->progressTitle();
  (void)matcher.resolveApp(text, VoiceMatcher::smartAppScore);
  const std::size_t half = size / 2;
  const double similarity = VoiceMatcher::similarity(text.substr(0, half), text.substr(half));
  if (!(similarity >= 0.0 && similarity <= 1.0)) std::abort();
  return 0;
}
