// Appcast feeds come from any app's update server: reading one must never crash, never stray
// outside the bytes, and the newest item is always one of the items read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "Health/AppUpdates.h"
#include "Platform/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto items = kelvo::AppcastParser::parse(bytes);
  for (const auto& item : items) {
    for (const auto* field : {&item.title, &item.version, &item.shortVersion,
                              &item.minimumSystemVersion, &item.downloadURL, &item.channel}) {
      if (*field && !kelvo::text::isValidUTF8(**field)) std::abort();
    }
    if (item.channel && item.channel->empty()) std::abort();
  }
  for (const std::set<std::string>& channels : {std::set<std::string>{}, {"beta"}}) {
    auto latest = kelvo::AppcastParser::latest(bytes, channels);
    if (latest && std::find(items.begin(), items.end(), *latest) == items.end()) std::abort();
    if (latest) (void)kelvo::UpdateCheck::update("App", "1.0", "100", *latest);
  }
  return 0;
}
