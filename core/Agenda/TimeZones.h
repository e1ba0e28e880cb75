// The world clock (city, time, phase of the day, day offset, offset and short label of each
// zone the user follows), the short zone labels the slot lines print, and the zone proposed
// for each of the user's clients from its name and keywords.
//
// Pure functions; call them from any thread. The current time and the zones are parameters.
// The alias, US label and city tables are built once, on first use, safely when first uses
// race, and only read afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ClientMatcher.h"
#include "Platform/Calendar.h"

namespace kelvo {

enum class DayPhase { night, morning, day, evening };

std::string_view toString(DayPhase phase);
std::optional<DayPhase> dayPhaseFromString(std::string_view text);

// One zone of the world clock at one moment.
struct WorldClockReading {
  std::string zoneID;
  std::string city;
  std::string time;
  DayPhase phase = DayPhase::night;
  // Calendar days from the user's date to the zone's: 1 when it is tomorrow there.
  int dayOffset = 0;
  // The zone's offset from the user's zone ("+5:30", "−3h"; empty when equal).
  std::string offset;
  std::string label;
  bool operator==(const WorldClockReading&) const = default;
};

namespace WorldClock {

WorldClockReading reading(const calendar::TimeZone& zone, Date now,
                          const calendar::TimeZone& local);
// The last piece of the identifier with spaces for underscores: "New York", "Buenos Aires".
std::string city(std::string_view zoneID);
// "12:05am", "1:07pm": minutes always written.
std::string clock(Date date, const calendar::Calendar& calendar);
// "" for 0, "+1h", "−3:30" (U+2212); seconds below a minute are dropped.
std::string offset(std::int64_t seconds);
// The phase of an hour of the day, 0 to 23.
DayPhase phase(int hour);

}  // namespace WorldClock

namespace ZoneLabel {

// US abbreviations to the label kept in both seasons: "EST" and "EDT" read "ET".
const std::map<std::string, std::string>& us();
// "UTC" for UTC and GMT; ET, CT … for US zones; the abbreviation when it is a name; else the
// city. (`short` in the model; a reserved word here.)
std::string shortLabel(const calendar::TimeZone& zone, Date at);

}  // namespace ZoneLabel

// A client and the zone proposed for it.
struct ZoneSuggestion {
  Client client;
  calendar::TimeZone zone;
  bool operator==(const ZoneSuggestion&) const = default;
};

namespace ZoneSuggester {

// Keys (lower case, whole words) and the zone each names, in the table's order.
const std::vector<std::pair<std::string, std::string>>& aliases();
// City keys of the platform's zones (two-piece identifiers, Antarctica left out).
const std::map<std::string, std::string>& cities();
// The city table of the identifiers `ids`, walked in order (the first identifier for a key
// wins); `cities()` is this over the platform's canonical place zones, built once.
std::map<std::string, std::string> makeCities(const std::vector<std::string>& ids);

// The zone whose alias, else city, occurs in the client's words; nothing when none does.
std::optional<calendar::TimeZone> zone(const Client& client);
// One zone per client in order, each zone at most once and never one of `exclude`, zones
// compared by their current names (an old name and its current one are one zone); a zone
// chosen for a client in `explicitZones` (by the client's id) wins when the platform knows it.
std::vector<ZoneSuggestion> suggestions(const std::vector<Client>& clients,
                                        const std::map<uuid::Uuid, std::string>& explicitZones,
                                        const std::set<std::string>& exclude);

}  // namespace ZoneSuggester
}  // namespace kelvo
