// The memory on/off switch the desktop program keeps in the assistant's preferences.
//
// Read afresh at every call (no cache), so turning the memory off takes effect at the next
// search. Safe from any thread; it only reads. A domain file that is there but could not be
// read is not "no value": the switch in it may be off, so the reading says why instead, and the
// memory tool refuses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Preferences.h"

namespace kelvo::MemorySwitch {

inline constexpr std::string_view appDomain = "app.kelvo.Kelvo";
inline constexpr std::string_view key = "memory.enabled";

// The switch as read now.
struct Reading {
  bool on = true;
  // Why the domain file that is there could not be read, as a phrase naming it (see
  // `preferences::Reading`); `on` is then false, its safe side.
  std::optional<std::string> unreadable;
  bool operator==(const Reading&) const = default;
};

// The stored value itself when it is a boolean; on when it is missing or of another type.
bool isOn(const std::optional<preferences::Value>& stored);

// The switch as stored in `domain` now.
Reading read(const std::string& domain);

// The memory tool's answer when the switch could not be read: "Kelvo's memory switch can't be
// read: " and `why`, with a final period.
std::string unreadableSentence(std::string_view why);

}  // namespace kelvo::MemorySwitch
