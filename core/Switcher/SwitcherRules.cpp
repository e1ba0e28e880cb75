#include "Switcher/SwitcherRules.h"

#include "Platform/Text.h"

namespace kelvo {

namespace PhantomFilter {

bool isReal(const WindowFacts& facts) {
  // Written so that NaN fails each test, as a size or opacity that is no number must.
  if (!(facts.size.width >= minSize.width) || !(facts.size.height >= minSize.height)) {
    return false;
  }
  if (!(facts.alpha > 0.01)) return false;
  if (facts.hasAXElement) {
    if (!facts.subrole || *facts.subrole == "AXStandardWindow") return true;
    if (*facts.subrole == "AXDialog") return facts.isMinimizable;
    return false;
  }
  // An app that answers accessibility but does not list an on-screen window is showing
  // something that is not a window of its own.
  if (facts.onScreen) return !facts.appAnswersAX;
  if (facts.spaceCount && *facts.spaceCount < 1) return false;
  return facts.title && !text::trimWhitespace(*facts.title).empty();
}

}  // namespace PhantomFilter

namespace SymbolicHotKeys {

namespace {
constexpr std::uint32_t chordBits = shift | control | option | command;
}

bool matches(std::uint16_t keyCode, std::uint32_t modifiers, std::uint16_t wantedKeyCode,
             std::uint32_t wantedModifiers) {
  return keyCode == wantedKeyCode && (modifiers & chordBits) == (wantedModifiers & chordBits);
}

std::vector<std::int32_t> idsToDisable(const std::optional<Chord>& apps,
                                       const std::optional<Chord>& windows,
                                       const std::map<std::int32_t, Chord>& live) {
  std::vector<std::pair<std::int32_t, Chord>> candidates;
  if (apps) {
    candidates.emplace_back(appSwitcher, *apps);
    candidates.emplace_back(appSwitcherBackward, Chord{apps->keyCode, apps->modifiers | shift});
  }
  if (windows) candidates.emplace_back(nextWindow, *windows);

  std::vector<std::int32_t> ids;
  for (const auto& [id, chord] : candidates) {
    auto found = live.find(id);
    if (found == live.end()) continue;
    if (matches(found->second.keyCode, found->second.modifiers, chord.keyCode, chord.modifiers)) {
      ids.push_back(id);
    }
  }
  return ids;
}

}  // namespace SymbolicHotKeys

}  // namespace kelvo
