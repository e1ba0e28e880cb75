// Reads arbitrary bytes as each stored menu-bar record; whatever reads must write out and read
// back as an equal value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "MenuBar/MenuBarGeometry.h"

namespace {

template <class Read>
void roundTrip(std::string_view text, Read read) {
  auto first = read(text);
  if (!first) return;
  auto second = read(kelvo::toJSON(*first));
  if (!second || !(*second == *first)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  roundTrip(text, kelvo::menuBarItemFromJSON);
  roundTrip(text, kelvo::menuBarArrangementFromJSON);
  roundTrip(text, kelvo::menuBarProfileFromJSON);
  if (auto arrangement = kelvo::menuBarArrangementFromJSON(text)) {
    (void)kelvo::MenuBarProfile(*arrangement).moves(*arrangement);
  }
  return 0;
}
