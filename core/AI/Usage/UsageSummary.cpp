/*
 * Adds usage records into totals for today, the calendar week and seven daily slots, and formats
 * counts and dollars as short texts. `make` fixes the starts of day and week once, then sends each
 * record through one loop that feeds the totals and the daily slots separately, so one record may
 * count in several places. Token sums saturate instead of overflowing.
 */
#include "AI/Usage/UsageSummary.h"

#include <charconv>
#include <limits>
#include "Platform/NumberFormat.h"
#include "Platform/Numeric.h"

namespace kelvo {

namespace {

std::int64_t dayNumber(const calendar::DateComponents& c) {
  return calendar::daysFromCivil(c.year, c.month, c.day);
}

// Counts calendar days in the zone, so differences stay whole even across a day of 23 or 25 hours.
std::optional<std::int64_t> dayNumber(Date date, const calendar::TimeZone& zone) {
  auto fields = calendar::components(date, zone);
  if (!fields) return std::nullopt;
  return dayNumber(*fields);
}

using numberformat::fixed;

}  // namespace

void UsageTotals::add(const UsageEntry& entry) {
  std::int64_t t = entry.totalTokens();
  tokens = numeric::addSaturating<std::int64_t>(tokens, t);
  outputTokens = numeric::addSaturating<std::int64_t>(outputTokens, entry.output);
  bySource[entry.source] = numeric::addSaturating<std::int64_t>(bySource[entry.source], t);
  byModel[entry.model] = numeric::addSaturating<std::int64_t>(byModel[entry.model], t);
  if (auto price = UsagePricing::cost(entry)) {
    cost += *price;
  } else {
    unpricedTokens = numeric::addSaturating<std::int64_t>(unpricedTokens, t);
  }
}

std::optional<std::string> UsageTotals::topModel() const {
  const std::pair<const std::string, std::int64_t>* best = nullptr;
  for (const auto& pair : byModel) {
    // The map runs in key order, so the strict comparison keeps the first of equal models.
    if (best == nullptr || pair.second > best->second) best = &pair;
  }
  if (best == nullptr) return std::nullopt;
  return best->first;
}

UsageSummary UsageSummary::make(const std::vector<UsageEntry>& entries, Date now,
                                const calendar::Calendar& cal) {
  UsageSummary summary;
  summary.updated = now;
  std::optional<Date> dayStart = calendar::startOfDay(cal, now);
  if (!dayStart) return summary;
  std::optional<std::int64_t> today = dayNumber(*dayStart, cal.zone());
  std::optional<Date> weekStart;
  if (auto week = calendar::weekInterval(cal, now)) weekStart = week->start;
  // Without a calendar week, the week is today and the six days before it: 6 × 86,400 seconds.
  if (!weekStart) weekStart = *dayStart - 518'400;

  for (const UsageEntry& entry : entries) {
    if (entry.date > now + 60) continue;
    // Recorded before the range tests, so a tool with only older records is still listed.
    summary.sources.insert(entry.source);
    if (entry.date >= *weekStart) summary.week.add(entry);
    if (entry.date >= *dayStart) summary.today.add(entry);
    if (!today) continue;
    auto day = dayNumber(entry.date, cal.zone());
    if (!day) continue;
    std::int64_t d = *today - *day;
    // Yesterday gives d = 1 and slot 5. A record just past the coming midnight gives -1 and no
    // slot.
    if (d >= 0 && d <= 6) {
      auto& slot = summary.daily[static_cast<std::size_t>(6 - d)];
      slot = numeric::addSaturating<std::int64_t>(slot, entry.totalTokens());
    }
  }
  return summary;
}

namespace UsageFormat {

std::string tokens(std::int64_t n) {
  if (n <= 999) return std::to_string(n);
  double x = static_cast<double>(n);
  if (n <= 9'999) return fixed(x / 1e3, 1) + "K";
  if (n <= 999'999) return fixed(x / 1e3, 0) + "K";
  if (n <= 9'999'999) return fixed(x / 1e6, 1) + "M";
  if (n <= 999'999'999) return fixed(x / 1e6, 0) + "M";
  return fixed(x / 1e9, 1) + "B";
}

std::string cost(double x) {
  if (x > 0 && x < 0.01) return "<$0.01";
  // Written as a negation so that NaN also comes here; zero gives "$0.00".
  if (!(x >= 100)) return "$" + fixed(x, 2);
  return "$" + fixed(x, 0);
}

}  // namespace UsageFormat

}  // namespace kelvo
