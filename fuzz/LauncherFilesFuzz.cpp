// Launcher files as found on disk: the frecency record, the quick-link list and the hotkeys. A file
// that does not decode gives nothing; no input may crash or hang a reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Launcher/Frecency.h"
#include "Launcher/LauncherHotkeys.h"
#include "Launcher/QuickLinks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto model = kelvo::decodeFrecency(bytes)) (void)kelvo::encodeFrecency(*model);
  if (auto links = kelvo::decodeQuickLinks(bytes)) (void)kelvo::encodeQuickLinks(*links);
  if (auto hotkeys = kelvo::decodeLauncherHotkeys(bytes).list) {
    (void)kelvo::LauncherHotkey::conflicts(*hotkeys);
    (void)kelvo::encodeLauncherHotkeys(*hotkeys);
  }
  return 0;
}
