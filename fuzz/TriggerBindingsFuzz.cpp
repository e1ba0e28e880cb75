// Reads arbitrary bytes as the stored gesture and hot-corner documents: a gesture shape, a
// gesture binding, the recogniser's tuning and a hot-corner binding. Whatever reads must
// write out and read back equal.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Triggers/GestureShape.h"
#include "Triggers/HotCorners.h"

namespace {

template <class Decode, class T>
void roundTrip(Decode&& decode, const T& value) {
  auto again = decode(kelvo::toJSON(value));
  if (!again || !(*again.value == value)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto shape = kelvo::gestureShapeFromJSON(text)) {
    roundTrip(kelvo::gestureShapeFromJSON, *shape.value);
    (void)shape.value->title();
  } else if (!shape.error) {
    std::abort();  // a failure always says why
  }
  if (auto binding = kelvo::gestureBindingFromJSON(text)) {
    roundTrip(kelvo::gestureBindingFromJSON, *binding.value);
    (void)binding.value->title();
  }
  if (auto tuning = kelvo::gestureTuningFromJSON(text)) {
    // A tuning that holds a number JSON cannot write has nothing to round-trip; every
    // number read from JSON is finite, so it always writes.
    roundTrip(kelvo::gestureTuningFromJSON, *tuning.value);
  }
  if (auto corner = kelvo::hotCornerBindingFromJSON(text)) {
    roundTrip(kelvo::hotCornerBindingFromJSON, *corner.value);
  } else if (!corner.error) {
    std::abort();
  }
  return 0;
}
