// What a click on a Dock icon does, and where the preview panel beside a Dock item stands.
//
// The desktop program gathers the facts of one click (the clicked item's location, the front
// app, its windows, the held modifiers) and carries out what `DockClick` decides; it keeps the
// user's `DockClickAction` setting as its raw value. `DockPreviewLayout` works in the
// bottom-left-origin screen space (y growing upwards).
//
// Plain values and pure functions, safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Geometry.h"

namespace kelvo {

// What a click on the front app's own Dock icon does.
enum class DockClickAction { off, minimize, hide };

inline constexpr std::array<DockClickAction, 3> allDockClickActions = {
    DockClickAction::off, DockClickAction::minimize, DockClickAction::hide};

std::string_view toString(DockClickAction value);
std::optional<DockClickAction> dockClickActionFromString(std::string_view raw);
// The setting's title as the user sees it.
std::string_view title(DockClickAction value);

// The outcome of one click: let it through, minimise or hide the app, bring its next window
// forward, or bring back its minimised windows.
enum class DockClickDecision { pass, minimize, hide, cycle, restore };

struct DockClickContext {
  bool isFrontmost = false;
  std::int64_t visibleWindows = 0;
  bool hasFullscreenWindow = false;
  bool ownsMinimized = false;
  bool modifierHeld = false;
  bool operator==(const DockClickContext&) const = default;
};

namespace DockClick {

// The action to carry out for a click on the item of the app at `clicked` while the app at
// `frontmost` is in front (each a "file:" URL or a path), or nothing when the click passes:
// the setting is off, the front app shows no window, a location is missing, or the two
// locations differ once normalised.
std::optional<DockClickAction> action(const std::optional<std::string>& clicked,
                                      const std::optional<std::string>& frontmost,
                                      DockClickAction setting, bool frontmostHasVisibleWindow);

// The comparable form of a location: the decoded path of a "file:" URL or the path itself,
// without trailing slashes (a lone "/" stays), percent-decoded where the whole text decodes
// to UTF-8 and left as it is otherwise.
std::string normalize(std::string_view location);

// The full decision for one click; `cycle` is the user's option to cycle through the front
// app's windows.
DockClickDecision decide(DockClickAction setting, bool cycle, const DockClickContext& context);

}  // namespace DockClick

// The screen edge the Dock sits on.
enum class DockOrientation { bottom, left, right };

std::string_view toString(DockOrientation value);
std::optional<DockOrientation> dockOrientationFromString(std::string_view raw);

namespace DockPreviewLayout {

// The bottom-left corner of a panel of `panelSize` shown `gap` points from the Dock item at
// `itemFrame`, kept `margin` points inside `screen`; when the panel does not fit, it keeps
// to the screen's maximum edge less the margin.
geometry::Point origin(const geometry::Rect& itemFrame, const geometry::Size& panelSize,
                       DockOrientation orientation, const geometry::Rect& screen, double gap,
                       double margin);

// The rectangle in the other screen space of a primary display `primaryHeight` points high
// (top-left origin to bottom-left origin and back); its own inverse.
geometry::Rect flip(const geometry::Rect& rect, double primaryHeight);

}  // namespace DockPreviewLayout

}  // namespace kelvo
