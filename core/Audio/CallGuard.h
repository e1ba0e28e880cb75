// The call guard: holds the default input and output devices steady while a call or meeting
// runs, switching them back when something else changes them and giving up after too many
// switch-backs in a short time.
//
// A plain value owned by the desktop program and called from one place at a time. This file
// fixes the record's fields and their initial values.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Calendar.h"

namespace kelvo {

class CallGuard {
 public:
  CallGuard() = default;

  // The uid of the input (output) device being held; absent when that side is not held.
  const std::optional<std::string>& lockedInput() const { return lockedInput_; }
  const std::optional<std::string>& lockedOutput() const { return lockedOutput_; }
  bool isLocked() const { return isLocked_; }

  // The most switch-backs allowed within `window` seconds before the guard gives up.
  int maxReverts = 4;
  double window = 10.0;

  bool operator==(const CallGuard&) const = default;

 private:
  friend struct CallGuardTestView;

  std::optional<std::string> lockedInput_;
  std::optional<std::string> lockedOutput_;
  bool isLocked_ = false;
  // The times of the recent switch-backs, oldest first.
  std::vector<Date> reverts_;
};

}  // namespace kelvo
