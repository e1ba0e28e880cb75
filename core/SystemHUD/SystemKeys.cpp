/*
 * Turns raw system key events into keys and intents, works out the level a press leads to, and
 * judges whether a change took effect. An event is decoded into a key press, modifiers choose
 * between leaving it to the system and taking a step, and the volume arithmetic yields the new
 * level and mute state. The health trackers hold the only state that lasts between calls: a count
 * of misses and a list of timeout times.
 */
#include "SystemHUD/SystemKeys.h"

#include <cmath>

#include "Platform/Numeric.h"

namespace kelvo {

namespace hud {
std::string_view toString(HUDKind kind) {
  constexpr std::string_view names[] = {"volume", "brightness", "keyboard", "microphone"};
  // The enumerator's value is the index, so the names must stand in the enumerators' order. The
  // views refer to string literals and outlive the local array.
  return names[static_cast<std::size_t>(kind)];
}
std::optional<HUDKind> kindFromString(std::string_view text) {
  for (HUDKind kind : allKinds()) {
    if (toString(kind) == text) return kind;
  }
  return std::nullopt;
}
std::vector<HUDKind> allKinds() {
  return {HUDKind::volume, HUDKind::brightness, HUDKind::keyboard, HUDKind::microphone};
}
}  // namespace hud

namespace systemkey {
std::vector<SystemKey> allKeys() {
  return {SystemKey::volumeUp,
          SystemKey::volumeDown,
          SystemKey::brightnessUp,
          SystemKey::brightnessDown,
          SystemKey::mute,
          SystemKey::illuminationUp,
          SystemKey::illuminationDown,
          SystemKey::illuminationToggle};
}
std::optional<SystemKey> fromRawValue(std::int64_t raw) {
  // Searching the list instead of casting rejects numbers that are no known key; a key absent from
  // allKeys cannot be decoded.
  for (SystemKey key : allKeys()) {
    if (static_cast<std::int64_t>(key) == raw) return key;
  }
  return std::nullopt;
}
HUDKind kind(SystemKey key) {
  switch (key) {
    case SystemKey::brightnessUp:
    case SystemKey::brightnessDown:
      return HUDKind::brightness;
    case SystemKey::illuminationUp:
    case SystemKey::illuminationDown:
    case SystemKey::illuminationToggle:
      return HUDKind::keyboard;
    default:
      return HUDKind::volume;
  }
}
std::optional<bool> raises(SystemKey key) {
  switch (key) {
    case SystemKey::volumeUp:
    case SystemKey::brightnessUp:
    case SystemKey::illuminationUp:
      return true;
    case SystemKey::volumeDown:
    case SystemKey::brightnessDown:
    case SystemKey::illuminationDown:
      return false;
    default:
      // Mute and the illumination toggle have no direction.
      return std::nullopt;
  }
}
}  // namespace systemkey

std::optional<SystemKeyPress> SystemKeyPress::decode(std::int16_t subtype, std::int64_t data1) {
  if (subtype != 8) return std::nullopt;
  // Only the low 32 bits count, with the key in the upper 16, the state in the next byte and a
  // flag in bit 0. For example, 0x00030A01 holds key value 3, state 0x0A and a set flag.
  const auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(data1) & 0xFFFFFFFFu);
  auto key = systemkey::fromRawValue((low >> 16) & 0xFFFFu);
  if (!key) return std::nullopt;
  const std::uint32_t state = (low >> 8) & 0xFFu;
  if (state != 0x0A && state != 0x0B) return std::nullopt;
  return SystemKeyPress{*key, state == 0x0A, (low & 1u) != 0};
}

KeyIntent KeyIntent::of(HUDModifiers modifiers) {
  // Control or Command settles the matter whatever else is held. Option alone also goes to the
  // system, and adding Shift turns it into a step.
  if (modifiers.contains(HUDModifiers::control) || modifiers.contains(HUDModifiers::command)) {
    return {System{}};
  }
  if (modifiers.contains(HUDModifiers::option)) {
    if (modifiers.contains(HUDModifiers::shift)) return {Step{true, false}};
    return {System{}};
  }
  if (modifiers.contains(HUDModifiers::shift)) return {Step{false, true}};
  return {Step{false, false}};
}

namespace VolumeMath {

double step(double value, bool up, bool fine) {
  const std::int64_t steps = fine ? 64 : 16;
  std::int64_t position = 0;
  if (std::isnan(value) || value <= 0) {
    position = 0;
  } else if (value > 1) {
    position = steps;
  } else {
    // Snaps to the grid before moving: 0.40 is nearest to 6 of 16, so up gives 7/16 = 0.4375 and
    // down 5/16 = 0.3125.
    position = numeric::checked<std::int64_t>(std::round(value * double(steps))).value_or(0);
  }
  const double next = double(up ? position + 1 : position - 1) / double(steps);
  if (next <= 0) return 0;
  if (next > 1) return 1;
  return next;
}

Level press(SystemKey key, const Level& from, bool fine) {
  switch (key) {
    case SystemKey::volumeUp:
      // Turning the volume up also unmutes. Turning it down keeps an existing mute and sets one on
      // reaching 0, while the mute key leaves the volume alone.
      return {step(from.volume, true, fine), false};
    case SystemKey::volumeDown: {
      const double volume = step(from.volume, false, fine);
      return {volume, from.muted || volume == 0};
    }
    case SystemKey::mute:
      return {from.volume, !from.muted};
    default:
      return from;
  }
}

bool atLimit(SystemKey key, const Level& level) {
  if (key == SystemKey::volumeDown) return level.volume <= 0.001;
  // Full volume while muted is not at the limit, because a further press still unmutes.
  if (key == SystemKey::volumeUp) return level.volume >= 0.999 && !level.muted;
  return false;
}

}  // namespace VolumeMath

namespace ApplyCheck {
bool landed(double target, std::optional<double> readback, std::optional<double> from,
            double tolerance) {
  if (!readback) return false;
  if (std::fabs(*readback - target) <= tolerance) return true;
  if (!from) return false;
  // From here a partial move can count. With tolerance 0.02, from 0.50 to a target of 0.60, a
  // readback of 0.54 passes as movement the right way, while 0.47 fails. A target this close to
  // the start gives no direction worth judging.
  if (std::fabs(target - *from) <= tolerance) return false;
  if ((*readback - *from) * (target - *from) <= 0) return false;
  return std::fabs(*readback - *from) > 0.001;
}
}  // namespace ApplyCheck

void ApplyHealth::record(bool landed) {
  if (!landed) {
    misses_ = numeric::addSaturating<std::int64_t>(misses_, 1);
  } else if (healthy()) {
    misses_ = 0;
  }
}

bool TapHealth::timedOut(double at) {
  // Forgets timeouts at least window_ old before counting this one. With limit_ 3, the third
  // timeout inside the window returns false.
  std::erase_if(timeouts_, [&](double t) { return !(at - t < window_); });
  timeouts_.push_back(at);
  return static_cast<std::int64_t>(timeouts_.size()) < limit_;
}

namespace HUDGate {
bool followsKey(std::optional<double> lastKey, double now) {
  if (!lastKey) return false;
  const double elapsed = now - *lastKey;
  // A key time later than now gives a negative gap and does not count.
  return elapsed >= 0 && elapsed <= keyWindow;
}
}  // namespace HUDGate

}  // namespace kelvo
