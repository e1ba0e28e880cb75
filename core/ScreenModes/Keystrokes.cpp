/*
 * Turns a key press into the label drawn on screen and counts how often it was repeated. `display`
 * sorts presses by key code and modifiers before it looks at the typed characters, and several of
 * its checks end with nothing shown. The `Keystroke` it returns builds its own text through `caps`
 * and `text`, and `push` compares it with the last one held, so a change of modifiers alone starts
 * a new count.
 */
#include "ScreenModes/Keystrokes.h"

#include <algorithm>
#include <climits>

#include "Platform/Text.h"

namespace kelvo {

std::vector<std::string> KeyModifiers::symbols() const {
  std::vector<std::string> out;
  if (contains(control)) out.emplace_back("\u2303");
  if (contains(option)) out.emplace_back("\u2325");
  if (contains(shift)) out.emplace_back("\u21E7");
  if (contains(command)) out.emplace_back("\u2318");
  return out;
}

std::string_view toString(KeystrokePolicy policy) {
  switch (policy) {
    case KeystrokePolicy::shortcuts:
      return "shortcuts";
    case KeystrokePolicy::shortcutsAndKeys:
      return "shortcutsAndKeys";
  }
  return "shortcuts";
}

// The match is exact, letter case included: "Shortcuts" gives nothing.
std::optional<KeystrokePolicy> keystrokePolicyFromString(std::string_view raw) {
  for (auto policy : allKeystrokePolicies) {
    if (toString(policy) == raw) return policy;
  }
  return std::nullopt;
}

std::string_view title(KeystrokePolicy policy) {
  switch (policy) {
    case KeystrokePolicy::shortcuts:
      return "Shortcuts only";
    case KeystrokePolicy::shortcutsAndKeys:
      return "Shortcuts and special keys";
  }
  return "Shortcuts only";
}

std::vector<std::string> Keystroke::caps() const {
  std::vector<std::string> out = modifiers.symbols();
  out.push_back(key);
  return out;
}

std::string Keystroke::text() const {
  std::string out;
  for (const auto& cap : caps()) out += cap;
  return out;
}

namespace KeystrokeFilter {

const std::array<std::pair<std::uint16_t, std::string_view>, 29> specialKeys = {{
    {53, "esc"},     {36, "\u21A9"},  {76, "\u2324"},  {48, "\u21E5"},  {51, "\u232B"},
    {117, "\u2326"}, {123, "\u2190"}, {124, "\u2192"}, {125, "\u2193"}, {126, "\u2191"},
    {115, "\u2196"}, {119, "\u2198"}, {116, "\u21DE"}, {121, "\u21DF"}, {122, "F1"},
    {120, "F2"},     {99, "F3"},      {118, "F4"},     {96, "F5"},      {97, "F6"},
    {98, "F7"},      {100, "F8"},     {101, "F9"},     {109, "F10"},    {103, "F11"},
    {111, "F12"},    {105, "F13"},    {107, "F14"},    {113, "F15"},
}};

std::optional<Keystroke> display(std::uint16_t keyCode,
                                 const std::optional<std::string>& characters,
                                 KeyModifiers modifiers, KeystrokePolicy policy, bool secureInput) {
  if (secureInput) return std::nullopt;
  if (std::find(modifierKeys.begin(), modifierKeys.end(), keyCode) != modifierKeys.end()) {
    return std::nullopt;
  }
  // Either modifier is enough, so the mask is tested for any common bit: command with shift is 12
  // & 9 = 8, a shortcut, while option with shift is 6 & 9 = 0.
  const bool shortcut = (modifiers.rawValue & (KeyModifiers::control | KeyModifiers::command)) != 0;
  for (const auto& [code, label] : specialKeys) {
    if (code != keyCode) continue;
    if (shortcut || policy == KeystrokePolicy::shortcutsAndKeys) {
      return Keystroke{modifiers, std::string(label)};
    }
    // A special key without control or command ends here under `shortcuts`, before its characters
    // are looked at.
    return std::nullopt;
  }
  // Plain typing and option or shift combinations are never shown.
  if (!shortcut) return std::nullopt;
  // Tested before the trim below, which would leave nothing of a typed space.
  if (keyCode == space) return Keystroke{modifiers, "Space"};
  if (!characters) return std::nullopt;
  // Event text comes from outside: repaired before it is measured.
  const std::string repaired = text::repairUTF8(*characters);
  std::string_view typed = text::trimWhitespaceAndNewlines(repaired);
  if (typed.empty()) return std::nullopt;
  std::string_view first = text::graphemePrefix(typed, 1);
  if (text::any(first, text::isControl)) return std::nullopt;
  return Keystroke{modifiers, text::uppercased(first)};
}

}  // namespace KeystrokeFilter

int KeystrokeHistory::push(const Keystroke& keystroke, Date now) {
  // The gap is measured from the previous press, not the first: with a window of 1 second, presses
  // at 0, 0.8 and 1.6 count 1, 2, 3. A gap equal to the window still counts.
  if (last_ && *last_ == keystroke && now - at_ <= window_) {
    // The count stays at the top value, since signed overflow is undefined.
    if (count_ < INT_MAX) ++count_;
  } else {
    last_ = keystroke;
    count_ = 1;
  }
  at_ = now;
  return count_;
}

void KeystrokeHistory::reset() {
  last_.reset();
  count_ = 0;
  at_ = distantPast;
}

}  // namespace kelvo
