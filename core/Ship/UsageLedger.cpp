/*
 * Counts events per week under text keys and turns those counts into reports, time estimates and a
 * decision on showing a card. An instant becomes a week key through weekStart and weekKey;
 * recording, reporting, pruning and the card's dismissal check share that key, so they agree on
 * where a week begins as long as callers pass equivalent calendars. The ledger stores raw event
 * text, and the report methods turn it back into enum values, which is where unknown texts drop
 * out. One static table supplies the texts and seconds for each event.
 */
#include "Ship/UsageLedger.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Platform/CalendarValue.h"
#include "Platform/Numeric.h"
#include "Platform/RecordJson.h"

namespace kelvo {
namespace {

struct EventFacts {
  // Used as the key in the stored ledger, so changing one makes counts saved under the old text
  // drop out of the reports.
  std::string_view raw;
  std::string_view title;
  std::string_view shortName;
  std::int64_t seconds;
};

const EventFacts& facts(UsageEvent event) {
  // Indexed by the enum's value, so the rows must stay in the order UsageEvent declares them; a
  // swapped pair would still compile and give each event the other's text and seconds.
  static constexpr std::array<EventFacts, 5> table = {{
      {"snap", "Window snaps", "snap", 3},
      {"rename", "Screenshots auto-named", "auto-rename", 10},
      {"historyPaste", "Pastes from history", "history paste", 5},
      {"launcherRun", "Launcher runs", "launcher run", 4},
      {"aiAction", "Claude actions", "AI action", 45},
  }};
  return table[static_cast<std::size_t>(event)];
}

std::map<UsageEvent, std::int64_t> knownCounts(const std::map<std::string, std::int64_t>& week) {
  std::map<UsageEvent, std::int64_t> counts;
  for (const auto& [raw, count] : week) {
    // Plain assignment loses nothing: each raw text occurs once in the map and names a different
    // event.
    if (auto event = usageEventFromString(raw)) counts[*event] = count;
  }
  return counts;
}

}  // namespace

std::string_view toString(UsageEvent event) {
  return facts(event).raw;
}

std::optional<UsageEvent> usageEventFromString(std::string_view raw) {
  for (UsageEvent event : allUsageEvents) {
    if (facts(event).raw == raw) return event;
  }
  return std::nullopt;
}

std::string_view title(UsageEvent event) {
  return facts(event).title;
}

std::string_view shortName(UsageEvent event) {
  return facts(event).shortName;
}

std::int64_t secondsSaved(UsageEvent event) {
  return facts(event).seconds;
}

// ---- WeeklyReport ---------------------------------------------------------------------------

std::int64_t WeeklyReport::totalEvents() const {
  std::int64_t total = 0;
  for (const auto& [event, count] : counts) total = numeric::addSaturating(total, count);
  return total;
}

std::int64_t WeeklyReport::secondsSaved() const {
  return TimeSaved::seconds(counts);
}

std::vector<WeeklyReport::Line> WeeklyReport::lines() const {
  std::vector<Line> out;
  for (UsageEvent event : allUsageEvents) {
    auto found = counts.find(event);
    if (found == counts.end() || found->second <= 0) continue;
    // The qualifier is needed because inside this class the plain name finds the member
    // secondsSaved(), which takes no event.
    out.push_back(Line{event, found->second,
                       numeric::multiplySaturating(found->second, kelvo::secondsSaved(event))});
  }
  // 15 snaps and 1 aiAction both come to 45 s, so the raw text decides and "aiAction" goes before
  // "snap".
  std::stable_sort(out.begin(), out.end(), [](const Line& a, const Line& b) {
    if (a.seconds != b.seconds) return a.seconds > b.seconds;
    return toString(a.event) < toString(b.event);
  });
  return out;
}

// ---- UsageLedger ----------------------------------------------------------------------------

calendar::Calendar UsageLedger::calendar(const calendar::TimeZone& zone) {
  return calendar::Calendar(zone, 2, 4);
}

Date UsageLedger::weekStart(Date date, const calendar::Calendar& cal) {
  if (auto week = calendar::weekInterval(cal, date)) return week->start;
  if (auto day = calendar::startOfDay(cal, date)) return *day;
  return date;
}

std::string UsageLedger::weekKey(Date date, const calendar::Calendar& cal) {
  const auto fields = calendar::components(weekStart(date, cal), cal.zone());
  char buffer[48];
  // Zero padding makes text order match date order for four-digit years, which prune relies on. If
  // the date gives no fields, the key is "0000-00-00".
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", fields ? fields->year : 0,
                fields ? fields->month : 0, fields ? fields->day : 0);
  return buffer;
}

void UsageLedger::record(UsageEvent event, std::int64_t count, Date at,
                         const calendar::Calendar& cal) {
  // Returning before the subscripts below keeps a zero or negative count from creating an empty
  // week or a zero entry.
  if (count <= 0) return;
  std::int64_t& slot = weeks[weekKey(at, cal)][std::string(toString(event))];
  slot = numeric::addSaturating(slot, count);
}

WeeklyReport UsageLedger::report(Date weekOf, const calendar::Calendar& cal) const {
  WeeklyReport result;
  result.weekKey = weekKey(weekOf, cal);
  // A week with nothing recorded still yields a report with its key set and no counts.
  if (auto week = weeks.find(result.weekKey); week != weeks.end()) {
    result.counts = knownCounts(week->second);
  }
  return result;
}

WeeklyReport UsageLedger::lastWeek(Date relativeTo, const calendar::Calendar& cal) const {
  const Date start = weekStart(relativeTo, cal);
  // One day back from a week's first instant lands in the week before: from Monday 2025-01-06 to
  // Sunday 2025-01-05, whose key is "2024-12-30".
  const Date dayBefore =
      calendar::adding(cal, start, calendar::CalendarUnit::day, -1).value_or(start);
  return report(dayBefore, cal);
}

WeeklyReport UsageLedger::allTime() const {
  WeeklyReport result;
  result.weekKey = "all";
  for (const auto& [key, week] : weeks) {
    for (const auto& [raw, count] : week) {
      auto event = usageEventFromString(raw);
      if (!event) continue;
      // The subscript starts an event at 0 the first time it turns up, and later weeks add to it.
      std::int64_t& slot = result.counts[*event];
      slot = numeric::addSaturating(slot, count);
    }
  }
  return result;
}

void UsageLedger::prune(std::int64_t keepingWeeks, Date now, const calendar::Calendar& cal) {
  // Weeks are seven days: a day step keeps the wall time across daylight-saving changes.
  const std::int64_t days = numeric::multiplySaturating<std::int64_t>(keepingWeeks, -7);
  // With keepingWeeks 2 and a current week of "2024-12-30", the step is -14 days and the cutoff
  // key is "2024-12-16".
  auto cutoff = calendar::adding(cal, weekStart(now, cal), calendar::CalendarUnit::day, days);
  if (!cutoff) return;
  const std::string cutoffKey = weekKey(*cutoff, cal);
  // lower_bound stops at the first key not below the cutoff, so the cutoff week itself stays.
  weeks.erase(weeks.begin(), weeks.lower_bound(cutoffKey));
}

std::string UsageLedger::encoded() const {
  recordjson::Out all = recordjson::Out::object();
  for (const auto& [key, week] : weeks) {
    recordjson::Out counts = recordjson::Out::object();
    // Copies texts that name no event too, so encoding a decoded ledger does not lose them.
    for (const auto& [raw, count] : week) counts[raw] = count;
    all[key] = std::move(counts);
  }
  recordjson::Out document = recordjson::Out::object();
  document["weeks"] = std::move(all);
  return recordjson::encode(document);
}

std::optional<UsageLedger> UsageLedger::decode(std::string_view text) {
  return recordjson::decode<UsageLedger>(
             text, {},
             [](const recordjson::In& document) {
               UsageLedger ledger;
               const recordjson::In& all =
                   recordjson::requireObject(recordjson::required(document, "weeks"));
               for (const auto& [key, week] : all.items()) {
                 // Creates the week before reading its counts, so a week with an empty object is
                 // kept as an empty week.
                 auto& counts = ledger.weeks[key];
                 for (const auto& [raw, count] : recordjson::requireObject(week).items()) {
                   counts[raw] = recordjson::readInt64(count);
                 }
               }
               return ledger;
             })
      .value;
}

// ---- TimeSaved ------------------------------------------------------------------------------

namespace TimeSaved {

std::int64_t seconds(const std::map<UsageEvent, std::int64_t>& counts) {
  std::int64_t total = 0;
  for (const auto& [event, count] : counts) {
    // Clamping before multiplying stops a negative count from cancelling time saved elsewhere: 10
    // snaps and -2 renames give 30 s here, while totalEvents gives 8.
    const std::int64_t saved =
        numeric::multiplySaturating(std::max<std::int64_t>(count, 0), secondsSaved(event));
    total = numeric::addSaturating(total, saved);
  }
  return total;
}

std::string format(std::int64_t seconds) {
  // Negative input is shown as "0 s".
  if (seconds < 60) return std::to_string(std::max<std::int64_t>(seconds, 0)) + " s";
  const auto minutes =
      numeric::saturating<std::int64_t>(std::round(static_cast<double>(seconds) / 60.0));
  // Tested after rounding, so 3570 s (59.5 minutes) becomes 60 and prints as "1 h", not "60 min".
  // 5400 s gives 90 minutes, hence "1 h 30 min".
  if (minutes <= 59) return std::to_string(minutes) + " min";
  const std::int64_t hours = minutes / 60;
  const std::int64_t rest = minutes % 60;
  if (rest == 0) return std::to_string(hours) + " h";
  return std::to_string(hours) + " h " + std::to_string(rest) + " min";
}

std::string formula() {
  std::string out;
  for (UsageEvent event : allUsageEvents) {
    // Goes before each entry but the first, so the text has no trailing separator.
    if (!out.empty()) out += " \u00B7 ";
    out += shortName(event);
    out += ' ';
    out += std::to_string(secondsSaved(event));
    out += " s";
  }
  return out;
}

}  // namespace TimeSaved

// ---- WeeklyCard -----------------------------------------------------------------------------

namespace WeeklyCard {

bool shouldShow(Date now, const calendar::Calendar& cal, const WeeklyReport& lastWeek,
                const std::optional<std::string>& dismissedWeek) {
  if (calendar::weekday(cal, now) != 2) return false;  // Monday
  if (lastWeek.totalEvents() <= 0) return false;
  if (!dismissedWeek) return true;
  // Compares with the key of the week holding now, not lastWeek.weekKey: a card dismissed on
  // 2025-01-06 must be stored as "2025-01-06", and the next Monday's key differs, so the card can
  // show again.
  return *dismissedWeek != UsageLedger::weekKey(now, cal);
}

}  // namespace WeeklyCard

}  // namespace kelvo
