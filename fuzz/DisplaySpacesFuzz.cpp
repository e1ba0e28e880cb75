// Feeds arbitrary bytes as the managed display-spaces list (a property list, XML or binary)
// to the Spaces parser: nothing may crash, and what it reads keeps the model's promises
// (keys never empty, desktops numbered without gaps, the current flag agreeing with the
// display's current id, arrivals of a snapshot against itself empty when display ids are
// unique).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "Platform/PropertyList.h"
#include "Spaces/SpaceLayout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvo;
  auto list = plist::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::vector<DisplaySpaces> displays = SpaceLayout::parse(list);
  std::int64_t global = 0;
  for (const DisplaySpaces& display : displays) {
    if (display.spaces.empty()) std::abort();
    std::int64_t local = 0;
    for (const SpaceInfo& space : display.spaces) {
      if (space.key.empty() || space.displayID != display.id) std::abort();
      if (space.isCurrent != (display.currentID && *display.currentID == space.id)) std::abort();
      if (space.kind == SpaceKind::desktop) {
        if (space.desktopNumber != ++local || space.globalNumber != ++global) std::abort();
        if (space.appName || space.appPID || space.windowID) std::abort();
      } else {
        if (space.desktopNumber || space.globalNumber) std::abort();
        if (space.appName && space.appName->empty()) std::abort();
      }
    }
    if (display.desktopCount() != static_cast<std::size_t>(local)) std::abort();
  }
  // Against itself a snapshot reports no arrival, unless two entries share a display
  // identifier: each is then compared with the first of them.
  std::set<std::string> ids;
  for (const DisplaySpaces& display : displays) ids.insert(display.id);
  if (ids.size() == displays.size() && !SpaceLayout::arrivals(displays, displays).empty()) {
    std::abort();
  }
  if (!SpaceLayout::arrivals({}, displays).empty()) std::abort();
  if (SpaceLayout::flattened(displays).size() < displays.size()) std::abort();
  return 0;
}
