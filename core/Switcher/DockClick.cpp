/*
 * Turns the facts of one Dock click into a decision, and computes where a preview panel stands
 * beside a Dock item. Two routes judge a click: one compares the normalised locations of the
 * clicked and front apps and hands back the setting, the other runs a ranked series of checks over
 * a context of window facts. Settings and orientations convert to text and back through one
 * spelling each, since parsing compares against the output of the matching toString. Nothing here
 * keeps state, so calls may come in any order.
 */
#include "Switcher/DockClick.h"

#include <algorithm>

#include "Platform/Url.h"

namespace kelvo {

std::string_view toString(DockClickAction value) {
  switch (value) {
    case DockClickAction::off:
      return "off";
    case DockClickAction::minimize:
      return "minimize";
    case DockClickAction::hide:
      return "hide";
  }
  // Reached only when the value is none of the enumerators, for example after a cast from an
  // unchecked integer.
  return "off";
}

std::optional<DockClickAction> dockClickActionFromString(std::string_view raw) {
  // Matching is exact and case-sensitive, so "Hide" or an empty text yields nothing and the caller
  // picks the fallback.
  for (DockClickAction value : allDockClickActions) {
    if (toString(value) == raw) return value;
  }
  return std::nullopt;
}

std::string_view title(DockClickAction value) {
  switch (value) {
    case DockClickAction::off:
      return "Do nothing (macOS default)";
    case DockClickAction::minimize:
      return "Minimize its windows";
    case DockClickAction::hide:
      return "Hide the app";
  }
  return "";
}

namespace DockClick {

std::optional<DockClickAction> action(const std::optional<std::string>& clicked,
                                      const std::optional<std::string>& frontmost,
                                      DockClickAction setting, bool frontmostHasVisibleWindow) {
  // Both optionals must be tested before the comparison below dereferences them.
  if (setting == DockClickAction::off || !frontmostHasVisibleWindow || !clicked || !frontmost) {
    return std::nullopt;
  }
  if (normalize(*clicked) != normalize(*frontmost)) return std::nullopt;
  return setting;
}

std::string normalize(std::string_view location) {
  std::string text;
  if (location.starts_with("file://")) {
    // A URL that does not parse is still compared by what follows the scheme.
    std::optional<std::string> path = url::filePath(location);
    text = path ? std::move(*path) : std::string(location.substr(7));
  } else {
    text = std::string(location);
  }
  while (text.size() >= 2 && text.back() == '/') text.pop_back();
  // The path of a URL is decoded a second time here, so a bundle whose own name holds an
  // escape ("%20" in the folder name) normalises as the platform's own URL path does.
  std::optional<std::string> decoded = url::percentDecodeStrict(text);
  return decoded ? std::move(*decoded) : text;
}

DockClickDecision decide(DockClickAction setting, bool cycle, const DockClickContext& context) {
  // The order of these checks is the priority: a held modifier passes the click even when
  // minimised windows could be restored.
  if (context.modifierHeld) return DockClickDecision::pass;
  // Brings back an app's minimised windows whether or not it is in front.
  if (context.visibleWindows == 0 && context.ownsMinimized) return DockClickDecision::restore;
  if (!context.isFrontmost) return DockClickDecision::pass;
  if (context.hasFullscreenWindow) return DockClickDecision::pass;
  // Cycling needs a second window; with exactly one visible, the click falls through to the
  // setting even when cycling is on.
  if (cycle && context.visibleWindows > 1) return DockClickDecision::cycle;
  if (context.visibleWindows > 0) {
    switch (setting) {
      case DockClickAction::off:
        return DockClickDecision::pass;
      case DockClickAction::minimize:
        return DockClickDecision::minimize;
      case DockClickAction::hide:
        return DockClickDecision::hide;
    }
  }
  return DockClickDecision::pass;
}

}  // namespace DockClick

std::string_view toString(DockOrientation value) {
  switch (value) {
    case DockOrientation::bottom:
      return "bottom";
    case DockOrientation::left:
      return "left";
    case DockOrientation::right:
      return "right";
  }
  return "bottom";
}

std::optional<DockOrientation> dockOrientationFromString(std::string_view raw) {
  // A new orientation must be added to this list as well as to toString, or its name will not
  // parse.
  for (DockOrientation value :
       {DockOrientation::bottom, DockOrientation::left, DockOrientation::right}) {
    if (toString(value) == raw) return value;
  }
  return std::nullopt;
}

namespace DockPreviewLayout {

geometry::Point origin(const geometry::Rect& itemFrame, const geometry::Size& panelSize,
                       DockOrientation orientation, const geometry::Rect& screen, double gap,
                       double margin) {
  double x = 0;
  double y = 0;
  switch (orientation) {
    case DockOrientation::bottom:
      x = itemFrame.midX() - panelSize.width / 2;
      y = itemFrame.maxY() + gap;
      break;
    case DockOrientation::left:
      x = itemFrame.maxX() + gap;
      y = itemFrame.midY() - panelSize.height / 2;
      break;
    case DockOrientation::right:
      // The result is the panel's left edge, hence the width: an item at x 1400, gap 10 and width
      // 300 give 1090, so the panel ends at 1390.
      x = itemFrame.minX() - gap - panelSize.width;
      y = itemFrame.midY() - panelSize.height / 2;
      break;
  }
  // Raised first and lowered second, so a panel too large for the screen keeps to its
  // maximum edge.
  x = std::min(std::max(x, screen.minX() + margin), screen.maxX() - margin - panelSize.width);
  // With a screen from 0 to 900, margin 8 and a panel 1000 high, the upper bound is -108, so the
  // top stays at 892 and the bottom runs off the screen.
  y = std::min(std::max(y, screen.minY() + margin), screen.maxY() - margin - panelSize.height);
  return {x, y};
}

geometry::Rect flip(const geometry::Rect& rect, double primaryHeight) {
  return geometry::flipped(rect, primaryHeight);
}

}  // namespace DockPreviewLayout

}  // namespace kelvo
