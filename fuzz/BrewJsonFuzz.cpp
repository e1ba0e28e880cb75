// Homebrew's listings and the App Store lookup's replies are JSON from outside: reading must
// never crash, installed packages come out formulae first, and only formulae are dependencies.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Health/AppUpdates.h"
#include "Health/UpdateSources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  using namespace kelvo;
  for (const auto& update : UpdateCheck::parseBrew(text)) {
    if (update.source != "Homebrew" && update.source != "Homebrew cask") std::abort();
  }
  bool seenCask = false;
  for (const auto& package : BrewInstalled::parse(text)) {
    if (package.cask) seenCask = true;
    if (!package.cask && seenCask) std::abort();
    if (package.cask && package.dependency) std::abort();
  }
  (void)AppStoreLookup::parse(text);
  return 0;
}
