/*
 * Turns a day's calendar slots into a status line, picks the meeting to join, finds and names
 * video-meeting links, and reads typed commands. For the status line, slots are ordered by start,
 * a running one wins over the next one, and both ways of reading a clock end in one formatter. A
 * link passes a pattern, punctuation trimming and a URL parse before it is returned. A command is
 * tried against a table of rules, and the number it holds becomes a bounded intent.
 */
#include "ControlLogic.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>

#include "Platform/Regex.h"
#include "Platform/Text.h"
#include "Platform/Url.h"

namespace kelvo {

// ---- DayStatus ----------------------------------------------------------------------------

namespace DayStatus {
namespace {

// A missing hour counts as 0 and reads "12am". For 13:05, 13 % 12 gives 1 and the minute is
// padded: "1:05pm". A minute of 0 or none is left out, so 15:00 is "3pm".
std::string clockText(std::optional<int> hour, std::optional<int> minute) {
  const int h = hour.value_or(0);
  const int twelve = h % 12 == 0 ? 12 : h % 12;
  std::string text = std::to_string(twelve);
  if (minute && *minute != 0) {
    text += ':';
    if (*minute < 10) text += '0';
    text += std::to_string(*minute);
  }
  text += h < 12 ? "am" : "pm";
  return text;
}

// A start that is NaN sorts after every other, so that the order stays a strict weak one.
bool startsEarlier(const CalendarSlot* a, const CalendarSlot* b) {
  if (std::isnan(a->start)) return false;
  if (std::isnan(b->start)) return true;
  return a->start < b->start;
}

// Compares calendar dates in the zone, not the distance in time: 23:50 and 00:10 twenty minutes
// later are different days. A date that cannot be read matches no day.
bool sameDay(Date a, Date b, const calendar::TimeZone& zone) {
  auto x = calendar::components(a, zone);
  auto y = calendar::components(b, zone);
  return x && y && x->year == y->year && x->month == y->month && x->day == y->day;
}

}  // namespace

std::optional<CalendarSlot> joinable(Date now, const std::vector<CalendarSlot>& slots) {
  const CalendarSlot* best = nullptr;
  for (const CalendarSlot& slot : slots) {
    // Times are in seconds: a slot from 10:00 to 10:30 counts from 9:45:00 on and no longer at
    // 10:30:00. A NaN start or end fails these comparisons, so such a slot is never returned.
    if (!slot.link || !(slot.start - 900 <= now && now < slot.end)) continue;
    if (!best || slot.start < best->start) best = &slot;
  }
  if (!best) return std::nullopt;
  return *best;
}

std::string text(Date now, const std::vector<CalendarSlot>& slots,
                 const calendar::Calendar& calendar) {
  std::vector<const CalendarSlot*> sorted;
  sorted.reserve(slots.size());
  for (const CalendarSlot& slot : slots) sorted.push_back(&slot);
  std::stable_sort(sorted.begin(), sorted.end(), startsEarlier);
  for (const CalendarSlot* slot : sorted) {
    // The end is exclusive, so at 10:00 a slot ending then gives way to one starting then. When
    // several run at once, the one that began first is named.
    if (slot->start <= now && now < slot->end) {
      return "In " + slot->title + " \u00B7 until " + clock(slot->end, calendar);
    }
  }
  auto next = std::find_if(sorted.begin(), sorted.end(),
                           [&](const CalendarSlot* slot) { return slot->start > now; });
  if (next == sorted.end()) return "No more meetings";
  const CalendarSlot& slot = **next;
  // Rounding up keeps a coming meeting from showing "0m": 30 seconds gives 1, and 61 seconds gives
  // 2. Exactly 3600 seconds gives 60 and is still counted down; 3601 gives 61 and takes the "Free
  // until" form.
  const double minutes = std::ceil((slot.start - now) / 60.0);
  if (minutes > 60) {
    std::string line = "Free until " + clock(slot.start, calendar);
    if (!sameDay(now, slot.start, calendar.zone())) line += " tomorrow";
    return line;
  }
  return slot.title + " in " + std::to_string(static_cast<int>(minutes)) + "m";
}

std::string clock(Date date, const calendar::Calendar& calendar) {
  return clockText(calendar.hour(date), calendar.minute(date));
}

std::string clock(Date date, const calendar::TimeZone& zone) {
  auto fields = calendar::components(date, zone);
  if (!fields) return clockText(std::nullopt, std::nullopt);
  return clockText(fields->hour, fields->minute);
}

}  // namespace DayStatus

// ---- MeetingLink --------------------------------------------------------------------------

namespace MeetingLink {
namespace {

// Every host is written out with its dots escaped and "/" right after it, so that a look-alike
// host ("zoom.us.evil.example", "evilzoom.us") never matches: meeting mode opens these links
// from anyone's invitations.
const Regex& pattern() {
  // The optional first label admits one subdomain, as in "acme.zoom.us". The tails stop at white
  // space, angle brackets or a double quote, so a link inside HTML ends with its attribute or
  // text.
  static const Regex regex(
      "https://(?:[a-z0-9_-]+\\.)?(?:"
      "zoom\\.us/(?:j|my|w)/[^\\s<>\"]+"
      "|meet\\.google\\.com/[a-z]{3}-[a-z]{4}-[a-z]{3}[^\\s<>\"]*"
      "|teams\\.microsoft\\.com/l/meetup-join/[^\\s<>\"]+"
      "|teams\\.live\\.com/meet/[^\\s<>\"]+"
      "|[a-z0-9_-]+\\.webex\\.com/[^\\s<>\"]+"
      "|around\\.co/[^\\s<>\"]+"
      "|whereby\\.com/[^\\s<>\"]+"
      "|app\\.slack\\.com/huddle/[^\\s<>\"]+"
      ")",
      Regex::Options{.caseInsensitive = true});
  return regex;
}

std::string_view trimPunctuation(std::string_view text) {
  constexpr std::string_view kTrimmed = ").,;>";
  std::size_t begin = text.find_first_not_of(kTrimmed);
  if (begin == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(kTrimmed);
  return text.substr(begin, end - begin + 1);
}

// The character before the domain must be a dot: "acme.zoom.us" belongs to "zoom.us",
// "evilzoom.us" does not. The size test comes first so that the index cannot wrap below zero.
bool endsWithDomain(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

std::optional<std::string> find(const std::vector<std::optional<std::string>>& texts) {
  for (const std::optional<std::string>& text : texts) {
    if (!text || text->empty()) continue;
    RegexText searched(*text);
    auto found = pattern().find(searched, 0, Regex::timeLimitFor(searched.utf16().size()));
    if (!found.match || !found.match->groups[0]) continue;
    const Regex::Range range = *found.match->groups[0];
    std::string_view link =
        trimPunctuation(std::string_view(*text).substr(range.begin, range.end - range.begin));
    if (url::parse(link)) return std::string(link);
  }
  return std::nullopt;
}

std::string service(std::string_view link) {
  auto parsed = url::parse(link);
  const std::string host = parsed && parsed->host ? text::lowercased(*parsed->host) : "";
  if (endsWithDomain(host, "zoom.us")) return "Zoom";
  if (host == "meet.google.com") return "Google Meet";
  // Matches both teams.microsoft.com and teams.live.com.
  if (host.find("teams.") != std::string::npos) return "Teams";
  if (endsWithDomain(host, "webex.com")) return "Webex";
  if (endsWithDomain(host, "slack.com")) return "Slack huddle";
  return "call";
}

}  // namespace MeetingLink

// ---- ControlIntent ------------------------------------------------------------------------

namespace {

struct IntentRule {
  Regex pattern;
  std::function<ControlIntent(int)> make;
};

const std::vector<IntentRule>& intentRules() {
  // Whole-text matches (matchWhole), so the patterns carry no "^" or "$".
  static const std::vector<IntentRule> rules = [] {
    const Regex::Options options{.caseInsensitive = true};
    // Shared by both timer wordings; "timer 0" becomes 1 minute and "timer 300" becomes 240.
    auto timer = [](int n) { return ControlIntent{ControlIntent::Timer{std::clamp(n, 1, 240)}}; };
    std::vector<IntentRule> list;
    // At most three digits match, so "vol 400" is lowered to 100 while "vol 1000" fits no rule at
    // all.
    list.push_back({Regex("(?:vol|volume|sound)\\s*(\\d{1,3})\\s*%?", options),
                    [](int n) { return ControlIntent{ControlIntent::Volume{std::min(n, 100)}}; }});
    list.push_back(
        {Regex("(?:bri|bright|brightness|screen)\\s*(\\d{1,3})\\s*%?", options),
         [](int n) { return ControlIntent{ControlIntent::Brightness{std::min(n, 100)}}; }});
    list.push_back(
        {Regex("(?:timer|focus timer|pomodoro)\\s*(\\d{1,3})\\s*(?:m|min|mins|minutes)?", options),
         timer});
    list.push_back({Regex("(\\d{1,3})\\s*(?:m|min|mins|minute|minutes)\\s*timer", options), timer});
    return list;
  }();
  return rules;
}

}  // namespace

std::optional<ControlIntent> ControlIntent::parse(std::string_view input) {
  const std::string_view trimmed = text::trimWhitespace(input);
  RegexText searched(trimmed);
  for (const IntentRule& rule : intentRules()) {
    auto found = rule.pattern.matchWhole(searched, Regex::kDefaultTimeLimit);
    if (!found.match || found.match->groups.size() < 2 || !found.match->groups[1]) continue;
    // Group 1 is the number in every rule. Its offsets count from `trimmed`, not from `input`, so
    // the pointers below must start there too.
    const Regex::Range range = *found.match->groups[1];
    const char* first = trimmed.data() + range.begin;
    const char* last = trimmed.data() + range.end;
    int number = 0;
    // Digits of another script match "\d" but are no decimal integer here: the rule fails.
    auto [end, error] = std::from_chars(first, last, number);
    if (error != std::errc() || end != last) continue;
    return rule.make(number);
  }
  return std::nullopt;
}

}  // namespace kelvo
