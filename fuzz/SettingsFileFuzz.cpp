// Feeds arbitrary bytes to the settings file reader: it never fails, exactly one outcome is
// set, and an archive it reads is written again and reads back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Ship/SettingsArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto decoded = SettingsArchive::decode(text);
  const int outcomes = decoded.archive.has_value() + decoded.archiveError.has_value() +
                       decoded.jsonError.has_value();
  if (outcomes != 1) std::abort();
  if (!decoded.archive) return 0;
  (void)decoded.archive->importable();
  const auto bytes = decoded.archive->encoded();
  if (!bytes) return 0;
  const auto again = SettingsArchive::decode(*bytes);
  if (again.archive != decoded.archive) std::abort();
  return 0;
}
