/*
 * Turns the two preference maps into an ordered list of gestures the system already uses, then
 * answers lookups from that list. The constructor does all the reading: each feature is tested
 * against its keys, and what a missing key means is settled per test by the small helpers. A
 * feature found for both three and four fingers is first listed twice, then folded into one entry
 * before the list is stored. The lookups afterwards only read the stored list.
 */
#include "Triggers/SystemGestures.h"

#include <algorithm>

namespace kelvo {

namespace {

using Preferences = std::map<std::string, std::int64_t>;

// Keeps a missing key apart from a stored 0, which the tests below treat differently.
std::optional<std::int64_t> value(const Preferences& map, const std::string& key) {
  auto found = map.find(key);
  if (found == map.end()) return std::nullopt;
  return found->second;
}

// Missing, or present with exactly `wanted`.
bool missingOr(const Preferences& map, const std::string& key, std::int64_t wanted) {
  auto v = value(map, key);
  return !v || *v == wanted;
}

// Present with the value 0: the one way the default "on" settings are switched off.
bool presentZero(const Preferences& map, const std::string& key) {
  auto v = value(map, key);
  return v && *v == 0;
}

// A missing key counts as off here, so this suits settings that must be switched on explicitly.
bool presentNonZero(const Preferences& map, const std::string& key) {
  auto v = value(map, key);
  return v && *v != 0;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contained the search text
  // could not loop forever.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Folds a later use with an earlier use's title into it: the gestures join, and the sentence
// names both finger counts.
std::vector<SystemGestureUse> merged(std::vector<SystemGestureUse> uses) {
  std::vector<SystemGestureUse> out;
  for (SystemGestureUse& use : uses) {
    // Looked up afresh for each use, because push_back may move the elements and leave an older
    // iterator dangling.
    auto earlier = std::find_if(out.begin(), out.end(),
                                [&](const SystemGestureUse& u) { return u.title == use.title; });
    if (earlier == out.end()) {
      out.push_back(std::move(use));
      continue;
    }
    // The merged entry keeps the earlier use's place in the list, with the later gestures appended
    // after its own.
    earlier->gestures.insert(earlier->gestures.end(), use.gestures.begin(), use.gestures.end());
    // This relies on the three-finger form coming first: "Swipe up with three fingers" becomes
    // "Swipe up with three or four fingers". A four-finger sentence standing alone has no match
    // and stays as it is.
    replaceAll(earlier->how, "three fingers", "three or four fingers");
  }
  return out;
}

}  // namespace

SystemGestures::SystemGestures(const Preferences& trackpad, const Preferences& dock) {
  std::vector<SystemGestureUse> uses;
  using S = SwipeDirection;
  // Dragging takes all four three-finger directions, so both loops below skip their three-finger
  // rule while it is on.
  const bool drag = presentNonZero(trackpad, "TrackpadThreeFingerDrag");
  if (drag) {
    uses.push_back({"Three-finger drag",
                    {GestureShape::swipe(3, S::left), GestureShape::swipe(3, S::right),
                     GestureShape::swipe(3, S::up), GestureShape::swipe(3, S::down)},
                    "Drag with three fingers"});
  }
  struct Rule {
    std::int64_t n;
    const char* word;
    const char* horizontal;
    const char* vertical;
  };
  // Three comes before four, the order the merging step depends on for its sentence.
  const Rule rules[] = {
      {3, "three", "TrackpadThreeFingerHorizSwipeGesture", "TrackpadThreeFingerVertSwipeGesture"},
      {4, "four", "TrackpadFourFingerHorizSwipeGesture", "TrackpadFourFingerVertSwipeGesture"},
  };
  for (const Rule& r : rules) {
    if (r.n == 3 && drag) continue;
    const auto v = value(trackpad, r.horizontal);
    const char* titleText = nullptr;
    // 1 selects full-screen apps, while 2 or a missing key selects pages; another value, such as
    // 0, leaves the swipe free. With both keys missing, the two page entries merge into one with
    // four gestures. With 1 for three fingers and 2 for four, the titles differ and both entries
    // stay.
    if (v && *v == 1) {
      titleText = "Swipe between full-screen apps";
    } else if (!v || *v == 2) {
      titleText = "Swipe between pages";
    }
    if (titleText) {
      uses.push_back({titleText,
                      {GestureShape::swipe(r.n, S::left), GestureShape::swipe(r.n, S::right)},
                      std::string("Swipe left or right with ") + r.word + " fingers"});
    }
  }
  for (const Rule& r : rules) {
    if (r.n == 3 && drag) continue;
    // One trackpad key covers both vertical directions; the Dock keys then decide up and down
    // separately.
    if (!missingOr(trackpad, r.vertical, 2)) continue;
    if (!presentZero(dock, "showMissionControlGestureEnabled")) {
      uses.push_back({"Mission Control",
                      {GestureShape::swipe(r.n, S::up)},
                      std::string("Swipe up with ") + r.word + " fingers"});
    }
    // Unlike Mission Control above, which stays on until its key is 0, this needs a stored
    // non-zero value.
    if (presentNonZero(dock, "showAppExposeGestureEnabled")) {
      uses.push_back({"App Expos\u00e9",
                      {GestureShape::swipe(r.n, S::down)},
                      std::string("Swipe down with ") + r.word + " fingers"});
    }
  }
  // A missing key means no use here, in contrast to the swipe keys.
  if (auto v = value(trackpad, "TrackpadThreeFingerTapGesture"); v && *v == 2) {
    uses.push_back({"Look up & data detectors", {GestureShape::tap(3)}, "Tap with three fingers"});
  }
  // Both preferences must allow it: a trackpad value other than 2, or a Dock value of 0, drops the
  // entry.
  if (missingOr(trackpad, "TrackpadFourFingerPinchGesture", 2) &&
      !presentZero(dock, "showLaunchpadGestureEnabled")) {
    uses.push_back({"Apps",
                    {GestureShape::pinch(4, PinchDirection::in)},
                    "Pinch with thumb and three fingers"});
  }
  if (missingOr(trackpad, "TrackpadFiveFingerPinchGesture", 2) &&
      !presentZero(dock, "showDesktopGestureEnabled")) {
    uses.push_back({"Show Desktop",
                    {GestureShape::pinch(4, PinchDirection::out)},
                    "Spread with thumb and three fingers"});
  }
  if (!presentZero(trackpad, "TrackpadPinch")) {
    uses.push_back(
        {"Zoom in or out",
         {GestureShape::pinch(2, PinchDirection::in), GestureShape::pinch(2, PinchDirection::out)},
         "Pinch with two fingers"});
  }
  // The two-finger tap is listed only when tapping clicks at all; a missing right-click key then
  // counts as on.
  tapToClick_ = presentNonZero(trackpad, "Clicking");
  if (tapToClick_ && !presentZero(trackpad, "TrackpadRightClick")) {
    uses.push_back({"Secondary click", {GestureShape::tap(2)}, "Tap with two fingers"});
  }
  // Merging comes last, once every use has been collected.
  uses_ = merged(std::move(uses));
}

std::optional<SystemGestureUse> SystemGestures::conflict(const GestureShape& shape) const {
  for (const SystemGestureUse& use : uses_) {
    // Shapes are compared for equality, so a three-finger swipe does not match a four-finger one
    // in the same direction.
    if (std::find(use.gestures.begin(), use.gestures.end(), shape) != use.gestures.end()) {
      return use;
    }
  }
  return std::nullopt;
}

std::vector<GestureShape> SystemGestures::free() const {
  std::vector<GestureShape> out;
  for (const GestureShape& shape : GestureShape::catalog()) {
    if (!conflict(shape)) out.push_back(shape);
  }
  return out;
}

}  // namespace kelvo
