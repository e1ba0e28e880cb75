// Usage totals: token counts and dollars of a list of usage records, sorted into today, this
// week and the last seven days, and the short texts the desktop program shows for them.
// Values and pure functions; safe from any thread at the same time.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AI/AIUsage.h"
#include "Platform/CalendarValue.h"

namespace kelvo {

struct UsageTotals {
  std::int64_t tokens = 0;
  std::int64_t outputTokens = 0;
  double cost = 0;                  // dollars, of the priced entries
  std::int64_t unpricedTokens = 0;  // tokens of the entries without a price
  std::map<UsageSource, std::int64_t> bySource;
  std::map<std::string, std::int64_t> byModel;  // model spelt as the entries spell it

  bool operator==(const UsageTotals&) const = default;

  void add(const UsageEntry& entry);
  // The model with the most tokens; of equals, the first in byte order.
  std::optional<std::string> topModel() const;
};

struct UsageSummary {
  UsageTotals today;
  UsageTotals week;
  std::array<std::int64_t, 7> daily{};  // tokens per day; index 6 is today
  std::set<UsageSource> sources;
  Date updated = 0;

  bool operator==(const UsageSummary&) const = default;

  // Entries stamped more than a minute after `now` are ignored entirely.
  static UsageSummary make(const std::vector<UsageEntry>& entries, Date now,
                           const calendar::Calendar& calendar);
};

namespace UsageFormat {

// "999", "1.2K", "12K", "2.5M", "123M", "1.5B"; never the process locale.
std::string tokens(std::int64_t count);
// "<$0.01", "$12.34", "$150".
std::string cost(double dollars);

}  // namespace UsageFormat

}  // namespace kelvo
