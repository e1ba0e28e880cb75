// The trackpad gestures the system itself already gives a meaning, read from the values of
// the trackpad's and the Dock's preferences, so that the settings can warn before a binding
// fights the system.
//
// Immutable values once built; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Triggers/GestureShape.h"

namespace kelvo {

// One use of the trackpad by the system.
struct SystemGestureUse {
  std::string title;  // the system feature ("Mission Control")
  std::vector<GestureShape> gestures;
  std::string how;  // one sentence telling how the system gesture is made
  bool operator==(const SystemGestureUse&) const = default;
};

class SystemGestures {
 public:
  // Both maps hold preference keys with their integer values (Booleans 0 or 1); a missing
  // key counts as the system's default for it, and unknown keys are ignored.
  SystemGestures(const std::map<std::string, std::int64_t>& trackpad,
                 const std::map<std::string, std::int64_t>& dock);

  // In a fixed order, the three- and four-finger forms of one feature merged into one use.
  const std::vector<SystemGestureUse>& uses() const { return uses_; }
  bool tapToClick() const { return tapToClick_; }

  // The first use that takes `shape`, or nothing.
  std::optional<SystemGestureUse> conflict(const GestureShape& shape) const;
  // The shapes of the catalogue that no use takes, in catalogue order.
  std::vector<GestureShape> free() const;

  bool operator==(const SystemGestures&) const = default;

 private:
  std::vector<SystemGestureUse> uses_;
  bool tapToClick_ = false;
};

}  // namespace kelvo
