// Reads arbitrary bytes as the small documents the desktop program keeps for the context
// adapters (workspaces by place, volume by mode, offers), and as a folder address and a
// document path; whatever reads must round-trip, and the queries must run on it.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "Context/ContextWiring.h"

namespace {

template <class Read>
void roundTrip(std::string_view text, Read read) {
  auto first = read(text);
  if (!first) return;
  std::string written;
  try {
    written = kelvo::toJSON(*first.value);
  } catch (const std::exception&) {
    return;
  }
  auto second = read(written);
  if (!second || kelvo::toJSON(*second.value) != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  roundTrip(text, kelvo::placeWorkspacesFromJSON);
  roundTrip(text, kelvo::modeVolumeFromJSON);
  roundTrip(text, kelvo::featureOffersFromJSON);

  if (auto workspaces = kelvo::placeWorkspacesFromJSON(text)) {
    for (const auto& [place, counts] : workspaces.value->counts) {
      workspaces.value->confidence(place, 0.9);
      for (const auto& [workspace, count] : counts) workspaces.value->noteApplied(workspace, place);
    }
  }
  if (auto volume = kelvo::modeVolumeFromJSON(text)) {
    kelvo::ModeVolume::update(*volume.value, 0.5f);
    kelvo::ModeVolume::summary(volume.value->level, "call");
  }

  std::string input(text);
  kelvo::ContextProjectActivity activity(std::map<std::string, kelvo::Date>{{"/a", 1}, {"/a/b", 2}},
                                         nullptr);
  activity.lastActive(input);
  kelvo::ProjectRanking::windowScore(std::nullopt, input, input, input, std::string("/a"), 1.5);
  kelvo::AppRules rules;
  rules.exclude("/a/b/", std::nullopt, std::nullopt, 0);
  rules.exclude(input, std::nullopt, std::nullopt, 0);
  rules.isExcluded(std::string("x"), input, std::string("s"));
  return 0;
}
