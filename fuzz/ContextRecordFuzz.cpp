// Reads arbitrary bytes as each context record; whatever reads must write out and read back
// as an equal value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Context/ContextModel.h"
#include "Context/ContextSuggestions.h"

namespace {

template <class Read>
void roundTripContextRecord(std::string_view text, Read read) {
  auto first = read(text);
  if (!first) return;
  std::string written;
  try {
    written = kelvo::toJSON(*first.value);
  } catch (const std::exception&) {
    return;  // a read value cannot hold a non-finite number, but a write may still refuse one
  }
  auto second = read(written);
  if (!second) std::abort();
  if (kelvo::toJSON(*second.value) != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  roundTripContextRecord(text, kelvo::contextEventFromJSON);
  roundTripContextRecord(text, kelvo::learnedFactFromJSON);
  roundTripContextRecord(text, kelvo::contextModeFromJSON);
  roundTripContextRecord(text, kelvo::contextPlaceFromJSON);
  roundTripContextRecord(text, kelvo::contextProjectFromJSON);
  roundTripContextRecord(text, kelvo::suggestionPolicyFromJSON);
  roundTripContextRecord(text, kelvo::suggestionFeedbackFromJSON);
  return 0;
}
