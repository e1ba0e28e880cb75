#include "Memory/MemorySwitch.h"

namespace kelvo::MemorySwitch {

bool isOn(const std::optional<preferences::Value>& stored) {
  if (stored) {
    if (const bool* b = std::get_if<bool>(&*stored)) return *b;
  }
  return true;
}

bool read(const std::string& domain) {
  return isOn(preferences::read(domain, std::string(key)));
}

}  // namespace kelvo::MemorySwitch
