/*
 * Decides what a level display shows: where it is placed, its text and symbols, and short names
 * for devices. Levels pass through one clamp into 0 to 1, both when a state is constructed and
 * again where text or the volume symbol is derived, because the level field can be changed
 * afterwards. Name matching runs from the most specific rule to the most general, and the first
 * match wins. Nothing here keeps state between calls.
 */
#include "SystemHUD/SystemHUDState.h"

#include <cmath>

#include "Platform/Numeric.h"
#include "Platform/Text.h"

namespace kelvo {

namespace {

// NaN needs its own test because it would fail both comparisons and be returned as it is.
// Infinities end at 0 or 1.
double clampLevel(double level) {
  if (std::isnan(level) || level <= 0) return 0;
  if (level > 1) return 1;
  return level;
}

using text::contains;

}  // namespace

namespace HUDPlacements {
HUDPlacement choose(bool screenHasNotch, bool islandOnScreen, bool islandOpen) {
  // An island on screen takes precedence over the notch test, and whether it is open matters only
  // then.
  if (islandOnScreen) return islandOpen ? HUDPlacement::insideOpenNotch : HUDPlacement::notchIsland;
  return screenHasNotch ? HUDPlacement::notchPanel : HUDPlacement::capsule;
}
}  // namespace HUDPlacements

SystemHUDState::SystemHUDState(HUDKind kind, double level, bool muted, std::string title,
                               std::string glyph, bool adjustable, std::int64_t nudge)
    : kind(kind),
      level(clampLevel(level)),
      muted(muted),
      title(std::move(title)),
      glyph(std::move(glyph)),
      adjustable(adjustable),
      nudge(nudge) {}

bool SystemHUDState::showsBar() const {
  return kind != HUDKind::microphone && adjustable;
}

std::string SystemHUDState::valueText() const {
  // The order of the tests is the precedence: a microphone never shows a level, and an output that
  // cannot be adjusted reads Fixed even when muted.
  if (kind == HUDKind::microphone) return muted ? "Muted" : "On";
  if (!adjustable) return "Fixed";
  if (muted) return "Muted";
  return HUDFormat::percent(level);
}

std::string_view SystemHUDState::leadingSymbol() const {
  switch (kind) {
    case HUDKind::volume:
      // A volume of 0 gets the slashed speaker just as a muted one does.
      return muted || !(clampLevel(level) > 0) ? "speaker.slash.fill" : "speaker.fill";
    case HUDKind::brightness:
      return "sun.min.fill";
    case HUDKind::keyboard:
      return "light.min";
    case HUDKind::microphone:
      return muted ? "mic.slash.fill" : "mic.fill";
  }
  return "speaker.fill";
}

std::string_view SystemHUDState::trailingSymbol() const {
  switch (kind) {
    case HUDKind::volume:
      return "speaker.wave.3.fill";
    case HUDKind::brightness:
      return "sun.max.fill";
    case HUDKind::keyboard:
      return "light.max";
    case HUDKind::microphone:
      return "mic.fill";
  }
  return "speaker.wave.3.fill";
}

namespace HUDFormat {
std::string percent(double level) {
  const double clamped = clampLevel(level);
  std::int64_t value = numeric::checked<std::int64_t>(std::round(clamped * 100)).value_or(0);
  // Rounding alone would make 0.004 read 0% and 0.996 read 100%. These two corrections turn them
  // into 1% and 99%, keeping the end values for the true ends.
  if (clamped > 0 && value == 0) value = 1;
  if (clamped < 1 && value == 100) value = 99;
  return std::to_string(value) + "%";
}
}  // namespace HUDFormat

namespace HUDLabel {

std::string device(std::string_view name) {
  const std::string_view trimmed = text::trimSpacesAndTabs(name);
  for (std::string_view prefix :
       {std::string_view("MacBook Pro "), std::string_view("MacBook Air ")}) {
    // Drops only the model word, so MacBook Pro Speakers becomes MacBook Speakers.
    if (trimmed.starts_with(prefix)) return "MacBook " + std::string(trimmed.substr(prefix.size()));
  }
  for (std::string_view possessive : {std::string_view("\u2019s "), std::string_view("'s ")}) {
    const std::size_t at = trimmed.find(possessive);
    if (at == std::string_view::npos) continue;
    const std::string_view rest = text::trimSpacesAndTabs(trimmed.substr(at + possessive.size()));
    // The owner is cut off only if more than two visible characters remain: Someone's AirPods
    // becomes AirPods, but Someone's TV stays whole. Characters are counted as graphemes, so an
    // accented letter or an emoji counts once.
    if (text::graphemeCount(rest) > 2) return std::string(rest);
  }
  return std::string(trimmed);
}

std::string display(std::string_view name) {
  // An empty name is taken to be the built-in display, and the prefix is matched without regard to
  // case.
  if (name.empty() || text::lowercased(name).starts_with("built-in")) return "Built-in Display";
  return std::string(name);
}

}  // namespace HUDLabel

namespace OutputGlyph {

std::string_view symbol(std::string_view name, AudioTransport transport, bool headphoneJack) {
  const std::string lower = text::lowercased(name);
  // The longer AirPods names must come before the plain one, which they contain. All the name
  // tests precede the transport switch, so a recognised name decides the symbol however the device
  // is connected.
  if (contains(lower, "airpods max")) return "airpods.max";
  if (contains(lower, "airpods pro")) return "airpods.pro";
  if (contains(lower, "airpods")) return "airpods";
  if (contains(lower, "beats")) {
    return contains(lower, "buds") || contains(lower, "powerbeats") ? "beats.earphones"
                                                                    : "beats.headphones";
  }
  if (contains(lower, "homepod"))
    return contains(lower, "mini") ? "homepod.mini.fill" : "homepod.fill";
  if (contains(lower, "display") || contains(lower, "monitor")) return "display";
  switch (transport) {
    case AudioTransport::builtIn:
      // The jack flag is consulted only for built-in audio, and it outranks the computer's own
      // symbol.
      if (headphoneJack || contains(lower, "headphone")) return "headphones";
      return contains(lower, "macbook") ? "laptopcomputer" : "desktopcomputer";
    case AudioTransport::bluetooth:
      return contains(lower, "speaker") || contains(lower, "soundbar") ? "hifispeaker.fill"
                                                                       : "headphones";
    case AudioTransport::usb:
      return contains(lower, "headset") || contains(lower, "headphone") ? "headphones"
                                                                        : "hifispeaker.fill";
    case AudioTransport::hdmi:
      return "tv";
    case AudioTransport::displayPort:
      return "display";
    case AudioTransport::airPlay:
      return "airplayaudio";
    case AudioTransport::thunderbolt:
      return "hifispeaker.fill";
    // These transports say nothing about the kind of device, so they end at the general speaker
    // symbol.
    case AudioTransport::virtualDevice:
    case AudioTransport::aggregate:
    case AudioTransport::other:
      break;
  }
  return "speaker.wave.2.fill";
}

}  // namespace OutputGlyph

}  // namespace kelvo
