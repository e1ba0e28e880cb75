// Focus sessions and the distraction gate: a timed stretch of work of 5 to 240 minutes, the
// texts shown for it, the reading of a typed duration, and the test of whether switching to
// an app should be intercepted during a session.
//
// Plain values with no clock of their own: every question takes the current time. The
// desktop program keeps them and serialises their use.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Platform/Calendar.h"

namespace kelvo {

struct FocusSession {
  static constexpr int rangeMin = 5;
  static constexpr int rangeMax = 240;
  static constexpr std::array<int, 5> presets = {15, 25, 45, 60, 90};

  Date startedAt = 0;
  // Planned length; the constructor clamps it, assigning the field directly does not.
  int minutes = rangeMin;

  FocusSession(Date startedAt, int minutes);

  bool operator==(const FocusSession&) const = default;

  static int clamp(int minutes);

  Date endsAt() const;
  // Seconds left, never below 0.
  double remaining(Date at) const;
  // Fraction done, 0 … 1.
  double progress(Date at) const;
  bool isOver(Date at) const;

  // "46 s left", "2 min left". A NaN or negative count reads as 0 and a count above 2^53
  // seconds as 2^53, so that any double gives a text.
  static std::string remainingText(double seconds);
  // "25 min", "2 h", "1 h 30 min".
  static std::string durationText(int minutes);
  // Minutes from a typed duration ("25", "1.5 hours", "focus for 3 hrs"), clamped into the
  // range; nothing when no positive number with a minute or hour unit is found, or when the
  // number is followed by another unit of time ("90 seconds", "2 days").
  static std::optional<int> parseMinutes(std::string_view typed);
};

struct DistractionGate {
  // Length of a temporary allowance, in seconds.
  static constexpr double grace = 300;

  std::set<std::string, std::less<>> blocked;
  // Per app identifier, the moment until which it is allowed anyway.
  std::map<std::string, Date, std::less<>> allowedUntil;

  explicit DistractionGate(std::set<std::string, std::less<>> blocked)
      : blocked(std::move(blocked)) {}

  bool operator==(const DistractionGate&) const = default;

  // Allows `identifier` until now + seconds, replacing an earlier allowance.
  void allow(const std::string& identifier, Date now, double seconds);
  bool shouldIntercept(const std::optional<std::string>& identifier, Date now,
                       const std::set<std::string, std::less<>>& spared) const;
};

}  // namespace kelvo
