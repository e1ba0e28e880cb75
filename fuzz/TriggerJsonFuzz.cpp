// Reads arbitrary bytes as each stored trigger, mouse and input-profile value; whatever reads must
// write out and read back as an equal value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Input/InputProfile.h"
#include "Input/KeyGuards.h"
#include "Input/MouseBinding.h"
#include "Triggers/TriggerVocabulary.h"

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
  roundTrip(text, kelvo::triggerActionFromJSON);
  roundTrip(text, kelvo::keyChordFromJSON);
  roundTrip(text, kelvo::mouseTriggerFromJSON);
  roundTrip(text, kelvo::mouseBindingFromJSON);
  roundTrip(text, kelvo::exclusionListFromJSON);
  roundTrip(text, kelvo::appScopeFromJSON);
  // A profile holding a non-finite speed cannot come from JSON, so writing it never throws.
  roundTrip(text, kelvo::inputProfileFromJSON);
  if (auto profile = kelvo::inputProfileFromJSON(text)) {
    (void)kelvo::InputProfiles::resolve({}, {*profile.value}, profile.value->bundleID, "/a",
                                        kelvo::ExclusionList({"/a/b"}));
  }
  if (auto binding = kelvo::mouseBindingFromJSON(text)) {
    (void)binding.value->trigger.title();
    (void)kelvo::MouseBindings::action(binding.value->trigger, {*binding.value}, true);
  }
  return 0;
}
