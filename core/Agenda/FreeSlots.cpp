#include "Agenda/FreeSlots.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "Agenda/TimeZones.h"
#include "Platform/Numeric.h"
#include "Platform/RecordJson.h"

namespace kelvo {
namespace {

// The calendars are always Gregorian; the locale plays no part in days, hours or weekdays.
const std::string kLocale = "en_US_POSIX";

bool isWeekend(int weekday) {
  return weekday == 1 || weekday == 7;
}

bool inWindow(const WorkingHours& hours, const calendar::DateInterval& interval, Date dayStart) {
  double s = (interval.start - dayStart) / 60.0;
  double e = (interval.end - dayStart) / 60.0;
  return s >= hours.start && e <= hours.end;
}

// The day of one zone that holds the last instant asked about, so that the candidates of a
// day, which follow one another, cost no calendar work after the first.
class DayCache {
 public:
  explicit DayCache(const calendar::TimeZone& zone) : calendar_(zone, kLocale) {}

  struct Day {
    Date start = 0;
    std::optional<Date> next;
    int weekday = 0;
  };

  // Nothing when the calendar cannot place `date`.
  const Day* at(Date date) {
    if (valid_ && date >= day_.start && day_.next && date < *day_.next) return &day_;
    valid_ = false;
    std::optional<Date> start = calendar_.startOfDay(date);
    std::optional<int> weekday = calendar_.weekday(date);
    if (!start || !weekday) return nullptr;
    day_ = {*start, calendar_.startOfDay(date, 1), *weekday};
    valid_ = true;
    return &day_;
  }

  const calendar::Calendar& calendar() const { return calendar_; }

 private:
  calendar::Calendar calendar_;
  Day day_;
  bool valid_ = false;
};

// The busy intervals by start, with the latest end of every prefix: a candidate overlaps one
// exactly when some interval starting before the candidate's end ends after its start.
class BusyIndex {
 public:
  explicit BusyIndex(const std::vector<calendar::DateInterval>& busy) {
    std::vector<calendar::DateInterval> sorted;
    sorted.reserve(busy.size());
    // An interval holding NaN overlaps nothing; leaving it out keeps the sort well defined.
    for (const auto& interval : busy) {
      if (!std::isnan(interval.start) && !std::isnan(interval.end)) sorted.push_back(interval);
    }
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.start < b.start; });
    starts_.reserve(sorted.size());
    maxEnds_.reserve(sorted.size());
    for (const auto& interval : sorted) {
      starts_.push_back(interval.start);
      maxEnds_.push_back(maxEnds_.empty() ? interval.end : std::max(maxEnds_.back(), interval.end));
    }
  }

  bool overlaps(const calendar::DateInterval& candidate) const {
    auto before = std::lower_bound(starts_.begin(), starts_.end(), candidate.end);
    std::size_t count = static_cast<std::size_t>(before - starts_.begin());
    return count > 0 && maxEnds_[count - 1] > candidate.start;
  }

 private:
  std::vector<Date> starts_;
  std::vector<Date> maxEnds_;
};

}  // namespace

bool WorkingHours::contains(const calendar::DateInterval& interval,
                            const calendar::TimeZone& zone) const {
  return contains(interval, calendar::Calendar(zone, kLocale));
}

bool WorkingHours::contains(const calendar::DateInterval& interval,
                            const calendar::Calendar& calendar) const {
  if (weekdaysOnly) {
    std::optional<int> weekday = calendar.weekday(interval.start);
    if (!weekday || isWeekend(*weekday)) return false;
  }
  std::optional<Date> dayStart = calendar.startOfDay(interval.start);
  return dayStart && inWindow(*this, interval, *dayStart);
}

std::string toJSON(const WorkingHours& hours) {
  recordjson::Out out = recordjson::Out::object();
  out["start"] = hours.start;
  out["end"] = hours.end;
  out["weekdaysOnly"] = hours.weekdaysOnly;
  return recordjson::encode(out);
}

WorkingHoursDecoded workingHoursFromJSON(std::string_view json) {
  auto decoded = recordjson::decode<WorkingHours>(json, {}, [](const recordjson::In& value) {
    recordjson::requireObject(value);
    WorkingHours hours;
    hours.start = recordjson::readInteger<int>(recordjson::required(value, "start"));
    hours.end = recordjson::readInteger<int>(recordjson::required(value, "end"));
    hours.weekdaysOnly = recordjson::readBool(recordjson::required(value, "weekdaysOnly"));
    return hours;
  });
  if (decoded) return {decoded.value, std::nullopt};
  return {std::nullopt, std::string(decoded.error->what())};
}

namespace FreeSlotFinder {

Date align(Date date, int step, const calendar::Calendar& calendar) {
  if (step < 1) return date;
  std::optional<std::int64_t> whole = numeric::checked<std::int64_t>(std::floor(date));
  if (!whole || std::llabs(*whole) > (std::int64_t{1} << 50)) return date;
  const double fraction = date - std::floor(date);
  // The wall clock of the instant: its own offset, so a repeated hour keeps its occurrence.
  const std::int64_t offset = calendar.zone().secondsFromGMT(date);
  const std::int64_t wall = *whole + offset;
  std::int64_t minutes = wall / 60;
  std::int64_t second = wall % 60;
  if (second < 0) {
    second += 60;
    minutes -= 1;
  }
  std::int64_t minuteOfHour = minutes % 60;
  if (minuteOfHour < 0) minuteOfHour += 60;
  const std::int64_t r = minuteOfHour % step;
  if (r == 0 && second == 0 && fraction <= 0.001) return date;
  // Whole seconds throughout, so the boundary is exact.
  return static_cast<double>((minutes - r) * 60 - offset) + static_cast<double>(step) * 60.0;
}

std::vector<calendar::DateInterval> find(const std::vector<calendar::DateInterval>& busy,
                                         double duration,
                                         const std::vector<calendar::TimeZone>& zones,
                                         const WorkingHours& hours, Date from, int horizonDays,
                                         int limit, int perDay, double gap, double lead, int step) {
  std::vector<calendar::DateInterval> result;
  // A step below one minute would never move the cursor.
  if (!(duration > 0) || zones.empty() || limit <= 0 || step < 1) return result;
  std::vector<DayCache> days;
  days.reserve(zones.size());
  for (const auto& zone : zones) days.emplace_back(zone);
  const BusyIndex index(busy);
  // In double, so that no horizon overflows.
  const Date horizonEnd = from + static_cast<double>(horizonDays) * 86400.0;
  const double stepSeconds = static_cast<double>(step) * 60.0;
  std::map<Date, int> perDayCount;
  Date cursor = align(from + lead, step, days[0].calendar());
  while (cursor < horizonEnd) {
    if (result.size() >= static_cast<std::size_t>(limit)) break;
    const calendar::DateInterval candidate{cursor, cursor + duration};
    const DayCache::Day* day = days[0].at(cursor);
    if (!day) break;  // beyond what the calendar can place
    auto counted = perDayCount.find(day->start);
    const int count = counted == perDayCount.end() ? 0 : counted->second;
    if (count >= perDay) {
      cursor = day->next ? *day->next : horizonEnd;
      continue;
    }
    bool free = true;
    for (std::size_t i = 0; i < days.size() && free; ++i) {
      const DayCache::Day* zoneDay = days[i].at(cursor);
      free = zoneDay && !(hours.weekdaysOnly && isWeekend(zoneDay->weekday)) &&
             inWindow(hours, candidate, zoneDay->start);
    }
    free = free && !index.overlaps(candidate);
    // A cursor that a step or a slot cannot move (an instant so large that adding minutes
    // changes nothing) ends the search instead of looping.
    Date next;
    if (!free) {
      next = cursor + stepSeconds;
    } else {
      result.push_back(candidate);
      perDayCount[day->start] = count + 1;
      next = align(candidate.start + std::max(duration, gap), step, days[0].calendar());
    }
    if (!(next > cursor)) break;
    cursor = next;
  }
  return result;
}

}  // namespace FreeSlotFinder

namespace SlotFormatter {

std::string line(const calendar::DateInterval& slot, const std::vector<calendar::TimeZone>& zones) {
  if (zones.empty()) return {};
  std::vector<int> offsets;
  std::vector<const calendar::TimeZone*> kept;
  for (const auto& zone : zones) {
    int offset = zone.secondsFromGMT(slot.start);
    if (std::find(offsets.begin(), offsets.end(), offset) != offsets.end()) continue;
    offsets.push_back(offset);
    kept.push_back(&zone);
  }
  const std::string homeWeekday = calendar::format(slot.start, "EEE", zones.front());
  std::string parts;
  for (const calendar::TimeZone* zone : kept) {
    if (!parts.empty()) parts += " / ";
    parts += calendar::format(slot.start, "h:mm", *zone) + "\u2013" +
             calendar::format(slot.end, "h:mm", *zone) + " " +
             ZoneLabel::shortLabel(*zone, slot.start);
    std::string weekday = calendar::format(slot.start, "EEE", *zone);
    if (weekday != homeWeekday) parts += " (" + weekday + ")";
  }
  return calendar::format(slot.start, "EEE MMM d", zones.front()) + " \u00B7 " + parts;
}

std::string message(const std::vector<calendar::DateInterval>& slots,
                    const std::vector<calendar::TimeZone>& zones) {
  std::string out;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (i > 0) out += '\n';
    out += line(slots[i], zones);
  }
  return out;
}

}  // namespace SlotFormatter
}  // namespace kelvo
