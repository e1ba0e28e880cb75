// The stored record of how many bytes the Mac received and sent: a lifetime total, one total
// per calendar day for a bounded number of days, and one total per named network. The desktop
// program feeds it each sample's byte deltas with the network's name, the instant and the
// user's time zone, asks for the last days' figures, and stores it as JSON between launches.
//
// A plain value: it reads no clock and writes no file; one ledger is not to be changed from
// two threads at once. Every sum stops at 2^64-1 instead of wrapping.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Calendar.h"

namespace kelvo {

class TrafficLedger {
 public:
  struct Bytes {
    std::uint64_t rx = 0;
    std::uint64_t tx = 0;
    std::uint64_t total() const;
    bool operator==(const Bytes&) const = default;
  };

  using DayList = std::vector<std::pair<std::string, Bytes>>;

  explicit TrafficLedger(Date since) : since_(since) {}

  Date since() const { return since_; }
  const Bytes& lifetime() const { return lifetime_; }
  // Day keys ("2026-03-07") in date order.
  const std::map<std::string, Bytes>& days() const { return days_; }
  const std::map<std::string, Bytes>& networks() const { return networks_; }
  std::int64_t keepDays() const { return keepDays_; }
  // Takes effect at the next sample that adds bytes.
  void setKeepDays(std::int64_t keepDays) { keepDays_ = keepDays; }

  // The date's year, month and day in `zone` as "%04d-%02d-%02d"; a date the calendar cannot
  // place gives "0000-00-00".
  static std::string dayKey(Date date, const calendar::TimeZone& zone);

  // Adds a sample to the lifetime, its day and the named network (an absent or empty name
  // counts toward no network), then keeps the newest `keepDays` day entries. A sample of no
  // bytes changes nothing.
  void add(std::uint64_t rx, std::uint64_t tx, const std::optional<std::string>& network, Date at,
           const calendar::TimeZone& zone);

  // The bytes recorded for the day of `date`; (0, 0) without an entry.
  Bytes day(Date date, const calendar::TimeZone& zone) const;

  // One pair per calendar day, the `count` days ending with the day of `now`, oldest first;
  // days without an entry give (0, 0). Empty for a count of 0 or less.
  DayList lastDays(std::int64_t count, Date now, const calendar::TimeZone& zone) const;
  Bytes sum(std::int64_t lastDays, Date now, const calendar::TimeZone& zone) const;

  // {"since": seconds since 2001, "lifetime": {"rx", "tx"}, "days": {...}, "networks": {...},
  // "keepDays": n}, numbers written exactly.
  std::string toJSON() const;
  // Strict: all five keys, every pair with both counts as whole non-negative numbers; other
  // keys are ignored. Nothing for a document that fails, `error` (when given) says why.
  static std::optional<TrafficLedger> fromJSON(std::string_view text, std::string* error = nullptr);

  bool operator==(const TrafficLedger&) const = default;

 private:
  Date since_ = 0;
  Bytes lifetime_;
  std::map<std::string, Bytes> days_;
  std::map<std::string, Bytes> networks_;
  std::int64_t keepDays_ = 90;
};

}  // namespace kelvo
