/*
 * Turns a typed question about the time elsewhere into an instant with a source and a target zone,
 * and renders such an instant as text. parse() rewrites the spoken forms to "now in ...", cuts the
 * text at a connector, gives the right side to zone() and divides the left side between clock()
 * and zone(). zone() asks the abbreviations, the places and the database cities in that order, and
 * reads a numeric offset last. An empty optional means "not understood" and sends the caller on to
 * its next reading. The tables and patterns are function-local statics, built on first use and
 * only read afterwards.
 */
#include "Launcher/TimeZoneConversion.h"

#include "Platform/CalendarMath.h"
#include "Platform/NumberText.h"
#include "Platform/Regex.h"
#include "Platform/Text.h"

#include <map>
#include <vector>

namespace kelvo::TimeZoneConversion {
namespace {

using Table = std::map<std::string, std::string, std::less<>>;

// Inverts "zone: its names" into "name: its zone". emplace leaves an existing key alone, so a name
// listed under two zones would keep the first one.
Table grouped(std::initializer_list<std::pair<const char*, std::initializer_list<const char*>>> g) {
  Table t;
  for (const auto& [zoneId, keys] : g) {
    for (const char* k : keys) t.emplace(k, zoneId);
  }
  return t;
}

// Keys have to be lower case, because zone() lowercases the text before it looks here. Standard
// and daylight names lead to the same regional zone, so "pst" asked about in July follows the Los
// Angeles rules for that date rather than a fixed UTC-8.
const Table& abbreviations() {
  static const Table t = grouped({
      {"America/Los_Angeles", {"pst", "pdt", "pt", "pacific"}},
      {"America/Denver", {"mst", "mdt", "mt", "mountain"}},
      {"America/Chicago", {"cst", "cdt", "ct", "central"}},
      {"America/New_York", {"est", "edt", "et", "eastern"}},
      {"America/Anchorage", {"akst", "akdt"}},
      {"Pacific/Honolulu", {"hst"}},
      {"America/Halifax", {"ast"}},
      {"America/St_Johns", {"nst"}},
      {"UTC", {"utc", "z", "zulu"}},
      {"GMT", {"gmt"}},
      {"Europe/London", {"bst"}},
      {"Europe/Lisbon", {"wet"}},
      {"Europe/Paris", {"cet", "cest"}},
      {"Europe/Athens", {"eet", "eest"}},
      {"Europe/Moscow", {"msk"}},
      {"Asia/Kolkata", {"ist"}},
      {"Asia/Karachi", {"pkt"}},
      {"Asia/Dubai", {"gst"}},
      {"Asia/Singapore", {"sgt"}},
      {"Asia/Hong_Kong", {"hkt"}},
      {"Asia/Tokyo", {"jst"}},
      {"Asia/Seoul", {"kst"}},
      {"Asia/Jakarta", {"wib"}},
      {"Asia/Manila", {"pht"}},
      {"Asia/Bangkok", {"ict"}},
      {"Australia/Sydney", {"aest", "aedt"}},
      {"Australia/Adelaide", {"acst"}},
      {"Australia/Perth", {"awst"}},
      {"Pacific/Auckland", {"nzst", "nzdt"}},
      {"America/Sao_Paulo", {"brt"}},
      {"America/Argentina/Buenos_Aires", {"art"}},
      {"Africa/Johannesburg", {"sast"}},
      {"Africa/Nairobi", {"eat"}},
      {"Africa/Lagos", {"wat"}},
      {"Africa/Maputo", {"cat"}},
  });
  return t;
}

// These names are looked up before the database cities, so an entry here decides when both know a
// name. It also covers places that no zone is named after, such as "boston" or "silicon valley".
// Keys are lower case with single spaces.
const Table& places() {
  static const Table t = grouped({
      {"America/New_York",
       {"nyc", "new york", "ny", "boston", "miami", "atlanta", "washington", "dc", "philadelphia"}},
      {"America/Toronto", {"toronto", "montreal"}},
      {"America/Los_Angeles",
       {"sf", "san francisco", "la", "seattle", "portland", "san diego", "las vegas",
        "silicon valley"}},
      {"America/Vancouver", {"vancouver"}},
      {"America/Chicago",
       {"chicago", "austin", "dallas", "houston", "nashville", "new orleans", "minneapolis"}},
      {"America/Denver", {"denver", "salt lake city"}},
      {"America/Phoenix", {"phoenix", "arizona"}},
      {"Pacific/Honolulu", {"hawaii"}},
      {"America/Anchorage", {"alaska"}},
      {"America/Mexico_City", {"mexico city", "cdmx"}},
      {"America/Sao_Paulo", {"sao paulo", "rio"}},
      {"America/Argentina/Buenos_Aires", {"buenos aires"}},
      {"America/Bogota", {"bogota"}},
      {"America/Lima", {"lima"}},
      {"America/Santiago", {"santiago"}},
      {"Europe/London", {"london", "uk", "england", "edinburgh"}},
      {"Europe/Dublin", {"dublin", "ireland"}},
      {"Europe/Lisbon", {"lisbon", "portugal"}},
      {"Europe/Paris", {"paris", "france"}},
      {"Europe/Berlin", {"berlin", "germany", "munich"}},
      {"Europe/Madrid", {"madrid", "barcelona", "spain"}},
      {"Europe/Rome", {"rome", "milan", "italy"}},
      {"Europe/Amsterdam", {"amsterdam", "netherlands"}},
      {"Europe/Brussels", {"brussels"}},
      {"Europe/Zurich", {"zurich", "geneva", "switzerland"}},
      {"Europe/Vienna", {"vienna"}},
      {"Europe/Prague", {"prague"}},
      {"Europe/Warsaw", {"warsaw"}},
      {"Europe/Stockholm", {"stockholm"}},
      {"Europe/Oslo", {"oslo"}},
      {"Europe/Copenhagen", {"copenhagen"}},
      {"Europe/Helsinki", {"helsinki"}},
      {"Europe/Athens", {"athens"}},
      {"Europe/Istanbul", {"istanbul", "turkey"}},
      {"Europe/Kyiv", {"kyiv"}},
      {"Europe/Moscow", {"moscow", "russia"}},
      {"Asia/Jerusalem", {"tel aviv", "israel"}},
      {"Africa/Cairo", {"cairo", "egypt"}},
      {"Africa/Lagos", {"lagos"}},
      {"Africa/Nairobi", {"nairobi"}},
      {"Africa/Johannesburg", {"johannesburg", "cape town", "south africa"}},
      {"Asia/Dubai", {"dubai", "uae", "abu dhabi"}},
      {"Asia/Riyadh", {"riyadh"}},
      {"Asia/Kolkata", {"mumbai", "delhi", "new delhi", "bangalore", "bengaluru", "india"}},
      {"Asia/Karachi", {"karachi", "pakistan"}},
      {"Asia/Bangkok", {"bangkok", "thailand", "hanoi"}},
      {"Asia/Jakarta", {"jakarta"}},
      {"Asia/Makassar", {"bali"}},
      {"Asia/Manila", {"manila", "philippines"}},
      {"Asia/Singapore", {"singapore"}},
      {"Asia/Kuala_Lumpur", {"kuala lumpur"}},
      {"Asia/Hong_Kong", {"hong kong"}},
      {"Asia/Shanghai", {"beijing", "shanghai", "china", "shenzhen"}},
      {"Asia/Taipei", {"taipei", "taiwan"}},
      {"Asia/Seoul", {"seoul", "korea"}},
      {"Asia/Tokyo", {"tokyo", "japan", "osaka"}},
      {"Asia/Ho_Chi_Minh", {"ho chi minh"}},
      {"Australia/Sydney", {"sydney", "australia"}},
      {"Australia/Melbourne", {"melbourne"}},
      {"Australia/Brisbane", {"brisbane"}},
      {"Australia/Perth", {"perth"}},
      {"Australia/Adelaide", {"adelaide"}},
      {"Pacific/Auckland", {"auckland", "new zealand", "nz", "wellington"}},
      {"Atlantic/Reykjavik", {"reykjavik", "iceland"}},
  });
  return t;
}

// Makes every zone of the database reachable by the last part of its id:
// "America/Argentina/Buenos_Aires" becomes "buenos aires". An id without a slash is used whole.
const Table& ianaCities() {
  static const Table t = [] {
    Table out;
    for (const auto& id : calendar::zoneIdentifiers()) {
      auto slash = id.rfind('/');
      std::string part = slash == std::string::npos ? id : id.substr(slash + 1);
      if (part.empty()) continue;
      for (char& c : part) {
        if (c == '_') c = ' ';
      }
      // Assignment overwrites, so when two ids end in the same name the one listed later wins, the
      // opposite of grouped().
      out[text::lowercased(part)] = id;
    }
    return out;
  }();
  return t;
}

// The tables compare with std::less<>, which lets a string_view be looked up without building a
// string.
std::optional<TimeZone> knownZone(const Table& table, std::string_view key) {
  auto it = table.find(key);
  if (it == table.end()) return std::nullopt;
  return TimeZone::named(it->second);
}

bool isTrimmedFromKey(char32_t c) {
  return text::isWhitespaceOrNewline(c) || text::isPunctuation(c);
}

// substr() shortens the count to what is there, so an `s` shorter than the prefix compares unequal
// and needs no length check.
bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}
// The length check has to come first: without it the subtraction would wrap around for an `s`
// shorter than the suffix.
bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Runs of spaces produce no empty words, which label() relies on when it takes the first character
// of each word.
std::vector<std::string> words(std::string_view s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= s.size()) {
    std::size_t space = s.find(' ', start);
    if (space == std::string_view::npos) space = s.size();
    if (space > start) out.emplace_back(s.substr(start, space - start));
    start = space + 1;
  }
  return out;
}

// Joins the half-open range [from, to). An empty range gives "", which clock() reads as "now" and
// parse() takes as "no place named".
std::string joined(const std::vector<std::string>& w, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (!out.empty()) out += ' ';
    out += w[i];
  }
  return out;
}

// A group that took no part in the match gives an empty view, which is how offset() and clock()
// notice that the minutes were left out. The view points into `text` and must not outlive it.
std::string_view group(std::string_view text, const Regex::Match& m, std::size_t i) {
  if (i >= m.groups.size() || !m.groups[i]) return {};
  return text.substr(m.groups[i]->begin, m.groups[i]->end - m.groups[i]->begin);
}

std::optional<int> smallNumber(std::string_view digits) {
  auto v = numbertext::parseInteger(digits, 10);
  if (!v || *v < 0 || *v > 99) return std::nullopt;
  return static_cast<int>(*v);
}

}  // namespace

// Names of up to three characters are taken for initials and put in capitals ("nyc" gives "NYC");
// in longer ones the first character of each word is raised ("salt lake city" gives "Salt Lake
// City").
std::string label(std::string_view key) {
  if (text::graphemeCount(key) <= 3) return text::uppercased(key);
  std::string out;
  for (const auto& w : words(key)) {
    if (!out.empty()) out += ' ';
    auto chars = text::graphemes(w);
    out += text::uppercased(chars.front());
    out += w.substr(chars.front().size());
  }
  return out;
}

std::optional<TimeZone> offset(std::string_view key) {
  // The colon is optional, so "utc+530" also matches: two hour digits would leave a lone "0", so
  // the match falls back to hour 5 and minutes 30, which makes 5 * 3600 + 30 * 60 = 19800 seconds.
  static const Regex pattern(R"((?:utc|gmt)?\s*([+-])(\d{1,2})(?::?(\d{2}))?)");
  auto m = pattern.matchWhole(key);
  if (!m.match) return std::nullopt;
  auto hours = smallNumber(group(key, *m.match, 2));
  auto minuteText = group(key, *m.match, 3);
  auto minutes = minuteText.empty() ? std::optional<int>(0) : smallNumber(minuteText);
  if (!hours || !minutes || *hours > 14) return std::nullopt;
  int seconds = *hours * 3600 + *minutes * 60;
  if (group(key, *m.match, 1) == "-") seconds = -seconds;
  return calendar::fixedOffsetZone(seconds);
}

// The order of the lookups settles names known to more than one table. The label follows the table
// that answered: abbreviations and offsets are shown in capitals, places and cities through
// label().
std::optional<NamedZone> zone(std::string_view input) {
  std::string key = text::lowercased(text::trim(input, isTrimmedFromKey));
  if (key.empty()) return std::nullopt;
  if (auto z = knownZone(abbreviations(), key)) {
    return NamedZone{*z, text::uppercased(text::trimWhitespace(input))};
  }
  if (auto z = knownZone(places(), key)) return NamedZone{*z, label(key)};
  if (auto z = knownZone(ianaCities(), key)) return NamedZone{*z, label(key)};
  if (auto z = offset(key)) return NamedZone{*z, text::uppercased(key)};
  return std::nullopt;
}

// The result has two layers: an empty outer optional means the text is no time of day, while a
// filled one holding an empty Clock means "now". Callers must test the outer one before they look
// inside.
std::optional<Clock> clock(std::string_view input) {
  std::string s = text::lowercased(text::trimWhitespace(input));
  // Built in place: GCC 12 at -O3 warns that copying an empty clock reads its unset value.
  if (s.empty() || s == "now") return std::optional<Clock>(std::in_place, std::nullopt);
  if (s == "noon" || s == "midday") return Clock{{12, 0}};
  if (s == "midnight") return Clock{{0, 0}};
  static const Regex pattern(R"((\d{1,2})(?::(\d{2}))?\s*(am|pm|a|p|a\.m\.|p\.m\.)?)");
  auto m = pattern.matchWhole(s);
  if (!m.match) return std::nullopt;
  auto hour = smallNumber(group(s, *m.match, 1));
  auto minuteText = group(s, *m.match, 2);
  auto minute = minuteText.empty() ? std::optional<int>(0) : smallNumber(minuteText);
  if (!hour || !minute || *minute > 59) return std::nullopt;
  auto meridiem = group(s, *m.match, 3);
  if (meridiem.empty()) {
    // A bare number such as "3" could be morning or afternoon, so it needs either minutes or an
    // am/pm mark.
    if (minuteText.empty()) return std::nullopt;
  } else {
    // With a mark the hour must be 1 to 12. "3pm" becomes 15, "12pm" stays 12 and "12am" becomes
    // 0. Only the first letter of the mark counts, so "p" and "p.m." act alike.
    if (*hour < 1 || *hour > 12) return std::nullopt;
    if (meridiem.front() == 'p' && *hour != 12) *hour += 12;
    if (meridiem.front() == 'a' && *hour == 12) *hour = 0;
  }
  if (*hour > 23) return std::nullopt;
  return Clock{{*hour, *minute}};
}

std::optional<Result> parse(std::string_view input, Date now, const TimeZone& local) {
  if (input.size() > kMaxLength) return std::nullopt;
  std::string s = text::lowercased(text::trimWhitespace(input));
  for (std::string_view prefix :
       {"what time is it in ", "what's the time in ", "whats the time in ", "current time in "}) {
    if (startsWith(s, prefix)) s = "now in " + s.substr(prefix.size());
  }
  if (startsWith(s, "time in ")) s = "now in " + s.substr(8);

  // Handles "tokyo time". Texts with " in " or " to " are left to the connector loop, and an
  // unknown place also falls through to it.
  if (endsWith(s, " time") && s.find(" in ") == std::string::npos &&
      s.find(" to ") == std::string::npos) {
    if (auto z = zone(std::string_view(s).substr(0, s.size() - 5))) {
      return Result{now, local, z->zone, z->label, "Local"};
    }
  }
  for (std::string_view connector : {" in ", " to ", " -> ", " \u2192 "}) {
    // The last occurrence is used, so everything after it has to be the target zone. If that is
    // unknown, the next connector gets its turn.
    auto pos = s.rfind(connector);
    if (pos == std::string::npos) continue;
    auto target = zone(std::string_view(s).substr(pos + connector.size()));
    if (!target) continue;
    auto w = words(std::string_view(s).substr(0, pos));
    // Tries the longest run of leading words as the time and the rest as the place. "10:30 pst"
    // fails as a whole, then splits into "10:30" and "pst". At k = 0 the time is empty, so "nyc to
    // paris" means now, seen from New York.
    for (std::size_t k = w.size() + 1; k-- > 0;) {
      auto c = clock(joined(w, 0, k));
      if (!c) continue;
      std::string placePart = joined(w, k, w.size());
      NamedZone source{local, "Local"};
      if (!placePart.empty()) {
        auto z = zone(placePart);
        if (!z) continue;
        source = *z;
      }
      Date instant = now;
      if (*c) {
        // The clock time belongs to the day it currently is in the source zone, which may differ
        // from the caller's own day. If no date can be built, the instant stays `now`.
        if (auto today = calendar::components(now, source.zone)) {
          calendar::DateComponents fields{today->year, today->month, today->day,
                                          (*c)->first, (*c)->second, 0};
          if (auto d = calendar::date(fields, source.zone)) instant = *d;
        }
      }
      return Result{instant, source.zone, target->zone, target->label, source.label};
    }
  }
  return std::nullopt;
}

std::string format(Date date, const TimeZone& zone, Date reference, const TimeZone& sourceZone) {
  std::string out = calendar::format(date, "h:mm a", zone);
  auto day = calendar::components(date, zone);
  auto refDay = calendar::components(reference, sourceZone);
  if (!day) return out;
  if (!refDay) refDay = day;
  // Both calendar days are placed at noon UTC, where no day is shortened or lengthened by daylight
  // saving, so neighbouring days differ by exactly 86400 seconds and the comparison with 1 and -1
  // holds. Without a reference day the difference is 0 and no suffix appears.
  auto a = calendar::date({day->year, day->month, day->day, 12, 0, 0}, TimeZone::utc());
  auto b = calendar::date({refDay->year, refDay->month, refDay->day, 12, 0, 0}, TimeZone::utc());
  if (a && b) {
    double diff = (*a - *b) / 86400;
    if (diff == 1) out += " (next day)";
    if (diff == -1) out += " (previous day)";
  }
  return out;
}

std::string abbreviation(const TimeZone& zone, Date date) {
  return calendar::shortZoneName(zone, date);
}

}  // namespace kelvo::TimeZoneConversion
