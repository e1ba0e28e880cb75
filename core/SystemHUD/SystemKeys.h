// The notch HUD's key handling: decoding media-key events, what the held modifiers make of a
// press, volume steps, whether a level change took effect, and the health counters that tell
// the desktop program to give the keys back to the system.
//
// Values and pure functions; a health record is owned by one caller, which serialises its use.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvo {

enum class HUDKind { volume, brightness, keyboard, microphone };

namespace hud {
std::string_view toString(HUDKind kind);
std::optional<HUDKind> kindFromString(std::string_view text);
std::vector<HUDKind> allKinds();
}  // namespace hud

enum class SystemKey : std::int64_t {
  volumeUp = 0,
  volumeDown = 1,
  brightnessUp = 2,
  brightnessDown = 3,
  mute = 7,
  illuminationUp = 21,
  illuminationDown = 22,
  illuminationToggle = 23,
};

namespace systemkey {
std::optional<SystemKey> fromRawValue(std::int64_t raw);
std::vector<SystemKey> allKeys();
HUDKind kind(SystemKey key);
// True for a key that raises the level, false for one that lowers it, nothing for a toggle.
std::optional<bool> raises(SystemKey key);
}  // namespace systemkey

struct SystemKeyPress {
  SystemKey key = SystemKey::volumeUp;
  bool down = false;
  bool isRepeat = false;

  // A system-defined event of subtype 8; only the low 32 bits of `data1` are read, unsigned.
  static std::optional<SystemKeyPress> decode(std::int16_t subtype, std::int64_t data1);
  bool operator==(const SystemKeyPress&) const = default;
};

struct HUDModifiers {
  std::int64_t rawValue = 0;
  static constexpr std::int64_t shift = 1;
  static constexpr std::int64_t control = 2;
  static constexpr std::int64_t option = 4;
  static constexpr std::int64_t command = 8;
  bool contains(std::int64_t member) const { return (rawValue & member) == member; }
  bool operator==(const HUDModifiers&) const = default;
};

struct KeyIntent {
  struct Step {
    bool fine = false;
    bool invertFeedback = false;
    bool operator==(const Step&) const = default;
  };
  struct System {
    bool operator==(const System&) const = default;
  };
  std::variant<Step, System> value;

  static KeyIntent of(HUDModifiers modifiers);
  bool operator==(const KeyIntent&) const = default;
};

namespace VolumeMath {
struct Level {
  double volume = 0;
  bool muted = false;
  bool operator==(const Level&) const = default;
};
// One step of 1/16 (1/64 when fine) from the nearest grid point; a NaN level counts as 0.
double step(double value, bool up, bool fine);
Level press(SystemKey key, const Level& from, bool fine);
bool atLimit(SystemKey key, const Level& level);
}  // namespace VolumeMath

namespace VolumeFeedback {
inline bool plays(bool systemSetting, bool invert) {
  return systemSetting != invert;
}
}  // namespace VolumeFeedback

namespace ApplyCheck {
bool landed(double target, std::optional<double> readback, std::optional<double> from,
            double tolerance);
}  // namespace ApplyCheck

class ApplyHealth {
 public:
  explicit ApplyHealth(std::int64_t limit) : limit_(limit) {}
  std::int64_t misses() const { return misses_; }
  std::int64_t limit() const { return limit_; }
  bool healthy() const { return misses_ < limit_; }
  void record(bool landed);
  bool operator==(const ApplyHealth&) const = default;

 private:
  std::int64_t misses_ = 0;
  std::int64_t limit_;
};

class TapHealth {
 public:
  TapHealth(std::int64_t limit, double window) : limit_(limit), window_(window) {}
  const std::vector<double>& timeouts() const { return timeouts_; }
  std::int64_t limit() const { return limit_; }
  double window() const { return window_; }
  // Records a time-out; false once `limit` of them fall within the window.
  bool timedOut(double at);
  bool operator==(const TapHealth&) const = default;

 private:
  std::vector<double> timeouts_;
  std::int64_t limit_;
  double window_;
};

namespace HUDGate {
inline constexpr double hold = 1.6;
inline constexpr double keyWindow = 1.2;
bool followsKey(std::optional<double> lastKey, double now);
}  // namespace HUDGate

}  // namespace kelvo
