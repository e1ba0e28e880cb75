/*
 * Reads the clock of a zone at an instant, names zones briefly and guesses a client's zone from
 * the client's keywords. A guess turns the keywords into padded words, then searches them for
 * hand-written aliases and after that for city names taken from zone identifiers. The key tables
 * are built on first use and kept unchanged for the life of the program. The city part of an
 * identifier serves three ends: the name in a reading, the fallback label and the key in the city
 * table.
 */
#include "Agenda/TimeZones.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "Platform/CalendarMath.h"
#include "Platform/Numeric.h"
#include "Platform/Text.h"

namespace kelvo {
namespace {

// Indexed by the numeric value of DayPhase in both directions, so the order must match the
// enumerators.
constexpr std::array<std::string_view, 4> kPhaseNames = {"night", "morning", "day", "evening"};

// Expects an hour from 0 to 23. Hours 0 and 12 both read as 12, so 0:05 gives "12:05am", 12:05
// gives "12:05pm" and 13:05 gives "1:05pm".
std::string clockText(int hour, int minute) {
  int twelve = hour % 12 == 0 ? 12 : hour % 12;
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d%s", twelve, minute, hour < 12 ? "am" : "pm");
  return text;
}

// Keys tried longest first (in characters), keys of equal length in ascending order, so the
// choice between two keys that both occur never depends on a table's layout. Kept with the
// spaces around them that a whole-word match needs.
using KeyList = std::vector<std::pair<std::string, std::string>>;

// Sorts indices paired with lengths, so the characters of each key are counted once and not again
// in every comparison.
KeyList longestFirst(KeyList keys) {
  std::vector<std::pair<std::size_t, std::size_t>> order;  // (length, index)
  for (std::size_t i = 0; i < keys.size(); ++i) {
    order.emplace_back(text::graphemeCount(keys[i].first), i);
  }
  std::sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return keys[a.second].first < keys[b.second].first;
  });
  // Each key as it must stand in the padded words: " key ".
  KeyList out;
  out.reserve(keys.size());
  for (const auto& [length, index] : order) {
    out.emplace_back(" " + keys[index].first + " ", keys[index].second);
  }
  return out;
}

// The list is made on the first call and shared afterwards, so callers may hold the reference.
const KeyList& aliasesByLength() {
  static const KeyList list = longestFirst(ZoneSuggester::aliases());
  return list;
}

// The city table is a map, so its pairs are first copied into a list that can be ordered by
// length.
const KeyList& citiesByLength() {
  static const KeyList list = [] {
    const auto& table = ZoneSuggester::cities();
    return longestFirst(KeyList(table.begin(), table.end()));
  }();
  return list;
}

// " word word … ": the client's words, lower-cased, cut at everything that is not a letter,
// mark or number, so that a key matches whole words only.
std::string paddedWords(const Client& client) {
  // Keywords are joined by a space before they are cut into words, so a key of two words also
  // matches across neighbours: "new" followed by "york" meets "new york".
  std::string joined;
  for (const std::string& keyword : client.allKeywords()) {
    if (!joined.empty()) joined += ' ';
    joined += keyword;
  }
  // Composed, so that a decomposed "São" meets the key "são".
  std::string lower = text::nfc(text::lowercased(joined));
  // Starts and ends with a space so that the first and last words can match as well. "NYC, São
  // Paulo" becomes " nyc são paulo "; without any words only two spaces remain, which hold no key.
  std::string padded = " ";
  bool inWord = false;
  std::size_t offset = 0;
  while (offset < lower.size()) {
    std::size_t begin = offset;
    char32_t c = text::nextCodePoint(lower, offset);
    if (text::isLetterMarkOrNumber(c)) {
      // A space goes in only when a new word begins, so a run of punctuation leaves one space. The
      // size test avoids a second space before the first word.
      if (!inWord && padded.size() > 1) padded += ' ';
      padded.append(lower, begin, offset - begin);
      inWord = true;
    } else {
      inWord = false;
    }
  }
  padded += ' ';
  return padded;
}

// The order of the keys decides, not the place in the text: " boston portland " gives the zone of
// "portland", because its 8 characters are tried before the 6 of "boston".
std::optional<std::string> firstKeyIn(const std::string& padded, const KeyList& keys) {
  for (const auto& [key, id] : keys) {
    if (padded.find(key) != std::string::npos) return id;
  }
  return std::nullopt;
}

}  // namespace

std::string_view toString(DayPhase phase) {
  return kPhaseNames[static_cast<std::size_t>(phase)];
}

std::optional<DayPhase> dayPhaseFromString(std::string_view text) {
  for (std::size_t i = 0; i < kPhaseNames.size(); ++i) {
    if (kPhaseNames[i] == text) return static_cast<DayPhase>(i);
  }
  return std::nullopt;
}

namespace WorldClock {

// Takes the last part of the identifier, so "America/Argentina/Buenos_Aires" gives "Buenos Aires".
// An identifier without any part is used as it stands, since back() needs a non-empty list.
std::string city(std::string_view zoneID) {
  auto parts = text::splitDroppingEmpty(zoneID, '/');
  std::string last(parts.empty() ? zoneID : parts.back());
  std::replace(last.begin(), last.end(), '_', ' ');
  return last;
}

std::string clock(Date date, const calendar::Calendar& calendar) {
  // An hour or minute the calendar cannot give counts as 0, so a date it cannot place reads
  // "12:00am".
  return clockText(calendar.hour(date).value_or(0), calendar.minute(date).value_or(0));
}

std::string offset(std::int64_t seconds) {
  if (seconds == 0) return {};
  std::string sign = seconds > 0 ? "+" : "\u2212";
  // Of the magnitude, without negating the lowest value.
  std::uint64_t magnitude =
      seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0 - static_cast<std::uint64_t>(seconds);
  // Seconds beyond whole minutes are dropped. For -12600 the magnitude gives 3 hours and 30
  // minutes, so the text is "−3:30"; 7200 gives "+2h".
  std::uint64_t hours = magnitude / 3600;
  std::uint64_t minutes = magnitude % 3600 / 60;
  if (minutes == 0) return sign + std::to_string(hours) + "h";
  char text[48];
  std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(hours),
                static_cast<unsigned long long>(minutes));
  return sign + text;
}

DayPhase phase(int hour) {
  if (hour >= 6 && hour <= 8) return DayPhase::morning;
  if (hour >= 9 && hour <= 17) return DayPhase::day;
  if (hour >= 18 && hour <= 20) return DayPhase::evening;
  // Covers 21 to 23 and 0 to 5, and also an hour outside the clock.
  return DayPhase::night;
}

WorldClockReading reading(const calendar::TimeZone& zone, Date now,
                          const calendar::TimeZone& local) {
  WorldClockReading out;
  out.zoneID = zone.id();
  out.city = city(zone.id());
  // A wall clock reads UTC plus the zone's offset, so the fields of both calendars follow
  // from the two offsets without building a calendar for either.
  const std::int64_t thereOffset = zone.secondsFromGMT(now);
  const std::int64_t hereOffset = local.secondsFromGMT(now);
  // An instant that does not fit a whole number of seconds, such as NaN or infinity, takes the
  // other branch and reads as midnight.
  if (auto wholeSeconds = numeric::checked<std::int64_t>(std::floor(now))) {
    // Division in C++ rounds toward zero, which would put instants before the zero of Date on the
    // wrong day. At -3600 seconds it gives day 0, while rounding down gives day -1 and second
    // 82800 of that day, which is 23:00.
    auto floorDiv = [](std::int64_t a, std::int64_t b) {
      return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
    };
    const std::int64_t there = *wholeSeconds + thereOffset;
    // With the other zone 14 hours ahead, 20:00 here is 10:00 on the following date there, so the
    // two day numbers differ by 1.
    const std::int64_t here = *wholeSeconds + hereOffset;
    // Lies between 0 and 86399, which keeps the hour within the 0 to 23 that clockText and phase
    // expect.
    const std::int64_t secondOfDay = there - floorDiv(there, 86400) * 86400;
    const int hour = static_cast<int>(secondOfDay / 3600);
    out.time = clockText(hour, static_cast<int>(secondOfDay % 3600 / 60));
    out.phase = phase(hour);
    // Whole days between the two civil dates, as the local calendar counts them.
    out.dayOffset = static_cast<int>(floorDiv(there, 86400) - floorDiv(here, 86400));
  } else {
    out.time = clockText(0, 0);
    out.phase = phase(0);
  }
  // Measured from the local zone: 32400 there and -18000 here differ by 50400, which reads "+14h".
  out.offset = offset(thereOffset - hereOffset);
  out.label = ZoneLabel::shortLabel(zone, now);
  return out;
}

}  // namespace WorldClock

namespace ZoneLabel {

// Standard and daylight abbreviations share one label, so the label of a zone stays the same when
// its clocks change.
const std::map<std::string, std::string>& us() {
  static const std::map<std::string, std::string> table = {
      {"EST", "ET"}, {"EDT", "ET"}, {"CST", "CT"},   {"CDT", "CT"},   {"MST", "MT"}, {"MDT", "MT"},
      {"PST", "PT"}, {"PDT", "PT"}, {"AKST", "AKT"}, {"AKDT", "AKT"}, {"HST", "HT"}, {"HDT", "HT"},
  };
  return table;
}

std::string shortLabel(const calendar::TimeZone& zone, Date at) {
  const std::string& id = zone.id();
  if (id == "UTC" || id == "GMT") return "UTC";
  std::string abbreviation = calendar::shortZoneName(zone, at);
  // The table is consulted for these identifiers only, because abbreviations are not unique: CST
  // is also used for China, which must not be labelled "CT".
  if (id.starts_with("America/") || id.starts_with("US/") || id == "Pacific/Honolulu") {
    auto hit = us().find(abbreviation);
    if (hit != us().end()) return hit->second;
  }
  // A bare offset says little about a place, so the city stands in: "GMT+4" for Asia/Dubai becomes
  // "Dubai".
  if (abbreviation.empty() || abbreviation.starts_with("GMT") || abbreviation.starts_with("UTC")) {
    return WorldClock::city(id);
  }
  return abbreviation;
}

}  // namespace ZoneLabel

namespace ZoneSuggester {

// Keys are compared with the output of paddedWords, so a new one must be lower case, composed,
// free of punctuation and single-spaced, or it will never match. Accents are not removed there,
// which is why "sao paulo" and "são paulo" both appear.
const std::vector<std::pair<std::string, std::string>>& aliases() {
  static const std::vector<std::pair<std::string, std::string>> table = [] {
    const std::pair<const char*, std::vector<const char*>> rows[] = {
        {"America/New_York",
         {"nyc", "new york", "boston", "miami", "atlanta", "washington dc", "philadelphia",
          "orlando", "charlotte", "florida"}},
        {"America/Chicago",
         {"chicago", "austin", "dallas", "houston", "nashville", "texas", "minneapolis"}},
        {"America/Denver", {"denver", "salt lake", "colorado"}},
        {"America/Phoenix", {"phoenix", "arizona"}},
        {"America/Los_Angeles",
         {"san francisco", "bay area", "sf", "los angeles", "seattle", "portland", "san diego",
          "california", "lake tahoe", "tahoe"}},
        {"Pacific/Honolulu", {"hawaii", "maui", "honolulu"}},
        {"America/Anchorage", {"alaska"}},
        {"America/Toronto", {"toronto"}},
        {"America/Vancouver", {"vancouver"}},
        {"America/Mexico_City", {"mexico city"}},
        {"America/Cancun", {"cancun"}},
        {"America/Sao_Paulo", {"sao paulo", "s\u00E3o paulo"}},
        {"Europe/London", {"london", "uk", "edinburgh"}},
        {"Europe/Dublin", {"dublin"}},
        {"Europe/Lisbon", {"lisbon"}},
        {"Europe/Paris", {"paris"}},
        {"Europe/Berlin", {"berlin"}},
        {"Europe/Amsterdam", {"amsterdam"}},
        {"Europe/Madrid", {"madrid", "barcelona"}},
        {"Europe/Rome", {"rome"}},
        {"Europe/Zurich", {"zurich"}},
        {"Europe/Stockholm", {"stockholm"}},
        {"Europe/Athens", {"athens"}},
        {"Europe/Istanbul", {"istanbul"}},
        {"Asia/Dubai", {"dubai"}},
        {"Asia/Kolkata", {"india", "mumbai", "bangalore", "bengaluru", "delhi"}},
        {"Asia/Singapore", {"singapore"}},
        {"Asia/Hong_Kong", {"hong kong"}},
        {"Asia/Tokyo", {"tokyo"}},
        {"Asia/Seoul", {"seoul"}},
        {"Australia/Sydney", {"sydney"}},
        {"Australia/Melbourne", {"melbourne"}},
        {"Australia/Brisbane", {"brisbane"}},
        {"Australia/Perth", {"perth"}},
        {"Pacific/Auckland", {"auckland"}},
        {"Asia/Makassar", {"bali"}},
    };
    std::vector<std::pair<std::string, std::string>> out;
    // Turns the rows, grouped by zone, into one (key, identifier) pair per key.
    for (const auto& [id, keys] : rows) {
      for (const char* key : keys) out.emplace_back(key, id);
    }
    return out;
  }();
  return table;
}

const std::map<std::string, std::string>& cities() {
  static const std::map<std::string, std::string> table =
      makeCities(calendar::canonicalLocationZoneIdentifiers());
  return table;
}

// Accepts only identifiers of exactly two parts, so "UTC" and "America/Argentina/Buenos_Aires"
// give no key. Names of three characters or fewer are left out too: "Pacific/Yap" would give
// "yap".
std::map<std::string, std::string> makeCities(const std::vector<std::string>& ids) {
  std::map<std::string, std::string> out;
  for (const std::string& id : ids) {
    if (text::splitDroppingEmpty(id, '/').size() != 2 || id.starts_with("Antarctica/")) continue;
    std::string key = text::lowercased(WorldClock::city(id));
    // "stanley" (Falklands) would claim every Morgan Stanley.
    if (text::graphemeCount(key) <= 3 || key == "stanley") continue;
    out.emplace(std::move(key), id);  // the first identifier for a key wins
  }
  return out;
}

std::optional<calendar::TimeZone> zone(const Client& client) {
  std::string padded = paddedWords(client);
  std::optional<std::string> id = firstKeyIn(padded, aliasesByLength());
  // City names are tried only when no alias matches, whatever the lengths: a client with both "uk"
  // and "helsinki" gets Europe/London.
  if (!id) id = firstKeyIn(padded, citiesByLength());
  if (!id) return std::nullopt;
  return calendar::TimeZone::named(*id);
}

// Goes through the clients in order and offers each zone at most once, for the first client that
// leads to it. Excluded zones count as taken from the start, and clients without a zone are passed
// over.
std::vector<ZoneSuggestion> suggestions(const std::vector<Client>& clients,
                                        const std::map<uuid::Uuid, std::string>& explicitZones,
                                        const std::set<std::string>& exclude) {
  // Compared by current name: "Asia/Calcutta" and "Asia/Kolkata" are one zone.
  std::set<std::string> taken;
  for (const std::string& id : exclude) taken.insert(calendar::currentZoneIdentifier(id));
  std::vector<ZoneSuggestion> out;
  for (const Client& client : clients) {
    std::optional<calendar::TimeZone> chosen;
    if (auto hit = explicitZones.find(client.id); hit != explicitZones.end()) {
      chosen = calendar::TimeZone::named(hit->second);
    }
    // Keywords are consulted when the client has no explicit zone, and also when the explicit
    // identifier yields none.
    if (!chosen) chosen = zone(client);
    if (!chosen) continue;
    // The insertion tests and records in one step: `second` is false when the zone was already
    // taken.
    if (!taken.insert(calendar::currentZoneIdentifier(chosen->id())).second) continue;
    out.push_back({client, *chosen});
  }
  return out;
}

}  // namespace ZoneSuggester
}  // namespace kelvo
