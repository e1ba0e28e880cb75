// Keystroke display: which key presses the on-screen label shows and how, under the user's
// policy, and the count of quick repeats of the same press.
//
// The desktop program passes each key-down's virtual key code, typed characters and
// modifiers to `KeystrokeFilter::display`, draws the label it returns, and counts repeats
// with one `KeystrokeHistory` that it keeps and serialises. Nothing is shown while the system
// reports secure text input.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Calendar.h"

namespace kelvo {

struct KeyModifiers {
  static constexpr int control = 1;
  static constexpr int option = 2;
  static constexpr int shift = 4;
  static constexpr int command = 8;

  int rawValue = 0;

  bool operator==(const KeyModifiers&) const = default;
  bool contains(int members) const { return (rawValue & members) == members; }
  // "⌃", "⌥", "⇧", "⌘", in that order, for the members present.
  std::vector<std::string> symbols() const;
};

enum class KeystrokePolicy { shortcuts, shortcutsAndKeys };

std::string_view toString(KeystrokePolicy policy);
std::optional<KeystrokePolicy> keystrokePolicyFromString(std::string_view raw);
std::string_view title(KeystrokePolicy policy);
inline constexpr std::array<KeystrokePolicy, 2> allKeystrokePolicies = {
    KeystrokePolicy::shortcuts, KeystrokePolicy::shortcutsAndKeys};

struct Keystroke {
  KeyModifiers modifiers;
  std::string key;

  bool operator==(const Keystroke&) const = default;
  // The modifier symbols followed by the key.
  std::vector<std::string> caps() const;
  // The caps joined: command-shift-K reads "⇧⌘K".
  std::string text() const;
};

namespace KeystrokeFilter {

// The modifier keys themselves, never shown.
inline constexpr std::array<std::uint16_t, 10> modifierKeys = {54, 55, 56, 57, 58,
                                                               59, 60, 61, 62, 63};
inline constexpr std::uint16_t space = 49;
// Keys shown by a label of their own.
extern const std::array<std::pair<std::uint16_t, std::string_view>, 29> specialKeys;

// The press to show, or nothing. `characters` are the typed characters of the event, if any.
std::optional<Keystroke> display(std::uint16_t keyCode,
                                 const std::optional<std::string>& characters,
                                 KeyModifiers modifiers, KeystrokePolicy policy, bool secureInput);

}  // namespace KeystrokeFilter

class KeystrokeHistory {
 public:
  // `window`: seconds within which the same press counts as a repeat of the previous one.
  explicit KeystrokeHistory(double window) : window_(window) {}

  const std::optional<Keystroke>& last() const { return last_; }
  int count() const { return count_; }

  // Records a press and returns the repeat count to show.
  int push(const Keystroke& keystroke, Date now);
  void reset();

 private:
  std::optional<Keystroke> last_;
  int count_ = 0;
  Date at_ = distantPast;
  double window_;
};

}  // namespace kelvo

template <>
struct std::hash<kelvo::Keystroke> {
  std::size_t operator()(const kelvo::Keystroke& k) const noexcept {
    return std::hash<std::string>{}(k.key) * 31u + static_cast<std::size_t>(k.modifiers.rawValue);
  }
};
