// Focus dimming geometry: which windows stay bright around the window the user works in,
// and the rectangles the desktop program needs to draw the dimming.
//
// `ScreenWindow` and `FocusPlan` are in the window list's global top-left-origin space (y
// grows downwards). `ScreenGeometry::bars` works in the platform's bottom-left-origin space
// (the menu bar at the larger y); `flip` converts between the two, and `local` and `reveals`
// work in whatever space both their arguments share.
//
// Plain values and pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "Platform/Geometry.h"
#include "Platform/PropertyList.h"

namespace kelvo {

struct ScreenWindow {
  std::uint32_t id = 0;    // the window number
  std::int32_t pid = 0;    // process id of the owning app
  std::int64_t layer = 0;  // 0 is the normal layer of document windows
  geometry::Rect bounds;   // global top-left-origin space
  double alpha = 1;        // opacity, 0 … 1

  // Equal when every field is; the bounds compare in standardised form.
  bool operator==(const ScreenWindow&) const = default;

  // Layer 0, alpha above 0.01, and at least 40 × 40 points.
  bool isDocumentWindow() const;

  // One entry of the window server's window list (a dictionary with "kCGWindowNumber",
  // "kCGWindowOwnerPID", "kCGWindowBounds" {X, Y, Width, Height}, and optionally
  // "kCGWindowLayer" and "kCGWindowAlpha"). Numbers may be integers or reals; a real is
  // truncated toward zero for the window number, pid and layer. Nothing when a required key
  // is missing or of another type, when any number is not finite, or when the window
  // number, pid or layer does not fit its type: the caller skips such entries.
  static std::optional<ScreenWindow> fromInfo(const plist::Value& info);
};

struct FocusPlan {
  std::optional<ScreenWindow> front;
  std::vector<ScreenWindow> companions;

  bool operator==(const FocusPlan&) const = default;

  static FocusPlan none() { return {}; }
  // The front window followed by the companions.
  std::vector<ScreenWindow> bright() const;

  // The bright windows for the front app: its frontmost document window not in `ignoring`,
  // and with `keepAppWindows` its other such windows (list order, front to back).
  static FocusPlan resolve(const std::vector<ScreenWindow>& windows,
                           std::optional<std::int32_t> frontPID,
                           const std::set<std::uint32_t>& ignoring, bool keepAppWindows);
  // The window that lost the focus between two plans, with its current bounds; nothing when
  // it stays bright or is no longer a document window of the list.
  static std::optional<ScreenWindow> receded(const FocusPlan& from, const FocusPlan& to,
                                             const std::vector<ScreenWindow>& windows);
};

namespace ScreenGeometry {

struct Bars {
  std::optional<geometry::Rect> menuBar;
  std::optional<geometry::Rect> dock;
  bool operator==(const Bars&) const = default;
};

// (minX, primaryHeight − maxY, width, height); its own inverse.
geometry::Rect flip(const geometry::Rect& rect, double primaryHeight);
// The part of `rect` on the display, relative to the display's origin; nothing when they do
// not overlap with a positive width and height.
std::optional<geometry::Rect> local(const geometry::Rect& rect, const geometry::Rect& display);
// The menu-bar and Dock bands of a display from its frame and visible frame
// (bottom-left-origin space); a band that is not there (hidden Dock) is nothing.
Bars bars(const geometry::Rect& frame, const geometry::Rect& visible);
// Whether the band grown by `margin` on every side holds the point (min edges included,
// max edges excluded).
bool reveals(geometry::Point point, const geometry::Rect& band, double margin);
// The document windows of the given apps, in list order.
std::vector<ScreenWindow> covered(const std::vector<ScreenWindow>& windows,
                                  const std::set<std::int32_t>& pids);

}  // namespace ScreenGeometry

}  // namespace kelvo

// Hashes what equality compares: the bounds in standardised form.
template <>
struct std::hash<kelvo::ScreenWindow> {
  std::size_t operator()(const kelvo::ScreenWindow& w) const noexcept;
};
