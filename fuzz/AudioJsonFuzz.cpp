// Reads arbitrary bytes as each stored audio record; whatever reads must write out and read
// back as an equal value, and the policy must decide over the rules of read presets.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Audio/AudioPolicy.h"

namespace {

template <class Read>
void roundTrip(std::string_view text, Read read) {
  auto first = read(text);
  if (!first) return;
  auto second = read(kelvo::toJSON(*first.value));
  if (!second || !(*second.value == *first.value)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  roundTrip(text, kelvo::audioTransportFromJSON);
  roundTrip(text, kelvo::audioEndpointFromJSON);
  roundTrip(text, kelvo::deviceMatchFromJSON);
  roundTrip(text, kelvo::audioRuleFromJSON);
  roundTrip(text, kelvo::audioRulePresetsFromJSON);
  if (auto presets = kelvo::audioRulePresetsFromJSON(text)) {
    const kelvo::AudioEndpoint headset{"bt", "AirPods", kelvo::AudioTransport::bluetooth, true,
                                       true};
    (void)kelvo::AudioPolicy::decide({headset}, "bt", "bt", presets.value->rules(),
                                     kelvo::PolicyTrigger::manual);
  }
  return 0;
}
