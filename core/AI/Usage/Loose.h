// Lenient readers of one field of another tool's JSON, and the per-tool counters of how much
// of a tool's data was looked at and understood.
//
// The AI coding tools whose files we read spell one fact under several keys, as a number or
// as a text, as an ISO 8601 time or as seconds or milliseconds since 1970. Each reader tries
// an ordered list of alternative keys and gives the first member it can read as the wanted
// type. Nothing here throws, keeps state or reads the clock.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "AI/Agents/AgentVendor.h"
#include "AI/JSONValue.h"
#include "Platform/Calendar.h"

namespace kelvo {

namespace loose {

using Keys = std::initializer_list<std::string_view>;

// A non-empty text member.
std::optional<std::string> string(const JSONValue* value, Keys keys);
// A finite number of magnitude at most 2^53, or a text that reads wholly as one, truncated
// toward zero.
std::optional<std::int64_t> int64(const JSONValue* value, Keys keys);
// A finite number, or a text that reads wholly as one.
std::optional<double> number(const JSONValue* value, Keys keys);
// An ISO 8601 internet date-time text, or an epoch number (as a number or a text): seconds,
// or milliseconds above 10^10. An epoch number that is not positive ends the search.
std::optional<Date> date(const JSONValue* value, Keys keys);

inline std::optional<std::string> string(const std::optional<JSONValue>& v, Keys keys) {
  return string(v ? &*v : nullptr, keys);
}
inline std::optional<std::int64_t> int64(const std::optional<JSONValue>& v, Keys keys) {
  return int64(v ? &*v : nullptr, keys);
}
inline std::optional<double> number(const std::optional<JSONValue>& v, Keys keys) {
  return number(v ? &*v : nullptr, keys);
}
inline std::optional<Date> date(const std::optional<JSONValue>& v, Keys keys) {
  return date(v ? &*v : nullptr, keys);
}

// A whole text read as a floating-point number, without the process locale and without
// surrounding blanks ("42", "42.7", "4e2"); nothing for anything else.
std::optional<double> parseNumber(std::string_view text);

// An RFC 3339 date-time ("2025-06-01T10:00:00Z", "2025-06-01T10:00:00.123+02:00"); a text
// without a zone, or with a space for the "T", is nothing.
std::optional<Date> internetDate(std::string_view text);

}  // namespace loose

// How much of one tool's data was looked at and understood.
struct SourceHealth {
  enum class Status { notFound, noData, ok, unrecognized };

  AgentVendor vendor = AgentVendor::other;
  std::int64_t seen = 0;
  std::int64_t understood = 0;
  std::optional<Date> lastRead;    // when the source was last opened for reading
  std::optional<Date> newestData;  // time of the newest understood record

  SourceHealth() = default;
  explicit SourceHealth(AgentVendor v) : vendor(v) {}
  bool operator==(const SourceHealth&) const = default;

  // Adds the counters and keeps the later dates; `vendor` stays this record's.
  void merge(const SourceHealth& other);
  Status status() const;
  // Raises `newestData` to `date` when that is later.
  void noteData(Date date);
};

std::string_view toString(SourceHealth::Status status);

}  // namespace kelvo
