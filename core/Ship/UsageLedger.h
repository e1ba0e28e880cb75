// The usage ledger: how often, week by week, the user let the assistant do five kinds of work,
// and the weekly report with the time it saved. Every operation takes the instant and the
// calendar; nothing reads the clock. Counts and sums stop at the 64-bit bounds instead of
// overflowing. Plain values and pure functions, safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Calendar.h"

namespace kelvo {

enum class UsageEvent { snap, rename, historyPaste, launcherRun, aiAction };

inline constexpr std::array<UsageEvent, 5> allUsageEvents = {
    UsageEvent::snap, UsageEvent::rename, UsageEvent::historyPaste, UsageEvent::launcherRun,
    UsageEvent::aiAction};

std::string_view toString(UsageEvent event);  // the raw text stored in the ledger
std::optional<UsageEvent> usageEventFromString(std::string_view raw);
std::string_view title(UsageEvent event);      // "Window snaps"
std::string_view shortName(UsageEvent event);  // "snap", as the estimate's formula names it
std::int64_t secondsSaved(UsageEvent event);   // the estimate for one event

struct WeeklyReport {
  std::string weekKey;  // a week key, or "all"
  std::map<UsageEvent, std::int64_t> counts;

  struct Line {
    UsageEvent event = UsageEvent::snap;
    std::int64_t count = 0;
    std::int64_t seconds = 0;
    bool operator==(const Line&) const = default;
  };

  bool operator==(const WeeklyReport&) const = default;

  // Every count as it is, negative ones included.
  std::int64_t totalEvents() const;
  std::int64_t secondsSaved() const;
  // The events with a positive count, most seconds first, ties by raw text.
  std::vector<Line> lines() const;
};

struct UsageLedger {
  // Week key -> event raw text -> count. Texts that name no event are kept and never reported.
  std::map<std::string, std::map<std::string, std::int64_t>> weeks;

  bool operator==(const UsageLedger&) const = default;

  // Weeks start on Monday and the first week of a year has at least four days, in `zone`.
  static calendar::Calendar calendar(const calendar::TimeZone& zone);
  // The first instant of the week holding `date`; the start of its day when the calendar
  // gives no week, and `date` itself when it gives neither.
  static Date weekStart(Date date, const calendar::Calendar& cal);
  // "%04d-%02d-%02d" of the week's first day in the calendar's zone (calendar year, not the
  // week-numbering year: the week of 30 December 2024 is "2024-12-30").
  static std::string weekKey(Date date, const calendar::Calendar& cal);

  // Adds `count` (when positive) to the event's count in the week of `at`.
  void record(UsageEvent event, std::int64_t count, Date at, const calendar::Calendar& cal);
  WeeklyReport report(Date weekOf, const calendar::Calendar& cal) const;
  WeeklyReport lastWeek(Date relativeTo, const calendar::Calendar& cal) const;
  WeeklyReport allTime() const;
  // Keeps the current week, the `keepingWeeks` before it and any later key (compared as text).
  void prune(std::int64_t keepingWeeks, Date now, const calendar::Calendar& cal);

  // {"weeks": {week key: {raw text: count}}}, keys sorted.
  std::string encoded() const;
  // "weeks" required; counts must be whole numbers within 64 bits.
  static std::optional<UsageLedger> decode(std::string_view text);
};

namespace TimeSaved {

// Sum of count × the event's estimate, negative counts taken as 0.
std::int64_t seconds(const std::map<UsageEvent, std::int64_t>& counts);
// "45 s", "2 min", "1 h", "1 h 30 min" (minutes rounded half away from zero).
std::string format(std::int64_t seconds);
// "snap 3 s · auto-rename 10 s · …", the estimate explained.
std::string formula();

}  // namespace TimeSaved

namespace WeeklyCard {

// Whether to offer last week's report: on Mondays, when last week has events, unless the user
// dismissed the card in the current week.
bool shouldShow(Date now, const calendar::Calendar& cal, const WeeklyReport& lastWeek,
                const std::optional<std::string>& dismissedWeek);

}  // namespace WeeklyCard

}  // namespace kelvo
