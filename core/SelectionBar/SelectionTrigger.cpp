/*
 * Answers questions about a gesture by the type its variant holds, and turns a reported rectangle
 * into a frame for the bar. The raw names are parsed by walking allCases and comparing with
 * toString, so both directions share one spelling. The shortcut passes the candidate, mode and
 * staleness checks whatever the other arguments say. usable yields a rectangle clipped to the
 * screen or nothing, a form that place accepts, falling back on the pointer for nothing. No state
 * is kept here: the last text and the held keys come in as arguments.
 */
#include "SelectionBar/SelectionTrigger.h"

#include <algorithm>
#include <cmath>

#include "Platform/Text.h"

namespace kelvo {
namespace {

using geometry::Point;
using geometry::Rect;

}  // namespace

std::string_view toString(SelectionTriggerMode mode) {
  switch (mode) {
    case SelectionTriggerMode::automatic:
      return "automatic";
    case SelectionTriggerMode::modifier:
      return "modifier";
    case SelectionTriggerMode::hotkey:
      return "hotkey";
  }
  // Reached only by a value outside the enumeration, such as a cast integer.
  return "automatic";
}

std::optional<SelectionTriggerMode> selectionTriggerModeFromString(std::string_view raw) {
  for (auto mode : SelectionTriggerModeInfo::allCases)
    if (toString(mode) == raw) return mode;
  return std::nullopt;
}

std::string_view SelectionTriggerModeInfo::title(SelectionTriggerMode mode) {
  switch (mode) {
    case SelectionTriggerMode::automatic:
      return "When I select text";
    case SelectionTriggerMode::modifier:
      return "While I hold a key";
    case SelectionTriggerMode::hotkey:
      return "Only with a shortcut";
  }
  return "";
}

std::string_view toString(SelectionModifier modifier) {
  switch (modifier) {
    case SelectionModifier::option:
      return "option";
    case SelectionModifier::command:
      return "command";
    case SelectionModifier::control:
      return "control";
  }
  return "option";
}

std::optional<SelectionModifier> selectionModifierFromString(std::string_view raw) {
  for (auto modifier : SelectionModifierInfo::allCases)
    if (toString(modifier) == raw) return modifier;
  return std::nullopt;
}

std::string_view SelectionModifierInfo::symbol(SelectionModifier modifier) {
  switch (modifier) {
    case SelectionModifier::option:
      return "\u2325";
    case SelectionModifier::command:
      return "\u2318";
    case SelectionModifier::control:
      return "\u2303";
  }
  return "";
}

std::string_view SelectionModifierInfo::title(SelectionModifier modifier) {
  switch (modifier) {
    case SelectionModifier::option:
      return "\u2325 Option";
    case SelectionModifier::command:
      return "\u2318 Command";
    case SelectionModifier::control:
      return "\u2303 Control";
  }
  return "";
}

bool SelectionTrigger::isCandidate(const SelectionGesture& gesture) {
  const auto* mouse = std::get_if<SelectionGestures::Mouse>(&gesture);
  if (!mouse) return true;
  // A travel of exactly 4 points counts as a drag. A plain click with a travel of 1 does not pass,
  // while a shift-click passes without any travel because it can extend a selection.
  return mouse->distance >= dragThreshold || mouse->clicks >= 2 ||
         (mouse->clicks == 1 && mouse->shift);
}

bool SelectionTrigger::allows(const SelectionGesture& gesture, SelectionTriggerMode mode,
                              SelectionModifier modifier, const std::set<SelectionModifier>& held) {
  // Must come before the switch, since hotkey mode refuses whatever gets that far.
  if (std::holds_alternative<SelectionGestures::Hotkey>(gesture)) return true;
  switch (mode) {
    case SelectionTriggerMode::automatic:
      return true;
    case SelectionTriggerMode::modifier:
      // Only the configured key matters: with option configured, holding option and command
      // together still passes.
      return held.count(modifier) > 0;
    case SelectionTriggerMode::hotkey:
      return false;
  }
  return false;
}

double SelectionTrigger::settleDelay(const SelectionGesture& gesture) {
  if (std::holds_alternative<SelectionGestures::Hotkey>(gesture)) return 0;
  if (std::holds_alternative<SelectionGestures::Keyboard>(gesture)) return 0.3;
  // Only the mouse is left here, so std::get cannot throw. The longer wait is for a count of
  // exactly 2; a drag with one click or a triple click waits 0.05 seconds.
  return std::get<SelectionGestures::Mouse>(gesture).clicks == 2 ? 0.2 : 0.05;
}

bool SelectionTrigger::isSelectionKey(std::uint16_t keyCode, bool shift) {
  return shift &&
         std::find(selectionKeys.begin(), selectionKeys.end(), keyCode) != selectionKeys.end();
}

bool SelectionGuard::isGame(const std::optional<std::string>& category) {
  if (!category) return false;
  const std::string lower = text::lowercased(*category);
  // Both ends are tested, so "public.app-category.games" and "public.app-category.puzzle-games"
  // match while "public.app-category.utilities" does not.
  return lower.starts_with("public.app-category.") && lower.ends_with("games");
}

bool SelectionGuard::isStale(std::string_view text, const std::optional<std::string>& last,
                             const SelectionGesture& gesture, bool pointerOnSelection) {
  // The texts are compared byte for byte; without an earlier text nothing is stale.
  if (!last || *last != text) return false;
  if (std::holds_alternative<SelectionGestures::Hotkey>(gesture)) return false;
  if (std::holds_alternative<SelectionGestures::Keyboard>(gesture)) return true;
  return !pointerOnSelection;
}

std::optional<Rect> SelectionPlacement::usable(const std::optional<Rect>& reported,
                                               const std::optional<Point>& pointer,
                                               const Rect& visible) {
  // Accessibility reports arrive from other apps; a rectangle that is not finite tells nothing.
  if (!reported || !reported->isFinite() || !visible.isFinite()) return std::nullopt;
  if (pointer && !(std::isfinite(pointer->x) && std::isfinite(pointer->y))) return std::nullopt;
  const Rect selection = reported->standardized();
  const double width = selection.width();
  const double height = selection.height();
  // One side of at least 1 point is enough, so a caret 0 wide and 18 high passes, while a
  // rectangle below 1 both ways is refused.
  if (!(width >= 1 || height >= 1) || width >= 20'000 || height >= 20'000) return std::nullopt;
  const Rect meet = selection.intersection(visible.standardized());
  if (meet.isNull()) return std::nullopt;
  // An overlap without height, as at a screen edge, counts only when the selection itself is flat.
  if (!(meet.height() > 0 || height == 0)) return std::nullopt;
  // The visible part is measured, not the whole: on a screen 1000 high, a selection 2000 high with
  // 500 showing passes, and one with 700 showing does not.
  if (meet.height() > 0.6 * visible.height()) return std::nullopt;
  if (pointer) {
    // Built from the unclipped selection: x 100 to 300 and y 500 to 520 accept a pointer within x
    // 20 to 380 and y 440 to 580.
    const Rect reach(selection.minX() - 80, selection.minY() - 60, width + 160, height + 120);
    if (!reach.contains(*pointer)) return std::nullopt;
  }
  return meet;
}

SelectionPlacement::Result SelectionPlacement::place(const geometry::Size& size,
                                                     const std::optional<Rect>& selection,
                                                     const Point& pointer, const Rect& visible,
                                                     double gap, double margin) {
  const std::optional<Rect> given =
      selection && selection->isFinite() ? std::optional(selection->standardized()) : std::nullopt;
  const Rect anchor = given ? *given : Rect(pointer.x, pointer.y - 9, 0, 18);
  double centerX = anchor.midX();
  // Over a selection wider than 560 points the bar follows the pointer, as the middle could be far
  // from it; a pointer to either side of the selection leaves the middle in use.
  if (given && given->width() > 560 && pointer.x >= given->minX() && pointer.x <= given->maxX())
    centerX = pointer.x;

  Result result;
  double y = anchor.maxY() + gap;
  // y is the bar's lower edge. With a visible frame from 0 to 1000, margin 8, gap 10 and a bar 40
  // high, a selection topping out at 900 puts the bar at 910 to 950. One from 600 to 980 would
  // need 1030, so the bar goes below at 550.
  if (y + size.height <= visible.maxY() - margin) {
    result.below = false;
  } else if (y = anchor.minY() - gap - size.height; y >= visible.minY() + margin) {
    result.below = true;
  } else {
    // Neither side has room, so the bar may cover the selection; it starts 18 points above the
    // pointer, or lower to stay under the top margin.
    y = std::min(visible.maxY() - margin - size.height, pointer.y + 18);
    result.below = false;
  }
  double x = centerX - size.width / 2;
  x = std::max(x, visible.minX() + margin);
  // Applied after the left limit, so the right one wins when the bar is wider than the space
  // between the margins.
  x = std::min(x, visible.maxX() - margin - size.width);
  y = std::max(y, visible.minY() + margin);
  result.frame = Rect(geometry::roundHalfAwayFromZero(x), geometry::roundHalfAwayFromZero(y),
                      size.width, size.height);
  return result;
}

}  // namespace kelvo
