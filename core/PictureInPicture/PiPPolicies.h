// The decisions around a running picture in picture: its capture rate (fast while the
// picture changes, slow once it has been still), whether capturing runs at all, which
// windows may be floated, which apps a region picture leaves out, and why a picture ended.
//
// Plain values and pure functions; the desktop program owns each cadence and serialises its
// use. Times are seconds on one clock of the caller's choosing.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

namespace kelvo {

struct PiPCadence {
  std::int64_t activeFPS = 1;
  std::int64_t idleFPS = 1;
  double idleAfter = 0;
  std::int64_t currentFPS = 1;
  double lastChange = 0;

  // Rates below 1 read as 1, and the idle rate is at most the active one. Starts at the
  // active rate.
  static PiPCadence make(std::int64_t activeFPS, std::int64_t idleFPS, double idleAfter,
                         double now);

  // A new frame at `time`: the rate to switch to, or nothing when it stays.
  std::optional<std::int64_t> frame(bool changed, double time);
  // The idle rate once the picture has been still for `idleAfter` seconds, or nothing.
  std::optional<std::int64_t> tick(double time);
  // Seconds between frames at `rate` (below 1 read as 1).
  static double interval(std::int64_t rate);

  bool operator==(const PiPCadence&) const = default;
};

struct PiPRunPolicy {
  bool windowVisible = true;
  bool occluded = false;
  bool screensAsleep = false;
  bool sessionActive = true;

  bool shouldCapture() const {
    return windowVisible && !occluded && !screensAsleep && sessionActive;
  }
  bool operator==(const PiPRunPolicy&) const = default;
};

// Why a picture ended.
struct PiPWindowClosed {
  std::string app;
  bool operator==(const PiPWindowClosed&) const = default;
};
struct PiPAppQuit {
  std::string app;
  bool operator==(const PiPAppQuit&) const = default;
};
struct PiPPermissionRevoked {
  bool operator==(const PiPPermissionRevoked&) const = default;
};
struct PiPFailed {
  bool operator==(const PiPFailed&) const = default;
};
using PiPEnding = std::variant<PiPWindowClosed, PiPAppQuit, PiPPermissionRevoked, PiPFailed>;

// The sentence shown to the user, and the name of the symbol image shown beside it.
std::string note(const PiPEnding& ending);
std::string_view symbol(const PiPEnding& ending);

namespace PiPEligibility {

// Whether a window may be floated: never one of an app that the privacy rules always
// exclude or that the user excluded; otherwise when it is not minimised and its app is not
// hidden. A window without a bundle identifier is judged by the two flags alone.
bool canFloat(const std::optional<std::string>& bundleID, bool isMinimized, bool isAppHidden,
              const std::set<std::string>& excluded);

// The apps whose windows a region picture leaves out.
std::set<std::string> hiddenFromRegions(const std::set<std::string>& excluded);

}  // namespace PiPEligibility

}  // namespace kelvo
