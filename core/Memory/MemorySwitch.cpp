/*
 * Reduces one stored preference to on or off. read returns before isOn when the domain is
 * unreadable, so a failed read is not taken for a missing value, which means on.
 */
#include "Memory/MemorySwitch.h"

namespace kelvo::MemorySwitch {

bool isOn(const std::optional<preferences::Value>& stored) {
  if (stored) {
    if (const bool* b = std::get_if<bool>(&*stored)) return *b;
  }
  return true;
}

Reading read(const std::string& domain) {
  const preferences::Reading found = preferences::read(domain, std::string(key));
  if (found.unreadable) return {false, found.unreadable};
  return {isOn(found.value), std::nullopt};
}

std::string unreadableSentence(std::string_view why) {
  return "Kelvo's memory switch can't be read: " + std::string(why) + ".";
}

}  // namespace kelvo::MemorySwitch
