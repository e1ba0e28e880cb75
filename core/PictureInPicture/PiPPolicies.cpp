/*
 * Decides the capture rate of a floating picture, the text and symbol for how it ended, and which
 * windows may take part. PiPCadence moves between two rates: frame raises the rate as soon as the
 * picture changes, and tick lowers it after a quiet spell. Both return a rate only when it has
 * just switched, so an empty result means the current rate stands.
 */
#include "PictureInPicture/PiPPolicies.h"

#include <algorithm>

#include "Context/ContextPrivacy.h"

namespace kelvo {

PiPCadence PiPCadence::make(std::int64_t activeFPS, std::int64_t idleFPS, double idleAfter,
                            double now) {
  PiPCadence cadence;
  cadence.activeFPS = std::max<std::int64_t>(activeFPS, 1);
  // The active rate must be settled first, as it caps the idle one: 30 and 60 become 30 and 30,
  // after which the rate never switches.
  cadence.idleFPS = std::min(std::max<std::int64_t>(idleFPS, 1), cadence.activeFPS);
  cadence.idleAfter = idleAfter;
  cadence.currentFPS = cadence.activeFPS;
  cadence.lastChange = now;
  return cadence;
}

std::optional<std::int64_t> PiPCadence::frame(bool changed, double time) {
  if (!changed) return tick(time);
  // Set even when the rate is already active, so each change restarts the quiet spell.
  lastChange = time;
  if (currentFPS == activeFPS) return std::nullopt;
  currentFPS = activeFPS;
  return currentFPS;
}

std::optional<std::int64_t> PiPCadence::tick(double time) {
  // With idleAfter 5 and a change at 100, time 104.9 does nothing and 105 goes idle. The negated
  // test keeps the rate when a time is NaN.
  if (currentFPS == idleFPS || !(time - lastChange >= idleAfter)) return std::nullopt;
  currentFPS = idleFPS;
  return currentFPS;
}

double PiPCadence::interval(std::int64_t rate) {
  // The floor of 1 avoids a division by zero; a rate of 0 gives one second.
  return 1.0 / static_cast<double>(std::max<std::int64_t>(rate, 1));
}

namespace {

// Merges the lambdas into one visitor, so an ending without a matching lambda fails to compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::string note(const PiPEnding& ending) {
  return std::visit(
      Overloaded{[](const PiPWindowClosed& e) { return e.app + " closed the window"; },
                 [](const PiPAppQuit& e) { return e.app + " quit"; },
                 [](const PiPPermissionRevoked&) {
                   // Wrapped because std::visit needs the same return type from every lambda.
                   return std::string("Screen Recording was turned off");
                 },
                 [](const PiPFailed&) { return std::string("The picture stopped"); }},
      ending);
}

std::string_view symbol(const PiPEnding& ending) {
  return std::visit(
      Overloaded{[](const PiPWindowClosed&) { return std::string_view("xmark.rectangle"); },
                 [](const PiPAppQuit&) { return std::string_view("xmark.app"); },
                 [](const PiPPermissionRevoked&) { return std::string_view("lock.shield"); },
                 [](const PiPFailed&) { return std::string_view("exclamationmark.triangle"); }},
      ending);
}

namespace PiPEligibility {

bool canFloat(const std::optional<std::string>& bundleID, bool isMinimized, bool isAppHidden,
              const std::set<std::string>& excluded) {
  // A window without a bundle id cannot match an exclusion, so only its visibility decides.
  if (bundleID &&
      (ContextPrivacy::alwaysExcluded().contains(*bundleID) || excluded.contains(*bundleID))) {
    return false;
  }
  return !isMinimized && !isAppHidden;
}

std::set<std::string> hiddenFromRegions(const std::set<std::string>& excluded) {
  std::set<std::string> hidden = ContextPrivacy::alwaysExcluded();
  hidden.insert(excluded.begin(), excluded.end());
  return hidden;
}

}  // namespace PiPEligibility

}  // namespace kelvo
