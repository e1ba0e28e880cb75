#include "Files/Inbox.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "Platform/CalendarMath.h"
#include "Platform/RecordJson.h"
#include "Platform/Text.h"

namespace kelvo {
namespace {

struct SourceInfo {
  InboxSource source;
  std::string_view raw;
  std::string_view plural;
  std::string_view symbol;
};

constexpr std::array<SourceInfo, 3> sourceInfo = {{
    {InboxSource::screenshot, "screenshot", "Screenshots", "photo.on.rectangle"},
    {InboxSource::download, "download", "Downloads", "arrow.down.circle"},
    {InboxSource::copy, "copy", "Copies", "doc.on.clipboard"},
}};

const SourceInfo& info(InboxSource source) {
  for (const SourceInfo& entry : sourceInfo) {
    if (entry.source == source) return entry;
  }
  return sourceInfo[0];
}

// The age in whole calendar days from the day of `of` to the day `nowStart` begins; nothing
// when the calendar cannot place either day.
std::optional<std::int64_t> daysBetween(Date of, std::optional<Date> nowStart,
                                        const calendar::TimeZone& zone) {
  if (!nowStart) return std::nullopt;
  const std::optional<Date> start = calendar::startOfDay(of, zone);
  if (!start) return std::nullopt;
  return calendar::unitsBetween(*start, *nowStart, calendar::DateUnit::day, zone);
}

bool shown(std::optional<std::int64_t> age, std::int64_t fadeDays) {
  return !age || *age < 1 || (fadeDays > 0 && *age <= fadeDays);
}

// Ages of many entries: entries crowd onto few days, so each calendar day is asked of the
// calendar once and later dates inside it reuse the answer.
class DayAges {
 public:
  DayAges(Date now, const calendar::TimeZone& zone)
      : zone_(zone), nowStart_(calendar::startOfDay(now, zone)) {}

  std::optional<std::int64_t> of(Date date) {
    if (!nowStart_ || !std::isfinite(date)) return daysBetween(date, nowStart_, zone_);
    auto after = days_.upper_bound(date);
    if (after != days_.begin()) {
      const auto& [start, day] = *std::prev(after);
      if (date < day.end) return day.age;
    }
    const std::optional<Date> start = calendar::startOfDay(date, zone_);
    if (!start) return std::nullopt;
    const std::optional<std::int64_t> age =
        calendar::unitsBetween(*start, *nowStart_, calendar::DateUnit::day, zone_);
    const std::optional<Date> end = calendar::startOfDay(date, 1, zone_);
    if (end && *start <= date && date < *end) days_[*start] = Day{*end, age};
    return age;
  }

 private:
  struct Day {
    Date end;
    std::optional<std::int64_t> age;
  };
  const calendar::TimeZone& zone_;
  std::optional<Date> nowStart_;
  std::map<Date, Day> days_;
};

// Later dates first; a date that is not a number sorts after every other.
bool later(Date a, Date b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a > b;
}

bool isASCII(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The form in which texts are ordered: by code point of the composed form, which for UTF-8
// is the byte order of the NFC text. ASCII is its own NFC.
std::string orderKey(std::string_view text) {
  return isASCII(text) ? std::string(text) : text::nfc(text);
}

std::string lowered(std::string_view text) {
  if (isASCII(text)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  return text::lowercased(text);
}

std::string_view trimmedLabel(const std::optional<std::string>& value) {
  return value ? text::trimWhitespaceAndNewlines(*value) : std::string_view();
}

}  // namespace

std::string_view toString(InboxSource source) {
  return info(source).raw;
}

std::optional<InboxSource> inboxSourceFromString(std::string_view raw) {
  for (const SourceInfo& entry : sourceInfo) {
    if (entry.raw == raw) return entry.source;
  }
  return std::nullopt;
}

std::string_view plural(InboxSource source) {
  return info(source).plural;
}

std::string_view symbol(InboxSource source) {
  return info(source).symbol;
}

std::string_view toString(InboxGrouping grouping) {
  return grouping == InboxGrouping::client ? "client" : "type";
}

std::optional<InboxGrouping> inboxGroupingFromString(std::string_view raw) {
  if (raw == "client") return InboxGrouping::client;
  if (raw == "type") return InboxGrouping::type;
  return std::nullopt;
}

std::string_view title(InboxGrouping grouping) {
  return grouping == InboxGrouping::client ? "Client or project" : "Type";
}

std::string InboxStack::id() const {
  if (const auto* client = std::get_if<Client>(&key)) return "client:" + lowered(client->name);
  if (const auto* project = std::get_if<Project>(&key)) return "project:" + lowered(project->name);
  return "source:" + std::string(toString(std::get<Source>(key).source));
}

Date InboxStack::newest() const {
  return entries.empty() ? distantPast : entries.front().date;
}

std::optional<std::int64_t> InboxAging::ageInDays(Date of, Date now,
                                                  const calendar::TimeZone& zone) {
  return daysBetween(of, calendar::startOfDay(now, zone), zone);
}

std::optional<double> InboxAging::opacity(Date of, Date now, std::int64_t fadeDays,
                                          const calendar::TimeZone& zone) {
  const std::optional<std::int64_t> age = ageInDays(of, now, zone);
  if (!age || *age < 1) return 1.0;
  if (fadeDays < 1 || *age > fadeDays) return std::nullopt;
  return static_cast<double>(*age) * -0.6 / static_cast<double>(fadeDays) + 1.0;
}

Date InboxAging::cutoff(Date now, std::int64_t fadeDays, const calendar::TimeZone& zone) {
  const std::optional<Date> today = calendar::startOfDay(now, zone);
  if (!today) return now;
  const std::optional<Date> oldest =
      calendar::adding(*today, calendar::DateUnit::day, -std::max<std::int64_t>(fadeDays, 0), zone);
  return oldest ? *oldest : *today;
}

std::vector<InboxStack> InboxBuilder::stacks(const std::vector<InboxEntry>& entries,
                                             InboxGrouping grouping, Date now,
                                             std::int64_t fadeDays, std::int64_t limit,
                                             const calendar::TimeZone& zone) {
  if (limit <= 0) return {};

  // Newest first, ties by id; stable, so full ties keep their input order. Sorting before
  // filtering leaves the shown entries in the same order.
  std::vector<std::string> idKeys;
  idKeys.reserve(entries.size());
  for (const InboxEntry& entry : entries) idKeys.push_back(orderKey(entry.id));
  std::vector<std::size_t> sorted(entries.size());
  std::iota(sorted.begin(), sorted.end(), std::size_t{0});
  std::stable_sort(sorted.begin(), sorted.end(), [&](std::size_t a, std::size_t b) {
    if (later(entries[a].date, entries[b].date)) return true;
    if (later(entries[b].date, entries[a].date)) return false;
    return idKeys[a] < idKeys[b];
  });

  // Only the entries still shown take part, counted towards no label otherwise. An age
  // only grows as dates get older, so in this order the entries fall into three runs: shown
  // (today's, recent, or too late for the calendar), faded out, and shown again (too early for
  // the calendar, or no date at all). The first run is walked; the end of the second is
  // searched for, so old entries cost no calendar questions each.
  DayAges ages(now, zone);
  const auto date = [&](std::size_t n) { return entries[sorted[n]].date; };
  std::size_t fadedFrom = 0;
  while (fadedFrom < sorted.size() && shown(ages.of(date(fadedFrom)), fadeDays)) ++fadedFrom;
  const auto undatable = [&](std::size_t n) {
    return std::isnan(date(n)) || (date(n) < now && !ages.of(date(n)));
  };
  std::size_t low = fadedFrom;
  std::size_t high = sorted.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (undatable(middle)) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  std::vector<const InboxEntry*> kept;
  kept.reserve(fadedFrom + (sorted.size() - low));
  for (std::size_t n = 0; n < sorted.size(); ++n) {
    if (n < fadedFrom || n >= low) kept.push_back(&entries[sorted[n]]);
  }

  // The key and title of each entry's stack.
  struct Placement {
    InboxStack::Key key;
    std::string_view title;
  };
  std::vector<Placement> placements;
  placements.reserve(kept.size());
  if (grouping == InboxGrouping::type) {
    for (const InboxEntry* entry : kept) {
      placements.push_back({InboxStack::Source{entry->source}, plural(entry->source)});
    }
  } else {
    struct Label {
      std::string_view text;  // trimmed, as written
      std::string lowered;
      std::string countKey;  // canonically equivalent labels count as one
      bool fromClient = false;
    };
    std::vector<std::optional<Label>> labels;
    labels.reserve(kept.size());
    std::unordered_map<std::string, std::size_t> counts;
    for (const InboxEntry* entry : kept) {
      std::string_view text = trimmedLabel(entry->client);
      bool fromClient = true;
      if (text.empty()) {
        text = trimmedLabel(entry->project);
        fromClient = false;
      }
      if (text.empty()) {
        labels.emplace_back();
        continue;
      }
      Label label{text, lowered(text), {}, fromClient};
      label.countKey = orderKey(label.lowered);
      ++counts[label.countKey];
      labels.push_back(std::move(label));
    }
    for (std::size_t n = 0; n < kept.size(); ++n) {
      const InboxEntry& entry = *kept[n];
      const std::optional<Label>& label = labels[n];
      if (label && counts[label->countKey] >= 2) {
        InboxStack::Key key = label->fromClient
                                  ? InboxStack::Key(InboxStack::Client{label->lowered})
                                  : InboxStack::Key(InboxStack::Project{label->lowered});
        placements.push_back({std::move(key), label->text});
      } else {
        placements.push_back({InboxStack::Source{entry.source}, plural(entry.source)});
      }
    }
  }

  // One stack per key, titled by its first (newest) entry, entries in the order above.
  std::vector<InboxStack> stacks;
  std::vector<std::string> stackKeys;
  std::unordered_map<std::string, std::size_t> byId;
  for (std::size_t n = 0; n < kept.size(); ++n) {
    Placement& placement = placements[n];
    InboxStack probe{std::move(placement.key), {}, {}};
    // Keys whose names are canonically equivalent are one key.
    std::string idKey = orderKey(probe.id());
    auto [at, inserted] = byId.try_emplace(idKey, stacks.size());
    if (inserted) {
      probe.title = std::string(placement.title);
      stacks.push_back(std::move(probe));
      stackKeys.push_back(std::move(idKey));
    }
    stacks[at->second].entries.push_back(*kept[n]);
  }

  // Newest stack first, ties by id, at most `limit` of them.
  std::vector<std::size_t> stackOrder(stacks.size());
  std::iota(stackOrder.begin(), stackOrder.end(), std::size_t{0});
  std::sort(stackOrder.begin(), stackOrder.end(), [&](std::size_t a, std::size_t b) {
    if (later(stacks[a].newest(), stacks[b].newest())) return true;
    if (later(stacks[b].newest(), stacks[a].newest())) return false;
    return stackKeys[a] < stackKeys[b];
  });
  const std::size_t wanted =
      std::min(stackOrder.size(), static_cast<std::size_t>(std::min<std::int64_t>(
                                      limit, static_cast<std::int64_t>(stackOrder.size()))));
  std::vector<InboxStack> out;
  out.reserve(wanted);
  for (std::size_t n = 0; n < wanted; ++n) out.push_back(std::move(stacks[stackOrder[n]]));
  return out;
}

}  // namespace kelvo

namespace {

std::size_t mix(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15u + (seed << 6) + (seed >> 2));
}

std::size_t hashOptional(const std::optional<std::string>& text) {
  return text ? mix(1, std::hash<std::string>{}(*text)) : 0;
}

}  // namespace

std::size_t std::hash<kelvo::InboxEntry>::operator()(
    const kelvo::InboxEntry& entry) const noexcept {
  std::size_t seed = std::hash<std::string>{}(entry.id);
  seed = mix(seed, static_cast<std::size_t>(entry.source));
  // 0 and -0 are equal dates and must hash alike.
  seed = mix(seed, std::hash<double>{}(entry.date == 0 ? 0.0 : entry.date));
  seed = mix(seed, hashOptional(entry.client));
  return mix(seed, hashOptional(entry.project));
}

std::size_t std::hash<kelvo::InboxStack::Key>::operator()(
    const kelvo::InboxStack::Key& key) const noexcept {
  std::size_t payload = 0;
  if (const auto* client = std::get_if<kelvo::InboxStack::Client>(&key)) {
    payload = std::hash<std::string>{}(client->name);
  } else if (const auto* project = std::get_if<kelvo::InboxStack::Project>(&key)) {
    payload = std::hash<std::string>{}(project->name);
  } else {
    payload = std::hash<std::string_view>{}(
        kelvo::toString(std::get<kelvo::InboxStack::Source>(key).source));
  }
  return mix(key.index(), payload);
}
