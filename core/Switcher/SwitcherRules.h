// Rules beside the window switcher: which windows are real user windows (`PhantomFilter`),
// and which of the system's symbolic hot keys collide with the switcher's own chords
// (`SymbolicHotKeys`), so that the desktop program can switch those off while the switcher
// owns the chords.
//
// Pure functions over values, safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Geometry.h"

namespace kelvo {

// What the desktop program learnt about one window from the window server's list and from
// accessibility.
struct WindowFacts {
  geometry::Size size;
  double alpha = 0;
  bool onScreen = false;
  bool hasAXElement = false;
  std::optional<std::string> subrole;
  bool appAnswersAX = false;
  std::optional<std::int64_t> spaceCount;
  std::optional<std::string> title;
  bool isMinimizable = false;
  bool operator==(const WindowFacts&) const = default;
};

namespace PhantomFilter {

// Windows smaller than this are never user windows.
inline constexpr geometry::Size minSize{80, 60};

// Whether the window is a real user window rather than a phantom: too small, nearly
// transparent, an accessibility element of another kind, or an on-screen window that its
// app (which answers accessibility) does not list.
bool isReal(const WindowFacts& facts);

}  // namespace PhantomFilter

namespace SymbolicHotKeys {

inline constexpr std::int32_t appSwitcher = 1;
inline constexpr std::int32_t appSwitcherBackward = 2;
inline constexpr std::int32_t nextWindow = 27;

inline constexpr std::uint32_t shift = 0x20000;
inline constexpr std::uint32_t control = 0x40000;
inline constexpr std::uint32_t option = 0x80000;
inline constexpr std::uint32_t command = 0x100000;

// A key with its modifier flags.
struct Chord {
  std::uint16_t keyCode = 0;
  std::uint32_t modifiers = 0;
  bool operator==(const Chord&) const = default;
};

// Whether two chords are the same: equal key codes and the same Shift, Control, Option and
// Command bits; Caps Lock, Function and every other flag are ignored.
bool matches(std::uint16_t keyCode, std::uint32_t modifiers, std::uint16_t wantedKeyCode,
             std::uint32_t wantedModifiers);

// The system hot keys (a subset of 1, 2 and 27, in that order) whose live chords equal the
// switcher's app chord, that chord with Shift, or its window chord.
std::vector<std::int32_t> idsToDisable(const std::optional<Chord>& apps,
                                       const std::optional<Chord>& windows,
                                       const std::map<std::int32_t, Chord>& live);

}  // namespace SymbolicHotKeys

}  // namespace kelvo
