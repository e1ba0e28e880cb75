#include "ScreenModes/FocusSession.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "Platform/Regex.h"
#include "Platform/Text.h"

namespace kelvo {
namespace {

// 2^53: every whole number of seconds up to here is exact in a double.
constexpr double maxExactSeconds = 9007199254740992.0;

// The number of a typed duration: a run of digits, optionally "." and more digits. Only
// ASCII digits read as a number (a digit of another script gives none). A run too large for
// a double is a very long time (clamped later); one too small for a double reads as 0.
std::optional<double> readNumber(std::string_view digits) {
  double value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                   std::chars_format::fixed);
  if (end != digits.data() + digits.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    std::string_view whole = digits.substr(0, digits.find('.'));
    bool large = whole.find_first_not_of('0') != std::string_view::npos;
    return large ? maxExactSeconds : 0.0;
  }
  if (ec != std::errc()) return std::nullopt;
  return value;
}

}  // namespace

FocusSession::FocusSession(Date startedAt, int minutes)
    : startedAt(startedAt), minutes(clamp(minutes)) {}

int FocusSession::clamp(int minutes) {
  return std::clamp(minutes, rangeMin, rangeMax);
}

Date FocusSession::endsAt() const {
  return startedAt + static_cast<double>(minutes) * 60.0;
}

double FocusSession::remaining(Date at) const {
  return std::max(endsAt() - at, 0.0);
}

double FocusSession::progress(Date at) const {
  double length = static_cast<double>(minutes) * 60.0;
  if (!(length > 0)) return 1;
  double done = (at - startedAt) / length;
  if (done <= 0) return 0;
  if (done > 1) return 1;
  return done;
}

bool FocusSession::isOver(Date at) const {
  return remaining(at) <= 1;
}

std::string FocusSession::remainingText(double seconds) {
  if (!(seconds > 0)) seconds = 0;  // NaN and negative counts
  seconds = std::min(seconds, maxExactSeconds);
  auto n = static_cast<std::int64_t>(std::ceil(seconds));
  if (n > 59) return std::to_string((n + 59) / 60) + " min left";
  return std::to_string(n) + " s left";
}

std::string FocusSession::durationText(int minutes) {
  if (minutes >= 60 || minutes <= -60) {
    int h = minutes / 60;
    int r = minutes % 60;
    if (r == 0) return std::to_string(h) + " h";
    return std::to_string(h) + " h " + std::to_string(r) + " min";
  }
  return std::to_string(minutes) + " min";
}

std::optional<int> FocusSession::parseMinutes(std::string_view typed) {
  static const Regex duration(
      R"((\d+(?:\.\d+)?)\s*(h|hr|hrs|hour|hours|m|min|mins|minute|minutes)?\b)");
  // A number followed by another unit of time is not a duration in minutes: without this
  // "90 seconds" would start a 90-minute session and "2 days" one of 5 minutes.
  static const Regex otherUnit(R"(\s*(?:s|secs?|seconds?|days?|weeks?)\b)");

  std::string lowered = text::lowercased(typed);
  RegexText text(lowered);
  auto found = duration.find(text, 0, Regex::kDefaultTimeLimit);
  if (found.timedOut || !found.match) return std::nullopt;
  const Regex::Match& match = *found.match;
  if (!match.groups[0] || !match.groups[1]) return std::nullopt;
  const Regex::Range whole = *match.groups[0];
  const Regex::Range number = *match.groups[1];

  auto after = otherUnit.lookingAt(text, whole.end, Regex::kDefaultTimeLimit);
  if (after.timedOut || after.match) return std::nullopt;

  auto value =
      readNumber(std::string_view(lowered).substr(number.begin, number.end - number.begin));
  if (!value || !(*value > 0)) return std::nullopt;
  std::string_view rest = text::trimWhitespaceAndNewlines(
      std::string_view(lowered).substr(number.end, whole.end - number.end));
  if (!rest.empty() && rest.front() == 'h') *value *= 60;
  double rounded = std::round(*value);  // halves away from zero
  return static_cast<int>(std::clamp(rounded, double(rangeMin), double(rangeMax)));
}

void DistractionGate::allow(const std::string& identifier, Date now, double seconds) {
  allowedUntil.insert_or_assign(identifier, now + seconds);
}

bool DistractionGate::shouldIntercept(const std::optional<std::string>& identifier, Date now,
                                      const std::set<std::string, std::less<>>& spared) const {
  if (!identifier || !blocked.contains(*identifier) || spared.contains(*identifier)) {
    return false;
  }
  if (auto it = allowedUntil.find(*identifier); it != allowedUntil.end() && it->second > now) {
    return false;
  }
  return true;
}

}  // namespace kelvo
