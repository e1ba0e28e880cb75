// What the notch HUD shows and where: the state of one HUD with its value text and symbols,
// the placement, short labels for output devices and displays, and the symbol of an output.
// Pure, safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Audio/AudioPolicy.h"
#include "SystemHUD/SystemKeys.h"

namespace kelvo {

enum class HUDPlacement { notchIsland, insideOpenNotch, notchPanel, capsule };

namespace HUDPlacements {
HUDPlacement choose(bool screenHasNotch, bool islandOnScreen, bool islandOpen);
}  // namespace HUDPlacements

struct SystemHUDState {
  HUDKind kind = HUDKind::volume;
  double level = 0;  // 0...1; a NaN level is held as 0
  bool muted = false;
  std::string title;
  std::string glyph;
  bool adjustable = true;
  std::int64_t nudge = 0;

  SystemHUDState() = default;
  SystemHUDState(HUDKind kind, double level, bool muted, std::string title, std::string glyph,
                 bool adjustable, std::int64_t nudge);

  bool showsBar() const;
  std::string valueText() const;
  std::string_view leadingSymbol() const;
  std::string_view trailingSymbol() const;

  bool operator==(const SystemHUDState&) const = default;
};

namespace HUDFormat {
// "42%": only a true 0 shows 0% and only a full level 100%; a NaN level shows 0%.
std::string percent(double level);
}  // namespace HUDFormat

namespace HUDLabel {
std::string device(std::string_view name);
std::string display(std::string_view name);
}  // namespace HUDLabel

namespace OutputGlyph {
std::string_view symbol(std::string_view name, AudioTransport transport, bool headphoneJack);
}  // namespace OutputGlyph

}  // namespace kelvo
