// When the selection bar may appear, how long to wait for the selection to settle, when to
// stay away, and where the bar goes.
//
// The desktop program watches mouse and keyboard input; after each gesture that may have
// selected text it asks these pure functions whether to read the selection and where to put
// the bar. Geometry is in screen points with y growing upwards (a rectangle's maximum y is
// its top edge). Safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "Platform/Geometry.h"

namespace kelvo {

enum class SelectionTriggerMode { automatic, modifier, hotkey };

// The raw value: the case name.
std::string_view toString(SelectionTriggerMode mode);
std::optional<SelectionTriggerMode> selectionTriggerModeFromString(std::string_view raw);

namespace SelectionTriggerModeInfo {
inline constexpr std::array<SelectionTriggerMode, 3> allCases{
    SelectionTriggerMode::automatic, SelectionTriggerMode::modifier, SelectionTriggerMode::hotkey};
// "When I select text", "While I hold a key", "Only with a shortcut".
std::string_view title(SelectionTriggerMode mode);
}  // namespace SelectionTriggerModeInfo

enum class SelectionModifier { option, command, control };

std::string_view toString(SelectionModifier modifier);
std::optional<SelectionModifier> selectionModifierFromString(std::string_view raw);

namespace SelectionModifierInfo {
inline constexpr std::array<SelectionModifier, 3> allCases{
    SelectionModifier::option, SelectionModifier::command, SelectionModifier::control};
std::string_view symbol(SelectionModifier modifier);  // "⌥", "⌘", "⌃"
std::string_view title(SelectionModifier modifier);   // "⌥ Option" …
}  // namespace SelectionModifierInfo

// How a selection was made.
namespace SelectionGestures {
struct Mouse {
  double distance = 0;  // the pointer's travel while the button was down, in points
  int clicks = 1;
  bool shift = false;
  bool operator==(const Mouse&) const = default;
};
struct Keyboard {
  bool operator==(const Keyboard&) const = default;
};
struct Hotkey {
  bool operator==(const Hotkey&) const = default;
};
}  // namespace SelectionGestures

using SelectionGesture =
    std::variant<SelectionGestures::Mouse, SelectionGestures::Keyboard, SelectionGestures::Hotkey>;

namespace SelectionTrigger {

inline constexpr double dragThreshold = 4;  // points
// Left, right, down and up arrows, Home, End, Page Up, Page Down.
inline constexpr std::array<std::uint16_t, 8> selectionKeys{123, 124, 125, 126, 115, 119, 116, 121};

// Whether the gesture can have made a selection: keys and the shortcut always; a mouse
// gesture when it dragged at least 4 points, clicked twice or more, or shift-clicked.
bool isCandidate(const SelectionGesture& gesture);
// Whether the trigger mode lets the gesture show the bar; the shortcut always may.
bool allows(const SelectionGesture& gesture, SelectionTriggerMode mode, SelectionModifier modifier,
            const std::set<SelectionModifier>& held);
// Seconds to wait before reading the selection.
double settleDelay(const SelectionGesture& gesture);
// Shift with an arrow, Home, End, Page Up or Page Down.
bool isSelectionKey(std::uint16_t keyCode, bool shift);

}  // namespace SelectionTrigger

namespace SelectionGuard {

// The plain games category and every games sub-category, in any letter case.
bool isGame(const std::optional<std::string>& category);
// Whether the same text was already handled: never after the shortcut, always after a key,
// after the mouse unless the pointer rests on the selection.
bool isStale(std::string_view text, const std::optional<std::string>& last,
             const SelectionGesture& gesture, bool pointerOnSelection);

}  // namespace SelectionGuard

namespace SelectionPlacement {

struct Result {
  geometry::Rect frame;
  bool below = false;  // the bar sits under the selection
  bool operator==(const Result&) const = default;
};

// The part of a reported selection rectangle to anchor on, or nothing when it cannot be
// trusted (too small or huge, off screen, taller than 0.6 of the screen, far from the
// pointer, or not finite).
std::optional<geometry::Rect> usable(const std::optional<geometry::Rect>& selection,
                                     const std::optional<geometry::Point>& pointer,
                                     const geometry::Rect& visible);

// The bar's frame: above the anchor when it fits, else below, else near the pointer, kept
// inside the visible frame less `margin` and rounded to whole points. A selection that is not
// finite counts as none.
Result place(const geometry::Size& size, const std::optional<geometry::Rect>& selection,
             const geometry::Point& pointer, const geometry::Rect& visible, double gap,
             double margin);

}  // namespace SelectionPlacement

}  // namespace kelvo
