// Feeds arbitrary bytes to the reader of one setting value's JSON form: it never fails, and
// a value it reads converts to a property-list value and back unchanged, and is written and
// read back unchanged.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Ship/SettingsArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = SettingValue::fromJson(text);
  if (!value) return 0;
  if (SettingValue::fromPlist(value->toPlist()) != value) std::abort();
  const auto json = value->toJson();
  if (!json) std::abort();  // whatever was read can be written
  if (SettingValue::fromJson(*json) != value) std::abort();
  return 0;
}
