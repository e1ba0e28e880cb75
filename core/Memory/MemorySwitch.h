// The memory on/off switch the desktop program keeps in the assistant's preferences.
//
// Read afresh at every call (no cache), so turning the memory off takes effect at the next
// search. Safe from any thread; it only reads and never fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Preferences.h"

namespace kelvo::MemorySwitch {

inline constexpr std::string_view appDomain = "app.kelvo.Kelvo";
inline constexpr std::string_view key = "memory.enabled";

// The stored value itself when it is a boolean; on when it is missing or of another type.
bool isOn(const std::optional<preferences::Value>& stored);

// The switch as stored in `domain` now.
bool read(const std::string& domain);

}  // namespace kelvo::MemorySwitch
