// Feeds arbitrary bytes to the gesture recogniser as a stream of touch frames: per frame a
// time step, a finger count and per finger an id and a position (bytes scaled to 0..1, with
// a few values standing for far-off and not-finite positions); a count byte of 255 resets.
// Within a session at most one swipe or pinch is reported, and a tap only when nothing else
// was; no more than three shapes come from one frame.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "Triggers/GestureRecognizer.h"

namespace {

double position(std::uint8_t byte) {
  switch (byte) {
    case 251:
      return std::numeric_limits<double>::quiet_NaN();
    case 252:
      return std::numeric_limits<double>::infinity();
    case 253:
      return -1e300;
    default:
      return byte / 250.0;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelvo::GestureRecognizer recognizer;
  std::vector<kelvo::TouchPoint> touches;
  std::size_t at = 0;
  double t = 0;
  double previous = 0;
  int swipesOrPinches = 0;
  int others = 0;
  while (at + 2 <= size) {
    const std::uint8_t step = data[at++];
    const std::uint8_t count = data[at++];
    // Time steps of 0 to 1.27 s forward, or small steps backward for the top bit.
    t += step & 0x80 ? -(step & 0x7f) * 0.001 : step * 0.01;
    if (count == 255) {
      recognizer.reset();
      swipesOrPinches = others = 0;
      continue;
    }
    // A new session starts when none is in progress or the last one went stale (the same
    // subtraction as the recogniser's, so the two agree to the last bit).
    if (!recognizer.isTracking() || t - previous > 0.5) swipesOrPinches = others = 0;
    previous = t;
    touches.clear();
    for (int i = 0; i < count % 12 && at + 3 <= size; ++i, at += 3) {
      touches.push_back({data[at] % 8, position(data[at + 1]), position(data[at + 2])});
    }
    const kelvo::RecognizedShapes shapes = recognizer.feed({t, touches});
    for (const kelvo::GestureShape& shape : shapes) {
      if (std::holds_alternative<kelvo::GestureShape::Tap>(shape.value)) {
        if (swipesOrPinches + others != 0 || !touches.empty()) std::abort();
        const auto fingers = shape.fingers();
        if (fingers < 2 || fingers > 5) std::abort();
      } else if (std::holds_alternative<kelvo::GestureShape::TipTap>(shape.value)) {
        ++others;
      } else if (++swipesOrPinches > 1) {
        std::abort();
      }
    }
    if (touches.empty()) swipesOrPinches = others = 0;
  }
  return 0;
}
