// One app's overrides of the scrolling and mouse settings. An absent field inherits the
// user's global setting. A plain value; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Input/MouseBinding.h"

namespace kelvo {

struct InputProfile {
  std::string id;        // a UUID in its standard text form
  std::string bundleID;  // matched ignoring case
  std::optional<bool> reverse;
  std::optional<bool> smooth;
  std::optional<bool> linear;
  std::optional<double> speed;
  std::optional<bool> sideways;
  std::optional<bool> sideButtons;
  // Replaces the global bindings as a whole; an empty list is an override too.
  std::optional<std::vector<MouseBinding>> bindings;

  bool operator==(const InputProfile&) const = default;
};

}  // namespace kelvo
