// The time in another place: "tokyo time", "what time is it in sydney", "3pm in berlin",
// "10:30 pst to cet", "noon nyc -> paris". Zones are named by common abbreviations, places,
// the cities of the time-zone database, or UTC offsets.
//
// Pure functions over tables built once; safe to call from any thread.
#pragma once

#include "Platform/Calendar.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kelvo::TimeZoneConversion {

using calendar::TimeZone;

struct Result {
  Date source = 0;  // the instant asked about
  TimeZone from = TimeZone::utc();
  TimeZone to = TimeZone::utc();
  std::string toLabel;
  std::string fromLabel;  // "Local" for the caller's zone
  bool operator==(const Result&) const = default;
};

struct NamedZone {
  TimeZone zone = TimeZone::utc();
  std::string label;
  bool operator==(const NamedZone&) const = default;
};

// An (hour, minute) on the 24-hour clock; nothing inside means "now".
using Clock = std::optional<std::pair<int, int>>;

// Texts longer than this many bytes are not read.
inline constexpr std::size_t kMaxLength = 1000;

std::optional<Result> parse(std::string_view text, Date now, const TimeZone& local);
// "3:05 PM", with " (next day)" or " (previous day)" when the calendar day differs from the
// reference's day in its own zone.
std::string format(Date date, const TimeZone& zone, Date reference, const TimeZone& sourceZone);
// The zone's short name at `date` ("PST", "GMT+9").
std::string abbreviation(const TimeZone& zone, Date date);

std::optional<NamedZone> zone(std::string_view text);
std::optional<TimeZone> offset(std::string_view key);
// Nothing when the text is no time of day.
std::optional<Clock> clock(std::string_view text);
std::string label(std::string_view key);

}  // namespace kelvo::TimeZoneConversion
